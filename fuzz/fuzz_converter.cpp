// Fuzz target: the proximity grid through the converter. The input is the
// whole grid file; the console answers the work-area code and Enter.
//
// Whatever the grid holds, the table must get exactly one 8-character record
// ("##.###", CR, LF) per value of the data part, and the closing message
// must count them; a grid without its six header lines, or whose header
// names another number of cells, is a record error naming the grid, and
// leaves no table behind.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "proximity/converter.h"

namespace {

using fuzzsupport::drive;

// Values of the data part: what follows the sixth line feed, up to a
// character 26; blanks, tabs, CR and LF end a value, other control
// characters are skipped.
long countValues(std::string_view grid, bool& wholeHeader) {
    std::size_t at = 0;
    int lines = 0;
    while (lines < 6) {
        const std::size_t lf = grid.find('\n', at);
        if (lf == std::string_view::npos) {
            // A sixth line without a line end still counts; the data part is empty.
            wholeHeader = lines == 5 && at < grid.size();
            return 0;
        }
        at = lf + 1;
        ++lines;
    }
    wholeHeader = true;
    long values = 0;
    bool inToken = false;
    for (; at < grid.size(); ++at) {
        const auto c = static_cast<unsigned char>(grid[at]);
        if (c == 26) break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inToken) ++values;
            inToken = false;
        } else if (c >= 32) {
            inToken = true;
        }
    }
    if (inToken) ++values;
    return values;
}

bool sixCharacterField(std::string_view f) {
    if (f.size() != 6 || f[2] != '.') return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!(f[0] == ' ' || f[0] == '-' || digit(f[0]))) return false;
    return digit(f[1]) && digit(f[3]) && digit(f[4]) && digit(f[5]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view grid(reinterpret_cast<const char*>(data), size);
    const std::string gridPath = drive().work("FZZ_prx.asc");
    const std::string tablePath = drive().work("_FZZ_prx.tmp");
    fuzzsupport::writeFile(gridPath, grid);
    fuzzsupport::removeFile(tablePath);

    std::istringstream in("FZZ\n\n");
    std::ostringstream out, err;
    mv4::Platform p(in, out, err, drive().root(), 0);
    const int status = prx::run_converter(p, false);

    bool wholeHeader = false;
    const long values = countValues(grid, wholeHeader);
    if (!wholeHeader) {
        FUZZ_CHECK(status == 2, "status " + std::to_string(status));
        FUZZ_CHECK(err.str().find("c:\\Thalvora\\_mv4\\_Interp\\FZZ_prx.asc") != std::string::npos, err.str());
        FUZZ_CHECK(!fuzzsupport::fs::exists(tablePath), "table written from a broken grid");
        return 0;
    }
    // A header whose ncols x nrows differs from the values is refused, with
    // every value counted all the same, and no table is made.
    const std::string mismatch = "grid holds " + std::to_string(values) + " values for ";
    if (status == 2 && err.str().rfind(mismatch, 0) == 0) {
        FUZZ_CHECK(!fuzzsupport::fs::exists(tablePath), "table written from a grid of another size");
        return 0;
    }
    FUZZ_CHECK(status == 0, "status " + std::to_string(status) + ": " + err.str());
    FUZZ_CHECK(err.str().empty(), err.str());

    const std::string table = fuzzsupport::readFile(tablePath);
    FUZZ_CHECK(table.size() == static_cast<std::size_t>(values) * 8,
               std::to_string(table.size()) + " bytes for " + std::to_string(values) + " values");
    for (std::size_t k = 0; k < table.size(); k += 8) {
        const std::string_view rec(table.data() + k, 8);
        FUZZ_CHECK(sixCharacterField(rec.substr(0, 6)) && rec.substr(6) == "\r\n", std::string(rec));
    }
    const std::string closing = "End of preparation ( " + std::to_string(values) + " /";
    FUZZ_CHECK(out.str().find(closing) != std::string::npos, out.str());
    return 0;
}
