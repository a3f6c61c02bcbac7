/*
 * Turns the run's messages into system log records: each record starts with "Árimport: ", names
 * the database once RunLogDatabase holds one, and joins the message's lines with " | ". LogRunEnd
 * picks a severity from the outcome and logs its text with the exit code. IsJournalStream tells
 * whether a descriptor is the stream named by JOURNAL_STREAM by comparing device and inode.
 */
#include "app/run_log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/stringlist.h"

namespace qx {

UString& RunLogDatabase()
{
    // A function-local static shared by every call; it stays empty until a caller assigns it
    // through the returned reference.
    static UString database;
    return database;
}

UString RunLogRecord(UStringView message)
{
    UString record = U("Árimport: ");
    if (!RunLogDatabase().empty()) record += U("adatbázis ") + RunLogDatabase() + u": ";
    bool first = true;
    for (const UString& line : NonEmptyLines(message)) {
        if (!first) record += u" | ";
        record += line;
        first = false;
    }
    return record;
}

bool LogRunMessage(TSyslogSeverity severity, UStringView message)
{
    return SendToSyslog(u"tarvelo", severity, {RunLogRecord(message)});
}

bool IsJournalStream(int fd)
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream) return false;
    unsigned long long device = 0, inode = 0;
    char rest = 0;
    // Exactly two numbers must match; the trailing %c catches leftovers, so "12:34x" gives 3 and
    // is refused while "12:34" gives 2.
    if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // Both sides are widened to unsigned long long so they compare as the parsed values.
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

UString RunOutcomeText(TRunOutcome outcome)
{
    switch (outcome) {
    case TRunOutcome::Done: return U("kész");
    case TRunOutcome::NotOutYet: return U("az idei ároldal még nem jelent meg");
    case TRunOutcome::Usage: return U("hibás parancssor");
    case TRunOutcome::SettingsFile: return U("a telepítés beállításfájlja hiányzik vagy nem olvasható");
    case TRunOutcome::ServerUnreachable: return U("az adatbázis-kiszolgáló nem érhető el");
    case TRunOutcome::DatabaseUnusable: return U("az adatbázis nem használható");
    case TRunOutcome::NoPageAddress: return U("az adatbázisban nincs ároldal-cím");
    case TRunOutcome::DownloadFailed: return U("az ároldal nem tölthető le");
    case TRunOutcome::NoPrices: return U("az oldalon nincs rögzíthető ár");
    case TRunOutcome::DatabaseError: return U("adatbázishiba az import közben");
    case TRunOutcome::Stopped: return U("a futás megszakadt");
    // OtherError breaks to the shared "egyéb hiba" fallback, which any unlisted value also
    // reaches.
    case TRunOutcome::OtherError: break;
    }
    return U("egyéb hiba");
}

void LogRunEnd(TRunOutcome outcome, int exitCode)
{
    // Done logs as Info, NotOutYet and Stopped as Notice, and every other outcome as Error.
    const TSyslogSeverity severity = outcome == TRunOutcome::Done ? TSyslogSeverity::Info
                                     : outcome == TRunOutcome::NotOutYet || outcome == TRunOutcome::Stopped
                                         ? TSyslogSeverity::Notice
                                         : TSyslogSeverity::Error;
    // Done with exit code 0 gives "a futás vége: kész (kilépési kód 0)".
    LogRunMessage(severity,
                  U("a futás vége: ") + RunOutcomeText(outcome) + U(" (kilépési kód ") + IntToStr(exitCode) + u")");
}

}  // namespace qx
