#include "output/run_summary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string_view>
#include <thread>

#include "common/plain_decimal.h"
#include "common/program_args.h"
#include "output/line_scan.h"

namespace mv4 {

namespace {

// ------------------------------------------------------------ JSON text

void putString(std::string& s, std::string_view t) {
    s += '"';
    for (char ch : t) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            s += '\\';
            s += ch;
        } else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            s += buf;
        } else {
            s += ch;
        }
    }
    s += '"';
}

void putNumber(std::string& s, double v) {
    if (!std::isfinite(v)) {
        s += "null";
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

void putNumber(std::string& s, long v) { s += std::to_string(v); }

class Object {
public:
    explicit Object(std::string& s, int depth) : s_(s), depth_(depth) { s_ += '{'; }
    std::string& key(std::string_view k) {
        s_ += first_ ? "\n" : ",\n";
        first_ = false;
        s_.append(static_cast<std::size_t>(2 * depth_ + 2), ' ');
        putString(s_, k);
        s_ += ": ";
        return s_;
    }
    void close() {
        if (!first_) {
            s_ += '\n';
            s_.append(static_cast<std::size_t>(2 * depth_), ' ');
        }
        s_ += '}';
    }

private:
    std::string& s_;
    int depth_;
    bool first_ = true;
};

void putFigures(Object& o, std::string_view k, const std::optional<ValueFigures>& f, std::string& s, int depth) {
    o.key(k);
    if (!f) {
        s += "null";
        return;
    }
    Object v(s, depth + 1);
    putNumber(v.key("min"), f->min);
    putNumber(v.key("max"), f->max);
    putNumber(v.key("mean"), f->mean);
    v.close();
}

// ------------------------------------------------------------ the grids

// The value of a grid body record ("45.37 "); false when it holds none.
bool gridValue(std::string_view rec, double& v) {
    // The record as the grids are written, F6.2 and a blank before its CR
    // ("  45.37 "): its digits read where they stand, the value the same
    // as the plain decimal read below gives.
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    if (rec.size() == 8 && rec[7] == '\r' && rec[6] == ' ' && rec[3] == '.' && digit(rec[4]) && digit(rec[5])) {
        std::size_t k = 0;
        while (k < 3 && rec[k] == ' ') ++k;
        const bool negative = k < 3 && rec[k] == '-';
        if (negative) ++k;
        unsigned long long digits = 0;
        while (k < 3 && digit(rec[k])) digits = digits * 10 + static_cast<unsigned long long>(rec[k++] - '0');
        if (k == 3) {
            digits = digits * 100 + static_cast<unsigned long long>((rec[4] - '0') * 10 + (rec[5] - '0'));
            const double x = static_cast<double>(digits) / kExactTens[2];
            v = negative ? -x : x;
            return true;
        }
    }
    while (!rec.empty() && (rec.back() == ' ' || rec.back() == '\r')) rec.remove_suffix(1);
    while (!rec.empty() && rec.front() == ' ') rec.remove_prefix(1);
    if (rec.empty()) return false;
    // The fixed fields the grids are written with, read without a general
    // number parse.
    if (PlainDecimal d; readPlainDecimal(rec, false, d)) {
        v = plainDecimalValue(d);
        return true;
    }
    const auto r = std::from_chars(rec.data(), rec.data() + rec.size(), v);
    return r.ec == std::errc() && r.ptr == rec.data() + rec.size();
}

// Only what a regular file holds is counted: a device or a pipe put where
// a grid belongs may never end.
bool regularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Threads of the recount: MV4_THREADS, else one per CPU of the run.
int recountThreads() {
    const ThreadSetting t = readThreadSetting();
    return t.asked > 0 ? t.asked : t.cpus;
}

// Characters of a file read at a time.
constexpr std::size_t kRecountWindow = std::size_t{1} << 23;

// An open file descriptor, closed at the end of its scope.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) {
        if (regularFile(path)) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Each line of [b, e) without its line feed. The lines of these files are
// short: a plain look at each character finds their ends sooner than a
// search call per line.
template <class Line>
void forEachLine(const char* b, const char* e, Line&& line) {
    while (b < e) {
        // A line of eight characters, as grid records are, seen at once: no
        // line feed among them, one after them.
        if (e - b > 8 && b[8] == '\n') {
            std::uint64_t w;
            std::memcpy(&w, b, 8);
            w ^= 0x0a0a0a0a0a0a0a0aULL;
            if (((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) == 0) {
                line(std::string_view(b, 8));
                b += 9;
                continue;
            }
        }
        const char* end = b;
        while (end < e && *end != '\n') ++end;
        line(std::string_view(b, static_cast<std::size_t>(end - b)));
        b = end + 1;
    }
}

// The records of a run of listing lines [b, e): its lines but those empty
// or of a lone carriage return. Counted a character at a time without a
// branch, which the compiler does many characters at once.
long listingRecords(const char* b, const char* e) {
    const auto n = static_cast<std::size_t>(e - b);
    if (n == 0) return 0;
    // A line that begins at s holds nothing, or only a carriage return.
    const auto emptyAt = [&](std::size_t s) { return b[s] == '\n' || (b[s] == '\r' && (s + 1 == n || b[s + 1] == '\n')); };
    long lines = 0;
    long empty = emptyAt(0) ? 1 : 0;
    std::size_t i = 0;
    // A line begins after each line feed but one that ends the run. Counted
    // in blocks small enough for counters of a character's width, which
    // take the most characters at once.
    constexpr std::size_t kBlock = 255;
    for (; i + kBlock + 2 <= n; i += kBlock) {
        unsigned char l = 0, m = 0;
        for (std::size_t j = i; j < i + kBlock; ++j) {
            const unsigned char lf = b[j] == '\n';
            l = static_cast<unsigned char>(l + lf);
            m = static_cast<unsigned char>(m + (lf & ((b[j + 1] == '\n') | ((b[j + 1] == '\r') & (b[j + 2] == '\n')))));
        }
        lines += l;
        empty += m;
    }
    for (; i + 2 < n; ++i) {
        const bool lf = b[i] == '\n';
        lines += lf;
        empty += lf & ((b[i + 1] == '\n') | ((b[i + 1] == '\r') & (b[i + 2] == '\n')));
    }
    for (; i < n; ++i) {
        if (b[i] != '\n') continue;
        ++lines;
        if (i + 1 < n && emptyAt(i + 1)) ++empty;
    }
    if (b[n - 1] != '\n') ++lines;
    return lines - empty;
}

// The lines of [b, e): its line feeds, and one more for a last line without one.
std::size_t lineCount(const char* b, const char* e) {
    // In blocks small enough for a counter of a character's width.
    std::size_t n = 0;
    const char* at = b;
    for (; e - at >= 255; at += 255) {
        unsigned char c = 0;
        for (int j = 0; j < 255; ++j) c = static_cast<unsigned char>(c + (at[j] == '\n'));
        n += c;
    }
    n += static_cast<std::size_t>(std::count(at, e, '\n'));
    return b < e && e[-1] != '\n' ? n + 1 : n;
}

}  // namespace

void GridValues::reserve(std::size_t n) {
    if (n <= room_) return;
    const std::size_t room = std::max(n, 2 * room_);
    // Left unset: the values are written before they are read.
    std::unique_ptr<double[]> more(new double[room]);
    if (size_ > 0) std::memcpy(more.get(), data_.get(), size_ * sizeof(double));
    data_ = std::move(more);
    room_ = room;
}

GridValues gridBody(const std::string& path, std::size_t window, int threads, LargeBuffer& room,
                    LineWindows::Access access) {
    GridValues values;
    OpenFile f(path);
    if (f.fd() < 0) return values;
    const long long body = offsetAfterLines(f.fd(), 6);
    if (body < 0) return values;
    // Grids are written with records of nine characters.
    struct stat st {};
    if (::fstat(f.fd(), &st) == 0 && st.st_size > body) values.reserve(static_cast<std::size_t>(st.st_size - body) / 8 + 1);

    LineWindows windows(f.fd(), body, window, threads, room, access);
    const std::size_t pieces = static_cast<std::size_t>(threads < 1 ? 1 : threads) * 4;
    inArena(threads, [&] {
        const char* b = nullptr;
        const char* e = nullptr;
        while (windows.next(b, e)) {
            const std::vector<const char*> starts = lineRunStarts(b, e, pieces);
            const std::size_t n = starts.size();
            const auto endOf = [&](std::size_t k) { return k + 1 < n ? starts[k + 1] : e; };
            // Each run's lines first, so that each run has its place for
            // its values, then the values put there; a line without a value
            // leaves a gap that is closed afterwards.
            std::vector<std::size_t> at(n + 1, 0), got(n, 0);
            tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
                at[k + 1] = lineCount(starts[k], endOf(k));
            });
            at[0] = values.size();
            for (std::size_t k = 0; k < n; ++k) at[k + 1] += at[k];
            values.resize(at[n]);
            tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) {
                double* out = values.data() + at[k];
                std::size_t m = 0;
                double v = 0.0;
                forEachLine(starts[k], endOf(k), [&](std::string_view line) {
                    if (gridValue(line, v)) out[m++] = v;
                });
                got[k] = m;
            });
            std::size_t size = at[0];
            for (std::size_t k = 0; k < n; ++k) {
                if (size != at[k]) std::memmove(values.data() + size, values.data() + at[k], got[k] * sizeof(double));
                size += got[k];
            }
            values.resize(size);
        }
    });
    return values;
}

