// The Firebird kind's attachment questions, the suite's application-level
// locks (LOCKUSER, LOCKEVENT), the generator setters and the server's clock.
#include "dbinfo/qx_db_server_utils.h"

#include <cmath>

#include "dbinfo/qx_db_structure_info.h"
#include "dbinfo/qx_structure_internal.h"
#include "diag/logged_user.h"
#include "platform/error_handling.h"
#include "platform/files.h"

namespace qx {

using namespace dbinfo_detail;

namespace {

// The application id that selects this application's LOCKUSER and LOCKEVENT rows; with no logged
// user it is 0, so every lock query then looks at APPID=0.
std::int16_t ownAppId() { return LoggedUser ? LoggedUser->LockUserAppID() : 0; }

// Called only on paths where an error already decides the outcome, so a rollback that fails too
// must not replace the exception or result being handled.
void rollbackQuietly(TqxConnection* db)
{
    IgnoreErrors("the step failed already; the rollback only ends its transaction", [&] { db->rollback(); });
}

// Runs `work` in a transaction of its own with the log item: committed
// after it (rolled back when the commit fails), rolled back when it raises.
template <typename Work>
auto inTransaction(TqxConnection* db, const UString& logItem, Work work)
{
    // The transaction starts outside the try, so a start that fails is not followed by a rollback
    // of a transaction that never began.
    db->startTransaction(logItem);
    try {
        auto result = work();
        IgnoreErrors(
            "the work's result stands; a commit that fails is rolled back", [&] { db->commit(); },
            [&] { db->rollback(); });
        // The result is returned even when the commit failed and was rolled back, so a read-only
        // question still gets its answer.
        return result;
    } catch (...) {
        rollbackQuietly(db);
        // Rethrows the work's own exception after the rollback, not one from the rollback.
        throw;
    }
}

// This application's LOCKEVENT row as the locking read found it.
struct LockEventRow {
    // Stays false when the application has no LOCKEVENT row; the other fields then keep 0.
    bool found = false;
    // Number of shared holds taken with EventID 0; raised by LockAppEvent and lowered by
    // UnLockAppEvent.
    std::int32_t counter = 0;
    // 0 when no exclusive event holds the row; otherwise the positive EventID that took it.
    std::int32_t type = 0;
    // lockUserId of the connection that took the exclusive event; reset to 0 on release.
    std::int32_t holder = 0;
};

}  // namespace

// ---- attachments ----------------------------------------------------------------

UString TqxFbServerUtils::systemFilter(UStringView condition)
{
    std::int32_t major = 0, minor = 0;
    fDatabase->GetDatabaseVersions(major, minor);
    // The condition is appended only when the major version is 12 or more. With major 11 the
    // result is empty, and the callers' queries run without it.
    return major >= 12 ? UString(condition) : UString();
}

bool TqxFbServerUtils::IsThereAnyOtherAttachments()
{
    HasMonitoringTables(true);
    const UString text =
        u"SELECT MON$STATE,MON$REMOTE_PROCESS FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
        u"CURRENT_CONNECTION " +
        systemFilter(u" AND (MON$SYSTEM_FLAG = 0) ");
    // The answer is whether the query yields a row, that is, whether any attachment other than
    // this connection exists.
    return inTransaction(fDatabase, u"qxFbServerUtils ---> 284. sor",
                         [&] { return CatalogueQuery(fDatabase, text).open(); });
}

std::unique_ptr<StringList> TqxFbServerUtils::GetOtherAttachmentsList(bool Advanced)
{
    auto list = std::make_unique<StringList>();
    HasMonitoringTables(true);
    StringList sql;
    // The column order is fixed by the reads below: 0 address, 1 and 2 the LOCKUSER names, 3 the
    // remote process, which exists only when Advanced is set.
    sql.Add(UString(u"SELECT DISTINCT MON$REMOTE_ADDRESS,LOCKUSER.USERNAME,LOCKUSER.PLOMEKUSERNAME ") +
            (Advanced ? u",MON$REMOTE_PROCESS" : u""));
    sql.Add(u" FROM MON$ATTACHMENTS");
    // A left join, so attachments with no LOCKUSER row still appear, with null names.
    sql.Add(u" LEFT JOIN LOCKUSER ON MON$ATTACHMENTS.MON$ATTACHMENT_ID=LOCKUSER.MONATTID ");
    sql.Add(u" WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    // The filter is added only when systemFilter returned text, so older servers get no empty
    // line.
    if (const UString f = systemFilter(u" and (MON$SYSTEM_FLAG = 0)"); !f.empty()) sql.Add(f);
    sql.Add(u" ORDER BY 1");
    inTransaction(fDatabase, u"qxFbServerUtils ---> 318. sor", [&] {
        CatalogueQuery(fDatabase, sql.Text()).forEachRow([&](CatalogueQuery& r) {
            // A null column from the left join is shown as a fixed placeholder text instead of an
            // empty name.
            auto orUnknown = [&](int column) {
                return r.q().Fields(column)->IsNull() ? U("Ismeretlen") : r.text(column);
            };
            UString line = U("Plomek név: ") + orUnknown(2) + U(", Gépnév: ") + orUnknown(1) + U(", Távoli cím: ") +
                           TrimRight(r.text(0));
            if (Advanced) line += U(" (Távoli alkalmazás PID:") + TrimRight(r.text(3)) + u")";
            list->Add(line);
        });
        // This dummy value exists only because inTransaction returns what the work returns.
        return 0;
    });
    return list;
}

UString TqxFbServerUtils::GetOtherAttachmentsString(bool Advanced)
{
    // The lines are joined with CRLF; when no other attachment exists the result is empty.
    return GetOtherAttachmentsList(Advanced)->Join(u"\r\n");
}

bool TqxFbServerUtils::IsProgramAttachmentExclusive(const UString& ProgYear, std::int32_t ExceptID)
{
    HasMonitoringTables(true);
    // For example, ProgYear "24" gives "QWIN24.EXE". The process name is upper-cased before the
    // search and this pattern is not, so the match works only when ProgYear has no lowercase
    // letters.
    const UString menuExe = u"QWIN" + ProgYear + u".EXE";
    const UString filter = systemFilter(u" AND (MON$SYSTEM_FLAG = 0) ");
    auto isMenu = [&](const UString& process) { return UpperCase(TrimRight(process)).find(menuExe) != UString::npos; };
    // The computer of an attachment: its address without the "/port" that
    // Firebird 3 adds (every attachment has a port of its own).
    auto computerOf = [](const UString& address) {
        const UString a = TrimRight(address);
        const std::size_t slash = a.rfind(u'/');
        return slash == UString::npos ? a : a.substr(0, slash);
    };
    return inTransaction(fDatabase, u"qxFbServerUtils ---> 567. sor", [&] {
        UString ownAddress;
        bool ownIsMenu = false;
        {
            CatalogueQuery own(fDatabase,
                               u"SELECT MON$REMOTE_ADDRESS,MON$REMOTE_PROCESS FROM MON$ATTACHMENTS WHERE "
                               u"MON$ATTACHMENT_ID = CURRENT_CONNECTION " +
                                   filter);
            // When no row comes back, ownAddress stays empty and ownIsMenu false. Then only other
            // attachments with an empty address can count as the menu on this computer.
            if (own.open()) {
                ownAddress = computerOf(own.text(0));
                ownIsMenu = isMenu(own.text(1));
            }
        }
        // A process that is not the menu tolerates one menu attachment from its own computer. A
        // menu process tolerates none.
        int allowance = ownIsMenu ? 0 : 1;
        bool exclusive = true;
        CatalogueQuery others(fDatabase,
                              u"SELECT MON$ATTACHMENT_ID,MON$REMOTE_ADDRESS,MON$REMOTE_PROCESS FROM "
                              u"MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION" +
                                  filter);
        // The loop stops at the first attachment that rules out exclusivity.
        for (others.q().ExecQuery(); exclusive && !others.q().Eof(); others.q().Next()) {
            // An ExceptID of -1 turns off the exclusion; otherwise the attachment with that id is
            // ignored entirely.
            if (ExceptID != -1 && others.q().Fields(0)->AsLargeInt() == ExceptID) continue;
            // Trace: this process is not the menu and runs on PC1, so allowance is 1. A menu
            // attachment on PC1 takes the allowance to 0 and keeps exclusive. A second menu on
            // PC1, or any other attachment, sets exclusive to false.
            const bool menuHere = SameText(computerOf(others.text(1)), ownAddress) && isMenu(others.text(2));
            if (menuHere && allowance > 0)
                --allowance;
            else
                exclusive = false;
        }
        return exclusive;
    });
}

// ---- application locks ---------------------------------------------------------------

bool TqxFbServerUtils::IsAppLocked(std::int16_t OtherApp, bool Silent)
{
    // The own row never counts, whichever application it is compared with.
    const UString ownId = IntToStr(fDatabase->lockUserId());
    // AND binds tighter than the OR line added below, so the WHERE reads (own app, other user) OR
    // (OtherApp, other user).
    StringList sql{u"SELECT USERNAME,APPID FROM LOCKUSER WHERE APPID=" + IntToStr(ownAppId()) + u" AND USERID<>" +
                   ownId};
    if (OtherApp != -1) sql.Add(u"OR (APPID=" + IntToStr(OtherApp) + u" AND USERID<>" + ownId + u")");
    UString users;
    bool any = false;
    CatalogueQuery(fDatabase, sql.Text()).forEachRow([&](CatalogueQuery& r) {
        any = true;
        users += U("Felhasználó: ") + TrimRight(r.text(0)) + U("  Alkalmazás: ") +
                 GetApp(static_cast<std::int16_t>(intOrZero(r.text(1)))) + u"\r";
    });
    // Silent suppresses only the message; the return value is the same.
    if (any && !Silent)
        ShowDbErrorMessage(U("A funkció futtatásakor csak egy felhasználó használhatja az alkalmazást. \r\rAz adatokat "
                             "másik felhasználó zárolta, ismételje meg később!\r\r") +
                           users);
    return any;
}

namespace {

// The locking read of this application's LOCKEVENT row in a new transaction
// (left open on success): five attempts, 20 ms apart.
bool lockEventRow(TqxConnection* db, const UString& logItem, LockEventRow& row)
{
    // Each attempt opens a fresh transaction and rolls it back on failure. Five failures cost four
    // sleeps, 80 ms in all.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        db->startTransaction(logItem);
        try {
            CatalogueQuery r(db, u"SELECT APPID,EVENTCOUNTER,EVENTTYPE,USERID FROM LOCKEVENT WHERE APPID=" +
                                     IntToStr(ownAppId()) + u" For Update With Lock");
            // The row is reset before every read, so a missing LOCKEVENT row reports found=false
            // even after an earlier attempt.
            row = LockEventRow{};
            if (r.open()) {
                row.found = true;
                row.counter = intOrZero(r.text(1));
                row.type = intOrZero(r.text(2));
                row.holder = intOrZero(r.text(3));
            }
            // Success leaves the transaction open with the row locked; the caller has to commit or
            // roll it back.
            return true;
        } catch (const std::exception&) {
            rollbackQuietly(db);
            if (attempt < 5) Sleep(20);
        }
    }
    // After five failed attempts each transaction has been rolled back, so none is left open.
    return false;
}

// Writes the row back; false when the update failed or found no row.
bool updateLockEvent(TqxConnection* db, const LockEventRow& row)
{
    try {
        CatalogueQuery u(db,
                         u"UPDATE LOCKEVENT SET EVENTCOUNTER=:eventcounter,EVENTTYPE=:eventtype,USERID=:userid "
                         u"WHERE APPID=" +
                             IntToStr(ownAppId()));
        // The values are bound as parameters; only the numeric APPID is spliced into the text.
        setParamAsInteger(u.q().ParamByName(u"eventcounter"), row.counter);
        setParamAsInteger(u.q().ParamByName(u"eventtype"), row.type);
        setParamAsInteger(u.q().ParamByName(u"userid"), row.holder);
        u.q().ExecQuery();
        // No affected row means the row is gone, and it counts as failure just like an error.
        return u.q().RowsAffected() > 0;
    } catch (const std::exception&) {
        // The transaction is left open; the caller's commitOrRollback ends it.
        return false;
    }
}

// Commits; false (rolled back) when the commit fails.
bool commitOrRollback(TqxConnection* db)
{
    try {
        db->commit();
        return true;
    } catch (const std::exception&) {
        rollbackQuietly(db);
        return false;
    }
}

}  // namespace

bool TqxFbServerUtils::LockEventRetry(const UString& logItem)
{
    LockEventRow row;
    // On success the transaction stays open holding the row lock, and the row read is discarded;
    // the caller ends the transaction.
    return lockEventRow(fDatabase, logItem, row);
}

bool TqxFbServerUtils::LockAppEvent(std::int16_t EventID, std::int16_t Counter)
{
    LockEventRow row;
    if (!lockEventRow(fDatabase, u"qxFbServerUtils ---> 446. sor", row)) {
        ShowDbErrorMessage(u"Sikertelen Select For Update With Lock");
        return false;
    }
    bool result = false;
    UString message;
    // Granted only on a free row (type 0), either for a shared hold (EventID 0) or for an
    // exclusive event whose Counter equals the stored counter. For example, counter 0 with EventID
    // 2 and Counter 0 is granted; counter 1 refuses it. A negative EventID is never granted.
    const bool granted = row.found && row.type == 0 && (EventID == 0 || (EventID > 0 && row.counter == Counter));
    if (!row.found) {
        // No row of this application: nothing can be held, so nothing is granted.
        message = u"Sikertelen LOCKEVENT update!";
    } else if (granted) {
        if (EventID == 0) {
            // A shared hold only raises the counter. Type stays 0, so later exclusive requests
            // must pass the new counter value.
            ++row.counter;
        } else {
            row.type = EventID;
            row.holder = fDatabase->lockUserId();
        }
        result = updateLockEvent(fDatabase, row);
        if (!result) message = u"Sikertelen LOCKEVENT update!";
    } else {
        try {
            // A refused shared request (the row is held exclusively) lists the application's other
            // users. A refused exclusive request lists the users with the stored holder id.
            const UString sql = EventID == 0 ? u"SELECT USERNAME FROM LOCKUSER WHERE APPID=" + IntToStr(ownAppId()) +
                                                   u" AND USERID<>" + IntToStr(fDatabase->lockUserId())
                                             : u"SELECT USERNAME FROM LOCKUSER WHERE USERID=" + IntToStr(row.holder);
            StringList names;
            CatalogueQuery(fDatabase, sql).forEachRow([&](CatalogueQuery& r) { names.Add(TrimRight(r.text(0))); });
            const UString who = names.Join(u",");
            // The message is chosen by the stored type. Case 0 arises when an exclusive request
            // fails on the counter; a type above 3 leaves the message empty, so nothing is shown.
            switch (row.type) {
            case 0: message = U("Adat zárolva. Felhasználó(k): ") + who + U(". Próbálja meg később!"); break;
            case 1:
                message =
                    U("Adat zárolva. Jelenleg ellenőrzést futtat ") + who + U(" felhasználó. Próbálja meg később!");
                break;
            case 2:
                message = U("Adat zárolva. Jelenleg nyitást futtat ") + who + U(" felhasználó. Próbálja meg később!");
                break;
            case 3:
                message = U("Adat zárolva. Jelenleg feladást futtat ") + who + U(" felhasználó . Próbálja meg később!");
                break;
            default: break;
            }
        } catch (const std::exception&) {
            message = u"Sikertelen LOCKUSER select!";
        }
    }
    // Runs on every path once the row was read, ending lockEventRow's transaction and its lock. A
    // failed commit overrides both the result and the message.
    if (!commitOrRollback(fDatabase)) {
        result = false;
        message = u"Sikertelen Commit!";
    }
    if (!result && !message.empty()) ShowDbErrorMessage(message);
    return result;
}

void TqxFbServerUtils::UnLockAppEvent(std::int16_t EventID)
{
    LockEventRow row;
    // Unlike LockAppEvent, every failure here is raised as an exception rather than shown.
    if (!lockEventRow(fDatabase, u"qxFbServerUtils ---> 97. sor", row))
        throw Exception(u"Sikertelen Select For Update With Lock");
    UString error;
    if (!row.found) {
        error = u"Sikertelen LOCKEVENT update!";
    } else if (row.type == EventID) {
        if (EventID > 0) {
            row.type = 0;
            row.holder = 0;
        } else if (row.counter <= 0) {
            error = u"EventCounter alulcsordult!";
        } else {
            --row.counter;
        }
        if (!updateLockEvent(fDatabase, row)) error = u"Sikertelen LOCKEVENT update!";
    } else {
        error = U("Eltérő EventType!");
    }
    // The commit runs on every path after the read, and its failure message replaces any earlier
    // error.
    if (!commitOrRollback(fDatabase)) error = u"Sikertelen Commit!";
    if (!error.empty()) throw Exception(error);
}

// ---- generators and the clock ------------------------------------------------------------

void TqxFbServerUtils::setGeneratorToValue(const UString& generatorName, std::int64_t newValue)
{
    CatalogueQuery(fDatabase,
                   u"SET GENERATOR " + CheckSqlIdentifier(generatorName, U("generátor")) + u" TO " + IntToStr(newValue))
        .q()
        .ExecQuery();
}

void TqxFbServerUtils::setGeneratorToFieldMaxValue(const UString& tableName, const UString& fieldName,
                                                   const UString& generatorName)
{
    // The generator name is checked before the table is read, so a bad name fails before any query
    // runs.
    CheckSqlIdentifier(generatorName, U("generátor"));
    CatalogueQuery r(fDatabase, u"select max(" + CheckSqlIdentifier(fieldName, U("mező")) + u") from " +
                                    CheckSqlIdentifier(tableName, U("tábla")));
    // Without a row the generator is left unchanged.
    if (!r.open()) return;
    // A generator counts in whole numbers: a maximum with a fraction (12.75
    // of a NUMERIC or a DOUBLE column) has no generator value, and rounding
    // it would hand out a number already in use or skip one.
    const TField* f = r.q().Fields(0);
    bool whole = true;
    if (f->IsNull()) {
    } else if (const auto* bcd = dynamic_cast<const TBCDField*>(f)) {
        // For example, scale 2 with unscaled 1200 is 12.00, and 1200 % 100 == 0, so it is whole;
        // unscaled 1275 is 12.75 and is not. A scale of 0 or less is always whole.
        whole = bcd->Scale() <= 0 || bcd->Unscaled() % Pow10Wide(bcd->Scale()) == 0;
    } else if (dynamic_cast<const TFloatField*>(f)) {
        const double v = f->AsFloat();
        // NaN and infinities count as not whole.
        whole = std::isfinite(v) && v == std::floor(v);
    }
    if (!whole)
        throw Exception(U("A generátor nem állítható be: a(z) ") + tableName + u"." + fieldName +
                        U(" mező legnagyobb értéke (") + f->AsString() + U(") nem egész szám."));
    // An empty table has no maximum: the generator starts from 0.
    const std::int64_t maximum = f->IsNull() ? 0 : f->AsLargeInt();
    // The result is closed before the SET GENERATOR statement runs on the same connection.
    r.q().Close();
    setGeneratorToValue(generatorName, maximum);
}

TDateTime TqxFbServerUtils::GetServerNow()
{
    // 'now' is evaluated by the server, so the time comes from the server's clock, not the
    // client's.
    CatalogueQuery r(fDatabase, u"select cast('now' as timestamp) from rdb$database");
    if (!r.open()) throw Exception(u"GetServerNow: no row");
    return r.q().Fields(0)->AsDateTime();
}

}  // namespace qx
