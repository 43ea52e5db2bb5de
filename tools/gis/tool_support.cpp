/*
 * Turns text into checked numbers, makes and removes a scratch folder, starts child programs,
 * reads one value from a settings file and maps parameter numbers to labels. The functions do not
 * call one another, and only a TempFolder object keeps anything between calls. A missing or
 * malformed result comes back as nullopt or -1, while a folder that cannot be made or a settings
 * file that cannot be read throws.
 */
#include "gis/tool_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace mv4tools {

std::optional<double> parseNumber(std::string_view text, bool decimalComma) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string s(text);
    if (decimalComma) {
        const auto comma = s.find(',');
        if (comma != std::string::npos) {
            // A second comma or a point beside the comma means thousands separators, so "1.234,5"
            // is refused. Without a comma, "1.5" still reads as 1.5.
            if (s.find(',', comma + 1) != std::string::npos || s.find('.') != std::string::npos) return std::nullopt;
            s[comma] = '.';
        }
    }
    const char* first = s.data();
    const char* const last = s.data() + s.size();
    if (*first == '+') {  // from_chars takes no plus sign
        ++first;
        // Once the plus is skipped, from_chars would accept the "-5" of "+-5", so a second sign is
        // refused here.
        if (first == last || *first == '+' || *first == '-') return std::nullopt;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // The end test refuses "12abc"; isfinite refuses "inf" and "nan", which from_chars accepts.
    if (ec != std::errc() || end != last || !std::isfinite(v)) return std::nullopt;
    return v;
}

TempFolder::TempFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder " + tmpl + ": " + std::strerror(errno));
    path_ = buf.data();
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// argv must hold at least the program name, because args[0] is what gets started.
int runProgram(const std::vector<std::string>& argv, const std::string& stdoutFile, const std::string& stderrFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child reads end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait; without the retry the child's exit status would be lost.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> settingValue(const std::string& file, const std::string& key, int width) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file + ": cannot be read");
    const std::string marker = "=" + key;
    std::optional<std::string> value;
    std::string line;
    for (int n = 1; n <= 100 && std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '\'') continue;
        if (line.find(marker) != std::string::npos) {
            std::string v = line.substr(0, static_cast<std::size_t>(width));
            // With width 6, "  12.5  =KEY" gives "12.5"; with width 5 it gives "12.". The cut at
            // width comes before the search for "=".
            v = v.substr(0, v.find('='));
            const auto a = v.find_first_not_of(" \t");
            const auto b = v.find_last_not_of(" \t");
            // A line with only blanks before the "=" yields an empty string, which differs from
            // nullopt for a key no line sets.
            value = a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
            // Reading goes on, so a later line for the same key replaces this value.
            continue;
        }
        if (line.find("=EndSetup") != std::string::npos) break;
    }
    return value;
}

std::optional<ParamInfo> paramInfo(int iPARAM) {
    switch (iPARAM) {
        case 12: return ParamInfo{"GVL", "Gravel", "%"};
        case 13: return ParamInfo{"SND", "Sand", "%"};
        case 14: return ParamInfo{"MUD", "Mud", "%"};
        case 15: return ParamInfo{"CLY", "Clay", "%"};
        case 16: return ParamInfo{"GRZ", "Grainsize", "phi"};
        case 17: return ParamInfo{"SRT", "Sorting", "phi"};
        case 19: return ParamInfo{"CLM", "ClsMshp", ""};
        case 21: return ParamInfo{"RCK", "RockMshp", ""};
        case 22: return ParamInfo{"VEG", "WeedMshp", ""};
        case 23: return ParamInfo{"CRB", "Carbonate", "%"};
        case 25: return ParamInfo{"OCB", "OrgCarbon", "%"};
        case 26: return ParamInfo{"SHS", "LgShearStr", ""};
        case 27: return ParamInfo{"POR", "Porosity", "%"};
        case 28: return ParamInfo{"PWV", "PWaveVel", "m/s"};
        case 30: return ParamInfo{"CSS", "LgCritShrStrs", ""};
        default: return std::nullopt;
    }
}

}  // namespace mv4tools