std::vector<double> gridBodyValues(const std::string& path, std::size_t window, int threads,
                                   LineWindows::Access access) {
    LargeBuffer room;
    const GridValues values = gridBody(path, window, threads, room, access);
    return std::vector<double>(values.data(), values.data() + values.size());
}

ListingFigures listingFigures(const std::string& path, std::size_t window, int threads, LargeBuffer& room,
                              LineWindows::Access access) {
    ListingFigures l;
    OpenFile f(path);
    if (f.fd() < 0) return l;
    const long long records = offsetAfterLines(f.fd(), 1);
    if (records < 0) return l;
    scanLines<ListingFigures>(
        f.fd(), records, window, threads, room, access,
        [](const char* b, const char* e, ListingFigures& run) {
            run = ListingFigures();
            run.records = listingRecords(b, e);
            // The latitude of the run's first record that gives one.
            while (b < e && !run.firstLat) {
                const void* lf = std::memchr(b, '\n', static_cast<std::size_t>(e - b));
                const char* end = lf != nullptr ? static_cast<const char*>(lf) : e;
                const std::string_view line(b, static_cast<std::size_t>(end - b));
                b = end + 1;
                if (line.empty() || line == "\r") continue;
                double lat = 0.0;
                if (gridValue(line.substr(0, line.find(',')), lat)) run.firstLat = lat;
            }
        },
        [&](const ListingFigures& run) {
            if (!l.firstLat) l.firstLat = run.firstLat;
            l.records += run.records;
        });
    return l;
}

