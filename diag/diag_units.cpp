/*
 * Starts the diagnostics units' shared objects in a fixed order and stops them in the reverse
 * order.
 */
#include "diag/diag_units.h"

#include "diag/activation_listener.h"
#include "diag/logged_user.h"
#include "diag/profiler.h"

namespace qx {

void InitDiagnosticsUnits()
{
    InitLoggedUserUnit();
    InitFormActivationListener();
    QProfiler::InitUnit();
    qxProfiler::InitUnit();
}

void FinalizeDiagnosticsUnits()
{
    qxProfiler::FinalizeUnit();
    QProfiler::FinalizeUnit();
    FinalizeFormActivationListener();
    FinalizeLoggedUserUnit();
}

}  // namespace qx
