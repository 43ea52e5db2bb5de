/*
 * Builds a relief file for tests from a few chosen cells, with every other cell 0. Values are
 * gathered first in a map of rows and columns, and nothing reaches the disk until write() is
 * called. The calls that set cells or the file size return the object, so they can be chained
 * before write(). Rows and columns count from 1, and values are stored as 16-bit numbers, low byte
 * first.
 */
#include "support/relief_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace mv4test {

namespace {

void checkCell(int row, int col, int value) {
    if (row < 1 || row > ReliefFixture::kRows || col < 1 || col > ReliefFixture::kCols)
        throw std::out_of_range("relief fixture: cell " + std::to_string(row) + "/" + std::to_string(col) +
                                " is not in the grid");
    if (value < -32768 || value > 32767)
        throw std::out_of_range("relief fixture: " + std::to_string(value) + " does not fit 16 bits");
}

// pwrite may store fewer bytes than asked, so the loop goes on with the rest: after 60 of 100
// bytes, 40 are left at offset at + 60. An interrupted call is simply repeated.
void writeAll(int fd, const unsigned char* data, std::size_t n, off_t at, const std::string& path) {
    while (n > 0) {
        ssize_t k = pwrite(fd, data, n, at);
        if (k < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("relief fixture: cannot write " + path + ": " + std::strerror(errno));
        }
        data += k;
        n -= static_cast<std::size_t>(k);
        at += static_cast<off_t>(k);
    }
}

}  // namespace

ReliefFixture& ReliefFixture::set(int row, int col, int value) {
    checkCell(row, col, value);
    cells_[row][col] = static_cast<std::int16_t>(value);
    return *this;
}

// Both ends are included, and a range that runs backwards sets nothing. A cell outside the grid
// throws, with the cells before it already set.
ReliefFixture& ReliefFixture::block(int rowFrom, int rowTo, int colFrom, int colTo, int value) {
    for (int r = rowFrom; r <= rowTo; ++r)
        for (int c = colFrom; c <= colTo; ++c) set(r, c, value);
    return *this;
}

ReliefFixture& ReliefFixture::records(long n, long extraBytes) {
    if (n < 0 || n > kRows || extraBytes < 0 || extraBytes >= kRecordLength || (n == kRows && extraBytes > 0))
        throw std::out_of_range("relief fixture: bad file size");
    size_ = n * kRecordLength + extraBytes;
    return *this;
}

int ReliefFixture::at(int row, int col) const {
    auto r = cells_.find(row);
    if (r == cells_.end()) return 0;
    auto c = r->second.find(col);
    return c == r->second.end() ? 0 : c->second;
}

std::string ReliefFixture::write(const DriveFolder& drive) const {
    namespace fs = std::filesystem;
    const std::string path = drive.path(kReliefWindowsName);
    fs::create_directories(fs::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("relief fixture: cannot create " + path + ": " + std::strerror(errno));
    try {
        // The file is all zeros and takes no disk space until values land in it.
        if (ftruncate(fd, static_cast<off_t>(size_)) != 0)
            throw std::runtime_error("relief fixture: cannot size " + path + ": " + std::strerror(errno));
        std::vector<unsigned char> span;
        for (const auto& [row, cols] : cells_) {
            // One write per row: the stretch from its first to its last set column.
            const int first = cols.begin()->first;
            const int last = cols.rbegin()->first;
            // Unset columns between two set ones must come out as 0: columns 10 and 12 give 6
            // bytes, the middle two zero.
            span.assign(static_cast<std::size_t>(last - first + 1) * 2, 0);
            for (const auto& [col, v] : cols) {
                const auto u = static_cast<std::uint16_t>(v);
                const std::size_t i = static_cast<std::size_t>(col - first) * 2;
                span[i] = static_cast<unsigned char>(u & 0xFF);
                span[i + 1] = static_cast<unsigned char>(u >> 8);
            }
            const long at = (row - 1) * kRecordLength + (first - 1) * 2L;
            if (at >= size_) continue;
            // A row that straddles the chosen file size is cut there, since writing all of it
            // would make the file longer than size_.
            const std::size_t n = std::min(span.size(), static_cast<std::size_t>(size_ - at));
            writeAll(fd, span.data(), n, static_cast<off_t>(at), path);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw std::runtime_error("relief fixture: cannot close " + path);
    return path;
}

}  // namespace mv4test
