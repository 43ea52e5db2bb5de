#pragma once
// The project's settings file: values first, then "=key".

#include <string_view>

#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"

namespace mv4 {

// Applies one settings line (the first matching key wins). True when the
// line holds "=EndSetup". With the line's number, a number field that reads
// as other than the line holds before its key is a warning.
bool applySettingsLine(Platform& p, RunState& rs, RunSettings& set, std::string_view line, long lineNo = 0);

// Reads the settings file (a missing one reads as empty) and echoes it to
// the console and the audit report.
void readSettings(Platform& p, RunState& rs, RunSettings& set, TextWriter& audit);

}  // namespace mv4
