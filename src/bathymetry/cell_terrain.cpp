// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "bathymetry/cell_terrain.h"

namespace mv4 {
void calc3x3(const ReliefGrid&, const Cell&, Eln&) { throw std::logic_error("not built yet"); }
}
