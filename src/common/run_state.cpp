#include "common/run_state.h"

namespace mv4 {

void setStartValues(RunState& rs) {
    // One-letter texts built from their letter: assigning a one-letter
    // literal trips a false warning of GCC 12 about overlapping copies.
    rs.const_.chDQ = std::string(1, '"');
    rs.const_.chSQ = std::string(1, '\'');
    rs.const_.chNUL = std::string(1, '\0');
    // 1/57.2, the single-precision value 0.0174825173 (not pi/180).
    rs.const_.dgRAD = static_cast<float>(1.0L / 57.2L);
    rs.nul.nulVAL = -99.0f;
    rs.nul.nulELN = 9999.0f;
    rs.nul.zeroVAL = 0.0f;
    rs.grd.nNBR = 0;
    rs.proj.workDIRS = kWorkDir;
}

}  // namespace mv4
