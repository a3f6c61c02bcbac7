// Statements whose form the server versions treat differently: what a run
// did, as the server's record counts tell it, is the same on each.
#include <gtest/gtest.h>

#include "platform/fbclient/fbclient.h"
#include "test_support/shared_servers.h"
#include "test_support/temp_dir.h"

using qx::TFbConnection;
using qx::TFbQuery;
using qx::UString;

namespace {

class ServerStatements : public ::testing::TestWithParam<const char*> {
protected:
    void Connect(const qx_test::SharedServer& server)
    {
        const UString path = fDir.Path(u"statements.fdb");
        server.Apply(fCon, path);
        fCon.Params().SetValue(u"OpenMode", u"Create");
        fCon.Open();
        fCon.ExecSQL(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
        for (int i = 1; i <= 3; ++i) fCon.ExecSQL(u"INSERT INTO T VALUES (" + qx::IntToStr(i) + u", 'a')");
    }
    int Count(const UString& where)
    {
        TFbQuery q(&fCon);
        q.SQL().SetText(u"SELECT COUNT(*) FROM T WHERE " + where);
        q.Open();
        return q.Fields(0)->AsInteger();
    }
    TempDir fDir;
    TFbConnection fCon;
};

INSTANTIATE_TEST_SUITE_P(Servers, ServerStatements, ::testing::Values("25", "40", "50"));

// A 5.0 server runs UPDATE/DELETE ... RETURNING as a cursor, older ones
// as a singleton: run as a command or opened, the count is the rows it
// changed.
TEST_P(ServerStatements, ReturningCountsTheRowsItChanged)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    Connect(server);
    struct Case {
        const char16_t* sql;
        bool open;
        int affected;
        const char16_t* after;  // a condition ...
        int rows;               // ... that this many rows meet afterwards
    };
    const Case cases[] = {
        {u"UPDATE T SET NAME = 'b' WHERE ID = 1 RETURNING ID, NAME", false, 1, u"NAME = 'b'", 1},
        {u"UPDATE T SET NAME = 'c' WHERE ID = 2 RETURNING NAME", true, 1, u"NAME = 'c'", 1},
        {u"DELETE FROM T WHERE ID = 3 RETURNING ID", false, 1, u"1 = 1", 2},
        {u"DELETE FROM T WHERE ID = 2 RETURNING ID", true, 1, u"1 = 1", 1},
        {u"UPDATE T SET NAME = 'd' WHERE ID = 99 RETURNING ID", false, 0, u"NAME = 'd'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::ToUtf8(c.sql));
        TFbQuery q(&fCon);
        q.SQL().SetText(c.sql);
        if (c.open) {
            q.Open();
            while (!q.Eof()) q.Next();
            q.Close();
        } else {
            q.ExecSQL();
        }
        EXPECT_EQ(q.RowsAffected(), c.affected);
        EXPECT_EQ(Count(c.after), c.rows);
    }
}

}  // namespace
