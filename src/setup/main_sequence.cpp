// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "setup/main_sequence.h"

namespace mv4 {
int run_interpolator(Platform&) { throw std::logic_error("not built yet"); }
}
