// A request to stop the run: SIGINT, SIGTERM or SIGHUP, or the program
// itself (a window's close button, a cancel button). Waits that must end on
// it poll StopRequestFd() beside what they wait for.
#pragma once

namespace qx {

// Takes SIGINT, SIGTERM and SIGHUP: each one only records the request (the
// run then ends at its next check); the calls under way go on. The signals
// are blocked in the calling thread and in the threads it starts afterwards,
// and one thread of this unit waits for them, so no other library's handler
// acts on them. Call it first thing in main, before any thread is started.
// Safe to call more than once.
void InstallStopSignals();
// Ends that thread and puts back the default handling of the three signals
// (unblocked in the calling thread).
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
// thread that waits for them (for threads started before
// InstallStopSignals; later ones inherit the blocking).
void BlockStopSignalsInThisThread();

}  // namespace qx
