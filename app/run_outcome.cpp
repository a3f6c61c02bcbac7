/*
 * Keeps the process-wide run outcome and turns it, or a connect error's kind, into an exit code.
 */
#include "app/run_outcome.h"

#include "app/db_error_reason.h"

namespace qx {

TRunOutcome& RunOutcome()
{
    static TRunOutcome outcome = TRunOutcome::OtherError;
    return outcome;
}

int RunExitCode(bool unattended, bool stored, TRunOutcome outcome)
{
    // Without --unattended only the stored flag counts, giving 1 or 0 whatever the outcome.
    if (!unattended) return stored ? 1 : 0;
    return static_cast<int>(outcome);
}

TRunOutcome ConnectFailureOutcome(const std::exception& e)
{
    switch (ClassifyDbError(e)) {
    case TDbErrorKind::ServerUnreachable:
    case TDbErrorKind::HostNotFound:
    case TDbErrorKind::ConnectionRefused:
    case TDbErrorKind::ServerNotAnswering:
    case TDbErrorKind::ConnectionLost: return TRunOutcome::ServerUnreachable;
    default: return TRunOutcome::DatabaseUnusable;
    }
}

}  // namespace qx
