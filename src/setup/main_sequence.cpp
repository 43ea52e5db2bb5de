#include "setup/main_sequence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "bathymetry/relief_grid.h"
#include "cells/cell_loop.h"
#include "common/console.h"
#include "common/fortran_format.h"
#include "common/run_state.h"
#include "output/output_files.h"
#include "output/run_summary.h"
#include "output/validation.h"
#include "setup/dialogue.h"
#include "setup/input_prep.h"
#include "setup/map_box.h"
#include "setup/settings_file.h"

namespace mv4 {

namespace {

// The work files have fixed names in the working directory, so a run holds
// this lock from its first line to its last, and a second run started there
// meanwhile is refused before it writes anything.
constexpr const char* kRunLockFile = "c:\\Thalvora\\_mv4\\_Interp\\_mv4_DEZu.lck";

class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock() {
        if (fd_ >= 0) ::close(fd_);  // the lock ends with its descriptor
    }

    // False when another run holds the lock.
    bool take(const Platform& p) {
        const std::string path = p.path(kRunLockFile);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            // No lock file can be made there (a folder without write
            // permission): the folder itself is locked instead. Without a
            // working directory there is nothing to protect, and the first
            // file the run writes reports it.
            fd_ = ::open(p.path(kWorkDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd_ < 0) return true;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        return errno != EWOULDBLOCK;
    }

private:
    int fd_ = -1;
};

// The whole run; every file it opens is owned here, so a stop that unwinds
// through it flushes and closes each of them with all records written so far.
// The figures of the hold-back validation, when the run has hold-backs, go
// to the run's notes for its summary.
void runSequence(Platform& p, RunLock& lock, RunState& rs, RunSettings& set, MapValues& map) {
    // Taken first and released last, after every file of the run is closed
    // and its summary written.
    if (!lock.take(p))
        stopNow(p, FreeLine() << "Working directory in use by another run: " << kRunLockFile << " (stop)");
    StartUp start = startDialogue(p, rs, set);
    readSettings(p, rs, set, start.audit);
    map = mapBoxChecks(p, rs, set, start.audit);
    ReliefGrid grid;
    // The index as the preparation wrote it, when it did, for the search.
    IndexInMemory index;
    OutputFiles files = inputPreparation(p, rs, set, grid, &index);
    // The grids are written anew: a validation table of an earlier run no
    // longer describes them.
    removeValidationTable(p, rs);
    p.notes().outputsOpen = true;
    cellLoop(p, rs, set, map, grid, start.audit, files, &index);
    // Every file of the run is closed now.
    p.notes().validationJson = validateAtRunEnd(p, rs);
}

// The run with its status; every file of the run is closed on return, and
// the lock stays with the caller until the run summary is written.
int runWithStatus(Platform& p, RunLock& lock, RunState& rs, RunSettings& set, MapValues& map) {
    try {
        runSequence(p, lock, rs, set, map);
        // A console closed or a signal during the last lines.
        p.out().flush();
        checkInterrupted();
    } catch (const RunInterrupted& e) {
        // The files were closed whole on the way out.
        p.out().flush();
        p.progressDone();
        p.err() << interruptedMessage(e.signal) << '\n';
        p.err().flush();
        return interruptedStatus(e.signal);
    } catch (const CheckedStop&) {
        p.out().flush();
        p.progressDone();
        return 1;
    } catch (const RecordError& e) {
        // A progress display under way ends its line before the message.
        p.out().flush();
        p.progressDone();
        p.err() << e.what() << '\n';
        p.err().flush();
        return 2;
    } catch (const std::exception& e) {
        // Not a condition of the system's own; reported rather than let crash.
        p.out().flush();
        p.progressDone();
        p.err() << "Run failed: " << e.what() << '\n';
        p.err().flush();
        return 2;
    } catch (...) {
        p.out().flush();
        p.progressDone();
        p.err() << "Run failed: an unexpected failure\n";
        p.err().flush();
        return 2;
    }
    p.out().flush();
    return 0;
}

}  // namespace

int run_interpolator(Platform& p) {
    RunState rs;
    RunSettings set;
    MapValues map;
    RunLock lock;
    installRunSignals();
    // A console that could not take its text is a failure of the run, though
    // every other file is whole.
    const int status = p.consoleChecked(runWithStatus(p, lock, rs, set, map));
    // The run summary, at every end, with the figures of the files as written.
    return endRunSummary(p, rs, set, status);
}

}  // namespace mv4
