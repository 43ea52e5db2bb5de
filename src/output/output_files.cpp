// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "output/output_files.h"

namespace mv4 {
OutputFiles ascgridhdrs(Platform&, const RunFixed&) { throw std::logic_error("not built yet"); }
void writeGridValue(TextWriter&, float) { throw std::logic_error("not built yet"); }
void writeTerrainValue(TextWriter&, float) { throw std::logic_error("not built yet"); }
void writeListingRecord(TextWriter&, float, float, float, float) { throw std::logic_error("not built yet"); }
}
