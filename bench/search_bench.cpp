// Times the neighbour search alone over the in-memory copy of a prepared work
// area, as one worker of the cell loop meets it: the cells of whole rows in
// column order, each cell inside the data box searched with the given
// settings (the cell's own index cell decides "CELL" or "SRCH"), into an
// in-memory console. Prints ns per searched cell and the console bytes, the
// best of the rounds.
//
// Usage: search_bench DRIVE NCOLS NROWS LATMN LONMN CELLSIZE RADIUS_KM [rows] [rounds] [nbr] [quads] [weighting] [batch]
//   DRIVE: the folder standing for drive C: of a run that prepared its
//   files (they are read, never written); the other numbers as in the
//   settings file; rows: how many rows from the middle of the map (default
//   40); nbr, quads, weighting: DST QAD DIS by default; batch: when given, the
//   console text is emptied after every so many cells, as the cell loop
//   hands a batch's text on (0, the default: kept whole).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/console.h"
#include "common/fortran_format.h"
#include "common/platform.h"
#include "common/record_file.h"
#include "common/run_state.h"
#include "common/work_record.h"
#include "index/cell_index.h"
#include "search/data_search.h"

namespace {

using Clock = std::chrono::steady_clock;

float centre(float edge, float dg, int k) {
    return static_cast<float>(static_cast<long double>(edge) +
                              static_cast<long double>(dg) * (static_cast<long double>(k - 1) + 0.5L));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: search_bench DRIVE NCOLS NROWS LATMN LONMN CELLSIZE RADIUS_KM [rows] [rounds] [nbr] "
                     "[quads] [weighting] [batch]\n");
        return 2;
    }
    const std::string drive = argv[1];
    const int nCOLS = std::atoi(argv[2]);
    const int nROWS = std::atoi(argv[3]);
    const float latMN = std::strtof(argv[4], nullptr);
    const float lonMN = std::strtof(argv[5], nullptr);
    const float dg = std::strtof(argv[6], nullptr);
    const float radius = std::strtof(argv[7], nullptr);
    const int rows = argc > 8 ? std::atoi(argv[8]) : 40;
    const int rounds = argc > 9 ? std::atoi(argv[9]) : 3;
    const std::string nbr = argc > 10 ? argv[10] : "DST";
    const std::string quads = argc > 11 ? argv[11] : "QAD";
    const std::string wght = argc > 12 ? argv[12] : "DIS";
    const long batch = argc > 13 ? std::atol(argv[13]) : 0;

    std::string text;
    mv4::ConsoleText sink;
    sink.text = &text;
    std::ostream console(&sink);
    std::istringstream noInput;
    mv4::Platform p(noInput, console, std::cerr, drive, 0);

    mv4::RunState rs;
    mv4::setStartValues(rs);
    rs.rads.dgCELLsz = dg;
    // The data box as the preparation left it.
    std::ifstream box(drive + "/Thalvora/_mv4/_Interp/_iXbox.tmp");
    mv4::Datmxmn& b = rs.datmxmn;
    if (!(box >> b.latDATmin >> b.lonDATmin >> b.latDATmax >> b.lonDATmax)) {
        std::fprintf(stderr, "search_bench: no data box in %s\n", drive.c_str());
        return 2;
    }
    mv4::SearchFiles files;
    files.data = mv4::RecordFile::open(p, mv4::kWorkDataFile, mv4::kWorkDataLength, mv4::RecordFile::Mode::ReadOnly);
    files.grid = mv4::RecordFile::open(p, mv4::kIndexGridFile, mv4::kIndexLength, mv4::RecordFile::Mode::ReadOnly);
    files.link = mv4::RecordFile::open(p, mv4::kIndexLinkFile, mv4::kIndexLength, mv4::RecordFile::Mode::ReadOnly);
    const mv4::IndexGeometry g = mv4::indexGeometry(b, dg);
    const mv4::SearchMemory memory = mv4::SearchMemory::load(files, 1, g);
    mv4::SearchFiles view;
    view.memory = &memory;

    mv4::TextWriter audit = mv4::TextWriter::inMemory("audit");
    double best = 1e300;
    long searched = 0;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        text.clear();
        searched = 0;
        std::size_t emptied = 0;  // console bytes of the batches emptied
        mv4::CellState& cs = rs;
        const auto t0 = Clock::now();
        for (int row = nROWS / 2 + rows / 2; row > nROWS / 2 - rows / 2 && row >= 1; --row) {
            cs.cell.cellLAT = centre(latMN, dg, row);
            for (int column = 1; column <= nCOLS; ++column) {
                cs.cell.cellLON = centre(lonMN, dg, column);
                if (cs.cell.cellLAT < b.latDATmin || cs.cell.cellLAT > b.latDATmax || cs.cell.cellLON < b.lonDATmin ||
                    cs.cell.cellLON > b.lonDATmax)
                    continue;
                const int y = mv4::indexRow(cs.cell.cellLAT, b, dg);
                const int x = mv4::indexCol(cs.cell.cellLON, b, dg);
                const bool own = memory.stepsBegin(mv4::indexRecord(g, x, y)) != memory.stepsEnd(mv4::indexRecord(g, x, y));
                cs.eln.gdELN = -100.0f;
                mv4::srchdata(p, audit, rs, cs, view, own ? "CELL" : "SRCH", 32, nbr, quads, wght, own ? "N" : "Y",
                              radius);
                ++searched;
                if (batch > 0 && searched % batch == 0) {
                    emptied += text.size();
                    text.clear();
                }
            }
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        bytes = emptied + text.size();
        if (searched > 0 && ns / static_cast<double>(searched) < best) best = ns / static_cast<double>(searched);
    }
    std::printf("search: %.1f ns per searched cell (%ld cells, %zu console bytes)\n", best, searched, bytes);
    return 0;
}
