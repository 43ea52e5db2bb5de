// Fuzz target: the point data file through a whole data preparation, on a
// small map box over a relief grid of the real size. The input's first byte
// chooses the parameter column and whether every tenth line is held back;
// the rest is the point data file.
//
// After a normal end every prepared file must be whole and agree with the
// others: one 83-character record per prepared point in the holding and
// hold-back files, one work data record per accepted point, counts in the
// data matrix, and an index whose chains reach every point exactly once.

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bathymetry/relief_grid.h"
#include "common/fortran_format.h"
#include "common/record_file.h"
#include "common/run_state.h"
#include "common/work_record.h"
#include "fuzz_support.h"
#include "index/cell_index.h"
#include "prepare/data_prep.h"
#include "setup/dialogue.h"

namespace {

using fuzzsupport::drive;
using fuzzsupport::readFile;

// A relief grid of 5400 rows, sparse, with a relief around the map box.
void writeRelief() {
    const std::string path = drive().path(mv4::kReliefFile);
    fuzzsupport::fs::create_directories(fuzzsupport::fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(mv4::kReliefRows) * mv4::kReliefRecordLength) != 0)
        std::abort();
    std::vector<unsigned char> row(21600);
    for (int r = 1400; r <= 1540; ++r) {
        for (int c = 0; c < mv4::kReliefCols; ++c) {
            const int v = -((r * 7 + c * 13) % 4000);
            row[2 * static_cast<std::size_t>(c)] = static_cast<unsigned char>(v & 0xff);
            row[2 * static_cast<std::size_t>(c) + 1] = static_cast<unsigned char>((v >> 8) & 0xff);
        }
        if (::pwrite(fd, row.data(), row.size(), static_cast<off_t>(r - 1) * mv4::kReliefRecordLength) !=
            static_cast<ssize_t>(row.size()))
            std::abort();
    }
    ::close(fd);
}

struct Setup {
    Setup() { writeRelief(); }
};

// The map box 40..42 N, 10..12 E in cells of 0.5 degree, searched 0.6 degree
// beyond, samples reaching into 0..100.
void settings(mv4::RunState& rs, bool calibrate) {
    mv4::setStartValues(rs);
    rs.proj.projectS = "FZZ";
    rs.suffix.suffixS = "GVL";
    rs.calib.calibrateS = calibrate ? "y" : "n";
    rs.box.latMN = 40.0f;
    rs.box.lonMN = 10.0f;
    rs.box.nROWS = 4;
    rs.box.nCOLS = 4;
    rs.box.BOXtop = 0.0f;
    rs.box.BOXbot = 100.0f;
    rs.rads.dgCELLsz = 0.5f;
    rs.rads.kmSRCHradMX = 50.0f;
    rs.srch.latSRCHmn = 39.4f;
    rs.srch.latSRCHmx = 42.6f;
    rs.srch.lonSRCHmn = 9.4f;
    rs.srch.lonSRCHmx = 12.6f;
}

const char* const kOutputs[] = {mv4::kWorkDataFile, mv4::kDataMatrixFile, mv4::kIndexGridFile,
                                mv4::kIndexLinkFile, mv4::kDataBoxFile};

long readI(const mv4::RecordFile& f, long n) {
    const std::optional<long> v = mv4::parseI(f.read(n));
    FUZZ_CHECK(v.has_value(), f.name() + " record " + std::to_string(n));
    return *v;
}