namespace {

constexpr std::array<const char*, 21> kParamNames{
    "Gravel",   "Sand",      "Mud",       "Clay",    "Grainsize",  "Sorting",  nullptr,
    "ClsMshp",  nullptr,     "RockMshp",  "WeedMshp", "Carbonate", nullptr,    "OrgCarbon",
    "LgShearStr", "Porosity", "PWaveVel", nullptr,    "LgCritShrStrs", nullptr, nullptr,
};

std::string fixed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

std::optional<std::string> parameterName(int iPARAM) {
    if (iPARAM < 12 || iPARAM >= 12 + static_cast<int>(kParamNames.size())) return std::nullopt;
    const char* n = kParamNames[static_cast<std::size_t>(iPARAM - 12)];
    if (n == nullptr) return std::nullopt;
    return std::string(n);
}

void countGridCells(const std::string& valueGrid, const std::string& uncGrid, const std::string& listing,
                    const RunFixed& rs, CellFigures& cells, std::optional<ValueFigures>& value,
                    std::optional<ValueFigures>& uncertainty) {
    const int nROWS = rs.box.nROWS;
    const int nCOLS = rs.box.nCOLS;
    cells = CellFigures();
    cells.total = nROWS > 0 && nCOLS > 0 ? static_cast<long>(nROWS) * nCOLS : 0;
    // The three files are read one after another, each by all the threads.
    const int threads = recountThreads();
    LargeBuffer room;  // of the reads, file after file
    const GridValues v = gridBody(valueGrid, kRecountWindow, threads, room);
    const GridValues u = gridBody(uncGrid, kRecountWindow, threads, room);
    const double nul = rs.nul.nulVAL;
    const long n = static_cast<long>(std::min(v.size(), u.size()));

    // The sums of the estimated cells in cell order, one value after
    // another. A sum begun at +0 is never -0, so adding +0 for a cell
    // without an estimate leaves it as it is.
    struct Sums {
        double v = 0.0, u = 0.0;
    };
    const auto addCells = [&](long a, long z, Sums& s) {
        for (long k = a; k < z; ++k) {
            const double x = v[static_cast<std::size_t>(k)];
            const bool estimated = x != nul;
            s.v += estimated ? x : 0.0;
            s.u += estimated ? u[static_cast<std::size_t>(k)] : 0.0;
        }
    };
    // The band most runs write begins at the first cell and ends at the end
    // of a row: the sums from the first cell, kept at the end of each row,
    // are made on a thread of their own while the listing is read and the
    // cells counted; a band that begins or ends elsewhere is summed anew.
    std::vector<Sums> rowSums;
    std::jthread summing;
    if (nCOLS > 0 && n > 0) {
        rowSums.reserve(static_cast<std::size_t>(n / nCOLS));
        summing = std::jthread([&] {
            Sums s;
            for (long row = 0; (row + 1) * nCOLS <= n; ++row) {
                addCells(row * nCOLS, (row + 1) * nCOLS, s);
                rowSums.push_back(s);
            }
        });
    }
    const ListingFigures l = listingFigures(listing, kRecountWindow, threads, room);

    // The listing holds whole rows of the data band, from its northern row.
    long bandFrom = 0;
    if (l.firstLat && rs.rads.dgCELLsz > 0.0f) {
        const long double north = static_cast<long double>(rs.box.latMN) +
                                  static_cast<long double>(nROWS) * static_cast<long double>(rs.rads.dgCELLsz);
        const long double rowsDown = (north - static_cast<long double>(*l.firstLat)) / rs.rads.dgCELLsz;
        bandFrom = static_cast<long>(std::floor(rowsDown)) * nCOLS;
    }
    const long bandTo = bandFrom + l.records;

    ValueFigures fv{INFINITY, -INFINITY, 0.0};
    ValueFigures fu{INFINITY, -INFINITY, 0.0};
    const long from = std::clamp(bandFrom, 0L, n);
    const long to = std::clamp(bandTo, from, n);
    cells.outsideBand = n - (to - from);

    // The counts, smallest and largest in runs of the band, taken together
    // in order: of equal values (-0 and 0) the first stays, as it would in
    // one pass.
    struct Part {
        long nullCells = 0, noEstimate = 0, estimated = 0;
        double vmin = INFINITY, vmax = -INFINITY, umin = INFINITY, umax = -INFINITY;
    };
    const long runs = std::max(1L, std::min<long>(static_cast<long>(threads) * 4, (to - from) / 65536 + 1));
    std::vector<Part> parts(static_cast<std::size_t>(runs));
    forEachRun(runs, threads, [&](long r0, long r1) {
        for (long r = r0; r <= r1; ++r) {
            Part& pt = parts[static_cast<std::size_t>(r - 1)];
            const long a = from + (to - from) * (r - 1) / runs;
            const long z = from + (to - from) * r / runs;
            for (long k = a; k < z; ++k) {
                const double x = v[static_cast<std::size_t>(k)];
                const double y = u[static_cast<std::size_t>(k)];
                if (x == nul && y == nul) {
                    ++pt.nullCells;
                } else if (x == nul) {
                    ++pt.noEstimate;
                } else {
                    ++pt.estimated;
                    pt.vmin = std::min(pt.vmin, x);
                    pt.vmax = std::max(pt.vmax, x);
                    pt.umin = std::min(pt.umin, y);
                    pt.umax = std::max(pt.umax, y);
                }
            }
        }
    });
    for (const Part& pt : parts) {
        cells.nullCells += pt.nullCells;
        cells.noEstimate += pt.noEstimate;
        cells.estimated += pt.estimated;
        fv.min = std::min(fv.min, pt.vmin);
        fv.max = std::max(fv.max, pt.vmax);
        fu.min = std::min(fu.min, pt.umin);
        fu.max = std::max(fu.max, pt.umax);
    }
    if (summing.joinable()) summing.join();
    Sums sums;
    if (from == 0 && to > 0 && nCOLS > 0 && to % nCOLS == 0 && static_cast<std::size_t>(to / nCOLS) <= rowSums.size())
        sums = rowSums[static_cast<std::size_t>(to / nCOLS - 1)];
    else
        addCells(from, to, sums);
    fv.mean = sums.v;
    fu.mean = sums.u;
    value.reset();
    uncertainty.reset();
    if (cells.estimated > 0) {
        fv.mean /= static_cast<double>(cells.estimated);
        fu.mean /= static_cast<double>(cells.estimated);
        value = fv;
        uncertainty = fu;
    }
}

std::string RunSummary::json() const {
    std::string s;
    Object o(s, 0);
    putString(o.key("program"), program);
    putString(o.key("version"), version);
    putString(o.key("project"), project);
    putNumber(o.key("param"), static_cast<long>(param));
    if (paramName) putString(o.key("param_name"), *paramName);
    else o.key("param_name") += "null";
    putNumber(o.key("status"), static_cast<long>(status));
    putNumber(o.key("elapsed_s"), std::round(elapsedSeconds * 1000.0) / 1000.0);

    o.key("points");
    if (points) {
        Object pts(s, 1);
        putNumber(pts.key("lines_read"), points->linesRead);
        putNumber(pts.key("accepted"), points->accepted);
        putNumber(pts.key("held_back"), points->heldBack);
        pts.key("rejected");
        Object rej(s, 2);
        putNumber(rej.key("outside the search box"), points->outsideBox);
        putNumber(rej.key("outside the depth window"), points->outsideDepth);
        putNumber(rej.key("no value for the parameter"), points->noValue);
        putNumber(rej.key("fewer columns than the parameter's column"), points->fewerColumns);
        putNumber(rej.key("beyond the line limit"), points->beyondLimit);
        rej.close();
        pts.close();
    } else {
        s += "null";
    }

    o.key("cells");
    if (cells) {
        Object c(s, 1);
        putNumber(c.key("total"), cells->total);
        putNumber(c.key("estimated"), cells->estimated);
        putNumber(c.key("null"), cells->nullCells);
        putNumber(c.key("no_estimate"), cells->noEstimate);
        putNumber(c.key("outside_band"), cells->outsideBand);
        c.close();
    } else {
        s += "null";
    }
    putFigures(o, "value", value, s, 0);
    putFigures(o, "uncertainty", uncertainty, s, 0);

    std::string& w = o.key("warnings");
    w += '[';
    for (std::size_t k = 0; k < warnings.size(); ++k) {
        s += k == 0 ? "\n    " : ",\n    ";
        putString(s, warnings[k]);
    }
    s += warnings.empty() ? "]" : "\n  ]";

    o.key("files");
    Object f(s, 1);
    for (const auto& [role, path] : files) putString(f.key(role), path);
    f.close();
    if (validationJson) o.key("validation") += *validationJson;
    o.close();
    s += '\n';
    return s;
}

int endRunSummary(Platform& p, const RunState& rs, const RunSettings& set, int status) {
    RunNotes& notes = p.notes();
    notes.warnings.finish();
    const std::string& projectS = rs.proj.projectS;
    const std::string& suffixS = rs.suffix.suffixS;
    // Before its audit report a run has written nothing, and leaves no summary.
    if (!notes.auditWritten) return status;

    RunSummary sum;
    sum.version = kProgramVersion;
    sum.project = projectS;
    sum.param = set.iPARAM;
    sum.paramName = parameterName(set.iPARAM);
    sum.status = status;
    sum.elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - notes.started).count();
    sum.points = notes.points;
    sum.warnings = notes.warnings.lines();
    sum.validationJson = notes.validationJson;

