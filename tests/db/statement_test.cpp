// The statement component and the transaction layers on a real database.
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "platform/files.h"

using namespace qx;
using qx_test::FirebirdTestDb;
using qx_test::MakeConnection;
using qx_test::QueryInt;

namespace {

// Each test gets a fresh database holding table T with rows 1 'egy', 2 'ketto' and 3 'harom', the
// generator G_T, and a connected connection named Quorvex.
class Statements : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.Exec({u"create table T (ID integer not null primary key, NEV varchar(40))",
                 u"insert into T values (1, 'egy')", u"insert into T values (2, 'ketto')",
                 u"insert into T values (3, 'harom')", u"create generator G_T"});
        con = MakeConnection(db, u"Quorvex");
        con->SetConnected(true);
    }

    FirebirdTestDb db;
    // Declared after `db`, so the connection is destroyed, and with it disconnected, before the
    // database object goes away.
    std::unique_ptr<TqxConnection> con;
};

}  // namespace

TEST_F(Statements, ExecQueryOpensASelectOnItsFirstRow)
{
    TqxSQL q(con.get());
    q.setSqlText(u"SELECT ID, NEV FROM T WHERE ID >= :ID ORDER BY ID");
    // `ID >= 2` selects rows 2 and 3, in that order.
    setParamAsInteger(q.ParamByName(u"ID"), 2);
    q.ExecQuery();
    ASSERT_TRUE(q.Active());
    EXPECT_TRUE(q.isSelect());
    EXPECT_EQ(getFieldAsInteger(getFieldByName(q, u"ID")), 2);
    EXPECT_EQ(q.recordCount(), 1);
    q.Next();
    EXPECT_EQ(getFieldAsString(getFieldByName(q, u"NEV")), u"harom");
    EXPECT_EQ(q.recordCount(), 1);
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.recordCount(), 2);
    q.Close();
}

TEST_F(Statements, ACommandIsCommittedBeforeExecQueryReturns)
{
    TqxSQL q(con.get());
    q.setSqlText(u"INSERT INTO T (ID, NEV) VALUES (:ID, :NEV)");
    setParamAsInteger(q.ParamByName(u"ID"), 10);
    setParamAsString(q.ParamByName(u"NEV"), u"tiz");
    q.ExecQuery();
    // A command does not stay open after it runs, and it leaves no transaction layer once its
    // commit is done.
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.RowsAffected(), 1);
    EXPECT_EQ(q.transactionLayerOwner(), qxtrl_none);
    // QueryInt reads outside `con`'s transactions. The connection transaction test relies on this,
    // where it sees 0 before the commit.
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=10"), 1);
}

// A selectable block is no SELECT: ExecQuery runs it as a command, all of
// it, and commits what it wrote.
TEST_F(Statements, ExecQueryOfASelectableBlockRunsTheWholeBlock)
{
    TqxSQL q(con.get());
    q.setSqlText(
        u"EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN N = 40; WHILE (N < 43) DO BEGIN N = N + 1; "
        u"INSERT INTO T (ID, NEV) VALUES (:N, 'blokk'); SUSPEND; END END");
    // The loop takes N through 41, 42 and 43. Three rows are inserted, none of which clash with
    // ids 1 to 3.
    q.ExecQuery();
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.transactionLayerOwner(), qxtrl_none);
    // Three rows prove that the whole block ran, not only the part up to its first SUSPEND.
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where NEV = 'blokk'"), 3);
}

TEST_F(Statements, TextsAreClassifiedAfterTheirComments)
{
    struct Case {
        const char16_t* sql;
        bool opens;
    };
    // A leading line comment, block comment or line break must not hide a select, whatever its
    // letter case. A WITH query does not open: ExecQuery runs it as a command and leaves it
    // closed.
    const Case cases[] = {
        {u"-- first the names\r\nselect NEV from T where ID = 1", true},
        {u"/* a block */ SeLeCt NEV from T where ID = 1", true},
        {u"\r\nselect NEV from T where ID = 1", true},
        {u"with X as (select NEV from T) select NEV from X", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.sql));
        TqxSQL q(con.get());
        q.setSqlText(c.sql);
        q.ExecQuery();
        EXPECT_EQ(q.Active(), c.opens);
        if (c.opens) {
            EXPECT_EQ(getFieldAsString(getFieldByName(q, u"NEV")), u"egy");
        }
        q.Close();
    }
}

