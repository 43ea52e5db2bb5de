#include "proximity/converter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <oneapi/tbb/parallel_pipeline.h>

#include "common/parallel_runs.h"
#include "common/plain_decimal.h"
#include "common/proximity_header.h"
#include "common/record_file.h"

namespace prx {

namespace {

// The converter shares the interpolator's working directory.
constexpr std::string_view workDIRS = "c:\\Thalvora\\_mv4\\_Interp\\";

constexpr int lightRed = 12;
constexpr int yellow = 14;
constexpr int lightGrey = 7;

// Print zones of the console are 14 columns wide.
constexpr std::size_t zoneWidth = 14;

// ------------------------------------------------------------ console layout

// The converter's console: plain lines, prompts without a line end, and the
// three colours as ANSI sequences when they are wanted.
class Console {
public:
    Console(mv4::Platform& p, bool colours) : p_(p), colours_(colours) {}

    void line(std::string_view text) { p_.out() << text << '\n'; }
    void text(std::string_view text) { p_.out() << text; }
    void colour(int c) {
        if (!colours_) return;
        // Light grey is the console's normal colour.
        if (c == lightRed) p_.out() << "\x1b[91m";
        else if (c == yellow) p_.out() << "\x1b[93m";
        else p_.out() << "\x1b[0m";
    }
    // Shows the prompt and reads the answer line; false when the input has ended.
    bool ask(std::string_view prompt, std::string& answer) {
        p_.out() << prompt;
        return p_.readLine(answer);
    }
    void flush() { p_.out().flush(); }

private:
    mv4::Platform& p_;
    bool colours_;
};

// A number as the console shows it: a blank (or the minus sign) before it and
// one blank after. Whole values with all their digits, never an exponent;
// others in the shortest decimal form of the single-precision value.
std::string plainNumber(long double v) {
    std::string s = std::signbit(v) && v != 0 ? "-" : " ";
    long double a = std::fabs(v);
    char buf[128];
    if (std::isfinite(a) && a == std::floor(a)) {
        int n = std::snprintf(buf, sizeof buf, "%.0Lf", a);
        s.append(buf, static_cast<std::size_t>(n));
    } else {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(a), std::chars_format::fixed);
        s.append(buf, r.ptr);
    }
    s += ' ';
    return s;
}

std::string plainNumber(long long v) { return plainNumber(static_cast<long double>(v)); }

// The next print zone: always moves on, even from a zone boundary.
void nextZone(std::string& s) { s.resize((s.size() / zoneWidth + 1) * zoneWidth, ' '); }

// "ncols,nrows=" with both numbers, nrows in the next print zone.
std::string sizeLine(float ncols, float nrows) {
    std::string s = "ncols,nrows=";
    s += plainNumber(static_cast<long double>(ncols));
    nextZone(s);
    s += plainNumber(static_cast<long double>(nrows));
    return s;
}

// The closing message: values written, the grid's cell count, and in the next
// print zone the counter of data characters.
std::string closingLine(long long written, float ncols, float nrows, long long counter) {
    std::string s = "End of preparation (";
    s += plainNumber(written);
    s += '/';
    s += plainNumber(static_cast<long double>(ncols) * static_cast<long double>(nrows));
    nextZone(s);
    s += plainNumber(counter);
    s += ')';
    return s;
}

std::string replacedLine(long long replaced) {
    return "Values replaced to fit the table:" + plainNumber(replaced);
}

// ------------------------------------------------------------ console answers

// One text item of an answer line: leading blanks and tabs dropped, a quoted
// answer taken between its quotes, otherwise up to a comma with trailing
// blanks dropped.
std::string inputItem(std::string_view line) {
    std::size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t' || line[b] == '\n')) ++b;
    line.remove_prefix(b);
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        return std::string(line.substr(0, line.find('"')));
    }
    line = line.substr(0, line.find(','));
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    return std::string(line);
}

// A work-area code is three characters that name no other place.
bool acceptableCode(std::string_view code) {
    if (code.size() != 3) return false;
    for (char ch : code) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || u < 32 || u == 127) return false;
    }
    return true;
}

// ------------------------------------------------------------ the grid file

