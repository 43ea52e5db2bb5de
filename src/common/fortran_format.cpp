// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "common/fortran_format.h"

namespace mv4 {
std::string fmtF(float, int, int, Overflow) { throw std::logic_error("not built yet"); }
void appendF(std::string&, float, int, int, Overflow) { throw std::logic_error("not built yet"); }
std::string fmtI(long, int, Overflow) { throw std::logic_error("not built yet"); }
void appendI(std::string&, long, int, Overflow) { throw std::logic_error("not built yet"); }
std::string fmtA(std::string_view, int) { throw std::logic_error("not built yet"); }
void appendA(std::string&, std::string_view, int) { throw std::logic_error("not built yet"); }
std::optional<float> parseF(std::string_view, int) { throw std::logic_error("not built yet"); }
std::optional<long> parseI(std::string_view) { throw std::logic_error("not built yet"); }
std::string_view fieldAt(std::string_view, int, int) { throw std::logic_error("not built yet"); }
std::string freeReal(float) { throw std::logic_error("not built yet"); }
FreeLine& FreeLine::operator<<(std::string_view) { throw std::logic_error("not built yet"); }
FreeLine& FreeLine::operator<<(int) { throw std::logic_error("not built yet"); }
FreeLine& FreeLine::operator<<(long) { throw std::logic_error("not built yet"); }
FreeLine& FreeLine::operator<<(float) { throw std::logic_error("not built yet"); }
}
