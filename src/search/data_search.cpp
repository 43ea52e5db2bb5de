// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "search/data_search.h"

namespace mv4 {
void srchdata(Platform&, TextWriter&, const RunFixed&, CellState&, const SearchFiles&, std::string_view, int, std::string_view, std::string_view, std::string_view, std::string_view, float) { throw std::logic_error("not built yet"); }
}
