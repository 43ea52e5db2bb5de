// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "cells/cell_loop.h"

namespace mv4 {
void cellLoop(Platform&, RunState&, const RunSettings&, const MapValues&, ReliefGrid&, TextWriter&, OutputFiles&) { throw std::logic_error("not built yet"); }
}
