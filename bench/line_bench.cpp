// Times the per-line steps of the preparation on point lines like those of
// a sediment file: the split at commas (whole and up to column 13), the six
// numbers, and the two record layouts, in ns per call.
//
// Usage: line_bench [lines] [rounds]   (default: 2000 200)
// The lines are few, so that they stay in the cache as a line just read does.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_data.h"
#include "common/fixed_field.h"
#include "common/text_parse.h"
#include "common/work_record.h"

namespace {

using benchdata::Lcg;
using benchdata::makeLines;

constexpr int kParam = 13;  // the parameter's column
constexpr int kCode = 11;   // the code column

using Clock = std::chrono::steady_clock;

template <class F>
double nsPerCall(long calls, int rounds, F&& f) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        f();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(calls);
        best = std::min(best, ns);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::vector<std::string> lines = makeLines(n);
    std::uint64_t sink = 0;

    mv4::LineFields f;
    const double split = nsPerCall(n, rounds, [&] {
        for (const auto& l : lines) {
            mv4::splitFields(l, f);
            sink += f(kParam).size() + f(kCode).size();
        }
    });
    const double splitTo = nsPerCall(n, rounds, [&] {
        for (const auto& l : lines) {
            mv4::splitFields(l, f, kParam);
            sink += f(kParam).size() + f(kCode).size();
        }
    });

    // The six field texts of every line.
    std::vector<std::string_view> texts;
    std::vector<mv4::PreparedRecord> recs;
    std::vector<mv4::PreparedRecord> withTexts;
    Lcg g;
    for (const auto& l : lines) {
        mv4::splitFields(l, f);
        for (const int k : {1, 2, 3, 4, 5, kParam}) texts.push_back(f(k));
        mv4::PreparedRecord r;
        r.lat = mv4::str2num(f(1));
        r.lon = mv4::str2num(f(2));
        r.col3 = mv4::str2num(f(3));
        r.top = mv4::str2num(f(4));
        r.bot = mv4::str2num(f(5));
        r.value = mv4::str2num(f(kParam));
        r.uncert = -99.0f;
        r.gdELN = -static_cast<float>(50.0 + 3000.0 * g.next());
        r.gdSDV = static_cast<float>(300.0 * g.next());
        r.gdSLP = static_cast<float>(20.0 * g.next());
        r.metaDS = f.charAt(kCode, 1);
        recs.push_back(r);
        // The same with the texts the numbers were read from, as the
        // preparation lays its records out.
        for (int i = 0; i < 6; ++i) r.text[static_cast<std::size_t>(i)] = texts[texts.size() - 6 + static_cast<std::size_t>(i)];
        withTexts.push_back(r);
    }
    // The same with the short texts as the line's reading keeps them.
    std::vector<std::array<mv4::ShortText, 6>> shortTexts(withTexts.size());
    std::vector<mv4::PreparedRecord> withShort = withTexts;
    for (std::size_t i = 0; i < withShort.size(); ++i) {
        mv4::PreparedRecord& r = withShort[i];
        r.shortText = shortTexts[i].data();
        for (std::size_t k = 0; k < 6; ++k) {
            float v = 0.0f;
            if (mv4::shortField(r.text[k], r.text[k].data() + r.text[k].size(), v, shortTexts[i][k])) r.shortFields |= 1u << k;
        }
    }
    float acc = 0.0f;
    const double numbers = nsPerCall(n, rounds, [&] {
        for (const auto t : texts) acc += mv4::str2num(t);
    });

