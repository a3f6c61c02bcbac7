// The layer against a real Firebird server on 127.0.0.1 (skipped when the
// test command did not start one).
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "diag/activation_listener.h"
#include "platform/error_handling.h"

using namespace qx;
using qx_test::FirebirdTestDb;
using qx_test::FirebirdTestServer;

namespace {

// Builds an unconnected layer connection to the test server's database. It logs in as SYSDBA with
// the WIN1250 character set and read-committed transactions. The given name becomes the
// connection's name, so the two attachments of one test can be told apart.
std::unique_ptr<TqxConnection> serverConnection(int port, const FirebirdTestDb& db, UStringView name)
{
    auto c = std::make_unique<TqxConnection>();
    c->SetName(UString(name));
    c->initConnection(QxDbFirebird, FirebirdTestServer::DatabaseName(port, db.DatabasePath()), u"SYSDBA",
                      FirebirdTestServer::Password(), u"WIN1250", QxTrReadCommitted, nullptr);
    return c;
}

}  // namespace

TEST(Server, TwoAttachmentsRegisterAndStoreHungarianText)
{
    // Supplies the `port` variable that the connections below use.
    TARVELO_REQUIRE_FB_SERVER(port);
    FirebirdTestDb db;
    db.Exec({u"create table UZAAR (UZAID integer, DATUM date, UZAAR double precision, UZANEV varchar(30))"});
    auto a = serverConnection(port, db, u"Quorvex");
    auto b = serverConnection(port, db, u"Masik");
    a->SetConnected(true);
    b->SetConnected(true);
    // Connecting registers a lock user for each attachment, so the two ids differ even though both
    // log in as the same SYSDBA account.
    EXPECT_NE(a->lockUserId(), b->lockUserId());

    // Ő and Ű lie outside ASCII but are in WIN1250. Reading this text back through the other
    // attachment checks the conversion in both directions.
    const UString name = U("Gázolaj ŐŰ");
    TqxSQL w(a.get());
    w.setSqlText(u"INSERT INTO UZAAR (UZAID, DATUM, UZAAR, UZANEV) VALUES (:UZAID, :DATUM, :UZAAR, :UZANEV)");
    setParamAsInteger(w.ParamByName(u"UZAID"), 2);
    w.ParamByName(u"DATUM").SetAsDate(EncodeDate(2026, 2, 1));
    setParamAsFloat(w.ParamByName(u"UZAAR"), 612.5);
    setParamAsString(w.ParamByName(u"UZANEV"), name);
    // No transaction was started on `a`, so the insert is committed before ExecQuery returns. That
    // is why `b` can read the row at once.
    w.ExecQuery();

    // The other attachment sees the committed row and both lock users.
    TqxSQL r(b.get());
    r.setSqlText(u"SELECT UZAAR, UZANEV FROM UZAAR WHERE UZAID = :ID");
    setParamAsInteger(r.ParamByName(u"ID"), 2);
    r.ExecQuery();
    ASSERT_FALSE(r.Eof());
    EXPECT_DOUBLE_EQ(getFieldAsFloat(getFieldByName(r, u"UZAAR")), 612.5);
    EXPECT_EQ(getFieldAsString(getFieldByName(r, u"UZANEV")), name);
    r.Close();
    // LOCKUSER holds one row per connected attachment, so both `a` and `b` are counted here.
    EXPECT_TRUE(r.openSql(u"select count(*) from LOCKUSER"));
    EXPECT_EQ(getFieldAsInteger(r.Fields(0)), 2);
    r.Close();

    a->SetConnected(false);
    // Disconnecting `a` removed its lock user row, leaving only the row of `b`.
    EXPECT_TRUE(r.openSql(u"select count(*) from LOCKUSER"));
    EXPECT_EQ(getFieldAsInteger(r.Fields(0)), 1);
    r.Close();
    b->SetConnected(false);
}

