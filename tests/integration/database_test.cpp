// The database component on a fresh embedded database: its one-call helpers,
// the statements and databases it owns, its copy, and connecting through
// the installations' connect settings.
#include <gtest/gtest.h>

#include "db/qx_database.h"
#include "db/qx_field_helpers.h"
#include "db/qx_quorvex_connect_settings.h"
#include "test_support/firebird_test_db.h"

using namespace qx;
using qx_test::FirebirdTestDb;

namespace {

// Each test gets a new test database with table T holding three rows: (1, 'egy', 1.50), (2, NULL,
// NULL) and an accented third. fDb is declared before fDatabase, so it is built first and
// destroyed last, and the database outlives the connection.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fDb.Exec({u"CREATE TABLE T (ID INTEGER NOT NULL, NEV CHAR(10), ERTEK NUMERIC(9,2))",
                  u"INSERT INTO T VALUES (1, 'egy', 1.50)", u"INSERT INTO T VALUES (2, NULL, NULL)",
                  U("INSERT INTO T VALUES (3, 'három', 3.25)")});
        // Character set WIN1250; no connect-settings object is passed.
        fDatabase.initConnection(QxDbFirebird, fDb.DatabasePath(), FirebirdTestDb::UserName(),
                                 FirebirdTestDb::Password(), u"WIN1250", QxTrReadCommitted, nullptr);
        fDatabase.SetConnected(true);
    }

    FirebirdTestDb fDb;
    TqxDatabase fDatabase;
};

// Counts its own destruction.
class CountedStatement : public TqxSQL {
public:
    // The counter is held by reference, so it must outlive every instance.
    CountedStatement(TqxConnection* db, int& freed) : TqxSQL(nullptr, db, u"SELECT ID FROM T"), fFreed(freed) {}
    ~CountedStatement() override { ++fFreed; }

private:
    int& fFreed;
};

}  // namespace

TEST_F(DatabaseTest, SingleValueHelpers)
{
    EXPECT_EQ(fDatabase.getInteger(u"SELECT ID FROM T WHERE ID = 3", -1), 3);
    // getInteger gives the default when there is no row and also when the statement fails, and 0
    // for a NULL numeric.
    EXPECT_EQ(fDatabase.getInteger(u"SELECT ID FROM T WHERE ID = 99", -1), -1);
    EXPECT_EQ(fDatabase.getInteger(u"SELECT NOSUCH FROM T", -1), -1);
    EXPECT_EQ(fDatabase.getInteger(u"SELECT ERTEK FROM T WHERE ID = 2", -1), 0);

    EXPECT_EQ(fDatabase.getString(u"SELECT NEV FROM T WHERE ID = 3", u"-"), U("három"));
    // getString gives "" for NULL and the default for no row, but throws on a failing statement.
    EXPECT_EQ(fDatabase.getString(u"SELECT NEV FROM T WHERE ID = 2", u"-"), u"");
    EXPECT_EQ(fDatabase.getString(u"SELECT NEV FROM T WHERE ID = 99", u"-"), u"-");
    EXPECT_THROW(fDatabase.getString(u"SELECT NOSUCH FROM T", u"-"), std::exception);

    EXPECT_EQ(fDatabase.getValue(u"SELECT NEV FROM T WHERE ID = 1").AsString(), u"egy");
    EXPECT_DOUBLE_EQ(fDatabase.getValue(u"SELECT ERTEK FROM T WHERE ID = 3").AsFloat(), 3.25);
    // getValue gives a null value for NULL, for no row and for a failing statement.
    EXPECT_TRUE(fDatabase.getValue(u"SELECT NEV FROM T WHERE ID = 2").IsNull());
    EXPECT_TRUE(fDatabase.getValue(u"SELECT NEV FROM T WHERE ID = 99").IsNull());
    EXPECT_TRUE(fDatabase.getValue(u"SELECT NOSUCH FROM T").IsNull());
}

TEST_F(DatabaseTest, ColumnHelpers)
{
    auto list = fDatabase.getStringList(u"SELECT NEV FROM T ORDER BY ID");
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ((*list)[0], u"egy");
    // A NULL row becomes an empty string in the list.
    EXPECT_EQ((*list)[1], u"");
    EXPECT_EQ((*list)[2], U("három"));
    // Each value is followed by CR LF, including the last one; no rows gives "".
    EXPECT_EQ(fDatabase.getStringListText(u"SELECT ID FROM T ORDER BY ID DESC"), u"3\r\n2\r\n1\r\n");
    EXPECT_EQ(fDatabase.getStringListText(u"SELECT ID FROM T WHERE ID > 10"), u"");
    EXPECT_THROW(fDatabase.getStringList(u"SELECT NOSUCH FROM T"), std::exception);
}

