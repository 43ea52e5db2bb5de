#pragma once
// The line ends of text read from a file, found 64 characters at a time.

#include <cstddef>
#include <cstdint>

namespace mv4 {

// The places of the line feeds from `from` to `to` of `text` in order, at
// most `most` of them, put in `at`; how many were put. `marked` becomes true
// when a character `mark` stands among those looked at: those up to the
// last line feed put, and possibly some after it. The 64 characters from
// each place looked at are loaded: `text` must be readable to to + 63.
std::size_t lineFeeds(const char* text, std::size_t from, std::size_t to, std::uint32_t* at, std::size_t most,
                      char mark, bool& marked);

namespace detail {

// The two forms lineFeeds() chooses between: sixteen characters to an
// instruction, as every x86-64 machine has them, and all 64 at once where
// the machine has the wider instructions (wideLineFeedsHere()).
std::size_t lineFeedsNarrow(const char* text, std::size_t from, std::size_t to, std::uint32_t* at,
                            std::size_t most, char mark, bool& marked);
std::size_t lineFeedsWide(const char* text, std::size_t from, std::size_t to, std::uint32_t* at, std::size_t most,
                          char mark, bool& marked);
bool wideLineFeedsHere();

}  // namespace detail

}  // namespace mv4
