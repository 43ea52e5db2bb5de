// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "setup/settings_file.h"

namespace mv4 {
bool applySettingsLine(Platform&, RunState&, RunSettings&, std::string_view) { throw std::logic_error("not built yet"); }
void readSettings(Platform&, RunState&, RunSettings&, TextWriter&) { throw std::logic_error("not built yet"); }
}
