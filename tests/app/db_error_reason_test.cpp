// The user's reasons of database errors: the Firebird client's own texts
// as they come, classified into the common cases.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/db_error_reason.h"
#include "platform/fbclient/fbclient.h"

namespace qx {
namespace {

TEST(DbErrorReason, CommonFirebirdErrorsGetAHungarianReason)
{
    struct Case {
        const char* message;
        const char* reason;
    };
    const Case cases[] = {
        {"Error reading data from the connection.", "Megszakadt a kapcsolat az adatbázis-kiszolgálóval."},
        {"Error writing data to the connection.\r\n-send_packet/send",
         "Megszakadt a kapcsolat az adatbázis-kiszolgálóval."},
        {"connection shutdown", "Megszakadt a kapcsolat az adatbázis-kiszolgálóval."},
        {"Unable to complete network request to host \"127.0.0.1\".\r\n-Failed to establish a connection.",
         "Az adatbázis-kiszolgáló nem érhető el."},
        {"Your user name and password are not defined. Ask your database administrator to set up a Firebird login.",
         "Az adatbázis-kiszolgáló elutasította a bejelentkezést (hibás felhasználónév vagy jelszó)."},
        {"I/O error during \"open\" operation for file \"/adat/user.fdb\"\r\n-Error while trying to open file\r\n"
         "-No such file or directory",
         "Az adatbázisfájl nem található."},
        {"I/O error during \"open\" operation for file \"/adat/user.fdb\"\r\n-Error while trying to open file\r\n"
         "-Permission denied",
         "Az adatbázisfájl nem írható (csak olvasható, vagy nincs hozzá jogosultság)."},
        {"attempted update on read-only database",
         "Az adatbázisfájl nem írható (csak olvasható, vagy nincs hozzá jogosultság)."},
        {"lock conflict on no wait transaction\r\n-deadlock\r\n-update conflicts with concurrent update",
         "Az adatokat egy másik program éppen módosítja (zárolási ütközés); próbálja újra később."},
        {"lock time-out on wait transaction",
         "Az adatokat egy másik program éppen módosítja (zárolási ütközés); próbálja újra később."},
        // Anything else: the server's own text, on one line.
        {"Dynamic SQL Error\r\n-SQL error code = -204\r\n-Table unknown\r\n-UZAAR",
         "Dynamic SQL Error -SQL error code = -204 -Table unknown -UZAAR"},
    };
    for (const auto& c : cases) EXPECT_EQ(DbErrorReason(U(c.message)), U(c.reason)) << c.message;
    EXPECT_EQ(SettingsFileUnreadableReason(u"/opt/qwin2026.ini"),
              U("A beállítási fájl nem olvasható: /opt/qwin2026.ini"));
}

// An error as the Firebird client raises it: its message lines, the codes
// of its status vector and the operating system's error it names.
EFbError FbError(const char* message, std::initializer_list<long> codes, int osError = 0)
{
    EFbError e(U(message), *codes.begin(), 0, "");
    e.Codes().assign(codes.begin(), codes.end());
    e.SetOsError(osError);
    return e;
}

// The codes decide, not the words: the same "Unable to complete network
// request" is a refused port, a name that does not resolve or a silent
// server by the codes and the OS error of the status vector.
TEST(DbErrorExplanation, TheErrorCodesTellTheKindAndTheTextNamesWhatItConcerns)
{
    const TDbErrorContext server{u"db.ceg.hu/3051:/adat/2026/user/user.fdb", u"QXIMPORT", u"/etc/tarvelo/qwin2026.ini",
                                 false};
    const TDbErrorContext embedded{u"/adat/2026/user/user.fdb", u"SYSDBA", u"/opt/qwin2026.ini", true};
    const char* network =
        "Unable to complete network request to host \"db.ceg.hu\".\r\n-Failed to establish a connection.";
    struct Case {
        const char* name;
        EFbError error;
        TDbErrorContext context;
        TDbErrorKind kind;
        std::vector<const char*> lines;  // the explanation's first lines, in order
    };
    const Case cases[] = {
        {"refused",
         FbError(network, {335544721, 335544722}, ECONNREFUSED),
         server,
         TDbErrorKind::ConnectionRefused,
         {"Az adatbázis-kiszolgáló nem érhető el.",
          "A kiszolgáló elutasította a kapcsolatot: db.ceg.hu:3051 (ezen a címen és porton nem fogad kapcsolatot "
          "Firebird-kiszolgáló)."}},
        {"no answer",
         FbError(network, {335544721, 335544722}, ETIMEDOUT),
         server,
         TDbErrorKind::ServerNotAnswering,
         {"Az adatbázis-kiszolgáló nem érhető el.", "A kiszolgáló nem válaszol: db.ceg.hu:3051."}},
        {"unknown name",
         FbError(network, {335544721, 335544704, 335544706}),
         server,
         TDbErrorKind::HostNotFound,
         {"Az adatbázis-kiszolgáló nem érhető el.",
          "A kiszolgáló neve nem található (a névfeloldás nem adott címet): db.ceg.hu."}},
        {"wrong password",
         FbError("Your user name and password are not defined.", {335544472}),
         server,
         TDbErrorKind::LoginRefused,
         {"Az adatbázis-kiszolgáló elutasította a bejelentkezést (hibás felhasználónév vagy jelszó).",
          "Fiók: QXIMPORT, kiszolgáló: db.ceg.hu:3051."}},
        {"no file",
         FbError("I/O error during \"open\" operation for file \"/adat/2026/user/user.fdb\"", {335544344, 335544734},
                 ENOENT),
         embedded,
         TDbErrorKind::DatabaseMissing,
         {"Az adatbázisfájl nem található.", "Adatbázis: /adat/2026/user/user.fdb."}},
        {"no access",
         FbError("I/O error during \"open\" operation for file \"x\"", {335544344, 335544734}, EACCES),
         server,
         TDbErrorKind::DatabaseReadOnly,
         {"Az adatbázisfájl nem írható (csak olvasható, vagy nincs hozzá jogosultság).",
          "Adatbázis: /adat/2026/user/user.fdb, kiszolgáló: db.ceg.hu:3051."}},
        {"no table",
         FbError("Dynamic SQL Error\r\n-SQL error code = -204\r\n-Table unknown\r\n-USERCNF\r\n-At line 1, column 18",
                 {335544569, 335544436, 335544580}),
         embedded,
         TDbErrorKind::TableMissing,
         {"Az adatbázisból hiányzik egy tábla, amelyet a frissítés használ.",
          "Tábla: USERCNF, adatbázis: /adat/2026/user/user.fdb."}},
        {"no right for the lock tables",
         FbError("unsuccessful metadata update\r\n-CREATE TABLE LOCKUSER failed\r\n-no permission for CREATE access "
                 "to TABLE LOCKUSER",
                 {335544351, 336397118, 335544352}),
         server,
         TDbErrorKind::NoPrivilege,
         {"A fióknak nincs joga létrehozni vagy kiegészíteni a zárolási táblákat (LOCKUSER, LOCK).",
          "Fiók: QXIMPORT, adatbázis: /adat/2026/user/user.fdb."}},
        {"another engine",
         FbError("Database already opened with engine instance, incompatible with current", {335545107}),
         embedded,
         TDbErrorKind::EngineConflict,
         {"Az adatbázist egy másik Firebird-motor már megnyitotta, ezért ez a program nem nyithatja meg.",
          "Adatbázis: /adat/2026/user/user.fdb."}},
        // The debug run's Windows path: the client takes its drive letter
        // for the server's name, and so does the explanation.
        {"a drive letter",
         FbError("Unable to complete network request to host \"c\".\r\n-Failed to locate host machine.",
                 {335544721, 335544704, 335544706}),
         TDbErrorContext{u"c:\\QUORVEX.WIN\\2026\\user\\user.fdb", u"SYSDBA", u"/opt/qwin2026.ini", true},
         TDbErrorKind::HostNotFound,
         {"Az adatbázis-kiszolgáló nem érhető el.",
          "A kiszolgáló neve nem található (a névfeloldás nem adott címet): c (az adatbázis „c:…” alakú, Windows-os "
          "útvonalának elejét a kiszolgáló nevének veszi)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyDbError(c.error), c.kind);
        const UString text = DbErrorExplanation(c.error, c.context);
        UString expected;
        for (const char* line : c.lines) expected += U(line) + u"\r\n";
        EXPECT_EQ(text.substr(0, expected.size()), expected) << ToUtf8(text);
        // What to do, then the client's own text on the last line.
        EXPECT_NE(text.find(U("\r\nTeendő: ")), UString::npos) << ToUtf8(text);
        const UString last = text.substr(text.rfind(u"\r\n") + 2);
        EXPECT_EQ(last, U("Technikai részletek: ") + OneLine(c.error.Message())) << ToUtf8(text);
    }
    // The embedded engine's conflict says which setting makes the program
    // open the file itself.
    const UString engine = DbErrorExplanation(cases[8].error, embedded);
    EXPECT_NE(engine.find(u"Embedded=1"), UString::npos);
    EXPECT_NE(engine.find(u"Embedded=0"), UString::npos);
    // A refused port: the key the port is read from, and for Firebird 2.5
    // the port given with the server's name (there is no other key).
    const UString refused = DbErrorExplanation(cases[0].error, server);
    EXPECT_NE(refused.find(U("port (Portfb40)")), UString::npos) << ToUtf8(refused);
    EXPECT_NE(refused.find(U("Firebird 2.5 kiszolgálónál a port a kiszolgáló nevével együtt adható meg (gép/port")),
              UString::npos)
        << ToUtf8(refused);
    // The lock tables' grant names the account.
    EXPECT_NE(DbErrorExplanation(cases[7].error, server).find(u"GRANT CREATE TABLE TO USER QXIMPORT"), UString::npos);
    EXPECT_NE(DbErrorExplanation(cases[7].error, server).find(u"prepare-import QXIMPORT"), UString::npos);
}

// A 4.0 or 5.0 server's codes: those the program knows decide; for a code
// the client has no words for, the SQLSTATE the server sent with it.
TEST(DbErrorExplanation, NewerServersCodesAndStatesTellTheKind)
{
    struct Case {
        const char* name;
        const char* message;
        std::initializer_list<long> codes;
        const char* state;
        TDbErrorKind kind;
    };
    const Case cases[] = {
        {"no right to create a table",
         "unsuccessful metadata update\r\n-CREATE TABLE LOCKUSER failed\r\n-No permission for CREATE TABLE "
         "operation (335545264, isc_dyn_no_create_priv)",
         {335544351, 336397118, 335545264},
         "42000",
         TDbErrorKind::NoPrivilege},
        {"a time zone the server does not know",
         "Invalid time zone region: Mars/Olympus (335545214, "
         "isc_invalid_timezone_region)",
         {335545214},
         "22009",
         TDbErrorKind::TimeZoneUnknown},
        {"an unknown code of a refused right",
         "unknown ISC error 335545999",
         {335545999},
         "28000",
         TDbErrorKind::NoPrivilege},
        {"an unknown code of a lock conflict",
         "unknown ISC error 335545999",
         {335545999},
         "40001",
         TDbErrorKind::LockConflict},
        {"an unknown code of a lost connection",
         "unknown ISC error 335545999",
         {335545999},
         "08006",
         TDbErrorKind::ConnectionLost},
        {"an unknown code of another state", "unknown ISC error 335545999", {335545999}, "42000", TDbErrorKind::Other},
        // A code the client words: its state alone decides nothing.
        {"a known code", "arithmetic exception, numeric overflow", {335544321}, "40001", TDbErrorKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EFbError e(U(c.message), *c.codes.begin(), 0, c.state);
        e.Codes().assign(c.codes.begin(), c.codes.end());
        EXPECT_EQ(ClassifyDbError(e), c.kind);
    }
}

// A general error that carries the client's error as its cause is told by
// the cause's codes; an error of no known kind stays the message alone.
TEST(DbErrorExplanation, TheCauseOfAGeneralErrorCounts)
{
    try {
        try {
            throw FbError("Dynamic SQL Error\r\n-Table unknown\r\n-UZA", {335544580});
        } catch (const std::exception& e) {
            std::throw_with_nested(Exception(u"general: " + ExceptionMessage(e)));
        }
    } catch (const std::exception& general) {
        EXPECT_EQ(ClassifyDbError(general), TDbErrorKind::TableMissing);
        EXPECT_NE(DbErrorExplanation(general, {}).find(u"Tábla: UZA,"), UString::npos);
    }
    const EFbError other = FbError("arithmetic exception, numeric overflow\r\n-string truncation", {335544321});
    EXPECT_EQ(ClassifyDbError(other), TDbErrorKind::Other);
    EXPECT_EQ(DbErrorExplanation(other, {}), u"arithmetic exception, numeric overflow -string truncation");
}

}  // namespace
}  // namespace qx
