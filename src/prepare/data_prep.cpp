// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "prepare/data_prep.h"

namespace mv4 {
void prepareDATA(Platform&, RunState&, const ReliefGrid&, int) { throw std::logic_error("not built yet"); }
std::optional<Datmxmn> readSavedDataBox(const Platform&) { throw std::logic_error("not built yet"); }
}
