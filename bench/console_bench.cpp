// Times the console text of one estimated cell as the cell loop lays it out
// (the free-form trace lines, the three neighbour lines of F7.2 and I7
// fields and the uncertainty line) into a worker's in-memory console, and
// the single fields on their own, in ns per call.
//
// Usage: console_bench [cells] [rounds]   (default: 2000 50)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/fortran_format.h"
#include "common/platform.h"

namespace {

// Repeatable number source: the fixed seed gives the same cells in each run, so timings of two
// builds compare like with like.
struct Lcg {
    std::uint64_t s = 0x2545F4914F6CDD1DULL;
    float next() {
        // Unsigned arithmetic wraps modulo 2^64, which the generator relies on.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the upper 53 bits, as many as a double holds exactly, and the divisor is
        // 2^53, so the double is below 1. The narrowing to float can still round the largest
        // values up to exactly 1.0.
        return static_cast<float>(static_cast<double>(s >> 11) / 9007199254740992.0);
    }
};

// The values one cell shows.
struct CellValues {
    int column = 0, row = 0, gdELN = 0, nNBR = 0;
    long xyREC = 0;
    float lat = 0, lon = 0, prx = 0, radius = 10.0f, Rc = 0, cellUNC = 0, spatDSTC = 0, spatUNC = 0;
    float val = 0, var = 0, totl = 0, npt = 0;
    // Only the first nNBR entries are filled; the rest stay zero. makeCells sets nNBR to 17 at
    // most, well inside the 32 places.
    float pntV[32] = {}, pntW[32] = {}, pntQ[32] = {};
};

std::vector<CellValues> makeCells(int n) {
    Lcg g;
    std::vector<CellValues> cells(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        CellValues& c = cells[static_cast<std::size_t>(i)];
        // Columns run from 1 to 1000 and then start again one row lower: i = 999 gives column 1000
        // of row 996, i = 1000 gives column 1 of row 995.
        c.column = 1 + i % 1000;
        c.row = 996 - i / 1000;
        c.gdELN = -static_cast<int>(1000 * g.next());
        c.xyREC = 5000 + i;
        c.lat = 40.0f + 7.0f * g.next();
        c.lon = 12.0f + 7.0f * g.next();
        c.prx = 200.0f * g.next();
        c.Rc = 12.996465f;
        c.cellUNC = 3.0f * g.next();
        c.spatDSTC = 0.05f * g.next();
        c.spatUNC = 2.0f * g.next();
        c.val = 100.0f * g.next();
        c.var = 10.0f * g.next();
        c.totl = 6.0f * g.next();
        // Cycles through 10 to 17, so the length of the neighbour lines varies from cell to cell.
        c.nNBR = 10 + i % 8;
        c.npt = static_cast<float>(c.nNBR);
        for (int k = 0; k < c.nNBR; ++k) {
            c.pntV[k] = 100.0f * g.next();
            c.pntW[k] = 9.0f * g.next();
            // The remainder is taken before 1 is added, so the result stays within 1 to 4: a draw
            // of 0.6 gives 2 and then 3, and a draw rounded up to 1.0 gives 4, then 0, then 1.
            c.pntQ[k] = static_cast<float>(1 + static_cast<int>(4 * g.next()) % 4);
        }
    }
    return cells;
}

// The lines of one estimated cell, laid out as the cell loop, the search
// and the uncertainty model lay them out.
void sayCell(mv4::Platform& p, const CellValues& c) {
    using mv4::FreeLine;
    mv4::say(p, FreeLine() << "");
    mv4::say(p, FreeLine() << "Cell(x/y/el/px)====================" << "          " << c.column << c.row);
    mv4::say(p, FreeLine() << "cellLAT/LON,gdELN,cellPRXkm" << c.lat << c.lon << c.gdELN << c.prx);
    mv4::say(p, FreeLine() << "DATinCELL:xyREC=" << c.xyREC << " =>" << "SRCH");
    mv4::say(p, FreeLine() << "Search: " << c.radius << "km " << c.Rc << "cells");
    std::string lineV = "    pntV:";
    std::string lineW = "    pntW:";
    std::string lineQ = "    pntQ:";
    // The three lines grow together, one field of width 7 per neighbour. With 10 neighbours each
    // line has its 9-character label and 70 characters of fields.
    for (int i = 0; i < c.nNBR; ++i) {
        mv4::appendF(lineV, c.pntV[i], 7, 2);
        mv4::appendF(lineW, c.pntW[i], 7, 2);
        // The value is stored as a float but shown as an integer field, hence the conversion.
        mv4::appendI(lineQ, static_cast<long>(c.pntQ[i]), 7);
    }
    mv4::sayRaw(p, lineV);
    mv4::sayRaw(p, lineW);
    mv4::sayRaw(p, lineQ);
    mv4::say(p, FreeLine() << "Uncertainty: " << 13 << c.nNBR);
    mv4::say(p, FreeLine() << "   Measmt: " << 2.0f << " " << "M");
    mv4::say(p, FreeLine() << "   Divrsty: (cellUNC,loclUNC)" << c.cellUNC << 5.0f);
    mv4::say(p, FreeLine() << "   Spatial: (spatDSTC,spatUNC)" << c.spatDSTC << c.spatUNC << c.nNBR);
    std::string line;
    // The label is exactly 35 characters long, so the field width neither pads nor cuts it.
    mv4::appendA(line, "    TotalUNC: (meas/locl/spat/totl)", 35);
    // 2.0 and 5.0 repeat the fixed values shown in the Measmt and Divrsty lines above.
    for (float v : {2.0f, 5.0f, c.spatUNC, c.totl}) {
        mv4::appendF(line, v, 6, 2);
        line += ' ';
    }
    mv4::sayRaw(p, line);
    mv4::say(p, FreeLine() << "Output:" << c.val << c.var << c.totl << c.npt);
}

using Clock = std::chrono::steady_clock;

// Best of `rounds` runs of f over `calls` calls, in ns per call.
template <class F>
double nsPerCall(long calls, int rounds, F&& f) {
    // Larger than any real timing, so the first round replaces it. The minimum is kept because
    // interruptions by other work can only lengthen a round.
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        f();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(calls);
        if (ns < best) best = ns;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int nCells = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    const std::vector<CellValues> cells = makeCells(nCells);

    // The console of a worker of the cell loop.
    std::string text;
    // The sink, the stream and the platform all lead to the one string text. It is declared first
    // and so is destroyed last, after everything that points to it.
    mv4::ConsoleText sink;
    sink.text = &text;
    std::ostream console(&sink);
    std::istringstream noInput;
    // A stream without a buffer is in a failed state from the start, so whatever is written to it
    // is dropped.
    std::ostream noErr(nullptr);
    mv4::Platform p(noInput, console, noErr, "/tmp", 0);
    p.keepConsoleIn(&text);

    std::size_t bytes = 0;
    const double cell = nsPerCall(nCells, rounds, [&] {
        // Emptied in each round so that bytes ends up as the size of one round, not the sum of
        // all. The string normally keeps its storage, so later rounds are spared most of the
        // growth.
        text.clear();
        for (const CellValues& c : cells) sayCell(p, c);
        bytes = text.size();
    });

    // Collects the result sizes of the field timings and is printed at the end, so the compiler
    // cannot drop the calls as unused.
    long checksum = 0;
    std::vector<float> reals;
    // Four reals per cell with different shapes: a latitude of 40 to 47, a distance of at most
    // 0.05, a value up to 100 and a whole number. The default 2000 cells give 8000 calls per
    // round.
    for (const CellValues& c : cells) {
        reals.push_back(c.lat);
        reals.push_back(c.spatDSTC);
        reals.push_back(c.val);
        reals.push_back(c.npt);
    }
    const double freeLine = nsPerCall(static_cast<long>(reals.size()), rounds, [&] {
        // Covers building the line, adding the label and taking the string; the next timing
        // formats the same reals alone, so the gap between the two is the cost of the line.
        for (float v : reals) checksum += static_cast<long>((mv4::FreeLine() << "x:" << v).str().size());
    });
    const double freeReal = nsPerCall(static_cast<long>(reals.size()), rounds, [&] {
        for (float v : reals) checksum += static_cast<long>(mv4::freeReal(v).size());
    });
    std::string fields;
    // Sixteen fields per cell whatever its nNBR, which keeps the call count fixed: 2000 cells make
    // 32000 calls. A cell with 10 neighbours adds six zeros. The long factor makes the product a
    // long.
    const double fieldF = nsPerCall(nCells * 16L, rounds, [&] {
        for (const CellValues& c : cells) {
            fields.clear();
            for (int k = 0; k < 16; ++k) mv4::appendF(fields, c.pntV[k], 7, 2);
            checksum += static_cast<long>(fields.size());
        }
    });
    const double fieldI = nsPerCall(nCells * 16L, rounds, [&] {
        for (const CellValues& c : cells) {
            // Clearing per cell keeps the string at one line of 16 fields, as in real use, instead
            // of letting it grow over the round.
            fields.clear();
            for (int k = 0; k < 16; ++k) mv4::appendI(fields, static_cast<long>(c.pntQ[k]), 7);
            checksum += static_cast<long>(fields.size());
        }
    });

    // bytes holds the last round's total, so dividing by the cell count gives the average text
    // length of a cell.
    std::printf("one cell's console text (%.0f bytes): %7.1f ns\n", static_cast<double>(bytes) / nCells, cell);
    std::printf("FreeLine with one real, str():      %7.1f ns\n", freeLine);
    std::printf("freeReal:                           %7.1f ns\n", freeReal);
    std::printf("appendF F7.2 into a line:           %7.1f ns\n", fieldF);
    std::printf("appendI I7 into a line:             %7.1f ns\n", fieldI);
    std::printf("(checksum %ld)\n", checksum);
    return 0;
}
