// Connecting, disconnecting and the connection parameters, on embedded databases.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/fbclient/fbclient.h"
#include "platform/run_stop.h"
#include "test_support/firebird_test_db.h"

namespace {

using qx::TFbConnection;
using qx::UString;

int CountRows(TFbConnection& con, std::u16string_view table)
{
    qx::TFbQuery q(&con);
    q.SQL().SetText(u"select count(*) from " + UString(table));
    q.Open();
    int n = q.Fields(0)->AsInteger();
    q.Close();
    return n;
}

TEST(FbConnection, ConnectsToAnEmbeddedDatabaseAndDisconnects)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    EXPECT_FALSE(con.Connected());
    con.Open();
    ASSERT_TRUE(con.Connected());
    EXPECT_EQ(con.CharacterSet(), u"WIN1250");
    qx::TFbQuery q(&con);
    q.SQL().SetText(u"select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), db.DatabasePath());
    q.Close();
    con.Close();
    EXPECT_FALSE(con.Connected());
    con.Open();  // and again
    EXPECT_TRUE(con.Connected());
}

TEST(FbConnection, MySqlDriverFailsAtConnectWithAClearMessage)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    con.SetDriverName(u"MySQL");
    con.Params().SetValue(u"Server", u"127.0.0.1");
    try {
        con.Open();
        FAIL() << "connecting with the MySQL driver succeeded";
    } catch (const qx::EDatabaseError& e) {
        EXPECT_NE(e.Message().find(u"MySQL"), UString::npos) << e.what();
        EXPECT_NE(e.Message().find(u"no MySQL client"), UString::npos) << e.what();
    }
    EXPECT_FALSE(con.Connected());
}

TEST(FbConnection, MissingDatabaseRaisesTheServerError)
{
    TempDir dir;
    qx_test::PrepareEmbeddedFirebird();
    TFbConnection con;
    con.SetDriverName(u"FB");
    con.Params().SetValue(u"Database", dir.Path(u"nothere.fdb"));
    con.Params().SetValue(u"User_Name", u"SYSDBA");
    try {
        con.Open();
        FAIL() << "opened a database that does not exist";
    } catch (const qx::EFbError& e) {
        EXPECT_NE(e.ErrorCode(), 0);
        EXPECT_NE(e.Message().find(u"nothere.fdb"), UString::npos) << e.what();
    }
    EXPECT_FALSE(con.Connected());
}

TEST(FbConnection, IbAdvancedConfigReachesTheClientAndUnknownEntriesAreRefused)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    con.Params().SetValue(u"IBAdvanced", u"Config=WireCompression=false");
    con.Open();
    EXPECT_TRUE(con.Connected());
    con.Close();

    con.Params().SetValue(u"IBAdvanced", u"Config=WireCompression=false;NoSuchEntry=1");
    EXPECT_THROW(con.Open(), qx::EDatabaseError);
    EXPECT_FALSE(con.Connected());
}

TEST(FbConnection, DisconnectEndsOpenTransactionsByTheirDisconnectAction)
{
    qx_test::FirebirdTestDb db;
    db.Exec({u"create table t (a integer)"});
    TFbConnection con;
    db.Apply(con);
    con.Open();

    con.StartTransaction();
    con.StartTransaction();  // a save point inside
    con.ExecSQL(u"insert into t values (1)");
    qx::TFbTransaction undone(&con);
    undone.Options().DisconnectAction = qx::xdRollback;
    undone.StartTransaction();
    qx::TFbQuery q(&con);
    q.SetTransaction(&undone);
    q.SQL().SetText(u"insert into t values (2)");
    q.ExecSQL();
    con.Close();  // the client cannot detach with open transactions: both are ended first
    EXPECT_FALSE(con.InTransaction());
    EXPECT_FALSE(undone.Active());

    con.Open();
    qx::TFbQuery check(&con);
    check.SQL().SetText(u"select list(a) from t");
    check.Open();
    EXPECT_EQ(check.Fields(0)->AsString(), u"1");
}

TEST(FbConnection, DirectExecutionCommitsAtOnceOutsideATransaction)
{
    qx_test::FirebirdTestDb db;
    db.Exec({u"create table t (a integer, b varchar(10))"});
    TFbConnection con, other;
    db.Apply(con);
    db.Apply(other);
    con.Open();
    other.Open();
    EXPECT_EQ(con.ExecSQL(u"insert into t values (:a, :b)", {qx::Variant(7), qx::Variant(u"x")}), 1);
    EXPECT_EQ(CountRows(other, u"t"), 1);

    con.StartTransaction();
    con.ExecSQL(u"insert into t values (8, 'y')");
    EXPECT_EQ(CountRows(other, u"t"), 1);
    con.Commit();
    EXPECT_EQ(CountRows(other, u"t"), 2);
}

TEST(FbConnection, KeepsTrackOfItsDataSetsAndTransactions)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    {
        qx::TFbQuery a(&con), b(&con);
        EXPECT_EQ(con.DataSetCount(), 2);
        EXPECT_EQ(con.DataSets(1), &b);
        con.Open();
        a.SQL().SetText(u"select 1 from rdb$database");
        a.Open();
        con.ReleaseClients();
        EXPECT_FALSE(a.Active());
    }
    EXPECT_EQ(con.DataSetCount(), 0);

    auto query = std::make_unique<qx::TFbQuery>(&con);
    auto tr = std::make_unique<qx::TFbTransaction>(&con);
    query->SetTransaction(tr.get());
    con.SetTransaction(tr.get());
    tr.reset();  // the references fall back
    EXPECT_EQ(con.Transaction(), nullptr);
    EXPECT_EQ(query->Transaction(), nullptr);
    EXPECT_EQ(query->EffectiveTransaction(), con.DefaultTransaction());
}

TEST(FbConnection, ClosedConnectionConnectsOnDemandUnlessAutoConnectIsOff)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    qx::TFbQuery q(&con);
    q.SQL().SetText(u"select 1 from rdb$database");
    q.Open();
    EXPECT_TRUE(con.Connected());
    q.Close();
    con.Close();
    con.ResourceOptions().AutoConnect = false;
    EXPECT_THROW(q.Open(), qx::EDatabaseError);
    EXPECT_FALSE(con.Connected());
}

}  // namespace

// Exits with 0 when every signal was recorded and the connection still answers.
[[noreturn]] void SignalTheConnectedProcess()
{
    qx::InstallStopSignals();
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    con.Open();
    int failures = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        qx::ClearStopRequest();
        ::kill(::getpid(), signal);
        pollfd fd{qx::StopRequestFd(), POLLIN, 0};
        ::poll(&fd, 1, 5000);
        if (qx::StopSignal() != signal) ++failures;
        // Time enough for a shutdown thread to do its work.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        try {
            if (CountRows(con, u"rdb$database") != 1) ++failures;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", strsignal(signal), e.what());
            ++failures;
        }
    }
    con.Close();
    std::fflush(nullptr);
    std::exit(failures == 0 ? 0 : 3);
}

// A stop signal is the program's to act on: the run ends by its own steps
// and its connections stay usable until then. The database client shuts its
// connections down on SIGINT and SIGTERM from a thread of its own when its
// handlers get the signal — and a process that ends meanwhile crashes. The
// client must install its handlers after the program's, as in the program,
// so the check runs in a process of its own.
TEST(FbConnectionDeathTest, StopSignalsLeaveTheConnectionsToTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SignalTheConnectedProcess(), ::testing::ExitedWithCode(0), "");
}
