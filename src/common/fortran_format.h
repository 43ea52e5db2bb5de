#pragma once
// Fixed fields (Fw.d, Iw, Aw, nX) and free-form lines: the one place where
// the characters of every record and console line are laid out.

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv4 {

// What a number that does not fit its field becomes.
enum class Overflow {
    Stars,          // w asterisks (console lines)
    Widen,          // the field grows, same decimals (output grids, point listing)
    FewerDecimals,  // as many decimals as fit, down to none with the point kept;
                    // asterisks when not even that fits (work files)
};

// Fw.d of a 4-byte real: exact binary value rounded half to even, the sign
// kept for negative zero, the dropped leading zero and the asterisk rules.
std::string fmtF(float v, int w, int d, Overflow o = Overflow::Stars);
void appendF(std::string& out, float v, int w, int d, Overflow o = Overflow::Stars);

// Iw: right-justified digits with a leading minus.
std::string fmtI(long v, int w, Overflow o = Overflow::Stars);
void appendI(std::string& out, long v, int w, Overflow o = Overflow::Stars);

// The same w characters as appendF and appendI, written from `at`; returns
// at + w. Only for the policies that keep the width (Stars, FewerDecimals):
// Widen or a negative w throws std::invalid_argument.
char* putF(char* at, float v, int w, int d, Overflow o = Overflow::Stars);
char* putI(char* at, long v, int w, Overflow o = Overflow::Stars);

// Aw: cut to w characters, or right-justified with blanks in front.
std::string fmtA(std::string_view s, int w);
void appendA(std::string& out, std::string_view s, int w);

// nX: n blanks.
inline void appendX(std::string& out, int n) { out.append(static_cast<std::size_t>(n), ' '); }

// Reading a Fw.d field: blanks ignored, all blank is 0, no point means the
// last d digits are decimals. Empty optional for a bad value.
std::optional<float> parseF(std::string_view field, int d);
// Reading an Iw field: blanks ignored, all blank is 0, sign and digits only.
std::optional<long> parseI(std::string_view field);

// The w characters of a field starting at 1-based column `col` of a record;
// characters the record does not reach count as blanks (returned shorter).
std::string_view fieldAt(std::string_view record, int col, int w);

// Shortest text that reads back to the same 4-byte real, laid out as the
// free-form lines show it ("50.", "0.05", "1.E+7", "-0.").
std::string freeReal(float v);

// freeReal's text written from `at`, where kFreeRealRoom characters may be
// written (the digits are copied in pieces of a fixed size); returns its end.
inline constexpr std::size_t kFreeRealRoom = 32;
char* putFreeReal(char* at, float v);

// The free-form texts of reals that come back line after line in the same
// place (the latitude of a row, the longitude of a column), each kept in a
// slot that its user numbers: a real is laid out again only when its bits
// are not those the slot holds. One object for one thread.
class KeptReals {
public:
    // putFreeReal's text of v from `at` (kFreeRealRoom characters may be
    // written), kept in `slot`; returns its end.
    char* put(char* at, float v, std::size_t slot) {
        if (slot < texts_.size()) [[likely]] {
            const Text& t = texts_[slot];
            if (t.length != 0 && t.bits == std::bit_cast<std::uint32_t>(v)) {
                std::memcpy(at, t.chars.data(), t.chars.size());
                return at + t.length;
            }
        }
        return layOut(at, v, slot);
    }

private:
    struct Text {
        std::uint32_t bits = 0;
        std::uint8_t length = 0;  // 0: nothing kept
        std::array<char, 16> chars{};
    };
    char* layOut(char* at, float v, std::size_t slot);
    std::vector<Text> texts_;
};

// The free-form text of a whole number (its digits, a minus in front),
// written from `at`, where 23 characters may be written; returns its end.
char* putFreeWhole(char* at, long v);

// A free-form line: one leading blank, items separated by one blank except
// that consecutive texts are joined; no items at all give an empty line.
// next() ends one line and begins another: one object may hold several.
// A line of up to kInline characters is laid out in the object itself, so
// that building one allocates nothing; the items of such a line are laid
// out inline where they are written.
class FreeLine {
public:
    FreeLine() {}  // provided, so that FreeLine() leaves the buffer as it is
    // Copies take the characters of the line only.
    FreeLine(const FreeLine& other);
    FreeLine& operator=(const FreeLine& other);
    [[gnu::always_inline]] FreeLine& operator<<(std::string_view text) {
        char* p = room(text.size() + 1);
        if (last_ != Last::Text) *p++ = ' ';
        if (!text.empty()) std::memcpy(p, text.data(), text.size());
        commit(p + text.size());
        last_ = Last::Text;
        return *this;
    }
    [[gnu::always_inline]] FreeLine& operator<<(const char* text) { return *this << std::string_view(text); }
    FreeLine& operator<<(const std::string& text) { return *this << std::string_view(text); }
    [[gnu::always_inline]] FreeLine& operator<<(int v) { return *this << static_cast<long>(v); }
    [[gnu::always_inline]] FreeLine& operator<<(long v) {
        char* p = room(24);
        *p++ = ' ';
        commit(putFreeWhole(p, v));
        last_ = Last::Number;
        return *this;
    }
    [[gnu::always_inline]] FreeLine& operator<<(float v) {
        char* p = room(1 + kFreeRealRoom);
        *p++ = ' ';
        commit(putFreeReal(p, v));
        last_ = Last::Number;
        return *this;
    }
    // Ends the line and starts another in the same object, so that several
    // lines go out in one write: what follows is laid out as the first
    // items of a new line.
    [[gnu::always_inline]] FreeLine& next() {
        char* p = room(1);
        *p = '\n';
        commit(p + 1);
        last_ = Last::None;
        return *this;
    }
    struct Next {};
    // A real whose text `texts` keeps in `slot` (see KeptReals).
    struct Kept {
        KeptReals& texts;
        std::size_t slot;
        float v;
    };
    [[gnu::always_inline]] FreeLine& operator<<(const Kept& k) {
        char* p = room(1 + kFreeRealRoom);
        *p++ = ' ';
        commit(k.texts.put(p, k.v, k.slot));
        last_ = Last::Number;
        return *this;
    }
    [[gnu::always_inline]] FreeLine& operator<<(Next) { return next(); }
    FreeLine& operator<<(double) = delete;       // reals are single precision
    FreeLine& operator<<(long double) = delete;  // round to float first
    FreeLine& operator<<(char) = delete;         // pass a text

    // The line's characters.
    std::string_view view() const {
        return long_ ? std::string_view(long_->line) : std::string_view(small_, size_);
    }
    // The line as a string (a copy kept in the object for an inline line).
    const std::string& str() const;
    // The line's characters followed by "\n", for writing the line at once.
    std::string_view withLineEnd() const {
        if (!long_) {
            small_[size_] = '\n';
            return std::string_view(small_, size_ + 1);
        }
        return spilledWithLineEnd();
    }

    // Room for the few lines of a cell that go out together.
    static constexpr std::size_t kInline = 1000;

private:
    enum class Last { None, Text, Number };
    // A line longer than kInline.
    struct Spilled {
        std::string line;
        std::string ended;  // the line and its line end
    };
    // Room for n more characters at the end of the line; commit(end) then
    // takes the characters up to `end`.
    [[gnu::always_inline]] char* room(std::size_t n) {
        if (!long_ && size_ + n <= kInline) [[likely]]
            return small_ + size_;
        return spilledRoom(n);
    }
    [[gnu::always_inline]] void commit(const char* end) {
        if (!long_) [[likely]]
            size_ = static_cast<std::size_t>(end - small_);
        else
            long_->line.resize(static_cast<std::size_t>(end - long_->line.data()));
    }
    char* spilledRoom(std::size_t n);
    std::string_view spilledWithLineEnd() const;

    mutable char small_[kInline + 1];  // the inline line and room for its line end
    std::size_t size_ = 0;             // characters of the inline line
    Last last_ = Last::None;
    std::unique_ptr<Spilled> long_;    // the line once it outgrew small_
    mutable std::unique_ptr<std::string> copy_;  // str()'s copy of an inline line
};

}  // namespace mv4
