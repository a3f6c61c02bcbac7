// The connection's LOCKUSER registration and its operation log.
#include <chrono>
#include <random>

#include "db/qx_connection.h"
#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"
#include "dbinfo/qx_db_server_utils.h"
#include "diag/activation_listener.h"
#include "diag/delay_meter.h"
#include "diag/logged_user.h"
#include "diag/logger.h"
#include "platform/datetime.h"
#include "platform/error_handling.h"
#include "platform/fbclient/fbclient.h"
#include "platform/files.h"
#include "text/number_path_utils.h"
#include "text/text_utils.h"

namespace qx {

std::mt19937& LockUserRandomGenerator();

namespace {

// Firebird's "arithmetic exception, numeric overflow, or string truncation".
constexpr long GdsArithExcept = 335544321;

// Whether `e` is what a connection creating the lock tables at the same
// moment causes: its uncommitted catalogue rows conflict with ours (a lock
// conflict, an object in use, a duplicate in the catalogue), or it made the
// table after we looked. Anything else (no right to create a table, a lost
// connection) lasts and is not worth a second look.
bool CausedByAConcurrentCreator(const std::exception& e)
{
    const EFbError* fb = FindFbError(e);
    if (!fb) return false;
    static const long codes[] = {
        335544345,  // lock conflict on no wait transaction
        335544336,  // deadlock
        335544451,  // update conflicts with concurrent update
        335544510,  // lock time-out on wait transaction
        335544453,  // object is in use
        335544349,  // attempt to store duplicate value
        335544665,  // violation of PRIMARY or UNIQUE KEY constraint
        336068740,  // table already exists
        336068859,  // index already exists
    };
    for (long code : codes)
        if (fb->HasCode(code)) return true;
    return false;
}

}  // namespace

// ---- lock users ------------------------------------------------------------------------

void TqxConnection::prepareLockTables()
{
    // A connection that connects at the same moment may be creating the
    // same tables: until its work is committed ours fails on its
    // uncommitted catalogue rows. Looking again then finds the tables it
    // made; only a failure that lasts is one.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        try {
            fServerUtils->Generate_Locks();
            return;
        } catch (const std::exception& e) {
            if (!CausedByAConcurrentCreator(e) || std::chrono::steady_clock::now() >= giveUp) throw;
        }
        Sleep(100);
    }
}

void TqxConnection::registerLockUser()
{
    IgnoreErrors(
        "the lock-user step is best effort; the connection works without it",
        [&] {
            startTransaction(u"qxConnection - DoConnect");
            {
                TqxSQL q(nullptr);
                q.SetDatabase(this);
                // MONATTID: the attachment, by which the suite tells a live
                // lock user from one whose process ended without its removal.
                q.setSqlText(
                    u"INSERT INTO LOCKUSER (USERID, USERNAME, APPID, PLOMEKUSERNAME, MONATTID) VALUES (:userid, "
                    u":username, :appid, :PLOMEKUSERNAME, CURRENT_CONNECTION);");
                const UString computer = ComputerName();
                if (!computer.empty()) setParamAsString(q.ParamByName(u"username"), Copy(computer, 1, 25));
                setParamAsInteger(q.ParamByName(u"appid"), LoggedUser ? LoggedUser->LockUserAppID() : 0);
                setParamAsString(q.ParamByName(u"PLOMEKUSERNAME"),
                                 Copy(LoggedUser ? LoggedUser->LoggedUserName() : UString(), 1, 25));
                if (fLockUserId == 0) {
                    std::uniform_int_distribution<std::int32_t> draw(0, 2127483646);
                    for (int attempt = 1; attempt <= 11; ++attempt) {
                        fLockUserId = 20000000 + draw(LockUserRandomGenerator());
                        if (FDoNtLockDatabase) break;
                        setParamAsInteger(q.ParamByName(u"userid"), fLockUserId);
                        try {
                            q.ExecQuery();
                            fLockUserRowInserted = true;
                            break;
                        } catch (const std::exception& e) {
                            // A computer name too long for an older table's
                            // USERNAME: the next attempts take its first 8 letters.
                            if (const EFbError* fb = FindFbError(e); fb && fb->HasCode(GdsArithExcept))
                                setParamAsString(q.ParamByName(u"username"), Copy(computer, 1, 8));
                            if (attempt == 11)
                                ShowDbErrorMessage(
                                    U("Váratlan hiba történt adatbázis csatlakozásakor! Hiba szövege: ") +
                                        ExceptionMessage(e),
                                    &e);
                        }
                    }
                }
            }
            commit();
        },
        [&] { rollback(); });
}

