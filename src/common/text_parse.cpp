// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "common/text_parse.h"

namespace mv4 {
FieldSlots::FieldSlots() { throw std::logic_error("not built yet"); }
std::string_view FieldSlots::trimmed(int) const { throw std::logic_error("not built yet"); }
void FieldSlots::set(int, std::string_view) { throw std::logic_error("not built yet"); }
void FieldSlots::fill(std::string_view) { throw std::logic_error("not built yet"); }
void breakupline(FieldSlots&, std::string_view) { throw std::logic_error("not built yet"); }
int ltrim(std::string_view) { throw std::logic_error("not built yet"); }
float str2num(std::string_view) { throw std::logic_error("not built yet"); }
float decpt(float, int) { throw std::logic_error("not built yet"); }
}
