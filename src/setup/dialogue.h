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

}  // namespace mv4