// The proximity grid read once from its start: whole header lines, then the
// data part in blocks.
class GridReader {
public:
    GridReader(const mv4::Platform& p, std::string windowsName) : name_(std::move(windowsName)) {
        std::string path = p.path(name_);
        // Opened without waiting: a FIFO or a device is refused, not read.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            if (errno == ENOENT) throw mv4::RecordError("file not found", name_);
            throw mv4::RecordError(why("cannot open file"), name_);
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
            ::close(fd_);
            throw mv4::RecordError("not a regular file", name_);
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        buf_.resize(1 << 16);
    }
    ~GridReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Characters of a header line kept; the rest of a longer line is passed
    // over unkept.
    static constexpr std::size_t kKeptChars = 1024;
    GridReader(const GridReader&) = delete;
    GridReader& operator=(const GridReader&) = delete;

    // The next line without its LF (and a CR just before it); a last line
    // without LF is still a line. False at the end of the file.
    bool line(std::string& s) {
        s.clear();
        bool any = false;
        std::size_t total = 0;  // characters of the line, kept or not
        auto take = [&](const char* from, std::size_t n) {
            if (s.size() < kKeptChars) s.append(from, std::min(n, kKeptChars - s.size()));
            total += n;
        };
        for (;;) {
            if (pos_ == end_ && !fill()) break;
            any = true;
            const char* from = buf_.data() + pos_;
            const void* lf = std::memchr(from, '\n', end_ - pos_);
            if (lf != nullptr) {
                std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
                take(from, n);
                pos_ += n + 1;
                if (total <= kKeptChars && !s.empty() && s.back() == '\r') s.pop_back();
                return true;
            }
            take(from, end_ - pos_);
            pos_ = end_;
        }
        return any;
    }

    // Up to n characters of what follows; fewer only at the end of the file.
    std::size_t read(char* to, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            if (pos_ == end_ && !fill()) break;
            const std::size_t k = std::min(n - got, end_ - pos_);
            std::memcpy(to + got, buf_.data() + pos_, k);
            pos_ += k;
            got += k;
        }
        return got;
    }

    const std::string& name() const { return name_; }
    int fd() const { return fd_; }
    // Characters of the file before the next one not yet taken.
    std::size_t offset() const { return taken_ - (end_ - pos_); }

private:
    static std::string why(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

    bool fill() {
        if (eof_) return false;
        for (;;) {
            ssize_t n = ::read(fd_, buf_.data(), buf_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw mv4::RecordError(why("cannot read file"), name_);
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
            taken_ += end_;
            if (n == 0) eof_ = true;
            return n > 0;
        }
    }

    std::string name_;
    int fd_ = -1;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::size_t taken_ = 0;  // characters read from the file
};

// The leading decimal number of a text after its leading blanks and tabs;
// `found` tells whether it held one at all.
double leadingNumber(std::string_view s, bool& found) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    s.remove_prefix(i);

    std::size_t k = 0;
    bool negative = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
    std::size_t digits = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++digits;
    if (k < s.size() && s[k] == '.') {
        ++k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++digits;
    }
    found = digits > 0;
    if (!found) return 0.0;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        std::size_t e = k + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        std::size_t expDigits = 0;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e, ++expDigits;
        if (expDigits > 0) k = e;
    }

    // The number without its sign; a '+' is not read by from_chars.
    std::size_t from = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    std::string_view num = s.substr(from, k - from);
    double v = 0.0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: strtod gives the infinity or the zero.
        std::string copy(num);
        v = std::strtod(copy.c_str(), nullptr);
    }
    return negative ? -v : v;
}

using mv4::PlainDecimal;

// The usual token: a sign ("+" too), at most fifteen digits and a point.
bool plainDecimal(std::string_view token, PlainDecimal& d) { return mv4::readPlainDecimal(token, true, d); }
double plainValue(const PlainDecimal& d) { return mv4::plainDecimalValue(d); }

// What the header says: the two sizes and the NODATA value.
struct GridHeader {
    float ncols = 0.0f;  // from a line holding "ncols"
    float nrows = 0.0f;  // from a line holding "nrows"
    bool hasNodata = false;
    double nodata = 0.0;  // the number after "nodata_value", any case
    std::vector<std::string> lines;  // the six lines as they were read
};

// Characters 6 to 23 of a header line: the field of "ncols" and "nrows".
std::string_view sizeField(std::string_view line) {
    if (line.size() <= 5) return {};
    return line.substr(5, 18);
}

