#pragma once
// A small, sound work area for the failure tests: project ADR, gravel
// (parameter 12), a 4 x 4 map of half-degree cells from 40 N 10 E, eight
// samples inside it, a relief grid 50 m deep around it and a proximity table
// of 1 degree everywhere. Each test spoils one thing and checks what the
// program then does.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/relief_fixture.h"
#include "support/test_support.h"

namespace reliab {

using mv4test::DriveFolder;
using mv4test::RunResult;

inline const std::string kWork = "c:\\Thalvora\\_mv4\\_Interp\\";
inline const std::string kAnswers = "ADR\n12\n";

// The settings lines, value first, one key each.
inline std::vector<std::string> defaultSettings() {
    return {
        "'Settings of the failure tests",
        "y=PREPAREdataS",
        "n=calibrateS",
        "n=preRUNbathyS",
        "MED=interpTYPs",
        "002=idwPWR",
        "DIS=wghtngTYPs",
        "NEA=nbrTYPs",
        "NOQ=nnQUADs",
        "008=nnSRCH",
        "SQR=typSRCHrad",
        "050=kmSRCHradMX",
        "FIX=adjstSRCHrad",
        "0.5     =dgCELLsz",
        "40.0      =latMN",
        "10.0      =lonMN",
        "4   =nCOLS",
        "4   =nROWS",
        "0     =BOXtop",
        "100   =BOXbot",
        "=EndSetup",
    };
}

// The settings with the line of `key` ("=nnSRCH") replaced, or dropped when
// `line` is empty.
inline std::vector<std::string> withSetting(std::vector<std::string> s, std::string_view key,
                                            const std::string& line) {
    for (auto it = s.begin(); it != s.end(); ++it) {
        if (it->find(key) != std::string::npos) {
            if (line.empty()) s.erase(it);
            else *it = line;
            return s;
        }
    }
    s.insert(s.end() - 1, line);
    return s;
}

inline const std::string kPointHeader = "lat,lon,id,top,bot,c6,c7,c8,c9,c10,codes,gravel,sand";

// Eight samples inside the map box; gravel in column 12.
inline std::vector<std::string> defaultPoints() {
    return {
        "40.30,10.20,1,0,5,,,,,,AB,12.5,40",  "40.70,10.80,2,0,5,,,,,,AB,20.0,41",
        "41.10,11.30,3,1,6,,,,,,AB,31.25,42", "41.40,10.40,4,0,2,,,,,,AB,8.0,43",
        "41.80,11.70,5,2,9,,,,,,AB,45.5,44",  "40.90,11.90,6,0,1,,,,,,AB,5.75,45",
        "41.60,10.90,7,0,3,,,,,,AB,60.0,46",  "40.20,11.40,8,0,4,,,,,,AB,17.0,47",
    };
}

inline std::string crlf(const std::vector<std::string>& ls) { return mv4test::lines(ls, "\r\n"); }

inline void writeSettings(const DriveFolder& d, const std::vector<std::string>& s) {
    d.write(kWork + "_ADR_ZUV.SET", crlf(s));
}
inline void writePoints(const DriveFolder& d, std::string_view text) { d.write(kWork + "ADR_WWD.txt", text); }

// The proximity table: one 8-character record per cell.
inline std::string proximityTable(int records, std::string_view six = " 1.000") {
    std::string t;
    for (int k = 0; k < records; ++k) {
        t += six;
        t += "\r\n";
    }
    return t;
}

// The header of the proximity grid the table was made from, as prx_prep
// leaves it beside the table.
inline const std::vector<std::string> kProximityHeader = {
    "ncols         4", "nrows         4", "xllcorner     10.0", "yllcorner     40.0", "cellsize      0.5",
    "NODATA_value  -9999",
};

// The relief grid, 50 m deep over rows 1380..1560 and columns 5640..5820
// (about 38 to 44 N, 8 to 14 E); `records` and `extra` cut the file short.
inline void writeRelief(const DriveFolder& d, long records = mv4test::ReliefFixture::kRows, long extra = 0) {
    mv4test::ReliefFixture f;
    f.block(1380, 1560, 5640, 5820, -50);
    if (records != mv4test::ReliefFixture::kRows || extra != 0) f.records(records, extra);
    f.write(d);
}

// Every input of the sound work area.
inline void writeWorkArea(const DriveFolder& d) {
    writeSettings(d, defaultSettings());
    writePoints(d, crlf({kPointHeader}) + crlf(defaultPoints()));
    d.write(kWork + "_ADR_prx.tmp", proximityTable(16));
    d.write(kWork + "_ADR_prx.hdr", crlf(kProximityHeader));
    writeRelief(d);
}

inline RunResult run(const DriveFolder& d, std::string_view answers = kAnswers) {
    return mv4test::runInterpolator(d, answers);
}

// The last line of a console text.
inline std::string lastLine(const std::string& out) {
    std::string s = out;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    const std::size_t lf = s.rfind('\n');
    return lf == std::string::npos ? s : s.substr(lf + 1);
}

// The output files of a run, in the order the cell loop writes them.
inline const std::vector<std::string> kOutputs = {"ADR_GVL_.asc", "ADR_GVLu.asc", "ADR_ITPb.asc", "ADR_GVL_.txt"};

inline std::string readWork(const DriveFolder& d, const std::string& name) { return d.read(kWork + name); }

}  // namespace reliab
