#include "common/console.h"

#include <ostream>
#include <string>

namespace mv4 {

void say(Platform& p, const FreeLine& line) {
    p.out() << line.str() << '\n';
}

void sayRaw(Platform& p, std::string_view text) {
    p.out() << text << '\n';
}

void stopRun(Platform& p, const FreeLine& line) {
    say(p, line);
    p.pause();
    throw CheckedStop{};
}

void stopNow(Platform& p, const FreeLine& line) {
    say(p, line);
    p.out().flush();
    throw CheckedStop{};
}

std::string askLine(Platform& p) {
    std::string line;
    if (!p.readLine(line)) stopNow(p, FreeLine() << "No more console input (stop)");
    return line;
}

}  // namespace mv4