std::size_t findNoCase(std::string_view s, std::string_view key) {
    if (s.size() < key.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + key.size() <= s.size(); ++i) {
        std::size_t j = 0;
        while (j < key.size() && std::tolower(static_cast<unsigned char>(s[i + j])) == key[j]) ++j;
        if (j == key.size()) return i;
    }
    return std::string_view::npos;
}

// The six header lines, whatever they hold, shown as they are read.
GridHeader readHeader(GridReader& grid, Console& con) {
    GridHeader h;
    std::string s;
    for (long n = 1; n <= 6; ++n) {
        if (!grid.line(s)) throw mv4::RecordError("end of file within the six header lines", grid.name(), n);
        bool found = false;
        if (s.find("ncols") != std::string::npos) {
            std::string_view f = sizeField(s);
            h.ncols = static_cast<float>(leadingNumber(f, found));
            con.line(f);
        }
        if (s.find("nrows") != std::string::npos) {
            std::string_view f = sizeField(s);
            h.nrows = static_cast<float>(leadingNumber(f, found));
            con.line(f);
        }
        constexpr std::string_view key = "nodata_value";
        if (std::size_t at = findNoCase(s, key); at != std::string::npos) {
            double v = leadingNumber(std::string_view(s).substr(at + key.size()), found);
            if (found) {
                h.hasNodata = true;
                h.nodata = v;
            }
        }
        con.line(s);
        h.lines.push_back(s);
    }
    return h;
}

// ------------------------------------------------------------ the run

void showBanner(Console& con) {
    con.line("Program to prepare the coastal proximity grid for mv4_ZUV*");
    con.line("Thalvora seabed mapping: the coastal proximity converter");
    con.line("");
    con.line("Writes the proximity table that the interpolator reads cell by cell");
    con.line(std::string(59, '='));
    con.line("");
}

// Asks until a proper code is given; CheckedStop when the input ends.
std::string askCode(Console& con) {
    std::string answer;
    for (;;) {
        if (!con.ask("Enter the workarea code (3letters):? ", answer)) {
            con.line("No more console input (stop)");
            throw mv4::CheckedStop{};
        }
        std::string code = inputItem(answer);
        if (acceptableCode(code)) return code;
        con.colour(lightRed);
        con.line("Sorry, not correct... please try again");
        con.colour(lightGrey);
    }
}

// Characters of a grid value kept.
constexpr std::size_t kTokenChars = 1024;

struct Tally {
    long long written = 0;   // values written to the table
    long long replaced = 0;  // NODATA cells and values clamped to fit
    long long counter = 1;   // data characters read, plus 1
};

