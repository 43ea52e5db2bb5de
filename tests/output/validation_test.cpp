// Validation from the calibration hold-backs. The figures of real runs are
// recomputed here on their own, from the hold-back file's fixed columns and
// the grids' cells as the files hold them, and compared with the table and
// the JSON text; small hand-made files show the samples that are not covered
// or have no value.

#include "output/validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/work_area.h"
#include "support/test_support.h"

namespace {

using mv4test::DriveFolder;
using mv4test::Lines;
using mv4test::crlf;
using mv4test::kWork;
using mv4test::operator+;

// ------------------------------------------------------------ real runs

// 61 data lines in the 4 x 4 map of half-degree cells from 40 N 10 E. The
// accepted points lie within 40.1-41.4 N; the hold-backs (data lines 1, 11,
// ..., 61) test each outcome: line 1 north of the grid (inside the search
// box), line 11 in the coast cell (row 2, column 2), line 21 in row 4 beyond
// the data box (no estimate), the rest in estimated cells.
std::string pointFile() {
    Lines ls{reliab::kPointHeader};
    for (int iD = 1; iD <= 61; ++iD) {
        // Since 37 and 100 share no factor, nor do 53 and 100, the 61 lines get 61 different
        // latitudes and longitudes spread over the area: latitudes from 40.1 to at most 41.387,
        // longitudes from 10.1 to at most 11.882. The results are the same in each run.
        double lat = 40.1 + 0.013 * ((iD * 37) % 100);
        double lon = 10.1 + 0.018 * ((iD * 53) % 100);
        if (iD == 1) lat = 42.2, lon = 10.5;
        if (iD == 11) lat = 40.75, lon = 10.75;
        if (iD == 21) lat = 41.8, lon = 11.2;
        if (iD == 31) lat = 40.3, lon = 11.3;
        if (iD == 41) lat = 41.2, lon = 10.3;
        if (iD == 51) lat = 41.3, lon = 11.6;
        if (iD == 61) lat = 40.2, lon = 10.2;
        // Gravel runs from 5 to at most 64.75, so sand, the rest up to 90, stays at 25.25 or more
        // and neither share can be negative.
        const double gravel = 5.0 + (iD * 29) % 60 + 0.25 * (iD % 4);
        const double sand = 90.0 - gravel;
        char line[160];
        std::snprintf(line, sizeof line, "%.4f,%.4f,%d,0,5,,,,,,AB,%.2f,%.2f", lat, lon, iD, gravel, sand);
        ls.push_back(line);
    }
    return crlf(ls);
}

// Writes the inputs of a run into the drive: settings, points, the proximity table with its
// header, and the relief. The calibration setting is a parameter so that a test can switch the
// hold-backs off with the same data.
void writeArea(const DriveFolder& d, const std::string& calibrate = "y=calibrateS") {
    reliab::writeSettings(d, reliab::withSetting(reliab::defaultSettings(), "=calibrateS", calibrate));
    reliab::writePoints(d, pointFile());
    // Cell (row 2, column 2) is on the coast: record (4 - 2) * 4 + 2.
    std::string prx = reliab::proximityTable(16);
    // Record 10 starts after nine records of eight characters, at offset 72. Six characters
    // replace six, so the records behind it keep their offsets.
    prx.replace(9 * 8, 6, " 0.000");
    d.write(kWork + "_ADR_prx.tmp", prx);
    d.write(kWork + "_ADR_prx.hdr", crlf(reliab::kProximityHeader));
    reliab::writeRelief(d);
}

// An ESRI ASCII grid as the file holds it.
struct Grid {
    long ncols = 0, nrows = 0;
    double xll = 0, yll = 0, cs = 0, nodata = 0;
    std::vector<double> cells;  // northern row first
};

// Reads the six header pairs by position, without looking at the keys, then numbers up to the end
// of the text. Stream extraction skips blanks, CR and LF alike, so the width of the fields does
// not matter. Extraction stops at the first token that is no number, and the count check below
// then reports the cells that are lacking.
Grid readGrid(const std::string& text) {
    std::istringstream in(text);
    Grid g;
    std::string key;
    in >> key >> g.ncols >> key >> g.nrows >> key >> g.xll >> key >> g.yll >> key >> g.cs >> key >> g.nodata;
    double v;
    while (in >> v) g.cells.push_back(v);
    EXPECT_EQ(static_cast<long>(g.cells.size()), g.ncols * g.nrows);
    return g;
}

// The position and the observed value come from the hold-back record. The last three figures mean
// something only where covered is true and stay 0 otherwise.
struct Expected {
    double lat, lon, observed;
    bool covered = false;
    double estimate = 0, uncertainty = 0, residual = 0;
};

// The hold-backs of a hold-back file (fixed columns of its 83-character
// records), each compared with its cell.
std::vector<Expected> recompute(const std::string& holdBack, const Grid& value, const Grid& unc) {
    std::vector<Expected> out;
    std::istringstream in(holdBack);
    std::string rec;
    std::getline(in, rec);  // header
    while (std::getline(in, rec)) {
        Expected e;
        // Latitude takes columns 0-9, longitude 11-20 and the observed value 44-49, with commas
        // between the fields. The record is cut by column and not at its commas, so a change to
        // the record layout has to be followed here.
        e.lat = std::strtod(rec.substr(0, 10).c_str(), nullptr);
        e.lon = std::strtod(rec.substr(11, 10).c_str(), nullptr);
        e.observed = std::strtod(rec.substr(44, 6).c_str(), nullptr);
        // Rows count from 1 at the southern edge and columns from 1 at the western edge. With yll
        // 40 and cs 0.5, latitude 40.75 gives floor(1.5) + 1 = 2. A point on the edge between two
        // cells belongs to the northern or eastern one, so one on the outer north or east edge
        // lies outside the grid.
        const double r = std::floor((e.lat - value.yll) / value.cs) + 1;
        const double c = std::floor((e.lon - value.xll) / value.cs) + 1;
        if (r >= 1 && r <= static_cast<double>(value.nrows) && c >= 1 && c <= static_cast<double>(value.ncols)) {
            // The cells are stored from the northern row down, while r counts from the south. Row
            // 2, column 2 of the 4 x 4 grid gives (4 - 2) * 4 + 2 - 1 = 9, the tenth cell.
            const auto at = static_cast<std::size_t>((value.nrows - static_cast<long>(r)) * value.ncols +
                                                     static_cast<long>(c) - 1);
            // Both grids must hold a value. A cell without an estimate can still have a number in
            // the uncertainty grid, so that grid alone would not tell.
            if (value.cells[at] != value.nodata && unc.cells[at] != unc.nodata) {
                e.covered = true;
                e.estimate = value.cells[at];
                e.uncertainty = unc.cells[at];
                e.residual = e.estimate - e.observed;
            }
        }
        // Samples that are not covered are kept too, so that entry k stays the k-th hold-back and
        // can be compared with row k + 1 of the table.
        out.push_back(e);
    }
    return out;
}

struct Figures {
    long heldBack = 0, covered = 0;
    double bias = 0, mae = 0, rmse = 0, r2 = 0, within1 = 0, within2 = 0;
};

// Recomputes the figures over the covered samples in two passes, because r2 needs the mean of the
// observed values before their spread can be summed. At least one sample must be covered and the
// observed values must differ, or the divisions give no number.
Figures figuresOf(const std::vector<Expected>& es) {
    Figures f;
    f.heldBack = static_cast<long>(es.size());
    double mean = 0;
    for (const Expected& e : es)
        if (e.covered) ++f.covered, mean += e.observed;
    mean /= static_cast<double>(f.covered);
    double ss = 0, st = 0;
    for (const Expected& e : es) {
        if (!e.covered) continue;
        f.bias += e.residual;
        f.mae += std::abs(e.residual);
        ss += e.residual * e.residual;
        st += (e.observed - mean) * (e.observed - mean);
        // The comparison adds 1 or 0, so within1 and within2 are counts here and become shares
        // only when divided by n below. A residual equal to the limit counts as within.
        f.within1 += std::abs(e.residual) <= e.uncertainty;
        f.within2 += std::abs(e.residual) <= 2 * e.uncertainty;
    }
    const double n = static_cast<double>(f.covered);
    // Here ss and st are still sums, and since both run over the same samples, r2 can be taken
    // from them directly. Only the rmse needs the mean of the squares.
    f.bias /= n, f.mae /= n, f.rmse = std::sqrt(ss / n), f.r2 = 1 - ss / st, f.within1 /= n, f.within2 /= n;
    return f;
}

// The number after "key": in a JSON object text; NaN for null.
double jsonNumber(const std::string& json, const std::string& key) {
    // The quotes and the colon belong to the text searched for, so a key is not found inside a
    // longer one. The first match counts, so the caller has to pass text in which no earlier
    // section uses the same key.
    const std::size_t at = json.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    // The 3 stands for the two quotes and the colon around the key, so p points just behind the
    // colon. Blanks after it are skipped by strtod, but the test for null needs the word right
    // there.
    const char* p = json.c_str() + at + key.size() + 3;
    // NaN fails both EXPECT_EQ and EXPECT_NEAR, so a null where a number is expected is reported
    // and not taken for 0.
    if (std::string_view(p).substr(0, 4) == "null") return std::nan("");
    return std::strtod(p, nullptr);
}

// Splits a table into rows and fields and checks on the way that each line ends in CR LF: getline
// takes the LF, and the CR must be left at the end. Quotes have no special meaning here.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.back(), '\r');
        line.pop_back();
        std::vector<std::string> f;
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = line.find(',', from);
            // Without a further comma the length is far beyond the end of the line, and substr
            // cuts it to what is left. An empty field is kept, also at the end of a line: "a,,b"
            // gives three fields, the second of them empty.
            f.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        rows.push_back(f);
    }
    return rows;
}