TEST_F(Statements, OpenSqlTellsWhetherARowCameBack)
{
    TqxSQL q(con.get());
    // openSql returns whether a row came back: yes for ID 1, no for ID 99.
    EXPECT_TRUE(q.openSql(u"select ID from T where ID = 1"));
    q.Close();
    EXPECT_FALSE(q.openSql(u"select ID from T where ID = 99"));
    q.Close();
    // silentExecSql reports a failing statement (the table does not exist) by returning false
    // instead of throwing.
    EXPECT_FALSE(q.silentExecSql(u"insert into NOWHERE values (1)"));
    // An update that matches no row still counts as success. The result tells whether the
    // statement ran, not whether it changed rows.
    EXPECT_TRUE(q.silentExecSql(u"update T set NEV = 'x' where ID = 99"));
}

TEST_F(Statements, TwoCursorsShareOneInternalReadTransaction)
{
    TqxSQL a(con.get()), b(con.get());
    a.openSql(u"select ID from T");
    // The first cursor starts the connection's internal read transaction, which is read-only.
    TFbTransaction* shared = con->InternalReadTransaction();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->Active());
    EXPECT_TRUE(shared->Options().ReadOnly);
    b.openSql(u"select NEV from T");
    EXPECT_EQ(con->InternalReadTransaction(), shared);
    // Each open cursor adds one dependency on the shared transaction.
    EXPECT_EQ(con->internalReadTransactionDependencyCount(), 2);
    EXPECT_EQ(a.transactionLayerOwner(), qxtrl_internalRead);
    a.Close();
    // Closing `a` leaves the transaction active while `b` still uses it.
    EXPECT_EQ(con->InternalReadTransaction(), shared);
    EXPECT_TRUE(shared->Active());
    b.Close();
    // Closing the last user, `b`, ends and drops the shared transaction.
    EXPECT_EQ(con->InternalReadTransaction(), nullptr);
    EXPECT_EQ(con->internalReadTransactionDependencyCount(), 0);
}

TEST_F(Statements, ACommandInsideAConnectionTransactionWaitsForItsCommit)
{
    con->startTransaction(u"test");
    TqxSQL q(con.get());
    q.setSqlText(u"insert into T values (20, 'husz')");
    q.ExecQuery();
    // Inside a connection transaction the command joins that transaction instead of committing.
    // Its row stays invisible outside until `con->commit()`.
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=20"), 0);
    con->commit();
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=20"), 1);

    con->startTransaction(u"test");
    q.setSqlText(u"insert into T values (21, 'huszonegy')");
    q.ExecQuery();
    // Rolling back discards row 21, which was written inside the second transaction.
    con->rollback();
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=21"), 0);
}

TEST_F(Statements, ReturningOpensInAWriteLayerOfItsOwn)
{
    TqxSQL q(con.get());
    q.setSqlText(u"insert into T (ID, NEV) values (gen_id(G_T, 1) + 100, 'uj') RETURNING ID");
    // A statement with RETURNING is opened through SetActive, because it yields a row.
    q.SetActive(true);
    EXPECT_TRUE(q.isReturning());
    EXPECT_EQ(q.transactionLayerOwner(), qxtrl_own);
    EXPECT_FALSE(q.transactionLayer()->Options().ReadOnly);
    // G_T was created fresh in SetUp and starts at 0. The first gen_id(G_T, 1) therefore gives 1,
    // and 1 + 100 is 101.
    EXPECT_EQ(getFieldAsInteger(getFieldByName(q, u"ID")), 101);
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=101"), 0);
    // Closing the statement commits its own layer, so only now does the row become visible
    // outside.
    q.Close();
    EXPECT_EQ(q.transactionLayerOwner(), qxtrl_none);
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=101"), 1);
}

