// Database errors as a real Firebird raises them (the embedded engine, and
// the private 3.0 test server where the test command started it): each
// carries its error codes and SQLSTATE, through every layer that wraps it,
// and is classified by them; the text the user sees stays what the words
// of the message gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/db_error_reason.h"
#include "db/qx_connection.h"
#include "db/qx_query.h"
#include "db/qx_sql.h"
#include "platform/fbclient/fbclient.h"
#include "test_support/firebird_test_db.h"
#include "test_support/loopback_server.h"
#include "test_support/run_command.h"

namespace qx {
namespace {

using qx_test::FirebirdTestDb;
using qx_test::FirebirdTestServer;

// The error `work` raises; fails the test when it raises none.
std::exception_ptr ErrorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception&) {
        return std::current_exception();
    }
    ADD_FAILURE() << "no error";
    return nullptr;
}

struct Case {
    const char* name;
    std::exception_ptr error;
    TDbErrorKind kind;
    long code;  // one code the status vector carries
};

// What every case must show: the codes and SQLSTATE at hand, the kind by
// them, and the same one-line reason under the message as its words give.
void CheckCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.error);
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            const EFbError* fb = FindFbError(e);
            ASSERT_NE(fb, nullptr) << ToUtf8(ExceptionMessage(e));
            EXPECT_TRUE(fb->HasCode(c.code)) << ToUtf8(fb->Message());
            EXPECT_EQ(fb->SqlState().size(), 5u) << fb->SqlState();
            EXPECT_EQ(ClassifyDbError(e), c.kind) << ToUtf8(fb->Message());
            const UString message = ExceptionMessage(e);
            EXPECT_EQ(WithDbErrorReason(message, e), WithDbErrorReason(message)) << ToUtf8(message);
        }
    }
}

TEST(DbErrorCodes, RealEmbeddedErrorsCarryTheirCodesAndAreToldByThem)
{
    FirebirdTestDb db;
    db.Exec({u"create table T (ID integer primary key, NAME varchar(5))", u"insert into T values (1, 'a')"});
    TFbConnection con, other, guest;
    db.Apply(con);
    db.Apply(other);
    db.Apply(guest);
    guest.Params().SetValue(u"User_Name", u"VENDEG");
    con.Open();
    other.Open();
    guest.Open();
    auto exec = [](TFbConnection& on, const char16_t* sql) { return [&on, sql] { on.ExecSQL(sql); }; };

    std::vector<Case> cases;
    cases.push_back(
        {"table unknown", ErrorOf(exec(con, u"select * from NINCS")), TDbErrorKind::TableMissing, 335544580});
    cases.push_back({"no permission", ErrorOf(exec(guest, u"select * from T")), TDbErrorKind::NoPrivilege, 335544352});
    con.StartTransaction();
    con.ExecSQL(u"update T set NAME = 'b' where ID = 1");
    other.StartTransaction();
    cases.push_back({"lock conflict", ErrorOf(exec(other, u"update T set NAME = 'c' where ID = 1")),
                     TDbErrorKind::LockConflict, 335544336});
    other.Rollback();
    con.Commit();
    // The client layer's own check of a too long text raises the server's error.
    cases.push_back({"string truncation", ErrorOf([&] {
                         TFbQuery q(&con);
                         q.SQL().SetText(u"insert into T (ID, NAME) values (2, :NAME)");
                         q.ParamByName(u"NAME").SetAsString(u"hosszu szoveg");
                         q.ExecSQL();
                     }),
                     TDbErrorKind::Other, 335544321});
    cases.push_back({"no file", ErrorOf([&] {
                         TFbConnection missing;
                         db.Apply(missing);
                         missing.Params().SetValue(u"Database", db.Folder().Path(u"nincs/user.fdb"));
                         missing.Open();
                     }),
                     TDbErrorKind::DatabaseMissing, 335544344});
    // The other attachment is ended by the administrator (as a server
    // shutdown ends it): its next statement meets the shutdown.
    con.ExecSQL(u"delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    cases.push_back(
        {"connection shutdown", ErrorOf(exec(other, u"select * from T")), TDbErrorKind::ConnectionLost, 335544856});
    CheckCases(cases);
    IgnoreErrors("the attachments are gone already", [&] { other.Close(); });
    IgnoreErrors("the attachments are gone already", [&] { guest.Close(); });
    con.Close();
}

TEST(DbErrorCodes, AnUnreachableServerIsToldByTheCodesAndTheSystemError)
{
    FirebirdTestDb db;
    const ClosedPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    auto connectTo = [&](const UString& database) {
        return ErrorOf([&] {
            TFbConnection con;
            db.Apply(con);
            con.Params().SetValue(u"Database", database);
            con.Open();
        });
    };
    const UString refusedAt = FirebirdTestServer::DatabaseName(refusing.Port(), db.DatabasePath());
    const std::exception_ptr refused = connectTo(refusedAt);
    // The client names no system error for a refused port: the codes say
    // only that the server is unreachable, and the explanation's own
    // connect to the port tells the refusal.
    CheckCases({
        {"refused", refused, TDbErrorKind::ServerUnreachable, 335544721},
        {"no such host", connectTo(u"nincs-ilyen-gep.invalid:" + db.DatabasePath()), TDbErrorKind::HostNotFound,
         335544721},
    });
    try {
        std::rethrow_exception(refused);
    } catch (const std::exception& e) {
        const UString text = DbErrorExplanation(e, {refusedAt, u"SYSDBA", u"", false});
        EXPECT_NE(text.find(U("A kiszolgáló elutasította a kapcsolatot: 127.0.0.1:") + IntToStr(refusing.Port())),
                  UString::npos)
            << ToUtf8(text);
    }
}

