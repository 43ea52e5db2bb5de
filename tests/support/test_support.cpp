/*
 * Gives each test a private directory standing for drive C: and runs the programs under test as
 * child processes inside it. A test puts its input files into a DriveFolder, calls one of the run
 * functions and reads back what the program left there. The run functions all end in spawn(),
 * which builds the environment, redirects the three standard streams to files and turns the
 * outcome into a RunResult. The DriveFolder must outlive its runs, since its destructor deletes
 * the whole tree. The remaining functions lay out expected text and mask clock values so that
 * outputs can be compared exactly.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/platform.h"

extern char** environ;

namespace mv4test {

namespace fs = std::filesystem;

DriveFolder::DriveFolder() {
    // mkdtemp overwrites the six X's in this buffer with the name it made, so root_ is taken from
    // tmpl only after the call.
    std::string tmpl = (fs::temp_directory_path() / "mv4drive.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    fs::create_directories(path("c:\\Thalvora\\_mv4\\_Interp\\"));
}

DriveFolder::~DriveFolder() {
    // With an error_code, remove_all reports a failure instead of throwing, which inside a
    // destructor would end the test process.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string DriveFolder::path(std::string_view windowsName) const {
    return mv4::mapDrivePath(windowsName, root_);
}

std::string DriveFolder::work(std::string_view name) const {
    return path(std::string("c:\\Thalvora\\_mv4\\_Interp\\") + std::string(name));
}

void DriveFolder::write(std::string_view windowsName, std::string_view content) const {
    std::string p = path(windowsName);
    fs::create_directories(fs::path(p).parent_path());
    writeFile(p, content);
}

std::string DriveFolder::read(std::string_view windowsName) const {
    return readFile(path(windowsName));
}

bool DriveFolder::exists(std::string_view windowsName) const {
    return fs::exists(path(windowsName));
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // An empty file makes this insertion set failbit on s, but str() still returns an empty
    // string, so only a failed open throws.
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, std::string_view content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

namespace {

RunResult spawn(const std::string& exe, const DriveFolder& drive, const std::vector<std::string>& args,
                std::string_view input, const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace

RunResult runProgram(const std::string& exe, const DriveFolder& drive, std::string_view input,
                     const std::vector<std::pair<std::string, std::string>>& env) {
    return spawn(exe, drive, {}, input, env);
}

RunResult runProgramWithArgs(const std::string& exe, const DriveFolder& drive,
                             const std::vector<std::string>& args, std::string_view input) {
    return spawn(exe, drive, args, input, {});
}

namespace {

RunResult spawn(const std::string& exe, const DriveFolder& drive, const std::vector<std::string>& args,
                std::string_view input, const std::vector<std::pair<std::string, std::string>>& env) {
    fs::path io = fs::path(drive.root()) / ".io";
    fs::create_directories(io);
    // Numbers the runs of the whole test process, so a second run in the same folder gets its own
    // in, out and err files.
    static int serial = 0;
    std::string tag = std::to_string(++serial);
    std::string inPath = (io / ("in" + tag)).string();
    std::string outPath = (io / ("out" + tag)).string();
    std::string errPath = (io / ("err" + tag)).string();
    writeFile(inPath, input);

    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string v = *e;
        if (v.rfind("MV4_DRIVE_C=", 0) == 0 || v.rfind("MV4_PAUSE_SECONDS=", 0) == 0) continue;
        bool replaced = false;
        // The "=" is part of the match: an env entry TZ drops an inherited "TZ=UTC" but leaves
        // "TZDIR=..." alone.
        for (const auto& [k, val] : env)
            if (v.rfind(k + "=", 0) == 0) replaced = true;
        if (!replaced) vars.push_back(v);
    }
    vars.push_back("MV4_DRIVE_C=" + drive.root());
    vars.push_back("MV4_PAUSE_SECONDS=0");
    for (const auto& [k, val] : env) vars.push_back(k + "=" + val);
    // envp points into the strings of vars, so vars must not change from here until execve; the
    // closing null ends the list.
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // The child leaves only through execve or _exit, which skips exit handlers and the stdio
    // buffers copied from the parent. Status 126 means the setup failed, 127 that the program
    // could not be started.
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The stream files are opened before this, so their paths do not depend on the change of
        // directory. A relative exe, however, is looked up from the drive root, and execve does
        // not search PATH.
        if (chdir(drive.root().c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int st = 0;
    // Waiting first makes sure the child has finished writing before its output files are read.
    waitpid(pid, &st, 0);
    RunResult r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

}  // namespace

RunResult runInterpolator(const DriveFolder& drive, std::string_view input,
                          const std::vector<std::pair<std::string, std::string>>& env) {
    return runProgram(MV4_DEZU_PATH, drive, input, env);
}

RunResult runConverter(const DriveFolder& drive, std::string_view input,
                       const std::vector<std::pair<std::string, std::string>>& env) {
    return runProgram(PRX_PREP_PATH, drive, input, env);
}

std::string maskClock(std::string text) {
    const std::string key = "Date(YY MM DD)=";
    std::size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string::npos) {
        std::size_t start = pos + key.size();
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        text.replace(start, end - start, " <clock>");
        // Searching goes on behind the key, so the same key is not found again. "Date(YY MM DD)=
        // 24 05 01" becomes "Date(YY MM DD)= <clock>", with its line end kept.
        pos = start;
    }
    // The run summary's time taken.
    const std::string elapsed = "\"elapsed_s\": ";
    for (pos = 0; (pos = text.find(elapsed, pos)) != std::string::npos;) {
        const std::size_t start = pos + elapsed.size();
        // The value also ends at a comma, so the JSON punctuation stays: "1.25," becomes
        // "<elapsed>,".
        std::size_t end = text.find_first_of(",\r\n", start);
        if (end == std::string::npos) end = text.size();
        text.replace(start, end - start, "<elapsed>");
        pos = start;
    }
    return text;
}

// Lines is an alias of a standard type, so argument-dependent lookup does not search mv4test;
// callers outside the namespace must bring this operator in themselves.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string lines(const std::vector<std::string>& ls, std::string_view eol) {
    std::string s;
    for (const auto& l : ls) {
        s += l;
        s += eol;
    }
    return s;
}

std::string germanLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr)) continue;
        // The decimal mark of the locale is a comma, as the tests need.
        const std::string mark = nl_langinfo_l(RADIXCHAR, l);
        // mark is a copy, because the text nl_langinfo_l returns may not outlive the locale.
        freelocale(l);
        if (mark == ",") return name;
    }
    return "";
}

}  // namespace mv4test