TEST_F(Statements, NestedLevelsAreSavePoints)
{
    TqxSQL q(con.get());
    con->startTransaction(u"outer");
    q.setSqlText(u"insert into T values (30, 'a')");
    q.ExecQuery();
    con->startTransaction(u"inner");
    // The inner start adds a second level to the log stack rather than a separate transaction.
    EXPECT_EQ(con->transactionLogStack().Count(), 2);
    q.setSqlText(u"insert into T values (31, 'b')");
    q.ExecQuery();
    // Rolling back the inner level drops only row 31. The outer transaction and row 30 remain.
    con->rollback();
    EXPECT_TRUE(con->InTransaction());
    EXPECT_EQ(con->transactionLogStack().Count(), 1);
    // The remaining stack entry carries the level number and the outer level's text.
    EXPECT_NE(con->transactionLogStack()[0].find(u" (1) = outer"), UString::npos);
    con->commit();
    EXPECT_FALSE(con->InTransaction());
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID in (30, 31)"), 1);
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID = 30"), 1);
}

TEST_F(Statements, StartingTwoLevelsAndCommittingOnceLeavesOneLevel)
{
    int changes = 0;
    con->OnTransactionLogStackChange = [&changes](const StringList&) { ++changes; };
    // A commit with no transaction open changes nothing and does not call the handler.
    con->commit();
    EXPECT_EQ(changes, 0);
    con->startTransaction(u"one");
    con->startTransaction(u"two");
    // One commit ends only the innermost level. Two starts and this commit make three stack
    // changes.
    con->commit();
    EXPECT_TRUE(con->InTransaction());
    EXPECT_EQ(con->transactionLogStack().Count(), 1);
    EXPECT_EQ(changes, 3);
    // commitAllTransactions ends every remaining level at once.
    con->commitAllTransactions();
    EXPECT_FALSE(con->InTransaction());
    EXPECT_TRUE(con->transactionLogStack().Empty());
    // The fixture's connection outlives `changes`, and its disconnect still
    // starts and ends a transaction (the lock users' row).
    con->OnTransactionLogStackChange = nullptr;
}

TEST_F(Statements, AFailedCommandLeavesNoTransactionBehind)
{
    TqxSQL q(con.get());
    // ID 1 already exists, so the insert fails on the primary key.
    q.setSqlText(u"insert into T values (1, 'duplicate')");
    EXPECT_THROW(q.ExecQuery(), Exception);
    EXPECT_EQ(q.transactionLayerOwner(), qxtrl_none);
    EXPECT_EQ(q.transactionLayer(), nullptr);
    // The same statement runs again in a fresh layer.
    q.setSqlText(u"insert into T values (40, 'negyven')");
    q.ExecQuery();
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=40"), 1);
    // The connection can still be closed after the failure.
    con->SetConnected(false);
    EXPECT_FALSE(con->Connected());
}

TEST_F(Statements, ADatabaseIsRequired)
{
    // A statement without a connection fails at ExecQuery. The message names the missing database
    // and is followed by the SQL text, with \r before it and \r\n after it.
    TqxSQL q(nullptr);
    q.setSqlText(u"select 1 from rdb$database");
    try {
        q.ExecQuery();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"TqxSql : database missing! \rselect 1 from rdb$database\r\n");
    }
}

TEST_F(Statements, ExecuteDirectCommitsInItsOwnLevel)
{
    // ExecuteDirect commits its own change: no transaction remains open afterwards, and the new
    // value is visible outside.
    con->ExecuteDirect(u"update T set NEV = 'egyes' where ID = 1");
    EXPECT_FALSE(con->InTransaction());
    EXPECT_EQ(qx_test::QueryText(db, u"select NEV from T where ID = 1"), u"egyes");
}

TEST_F(Statements, ParametersAndTextsForTheLog)
{
    TqxSQL q(con.get());
    q.SetName(u"QrS");
    q.SetOwnerName(u"MainFrm");
    q.setSqlText(u"select NEV from T where ID = :ID");
    setParamAsInteger(q.ParamByName(u"ID"), 3);
    // The sender name is the owner's name and the statement's name joined by a dot.
    EXPECT_EQ(q.getSenderName(), u"MainFrm.QrS");
    EXPECT_EQ(q.getSqlAndParams(),
              u"Params.count = 1\r\nParams[0] = 3\r\nsql.text:\r\nselect NEV from T where ID = :ID\r\n");
    // Quotes and letter case are ignored when looking up a parameter by name, so 'id' finds ID at
    // index 0.
    EXPECT_EQ(q.getParameterIndexByName(u"'id'"), 0);
    // Before the statement runs it has no fields, so the lookup returns -1.
    EXPECT_EQ(q.fieldIndex(u"NEV"), -1);
    q.ExecQuery();
    // Surrounding spaces and letter case are ignored when looking up a field.
    EXPECT_EQ(q.fieldIndex(u" nev "), 0);
}