// The table and the JSON figures against the recomputed ones.
void checkAgainstFiles(const DriveFolder& d, const std::string& holdBackName, long expectCovered) {
    // The expected figures are worked out from the files the run left in the drive, so the table
    // and the JSON text are checked against the printed cells, with their two decimals, and not
    // against values held in memory.
    const Grid value = readGrid(d.read(kWork + "ADR_GVL_.asc"));
    const Grid unc = readGrid(d.read(kWork + "ADR_GVLu.asc"));
    const std::vector<Expected> es = recompute(d.read(kWork + holdBackName), value, unc);
    // Every tenth of the 61 data lines from the first on is held back, which makes seven. A wrong
    // count ends the check here, before rows are compared by index.
    ASSERT_EQ(es.size(), 7u);

    const auto rows = csvRows(d.read(kWork + "_ADR_GVLv.csv"));
    ASSERT_EQ(rows.size(), es.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"line", "lat", "lon", "observed", "estimate", "residual",
                                                  "uncertainty", "covered"}));
    for (std::size_t k = 0; k < es.size(); ++k) {
        SCOPED_TRACE("hold-back " + std::to_string(k + 1));
        const auto& r = rows[k + 1];
        ASSERT_EQ(r.size(), 8u);
        EXPECT_EQ(r[0], std::to_string(10 * k + 2));  // data line 10k + 1 after the header line
        EXPECT_NEAR(std::stod(r[1]), es[k].lat, 1e-9);
        EXPECT_NEAR(std::stod(r[2]), es[k].lon, 1e-9);
        EXPECT_NEAR(std::stod(r[3]), es[k].observed, 1e-9);
        EXPECT_EQ(r[7], es[k].covered ? "yes" : "no");
        if (es[k].covered) {
            EXPECT_NEAR(std::stod(r[4]), es[k].estimate, 1e-9);
            EXPECT_NEAR(std::stod(r[5]), es[k].residual, 1e-9);
            EXPECT_NEAR(std::stod(r[6]), es[k].uncertainty, 1e-9);
        } else {
            // The three fields are joined, so a single character in one of them is enough to fail.
            EXPECT_EQ(r[4] + r[5] + r[6], "");
        }
    }

    const Figures f = figuresOf(es);
    // The count is also given by the caller. Otherwise grids with too few estimates could pass, as
    // the recomputed count would be just as low.
    EXPECT_EQ(f.covered, expectCovered);
    // The figures as the run summary holds them, under "validation".
    const std::string summary = d.read(kWork + "_ADR_GVLs.json");
    const std::size_t at = summary.find("\"validation\"");
    ASSERT_NE(at, std::string::npos) << summary;
    // The text is cut at the validation section, so that jsonNumber cannot stop at the same key in
    // an earlier part of the summary.
    const std::string json = summary.substr(at);
    EXPECT_EQ(jsonNumber(json, "held_back"), static_cast<double>(f.heldBack));
    EXPECT_EQ(jsonNumber(json, "covered"), static_cast<double>(f.covered));
    EXPECT_NEAR(jsonNumber(json, "bias"), f.bias, 1e-9);
    EXPECT_NEAR(jsonNumber(json, "mae"), f.mae, 1e-9);
    EXPECT_NEAR(jsonNumber(json, "rmse"), f.rmse, 1e-9);
    EXPECT_NEAR(jsonNumber(json, "r2"), f.r2, 1e-9);
    EXPECT_NEAR(jsonNumber(json, "within_1u"), f.within1, 1e-9);
    EXPECT_NEAR(jsonNumber(json, "within_2u"), f.within2, 1e-9);
}

