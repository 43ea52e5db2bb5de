/*
 * Checks a raw byte buffer and the typed array over it against three promises: new room reads as
 * zeros, growth keeps what was written, and a move empties its source. Each test writes a sparse
 * or computed pattern, changes the size or owner, then reads the pattern back, so later checks
 * depend on the state left by earlier steps.
 */
#include "common/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace {

using mv4::LargeArray;
using mv4::LargeBuffer;

bool allZero(const char* at, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (at[i] != 0) return false;
    return true;
}

TEST(LargeBuffer, StartsAsZerosAndKeepsItsBytesWhenItGrows) {
    LargeBuffer b(3'000'000);
    ASSERT_GE(b.size(), 3'000'000u);
    EXPECT_TRUE(allZero(b.data(), b.size()));
    // The pattern runs from 1 to 127, so it never equals the zero of fresh room and fits a signed
    // char; at 4093 it is 4093 % 127 + 1 = 30.
    for (std::size_t i = 0; i < b.size(); i += 4093) b.data()[i] = static_cast<char>(i % 127 + 1);
    // The size may exceed the 3,000,000 asked for, so the zero check after growth starts from the
    // actual old size.
    const std::size_t before = b.size();
    b.grow(40'000'000);
    ASSERT_GE(b.size(), 40'000'000u);
    for (std::size_t i = 0; i < before; i += 4093) ASSERT_EQ(b.data()[i], static_cast<char>(i % 127 + 1)) << i;
    EXPECT_TRUE(allZero(b.data() + before, b.size() - before));
    b.grow(1000);  // never shrinks
    EXPECT_GE(b.size(), 40'000'000u);

    LargeBuffer moved(std::move(b));
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(moved.data()[4093], static_cast<char>(4093 % 127 + 1));
    LargeBuffer other(10);
    other = std::move(moved);
    EXPECT_EQ(other.data()[0], 1);
}

TEST(LargeArray, ElementsAppendedAndResizedAsAVectorHoldsThem) {
    struct Pair {
        float lat = 0.0f;
        float lon = 0.0f;
    };
    LargeArray<Pair> a;
    std::vector<Pair> want;
    // Appended in pieces well past the first room, so that it grows again and again.
    for (int piece = 0; piece < 300; ++piece) {
        // The remainder is taken before the 1 is added, so a piece has 1 to 4096 elements and is
        // never empty: piece 43 gives 4171 % 4096 + 1 = 76.
        std::vector<Pair> more(static_cast<std::size_t>(1 + piece * 97 % 4096));
        for (std::size_t k = 0; k < more.size(); ++k) more[k] = {static_cast<float>(piece), static_cast<float>(k)};
        a.append(more.data(), more.size());
        want.insert(want.end(), more.begin(), more.end());
    }
    ASSERT_EQ(a.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(a[k].lat, want[k].lat) << k;
        ASSERT_EQ(a[k].lon, want[k].lon) << k;
    }
    const std::span<const Pair> view = a;
    EXPECT_EQ(view.size(), want.size());
    EXPECT_EQ(view.data(), a.data());

    // Cut short, then grown again: the elements beyond the cut are zeros.
    LargeArray<int> counts(1000);
    std::iota(counts.data(), counts.data() + 1000, 1);
    // Indices 10 and 999 held 11 and 1000 until this cut, so the zeros expected below show that
    // old values don't reappear.
    counts.resize(10);
    counts.resize(5'000'000);
    EXPECT_EQ(counts[9], 10);
    EXPECT_EQ(counts[10], 0);
    EXPECT_EQ(counts[999], 0);
    EXPECT_EQ(counts[4'999'999], 0);
}

TEST(LargeArray, MovedOrHandedToAnotherTypeItsValuesGoAlongAndItIsLeftEmpty) {
    for (const LargeBuffer::Pages pages : {LargeBuffer::Pages::Huge, LargeBuffer::Pages::Usual}) {
        LargeArray<std::uint32_t> a(3'000'000, pages);
        // The top bit keeps even element 0 nonzero, and makes the marked values negative once read
        // as signed.
        for (std::size_t k = 0; k < a.size(); k += 997) a[k] = static_cast<std::uint32_t>(k) | 0x80000000u;
        LargeArray<std::uint32_t> b(std::move(a));
        EXPECT_EQ(a.size(), 0u);
        EXPECT_EQ(a.data(), nullptr);
        LargeArray<std::int32_t> c = std::move(b).reinterpretedAs<std::int32_t>();
        EXPECT_EQ(b.size(), 0u);
        ASSERT_EQ(c.size(), 3'000'000u);
        for (std::size_t k = 0; k < c.size(); k += 997)
            ASSERT_EQ(static_cast<std::uint32_t>(c[k]), static_cast<std::uint32_t>(k) | 0x80000000u) << k;
        // Index 1 is no multiple of 997, so it was never written.
        EXPECT_EQ(c[1], 0);
        // Grown further, the room taken over keeps its values and adds zeros.
        c.resize(5'000'000);
        EXPECT_EQ(static_cast<std::uint32_t>(c[997]), 997u | 0x80000000u);
        EXPECT_EQ(c[4'999'999], 0);
        LargeArray<std::int32_t> d;
        d = std::move(c);
        EXPECT_EQ(c.size(), 0u);
        EXPECT_EQ(d.size(), 5'000'000u);
    }
}

}  // namespace