TEST_F(Statements, DataBaseVersionsAndCounts)
{
    std::int32_t major = 0, minor = 0;
    con->GetDatabaseVersions(major, minor);
    // The expected 12 is the version the test database reports, and the single-value form gives
    // the same 12.0.
    EXPECT_EQ(major, 12);
    EXPECT_DOUBLE_EQ(con->GetDatabaseVersions(), 12.0);
    EXPECT_EQ(con->getMaxRecordCountOfSql(u"select * from T"), 3);
    // FIRST 2 caps the count of three rows at 2. A statement that is not a select counts 0.
    EXPECT_EQ(con->getMaxRecordCountOfSql(u"select first 2 * from T"), 2);
    EXPECT_EQ(con->getMaxRecordCountOfSql(u"delete from T"), 0);
}

TEST_F(Statements, ATransactionDatabaseIsACopyThatFollowsItsSource)
{
    TqxConnection copy;
    TqxSQL q(con.get());
    // The statement is given an unconnected connection object as its transaction database.
    q.SetTransaction(&copy);
    q.setSqlText(u"insert into T values (50, 'otven')");
    // Running the statement connects `copy` as a clone of `con` and makes `copy` the statement's
    // database. The statement remembers `con` as its previous transactional database.
    q.ExecQuery();
    EXPECT_EQ(q.Database(), &copy);
    EXPECT_EQ(q.OldTransactionalDatabase(), con.get());
    EXPECT_TRUE(copy.Connected());
    EXPECT_TRUE(copy.DatabaseIsCloned());
    EXPECT_TRUE(con->ThisDatabaseCopiedFromSelf(&copy));
    EXPECT_TRUE(copy.SelfCopiedFromThisDatabase(con.get()));
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=50"), 1);
    // The clone registers no lock user of its own, so LOCKUSER still holds only one row.
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCKUSER"), 1);
    con->SetConnected(false);
    // Disconnecting the source also disconnects its clone.
    EXPECT_FALSE(copy.Connected());
}

TEST_F(Statements, SelectFragmentsAndPlatformFields)
{
    UString fields, from, where, group, order;
    con->getSelectSqlFragments(u"select ID, NEV from T where ID > 1 order by NEV", fields, from, where, group, order);
    EXPECT_NE(fields.find(u"NEV"), UString::npos);
    EXPECT_NE(from.find(u"T"), UString::npos);
    EXPECT_NE(where.find(u"ID > 1"), UString::npos);
    EXPECT_NE(order.find(u"NEV"), UString::npos);
    // The text has no GROUP BY, so the group part is empty once trimmed.
    EXPECT_EQ(Trim(group), u"");

    TqxSQL q(con.get());
    // With this option on, the statement parses its field list: two fields, the second being NEV.
    q.SetProvideDbPlatformIndependency(true);
    q.setSqlText(u"select ID, NEV from T where ID = 1");
    q.ExecQuery();
    EXPECT_EQ(getFieldAsString(getFieldByName(q, u"NEV")), u"egy");
    ASSERT_EQ(q.ParsedFields().size(), 2u);
    EXPECT_EQ(UpperCase(q.ParsedFields()[1].fieldname), u"NEV");
    EXPECT_FALSE(q.LastParsedFieldsStr().empty());
}