TEST(Validation, RunWithHoldBacksWritesTheTableAndFiguresOfItsGrids) {
    DriveFolder d;
    writeArea(d);
    // A table is already there before the run, so the check below shows that the run replaces it.
    d.write(kWork + "_ADR_GVLv.csv", "stale\r\n");
    const auto r = reliab::run(d);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    // Lines 1 (outside the grid), 11 (coast cell) and 21 (no estimate) are
    // not covered; the four others are.
    checkAgainstFiles(d, "ADR_GVLc.TXT", 4);
}

TEST(Validation, ReusingRunComparesWithItsPreparationsHoldBacks) {
    DriveFolder d;
    writeArea(d);
    ASSERT_EQ(reliab::run(d).status, 0);
    const std::string table = d.read(kWork + "_ADR_GVLv.csv");
    // The reusing run writes its grids anew and compares them with the
    // hold-backs of the preparation it reuses: the same table.
    d.write(kWork + "_ADR_GVLv.csv", "stale\r\n");
    // Holding back stays switched on while the preparation is switched off, so this run finds the
    // hold-back file that the first run wrote.
    reliab::writeSettings(d, reliab::withSetting(reliab::withSetting(reliab::defaultSettings(), "=calibrateS",
                                                                     "y=calibrateS"),
                                                 "=PREPAREdataS", "n=PREPAREdataS"));
    const auto r = reliab::run(d);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    // The whole text is compared, so the order of the rows, the number formats and the line
    // numbers have to be the same as well.
    EXPECT_EQ(d.read(kWork + "_ADR_GVLv.csv"), table);
    checkAgainstFiles(d, "ADR_GVLc.TXT", 4);
}

