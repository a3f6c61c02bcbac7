// The program block of tarvelo: process start-up, the main window's run and
// the process exit code.
#pragma once

namespace qx {

// Runs the program with the process's arguments; returns the exit code
// (1 when the storage step ran to its end, 0 otherwise).
int RunTarvelo(int argc, char** argv);

}  // namespace qx
