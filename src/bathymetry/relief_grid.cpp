// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "bathymetry/relief_grid.h"

namespace mv4 {
bool ReliefGrid::open(const Platform&) { throw std::logic_error("not built yet"); }
float ReliefGrid::value(int, int) const { throw std::logic_error("not built yet"); }
Hypo gethypo(const ReliefGrid&, float, float, float) { throw std::logic_error("not built yet"); }
}