TEST(Validation, PointFileChangedSinceThePreparationLeavesTheLinesEmpty) {
    DriveFolder d;
    writeArea(d);
    ASSERT_EQ(reliab::run(d).status, 0);
    // Data line 1 removed: no line holds the first hold-back any more, and
    // the later ones are not looked for out of their order.
    std::string points = d.read(kWork + "ADR_WWD.txt");
    const std::size_t first = points.find("\r\n") + 2;
    points.erase(first, points.find("\r\n", first) + 2 - first);
    reliab::writePoints(d, points);
    reliab::writeSettings(d, reliab::withSetting(reliab::withSetting(reliab::defaultSettings(), "=calibrateS",
                                                                     "y=calibrateS"),
                                                 "=PREPAREdataS", "n=PREPAREdataS"));
    const auto r = reliab::run(d);
    EXPECT_EQ(r.status, 0);
    // The preparation's sidecar notices the changed point file first.
    ASSERT_NE(r.err.find("\n"), std::string::npos);
    // The error output is taken in two parts: the first line only has to name the point file,
    // while everything after it must be exactly the warning about the samples. A third message
    // would therefore fail the test.
    EXPECT_NE(r.err.substr(0, r.err.find("\n")).find("ADR_WWD.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.find("\n") + 1),
              "mv4_DEZu: warning: 7 of 7 held-back samples not found in the point data file "
              "c:\\Thalvora\\_mv4\\_Interp\\ADR_WWD.txt: their line is left empty in "
              "c:\\Thalvora\\_mv4\\_Interp\\_ADR_GVLv.csv\n");
    const auto rows = csvRows(d.read(kWork + "_ADR_GVLv.csv"));
    // The table keeps a row for each hold-back below its header even though none was found. Only
    // the line field, the first one, is empty.
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_EQ(rows[k][0], "");
}

TEST(Validation, RunWithoutHoldBacksLeavesNoTable) {
    DriveFolder d;
    writeArea(d, "n=calibrateS");
    // With calibration off a table from an earlier run must not stay behind, as it would describe
    // other grids.
    d.write(kWork + "_ADR_GVLv.csv", "stale\r\n");
    const auto r = reliab::run(d);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(d.exists(kWork + "_ADR_GVLv.csv"));
}

TEST(Validation, UnreadableHoldBackRecordIsAWarningAndLeavesTheRunAlone) {
    DriveFolder d;
    writeArea(d);
    ASSERT_EQ(reliab::run(d).status, 0);
    const std::string grids = d.read(kWork + "ADR_GVL_.asc");
    std::string hb = d.read(kWork + "ADR_GVLc.TXT");
    // The first hold-back record starts here, behind the header. Its latitude is replaced by a
    // text of the same ten characters, so the fields after it keep their columns and only the
    // latitude is bad.
    const std::size_t second = hb.find("\r\n") + 2;
    hb.replace(second, 10, "  4x.12345");
    d.write(kWork + "ADR_GVLc.TXT", hb);
    // The preparation is switched off so that the damaged hold-back file is read as it stands and
    // not written anew.
    reliab::writeSettings(d, reliab::withSetting(reliab::withSetting(reliab::defaultSettings(), "=calibrateS",
                                                                     "y=calibrateS"),
                                                 "=PREPAREdataS", "n=PREPAREdataS"));
    const auto r = reliab::run(d);
    EXPECT_EQ(r.status, 0);
    // The message counts the header as record 1, so the first hold-back is record 2. The run still
    // ends with status 0, since a failed validation costs only the table and the figures.
    EXPECT_EQ(r.err,
              "mv4_DEZu: warning: no validation of the run: bad value \"4x.12345\" in the latitude field: "
              "c:\\Thalvora\\_mv4\\_Interp\\ADR_GVLc.TXT, record 2\n");
    // The first run had written a table. It has to be gone, and not left over beside the new
    // grids.
    EXPECT_FALSE(d.exists(kWork + "_ADR_GVLv.csv"));
    EXPECT_EQ(d.read(kWork + "ADR_GVL_.asc"), grids);
}

// ------------------------------------------------------ hand-made files

// A 2 x 2 grid from 40 N 10 E of half-degree cells; northern row first.
std::string grid(const Lines& cells) {
    return crlf(Lines{"ncols            2", "nrows            2", "xllcorner     10.000000",
                      "yllcorner     40.000000", "cellsize       0.500000", "NODATA_value   -99.00"} +
                cells);
}

// Lays out a hold-back record by its fixed columns. The caller must pass lat and lon ten
// characters wide and value six wide: then value starts at column 44 and the record is 83
// characters long. A shorter text would shift all fields behind it.
std::string holdBackRecord(const std::string& lat, const std::string& lon, const std::string& value) {
    return lat + "," + lon + ",    1.0,  0.00,  5.00," + value + ",-99.00,   -50.,   0.00,   0.00,A";
}

TEST(Validation, SamplesOutsideTheGridOrWithoutEstimateAreNotCoveredAndWithoutValueLeftOut) {
    DriveFolder d;
    // Cells: north-west 20 (unc 3), north-east -99 (coast, unc -99);
    // south-west 30 (unc 2), south-east -99 without estimate (unc 50).
    d.write(kWork + "ADR_GVL_.asc", grid({" 20.00 ", "-99.00 ", " 30.00 ", "-99.00 "}));
    d.write(kWork + "ADR_GVLu.asc", grid({"  3.00 ", "-99.00 ", "  2.00 ", " 50.00 "}));
    // Of these eleven records the last three have no observed value and are left out altogether,
    // which leaves 8 held back. The six that miss the grid or an estimate stay in the count and in
    // the table, but do not enter the figures.
    d.write(kWork + "ADR_GVLc.TXT",
            crlf({"lat,lon,id,top,bot,gravel,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"",
                  holdBackRecord("  40.75000", "  10.25000", " 24.00"),    // north-west: covered, |r| 4 > 3
                  holdBackRecord("  40.25000", "  10.00000", " 29.00"),    // south-west edge: covered, r 1
                  holdBackRecord("  40.75000", "  10.75000", " 10.00"),    // coast cell
                  holdBackRecord("  40.25000", "  10.75000", " 10.00"),    // no estimate
                  holdBackRecord("  41.00000", "  10.25000", " 10.00"),    // north edge: row 3, outside
                  holdBackRecord("  40.25000", "  11.00000", " 10.00"),    // east edge: column 3, outside
                  holdBackRecord("  39.99999", "  10.25000", " 10.00"),    // south of the grid
                  holdBackRecord("  40.25000", "   9.99999", " 10.00"),    // west of the grid
                  holdBackRecord("  40.25000", "  10.25000", "-99.00"),    // no value
                  holdBackRecord("  40.25000", "  10.25000", "******"),    // too wide to be written
                  holdBackRecord("  40.25000", "  10.25000", "     -")}));  // missing
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, d.root(), 0};
    // The files are, in this order, the hold-backs, the point data, the value grid, the
    // uncertainty grid and the table to write. All are plain strings, so a swapped pair would
    // still compile.
    mv4::ValidationFiles f{kWork + "ADR_GVLc.TXT", kWork + "ADR_WWD.txt", kWork + "ADR_GVL_.asc",
                           kWork + "ADR_GVLu.asc", kWork + "_ADR_GVLv.csv"};
    const auto v = mv4::validate(p, f);
    ASSERT_TRUE(v.has_value());
    // Residuals 20 - 24 and 30 - 29: bias -1.5, mae 2.5, rmse sqrt(8.5);
    // observed 24 and 29 around their mean 26.5 spread 12.5, so
    // r2 = 1 - 17 / 12.5; |-4| is within 2 x 3 but not 3, |1| within 2.
    EXPECT_EQ(mv4::validationJson(*v),
              "{\"held_back\":8,\"covered\":2,\"bias\":-1.5,\"mae\":2.5,\"rmse\":2.9154759474226504,"
              "\"r2\":-0.3600000000000001,\"within_1u\":0.5,\"within_2u\":1}");
    // No point data file: the lines are left empty.
    EXPECT_EQ(d.read(kWork + "_ADR_GVLv.csv"),
              crlf({"line,lat,lon,observed,estimate,residual,uncertainty,covered", ",40.75,10.25,24,20,-4,3,yes",
                    ",40.25,10,29,30,1,2,yes", ",40.75,10.75,10,,,,no", ",40.25,10.75,10,,,,no",
                    ",41,10.25,10,,,,no", ",40.25,11,10,,,,no", ",39.99999,10.25,10,,,,no",
                    ",40.25,9.99999,10,,,,no"}));
}

