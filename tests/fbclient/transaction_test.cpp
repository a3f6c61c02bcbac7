// Transactions: levels as save points, read-only transactions, no-wait lock
// conflicts and the commit and rollback rules.
#include <gtest/gtest.h>

#include "platform/fbclient/fbclient.h"
#include "test_support/firebird_test_db.h"

namespace {

using qx::TFbConnection;
using qx::TFbQuery;
using qx::TFbTransaction;
using qx::UString;

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.Exec({u"create table T (ID integer not null primary key, NAME varchar(20))"});
        db.Apply(con);
        db.Apply(other);
        con.Open();
        other.Open();
    }

    // The IDs another connection sees, committed only.
    UString CommittedIds()
    {
        TFbQuery q(&other);
        q.SQL().SetText(u"select coalesce(list(ID, ','), '') from (select ID from T order by ID)");
        q.Open();
        return q.Fields(0)->AsString();
    }

    UString OwnIds()
    {
        TFbQuery q(&con);
        q.SQL().SetText(u"select coalesce(list(ID, ','), '') from (select ID from T order by ID)");
        q.Open();
        return q.Fields(0)->AsString();
    }

    qx_test::FirebirdTestDb db;
    TFbConnection con;
    TFbConnection other;
};

TEST_F(TransactionTest, NestedLevelsAreSavePointsOfOneTransaction)
{
    con.StartTransaction();
    con.ExecSQL(u"insert into T (ID) values (1)");
    con.StartTransaction();
    EXPECT_EQ(con.DefaultTransaction()->NestingLevel(), 2);
    con.ExecSQL(u"insert into T (ID) values (2)");
    con.Rollback();  // undoes the inner level only
    EXPECT_TRUE(con.InTransaction());
    EXPECT_EQ(OwnIds(), u"1");

    con.StartTransaction();
    con.ExecSQL(u"insert into T (ID) values (3)");
    con.Commit();  // releases the save point, nothing is committed yet
    EXPECT_TRUE(con.InTransaction());
    EXPECT_EQ(CommittedIds(), u"");
    con.Commit();
    EXPECT_FALSE(con.InTransaction());
    EXPECT_EQ(CommittedIds(), u"1,3");
}

TEST_F(TransactionTest, RollingBackTheOuterLevelUndoesEverything)
{
    con.StartTransaction();
    con.ExecSQL(u"insert into T (ID) values (1)");
    con.StartTransaction();
    con.StartTransaction();
    con.ExecSQL(u"insert into T (ID) values (2)");
    con.Commit();
    con.Commit();
    con.Rollback();
    EXPECT_FALSE(con.InTransaction());
    EXPECT_EQ(OwnIds(), u"");
}

TEST_F(TransactionTest, CommitAndRollbackWithoutATransactionDoNothing)
{
    TFbTransaction tr(&con);
    tr.Commit();
    tr.Rollback();
    tr.CommitRetaining();
    EXPECT_FALSE(tr.Active());
    EXPECT_EQ(tr.NestingLevel(), 0);
}

TEST_F(TransactionTest, NestingCanBeSwitchedOff)
{
    TFbTransaction tr(&con);
    tr.Options().EnableNested = false;
    tr.StartTransaction();
    EXPECT_THROW(tr.StartTransaction(), qx::EDatabaseError);
    EXPECT_EQ(tr.NestingLevel(), 1);
    tr.Commit();
}

TEST_F(TransactionTest, RetainingKeepsTheTransactionOpen)
{
    TFbTransaction tr(&con);
    tr.StartTransaction();
    TFbQuery q(&con);
    q.SetTransaction(&tr);
    q.SQL().SetText(u"insert into T (ID) values (:ID)");
    q.ParamByName(u"ID").SetAsInteger(1);
    q.ExecSQL();
    tr.CommitRetaining();
    EXPECT_TRUE(tr.Active());
    EXPECT_EQ(CommittedIds(), u"1");
    q.ParamByName(u"ID").SetAsInteger(2);
    q.ExecSQL();
    tr.RollbackRetaining();
    EXPECT_TRUE(tr.Active());
    tr.Commit();
    EXPECT_EQ(CommittedIds(), u"1");
}

