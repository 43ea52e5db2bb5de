#include "output/validation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <ostream>
#include <string_view>

#include "common/parallel_runs.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/text_parse.h"
#include "common/work_record.h"
#include "output/line_scan.h"

namespace mv4 {

namespace {

// Which preparation the prepared work files belong to: its project code and
// parameter suffix, one a line. Written beside the data box by a run that
// prepared its data, read by the runs that reuse those files.

// Characters of a point data line that the preparation reads.
constexpr std::size_t kLineChars = 1024;
// The latitude, longitude and column 3 fields of a prepared record with
// their commas: what ties a hold-back record to its data line.
constexpr std::size_t kKeyChars = 10 + 1 + 10 + 1 + 7;

std::string_view trimmed(std::string_view s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A finite number filling the whole text (no blanks around it).
bool readNumber(std::string_view text, double& v) {
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(v);
}

// Shortest text that reads back as the same double.
void appendNumber(std::string& out, double v) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void removeFile(const Platform& p, const std::string& windowsName) {
    if (::unlink(p.path(windowsName).c_str()) != 0 && errno != ENOENT)
        throw RecordError(std::string("cannot remove file (") + std::strerror(errno) + ")", windowsName);
}

// One hold-back record: the fields that tie it to its data line, and the
// sample it gives (none when it has no value for the parameter).
struct HoldBackRecord {
    std::string key;
    long sample = -1;
};

// The hold-back records after the header line, in order; the samples with a
// value go into v.samples.
std::vector<HoldBackRecord> readHoldBacks(TextReader& in, Validation& v) {
    std::vector<HoldBackRecord> records;
    std::string line;
    if (!in.next(line)) return records;  // not even the header line
    while (in.next(line)) {
        const long recordNo = in.recordsRead();
        if (trimmed(line).empty()) continue;
        std::string_view fields[6];
        std::size_t n = 0;
        std::string_view rest = line;
        while (n < 6) {
            const std::size_t comma = rest.find(',');
            fields[n++] = rest.substr(0, comma);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (n < 6)
            throw RecordError("hold-back record of " + std::to_string(n) + " fields, not 11", in.name(), recordNo);

        HeldBackSample s;
        const auto position = [&](std::string_view field, const char* what, double& x) {
            if (!readNumber(trimmed(field), x))
                throw RecordError("bad value \"" + std::string(trimmed(field)) + "\" in the " + what + " field",
                                  in.name(), recordNo);
        };
        position(fields[0], "latitude", s.lat);
        position(fields[1], "longitude", s.lon);

        HoldBackRecord rec;
        rec.key = line.substr(0, std::min(line.size(), kKeyChars));
        // A value that is missing, the null value, or too wide to be written
        // (asterisks) is no value for the parameter: the sample is left out.
        const std::string_view value = trimmed(fields[5]);
        const bool stars = !value.empty() && value.find_first_not_of('*') == std::string_view::npos;
        if (!value.empty() && value != "-" && !stars) {
            if (!readNumber(value, s.observed))
                throw RecordError("bad value \"" + std::string(value) + "\" in the parameter value field",
                                  in.name(), recordNo);
            if (s.observed != -99.0) {
                rec.sample = static_cast<long>(v.samples.size());
                v.samples.push_back(s);
            }
        }
        records.push_back(std::move(rec));
    }
    return records;
}

// The laid-out key of a data line: its latitude, longitude and column 3 as
// a prepared record holds them.
void lineKey(std::string_view line, LineFields& f, char* key) {
    if (line.size() > kLineChars) line = line.substr(0, kLineChars);
    splitFields(line, f, 3);
    PreparedRecord r;
    r.lat = str2num(f(1));
    r.lon = str2num(f(2));
    r.col3 = str2num(f(3));
    char laid[kPreparedLength];
    putPreparedRecord(laid, r);
    std::memcpy(key, laid, kKeyChars);
}

// The line of the point data file of each hold-back record: the preparation
// held back data lines 1, 11, 21, ... in file order, and the record repeats
// the line's latitude, longitude and column 3 in its own layout. A record
// whose line is not found (the file changed or is gone) keeps line 0, and so
// do the records after it. Read line by line.
void findLinesInTurn(const Platform& p, const std::string& pointData, const std::vector<HoldBackRecord>& records,
               Validation& v) {
    if (records.empty() || !TextReader::exists(p, pointData)) return;
    TextReader in = TextReader::open(p, pointData);
    std::string line;
    if (!in.next(line)) return;  // the header line
    std::size_t k = 0;
    LineFields f;
    char key[kKeyChars];
    while (k < records.size() && in.next(line)) {
        const long iD = in.recordsRead() - 1;
        if (iD % 10 != 1) continue;
        lineKey(line, f, key);
        if (std::string_view(key, kKeyChars) != records[k].key) continue;
        if (records[k].sample >= 0) v.samples[static_cast<std::size_t>(records[k].sample)].line = in.recordsRead();
        ++k;
    }
}

// Characters of the point data file read at a time.
constexpr std::size_t kLinesWindow = std::size_t{1} << 23;

// The same, with the keys of the lines laid out in parallel, a window of the
// file at a time; a read that fails leaves the work to the reading line by
// line, which reports it.
void findLines(const Platform& p, const std::string& pointData, const std::vector<HoldBackRecord>& records,
               Validation& v) {
    if (records.empty() || !TextReader::exists(p, pointData)) return;
    {
        // Opened as the line-by-line reading opens it: what it refuses is
        // refused here too.
        TextReader check = TextReader::open(p, pointData);
    }
    const int fd = ::open(p.path(pointData).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return findLinesInTurn(p, pointData, records, v);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const long long data = offsetAfterLines(fd, 1);
    if (data < 0) return;  // no line after the header line

    const ThreadSetting t = readThreadSetting();
    const int threads = t.asked > 0 ? t.asked : t.cpus;
    LineWindows windows(fd, data, kLinesWindow, threads);
    const std::size_t pieces = static_cast<std::size_t>(threads) * 4;
    // Per run of lines: its line count, then the record numbers and keys of
    // its lines 1, 11, 21, ...
    struct Run {
        long lines = 0;
        std::vector<long> recordNo;
        std::string keys;
    };
    std::vector<Run> runs;
    std::vector<long> matched(records.size(), 0);
    std::size_t k = 0;
    long before = 0;  // data lines of the windows before
    bool failed = false;
    inArena(threads, [&] {
        const char* b = nullptr;
        const char* e = nullptr;
        while (k < records.size() && windows.next(b, e)) {
            const std::vector<const char*> starts = lineRunStarts(b, e, pieces);
            const std::size_t n = starts.size();
            if (runs.size() < n) runs.resize(n);
            const auto endOf = [&](std::size_t j) { return j + 1 < n ? starts[j + 1] : e; };
            tbb::parallel_for(std::size_t{0}, n, [&](std::size_t j) {
                // Its line feeds, and one more for a last line without one.
                const char* end = endOf(j);
                const auto lines = static_cast<long>(std::count(starts[j], end, '\n'));
                runs[j].lines = starts[j] < end && end[-1] != '\n' ? lines + 1 : lines;
            });
            std::vector<long> first(n);  // data line number of each run's first line
            long at = before + 1;
            for (std::size_t j = 0; j < n; ++j) {
                first[j] = at;
                at += runs[j].lines;
            }
            before = at - 1;
            tbb::parallel_for(std::size_t{0}, n, [&](std::size_t j) {
                Run& run = runs[j];
                run.recordNo.clear();
                run.keys.clear();
                LineFields f;
                char key[kKeyChars];
                long iD = first[j];
                const char* c = starts[j];
                const char* end = endOf(j);
                for (; c < end; ++iD) {
                    const void* lf = std::memchr(c, '\n', static_cast<std::size_t>(end - c));
                    const char* lineEnd = lf != nullptr ? static_cast<const char*>(lf) : end;
                    if (iD % 10 == 1) {
                        // Of a line longer than the characters kept, the CR
                        // stays (it is not kept anyway).
                        std::string_view line(c, static_cast<std::size_t>(lineEnd - c));
                        if (line.size() <= TextReader::kKeptChars && !line.empty() && line.back() == '\r')
                            line.remove_suffix(1);
                        if (line.size() > TextReader::kKeptChars) line = line.substr(0, TextReader::kKeptChars);
                        lineKey(line, f, key);
                        run.recordNo.push_back(iD + 1);
                        run.keys.append(key, kKeyChars);
                    }
                    c = lf != nullptr ? lineEnd + 1 : end;
                }
            });
            // The records take their lines in order, as the reading line by line does.
            for (std::size_t j = 0; j < n && k < records.size(); ++j) {
                const Run& run = runs[j];
                for (std::size_t q = 0; q < run.recordNo.size() && k < records.size(); ++q) {
                    if (std::string_view(run.keys.data() + q * kKeyChars, kKeyChars) != records[k].key) continue;
                    matched[k++] = run.recordNo[q];
                }
            }
        }
        failed = windows.failed();
    });
    if (failed) return findLinesInTurn(p, pointData, records, v);
    for (std::size_t q = 0; q < k; ++q)
        if (records[q].sample >= 0) v.samples[static_cast<std::size_t>(records[q].sample)].line = matched[q];
}

// The geometry of an ESRI ASCII grid as its header gives it.
struct GridHeader {
    long ncols = 0;
    long nrows = 0;
    double xllcorner = 0.0;
    double yllcorner = 0.0;
    double cellsize = 0.0;
    double nodata = 0.0;
    bool sameGeometry(const GridHeader& o) const {
        return ncols == o.ncols && nrows == o.nrows && xllcorner == o.xllcorner && yllcorner == o.yllcorner &&
               cellsize == o.cellsize;
    }
};

GridHeader readGridHeader(TextReader& in) {
    static const char* const keys[6] = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata_value"};
    double values[6];
    std::string line;
    for (int k = 0; k < 6; ++k) {
        if (!in.next(line)) throw RecordError("end of file within the six header lines", in.name(), k + 1);
        const std::string_view text = trimmed(line);
        const std::size_t gap = text.find_first_of(" \t");
        std::string key(text.substr(0, gap));
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (key != keys[k]) throw RecordError(std::string("header line without ") + keys[k], in.name(), k + 1);
        const std::string_view number = gap == std::string_view::npos ? std::string_view() : trimmed(text.substr(gap));
        if (!readNumber(number, values[k]))
            throw RecordError("bad value \"" + std::string(number) + "\" in the " + keys[k] + " field", in.name(),
                              k + 1);
    }
    // Up to a billion columns and rows: their product still fits a long.
    for (int k = 0; k < 2; ++k)
        if (!(values[k] >= 1.0 && values[k] <= 1e9 && values[k] == std::floor(values[k])))
            throw RecordError(std::string("grid header without a whole number of ") + (k == 0 ? "columns" : "rows"),
                              in.name(), k + 1);
    GridHeader h;
    h.ncols = static_cast<long>(values[0]);
    h.nrows = static_cast<long>(values[1]);
    h.xllcorner = values[2];
    h.yllcorner = values[3];
    h.cellsize = values[4];
    h.nodata = values[5];
    if (!(h.cellsize > 0.0)) throw RecordError("grid header with a cell size that is not above 0", in.name(), 5);
    return h;
}

// The values of the cells `wanted` (body positions from 0, sorted, repeats
// allowed) of a grid whose header has been read; checks that the body holds
// one value for every cell.
std::vector<double> readCells(TextReader& in, const GridHeader& h, const std::vector<long>& wanted) {
    std::vector<double> values(wanted.size());
    const long cells = h.ncols * h.nrows;
    std::size_t j = 0;
    long at = 0;
    std::string line;
    while (in.next(line)) {
        std::string_view rest = line;
        while (true) {
            const std::size_t b = rest.find_first_not_of(" \t");
            if (b == std::string_view::npos) break;
            rest.remove_prefix(b);
            const std::size_t e = std::min(rest.find_first_of(" \t"), rest.size());
            const std::string_view token = rest.substr(0, e);
            rest.remove_prefix(e);
            if (at >= cells)
                throw RecordError("grid body holds more than its " + std::to_string(cells) + " cells", in.name(),
                                  in.recordsRead());
            while (j < wanted.size() && wanted[j] == at) {
                if (!readNumber(token, values[j]))
                    throw RecordError("bad value \"" + std::string(token) + "\" in the grid body", in.name(),
                                      in.recordsRead());
                ++j;
            }
            ++at;
        }
    }
    if (at < cells)
        throw RecordError("grid body ends after " + std::to_string(at) + " of its " + std::to_string(cells) +
                              " cells",
                          in.name(), in.recordsRead());
    return values;
}

// The blank- or tab-separated tokens of a grid line as the line-by-line
// reading sees it: its kept characters, a CR at its end dropped.
template <class Token>
void forEachToken(std::string_view line, Token&& token) {
    if (line.size() <= TextReader::kKeptChars && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > TextReader::kKeptChars) line = line.substr(0, TextReader::kKeptChars);
    while (true) {
        const std::size_t b = line.find_first_not_of(" \t");
        if (b == std::string_view::npos) return;
        line.remove_prefix(b);
        const std::size_t e = std::min(line.find_first_of(" \t"), line.size());
        token(line.substr(0, e));
        line.remove_prefix(e);
    }
}

// Characters of a grid read at a time.
constexpr std::size_t kCellsWindow = std::size_t{1} << 23;

// The same values with the grid's body read in parallel, a window at a time:
// the tokens of each run of lines counted, then the wanted ones read. A grid
// that does not hold one good value for every cell is read again line by
// line from `in` (just after its header), which names the record at fault.
std::vector<double> readCellsAtOnce(const Platform& p, const std::string& name, TextReader& in, const GridHeader& h,
                                    const std::vector<long>& wanted) {
    const int fd = ::open(p.path(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return readCells(in, h, wanted);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const long long body = offsetAfterLines(fd, 6);
    if (body < 0) return readCells(in, h, wanted);

    const ThreadSetting t = readThreadSetting();
    const int threads = t.asked > 0 ? t.asked : t.cpus;
    const long cells = h.ncols * h.nrows;
    std::vector<double> values(wanted.size());
    LineWindows windows(fd, body, kCellsWindow, threads);
    const std::size_t pieces = static_cast<std::size_t>(threads) * 4;
    long at = 0;
    bool sound = true;
    inArena(threads, [&] {
        const char* b = nullptr;
        const char* e = nullptr;
        while (sound && windows.next(b, e)) {
            const std::vector<const char*> starts = lineRunStarts(b, e, pieces);
            const std::size_t n = starts.size();
            const auto endOf = [&](std::size_t j) { return j + 1 < n ? starts[j + 1] : e; };
            // Grid lines are short: a plain look at each character finds
            // their ends sooner than a search call per line.
            const auto lines = [&](std::size_t j, auto&& line) {
                const char* const last = endOf(j);
                for (const char* c = starts[j]; c < last;) {
                    const char* end = c;
                    while (end < last && *end != '\n') ++end;
                    line(std::string_view(c, static_cast<std::size_t>(end - c)));
                    c = end + 1;
                }
            };
            std::vector<long> first(n + 1, 0);
            tbb::parallel_for(std::size_t{0}, n, [&](std::size_t j) {
                long tokens = 0;
                lines(j, [&](std::string_view line) { forEachToken(line, [&](std::string_view) { ++tokens; }); });
                first[j + 1] = tokens;
            });
            first[0] = at;
            for (std::size_t j = 0; j < n; ++j) first[j + 1] += first[j];
            at = first[n];
            if (at > cells) {
                sound = false;
                break;
            }
            std::vector<char> bad(n, 0);
            tbb::parallel_for(std::size_t{0}, n, [&](std::size_t j) {
                auto w = std::lower_bound(wanted.begin(), wanted.end(), first[j]);
                if (w == wanted.end() || *w >= first[j + 1]) return;
                long k = first[j];
                lines(j, [&](std::string_view line) {
                    forEachToken(line, [&](std::string_view token) {
                        while (w != wanted.end() && *w == k) {
                            if (!readNumber(token, values[static_cast<std::size_t>(w - wanted.begin())])) bad[j] = 1;
                            ++w;
                        }
                        ++k;
                    });
                });
            });
            for (char x : bad)
                if (x) sound = false;
        }
        if (windows.failed()) sound = false;
    });
    if (!sound || at != cells) return readCells(in, h, wanted);
    return values;
}

// Body position (from 0, northern row first) of the cell holding a position:
// rows counted from 1 at the south, columns from 1 at the west; -1 outside.
long cellOf(const GridHeader& h, double lat, double lon) {
    const double r = std::floor((lat - h.yllcorner) / h.cellsize) + 1.0;
    const double c = std::floor((lon - h.xllcorner) / h.cellsize) + 1.0;
    if (!(r >= 1.0 && r <= static_cast<double>(h.nrows) && c >= 1.0 && c <= static_cast<double>(h.ncols)))
        return -1;
    const long row = static_cast<long>(r);
    const long col = static_cast<long>(c);
    return (h.nrows - row) * h.ncols + (col - 1);
}

void figures(Validation& v) {
    double sum = 0.0, sumAbs = 0.0, sumSq = 0.0, sumObs = 0.0;
    long within1 = 0, within2 = 0;
    for (const HeldBackSample& s : v.samples) {
        if (!s.covered) continue;
        ++v.covered;
        sum += s.residual;
        sumAbs += std::fabs(s.residual);
        sumSq += s.residual * s.residual;
        sumObs += s.observed;
        if (std::fabs(s.residual) <= s.uncertainty) ++within1;
        if (std::fabs(s.residual) <= 2.0 * s.uncertainty) ++within2;
    }
    if (v.covered == 0) return;
    const double n = static_cast<double>(v.covered);
    v.bias = sum / n;
    v.mae = sumAbs / n;
    v.rmse = std::sqrt(sumSq / n);
    v.within_1u = static_cast<double>(within1) / n;
    v.within_2u = static_cast<double>(within2) / n;
    const double mean = sumObs / n;
    double spread = 0.0;
    for (const HeldBackSample& s : v.samples)
        if (s.covered) spread += (s.observed - mean) * (s.observed - mean);
    // Observed values all alike leave r2 without a value, as one sample does.
    if (v.covered >= 2 && spread > 0.0) v.r2 = 1.0 - sumSq / spread;
}

void writeTable(const Platform& p, const std::string& name, const Validation& v) {
    TextWriter t = TextWriter::create(p, name);
    t.record("line,lat,lon,observed,estimate,residual,uncertainty,covered");
    std::string rec;
    const auto field = [&](double x) {
        rec += ',';
        appendNumber(rec, x);
    };
    for (const HeldBackSample& s : v.samples) {
        rec = s.line > 0 ? std::to_string(s.line) : std::string();
        field(s.lat);
        field(s.lon);
        field(s.observed);
        if (s.covered) {
            field(s.estimate);
            field(s.residual);
            field(s.uncertainty);
            rec += ",yes";
        } else {
            rec += ",,,,no";
        }
        t.record(rec);
    }
    t.close();
}

std::string tableName(const std::string& workDIRS, const std::string& projectS, const std::string& suffixS) {
    return workDIRS + "_" + projectS + "_" + suffixS + "v.csv";
}

}  // namespace

ValidationFiles validationFiles(const RunFixed& rs) {
    const std::string& dir = rs.proj.workDIRS;
    // A reusing run has the work-area code and parameter of the preparation
    // whose files it reuses (the preparation's sidecar stops it otherwise),
    // so its hold-back file is named as the run's own.
    const std::string& project = rs.proj.projectS;
    const std::string& suffix = rs.suffix.suffixS;
    ValidationFiles f;
    f.holdBack = dir + project + "_" + suffix + "c.TXT";
    f.pointData = dir + project + "_WWD.txt";
    f.valueGrid = dir + rs.proj.projectS + "_" + rs.suffix.suffixS + "_.asc";
    f.uncGrid = dir + rs.proj.projectS + "_" + rs.suffix.suffixS + "u.asc";
    f.table = tableName(dir, rs.proj.projectS, rs.suffix.suffixS);
    return f;
}

std::optional<Validation> validate(const Platform& p, const ValidationFiles& f) {
    if (!TextReader::exists(p, f.holdBack)) return std::nullopt;
    Validation v;
    std::vector<HoldBackRecord> records;
    {
        TextReader in = TextReader::open(p, f.holdBack);
        records = readHoldBacks(in, v);
    }
    if (v.samples.empty()) return std::nullopt;
    v.held_back = static_cast<long>(v.samples.size());

    // The grids' headers and the cells of the samples first; a failure there
    // is held until the data lines are found, whose failure comes first.
    std::exception_ptr gridFailure;
    TextReader valueIn, uncIn;
    GridHeader h, hu;
    std::vector<long> cell(v.samples.size());
    std::vector<long> wanted;
    try {
        valueIn = TextReader::open(p, f.valueGrid);
        h = readGridHeader(valueIn);
        uncIn = TextReader::open(p, f.uncGrid);
        hu = readGridHeader(uncIn);
        if (!h.sameGeometry(hu))
            throw RecordError("uncertainty grid of another size or place than the value grid", f.uncGrid, 1);
        for (std::size_t k = 0; k < v.samples.size(); ++k) {
            cell[k] = cellOf(h, v.samples[k].lat, v.samples[k].lon);
            if (cell[k] >= 0) wanted.push_back(cell[k]);
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    } catch (...) {
        gridFailure = std::current_exception();
    }

    // The data lines of the samples and the cells of the two grids are read
    // at once, each file by a thread of its own; the failures come out in
    // that order.
    std::vector<double> values, uncs;
    std::exception_ptr failure[3];
    forEachRun(3, 3, [&](long from, long to) {
        for (long r = from; r <= to; ++r) {
            try {
                if (r == 1) findLines(p, f.pointData, records, v);
                else if (gridFailure) continue;
                else if (r == 2) values = readCellsAtOnce(p, f.valueGrid, valueIn, h, wanted);
                else uncs = readCellsAtOnce(p, f.uncGrid, uncIn, hu, wanted);
            } catch (...) {
                failure[r - 1] = std::current_exception();
            }
        }
    });
    if (failure[0]) std::rethrow_exception(failure[0]);
    if (gridFailure) std::rethrow_exception(gridFailure);
    for (const std::exception_ptr& e : failure)
        if (e) std::rethrow_exception(e);
    if (gridFailure) std::rethrow_exception(gridFailure);

    for (std::size_t k = 0; k < v.samples.size(); ++k) {
        if (cell[k] < 0) continue;
        const std::size_t j =
            static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), cell[k]) - wanted.begin());
        // Null cells and cells without an estimate hold the null value in
        // the value grid; the uncertainty grid's null marks coast cells.
        if (values[j] == h.nodata || uncs[j] == hu.nodata) continue;
        HeldBackSample& s = v.samples[k];
        s.covered = true;
        s.estimate = values[j];
        s.uncertainty = uncs[j];
        s.residual = s.estimate - s.observed;
    }
    figures(v);
    writeTable(p, f.table, v);
    return v;
}

std::string validationJson(const Validation& v) {
    std::string j = "{\"held_back\":" + std::to_string(v.held_back) + ",\"covered\":" + std::to_string(v.covered);
    const auto figure = [&](const char* name, const std::optional<double>& x) {
        j += ",\"";
        j += name;
        j += "\":";
        if (x) appendNumber(j, *x);
        else j += "null";
    };
    figure("bias", v.bias);
    figure("mae", v.mae);
    figure("rmse", v.rmse);
    figure("r2", v.r2);
    figure("within_1u", v.within_1u);
    figure("within_2u", v.within_2u);
    j += '}';
    return j;
}

void removeValidationTable(const Platform& p, const RunFixed& rs) {
    removeFile(p, tableName(rs.proj.workDIRS, rs.proj.projectS, rs.suffix.suffixS));
}

std::optional<std::string> validateAtRunEnd(Platform& p, const RunFixed& rs) {
    ValidationFiles f;
    try {
        f = validationFiles(rs);
        const std::optional<Validation> v = validate(p, f);
        if (!v) return std::nullopt;
        const long unknown = std::count_if(v->samples.begin(), v->samples.end(),
                                           [](const HeldBackSample& s) { return s.line == 0; });
        if (unknown > 0)
            p.err() << "mv4_DEZu: warning: " << unknown << " of " << v->held_back
                    << " held-back samples not found in the point data file " << f.pointData
                    << ": their line is left empty in " << f.table << '\n';
        return validationJson(*v);
    } catch (const std::exception& e) {
        p.err() << "mv4_DEZu: warning: no validation of the run: " << e.what() << '\n';
        try {
            if (!f.table.empty()) removeFile(p, f.table);
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
}

}  // namespace mv4
