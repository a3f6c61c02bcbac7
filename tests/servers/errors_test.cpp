// The errors a user can meet from a 4.0 or 5.0 server, as the servers
// really word them through the 3.0 client, and the Hungarian reason line
// the program shows under them.
#include <gtest/gtest.h>

#include "app/db_error_reason.h"
#include "platform/fbclient/fbclient.h"
#include "test_support/shared_servers.h"
#include "test_support/temp_dir.h"

using qx::TFbConnection;
using qx::UString;

namespace {

class NewServerErrors : public ::testing::TestWithParam<const char*> {
protected:
    UString MakeDatabase(const qx_test::SharedServer& server)
    {
        const UString path = fDir.Path(u"errors.fdb");
        TFbConnection con;
        server.Apply(con, path);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Open();
        con.Close();
        return path;
    }
    TempDir fDir;
};

INSTANTIATE_TEST_SUITE_P(Servers, NewServerErrors, ::testing::Values("40", "50"));

// The message of the error a connect with these client settings raises;
// `error` takes the error itself.
UString ConnectError(const qx_test::SharedServer& server, const UString& path, const UString& config,
                     std::exception_ptr* error = nullptr)
{
    TFbConnection con;
    server.Apply(con, path);
    con.Params().SetValue(u"IBAdvanced", u"Config=" + config);
    try {
        con.Open();
    } catch (const qx::EDatabaseError& e) {
        if (error) *error = std::current_exception();
        return e.Message();
    }
    return UString();
}

// The kind of the error `error` holds, told by its codes, and the reason
// shown under `message` for it.
void ExpectKindByCodes(const std::exception_ptr& error, const UString& message, qx::TDbErrorKind kind)
{
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const qx::EFbError* fb = qx::FindFbError(e);
        ASSERT_NE(fb, nullptr);
        EXPECT_FALSE(fb->Codes().empty());
        EXPECT_EQ(qx::ClassifyDbError(e), kind) << qx::ToUtf8(message);
        EXPECT_EQ(qx::WithDbErrorReason(message, e), qx::WithDbErrorReason(message));
    }
}

TEST_P(NewServerErrors, ConnectRefusalsGetTheirHungarianReason)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const UString path = MakeDatabase(server);
    struct Case {
        const char16_t* config;
        qx::TDbErrorKind kind;
        const char* reason;
    } cases[] = {
        // The server takes Srp256 only; the client offers the old method.
        {u"AuthClient=Legacy_Auth", qx::TDbErrorKind::AuthMismatch, "bejelentkezési módját"},
        // The server requires wire encryption; the client refuses it.
        {u"WireCrypt=Disabled", qx::TDbErrorKind::WireCryptRefused, "titkosításában"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::ToUtf8(c.config));
        std::exception_ptr error;
        const UString message = ConnectError(server, path, c.config, &error);
        ASSERT_FALSE(message.empty()) << "connected";
        EXPECT_EQ(qx::ClassifyDbError(message), c.kind) << qx::ToUtf8(message);
        ExpectKindByCodes(error, message, c.kind);
        const UString shown = qx::WithDbErrorReason(message);
        EXPECT_TRUE(shown.starts_with(message));
        EXPECT_NE(qx::ToUtf8(shown).find(c.reason), std::string::npos) << qx::ToUtf8(shown);
    }
}

TEST_P(NewServerErrors, AnUnknownTypeGetsItsReasonAndAWideNumberReads)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const UString path = MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, path);
    con.Open();
    std::exception_ptr error;
    auto errorOf = [&](const UString& sql) {
        qx::TFbQuery q(&con);
        q.SQL().SetText(sql);
        error = nullptr;
        try {
            q.Open();
            while (!q.Eof()) q.Next();
        } catch (const qx::EDatabaseError& e) {
            error = std::current_exception();
            return e.Message();
        }
        return UString();
    };
    // A number of more than 18 digits is read like any other.
    EXPECT_EQ(qx::ToUtf8(errorOf(u"SELECT CAST(1E30 AS NUMERIC(38,2)) AS SOK FROM RDB$DATABASE")), "");

    // A session that asks for the server's own types gets one the client
    // does not know.
    con.ExecSQL(u"SET BIND OF INT128 TO NATIVE");
    const UString unknown = errorOf(u"SELECT CAST(1 AS INT128) FROM RDB$DATABASE");
    EXPECT_EQ(qx::ClassifyDbError(unknown), qx::TDbErrorKind::UnknownDataType) << qx::ToUtf8(unknown);
    ExpectKindByCodes(error, unknown, qx::TDbErrorKind::UnknownDataType);
    EXPECT_NE(qx::ToUtf8(qx::DbErrorReason(unknown)).find("nem ismer"), std::string::npos);
    con.Close();
}

