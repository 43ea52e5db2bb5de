// Fuzz target: the settings file. The input is the whole file; it is read
// line by line into the run state and echoed, as at the start of a run.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_file.h"
#include "common/run_state.h"
#include "fuzz_support.h"
#include "setup/dialogue.h"
#include "setup/settings_file.h"

namespace {

using fuzzsupport::drive;

// The console lines that reading a settings file may show by itself.
bool settingsConsoleLine(std::string_view line) {
    return line == " ENDSETUP" || line.rfind(" nbrTYPs=", 0) == 0;
}

std::vector<std::string> consoleLines(const std::string& out) {
    std::vector<std::string> ls;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t lf = out.find('\n', at);
        if (lf == std::string::npos) lf = out.size();
        ls.push_back(out.substr(at, lf - at));
        at = lf + 1;
    }
    return ls;
}

void checkTextWidths(const mv4::RunState& rs, const mv4::RunSettings& set) {
    FUZZ_CHECK(set.preRUNbathyS.size() == 1, set.preRUNbathyS);
    FUZZ_CHECK(rs.calib.calibrateS.size() == 1, rs.calib.calibrateS);
    FUZZ_CHECK(set.PREPAREdataS.size() == 1, set.PREPAREdataS);
    for (const std::string* s : {&set.interpTYPs, &set.wghtngTYPs, &set.nbrTYPs, &set.nnQUADs,
                                 &rs.rads.typSRCHrad, &rs.rads.adjstSRCHrad})
        FUZZ_CHECK(s->size() == 3, *s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);

    // One line at a time, as the reader hands them over.
    {
        std::istringstream in;
        std::ostringstream out, err;
        mv4::Platform p(in, out, err, drive().root(), 0);
        mv4::RunState rs;
        mv4::setStartValues(rs);
        mv4::RunSettings set;
        std::size_t at = 0;
        while (at <= file.size()) {
            std::size_t lf = file.find('\n', at);
            if (lf == std::string_view::npos) lf = file.size();
            std::string_view line = file.substr(at, lf - at);
            const bool end = mv4::applySettingsLine(p, rs, set, line);
            if (end) FUZZ_CHECK(line.substr(0, 1024).find("=EndSetup") != std::string_view::npos, line);
            if (end) break;
            at = lf + 1;
        }
        for (const std::string& l : consoleLines(out.str())) FUZZ_CHECK(settingsConsoleLine(l), l);
        FUZZ_CHECK(err.str().empty(), err.str());
    }

    // The whole file through the reader and its echo.
    {
        std::istringstream in;
        std::ostringstream out, err;
        mv4::Platform p(in, out, err, drive().root(), 0);
        mv4::RunState rs;
        mv4::setStartValues(rs);
        rs.proj.projectS = "FZZ";
        rs.suffix.suffixS = "GVL";
        mv4::RunSettings set;
        fuzzsupport::writeFile(p.path(mv4::settingsFileName(rs)), file);
        mv4::TextWriter audit = mv4::TextWriter::create(p, mv4::auditReportName(rs));
        mv4::readSettings(p, rs, set, audit);
        audit.close();
        checkTextWidths(rs, set);

        // The echo: a blank line, the title, 17 lines, a blank line, the end line
        // and a blank line, after whatever the keys showed while reading.
        const std::vector<std::string> ls = consoleLines(out.str());
        FUZZ_CHECK(ls.size() >= 22, out.str());
        const std::size_t echo = ls.size() - 22;
        for (std::size_t i = 0; i < echo; ++i) FUZZ_CHECK(settingsConsoleLine(ls[i]), ls[i]);
        FUZZ_CHECK(ls[echo + 1] == " Echo the inputs to screen ======================", ls[echo + 1]);
        FUZZ_CHECK(ls[echo + 20] == " End of Setup Inputs", ls[echo + 20]);

        std::vector<std::string> records;
        FUZZ_CHECK(fuzzsupport::crlfRecords(fuzzsupport::readFile(p.path(mv4::auditReportName(rs))), records),
                   "audit report records end in CR LF");
        FUZZ_CHECK(records.size() == 21, std::to_string(records.size()));
    }
    return 0;
}
