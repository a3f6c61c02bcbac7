// The virtual steps a layer above overrides: connect and disconnect, opening
// (a failed open may be run again), moving and preparing.
#include <gtest/gtest.h>

#include "platform/fbclient/fbclient.h"
#include "test_support/firebird_test_db.h"

namespace {

using qx::UString;

// Connection that records, in call order, each SetConnected value and each DoConnect and
// DoDisconnect hook, then hands on to the base class, so a test can see which path opening and
// closing take.
class StepConnection : public qx::TFbConnection {
public:
    std::vector<std::string> steps;
    // The step is pushed before the base call, so "set-true" lands ahead of the "connect" that the
    // base call then triggers.
    void SetConnected(bool value) override
    {
        steps.push_back(value ? "set-true" : "set-false");
        TFbConnection::SetConnected(value);
    }

protected:
    void DoConnect() override
    {
        steps.push_back("connect");
        TFbConnection::DoConnect();
    }
    void DoDisconnect() override
    {
        steps.push_back("disconnect");
        TFbConnection::DoDisconnect();
    }
};

// Retries an open that failed on an empty text for a number with 0 instead.
class RetryQuery : public qx::TFbQuery {
public:
    using TFbQuery::TFbQuery;
    int opens = 0;
    int moves = 0;
    int prepares = 0;
    // Adds the requested distance rather than the rows actually moved, so a single Next counts as
    // 1.
    int MoveBy(int distance) override
    {
        moves += distance;
        return TFbQuery::MoveBy(distance);
    }
    // Counts only a change from unprepared to prepared; asking for a prepared state the query
    // already has adds nothing.
    void SetPrepared(bool value) override
    {
        if (value && !Prepared()) ++prepares;
        TFbQuery::SetPrepared(value);
    }

protected:
    // Any error other than a conversion error is rethrown untouched; on one, every parameter
    // holding empty text becomes 0 and the open runs exactly once more, both attempts counted in
    // opens.
    void InternalOpen() override
    {
        ++opens;
        try {
            TFbQuery::InternalOpen();
        } catch (const qx::EDatabaseError& e) {
            if (e.Message().find(u"conversion error from string") == UString::npos) throw;
            for (int i = 0; i < Params().Count(); ++i)
                if (Params()[i].AsString().empty()) Params()[i].SetValue(qx::Variant(0));
            ++opens;
            TFbQuery::InternalOpen();
        }
    }
};

// The first Open connects the closed connection on demand, through SetConnected(true) and then
// DoConnect; Close goes through SetConnected(false) and then DoDisconnect.
TEST(FbHooks, AutoConnectAndDisconnectGoThroughTheOverrides)
{
    qx_test::FirebirdTestDb db;
    StepConnection con;
    db.Apply(con);
    qx::TFbQuery q(&con);
    q.SQL().SetText(u"select 1 from rdb$database");
    q.Open();
    q.Close();
    con.Close();
    EXPECT_EQ(con.steps, (std::vector<std::string>{"set-true", "connect", "set-false", "disconnect"}));
}

TEST(FbHooks, AFailedOpenCanBeRunAgainByTheOverride)
{
    qx_test::FirebirdTestDb db;
    db.Exec({u"create table T (ID integer)", u"insert into T values (0)"});
    qx::TFbConnection con;
    db.Apply(con);
    con.Open();
    RetryQuery q(&con);
    q.SQL().SetText(u"select count(*) from T where ID = :ID");
    q.ParamByName(u"ID").SetAsString(u"");
    // The empty text fails the first try; the retry with ID = 0 matches the one inserted row, so
    // count(*) gives 1.
    q.Open();
    EXPECT_EQ(q.opens, 2);
    EXPECT_EQ(q.prepares, 1);  // the second try reuses the prepared statement
    EXPECT_EQ(q.Fields(0)->AsInteger(), 1);
    q.Next();
    EXPECT_EQ(q.moves, 1);
    EXPECT_TRUE(q.Eof());
    q.Close();
    // After Close, no transaction started for the query is left open on the connection.
    EXPECT_FALSE(con.InTransaction());
}

}  // namespace
