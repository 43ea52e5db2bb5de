#include <iostream>

#include "setup/main_sequence.h"

int main() {
    std::ios::sync_with_stdio(false);
    mv4::Platform platform = mv4::Platform::fromEnvironment(std::cin, std::cout, std::cerr);
    return mv4::run_interpolator(platform);
}