void checkPrepared(const mv4::Platform& p, const mv4::RunState& rs, const std::string& holdingName,
                   const std::string& calibName) {
    std::vector<std::string> holding, calib;
    FUZZ_CHECK(fuzzsupport::crlfRecords(readFile(p.path(holdingName)), holding), "holding file records");
    FUZZ_CHECK(fuzzsupport::crlfRecords(readFile(p.path(calibName)), calib), "hold-back file records");
    FUZZ_CHECK(!holding.empty() && !calib.empty() && holding[0] == calib[0], "one header line in both");
    for (std::size_t i = 1; i < holding.size(); ++i) FUZZ_CHECK(holding[i].size() == 83, holding[i]);
    for (std::size_t i = 1; i < calib.size(); ++i) FUZZ_CHECK(calib[i].size() == 83, calib[i]);
    const long nINbx = static_cast<long>(holding.size()) - 1;
    FUZZ_CHECK(nINbx >= 1, "a preparation that ends normally accepted points");

    const mv4::RecordFile work =
        mv4::RecordFile::open(p, mv4::kWorkDataFile, mv4::kWorkDataLength, mv4::RecordFile::Mode::ReadOnly);
    FUZZ_CHECK(work.records() == nINbx, "one work data record per accepted point");
    const mv4::Datmxmn& box = rs.datmxmn;
    std::vector<mv4::WorkRecord> points(static_cast<std::size_t>(nINbx) + 1);
    for (long k = 1; k <= nINbx; ++k) {
        mv4::WorkRecord& w = points[static_cast<std::size_t>(k)];
        const std::string_view rec = work.read(k);
        // Only a parameter value too wide for its field even without decimals
        // makes a record that the search cannot read.
        if (rec.substr(44, 6) != "******") FUZZ_CHECK(mv4::parseWorkRecord(rec, w), std::string(rec));
        const std::optional<float> lat = mv4::parseF(mv4::fieldAt(rec, 1, 10), 5);
        const std::optional<float> lon = mv4::parseF(mv4::fieldAt(rec, 12, 10), 5);
        FUZZ_CHECK(lat && lon, std::string(rec));
        w.lat = *lat;
        w.lon = *lon;
        // Positions are rounded to 2 decimals, inside the search box.
        FUZZ_CHECK(w.lat >= box.latDATmin - 0.0051f && w.lat <= box.latDATmax + 0.0051f, std::to_string(w.lat));
        FUZZ_CHECK(w.lon >= box.lonDATmin - 0.0051f && w.lon <= box.lonDATmax + 0.0051f, std::to_string(w.lon));
    }
    FUZZ_CHECK(box.latDATmin >= rs.srch.latSRCHmn && box.latDATmax <= rs.srch.latSRCHmx, "data box in search box");
    FUZZ_CHECK(box.lonDATmin >= rs.srch.lonSRCHmn && box.lonDATmax <= rs.srch.lonSRCHmx, "data box in search box");

    // The saved data box is the one in memory.
    const std::optional<mv4::Datmxmn> saved = mv4::readSavedDataBox(p);
    FUZZ_CHECK(saved.has_value(), "data box saved");
    FUZZ_CHECK(saved->latDATmin == box.latDATmin && saved->lonDATmin == box.lonDATmin &&
                   saved->latDATmax == box.latDATmax && saved->lonDATmax == box.lonDATmax,
               "saved data box");

    // The data matrix counts at most the accepted points.
    const mv4::RecordFile matrix =
        mv4::RecordFile::open(p, mv4::kDataMatrixFile, mv4::kDataMatrixLength, mv4::RecordFile::Mode::ReadOnly);
    FUZZ_CHECK(matrix.records() == 16, "one data matrix record per map cell");
    long counted = 0;
    for (long k = 1; k <= 16; ++k) counted += readI(matrix, k);
    FUZZ_CHECK(counted >= 0 && counted <= nINbx, std::to_string(counted));

    // Every chain ends in -1, and every point is on the chain of its cell.
    const mv4::IndexGeometry g = mv4::indexGeometry(box, rs.rads.dgCELLsz);
    const mv4::RecordFile grid =
        mv4::RecordFile::open(p, mv4::kIndexGridFile, mv4::kIndexLength, mv4::RecordFile::Mode::ReadOnly);
    const mv4::RecordFile link =
        mv4::RecordFile::open(p, mv4::kIndexLinkFile, mv4::kIndexLength, mv4::RecordFile::Mode::ReadOnly);
    FUZZ_CHECK(grid.records() == g.nDxyPT, "index grid records");
    FUZZ_CHECK(link.records() == nINbx + 1, "index link records");
    std::vector<int> seen(static_cast<std::size_t>(nINbx) + 1, 0);
    for (long cell = 1; cell <= g.nDxyPT; ++cell) {
        long k = readI(grid, cell);
        long steps = 0;
        while (k != -1 && k != 0) {
            FUZZ_CHECK(k >= 1 && k <= nINbx, "chain reaches record " + std::to_string(k));
            FUZZ_CHECK(++seen[static_cast<std::size_t>(k)] == 1, "point on two chains");
            FUZZ_CHECK(++steps <= nINbx, "chain loops");
            const mv4::WorkRecord& w = points[static_cast<std::size_t>(k)];
            int y = mv4::indexRow(w.lat, box, rs.rads.dgCELLsz);
            int x = mv4::indexCol(w.lon, box, rs.rads.dgCELLsz);
            y = y < 1 ? 1 : (y > g.nDyPT ? g.nDyPT : y);
            x = x < 1 ? 1 : (x > g.nDxPT ? g.nDxPT : x);
            FUZZ_CHECK(mv4::indexRecord(g, x, y) == cell, "point in the chain of another cell");
            k = readI(link, k);
        }
    }
    for (long k = 1; k <= nINbx; ++k) FUZZ_CHECK(seen[static_cast<std::size_t>(k)] == 1, "point on no chain");
    FUZZ_CHECK(readI(link, nINbx + 1) == 0, "spare link record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const bool calibrate = (data[0] & 1) != 0;
    const int iPARAM = 12 + (data[0] >> 1) % 21;
    const std::string_view pointData(reinterpret_cast<const char*>(data + 1), size - 1);

    std::istringstream in;
    std::ostringstream out, err;
    mv4::Platform p(in, out, err, drive().root(), 0);
    mv4::RunState rs;
    settings(rs, calibrate);
    for (const char* name : kOutputs) fuzzsupport::removeFile(p.path(name));
    const std::string pointName = rs.proj.workDIRS + rs.proj.projectS + "_WWD.txt";
    fuzzsupport::writeFile(p.path(pointName), pointData);
    const std::string holdingName = rs.proj.workDIRS + rs.proj.projectS + "_" + rs.suffix.suffixS + "d.TXT";
    const std::string calibName = rs.proj.workDIRS + rs.proj.projectS + "_" + rs.suffix.suffixS + "c.TXT";

    static mv4::ReliefGrid relief;
    if (!relief.isOpen() && !relief.open(p)) std::abort();

    try {
        mv4::prepareDATA(p, rs, relief, iPARAM);
    } catch (const mv4::CheckedStop&) {
        // Nothing accepted: no data box is left for a later run.
        FUZZ_CHECK(out.str().find(" No data could be prepared (will STOP)\n") != std::string::npos, out.str());
        FUZZ_CHECK(!mv4::TextReader::exists(p, mv4::kDataBoxFile), "data box after no data");
        return 0;
    } catch (const mv4::RecordError& e) {
        // Only a file without even a header line ends with a record error,
        // or a point whose position or value cannot be laid out in the work
        // data file, named by its line of the point file.
        const std::string what = e.what();
        FUZZ_CHECK(pointData.empty() || (what.find(", which does not fit its field (F") != std::string::npos &&
                                         e.file == pointName && e.record >= 2),
                   what);
        return 0;
    }
    checkPrepared(p, rs, holdingName, calibName);
    return 0;
}
