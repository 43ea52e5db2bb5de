// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "index/cell_index.h"

namespace mv4 {
IndexGeometry indexGeometry(const Datmxmn&, float) { throw std::logic_error("not built yet"); }
int indexRow(float, const Datmxmn&, float) { throw std::logic_error("not built yet"); }
int indexCol(float, const Datmxmn&, float) { throw std::logic_error("not built yet"); }
void gridINDX(Platform&, const RunFixed&, long) { throw std::logic_error("not built yet"); }
}