    std::vector<char> out(static_cast<std::size_t>(n) * 100);
    const double prepared = nsPerCall(n, rounds, [&] {
        char* at = out.data();
        for (const auto& r : recs) at = mv4::putPreparedRecord(at, r) + 17;
    });
    const double preparedTexts = nsPerCall(n, rounds, [&] {
        char* at = out.data();
        for (const auto& r : withTexts) at = mv4::putPreparedRecord(at, r) + 17;
    });
    const double preparedShort = nsPerCall(n, rounds, [&] {
        char* at = out.data();
        for (const auto& r : withShort) at = mv4::putPreparedRecord(at, r) + 17;
    });
    // The three relief fields alone, from their numbers.
    const double relief = nsPerCall(n, rounds, [&] {
        char* at = out.data();
        for (const auto& r : recs) {
            at = mv4::fixed_field::put(at, r.gdELN, 7, 0, mv4::Overflow::FewerDecimals) + 1;
            at = mv4::fixed_field::put(at, r.gdSDV, 7, 2, mv4::Overflow::FewerDecimals) + 1;
            at = mv4::fixed_field::put(at, r.gdSLP, 7, 2, mv4::Overflow::FewerDecimals) + 1;
        }
    });
    std::vector<char> work(static_cast<std::size_t>(n) * 100);
    const double fromPrepared = nsPerCall(n, rounds, [&] {
        char* at = work.data();
        const char* p = out.data();
        for (const auto& r : recs) {
            at = mv4::putWorkRecordFrom(at, p, r.lat, r.lon) + 2;
            p += 100;
        }
    });
    // The rounded position fields of the work data record from the prepared ones.
    const double rounded = nsPerCall(n, rounds, [&] {
        const char* p = out.data();
        char field[10];
        int k = 0;
        for (std::size_t i = 0; i < recs.size(); ++i, p += 100) {
            sink += static_cast<std::uint64_t>(mv4::roundedPositionField(p, field, k)) + static_cast<std::uint64_t>(k);
            sink += static_cast<std::uint64_t>(mv4::roundedPositionField(p + 11, field, k)) + static_cast<std::uint64_t>(field[6]);
        }
    });
    // Both records of a used point as the data pass lays them out: the
    // prepared one, then the work one read back from it; and both at once.
    const double oneThenOther = nsPerCall(n, rounds, [&] {
        char* at = out.data();
        char* to = work.data();
        int k = 0;
        for (const auto& r : withShort) {
            mv4::putPreparedRecord(at, r);
            if (mv4::roundedPositionField(at, to, k) && mv4::roundedPositionField(at + 11, to + 11, k))
                mv4::putWorkRecordAroundFields(to, at);
            at += 100;
            to += 100;
        }
    });
    const double atOnce = nsPerCall(n, rounds, [&] {
        char* at = out.data();
        char* to = work.data();
        int latK = 0, lonK = 0;
        for (const auto& r : withShort) {
            sink += static_cast<std::uint64_t>(mv4::putPreparedAndWorkRecords(at, to, r, latK, lonK));
            at += 100;
            to += 100;
        }
    });
    // Column 3 alone: line numbers from 100000 in F7.1 lose their decimal.
    const double col3 = nsPerCall(n, rounds, [&] {
        char* at = out.data();
        for (const auto& r : recs) at = mv4::fixed_field::put(at, r.col3, 7, 1, mv4::Overflow::FewerDecimals) + 1;
    });
    const double col3Record = nsPerCall(n, rounds, [&] {
        char* at = out.data();
        for (const auto& r : recs) at = mv4::fixed_field::putOftenOneFewer(at, r.col3, 7, 1) + 1;
    });
    for (const char c : out) sink += static_cast<unsigned char>(c);
    for (const char c : work) sink += static_cast<unsigned char>(c);

    std::printf("splitFields (all 32)      %7.2f ns/line\n", split);
    std::printf("splitFields (up to %2d)    %7.2f ns/line\n", kParam, splitTo);
    std::printf("str2num (six per line)    %7.2f ns/line\n", numbers);
    std::printf("putPreparedRecord         %7.2f ns/record\n", prepared);
    std::printf("  from the texts read      %7.2f ns/record\n", preparedTexts);
    std::printf("  from the fields as read  %7.2f ns/record\n", preparedShort);
    std::printf("  its three relief fields  %7.2f ns/record\n", relief);
    std::printf("putWorkRecordFrom         %7.2f ns/record\n", fromPrepared);
    std::printf("roundedPositionField (two) %6.2f ns/record\n", rounded);
    std::printf("both records, one by one  %7.2f ns/point\n", oneThenOther);
    std::printf("  at once                  %7.2f ns/point\n", atOnce);
    std::printf("F7.1 of column 3          %7.2f ns/field\n", col3);
    std::printf("  as the records lay it   %7.2f ns/field\n", col3Record);
    std::printf("(checksum %llu %g)\n", static_cast<unsigned long long>(sink), static_cast<double>(acc));
    return 0;
}