TEST_F(DatabaseTest, InternalStatementRunsAndCommits)
{
    // openSql is true when a row came back, and that row is read through the internal statement
    // from qxSQL().
    EXPECT_TRUE(fDatabase.openSql(u"SELECT ID FROM T WHERE ID = 1"));
    EXPECT_EQ(getFieldAsInteger(fDatabase.qxSQL()->Fields(0)), 1);
    EXPECT_FALSE(fDatabase.openSql(u"SELECT ID FROM T WHERE ID = 99"));
    EXPECT_EQ(fDatabase.sqlExecute(u"INSERT INTO T (ID, NEV) VALUES (4, 'negy')"), 0);
    // Committed at once: another connection sees it.
    TFbConnection other;
    fDb.Apply(other);
    other.Open();
    TFbQuery q(&other);
    q.SQL().SetText(u"SELECT COUNT(*) FROM T");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsInteger(), 4);
    q.Close();
    other.Close();
    EXPECT_THROW(fDatabase.sqlExecute(u"INSERT INTO NOSUCH VALUES (1)"), std::exception);
}

TEST_F(DatabaseTest, ActiveMeansInTransaction)
{
    EXPECT_TRUE(fDatabase.Connected());
    // Being connected does not make it active; only an open transaction does.
    EXPECT_FALSE(fDatabase.active());
    fDatabase.startTransaction(u"test");
    EXPECT_TRUE(fDatabase.active());
    fDatabase.commit();
    EXPECT_FALSE(fDatabase.active());
}

TEST_F(DatabaseTest, OwnedComponentsAreFreedWithTheDatabaseOthersAreNot)
{
    int freed = 0;
    std::unique_ptr<TqxSQL> unowned;
    {
        TqxDatabase db;
        db.initConnection(QxDbFirebird, fDb.DatabasePath(), FirebirdTestDb::UserName(), FirebirdTestDb::Password(),
                          u"WIN1250", QxTrReadCommitted, nullptr);
        db.SetConnected(true);
        db.InsertComponent(new CountedStatement(&db, freed));
        // InsertComponent returns the inserted statement, so an executed statement is owned as
        // well.
        db.InsertComponent(new CountedStatement(&db, freed))->ExecQuery();
        TqxDatabase* child = TqxDatabase::createby(&db);
        // Two statements plus the child database made by createby.
        EXPECT_EQ(db.ComponentCount(), 3);
        child->InsertComponent(new CountedStatement(child, freed));
        // A statement created with a null owner is not a component, so the unique_ptr keeps it
        // alive.
        unowned = db.createQxSQLAndOpen(nullptr, u"SELECT ID FROM T ORDER BY ID");
        EXPECT_EQ(getFieldAsInteger(unowned->Fields(0)), 1);
        unowned->Close();
    }
    // All three counted statements are freed, including the one owned by the child, because the
    // child itself is owned by db.
    EXPECT_EQ(freed, 3);
    // The statement outlives the database and forgets it.
    EXPECT_EQ(unowned->Database(), nullptr);
}

TEST_F(DatabaseTest, CloneWithoutConnectGivesAnOwnedConfiguredCopy)
{
    // With no target the copy becomes a component of fDatabase (the count of 1 below) and is freed
    // with it.
    TqxDatabase* copy = fDatabase.CloneWithoutConnect(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(fDatabase.ComponentCount(), 1);
    EXPECT_FALSE(copy->Connected());
    EXPECT_EQ(copy->databaseName(), fDatabase.databaseName());
    copy->SetConnected(true);
    EXPECT_EQ(copy->getInteger(u"SELECT COUNT(*) FROM T", -1), 3);

    TqxDatabase target;
    // A given target is filled and returned without being added as a component.
    EXPECT_EQ(fDatabase.CloneWithoutConnect(&target), &target);
    EXPECT_EQ(fDatabase.ComponentCount(), 1);
    target.SetConnected(true);
    EXPECT_EQ(target.getString(u"SELECT NEV FROM T WHERE ID = 1", u""), u"egy");
}

TEST(DatabaseConnectSettings, EmbeddedInstallationConnectsWithItsCredentials)
{
    FirebirdTestDb db;
    db.Exec({u"CREATE TABLE USERCNF (NEV VARCHAR(40), ADAT VARCHAR(200))",
             u"INSERT INTO USERCNF VALUES ('TarveloNavLink', 'http://127.0.0.1/x.html')"});
    auto server = std::make_shared<TqxDbServerSettings>();
    // An embedded installation with nfb40 credentials; the empty user and password passed to
    // initConnection are replaced by these.
    server->Embedded = true;
    server->Setusernamefb40(u"sysdba");
    server->Setpasswordfb40(u"not checked in-process");
    server->SetFBPrior(nfb40);

    TqxDatabase database;
    database.setDatabaseName(db.DatabasePath());
    database.initConnection(QxDbFirebird, db.DatabasePath(), u"", u"", u"WIN1250", QxTrReadCommitted,
                            std::make_unique<TqxQuorvexDefaultFBServerSpecificConnectSettings>(server, 2026));
    database.SetConnected(true);
    // The local path is passed without a server part, and the stored "sysdba" is written upper
    // case.
    EXPECT_EQ(database.Params().Values(u"Database"), db.DatabasePath());
    EXPECT_EQ(database.Params().Values(u"User_Name"), u"SYSDBA");
    EXPECT_EQ(database.Params().Values(u"IBAdvanced"), u"Config=WireCompression=false");
    EXPECT_EQ(database.getString(u"SELECT ADAT FROM USERCNF", u""), u"http://127.0.0.1/x.html");
    database.SetConnected(false);
    // A second connect starts from the name the first one left.
    database.SetConnected(true);
    EXPECT_EQ(database.Params().Values(u"Database"), db.DatabasePath());
}
