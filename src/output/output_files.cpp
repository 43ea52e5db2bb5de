#include "output/output_files.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>

#include "common/console.h"
#include "common/fixed_field.h"
#include "common/fortran_format.h"

namespace mv4 {

namespace {

// The six header records of a grid; only the missing value differs between grids.
void writeGridHeader(TextWriter& f, const RunFixed& rs, float missing) {
    std::string rec;
    rec.reserve(32);
    auto labelled = [&](const char* label) {
        rec.clear();
        appendA(rec, label, 13);
    };
    labelled("ncols        ");
    appendI(rec, rs.box.nCOLS, 5, Overflow::Widen);
    f.record(rec);
    labelled("nrows        ");
    appendI(rec, rs.box.nROWS, 5, Overflow::Widen);
    f.record(rec);
    labelled("xllcorner    ");
    appendF(rec, rs.box.lonMN, 10, 6, Overflow::Widen);
    f.record(rec);
    labelled("yllcorner    ");
    appendF(rec, rs.box.latMN, 10, 6, Overflow::Widen);
    f.record(rec);
    labelled("cellsize     ");
    appendF(rec, rs.rads.dgCELLsz, 10, 6, Overflow::Widen);
    f.record(rec);
    labelled("NODATA_value ");
    appendF(rec, missing, 8, 2, Overflow::Widen);
    f.record(rec);
}

}  // namespace

OutputFiles ascgridhdrs(Platform& p, const RunFixed& rs) {
    const std::string& dir = rs.proj.workDIRS;
    const std::string& project = rs.proj.projectS;
    const std::string& suffix = rs.suffix.suffixS;

    say(p, FreeLine() << "");
    say(p, FreeLine() << std::string(50, '='));
    say(p, FreeLine() << "Grids output to: \\" << dir << project << "_$$$*.asc" << "\\");

    OutputFiles files;
    files.valueGrid = TextWriter::create(p, dir + project + "_" + suffix + "_.asc");
    files.uncGrid = TextWriter::create(p, dir + project + "_" + suffix + "u.asc");
    files.terrainGrid = TextWriter::create(p, dir + project + "_ITPb.asc");
    files.listing = TextWriter::create(p, dir + project + "_" + suffix + "_.txt");

    writeGridHeader(files.valueGrid, rs, rs.nul.nulVAL);
    writeGridHeader(files.uncGrid, rs, rs.nul.nulVAL);
    writeGridHeader(files.terrainGrid, rs, rs.nul.nulELN);
    files.listing.record((FreeLine() << "cellLAT,cellLON,cellVAL" << ",cellPRX").str());

    say(p, FreeLine() << "Output file headers OK");
    say(p, FreeLine() << "Grid is " << rs.box.nCOLS << rs.box.nROWS << " in X/Y");
    return files;
}

namespace {

// Fw.d of v laid out from `at` when its text fits the w characters (4 to
// 16, d up to 7), as appendF lays it out then; false, with nothing
// written, for a number that needs a wider field or is not a number.
[[gnu::always_inline]] inline bool putFitting(char*& at, float v, int w, int d) {
#if defined(__x86_64__)
    std::uint32_t n = 0;
    if (!fixed_field::eightDigitWhole(v, d, n)) return false;
    fixed_field::Field16 f;
    if (!fixed_field::fieldOf(n, std::signbit(v), d, w, f)) return false;
    fixed_field::storeField(at, f, w);
    at += w;
    return true;
#else
    (void)at, (void)v, (void)w, (void)d;
    return false;
#endif
}

// The text of a field of at most 8 characters for the value last laid out
// in it: the latitude of a listing record repeats along its row.
struct KeptField {
    std::uint32_t bits = 0;
    bool valid = false;
    bool fits = false;  // the value fits the field: `text` holds it
    char text[8] = {};
};

// putFitting through a kept field.
[[gnu::always_inline]] inline bool putKept(char*& at, float v, int w, int d, KeptField& kept) {
    const auto b = std::bit_cast<std::uint32_t>(v);
    if (!kept.valid || kept.bits != b) [[unlikely]] {
        char* t = kept.text;
        kept.fits = putFitting(t, v, w, d);
        kept.bits = b;
        kept.valid = true;
    }
    if (!kept.fits) return false;
    std::memcpy(at, kept.text, static_cast<std::size_t>(w));
    at += w;
    return true;
}

// A body record of a grid, Fw.d and a blank, laid out in place when the
// number fits its field.
bool gridRecordInPlace(TextWriter& f, float v, int d) {
    return f.recordInPlace(7, [&](char* at) -> char* {
        if (!putFitting(at, v, 6, d)) return nullptr;
        *at++ = ' ';
        return at;
    });
}

}  // namespace

void writeGridValue(TextWriter& f, float v) {
    if (gridRecordInPlace(f, v, 2)) return;
    // A number wider than its field widens it.
    std::string rec;
    appendF(rec, v, 6, 2, Overflow::Widen);
    rec += ' ';
    f.record(rec);
}

void writeTerrainValue(TextWriter& f, float gdELN) {
    // Neighbouring cells share their relief cell, and so their depth.
    thread_local KeptField keptDepth;
    const bool laidOut = f.recordInPlace(7, [&](char* at) -> char* {
        if (!putKept(at, gdELN, 6, 0, keptDepth)) return nullptr;
        *at++ = ' ';
        return at;
    });
    if (laidOut) return;
    std::string rec;
    appendF(rec, gdELN, 6, 0, Overflow::Widen);
    rec += ' ';
    f.record(rec);
}

void writeListingRecord(TextWriter& f, float cellLAT, float cellLON, float cellVAL, float cellPRXkm) {
    thread_local KeptField keptLatitude;
    const bool laidOut = f.recordInPlace(31, [&](char* at) -> char* {
        if (!putKept(at, cellLAT, 8, 3, keptLatitude)) return nullptr;
        *at++ = ',';
        if (!putFitting(at, cellLON, 8, 3)) return nullptr;
        *at++ = ',';
        if (!putFitting(at, cellVAL, 6, 2)) return nullptr;
        *at++ = ',';
        if (!putFitting(at, cellPRXkm, 6, 2)) return nullptr;
        return at;
    });
    if (laidOut) return;
    // A number wider than its field widens it.
    std::string rec;
    rec.reserve(40);
    appendF(rec, cellLAT, 8, 3, Overflow::Widen);
    rec += ',';
    appendF(rec, cellLON, 8, 3, Overflow::Widen);
    rec += ',';
    appendF(rec, cellVAL, 6, 2, Overflow::Widen);
    rec += ',';
    appendF(rec, cellPRXkm, 6, 2, Overflow::Widen);
    f.record(rec);
}

}  // namespace mv4
