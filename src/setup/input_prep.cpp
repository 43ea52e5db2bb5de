#include "setup/input_prep.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "common/fortran_format.h"
#include "common/proximity_header.h"
#include "common/record_file.h"
#include "common/work_record.h"
#include "prepare/data_prep.h"

namespace mv4 {

namespace {

// What the prepared files depend on, left beside them by the preparation:
// one line per entry, its name, one blank and its value to the end of the
// line (reals in their shortest form that reads back as the same value),
// in this order: projectS, iPARAM, dgCELLsz, latMN, lonMN, nROWS, nCOLS,
// kmSRCHradMX, BOXtop, BOXbot, BOXwdMN, BOXwdMX, calibrateS, then the point
// file's size in bytes (pointFileSize) and modification time in seconds and
// nanoseconds (pointFileTime, "1766640000.123456789").
constexpr const char* kPreparedForFile = "C:\\Thalvora\\_mv4\\_Interp\\_iXprep.tmp";

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string realText(float v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

Entries settingsEntries(const RunState& rs, const RunSettings& set) {
    return {
        {"projectS", rs.proj.projectS},
        {"iPARAM", std::to_string(set.iPARAM)},
        {"dgCELLsz", realText(rs.rads.dgCELLsz)},
        {"latMN", realText(rs.box.latMN)},
        {"lonMN", realText(rs.box.lonMN)},
        {"nROWS", std::to_string(rs.box.nROWS)},
        {"nCOLS", std::to_string(rs.box.nCOLS)},
        {"kmSRCHradMX", realText(rs.rads.kmSRCHradMX)},
        {"BOXtop", realText(rs.box.BOXtop)},
        {"BOXbot", realText(rs.box.BOXbot)},
        {"BOXwdMN", std::to_string(set.iBOXwdMN)},
        {"BOXwdMX", std::to_string(set.iBOXwdMX)},
        {"calibrateS", rs.calib.calibrateS},
    };
}

std::string pointFileName(const RunState& rs) { return rs.proj.workDIRS + rs.proj.projectS + "_WWD.txt"; }

// The point file's size and modification time as the entries hold them;
// empty when the file is not there.
Entries pointFileEntries(const Platform& p, const RunState& rs) {
    struct stat st {};
    if (::stat(p.path(pointFileName(rs)).c_str(), &st) != 0) return {};
    char when[64];
    std::snprintf(when, sizeof when, "%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                  static_cast<long>(st.st_mtim.tv_nsec));
    return {{"pointFileSize", std::to_string(static_cast<long long>(st.st_size))}, {"pointFileTime", when}};
}

void removePreparedFor(const Platform& p) {
    if (::unlink(p.path(kPreparedForFile).c_str()) != 0 && errno != ENOENT)
        throw RecordError(std::string("cannot remove file (") + std::strerror(errno) + ")", kPreparedForFile);
}

void writePreparedFor(const Platform& p, const Entries& settings, const Entries& pointFile) {
    TextWriter out = TextWriter::replacing(p, kPreparedForFile);
    for (const Entries* part : {&settings, &pointFile})
        for (const auto& [name, value] : *part) out.record(name + " " + value);
    out.commit();
}

// The entries of the file; nothing when it is missing.
std::optional<Entries> readPreparedFor(const Platform& p) {
    if (!TextReader::exists(p, kPreparedForFile)) return std::nullopt;
    TextReader in = TextReader::open(p, kPreparedForFile);
    Entries e;
    for (std::string line; e.size() < 64 && in.next(line);) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) e.emplace_back(line, std::string());
        else e.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    }
    return e;
}

const std::string* valueOf(const Entries& e, const std::string& name) {
    for (const auto& [n, v] : e)
        if (n == name) return &v;
    return nullptr;
}

// A reusing run: its settings must be those the files were prepared for.
void checkPreparedFor(Platform& p, const RunState& rs, const RunSettings& set) {
    const std::optional<Entries> saved = readPreparedFor(p);
    if (!saved) {
        p.err() << "warning: the prepared files carry no record of the settings they were made for ("
                << kPreparedForFile << "): they are used unchecked; prepare them again with y=PREPAREdataS to have "
                << "them checked\n";
        return;
    }
    for (const auto& [name, now] : settingsEntries(rs, set)) {
        const std::string* then = valueOf(*saved, name);
        if (then != nullptr && *then == now) continue;
        stopRun(p, FreeLine() << "Prepared data made for other settings: " << name << " was "
                              << (then != nullptr ? *then : std::string("not recorded")) << ", is now " << now
                              << "; prepare it again with y=PREPAREdataS (stop)");
    }
    const Entries stamp = pointFileEntries(p, rs);
    bool same = !stamp.empty();
    for (const auto& [name, now] : stamp) {
        const std::string* then = valueOf(*saved, name);
        same = same && then != nullptr && *then == now;
    }
    if (!same)
        p.err() << "warning: the point data file " << pointFileName(rs)
                << (stamp.empty() ? " is gone" : " has changed") << " since the data were prepared; the prepared "
                << "data do not show it until they are prepared again with y=PREPAREdataS\n";
}

// Bytes of a file now, 0 when it is missing.
long double sizeNow(const Platform& p, const char* windowsName) {
    struct stat st {};
    return ::stat(p.path(windowsName).c_str(), &st) == 0 ? static_cast<long double>(st.st_size) : 0.0L;
}

std::string bytesText(long double bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0Lf", bytes);
    return buf;
}

// Before anything is prepared: a proximity table made for another grid, and
// work files larger than the working folder can take, stop the run before
// its preparation writes them.
void checkPlannedSizes(Platform& p, const RunState& rs, const RunSettings& set) {
    const std::string table = rs.proj.workDIRS + "_" + rs.proj.projectS + "_prx.tmp";
    struct stat st {};
    if (::stat(p.path(table).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        checkProximityHeader(p, rs, table, false);
        checkProximitySize(p, table, static_cast<long>(st.st_size / 8), rs.box);
    }

    struct statvfs fs {};
    if (::statvfs(p.path(kWorkDir).c_str(), &fs) != 0) return;
    const long double avail = static_cast<long double>(fs.f_bavail) * static_cast<long double>(fs.f_frsize);
    const long double dg = rs.rads.dgCELLsz;
    if (!(dg > 0.0L)) return;

    // A file written again takes only what it grows by.
    auto growth = [&](long double planned, const char* file) {
        const long double now = sizeNow(p, file);
        return planned > now ? planned - now : 0.0L;
    };
    // The data matrix: one record per map cell.
    const long double cells = static_cast<long double>(rs.box.nROWS) * static_cast<long double>(rs.box.nCOLS);
    const long double matrix = growth(cells * kDataMatrixLength, kDataMatrixFile);
    // The index grid covers the data box, which lies within the search box.
    const Srch& sb = rs.srch;
    const long double rows = std::floor((static_cast<long double>(sb.latSRCHmx) - sb.latSRCHmn) / dg) + 1.0L;
    const long double cols = std::floor((static_cast<long double>(sb.lonSRCHmx) - sb.lonSRCHmn) / dg) + 1.0L;
    const long double index = growth((rows * cols + 1.0L) * kIndexLength, kIndexGridFile);
    // The link file: one record per data line (a line that reaches the
    // parameter's column holds at least iPARAM characters with its line end).
    struct stat points {};
    long double lines = 0.0L;
    if (::stat(p.path(pointFileName(rs)).c_str(), &points) == 0 && set.iPARAM > 0)
        lines = std::min(static_cast<long double>(points.st_size) / set.iPARAM + 1.0L, 1.0e7L);
    const long double link = growth((lines + 1.0L) * kIndexLength, kIndexLinkFile);

    auto refuse = [&](const std::string& what, long double need) {
        stopRun(p, FreeLine() << "Not enough free space in " << kWorkDir << " for " << what << ": "
                              << bytesText(need) << " bytes needed, " << bytesText(avail) << " free (stop)");
    };
    if (matrix > avail)
        refuse("the data matrix of nROWS x nCOLS " + std::to_string(rs.box.nROWS) + " x " +
                   std::to_string(rs.box.nCOLS),
               matrix);
    if (matrix + index > avail)
        refuse("the cell index of dgCELLsz " + realText(rs.rads.dgCELLsz) + " over the search box of kmSRCHradMX " +
                   realText(rs.rads.kmSRCHradMX) + " (up to " + bytesText(rows) + " x " + bytesText(cols) +
                   " index cells)",
               matrix + index);
    if (matrix + index + link > avail)
        refuse("the index link file of the point file's lines", matrix + index + link);
}

}  // namespace

OutputFiles inputPreparation(Platform& p, RunState& rs, const RunSettings& set, ReliefGrid& grid,
                             IndexInMemory* index) {
    // The relief grid stays open to the end of the run.
    if (!grid.open(p)) stopRun(p, FreeLine() << "Input ETOPO2 DirAccess file not found" << " or empty on OPEN");

    if (set.PREPAREdataS == "y") {
        checkPlannedSizes(p, rs, set);
        say(p, FreeLine() << "");
        // The files about to be prepared no longer match the record of what
        // the earlier ones were made for; it is written again once they are.
        removePreparedFor(p);
        const Entries pointFile = pointFileEntries(p, rs);
        prepareDATA(p, rs, grid, set.iPARAM, index);
        writePreparedFor(p, settingsEntries(rs, set), pointFile);
    } else if (set.PREPAREdataS == "n") {
        say(p, FreeLine() << "Using pre-prepared input data: OK?");
        say(p, FreeLine() << "     ***_###d.txt");
        say(p, FreeLine() << "     ***_###c.txt");
        say(p, FreeLine() << "     _DATMTRX.TMP");
        say(p, FreeLine() << "     _iXlink.tmp");
        say(p, FreeLine() << "     _iXdata.TMP");
        say(p, FreeLine() << "");
        p.pause();
        // The prepared files hold no data box of their own: the preparation
        // that wrote them left it beside them.
        const std::optional<Datmxmn> box = readSavedDataBox(p);
        if (!box)
            stopRun(p, FreeLine() << "Prepared data box not found: " << std::string(kDataBoxFile) << " (stop)");
        rs.datmxmn = *box;
        checkPreparedFor(p, rs, set);
    } else {
        stopRun(p, FreeLine() << "Bad input at PREPAREdataS (stop):" << set.PREPAREdataS);
    }

    return ascgridhdrs(p, rs);
}

}  // namespace mv4