    const std::string& dir = rs.proj.workDIRS;
    const std::string base = dir + projectS + "_" + suffixS;
    auto file = [&](const char* role, const std::string& windowsName) {
        const std::string path = p.path(windowsName);
        if (::access(path.c_str(), F_OK) == 0) sum.files.emplace_back(role, path);
    };
    file("settings", dir + "_" + projectS + "_ZUV.SET");
    file("audit_report", dir + "_" + projectS + "_" + suffixS + "a.txt");
    if (notes.points) {
        file("point_data", dir + projectS + "_WWD.txt");
        file("data_holding", base + "d.TXT");
        file("hold_backs", base + "c.TXT");
    }
    file("proximity_table", dir + "_" + projectS + "_prx.tmp");
    if (notes.outputsOpen) {
        file("value_grid", base + "_.asc");
        file("uncertainty_grid", base + "u.asc");
        file("terrain_grid", dir + projectS + "_ITPb.asc");
        file("point_listing", base + "_.txt");
        if (sum.validationJson) file("validation_table", dir + "_" + projectS + "_" + suffixS + "v.csv");
        CellFigures cells;
        countGridCells(p.path(base + "_.asc"), p.path(base + "u.asc"), p.path(base + "_.txt"), rs, cells, sum.value,
                       sum.uncertainty);
        sum.cells = cells;
    }

