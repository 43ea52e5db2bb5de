// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "search/search_radius.h"

namespace mv4 {
float setsrch(Platform&, const RunFixed&, const CellState&, const RecordFile&, int, int) { throw std::logic_error("not built yet"); }
float readProximity(const RecordFile&, long) { throw std::logic_error("not built yet"); }
}
