// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "proximity/converter.h"

namespace prx {
bool formatProximity(double, std::string&) { throw std::logic_error("not built yet"); }
int run_converter(mv4::Platform&) { throw std::logic_error("not built yet"); }
}
