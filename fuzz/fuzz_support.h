#pragma once
// Helpers shared by the fuzz targets: a temporary folder standing for drive
// C: (removed when the process ends), whole-file reads and writes, and the
// check that stops the fuzzer on a broken property.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"

namespace fuzzsupport {

namespace fs = std::filesystem;

// A property that must hold for every input; a broken one is a finding.
#define FUZZ_CHECK(cond, what)                                                              \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "property broken: %s (%s:%d): %s\n", #cond, __FILE__, __LINE__, \
                         std::string(what).c_str());                                        \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

// One drive folder per process, with the working directory made inside.
class Drive {
public:
    Drive() {
        std::string tmpl = (fs::temp_directory_path() / "mv4fuzz.XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        root_ = tmpl;
        fs::create_directories(path("c:\\Thalvora\\_mv4\\_Interp\\"));
    }
    ~Drive() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    std::string path(std::string_view windowsName) const { return mv4::mapDrivePath(windowsName, root_); }
    std::string work(std::string_view name) const {
        return path(std::string("c:\\Thalvora\\_mv4\\_Interp\\") + std::string(name));
    }

private:
    std::string root_;
};

inline Drive& drive() {
    static Drive d;
    return d;
}

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, std::string_view content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!f) std::abort();
}

inline void removeFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Records of a CR LF text file, without their line ends; false when a record
// is not ended by CR LF.
inline bool crlfRecords(const std::string& text, std::vector<std::string>& out) {
    out.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos || lf == at || text[lf - 1] != '\r') return false;
        out.push_back(text.substr(at, lf - 1 - at));
        at = lf + 1;
    }
    return true;
}

}  // namespace fuzzsupport
