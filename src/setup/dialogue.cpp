// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "setup/dialogue.h"

namespace mv4 {
StartUp startDialogue(Platform&, RunState&, RunSettings&) { throw std::logic_error("not built yet"); }
}
