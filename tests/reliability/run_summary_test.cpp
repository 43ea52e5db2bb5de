// The run summary beside the audit report: written at every end, its keys
// as scripts expect them, and its figures the same as counts taken here from
// the grids, the point listing and the prepared files the run wrote.

#include <cmath>
#include <regex>

#include "reliability/work_area.h"

namespace reliab {
namespace {

// The number after "key": in `json`, from `from` on.
double number(const std::string& json, const std::string& key, std::size_t from = 0) {
    const std::string k = "\"" + key + "\": ";
    const std::size_t at = json.find(k, from);
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) return NAN;
    return std::stod(json.substr(at + k.size()));
}

// The top-level keys in their order.
std::vector<std::string> topKeys(const std::string& json) {
    std::vector<std::string> keys;
    static const std::regex key(R"re(\n  "([a-z_]+)": )re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    return keys;
}

std::vector<std::string> recordsOf(const std::string& text) {
    std::vector<std::string> ls;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find("\r\n", at);
        if (lf == std::string::npos) lf = text.size();
        ls.push_back(text.substr(at, lf - at));
        at = lf + 2;
    }
    return ls;
}

// A map of eight rows, the northern three beyond the data band, two land
// cells, a sample held back for calibration.
void writeArea(const DriveFolder& d) {
    writeWorkArea(d);
    auto s = withSetting(defaultSettings(), "=nROWS", "8   =nROWS");
    s = withSetting(s, "=calibrateS", "y=calibrateS");
    writeSettings(d, s);
    std::string prx;
    for (int k = 1; k <= 32; ++k) prx += k == 21 || k == 22 ? " 0.000\r\n" : " 1.000\r\n";
    d.write(kWork + "_ADR_prx.tmp", prx);
    std::vector<std::string> header = kProximityHeader;
    header[1] = "nrows         8";
    d.write(kWork + "_ADR_prx.hdr", crlf(header));
}

TEST(RunSummary, FiguresAgreeWithTheWrittenGridsAndFiles) {
    DriveFolder d;
    writeArea(d);
    const RunResult r = run(d);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = readWork(d, "_ADR_GVLs.json");

    EXPECT_EQ(topKeys(json), (std::vector<std::string>{"program", "version", "project", "param", "param_name",
                                                       "status", "elapsed_s", "points", "cells", "value",
                                                       "uncertainty", "warnings", "files", "validation"}));
    EXPECT_NE(json.find("\"program\": \"mv4_DEZu\",\n"), std::string::npos);
    EXPECT_NE(json.find("\"project\": \"ADR\",\n  \"param\": 12,\n  \"param_name\": \"Gravel\",\n  \"status\": 0,"),
              std::string::npos)
        << json;

    // Counted here: grid bodies after their six header lines, the listing after its header.
    std::vector<std::string> value = recordsOf(readWork(d, "ADR_GVL_.asc"));
    std::vector<std::string> unc = recordsOf(readWork(d, "ADR_GVLu.asc"));
    std::vector<std::string> listing = recordsOf(readWork(d, "ADR_GVL_.txt"));
    value.erase(value.begin(), value.begin() + 6);
    unc.erase(unc.begin(), unc.begin() + 6);
    listing.erase(listing.begin());
    ASSERT_EQ(value.size(), 32u);
    long estimated = 0, nullCells = 0, noEstimate = 0;
    double vmin = 1e9, vmax = -1e9, vsum = 0, umin = 1e9, umax = -1e9, usum = 0;
    for (std::size_t k = 0; k < value.size(); ++k) {
        const double v = std::stod(value[k]), u = std::stod(unc[k]);
        if (v == -99.0) continue;
        ++estimated;
        vmin = std::min(vmin, v), vmax = std::max(vmax, v), vsum += v;
        umin = std::min(umin, u), umax = std::max(umax, u), usum += u;
    }
    for (const std::string& rec : listing) {
        // F8.3,F8.3,F6.2,F6.2: the value, then the distance from the coast.
        const double v = std::stod(rec.substr(18, 6)), km = std::stod(rec.substr(25, 6));
        if (v == -99.0 && km == 0.0) ++nullCells;
        else if (v == -99.0) ++noEstimate;
    }
    const long outsideBand = 32 - static_cast<long>(listing.size());
    EXPECT_GT(outsideBand, 0);
    EXPECT_EQ(nullCells, 2);
    EXPECT_GT(estimated, 0);

    const std::size_t cells = json.find("\"cells\": {");
    EXPECT_EQ(number(json, "total", cells), 32);
    EXPECT_EQ(number(json, "estimated", cells), estimated);
    EXPECT_EQ(number(json, "null", cells), nullCells);
    EXPECT_EQ(number(json, "no_estimate", cells), noEstimate);
    EXPECT_EQ(number(json, "outside_band", cells), outsideBand);
    const std::size_t vat = json.find("\"value\": {"), uat = json.find("\"uncertainty\": {");
    EXPECT_EQ(number(json, "min", vat), vmin);
    EXPECT_EQ(number(json, "max", vat), vmax);
    EXPECT_NEAR(number(json, "mean", vat), vsum / static_cast<double>(estimated), 1e-9);
    EXPECT_EQ(number(json, "min", uat), umin);
    EXPECT_EQ(number(json, "max", uat), umax);
    EXPECT_NEAR(number(json, "mean", uat), usum / static_cast<double>(estimated), 1e-9);

    // Points: the prepared files hold a header line and one line per point.
    const std::size_t pts = json.find("\"points\": {");
    EXPECT_EQ(number(json, "lines_read", pts), 8);
    EXPECT_EQ(number(json, "accepted", pts), static_cast<double>(recordsOf(readWork(d, "ADR_GVLd.TXT")).size() - 1));
    EXPECT_EQ(number(json, "held_back", pts), static_cast<double>(recordsOf(readWork(d, "ADR_GVLc.TXT")).size() - 1));
    EXPECT_EQ(number(json, "held_back", pts), 1);
    for (const char* reason : {"outside the search box", "outside the depth window", "no value for the parameter",
                               "fewer columns than the parameter's column", "beyond the line limit"})
        EXPECT_EQ(number(json, reason, pts), 0) << reason;
    EXPECT_NE(json.find("\"warnings\": [],"), std::string::npos);
    EXPECT_NE(json.find("\"value_grid\": \"" + d.work("ADR_GVL_.asc") + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"audit_report\": \"" + d.work("_ADR_GVLa.txt") + "\""), std::string::npos);
    // The hold-back makes a validation, and its table is one of the files.
    EXPECT_NE(json.find("\"validation_table\": \"" + d.work("_ADR_GVLv.csv") + "\""), std::string::npos) << json;
}

TEST(RunSummary, WrittenAtEveryEndWithItsStatusAndWarnings) {
    struct Case {
        const char* name;
        std::vector<std::string> points;
        int status;
        bool cells;  // the run reached the grids
    };
    std::vector<std::string> wide = defaultPoints();
    wide[3] = "41.40,10.40,4,0,2,,,,,,AB,100000,43";
    std::vector<std::string> blank = defaultPoints();
    blank[1] = "40.70,10.80,2,0,5,,,,,,AB,,41";
    const std::vector<Case> cases = {
        {"no data", {"40.30,10.20,1,0,5,,,,,,AB,-,40"}, 1, false},
        {"value too wide", wide, 2, false},
        {"blank value", blank, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveFolder d;
        writeWorkArea(d);
        writePoints(d, crlf({kPointHeader}) + crlf(c.points));
        const RunResult r = run(d);
        EXPECT_EQ(r.status, c.status);
        const std::string json = readWork(d, "_ADR_GVLs.json");
        EXPECT_EQ(number(json, "status"), c.status);
        EXPECT_EQ(json.find("\"cells\": null,") == std::string::npos, c.cells) << json;
        // The warnings of standard error, without their prefix.
        std::string listed;
        std::size_t at = 0;
        const std::string prefix = "mv4_DEZu: warning: ";
        while ((at = r.err.find(prefix, at)) != std::string::npos) {
            const std::size_t end = r.err.find('\n', at);
            std::string text = r.err.substr(at + prefix.size(), end - at - prefix.size());
            std::string quoted;
            for (char ch : text) {
                if (ch == '"' || ch == '\\') quoted += '\\';
                quoted += ch;
            }
            listed += (listed.empty() ? "\n    \"" : ",\n    \"") + quoted + "\"";
            at = end;
        }
        const std::string warnings = listed.empty() ? "\"warnings\": []," : "\"warnings\": [" + listed + "\n  ],";
        EXPECT_NE(json.find(warnings), std::string::npos) << json;
    }
    // A run refused before its audit report leaves no summary.
    DriveFolder d;
    writeWorkArea(d);
    EXPECT_EQ(run(d, "").status, 1);
    EXPECT_FALSE(d.exists(kWork + "_ADR_GVLs.json"));
}

}  // namespace
}  // namespace reliab