TEST(Server, ALockConflictIsReportedAtOnce)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    FirebirdTestDb db;
    db.Exec({u"create table T (ID integer not null primary key, N integer)", u"insert into T values (1, 0)"});
    auto a = serverConnection(port, db, u"A");
    auto b = serverConnection(port, db, u"B");
    a->SetConnected(true);
    b->SetConnected(true);
    // The connection transaction keeps the update below uncommitted, so `a` holds the row lock
    // until `a->commit()`.
    a->startTransaction(u"holds the row");
    TqxSQL wa(a.get());
    wa.setSqlText(u"update T set N = 1 where ID = 1");
    wa.ExecQuery();
    TqxSQL wb(b.get());
    wb.setSqlText(u"update T set N = 2 where ID = 1");
    // The conflicting update must throw rather than wait. `a` commits only after this line on the
    // same thread, so a waiting update would never return.
    EXPECT_THROW(wb.ExecQuery(), Exception);
    // After the failure the statement holds no transaction layer, which lets the same statement
    // run again below.
    EXPECT_EQ(wb.transactionLayerOwner(), qxtrl_none);
    a->commit();
    // With `a` committed, the same statement succeeds in a fresh layer, and its value 2 replaces
    // the 1 written by `a`.
    wb.ExecQuery();
    TqxSQL r(b.get());
    EXPECT_TRUE(r.openSql(u"select N from T where ID = 1"));
    EXPECT_EQ(getFieldAsInteger(r.Fields(0)), 2);
}

// An account that may not create the missing lock tables: the connect
// fails on the first attempt, which is not repeated (only what a creator
// connecting at the same moment causes is worth looking at again).
TEST(Server, ALastingLockTableErrorIsNotRetried)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    FirebirdTestDb db;
    // This account gets no right to create tables, so it cannot create the lock tables itself.
    const UString user = u"QXNOLOCKTABLES";
    // Made through a plain client connection: a connection of the layer
    // would create the lock tables as SYSDBA.
    auto asSysdba = [&](const UString& sql) {
        // Each call opens its own attachment, runs one statement and closes it again.
        TFbConnection admin;
        admin.SetDriverName(u"FB");
        admin.Params().SetValue(u"Database", FirebirdTestServer::DatabaseName(port, db.DatabasePath()));
        admin.Params().SetValue(u"User_Name", u"SYSDBA");
        admin.Params().SetValue(u"Password", FirebirdTestServer::Password());
        admin.Open();
        admin.ExecSQL(sql);
        admin.Close();
    };
    asSysdba(u"CREATE OR ALTER USER " + user + u" PASSWORD 'nincsjog' USING PLUGIN Srp");
    // A listener of our own counts the statements the connect runs.
    auto previous = std::move(dbActivationListener);
    auto list = std::make_unique<TActivationListenerToList>();
    // The limit is raised to 1000 items so that the statements run during the connect fit into the
    // list.
    list->SetMaxListItemCount(1000);
    dbActivationListener = std::move(list);
    UString error;
    {
        auto c = std::make_unique<TqxConnection>();
        c->initConnection(QxDbFirebird, FirebirdTestServer::DatabaseName(port, db.DatabasePath()), user, u"nincsjog",
                          u"WIN1250", QxTrReadCommitted, nullptr);
        c->SetLogOperations(qxDlmManual);
        try {
            c->SetConnected(true);
        } catch (const std::exception& e) {
            error = ExceptionMessage(e);
        }
    }
    const UString seen = dbActivationListener->getStoredDataToText();
    dbActivationListener = std::move(previous);
    asSysdba(u"DROP USER " + user + u" USING PLUGIN Srp");
    // The reported error names the LOCKUSER table that the account could not create.
    EXPECT_NE(error.find(u"LOCKUSER"), UString::npos) << ToUtf8(error);
    // Each search restarts one character past the previous hit. One create attempt gives 1; a
    // repeated attempt would give 2.
    std::size_t creates = 0;
    for (auto at = seen.find(u"CREATE TABLE LOCKUSER"); at != UString::npos;
         at = seen.find(u"CREATE TABLE LOCKUSER", at + 1))
        ++creates;
    EXPECT_EQ(creates, 1u) << ToUtf8(seen);
}
