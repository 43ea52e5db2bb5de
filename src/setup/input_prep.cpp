// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "setup/input_prep.h"

namespace mv4 {
OutputFiles inputPreparation(Platform&, RunState&, const RunSettings&, ReliefGrid&) { throw std::logic_error("not built yet"); }
}