void TqxConnection::removeDeadLockUsers()
{
    if (!fLockUserRowInserted || UpperCase(Trim(DriverName())) != u"FB") return;
    // A row is another connection's of this program on this computer (the
    // same APPID and USERNAME as this connection's row), and its attachment
    // is gone. An account that is not privileged sees only the attachments
    // of its own user in MON$ATTACHMENTS; the program's connections on one
    // computer take their account from the same settings file, so the rows
    // looked at are ones whose attachments this account can see.
    const UString me = IntToStr(fLockUserId);
    const UString dead = u"L.USERID <> " + me +
                         u" AND L.MONATTID IS NOT NULL"
                         u" AND L.APPID IS NOT DISTINCT FROM (SELECT M.APPID FROM LOCKUSER M WHERE M.USERID = " +
                         me +
                         u")"
                         u" AND L.USERNAME IS NOT DISTINCT FROM (SELECT M.USERNAME FROM LOCKUSER M WHERE M.USERID = " +
                         me +
                         u")"
                         u" AND NOT EXISTS (SELECT 1 FROM MON$ATTACHMENTS A WHERE A.MON$ATTACHMENT_ID = L.MONATTID)";
    IgnoreErrors(
        "the clean-up is best effort; the connection works without it (a later connect tries again)",
        [&] {
            startTransaction(u"TqxConnection.removeDeadLockUsers");
            TqxSQL q(nullptr);
            q.SetDatabase(this);
            q.setSqlText(u"DELETE FROM LOCK WHERE USERID IN (SELECT L.USERID FROM LOCKUSER L WHERE " + dead + u")");
            q.ExecQuery();
            q.setSqlText(u"DELETE FROM LOCKUSER L WHERE " + dead);
            q.ExecQuery();
            commit();
        },
        [&] { rollback(); });
}

// Deletes this connection's LOCKUSER row and its LOCK rows, in `engine`
// when given, else in the connection's transaction layers.
static void deleteLockRows(TqxConnection& con, std::int32_t id, TFbTransaction* engine)
{
    TqxSQL q(nullptr);
    q.SetDatabase(&con);
    if (engine) q.SetEnginetransaction(engine);
    for (const char16_t* sql :
         {u"DELETE FROM LOCKUSER WHERE USERID=:userid;", u"DELETE FROM LOCK WHERE USERID=:userid;"}) {
        q.setSqlText(sql);
        setParamAsInteger(q.ParamByName(u"userid"), id);
        q.ExecQuery();
    }
}

void TqxConnection::removeLockUser()
{
    if (!fLockUserRowInserted) {
        // No row of this connection's own: an ID drawn for a failed (or
        // skipped) insert may belong to another live connection.
        fLockUserId = 0;
        return;
    }
    const int openLevels = InTransaction() ? Transaction()->NestingLevel() : 0;
    if (openLevels > 1) {
        // The caller left more levels open, which disconnecting rolls back:
        // the removal must not depend on them.
        TFbTransaction* own = CreateAndGetTransaction(false);
        IgnoreErrors(
            "the lock-user step is best effort; the disconnect goes on without it",
            [&] {
                own->StartTransaction();
                deleteLockRows(*this, fLockUserId, own);
                own->Commit();
                fLockUserId = 0;
                fLockUserRowInserted = false;
            },
            [&] {
                if (own->Active()) own->Rollback();
            });
        FreeTransaction(own);
        return;
    }
    // No level open: one of its own. One level open, which disconnecting
    // commits: the removal runs inside it, where it sees (and may delete)
    // the rows that level wrote.
    bool started = false;
    IgnoreErrors(
        "the lock-user step is best effort; the disconnect goes on without it",
        [&] {
            if (openLevels == 0) {
                startTransaction(u"TqxConnection.SetConnected");
                started = true;
            }
            deleteLockRows(*this, fLockUserId, nullptr);
            if (started) commit();
            started = false;
            fLockUserId = 0;
            fLockUserRowInserted = false;
        },
        [&] {
            if (started) rollback();
        });
}

void TqxConnection::UpdateLockUserPlomekUsername()
{
    TqxSQL q(nullptr);
    q.SetDatabase(this);
    q.setSqlText(u"UPDATE LOCKUSER SET PLOMEKUSERNAME=:PLOMEKUSERNAME where USERID=:USERID");
    setParamAsString(q.ParamByName(u"PLOMEKUSERNAME"), LoggedUser ? LoggedUser->LoggedUserName() : UString());
    setParamAsInteger(q.ParamByName(u"USERID"), fLockUserId);
    q.ExecQuery();
}

// ---- operation log ----------------------------------------------------------------------

bool TqxConnection::needDebugLog() { return fLogOperations == qxDlmSqlDebug; }

bool TqxConnection::needPerformanceLog()
{
    return fLogOperations == qxDlmSqlPerformance || fLogOperations == qxDlmSqlDebug;
}

