// A request to stop the run: SIGINT, SIGTERM or SIGHUP, or the program
// itself (a window's close button, a cancel button). Waits that must end on
// it poll StopRequestFd() beside what they wait for.
#pragma once

namespace qx {

// Catches SIGINT, SIGTERM and SIGHUP: each one only records the request (the
// run then ends at its next check); SA_RESTART keeps the calls under way
// going. Safe to call more than once.
void InstallStopSignals();
// Puts back the default handling of the three signals.
void UninstallStopSignals();

// The run was asked to stop.
bool StopRequested();
// The signal that asked, or 0 (none, or a request of the program itself).
int StopSignal();
// Records a request of the program itself.
void RequestStop();
// Forgets a request (for a new run in the same process, as tests do).
void ClearStopRequest();

// A descriptor that becomes readable once a stop is requested (never read:
// it stays readable). -1 before InstallStopSignals.
int StopRequestFd();

// Blocks the three signals in the calling thread, so that they reach the
// threads that wait for them (call it in worker threads).
void BlockStopSignalsInThisThread();

}  // namespace qx
