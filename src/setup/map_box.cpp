// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "setup/map_box.h"

namespace mv4 {
MapValues mapBoxChecks(Platform&, RunState&, const RunSettings&, TextWriter&) { throw std::logic_error("not built yet"); }
}