TEST_F(TransactionTest, ReadOnlyTransactionRefusesWrites)
{
    TFbTransaction tr(&con);
    tr.Options().ReadOnly = true;
    tr.StartTransaction();
    TFbQuery q(&con);
    q.SetTransaction(&tr);
    q.SQL().SetText(u"insert into T (ID) values (1)");
    EXPECT_THROW(q.ExecSQL(), qx::EFbError);
    q.SQL().SetText(u"select count(*) from T");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsInteger(), 0);
    q.Close();
    tr.Commit();
}

TEST_F(TransactionTest, LockConflictIsReportedAtOnceWithoutLockWait)
{
    con.ExecSQL(u"insert into T (ID, NAME) values (1, 'a')");
    con.StartTransaction();
    con.ExecSQL(u"update T set NAME = 'b' where ID = 1");
    other.StartTransaction();
    try {
        other.ExecSQL(u"update T set NAME = 'c' where ID = 1");
        FAIL() << "the second update went through";
    } catch (const qx::EFbError& e) {
        EXPECT_NE(e.Message().find(u"update conflicts with concurrent update"), UString::npos) << e.what();
    }
    other.Rollback();
    con.Commit();
}

TEST_F(TransactionTest, ReadCommittedSeesOtherCommitsWhileSnapshotDoesNot)
{
    TFbTransaction rc(&con), snap(&con);
    snap.Options().Isolation = qx::xiSnapshot;
    rc.StartTransaction();
    snap.StartTransaction();
    TFbQuery a(&con), b(&con);
    a.SetTransaction(&rc);
    b.SetTransaction(&snap);
    a.SQL().SetText(u"select count(*) from T");
    b.SQL().SetText(u"select count(*) from T");
    other.ExecSQL(u"insert into T (ID) values (1)");
    a.Open();
    b.Open();
    EXPECT_EQ(a.Fields(0)->AsInteger(), 1);
    EXPECT_EQ(b.Fields(0)->AsInteger(), 0);
    a.Close();
    b.Close();
    rc.Commit();
    snap.Commit();
}

TEST_F(TransactionTest, CursorsOfOneTransactionShareIt)
{
    for (int i = 1; i <= 3; ++i) con.ExecSQL(u"insert into T (ID) values (" + qx::IntToStr(i) + u")");
    TFbTransaction read(&con);
    read.Options().ReadOnly = true;
    read.StartTransaction();
    TFbQuery a(&con), b(&con);
    a.SetTransaction(&read);
    b.SetTransaction(&read);
    a.SQL().SetText(u"select ID from T order by ID");
    b.SQL().SetText(u"select ID from T order by ID desc");
    a.Open();
    b.Open();
    a.Next();
    b.Next();
    EXPECT_EQ(a.Fields(0)->AsInteger(), 2);
    EXPECT_EQ(b.Fields(0)->AsInteger(), 2);
    a.Close();
    EXPECT_TRUE(read.Active());
    b.Next();
    EXPECT_EQ(b.Fields(0)->AsInteger(), 1);
    b.Close();
    read.Commit();
}

TEST_F(TransactionTest, AutoStartedTransactionEndsWithTheQuery)
{
    TFbQuery q(&con);
    q.SQL().SetText(u"insert into T (ID) values (1)");
    q.ExecSQL();  // the default options start and commit a transaction around it
    EXPECT_FALSE(con.InTransaction());
    EXPECT_EQ(CommittedIds(), u"1");
    q.SQL().SetText(u"insert into T (ID) values (1)");
    EXPECT_THROW(q.ExecSQL(), qx::EFbError);  // duplicate key: rolled back
    EXPECT_FALSE(con.InTransaction());
    q.SQL().SetText(u"select ID from T");
    q.Open();
    EXPECT_TRUE(con.InTransaction());
    q.Close();
    EXPECT_FALSE(con.InTransaction());
}

TEST_F(TransactionTest, DestroyingAnActiveTransactionRollsItBackAndTellsItsListeners)
{
    TFbTransaction* seen = nullptr;
    {
        TFbTransaction tr(&con);
        int key = 0;
        tr.AddFreeNotification(&key, [&](TFbTransaction* t) { seen = t; });
        tr.StartTransaction();
        TFbQuery q(&con);
        q.SetTransaction(&tr);
        q.SQL().SetText(u"insert into T (ID) values (5)");
        q.ExecSQL();
        EXPECT_EQ(con.Transactions().size(), 2u);  // the internal default one and this
        EXPECT_EQ(seen, nullptr);
    }
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(con.Transactions().size(), 1u);
    EXPECT_EQ(OwnIds(), u"");
}

}  // namespace
