#pragma once
// The interpolator's run state: fifteen blocks of plain fields, the run
// settings and the derived map values. Reals are 4-byte floats; texts keep
// their fixed width, blank padded.

#include <array>
#include <string>

namespace mv4 {

// 32 slots indexed 1..32, as the point arrays and parameter tables count.
template <class T>
struct Slots32 {
    std::array<T, 32> v{};
    T& operator()(int i) { return v[static_cast<std::size_t>(i - 1)]; }
    const T& operator()(int i) const { return v[static_cast<std::size_t>(i - 1)]; }
    void fill(const T& x) { v.fill(x); }
};

// Fixed constants, set once at start-up.
struct Const {
    float dgRAD = 0.0f;  // degrees to radians, 1/57.2 (not pi/180)
    std::string chNUL;   // A1, the character of code 0
    std::string chDQ;    // A1, the double quote
    std::string chSQ;    // A1, the apostrophe
};

// Marker values.
struct Nul {
    float nulVAL = 0.0f;   // -99.0, no value
    float nulELN = 0.0f;   // 9999.0, no depth
    float zeroVAL = 0.0f;  // 0.0
};

// Project identity.
struct Proj {
    std::string projectS;  // A3, work-area code as typed
    std::string workDIRS;  // "c:\Thalvora\_mv4\_Interp\", ends in a backslash
};

struct Suffix {
    std::string suffixS;  // A3, parameter code such as "GVL", or three blanks
};

struct Calib {
    std::string calibrateS;  // A1, only "y" switches hold-backs on
};

// The map box, from the settings.
struct Box {
    float lonMN = 0.0f;   // west edge, degrees
    float latMN = 0.0f;   // south edge, degrees
    float BOXtop = 0.0f;  // upper limit of the sample-depth window
    float BOXbot = 0.0f;  // lower limit of the sample-depth window
    int nCOLS = 0;        // grid columns, west to east
    int nROWS = 0;        // grid rows, south to north
};

// Cell size and search settings.
struct Rads {
    float dgCELLsz = 0.0f;     // side of a grid cell, degrees
    float kmSRCHradMX = 0.0f;  // largest search radius, km (a whole number)
    std::string adjstSRCHrad;  // A3, per-cell radius rule
    std::string typSRCHrad;    // A3, "SQR" or "CIR"
};

// The search box: the map box widened by the search margin.
struct Srch {
    float latSRCHmn = 0.0f;  // latMN - dgSRCHmrg
    float latSRCHmx = 0.0f;  // latMX + dgSRCHmrg
    float lonSRCHmn = 0.0f;  // lonMN - dgSRCHmrg
    float lonSRCHmx = 0.0f;  // lonMX + dgSRCHmrg
};

// Extent of the accepted data points (the data box).
struct Datmxmn {
    float latDATmin = 0.0f;  // preparation starts it at 999
    float lonDATmin = 0.0f;  // 999
    float latDATmax = 0.0f;  // -999
    float lonDATmax = 0.0f;  // -999
};

// The cell being worked on.
struct Cell {
    float cellLAT = 0.0f;  // centre latitude, degrees
    float cellLON = 0.0f;  // centre longitude, degrees
};

// Terrain of the current cell.
struct Eln {
    float gdELN = 0.0f;  // elevation of the bathymetry cell holding the centre, m
    float gdSDV = 0.0f;  // spread of the 3 x 3 block around it, m
};

// Search result count.
struct Grd {
    int nNBR = 0;  // neighbours accepted for the current cell
};

// The neighbour points chosen for the current cell.
struct Pnt {
    Slots32<float> pntW;    // weighting distance, then weight; start nulVAL
    Slots32<float> pntLAT;  // latitude; start -999
    Slots32<float> pntLON;  // longitude; start -999
    Slots32<float> pntQ;    // quadrant 1..4 as a real; start nulVAL
    Slots32<float> pntV;    // parameter value; start nulVAL
    std::string metaDS = " ";  // A1, code of the last work data record read
};

// Distance of the point being examined from the cell centre.
struct Dstc {
    float dstcKM = 0.0f;  // km, dstcDG * 60 * 1.832
    float dstcDG = 0.0f;  // degrees
};

// The result for the current cell.
struct Out {
    float cellVAL = 0.0f;  // estimate; nulVAL when none
    float cellVAR = 0.0f;  // spread of the estimate
    float cellUNC = 0.0f;  // the estimator's own uncertainty
    float cellNPT = 0.0f;  // points used, as a real (0 or nulVAL when none)
};

// Run settings, read from the settings file and passed as arguments.
struct RunSettings {
    int iPARAM = 0;            // parameter number, the data column to map
    std::string PREPAREdataS;  // A1, "y" prepare, "n" reuse
    std::string preRUNbathyS;  // A1, echoed only
    std::string interpTYPs;    // A3, "AVG", "MED" or "IDW"
    std::string wghtngTYPs;    // A3, "DIS", "XYZ" or "BTR"
    std::string nbrTYPs;       // A3, "NEA", "DST" or other
    std::string nnQUADs;       // A3, "QAD" or other
    int nnSRCH = 0;            // neighbours to keep
    int idwPWR = 0;            // power of the inverse-distance weighting
    int iBOXwdMN = 0;          // echoed only
    int iBOXwdMX = 0;          // echoed only
};

// Derived map values, computed once after the settings.
struct MapValues {
    float latMX = 0.0f;      // north edge, latMN + nROWS * dgCELLsz
    float lonMX = 0.0f;      // east edge, lonMN + nCOLS * dgCELLsz
    float cosLAT = 0.0f;     // |cos(middle latitude * dgRAD)|
    float dgSRCHmrg = 0.0f;  // kmSRCHradMX / (cosLAT * 109.92), degrees
    float kmCELLwd = 0.0f;   // dgCELLsz * cosLAT * 109.92, km
};

// Settings fixed for the whole run (read-only in the cell loop).
struct RunFixed {
    Const const_;
    Nul nul;
    Proj proj;
    Suffix suffix;
    Calib calib;
    Box box;
    Rads rads;
    Srch srch;
    Datmxmn datmxmn;
};

// The blocks rewritten cell by cell; each cell-loop worker may own one.
struct CellState {
    Cell cell;
    Eln eln;
    Grd grd;
    Pnt pnt;
    Dstc dstc;
    Out out;
};

struct RunState : RunFixed, CellState {};

// Sets the start-up constants, nNBR = 0 and workDIRS, in that order.
void setStartValues(RunState& rs);

// The fixed working directory.
inline constexpr const char* kWorkDir = "c:\\Thalvora\\_mv4\\_Interp\\";

}  // namespace mv4
