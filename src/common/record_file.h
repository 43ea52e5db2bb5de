#pragma once
// Sequential text files, record-addressed text files and the record-addressed
// binary file. Every file is named by its Windows-style name and opened
// through the platform's drive mapping; failures throw RecordError naming the
// Windows-style name and the record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"

namespace mv4 {

// A sequential text file written from its start; every record ends in CR LF.
// Buffered; the destructor flushes what was written (a run that stops keeps
// its records), close() reports a failure.
class TextWriter {
public:
    TextWriter() = default;
    // Creates the file, or rewrites it from its start.
    static TextWriter create(const Platform& p, std::string windowsName);
    // create() for a file whose earlier version is large: that version is
    // written over from its start where it stands, its pages reused rather
    // than freed and asked for anew, and cut to the records written when the
    // writer is closed (or destroyed). Anything but a large regular file of
    // one name is created as create() does.
    static TextWriter overwriting(const Platform& p, std::string windowsName);
    // Writes a new file under a temporary name in the same folder; commit()
    // puts it in place of the named one, which until then stays as it was. A
    // writer that is not committed removes its temporary file.
    static TextWriter replacing(const Platform& p, std::string windowsName);
    // Flushes, syncs and closes the new file and renames it over the old.
    void commit();
    // A writer that keeps its records in memory and writes no file: records
    // laid out ahead of their turn, handed to the file later with
    // appendRecords(). `windowsName` names the file they are meant for.
    static TextWriter inMemory(std::string windowsName);
    TextWriter(TextWriter&& o) noexcept;
    TextWriter& operator=(TextWriter&& o) noexcept;
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    ~TextWriter();

    // Writes one record: the text, then CR LF.
    void record(std::string_view text);
    // Writes one record of at most `most` characters laid out in place in
    // the buffer: layout(at) writes them from `at` and returns where they
    // end, then CR LF follows; or it returns null, and nothing is written.
    // False in that case.
    template <class Layout>
    bool recordInPlace(std::size_t most, Layout&& layout) {
        if (fd_ < 0 && !memory_) throwClosed();
        const std::size_t start = buf_.size();
        buf_.resize(start + most + 2);
        char* const end = layout(buf_.data() + start);
        if (end == nullptr) {
            buf_.resize(start);
            return false;
        }
        end[0] = '\r';
        end[1] = '\n';
        buf_.resize(static_cast<std::size_t>(end + 2 - buf_.data()));
        if (buf_.size() >= kBufferSize && !memory_) flush();
        return true;
    }
    // Writes records already laid out, each with its CR LF.
    void appendRecords(std::string_view laidOut);
    // The records an in-memory writer holds, and emptying it.
    std::string_view held() const { return buf_; }
    void clearHeld() { buf_.clear(); }
    // Room for this many characters of records without growing.
    void reserve(std::size_t n) { buf_.reserve(n); }
    // The buffer is written to the file once it holds this many characters.
    static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
    // Characters written but not yet in the file.
    std::size_t buffered() const { return buf_.size(); }
    // Flushes the buffer to the file.
    void flush();
    // Flushes and closes.
    void close();
    bool isOpen() const { return fd_ >= 0 || memory_; }
    const std::string& name() const { return name_; }

private:
    [[noreturn]] void throwClosed() const;
    // overwriting(): the buffer, then `more`, into the file at written_; up
    // to the last whole page of the file unless `all`, the rest kept in the
    // buffer (a write that covers part of a page of the earlier file not in
    // memory makes the system read it from the disk first).
    void writeInPlace(std::string_view more, bool all);
    // Writes n characters at the end of the file; a replacing() writer also
    // starts the disk's writing of each further mebibyte, so that the sync
    // of commit() waits only for the last of it.
    void writeOut(const char* data, std::size_t n);
    int fd_ = -1;
    bool memory_ = false;  // in memory only, see inMemory()
    bool inPlace_ = false;      // overwriting() an earlier file
    std::size_t written_ = 0;   // overwriting(), replacing(): characters in the file so far
    std::size_t started_ = 0;   // replacing(): characters whose writing to the disk has begun
    std::string name_;
    std::string buf_;
    std::string tempPath_;   // replacing(): the new file until commit()
    std::string finalPath_;  // replacing(): the file it replaces
};

// Lines of a text file read straight into memory of their own: each line's
// characters stay where the system put them, the line ends between them, so
// that nothing is copied but the start of a line that a read ends in.
class LineBlock {
public:
    std::size_t count() const { return count_; }
    // Line k (from 0) as TextReader::next() gives it.
    std::string_view line(std::size_t k) const {
        const Line l = lines_[k];
        return std::string_view(text_.get() + l.at, l.length);
    }

private:
    friend class TextReader;
    struct Line {
        std::uint32_t at;      // first character in text_
        std::uint32_t length;  // characters kept
    };
    std::unique_ptr<char[]> text_;
    std::size_t room_ = 0;  // characters text_ holds, without the padding after them
    std::unique_ptr<Line[]> lines_;
    std::unique_ptr<std::uint32_t[]> ends_;  // the line feeds found, before their lines are taken
    std::size_t most_ = 0;                   // lines that lines_ and ends_ hold room for
    std::size_t count_ = 0;
};

// A sequential text file read from its start. Never creates the file.
class TextReader {
public:
    TextReader() = default;
    // Characters of a record kept by default: no reader of the system uses
    // more of a line, and the rest of a longer one is passed over unkept.
    static constexpr std::size_t kKeptChars = 1024;
    // Opens an existing regular file; a missing one throws RecordError "file
    // not found", anything else (a FIFO, a device, a folder) "not a regular file".
    static TextReader open(const Platform& p, std::string windowsName);
    // The characters kept of each record from now on.
    void keepChars(std::size_t n) { keep_ = n; }
    // True when the file exists and can be read.
    static bool exists(const Platform& p, std::string_view windowsName);
    TextReader(TextReader&& o) noexcept;
    TextReader& operator=(TextReader&& o) noexcept;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    ~TextReader();

