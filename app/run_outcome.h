// How a run ended, and the exit code that tells it.
//
// ROVA reads the exit code as it always has: 1 when the storage step ran
// to its end, 0 otherwise. An unattended run (the monthly service, a
// monitoring script) gets a code per outcome instead, so that a failed month
// is seen as failed:
//    0  done: the prices were stored, or there was nothing to change
//    2  this year's price page is not out yet (the address answers "not
//       found", or the page still holds last year's table)
//    3  wrong command line
//    4  the installation settings file is missing or cannot be read
//    5  the database server cannot be reached (name unknown, port closed,
//       no answer)
//    6  the database cannot be used (no such file, login refused, missing
//       rights or tables, read-only, held by another engine)
//    7  the database holds no price page address (USERCNF, TarveloNavLink)
//    8  the price page could not be downloaded (or the saved page read)
//    9  the page holds no prices that can be stored
//   10  a database error during the import (also a database that stopped
//       answering)
//   11  the run was stopped (a signal, e.g. systemctl stop)
//   12  any other error
#pragma once

#include <exception>

namespace qx {

enum class TRunOutcome {
    Done = 0,
    NotOutYet = 2,
    Usage = 3,
    SettingsFile = 4,
    ServerUnreachable = 5,
    DatabaseUnusable = 6,
    NoPageAddress = 7,
    DownloadFailed = 8,
    NoPrices = 9,
    DatabaseError = 10,
    Stopped = 11,
    OtherError = 12,
};

// The outcome of this process's run so far: what the run's end means when
// it ends now. Each step sets the failure it stands for before it starts and
// the run's end sets Done; OtherError until the run starts.
TRunOutcome& RunOutcome();

// The exit code of the run: for ROVA (and every run without --unattended)
// 1 when the storage step ran to its end (`stored`), else 0; for an
// unattended run the outcome's own code.
int RunExitCode(bool unattended, bool stored, TRunOutcome outcome);

// The exit code of a run without --unattended whose options are wrong (an
// unknown option, a missing file name): a usage error. ROVA never passes
// options, so its 1 and 0 do not meet it.
inline constexpr int UsageErrorExitCode = 2;

// The outcome of a failed connect, by the kind of its error.
TRunOutcome ConnectFailureOutcome(const std::exception& e);

}  // namespace qx