TEST(Validation, FiguresWithoutValueAreNull) {
    DriveFolder d;
    d.write(kWork + "ADR_GVL_.asc", grid({" 20.00 ", "-99.00 ", " 30.00 ", "-99.00 "}));
    d.write(kWork + "ADR_GVLu.asc", grid({"  3.00 ", "-99.00 ", "  2.00 ", " 50.00 "}));
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, d.root(), 0};
    const mv4::ValidationFiles f{kWork + "ADR_GVLc.TXT", kWork + "ADR_WWD.txt", kWork + "ADR_GVL_.asc",
                                 kWork + "ADR_GVLu.asc", kWork + "_ADR_GVLv.csv"};
    const std::string header = "lat,lon,id,top,bot,gravel,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\"";
    struct Case {
        const char* name;
        Lines records;
        // An empty text stands for an empty result of validate, in which case no table may be
        // written either.
        const char* json;  // empty: no validation at all
    };
    // In the case of like values the residuals are 20 - 25 = -5 and 30 - 25 = 5, with
    // uncertainties 3 and 2. The bias is 0 and neither lies within one uncertainty; within two, 5
    // fits 6 but not 4, hence 0.5. As the observed values have no spread, r2 would divide by zero
    // and is null; the same holds for a single sample.
    const Case cases[] = {
        {"one covered sample: no r2", {holdBackRecord("  40.75000", "  10.25000", " 21.50")},
         "{\"held_back\":1,\"covered\":1,\"bias\":-1.5,\"mae\":1.5,\"rmse\":1.5,\"r2\":null,"
         "\"within_1u\":1,\"within_2u\":1}"},
        {"none covered", {holdBackRecord("  40.75000", "  10.75000", " 21.50")},
         "{\"held_back\":1,\"covered\":0,\"bias\":null,\"mae\":null,\"rmse\":null,\"r2\":null,"
         "\"within_1u\":null,\"within_2u\":null}"},
        {"observed values alike: no r2",
         {holdBackRecord("  40.75000", "  10.25000", " 25.00"), holdBackRecord("  40.25000", "  10.25000", " 25.00")},
         "{\"held_back\":2,\"covered\":2,\"bias\":0,\"mae\":5,\"rmse\":5,\"r2\":null,"
         "\"within_1u\":0,\"within_2u\":0.5}"},
        {"header line only", {}, ""},
        {"no record with a value", {holdBackRecord("  40.75000", "  10.25000", "-99.00")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.write(kWork + "ADR_GVLc.TXT", crlf(Lines{header} + c.records));
        // The table of the case before is removed, so that the check for its existence below
        // speaks of this case alone.
        std::remove(d.work("_ADR_GVLv.csv").c_str());
        const auto v = mv4::validate(p, f);
        EXPECT_EQ(v ? mv4::validationJson(*v) : "", c.json);
        EXPECT_EQ(d.exists(kWork + "_ADR_GVLv.csv"), v.has_value());
    }
}

TEST(Validation, GridsThatDoNotMatchTheirHeaderAreErrors) {
    DriveFolder d;
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, d.root(), 0};
    const mv4::ValidationFiles f{kWork + "ADR_GVLc.TXT", kWork + "ADR_WWD.txt", kWork + "ADR_GVL_.asc",
                                 kWork + "ADR_GVLu.asc", kWork + "_ADR_GVLv.csv"};
    // One sample with a value is needed to reach the errors: as the test above shows, a hold-back
    // file without any gives an empty result instead.
    d.write(kWork + "ADR_GVLc.TXT", crlf({"h", holdBackRecord("  40.75000", "  10.25000", " 21.50")}));
    d.write(kWork + "ADR_GVLu.asc", grid({"  3.00 ", "-99.00 ", "  2.00 ", " 50.00 "}));
    struct Case {
        std::string value;
        std::string message;
    };
    // Record numbers in the messages count the six header lines, so the first cell is record 7 and
    // a body of three cells ends at record 9. The third grid is sound in itself but starts at 40.5
    // N and not at 40, and the message names the uncertainty grid. In the last one 1e30 is a whole
    // number but no usable count of rows, and the error comes from the header, so it needs no
    // body.
    const Case cases[] = {
        {grid({" 20.00 ", "-99.00 ", " 30.00 "}),
         "grid body ends after 3 of its 4 cells: c:\\Thalvora\\_mv4\\_Interp\\ADR_GVL_.asc, record 9"},
        {grid({" 2x.00 ", "-99.00 ", " 30.00 ", "1 "}),
         "bad value \"2x.00\" in the grid body: c:\\Thalvora\\_mv4\\_Interp\\ADR_GVL_.asc, record 7"},
        {crlf({"ncols 2", "nrows 2", "xllcorner 10", "yllcorner 40.5", "cellsize 0.5", "NODATA_value -99", "1",
               "2", "3", "4"}),
         "uncertainty grid of another size or place than the value grid: "
         "c:\\Thalvora\\_mv4\\_Interp\\ADR_GVLu.asc, record 1"},
        {crlf({"ncols 2", "nrows 1e30", "xllcorner 10", "yllcorner 40", "cellsize 0.5", "NODATA_value -99"}),
         "grid header without a whole number of rows: c:\\Thalvora\\_mv4\\_Interp\\ADR_GVL_.asc, record 2"},
    };
    for (const Case& c : cases) {
        d.write(kWork + "ADR_GVL_.asc", c.value);
        try {
            mv4::validate(p, f);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const mv4::RecordError& e) {
            // The full text is compared, with file and record number. An exception of another type
            // is not caught here and fails the test.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace

namespace {

// A point data file of 400000 lines, read in several windows and runs of
// lines: each hold-back finds the line it came from, the last one, which no
// line holds, none.
TEST(Validation, HoldBacksFindTheirLinesInALargePointFile) {
    DriveFolder d;
    d.write(kWork + "ADR_GVL_.asc", grid({" 20.00 ", "-99.00 ", " 30.00 ", "-99.00 "}));
    d.write(kWork + "ADR_GVLu.asc", grid({"  3.00 ", "-99.00 ", "  2.00 ", " 50.00 "}));
    std::string points = "lat,lon,id,top,bot,gravel\r\n";
    Lines holdBacks = {"lat,lon,id,top,bot,gravel,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\""};
    std::vector<std::string> want;
    for (int i = 1; i <= 400000; ++i) {
        char lat[16], lon[16];
        // Latitude steps with i % 500 and longitude with i / 500, so no two lines share a position
        // and each hold-back can match one line only. For i = 10001 the line holds 40.001 and
        // 10.020.
        std::snprintf(lat, sizeof lat, "%.3f", 40.0 + (i % 500) * 0.001);
        std::snprintf(lon, sizeof lon, "%.3f", 10.0 + (i / 500) * 0.001);
        points += std::string(lat) + "," + lon + ",1,0,5,24\r\n";
        // This picks 40 lines, from 1 to 390001, far enough apart to lie in different parts of the
        // file. From i = 250001 on they fall in the eastern column, which has no estimate; their
        // line numbers are expected all the same, as finding the line does not depend on being
        // covered.
        if (i % 10000 == 1) {
            char laidLat[16], laidLon[16];
            // The hold-back has the same position in five decimals and ten characters, where the
            // point file has three decimals. The match therefore has to be made by value and not
            // by text.
            std::snprintf(laidLat, sizeof laidLat, "%10.5f", 40.0 + (i % 500) * 0.001);
            std::snprintf(laidLon, sizeof laidLon, "%10.5f", 10.0 + (i / 500) * 0.001);
            holdBacks.push_back(holdBackRecord(laidLat, laidLon, " 24.00"));
            want.push_back(std::to_string(i + 1));
        }
    }
    // No line lies at 39 N. This record has to stay last: a hold-back that is not found leaves
    // those after it without a line too, as the test with the changed point file shows.
    holdBacks.push_back(holdBackRecord("  39.00000", "  10.00000", " 24.00"));
    want.push_back("");
    d.write(kWork + "ADR_WWD.txt", points);
    d.write(kWork + "ADR_GVLc.TXT", crlf(holdBacks));
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, d.root(), 0};
    mv4::ValidationFiles f{kWork + "ADR_GVLc.TXT", kWork + "ADR_WWD.txt", kWork + "ADR_GVL_.asc",
                           kWork + "ADR_GVLu.asc", kWork + "_ADR_GVLv.csv"};
    ASSERT_TRUE(mv4::validate(p, f).has_value());
    std::istringstream table(d.read(kWork + "_ADR_GVLv.csv"));
    std::string rec;
    std::getline(table, rec);
    std::vector<std::string> got;
    while (std::getline(table, rec)) got.push_back(rec.substr(0, rec.find(',')));
    EXPECT_EQ(got, want);
}

}  // namespace

namespace {

// A grid of 600 x 500 cells, read in many runs of lines: each held-back
// sample gets the value of its own cell, wherever the runs are cut.
TEST(Validation, SamplesTakeTheirCellsOfALargeGrid) {
    DriveFolder d;
    const int cols = 600, rows = 500;
    const auto header = [&](const char* nodata) {
        return "ncols          " + std::to_string(cols) + "\r\nnrows          " + std::to_string(rows) +
               "\r\nxllcorner     10.000000\r\nyllcorner     40.000000\r\ncellsize       0.010000\r\nNODATA_value " +
               nodata + "\r\n";
    };
    std::string value = header("  -99.00"), unc = header("  -99.00");
    // Values run from 1.0 to 100.6 and fit the six-character field. The cell next to the east
    // differs by 0.1, or by 99.6 where the count starts over, and the one a row further south by
    // 60.0 or 39.7, so an estimate taken one cell or one row off does not go unnoticed.
    const auto cellValue = [](long k) { return static_cast<double>(k % 997) / 10.0 + 1.0; };
    for (long k = 0; k < static_cast<long>(cols) * rows; ++k) {
        char f[16];
        std::snprintf(f, sizeof f, "%6.2f \r\n", cellValue(k));
        value += f;
        unc += "  1.00 \r\n";
    }
    d.write(kWork + "ADR_GVL_.asc", value);
    d.write(kWork + "ADR_GVLu.asc", unc);
    Lines holdBacks = {"lat,lon,id,top,bot,gravel,\"Uncert\",\"gdELN\",\"gdSDV\",\"gdSLP\",\"metaDS\""};
    std::vector<double> want;
    for (int s = 0; s < 200; ++s) {
        // Since 37 shares no factor with 500, nor 101 with 600, the 200 samples lie in 200
        // different rows and 200 different columns, and jump about the grid instead of following
        // the order of the file.
        const int r = 1 + s * 37 % rows, c = 1 + s * 101 % cols;
        char lat[16], lon[16];
        // The sample is put in the middle of its cell, for row 1 at 40.005, so that rounding to
        // five decimals or in the division by the cell size cannot move it to a neighbour.
        std::snprintf(lat, sizeof lat, "%10.5f", 40.0 + (r - 0.5) * 0.01);
        std::snprintf(lon, sizeof lon, "%10.5f", 10.0 + (c - 0.5) * 0.01);
        holdBacks.push_back(holdBackRecord(lat, lon, "  0.50"));
        char e[16];
        // The index counts from the north-west cell, with r from the south. For s = 1, r is 38 and
        // c is 102, so k = 462 * 600 + 101 = 277301, k % 997 = 135 and the value is 14.5.
        std::snprintf(e, sizeof e, "%.2f", cellValue(static_cast<long>(rows - r) * cols + (c - 1)));
        // The expected value goes through the same two decimals as the grid text and is read back,
        // so the estimates can be compared exactly and not within a tolerance.
        want.push_back(std::strtod(e, nullptr));
    }
    d.write(kWork + "ADR_GVLc.TXT", crlf(holdBacks));
    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p{in, out, err, d.root(), 0};
    mv4::ValidationFiles f{kWork + "ADR_GVLc.TXT", kWork + "ADR_WWD.txt", kWork + "ADR_GVL_.asc",
                           kWork + "ADR_GVLu.asc", kWork + "_ADR_GVLv.csv"};
    const auto v = mv4::validate(p, f);
    ASSERT_TRUE(v.has_value());
    ASSERT_EQ(v->samples.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_TRUE(v->samples[k].covered) << k;
        EXPECT_EQ(v->samples[k].estimate, want[k]) << k;
    }
}

}  // namespace
