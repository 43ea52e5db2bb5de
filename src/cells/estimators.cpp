// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "cells/estimators.h"

namespace mv4 {
void gridAVG(Platform&, CellState&) { throw std::logic_error("not built yet"); }
void gridmed(CellState&) { throw std::logic_error("not built yet"); }
void grididw(Platform&, CellState&, int) { throw std::logic_error("not built yet"); }
void sortn(int, Slots32<float>&) { throw std::logic_error("not built yet"); }
}
