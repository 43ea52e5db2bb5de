#pragma once
// Start-up: constants, banner, project and parameter prompts, audit report.

#include <string>

#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"

namespace mv4 {

struct StartUp {
    std::string shownSettingsName;  // "_" + projectS + "_ZUV.SET"
    TextWriter audit;               // the audit report, open to the end of the run
};

// Sets the start values, asks for project and parameter (set.iPARAM), sets
// suffixS and opens the audit report.
StartUp startDialogue(Platform& p, RunState& rs, RunSettings& set);

// The three-character suffix of a parameter number ("GVL" for 12), three
// blanks for the numbers without a code.
std::string suffixOf(int iPARAM);

// workDIRS + "_" + projectS + "_ZUV.SET", the name the settings file is opened by.
std::string settingsFileName(const RunFixed& rs);

// workDIRS + "_" + projectS + "_" + suffixS + "a.txt".
std::string auditReportName(const RunFixed& rs);

}  // namespace mv4
