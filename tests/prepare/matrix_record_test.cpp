// The data matrix record of a used point against the rows and columns the
// extended quotients over the map box give it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/run_state.h"
#include "index/cell_index.h"
#include "prepare/data_prep_pass.h"

namespace {

long referenceRecord(const mv4::RunState& rs, float lat, float lon) {
    const float dg = rs.rads.dgCELLsz;
    const int r = mv4::cellsBetween(rs.box.latMN, lat, dg) + 1;
    const int c = mv4::cellsBetween(rs.box.lonMN, lon, dg) + 1;
    if (r < 1 || r > rs.box.nROWS || c < 1 || c > rs.box.nCOLS) return 0;
    return static_cast<long>(rs.box.nROWS - r) * rs.box.nCOLS + c;
}

// A value and the 4-byte reals up to three steps either side of it.
void around(float v, std::vector<float>& out) {
    float down = v, up = v;
    out.push_back(v);
    for (int i = 0; i < 3; ++i) {
        down = std::nextafter(down, -std::numeric_limits<float>::infinity());
        up = std::nextafter(up, std::numeric_limits<float>::infinity());
        out.push_back(down);
        out.push_back(up);
    }
}

TEST(MatrixRecord, SameCellAsTheExtendedQuotients) {
    // Maps of cells whose size is no exact binary fraction, and one that is;
    // positions at random, on every cell edge and next to it, off the map
    // on every side, far off it and no number at all.
    struct Map {
        float latMN, lonMN, dg;
        int rows, cols;
    };
    const Map maps[] = {{40.0f, 12.0f, 0.007f, 1000, 1000}, {40.0f, 12.0f, 0.05f, 140, 140},
                        {-12.5f, -179.5f, 1.0f / 60.0f, 600, 900}, {-0.25f, -0.25f, 0.125f, 4, 4}};
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(404);
    for (const Map& m : maps) {
        mv4::RunState rs;
        rs.rads.dgCELLsz = m.dg;
        rs.box.latMN = m.latMN;
        rs.box.lonMN = m.lonMN;
        rs.box.nROWS = m.rows;
        rs.box.nCOLS = m.cols;
        std::vector<float> lats, lons;
        for (int k = -2; k <= m.rows + 2; ++k) around(m.latMN + static_cast<float>(k) * m.dg, lats);
        for (int k = -2; k <= m.cols + 2; ++k) around(m.lonMN + static_cast<float>(k) * m.dg, lons);
        for (int k = -2; k <= m.rows + 2; ++k)
            around(static_cast<float>(m.latMN + static_cast<long double>(k) * m.dg), lats);
        std::uniform_real_distribution<float> lat(m.latMN - 1.0f, m.latMN + m.dg * static_cast<float>(m.rows) + 1.0f);
        std::uniform_real_distribution<float> lon(m.lonMN - 1.0f, m.lonMN + m.dg * static_cast<float>(m.cols) + 1.0f);
        for (int i = 0; i < 20000; ++i) {
            lats.push_back(lat(rng));
            lons.push_back(lon(rng));
        }
        for (float odd : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e9f, -1e9f, 3e38f, -3e38f, inf, -inf,
                          std::numeric_limits<float>::quiet_NaN()}) {
            lats.push_back(odd);
            lons.push_back(odd);
        }
        mv4::Sample pt;
        long onMap = 0;
        for (std::size_t i = 0; i < lats.size(); ++i) {
            // Every latitude with a longitude of its own and with the next one's.
            for (const float lo : {lons[i % lons.size()], lons[(i * 7 + 3) % lons.size()]}) {
                pt.lat = lats[i];
                pt.lon = lo;
                const long want = referenceRecord(rs, pt.lat, pt.lon);
                ASSERT_EQ(mv4::matrixRecord(rs, pt), want) << "lat " << pt.lat << " lon " << pt.lon << " cell " << m.dg;
                onMap += want != 0;
            }
        }
        EXPECT_GT(onMap, 1000);
    }
}

}  // namespace
