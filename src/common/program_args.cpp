#include "common/program_args.h"

#include <iostream>
#include <string_view>

namespace mv4 {

int handleArguments(int argc, char** argv, const char* name, const char* version, const char* usage) {
    if (argc <= 1) return -1;
    const std::string_view a = argv[1];
    if (argc == 2 && a == "--help") {
        std::cout << usage;
        return 0;
    }
    if (argc == 2 && a == "--version") {
        std::cout << name << " " << version << "\n";
        return 0;
    }
    std::cerr << name << ": unknown argument: " << a << "\n\n" << usage;
    return 2;
}

}  // namespace mv4
