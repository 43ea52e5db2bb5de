#include "setup/input_prep.h"

#include <optional>
#include <string>

#include "common/console.h"
#include "common/fortran_format.h"
#include "common/work_record.h"
#include "prepare/data_prep.h"

namespace mv4 {

OutputFiles inputPreparation(Platform& p, RunState& rs, const RunSettings& set, ReliefGrid& grid) {
    // The relief grid stays open to the end of the run.
    if (!grid.open(p)) stopRun(p, FreeLine() << "Input ETOPO2 DirAccess file not found" << " or empty on OPEN");

    if (set.PREPAREdataS == "y") {
        say(p, FreeLine() << "");
        prepareDATA(p, rs, grid, set.iPARAM);
    } else if (set.PREPAREdataS == "n") {
        say(p, FreeLine() << "Using pre-prepared input data: OK?");
        say(p, FreeLine() << "     ***_###d.txt");
        say(p, FreeLine() << "     ***_###c.txt");
        say(p, FreeLine() << "     _DATMTRX.TMP");
        say(p, FreeLine() << "     _iXlink.tmp");
        say(p, FreeLine() << "     _iXdata.TMP");
        say(p, FreeLine() << "");
        p.pause();
        // The prepared files hold no data box of their own: the preparation
        // that wrote them left it beside them.
        const std::optional<Datmxmn> box = readSavedDataBox(p);
        if (!box)
            stopRun(p, FreeLine() << "Prepared data box not found: " << std::string(kDataBoxFile) << " (stop)");
        rs.datmxmn = *box;
    } else {
        stopRun(p, FreeLine() << "Bad input at PREPAREdataS (stop):" << set.PREPAREdataS);
    }

    return ascgridhdrs(p, rs);
}

}  // namespace mv4
