#include "setup/main_sequence.h"

#include <exception>
#include <ostream>

#include "bathymetry/relief_grid.h"
#include "cells/cell_loop.h"
#include "common/run_state.h"
#include "output/output_files.h"
#include "setup/dialogue.h"
#include "setup/input_prep.h"
#include "setup/map_box.h"
#include "setup/settings_file.h"

namespace mv4 {

namespace {

// The whole run; every file it opens is owned here, so a stop that unwinds
// through it flushes and closes each of them with all records written so far.
void runSequence(Platform& p, RunState& rs, RunSettings& set, MapValues& map) {
    StartUp start = startDialogue(p, rs, set);
    readSettings(p, rs, set, start.audit);
    map = mapBoxChecks(p, rs, set, start.audit);
    ReliefGrid grid;
    OutputFiles files = inputPreparation(p, rs, set, grid);
    cellLoop(p, rs, set, map, grid, start.audit, files);
}

}  // namespace

int run_interpolator(Platform& p) {
    RunState rs;
    RunSettings set;
    MapValues map;
    try {
        runSequence(p, rs, set, map);
    } catch (const CheckedStop&) {
        p.out().flush();
        return 1;
    } catch (const RecordError& e) {
        p.out().flush();
        p.err() << e.what() << '\n';
        p.err().flush();
        return 2;
    } catch (const std::exception& e) {
        // Not a condition of the system's own; reported rather than let crash.
        p.out().flush();
        p.err() << "Run failed: " << e.what() << '\n';
        p.err().flush();
        return 2;
    }
    p.out().flush();
    return 0;
}

}  // namespace mv4