TEST_F(Statements, ACallersTransactionTurnsTheLayersOff)
{
    // The transaction is created through the connection, so it is also freed through it at the end
    // of the test.
    TFbTransaction* own = con->CreateAndGetTransaction(false);
    own->StartTransaction();
    TqxSQL q(con.get());
    q.SetEnginetransaction(own);
    // A transaction given by the caller puts the statement in the outer mode. The statement then
    // neither starts nor commits a layer of its own.
    EXPECT_EQ(q.transactionLayerOwner(), qxtrl_outer);
    q.setSqlText(u"insert into T values (60, 'hatvan')");
    q.ExecQuery();
    // The insert stays uncommitted until the caller commits its transaction.
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=60"), 0);
    own->Commit();
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=60"), 1);
    q.SetEnginetransaction(nullptr);
    EXPECT_EQ(q.transactionLayerOwner(), qxtrl_none);
    con->FreeTransaction(own);
}

TEST_F(Statements, AnEmptyTextParameterThatTheServerCannotConvertIsRetriedAsZero)
{
    TqxSQL q(con.get());
    q.setSqlText(u"select NEV from T where ID = :ID");
    setParamAsString(q.ParamByName(u"ID"), u"");
    // An empty text for the integer ID raises no error. The select opens and finds no row, and the
    // test name says the empty text is run as 0.
    q.ExecQuery();
    EXPECT_TRUE(q.Active());
    EXPECT_TRUE(q.Eof());
    q.Close();
    setParamAsString(q.ParamByName(u"ID"), u"abc");
    // Text that is not empty but cannot be converted, like abc, still throws.
    EXPECT_THROW(q.ExecQuery(), Exception);
}

TEST_F(Statements, RowsAreSavedAsTabSeparatedText)
{
    TempDir dir;
    TqxSQL q(con.get());
    // A blank file name saves nothing and returns 0.
    EXPECT_EQ(q.saveToTsvFile(u"   "), 0);
    q.setSqlText(u"select ID, NEV from T order by ID");
    q.ExecQuery();
    const UString fn = dir.Path(u"sub/t.tsv");
    // The sub directory does not exist in the fresh temporary folder, so saving creates it. The
    // return value is the row count, 3.
    EXPECT_EQ(q.saveToTsvFile(fn), 3);
    // A header line of field names comes first. Every field, the last one too, is followed by a
    // tab, and each line ends in \r\n.
    EXPECT_EQ(ReadFileBytes(fn), "ID\tNEV\t\r\n1\tegy\t\r\n2\tketto\t\r\n3\tharom\t\r\n");
}

TEST_F(Statements, AFailedCommandInACallersTransactionRunsAgainOnceTheCallerEndedIt)
{
    TqxSQL q(con.get());
    q.setSqlText(u"insert into T (ID, NEV) values (:ID, 'uj')");
    con->startTransaction(u"caller");
    setParamAsInteger(q.ParamByName(u"ID"), 1);  // a duplicate key
    // The duplicate key fails inside the caller's transaction, so the caller must end that
    // transaction before the statement can be used again.
    EXPECT_THROW(q.ExecQuery(), Exception);
    con->rollback();
    EXPECT_FALSE(con->InTransaction());

    setParamAsInteger(q.ParamByName(u"ID"), 70);
    // With no caller transaction left, the same statement runs and commits in a fresh layer of its
    // own.
    q.ExecQuery();
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=70"), 1);

    // Inside a new caller transaction too.
    con->startTransaction(u"caller again");
    setParamAsInteger(q.ParamByName(u"ID"), 71);
    // Inside a new caller transaction the statement joins it, and the caller's commit makes row 71
    // visible.
    q.ExecQuery();
    con->commit();
    EXPECT_EQ(QueryInt(db, u"select count(*) from T where ID=71"), 1);
}

TEST_F(Statements, ACursorReadAfterItsCallersTransactionEndedRaisesAClearError)
{
    con->startTransaction(u"caller");
    TqxSQL q(con.get());
    q.setSqlText(u"select ID from T order by ID");
    q.ExecQuery();
    ASSERT_FALSE(q.Eof());
    // Committing the caller's transaction ends the transaction that the open cursor reads through.
    con->commit();
    try {
        q.Next();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Cannot read the next row: the transaction of the cursor has ended");
    }
    q.Close();
    // The statement opens again afterwards.
    q.ExecQuery();
    EXPECT_EQ(getFieldAsInteger(getFieldByName(q, u"ID")), 1);
    q.Close();
}
