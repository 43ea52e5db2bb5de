// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "cells/uncertainty.h"

namespace mv4 {
float rngparam(int) { throw std::logic_error("not built yet"); }
float rMAXMIN(Platform&, std::string_view, float, float, float) { throw std::logic_error("not built yet"); }
float cellUncertainty(Platform&, const RunFixed&, const CellState&, int) { throw std::logic_error("not built yet"); }
}
