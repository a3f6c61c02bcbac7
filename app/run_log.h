// The run's own records in the system log, for every kind of run (window,
// console, unattended): one record per message, each naming the database.
//
// Under the systemd service the journal reads standard output and error
// as well (JOURNAL_STREAM names that stream's device and inode): a message
// the log took is then not written on the stream too.
#pragma once

#include "app/run_outcome.h"
#include "platform/syslog_sender.h"
#include "platform/ustring.h"

namespace qx {

// The database of the run (the server's name in front when it has one);
// empty until the run knows it.
UString& RunLogDatabase();

// One record of a message: "Árimport: adatbázis <db>: " and the message's
// lines joined by " | " (without the database while it is not known).
UString RunLogRecord(UStringView message);

// Sends the message as one record; answers whether the log took it.
bool LogRunMessage(TSyslogSeverity severity, UStringView message);

// Whether the descriptor is the journal's stream of the service.
bool IsJournalStream(int fd);

// The outcome of the run in words ("kész", "a letöltés nem sikerült", ...).
UString RunOutcomeText(TRunOutcome outcome);

// The record of the run's end: its outcome and exit code.
void LogRunEnd(TRunOutcome outcome, int exitCode);

}  // namespace qx
