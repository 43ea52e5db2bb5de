/*
 * Reads the command line into options, checks each value before storing it, and puts the options
 * into force. parseArguments returns -1 when the program should go on, and otherwise the status to
 * end with. applyOptions passes the drive on through the environment, so it must run before
 * Platform::fromEnvironment reads it. closeConsoleFile comes last and can turn a good status into
 * a failure.
 */
#include "common/program_args.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

namespace mv4 {

namespace {

// The code becomes part of file names: it may name no other folder.
bool plainCode(std::string_view code) {
    for (char ch : code) {
        // Compared as unsigned, so that bytes from 0x80 up pass instead of counting as negative
        // and below 0x20.
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

// Why a work-area code given as an option cannot stand for the typed answer;
// empty when it can.
std::string badCode(std::string_view code, bool codeOfThree) {
    // The texts returned here complete a message after the quoted value, so each begins with a
    // verb.
    if (!plainCode(code)) return "holds a \"/\", \"\\\" or a control character";
    if (codeOfThree) {
        // Typed, a code is read as one item: blanks around it, a comma or a
        // quote would change it.
        if (code.size() != 3) return "is not three characters";
        // A blank in the middle is allowed: "A B" passes, " AB" does not.
        if (code.front() == ' ' || code.back() == ' ' || code.find_first_of(",\"") != std::string_view::npos)
            return "starts or ends with a blank, or holds a comma or a double quote";
        return {};
    }
    if (code.empty() || code.size() > 3) return "is not one to three characters";
    if (code.find_first_not_of(' ') == std::string_view::npos) return "is blank";
    return {};
}

// The length and digit tests come first, so the arithmetic sees two digits only: "12" gives 12,
// while "7" fails on its length and "31" on the range.
std::string badParam(std::string_view n) {
    if (n.size() != 2 || n[0] < '0' || n[0] > '9' || n[1] < '0' || n[1] > '9') return "is not a two-digit number";
    const int v = (n[0] - '0') * 10 + (n[1] - '0');
    if (v < 12 || v > 30) return "is not a parameter number from 12 to 30";
    return {};
}

int refuse(const ProgramSpec& spec, const std::string& why) {
    std::cerr << spec.name << ": " << why << "\n\n" << spec.usage;
    return 2;
}

}  // namespace

// Arguments are taken in order and the first problem ends the reading, so --help after a bad
// argument is not reached. Options stored before a refusal stay in opt.
int parseArguments(int argc, char** argv, const ProgramSpec& spec, ProgramOptions& opt) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help") {
            std::cout << spec.usage;
            return 0;
        }
        if (a == "--version") {
            std::cout << spec.name << " " << spec.version << "\n";
            return 0;
        }
        // "--name value" or "--name=value".
        std::string_view name = a;
        std::optional<std::string> value;
        // Split at the first "=", so "--console=a=b.txt" has the value "a=b.txt".
        if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string_view::npos) {
            name = a.substr(0, eq);
            value = std::string(a.substr(eq + 1));
        }
        // Points at the option's place in opt, which also tells below which check applies. --param
        // stays unknown for a program that takes none.
        std::optional<std::string>* slot = nullptr;
        if (name == "--drive") slot = &opt.drive;
        else if (name == "--project") slot = &opt.project;
        else if (name == "--param" && spec.takesParam) slot = &opt.param;
        else if (name == "--console") slot = &opt.console;
        if (slot == nullptr) return refuse(spec, "unknown argument: " + std::string(a));
        if (!value) {
            if (i + 1 >= argc) return refuse(spec, "missing value after " + std::string(name));
            // The next argument is the value whatever it looks like, even with leading dashes, and
            // the loop then skips it.
            value = argv[++i];
        }
        if (*slot) return refuse(spec, std::string(name) + " given twice");
        const std::string& v = *value;
        std::string why;
        if (slot == &opt.drive) {
            struct stat st {};
            if (v.empty() || ::stat(v.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) why = "is not a directory";
        } else if (slot == &opt.project) {
            why = badCode(v, spec.codeOfThree);
        } else if (slot == &opt.param) {
            why = badParam(v);
        } else if (v.empty()) {
            why = "is empty";
        }
        if (!why.empty()) return refuse(spec, "bad value for " + std::string(name) + ": \"" + v + "\" " + why);
        *slot = v;
    }
    return -1;
}

bool applyOptions(const ProgramOptions& opt, std::ofstream& consoleFile) {
    // Made absolute, so the name holds if the working directory changes; the final 1 lets the
    // option override a variable already set.
    if (opt.drive) ::setenv("MV4_DRIVE_C", std::filesystem::absolute(*opt.drive).lexically_normal().c_str(), 1);
    if (!opt.console) return true;
    consoleFile.open(*opt.console, std::ios::binary | std::ios::trunc);
    if (consoleFile) return true;
    std::cerr << "cannot create file (" << std::strerror(errno) << "): " << *opt.console << '\n';
    return false;
}

int closeConsoleFile(const ProgramOptions& opt, std::ofstream& consoleFile, int status) {
    if (!opt.console) return status;
    // Closing writes out what is still buffered, so a full disk may show only here. An earlier
    // failed write has left the stream failed as well.
    consoleFile.close();
    if (consoleFile || status != 0) return status;
    std::cerr << "cannot write file: " << *opt.console << '\n';
    return 2;
}

}  // namespace mv4