bool endsValue(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The table records and the console copy of one run of the data part, laid
// out in buffers kept from run to run: a run of n characters holds at most
// n / 2 + 1 values, each a record of 8 characters and 6 on the console.
struct Converted {
    std::unique_ptr<char[]> table;  // 8-character records
    std::unique_ptr<char[]> shown;  // the six characters of each record
    std::size_t records = 0;        // values the buffers have room for
    std::size_t tableSize = 0;
    std::size_t shownSize = 0;
    long long written = 0;
    long long replaced = 0;
    std::string unfinished;  // a value the run's end cut, as far as it is kept

    // Empties the buffers, with room for the values of n characters.
    void clear(std::size_t n) {
        const std::size_t need = n / 2 + 2;
        if (need > records) {
            records = std::max(need, records * 2);
            table.reset(new char[records * 8]);
            shown.reset(new char[records * 6]);
        }
        tableSize = shownSize = 0;
        written = replaced = 0;
        unfinished.clear();
    }
    // One record of six characters and CR LF.
    void put(const char* six) {
        char* t = table.get() + tableSize;
        std::memcpy(t, six, 6);
        t[6] = '\r';
        t[7] = '\n';
        std::memcpy(shown.get() + shownSize, six, 6);
        tableSize += 8;
        shownSize += 6;
        ++written;
    }
};

// The NODATA value that a value of the field can equal: a value of at most
// three decimals that fits the field lies within 100 of zero.
bool nodataWithinField(const GridHeader& h) { return h.hasNodata && h.nodata != 0.0 && std::fabs(h.nodata) < 100.0; }

// The six characters of a value of m thousandths (m at most 99999, or 9999
// when negative) into `six`.
void layThousandths(unsigned m, bool minus, char* six) {
    const unsigned units = m / 1000;
    const unsigned decimals = m % 1000;
    six[0] = minus ? '-' : (units >= 10 ? static_cast<char>('0' + units / 10) : ' ');
    six[1] = static_cast<char>('0' + units % 10);
    six[2] = '.';
    six[3] = static_cast<char>('0' + decimals / 100);
    six[4] = static_cast<char>('0' + decimals / 10 % 10);
    six[5] = static_cast<char>('0' + decimals % 10);
}

// The six characters of a grid value in the table: a NODATA cell (and a
// value that is not a number) is coast or land; a value too wide for the
// field is written as the nearest that fits.
void convertValue(std::string_view token, const GridHeader& h, Converted& out) {
    // A plain value of at most three decimals that fits the field: its
    // double lies so near its thousandths that rounding it gives them back,
    // and the field is laid out from them.
    if (PlainDecimal d; plainDecimal(token, d) && d.decimals <= 3) {
        const unsigned long long m = d.digits * static_cast<unsigned long long>(mv4::kExactTens[3 - d.decimals]);
        const bool minus = d.negative && m > 0;
        if (m <= (minus ? 9999u : 99999u) && !(nodataWithinField(h) && plainValue(d) == h.nodata)) {
            char six[6];
            layThousandths(static_cast<unsigned>(m), minus, six);
            out.put(six);
            return;
        }
    }
    std::string six;
    const double v = tokenValue(token);
    if (std::isnan(v)) {
        six = " 0.000";
        ++out.replaced;
    } else if (h.hasNodata && h.nodata != 0.0 && v == h.nodata) {
        six = " 0.000";
        ++out.replaced;
    } else if (!formatProximity(v, six)) {
        six = v > 0 ? "99.999" : "-9.999";
        ++out.replaced;
    }
    out.put(six.data());
}

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The six characters of a value written as the grids are, "d.ddd" or
// "dd.ddd" with a "-" or "+" before it or not, ended before `e` by a blank,
// tab, CR or LF, that fits the field (at most 9.999 below zero): the digits
// as they stand, a blank or the sign before them, as the thousandths of the
// value lay them out. False for anything else. `i` moves to the blank, tab,
// CR or LF after it.
bool usualValue(const char*& i, const char* e, char* six) {
    const char* k = i;
    const bool negative = *k == '-';
    if (*k == '-' || *k == '+') ++k;
    if (e - k < 6 || !isDigit(k[0])) return false;
    if (isDigit(k[1])) {
        // Two digits before the point: the first stands unless it is 0.
        if (k[0] != '0') {
            if (negative) return false;
            if (e - k < 7 || k[2] != '.' || !isDigit(k[3]) || !isDigit(k[4]) || !isDigit(k[5]) ||
                !endsValue(static_cast<unsigned char>(k[6])))
                return false;
            std::memcpy(six, k, 6);
            i = k + 6;
            return true;
        }
        ++k;
        if (e - k < 6) return false;
    }
    if (k[1] != '.' || !isDigit(k[2]) || !isDigit(k[3]) || !isDigit(k[4]) || !endsValue(static_cast<unsigned char>(k[5])))
        return false;
    // A value of zero has no sign.
    six[0] = negative && (k[0] != '0' || k[2] != '0' || k[3] != '0' || k[4] != '0') ? '-' : ' ';
    std::memcpy(six + 1, k, 5);
    i = k + 5;
    return true;
}

// Every value of [b, e) into `out`: blanks, tabs, CR and LF end a value,
// other control characters are skipped; a value that the end cuts is left
// in out.unfinished.
void convertRun(const char* b, const char* e, const GridHeader& h, Converted& out) {
    out.clear(static_cast<std::size_t>(e - b));
    std::string& token = out.unfinished;
    const bool usual = !nodataWithinField(h);
    const auto keep = [&](const char* from, const char* to) {
        if (token.size() < kTokenChars)
            token.append(from, std::min(static_cast<std::size_t>(to - from), kTokenChars - token.size()));
    };
    const char* i = b;
    while (i < e) {
        if (usual && token.empty()) {
            // A run of usual values, each laid out from its digits as the
            // general path below lays it out; blanks, line ends and other
            // control characters between them passed over.
            char* t = out.table.get() + out.tableSize;
            char* shown = out.shown.get() + out.shownSize;
            long long n = 0;
            while (i < e) {
                if (static_cast<unsigned char>(*i) <= ' ') {
                    ++i;
                    continue;
                }
                if (!usualValue(i, e, t)) break;
                std::memcpy(shown, t, 6);
                t[6] = '\r';
                t[7] = '\n';
                t += 8;
                shown += 6;
                ++n;
                ++i;
            }
            out.tableSize = static_cast<std::size_t>(t - out.table.get());
            out.shownSize = static_cast<std::size_t>(shown - out.shown.get());
            out.written += n;
            if (i == e) break;
        }
        const auto c = static_cast<unsigned char>(*i);
        if (c > ' ') {
            const char* j = i;
            while (j < e && static_cast<unsigned char>(*j) > ' ') ++j;
            if (token.empty() && j < e && endsValue(static_cast<unsigned char>(*j))) {
                // A whole value between two ends: read where it lies.
                convertValue(std::string_view(i, std::min(static_cast<std::size_t>(j - i), kTokenChars)), h, out);
                i = j + 1;
                continue;
            }
            keep(i, j);
            i = j;
            continue;
        }
        if (endsValue(c) && !token.empty()) {
            convertValue(token, h, out);
            token.clear();
        }
        ++i;
    }
}

// Threads the conversion uses unless MV4_THREADS asks for more: the table
// and the console are written in turn each, and beyond a few threads that
// convert, those two bound the conversion; a further thread only costs its
// start.
constexpr int kConversionThreads = 5;

// Threads of the conversion: MV4_THREADS as the interpolator reads it, else
// one per CPU the run may use, up to kConversionThreads.
int conversionThreads(mv4::Platform& p) {
    const mv4::ThreadSetting t = mv4::readThreadSetting();
    const int usual = std::min(t.cpus, kConversionThreads);
    if (t.invalid) {
        p.err() << "MV4_THREADS=" << t.text << " is not a whole number from 1 to 1024; the conversion uses " << usual
                << " threads\n";
        return usual;
    }
    return t.asked > 0 ? t.asked : usual;
}

// The data part of the grid, from where the header ends: the file mapped
// read-only where it can be (a read of it that meets the end of a file cut
// short under the run is marked, not a crash), else read whole.
class DataPart {
public:
    explicit DataPart(GridReader& grid) : name_(grid.name()) {
        struct stat st {};
        const std::size_t from = grid.offset();
        if (::fstat(grid.fd(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > from) {
            const auto size = static_cast<std::size_t>(st.st_size);
            void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, grid.fd(), 0);
            if (m != MAP_FAILED) {
                map_ = static_cast<const char*>(m);
                mapSize_ = size;
                guard_ = mv4::MappingGuard(map_, mapSize_);
                ::madvise(m, size, MADV_SEQUENTIAL);
                begin_ = map_ + from;
                end_ = map_ + size;
                return;
            }
        }
        // Not mapped: what is left of the file read into memory.
        char buf[1 << 16];
        for (std::size_t n; (n = grid.read(buf, sizeof buf)) > 0;) copy_.append(buf, n);
        begin_ = copy_.data();
        end_ = begin_ + copy_.size();
    }
    ~DataPart() {
        guard_.release();
        if (map_ != nullptr) ::munmap(const_cast<char*>(map_), mapSize_);
    }
    DataPart(const DataPart&) = delete;
    DataPart& operator=(const DataPart&) = delete;

    const char* begin() const { return begin_; }
    const char* end() const { return end_; }
    // Throws when the file was cut short while it was read.
    void checkWhole() const {
        if (guard_.cut()) throw mv4::RecordError("file cut short while it was read", name_);
    }

private:
    std::string name_;
    const char* map_ = nullptr;
    std::size_t mapSize_ = 0;
    mv4::MappingGuard guard_;
    std::string copy_;
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
};

// Characters of the data part converted at a time: a piece of the
// conversion, small enough that its records stay in the processor's cache
// until they are written.
constexpr std::size_t kPiece = std::size_t{1} << 16;

// A piece of the data part on its way through the conversion: cut after a
// blank, tab, CR or LF (a value longer than a piece is taken whole),
// converted, written.
struct Piece {
    const char* b = nullptr;
    const char* e = nullptr;
    Converted done;
};

// Every value of the data part into the table, one 8-character record each,
// and its six characters on the console; a character 26 ends the file. The
// pieces are converted in parallel and written in turn, so that converting
// and writing go on at once.
Tally convert(GridReader& grid, const GridHeader& h, mv4::TextWriter& table, mv4::Platform& p, int threads) {
    Tally t;
    DataPart data(grid);
    const char* const b = data.begin();
    const char* e = data.end();
    if (const void* eof = std::memchr(b, 26, static_cast<std::size_t>(e - b)); eof != nullptr)
        e = static_cast<const char*>(eof);
    t.counter += static_cast<long long>(e - b);

    const std::size_t inFlight = static_cast<std::size_t>(threads < 1 ? 1 : threads) + 3;
    std::vector<Piece> pieces(inFlight);
    std::size_t next = 0;  // pieces cut
    const char* from = b;

    const auto cut = [&](tbb::flow_control& fc) -> Piece* {
        if (from == e) {
            fc.stop();
            return nullptr;
        }
        Piece& piece = pieces[next++ % inFlight];
        const char* to = static_cast<std::size_t>(e - from) > kPiece ? from + kPiece : e;
        if (to < e) {
            const char* at = to;
            while (at > from && !endsValue(static_cast<unsigned char>(at[-1]))) --at;
            if (at == from) {
                // A value longer than a piece: up to its end.
                while (to < e && !endsValue(static_cast<unsigned char>(*to))) ++to;
                if (to < e) ++to;
            } else {
                to = at;
            }
        }
        piece.b = from;
        piece.e = to;
        from = to;
        return &piece;
    };
    const auto work = [&](Piece* piece) -> Piece* {
        convertRun(piece->b, piece->e, h, piece->done);
        return piece;
    };
    // The table and the console are written in turn each, the one beside
    // the other.
    const auto write = [&](Piece* piece) -> Piece* {
        Converted& c = piece->done;
        // A value at the end of the file is written like any other.
        if (!c.unfinished.empty()) convertValue(c.unfinished, h, c);
        table.appendRecords(std::string_view(c.table.get(), c.tableSize));
        t.written += c.written;
        t.replaced += c.replaced;
        return piece;
    };
    const auto show = [&](Piece* piece) {
        p.out().write(piece->done.shown.get(), static_cast<std::streamsize>(piece->done.shownSize));
        // A signal or a closed console ends the conversion; the earlier
        // table stays as it was.
        mv4::checkInterrupted();
    };
    mv4::inArena(threads, [&] {
        tbb::parallel_pipeline(inFlight,
                               tbb::make_filter<void, Piece*>(tbb::filter_mode::serial_in_order, cut) &
                                   tbb::make_filter<Piece*, Piece*>(tbb::filter_mode::parallel, work) &
                                   tbb::make_filter<Piece*, Piece*>(tbb::filter_mode::serial_in_order, write) &
                                   tbb::make_filter<Piece*, void>(tbb::filter_mode::serial_in_order, show));
    });
    data.checkWhole();
    return t;
}

int runSequence(mv4::Platform& p, Console& con) {
    showBanner(con);
    con.line("The working directory is: |" + std::string(workDIRS) + "|");
    std::string code = askCode(con);

    GridReader grid(p, std::string(workDIRS) + code + "_prx.asc");
    GridHeader h = readHeader(grid, con);
    // The new table is written beside the earlier one and takes its place
    // only once it is whole: a broken grid, a signal or a failure leaves the
    // earlier table as it was, and a reader of it never sees it change.
    const std::string tableName = std::string(workDIRS) + "_" + code + "_prx.tmp";
    mv4::TextWriter table = mv4::TextWriter::replacing(p, tableName);

    con.line(sizeLine(h.ncols, h.nrows));
    std::string answer;
    con.ask("process...", answer);  // only waits for Enter; an ended input goes on

    Tally t = convert(grid, h, table, p, conversionThreads(p));

    con.line("");
    con.colour(yellow);
    con.line(closingLine(t.written, h.ncols, h.nrows, t.counter));
    con.colour(lightGrey);
    if (t.replaced > 0) con.line(replacedLine(t.replaced));
    con.flush();

    // A grid that does not hold the cells its header names would give the
    // interpolator the distances of other cells: the earlier table stays.
    // A header without both sizes names no count to compare with.
    const long double cells = static_cast<long double>(h.ncols) * static_cast<long double>(h.nrows);
    if (cells > 0 && static_cast<long double>(t.written) != cells) {
        char count[64];
        std::snprintf(count, sizeof count, "%.0Lf", cells);
        throw mv4::RecordError("grid holds " + std::to_string(t.written) + " values for " + count +
                                   " cells (ncols x nrows); the earlier table is kept",
                               grid.name());
    }

    // The header lines go beside the table, so that the interpolator can
    // tell the map the table was made for. The old header goes first: a run
    // that stops between the two renames leaves a table without a header,
    // never a table with the header of another.
    mv4::TextWriter header = mv4::TextWriter::replacing(p, mv4::proximityHeaderName(workDIRS, code));
    for (const std::string& line : h.lines) header.record(line);
    mv4::removeProximityHeader(p, workDIRS, code);
    table.commit();
    header.commit();
    mv4::checkInterrupted();
    return 0;
}

}  // namespace

bool formatProximity(double v, std::string& six) {
    six.clear();
    if (!(std::fabs(v) < 1.0e5)) return false;
    // v has 53 significant bits and 1000 has 7, so the product is exact in
    // the 64-bit significand: the tie test below sees the exact binary value.
    long double x = static_cast<long double>(v) * 1000.0L;
    // Halves away from zero: below 1e8 the half is added exactly in the
    // 64-bit significand, and the whole part is taken toward zero.
    long long n = x < 0 ? -static_cast<long long>(-x + 0.5L) : static_cast<long long>(x + 0.5L);
    if (n > 99999 || n < -9999) return false;
    long long a = n < 0 ? -n : n;
    int units = static_cast<int>(a / 1000);
    int decimals = static_cast<int>(a % 1000);
    char buf[6];
    buf[0] = v < 0 ? '-' : (units >= 10 ? static_cast<char>('0' + units / 10) : ' ');
    buf[1] = static_cast<char>('0' + units % 10);
    buf[2] = '.';
    buf[3] = static_cast<char>('0' + decimals / 100);
    buf[4] = static_cast<char>('0' + decimals / 10 % 10);
    buf[5] = static_cast<char>('0' + decimals % 10);
    six.assign(buf, 6);
    return true;
}

double tokenValue(std::string_view token) {
    if (PlainDecimal d; plainDecimal(token, d)) return plainValue(d);
    bool found = false;
    const double v = leadingNumber(token, found);
    if (found) return v;
    // "nan" and "inf" (any case, with a sign) are values too, if not numbers.
    std::string_view w = token;
    const bool negative = !w.empty() && w.front() == '-';
    if (!w.empty() && (w.front() == '-' || w.front() == '+')) w.remove_prefix(1);
    auto startsNoCase = [&](std::string_view key) {
        if (w.size() < key.size()) return false;
        for (std::size_t i = 0; i < key.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(w[i])) != key[i]) return false;
        return true;
    };
    if (startsNoCase("nan")) return std::numeric_limits<double>::quiet_NaN();
    if (startsNoCase("inf")) return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return v;
}