    // Reads the next record without its LF (and a CR just before it); a last
    // line without LF is still a record. False at the end of the file.
    bool next(std::string& line);
    // Reads up to `most` records as next() reads them into `block`, in place
    // of the lines it held, from about `bytes` characters of the file (more
    // where a line runs on past them); the number read, 0 at the end of the
    // file. A failure throws with every record before it in the block.
    // `marked`, when given, is set false only when no character `mark`
    // stands in the lines read (true may also come from characters that are
    // not kept, or that come after them).
    std::size_t readLines(LineBlock& block, std::size_t most, std::size_t bytes, char mark = '\0',
                          bool* marked = nullptr);
    // True once the end of the file was met and every character before it taken.
    bool atEnd() const { return eof_ && pos_ == end_; }
    // Number of records read so far.
    long recordsRead() const { return count_; }
    // Bytes consumed so far and the size of the file at its opening (for
    // progress displays).
    long bytesRead() const { return static_cast<long>(taken_ - (end_ - pos_)); }
    long fileSize() const { return size_; }
    void close();
    const std::string& name() const { return name_; }

private:
    bool fill();
    int fd_ = -1;
    std::string name_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    long count_ = 0;
    std::size_t taken_ = 0;
    long size_ = 0;
    std::size_t keep_ = kKeptChars;
};

// A record-addressed text file of fixed record length L: record n occupies
// bytes (n - 1) * L to n * L - 1, nothing between records.
//  - ReadOnly maps an existing file and never creates one.
//  - ReadWrite creates a missing file and keeps what an earlier run left;
//    a regular file is mapped and its records go straight to the file's
//    pages, anything else is held in memory until flush()/close().
class RecordFile {
public:
    enum class Mode { ReadOnly, ReadWrite };
    // How a ReadOnly file is mapped: with all its pages at once, for readers
    // that go through its records in no order from several threads, or page
    // by page as it is read, for a file that is opened to be checked and
    // seldom or never read.
    enum class Pages { AllAtOnce, AsRead };
    RecordFile() = default;
    static RecordFile open(const Platform& p, std::string windowsName, int recordLength, Mode mode,
                           Pages pages = Pages::AllAtOnce);
    RecordFile(RecordFile&& o) noexcept;
    RecordFile& operator=(RecordFile&& o) noexcept;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();

