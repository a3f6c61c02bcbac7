// Start-up and shut-down of the diagnostics units' process-wide objects:
// the logged-in user record, the forms' activity listener and the two
// profilers. (The database listener belongs to the connection unit's
// start-up: InitDbActivationListener.)
#pragma once

namespace qx {

void InitDiagnosticsUnits();
// Releases them in reverse order.
void FinalizeDiagnosticsUnits();

}  // namespace qx
