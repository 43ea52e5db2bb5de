// The interpolator's run up to the cell loop and no further: start-up
// dialogue, settings, map box checks, relief grid, data preparation with the
// cell index, and the output file headers. It times the preparation as the
// interpolator runs it, with the same environment (MV4_DRIVE_C,
// MV4_PAUSE_SECONDS) and the same answers on standard input.

#include <malloc.h>

#include <iostream>

#include "bathymetry/relief_grid.h"
#include "common/platform.h"
#include "common/run_state.h"
#include "output/output_files.h"
#include "setup/dialogue.h"
#include "setup/input_prep.h"
#include "setup/map_box.h"
#include "setup/settings_file.h"

int main() {
    // As the interpolator sets it.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 17);
    std::ios::sync_with_stdio(false);
    mv4::Platform p = mv4::Platform::fromEnvironment(std::cin, std::cout, std::cerr);
    mv4::RunState rs;
    mv4::RunSettings set;
    try {
        mv4::StartUp start = mv4::startDialogue(p, rs, set);
        mv4::readSettings(p, rs, set, start.audit);
        mv4::mapBoxChecks(p, rs, set, start.audit);
        mv4::ReliefGrid grid;
        mv4::OutputFiles files = mv4::inputPreparation(p, rs, set, grid);
    } catch (const mv4::CheckedStop&) {
        std::cout.flush();
        return 1;
    } catch (const mv4::RecordError& e) {
        std::cout.flush();
        std::cerr << e.what() << '\n';
        return 2;
    }
    std::cout.flush();
    return 0;
}
