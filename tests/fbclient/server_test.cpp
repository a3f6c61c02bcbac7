// Against a real Firebird server on 127.0.0.1 (scripts/fb-test-server.sh);
// skipped when TARVELO_FB_SERVER_PORT is not set.
#include <gtest/gtest.h>

#include "platform/fbclient/fbclient.h"
#include "test_support/firebird_test_db.h"

namespace {

using qx::TFbConnection;
using qx::TFbQuery;
using qx::UString;

// Exercises the Firebird client against a live server, with ApplyServer supplying the shared TCP
// connection parameters for both tests. The first test creates a database in one connection, then
// reopens it to check the remote protocol, a round trip of accented text through WIN1250, and a
// nested transaction. The second test expects a wrong password to throw EFbError and leave the
// connection closed.
void ApplyServer(TFbConnection& con, int port, const UString& path)
{
    con.SetDriverName(u"FB");
    con.Params().SetValue(u"Database", path);
    con.Params().SetValue(u"Server", u"127.0.0.1");
    con.Params().SetValue(u"Port", qx::IntToStr(port));
    con.Params().SetValue(u"User_Name", u"SYSDBA");
    con.Params().SetValue(u"Password", qx_test::FirebirdTestServer::Password());
    con.Params().SetValue(u"CharacterSet", u"WIN1250");
    con.Params().SetValue(u"SQLDialect", u"3");
}

TEST(FbServer, CreatesWritesAndReadsOverTcp)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    TempDir dir;
    const UString path = dir.Path(u"server.fdb");
    {
        // Scoped so the creating connection is destroyed before the same path is reopened below.
        TFbConnection con;
        ApplyServer(con, port, path);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Open();
        con.ExecSQL(u"create table T (ID integer not null primary key, NAME varchar(30))");
        con.Close();
    }
    TFbConnection con;
    ApplyServer(con, port, path);
    // Passed through IBAdvanced so this attachment runs without wire compression.
    con.Params().SetValue(u"IBAdvanced", u"Config=WireCompression=false");
    con.Open();
    TFbQuery q(&con);
    // current_connection limits the monitoring table to this attachment's own row, so field 0
    // reports its protocol.
    q.SQL().SetText(u"select mon$remote_protocol from mon$attachments where mon$attachment_id = current_connection");
    q.Open();
    EXPECT_EQ(qx::Trim(q.Fields(0)->AsString()), u"TCPv4");
    q.Close();

    const UString hu = qx::U("Őszi árvíztűrő");
    con.StartTransaction();
    // returning NAME lets Open read the stored value back, so the comparison checks the charset
    // conversion in both directions.
    q.SQL().SetText(u"insert into T (ID, NAME) values (:ID, :NAME) returning NAME");
    q.ParamByName(u"ID").SetAsInteger(1);
    q.ParamByName(u"NAME").SetAsString(hu);
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), hu);
    q.Close();
    con.StartTransaction();
    con.ExecSQL(u"insert into T (ID, NAME) values (2, 'x')");
    con.Rollback();  // the save point only
    con.Commit();

    q.SQL().SetText(u"select ID, NAME from T order by ID");
    q.Open();
    EXPECT_EQ(q.FieldByName(u"ID")->AsInteger(), 1);
    EXPECT_EQ(q.FieldByName(u"NAME")->AsString(), hu);
    // After row 1, Next must reach Eof, which shows that the insert of row 2 did not survive the
    // commit.
    q.Next();
    EXPECT_TRUE(q.Eof());
    q.Close();
    con.Close();
}

TEST(FbServer, WrongPasswordIsRefused)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    TempDir dir;
    TFbConnection con;
    ApplyServer(con, port, dir.Path(u"none.fdb"));
    // Only the password differs from working parameters, so the refusal points at authentication.
    con.Params().SetValue(u"Password", qx_test::FirebirdTestServer::Password() + u"-wrong");
    con.Params().SetValue(u"OpenMode", u"Create");
    EXPECT_THROW(con.Open(), qx::EFbError);
    EXPECT_FALSE(con.Connected());
}

}  // namespace
