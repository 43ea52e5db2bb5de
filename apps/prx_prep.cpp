#include <iostream>

#include "proximity/converter.h"

int main() {
    std::ios::sync_with_stdio(false);
    mv4::Platform platform = mv4::Platform::fromEnvironment(std::cin, std::cout, std::cerr);
    return prx::run_converter(platform);
}