UString TqxConnection::debugItem(const UString& text) const
{
    const UString t = FormatDateTime(u"yyyymmddhhnnsszzz", Now());
    const UString attrs = u"date=\"" + Copy(t, 1, 8) + u"\" time=\"" + Copy(t, 9, 9) + u"\"";
    return u"<logItem " + attrs + u" >\r\n" + text + u"\r\n</logItem>\r\n";
}

UString TqxConnection::performanceItem(std::int64_t deltaTicks, std::int64_t detaPerfCounter, const UString& text) const
{
    const UString t = FormatDateTime(u"yyyymmddhhnnsszzz", Now());
    const UString attrs = u"date=\"" + Copy(t, 1, 8) + u"\" time=\"" + Copy(t, 9, 9) + u"\"";
    return u"<logItem " + attrs + u" deltaMs=\"" + IntToStr(deltaTicks) + u"\"  deltaPerfCounter=\"" +
           IntToStr(detaPerfCounter) + u"\">\r\n" + text + u"\r\n</logItem>\r\n";
}

void TqxConnection::debugLog(const UString& logStr, const UString& senderName, TDebugDbOperationKind kind)
{
    if (dbActivationListener) {
        IgnoreErrors("a failing activity listener must not fail the statement it watches", [&] {
            const UString db = GetdatabaseName();
            switch (kind) {
            case dbopUnknown: dbActivationListener->callSqlUnknown(logStr, db, senderName); break;
            case dbopOpenSql: dbActivationListener->callSqlOpen(logStr, db, senderName); break;
            case dbopExecSql: dbActivationListener->callSqlExec(logStr, db, senderName); break;
            }
        });
    }
    if (needDebugLog() && fLogger) fLogger->log(debugItem(logStr));
}

void TqxConnection::performanceLog(std::int64_t deltaTicks, std::int64_t detaPerfCounter, const UString& logStr)
{
    if (needPerformanceLog() && fLogger) fLogger->log(performanceItem(deltaTicks, detaPerfCounter, logStr));
}

void TqxConnection::Log(const UString& logStr)
{
    if (fLogOperations != qxDlmNone && fLogger) fLogger->log(debugItem(logStr));
}

void TqxConnection::Log(const UString& logStr, std::int64_t deltaTicks, std::int64_t detaPerfCounter)
{
    if (fLogOperations != qxDlmNone && fLogger) fLogger->log(performanceItem(deltaTicks, detaPerfCounter, logStr));
}

void TqxConnection::logCheckPoint(TqxDbLogMode newLogOperationMode, const UString& logStr)
{
    SetLogOperations(newLogOperationMode);
    if (!logStr.empty()) Log(logStr);
    LogTransactionLogStack();
}

void TqxConnection::LogTransactionLogStack()
{
    const UString sep = u"\r\n   " + StringOfChar(u'=', 25) + u"\r\n";
    Log(u"TransactionLogStack:" + sep + getTransactionLogStackAsString() + sep);
}

void TqxConnection::SaveDurationMeterToFile(const UString& fn)
{
    StringList lines;
    lines.SetText(durationMeter->getAllMeasureDataTsv(true));
    WriteFileBytes(fn, ToCp1250(lines.Text()));
}

UString TqxConnection::ReplaceExtension(const UString& fileName, const UString& newExt)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < fileName.size(); ++i)
        if (fileName[i] == u'/' || fileName[i] == u'\\' || fileName[i] == u':') start = i + 1;
    const auto dot = fileName.rfind(u'.');
    if (dot != UString::npos && dot >= start) return fileName.substr(0, dot) + newExt;
    return fileName + newExt;
}

void TqxConnection::switchLogByMarkerFiles()
{
    const UString name = Trim(Name());
    if (name.empty()) return;
    const UString exe = ExeName();
    if (Connected()) {
        if (FileExists(ReplaceExtension(exe, u".dbLog"))) {
            SetLogFileName(
                ReplaceExtension(exe, u"_" + Name() + FormatDateTime(u"yyyymmdd_hhnnsszzz", Now()) + u".log"));
            SetLogOperations(qxDlmSqlPerformance);
        }
        if (FileExists(ReplaceExtension(exe, u".dbLogDebug"))) {
            SetLogFileName(
                ReplaceExtension(exe, u"_" + Name() + FormatDateTime(u"yyyymmdd_hhnnsszzz", Now()) + u".log"));
            SetLogOperations(qxDlmSqlDebug);
        }
    } else if (dbActivationListener) {
        auto* list = dynamic_cast<TActivationListenerToList*>(dbActivationListener.get());
        const UString logFile = GetLogFileName();
        if (FileExists(ReplaceExtension(exe, u".dbLog")) && list && FileExists(logFile))
            SaveTextToFileUtf8(list->getStoredDataToText(), ReplaceExtension(logFile, u".dbActivationListener"), true);
    }
}

}  // namespace qx