    const std::string path = p.path(dir + "_" + projectS + "_" + suffixS + "s.json");
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << sum.json();
        out.close();
        if (!out || std::rename(temp.c_str(), path.c_str()) != 0) {
            const int e = errno;
            std::remove(temp.c_str());
            p.err() << "cannot write file (" << std::strerror(e) << "): " << path << '\n';
            p.err().flush();
            if (status == 0) status = 2;
        }
    }

    if (notes.showSummary) {
        std::ostream& err = p.err();
        err << "mv4_DEZu: " << projectS << " parameter " << set.iPARAM;
        if (sum.paramName) err << " (" << *sum.paramName << ")";
        err << ", status " << status << ", " << fixed(sum.elapsedSeconds, 1) << " s; summary " << path << '\n';
        if (sum.points) {
            const PointTally& t = *sum.points;
            const long rejected = t.outsideBox + t.outsideDepth + t.noValue + t.fewerColumns + t.beyondLimit;
            err << "  points: " << t.linesRead << " lines read, " << t.accepted << " accepted, " << t.heldBack
                << " held back, " << rejected << " not accepted\n";
        }
        if (sum.cells) {
            const CellFigures& c = *sum.cells;
            err << "  cells: " << c.total << ", " << c.estimated << " estimated, " << c.nullCells << " null (land), "
                << c.noEstimate << " without an estimate, " << c.outsideBand << " outside the data band\n";
        }
        if (sum.value && sum.uncertainty)
            err << "  value " << fixed(sum.value->min, 2) << " to " << fixed(sum.value->max, 2) << ", mean "
                << fixed(sum.value->mean, 2) << "; uncertainty " << fixed(sum.uncertainty->min, 2) << " to "
                << fixed(sum.uncertainty->max, 2) << ", mean " << fixed(sum.uncertainty->mean, 2) << '\n';
        if (!sum.warnings.empty()) err << "  " << sum.warnings.size() << " warning line(s), listed above\n";
        err.flush();
    }
    return status;
}

}  // namespace mv4