// Refused rights and a missing table, as the 4.0 and 5.0 servers send them:
// known by their codes, and the codes the 3.0 client has no words for
// carry the server's message with the code's number and name.
TEST_P(NewServerErrors, RightsAndTablesAreKnownByTheirCodes)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const UString path = MakeDatabase(server);
    const UString account = u"QXERRORS" + qx::FromUtf8(GetParam());
    {
        TFbConnection con;
        server.Apply(con, path);
        con.Open();
        con.ExecSQL(u"CREATE TABLE T (A INTEGER)");
        con.ExecSQL(u"CREATE OR ALTER USER " + account + u" PASSWORD 'hibak' USING PLUGIN Srp");
        con.Close();
    }
    struct Case {
        const char* name;
        bool asAccount;
        const char16_t* sql;
        qx::TDbErrorKind kind;
        std::string words;  // the server's words as shown
    } cases[] = {
        {"no right to insert", true, u"INSERT INTO T (A) VALUES (1)", qx::TDbErrorKind::NoPrivilege,
         "no permission for INSERT access to TABLE T\r\nEffective user is " + qx::ToUtf8(account) +
             " (335545254, isc_effective_user)"},
        {"no right to create a table", true, u"CREATE TABLE LOCKUSER (A INTEGER)", qx::TDbErrorKind::NoPrivilege,
         "No permission for CREATE TABLE operation (335545264, isc_dyn_no_create_priv)"},
        {"no such table", false, u"SELECT * FROM NINCS", qx::TDbErrorKind::TableMissing, "Table unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFbConnection con;
        server.Apply(con, path);
        if (c.asAccount) {
            con.Params().SetValue(u"User_Name", account);
            con.Params().SetValue(u"Password", u"hibak");
        }
        con.Open();
        std::exception_ptr error;
        UString message;
        try {
            con.ExecSQL(c.sql);
        } catch (const qx::EDatabaseError& e) {
            error = std::current_exception();
            message = e.Message();
        }
        con.Close();
        ASSERT_TRUE(error);
        EXPECT_NE(qx::ToUtf8(message).find(c.words), std::string::npos) << qx::ToUtf8(message);
        EXPECT_EQ(qx::ToUtf8(message).find("unknown ISC error"), std::string::npos) << qx::ToUtf8(message);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            EXPECT_EQ(qx::ClassifyDbError(e), c.kind) << qx::ToUtf8(message);
        }
    }
    TFbConnection con;
    server.Apply(con, path);
    con.Open();
    con.ExecSQL(u"DROP USER " + account + u" USING PLUGIN Srp");
    con.Close();
}

TEST(NewServerErrorTexts, EachKindHasItsReason)
{
    struct Case {
        const char* message;
        qx::TDbErrorKind kind;
    } cases[] = {
        {"Error occurred during login, please check server firebird.log for details", qx::TDbErrorKind::AuthMismatch},
        {"Incompatible wire encryption levels requested on client and server", qx::TDbErrorKind::WireCryptRefused},
        {"Dynamic SQL Error\r\n-SQL error code = -804\r\n-Data type unknown", qx::TDbErrorKind::UnknownDataType},
        {"The server (LI-V5.0.4) does not know the time zone \"X/Y\" chosen for the session",
         qx::TDbErrorKind::TimeZoneUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const UString message = qx::FromUtf8(c.message);
        EXPECT_EQ(qx::ClassifyDbError(message), c.kind);
        EXPECT_NE(qx::DbErrorReason(message), message);
    }
}

}  // namespace