// The database layer and the import's steps wrap the client's error in
// general ones; its codes stay reachable, and so does its kind.
TEST(DbErrorCodes, TheCodesSurviveTheLayersThatWrapTheError)
{
    FirebirdTestDb db;
    TqxConnection con;
    con.initConnection(QxDbFirebird, db.DatabasePath(), FirebirdTestDb::UserName(), FirebirdTestDb::Password(),
                       u"WIN1250", QxTrReadCommitted, nullptr);
    con.SetConnected(true);
    TqxSQL q(&con);
    const std::exception_ptr layer = ErrorOf([&] { q.openSql(u"select ADAT from USERCNF"); });
    const std::exception_ptr step =
        ErrorOf([&] { AddingDbErrorReason([&] { return q.openSql(u"select ADAT from USERCNF"); }); });
    const std::exception_ptr opened =
        ErrorOf([&] { TqxSQL::createAndOpen(nullptr, &con, u"select ADAT from USERCNF"); });
    const std::exception_ptr query = ErrorOf([&] { TqxQuery::createAndOpen(&con, u"select ADAT from USERCNF"); });
    const std::exception_ptr script = ErrorOf(
        [&] { con.executeScript(u"select 1 from RDB$DATABASE;select ADAT from USERCNF;", u';', false, false); });
    CheckCases({{"layer", layer, TDbErrorKind::TableMissing, 335544580},
                {"statement made and opened", opened, TDbErrorKind::TableMissing, 335544580},
                {"query made and opened", query, TDbErrorKind::TableMissing, 335544580},
                {"script", script, TDbErrorKind::TableMissing, 335544580}});
    try {
        std::rethrow_exception(step);
    } catch (const EDatabaseError& e) {
        // The explanation is the message; the error underneath keeps its codes.
        EXPECT_TRUE(e.Message().starts_with(U("Az adatbázisból hiányzik egy tábla"))) << ToUtf8(e.Message());
        const EFbError* fb = FindFbError(e);
        ASSERT_NE(fb, nullptr);
        EXPECT_TRUE(fb->HasCode(335544580));
        EXPECT_EQ(fb->SqlState(), "42S02");
        EXPECT_EQ(ClassifyDbError(e), TDbErrorKind::TableMissing);
    }
    con.SetConnected(false);
}

// A database set read-only: the write meets the server's refusal.
TEST(DbErrorCodes, AReadOnlyDatabaseIsToldByItsCode)
{
    FirebirdTestDb db;
    db.Exec({u"create table T (ID integer)"});
    const qx_test::CommandResult gfix =
        qx_test::RunCommand("/usr/bin/gfix", {"-user", "SYSDBA", "-mode", "read_only", ToUtf8(db.DatabasePath())});
    ASSERT_EQ(gfix.exitCode, 0) << gfix.out << gfix.err;
    TFbConnection con;
    db.Apply(con);
    con.Open();
    CheckCases({{"read-only", ErrorOf([&] { con.ExecSQL(u"insert into T values (1)"); }),
                 TDbErrorKind::DatabaseReadOnly, 335544765}});
    con.Close();
}

// The lock-user registration's box gets the error it reports, with its codes.
TEST(DbErrorCodes, TheLockUserBoxGetsTheErrorItReports)
{
    FirebirdTestDb db;
    db.Exec(
        {u"CREATE TABLE LOCKUSER (USERID INTEGER NOT NULL, USERNAME VARCHAR (25), APPID SMALLINT, "
         u"REMOTEADDR VARCHAR(255), PLOMEKUSERNAME VARCHAR(25), MONATTID INTEGER, CONSTRAINT PK_LOCKUSER "
         u"PRIMARY KEY (USERID), CONSTRAINT CK_NONE CHECK (USERID < 0))"});
    std::vector<std::vector<long>> codes;
    SetDbErrorMessageHandler([&](UStringView, const std::exception* cause) {
        const EFbError* fb = cause ? FindFbError(*cause) : nullptr;
        codes.push_back(fb ? fb->Codes() : std::vector<long>{});
    });
    TqxConnection con;
    con.initConnection(QxDbFirebird, db.DatabasePath(), FirebirdTestDb::UserName(), FirebirdTestDb::Password(),
                       u"WIN1250", QxTrReadCommitted, nullptr);
    con.SetConnected(true);
    con.SetConnected(false);
    SetDbErrorMessageHandler(nullptr);
    ASSERT_EQ(codes.size(), 1u);
    // "Operation violates CHECK constraint".
    EXPECT_NE(std::find(codes[0].begin(), codes[0].end(), 335544558L), codes[0].end());
}

// Against a real server: a refused login.
TEST(DbErrorCodes, AServerRefusesAWrongPasswordByItsCode)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    FirebirdTestDb db;
    CheckCases({{"wrong password", ErrorOf([&] {
                     TFbConnection con;
                     db.Apply(con);
                     con.Params().SetValue(u"Database", FirebirdTestServer::DatabaseName(port, db.DatabasePath()));
                     con.Params().SetValue(u"Password", FirebirdTestServer::Password() + u"x");
                     con.Open();
                 }),
                 TDbErrorKind::LoginRefused, 335544472}});
}

}  // namespace
}  // namespace qx