    // The L characters of record n; a record wholly or partly beyond the end
    // of the file throws RecordError.
    std::string_view read(long n) const;
    // Like read(), but false instead of throwing.
    bool tryRead(long n, std::string_view& rec) const;
    // Writes record n: the fields, then blanks up to L; wider than L throws.
    void write(long n, std::string_view fields);
    // Writes records n, n + 1, ... laid out whole, L characters each, as
    // many as `laidOut` holds.
    void writeRecords(long n, std::string_view laidOut);
    // Writes records `first` to `last` (none when last < first), each the
    // same fields padded with blanks to L.
    void fill(long first, long last, std::string_view fields);
    // Number of whole records the file holds now.
    long records() const;
    // True once a read met the end of the file cut short by another process.
    bool cutShort() const { return guard_.cut(); }
    void flush();
    void close();
    bool isOpen() const { return open_; }
    int recordLength() const { return reclen_; }
    const std::string& name() const { return name_; }

private:
    const char* data() const;
    std::size_t size() const;
    std::string name_;
    std::string path_;
    int reclen_ = 0;
    Mode mode_ = Mode::ReadOnly;
    bool open_ = false;
    // ReadOnly: a mapping.
    const char* map_ = nullptr;
    std::size_t mapSize_ = 0;
    // ReadWrite on a regular file: a shared mapping of the file, which is
    // kept mapCap_ long (its blocks reserved, so that a full disk shows at
    // the write that needs them) and cut to logical_ at close.
    void grow(std::size_t need);
    void toMemory();
    // Checks a write of `bytes` at record n; where it starts.
    std::size_t writeAt(long n, std::size_t bytes);
    // Puts bytes at a byte offset that writeAt() checked.
    void put(std::size_t at, const char* bytes, std::size_t n);
    int fd_ = -1;
    char* wmap_ = nullptr;
    std::size_t mapCap_ = 0;
    std::size_t logical_ = 0;
    // Bytes of the last run written through the file that end inside a
    // page, held until the next run goes on from them (or anything else is
    // done with the file): a write that covers part of a page whose earlier
    // contents are not in memory makes the system read that page from the
    // disk first. They stand for the file from tailAt_ on.
    mutable std::vector<char> tail_;
    mutable std::size_t tailAt_ = 0;
    void flushTail() const;
    // ReadWrite on anything else (or where the file system cannot reserve
    // blocks): the whole file in memory, written out at flush.
    std::vector<char> mem_;
    bool dirty_ = false;
    MappingGuard guard_;  // of map_ or wmap_
    [[noreturn]] void throwCut(long n) const;
};

// A read-only record-addressed binary file, mapped whole.
class BinaryRecordFile {
public:
    BinaryRecordFile() = default;
    // Opens an existing file; false when it is missing or cannot be read.
    bool open(const Platform& p, std::string windowsName, long recordLength);
    BinaryRecordFile(BinaryRecordFile&& o) noexcept;
    BinaryRecordFile& operator=(BinaryRecordFile&& o) noexcept;
    BinaryRecordFile(const BinaryRecordFile&) = delete;
    BinaryRecordFile& operator=(const BinaryRecordFile&) = delete;
    ~BinaryRecordFile();

    // The bytes of record n; a record beyond the end throws RecordError.
    const unsigned char* record(long n) const;
    long records() const;
    // True once a read met the end of the file cut short by another process.
    bool cutShort() const { return guard_.cut(); }
    // Throws RecordError when the file was cut short under the run.
    void checkWhole() const {
        if (guard_.cut()) [[unlikely]] throwCut();
    }
    void close();
    bool isOpen() const { return open_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    long reclen_ = 0;
    const unsigned char* map_ = nullptr;
    std::size_t size_ = 0;
    bool open_ = false;
    MappingGuard guard_;
    [[noreturn]] void throwCut() const;
};

}  // namespace mv4