int run_converter(mv4::Platform& p, bool colours) {
    Console con(p, colours);
    mv4::installRunSignals();
    try {
        // A console that could not take its text is a failure of the run,
        // though the table is whole.
        return p.consoleChecked(runSequence(p, con));
    } catch (const mv4::RunInterrupted& e) {
        p.out().flush();
        p.err() << mv4::interruptedMessage(e.signal) << "; the earlier table is kept\n";
        p.err().flush();
        return mv4::interruptedStatus(e.signal);
    } catch (const mv4::CheckedStop&) {
        p.out().flush();
        return 1;
    } catch (const mv4::RecordError& e) {
        p.out().flush();
        p.err() << e.what() << '\n';
        p.err().flush();
        return 2;
    } catch (const std::exception& e) {
        p.out().flush();
        p.err() << "Conversion failed: " << e.what() << "; the earlier table is kept\n";
        p.err().flush();
        return 2;
    } catch (...) {
        p.out().flush();
        p.err() << "Conversion failed: an unexpected failure; the earlier table is kept\n";
        p.err().flush();
        return 2;
    }
}

int run_converter(mv4::Platform& p) {
    bool terminal = &p.out() == &std::cout && ::isatty(1) == 1;
    return run_converter(p, terminal);
}

}  // namespace prx
