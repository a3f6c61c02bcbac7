// A query whose connection ends or whose database goes away while rows are
// still unfetched: it closes, and a fetch never takes the lost rows for the
// end of the result.
#include "platform/files.h"
#include "query_test_support.h"

using namespace qx;
using qx_test::Str;

namespace {

class QueryConnectionTest : public qx_test::QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        // 12 rows; five come per round.
        Exec({u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(20))",
              u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 12) DO BEGIN "
              u"INSERT INTO T VALUES (:I, 'sor ' || :I); I = I + 1; END END"});
    }
};

TEST_F(QueryConnectionTest, ADisconnectClosesAPartlyFetchedQuery)
{
    auto q = Open(u"SELECT ID, NEV FROM T ORDER BY ID");
    ASSERT_EQ(q->RecordCount(), 5);
    fDb->SetConnected(false);
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->RecordCount(), 0);
    EXPECT_THROW(q->Next(), EDatabaseError);
    // Nothing of it is written as if it were the whole result.
    const UString file = fFile.Folder().Path(u"ki.csv");
    EXPECT_THROW(q->saveDataSetAsCSV(file, u";"), Exception);
    EXPECT_FALSE(FileExists(file));
    // Connected again, the query opens as before.
    fDb->SetConnected(true);
    q->open();
    q->fetchAll();
    EXPECT_EQ(q->RecordCount(), 12);
}

TEST_F(QueryConnectionTest, AFetchFromAStatementClosedBeforeItsEndRaises)
{
    auto q = Open(u"SELECT ID, NEV FROM T ORDER BY ID");
    ASSERT_EQ(q->RecordCount(), 5);
    q->qxSQL()->Close();  // as a lost connection leaves it
    EXPECT_THROW(q->fetchAll(), EDatabaseError);
    EXPECT_THROW(q->Last(), EDatabaseError);
    EXPECT_FALSE(q->AllFetched());
    EXPECT_EQ(q->RecordCount(), 5);
}

TEST_F(QueryConnectionTest, AnAttachmentEndedByTheServerRaisesOnTheNextFetch)
{
    auto q = Open(u"SELECT ID, NEV FROM T ORDER BY ID");
    ASSERT_EQ(q->RecordCount(), 5);
    const UString id = fDb->getString(u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE", u"");
    ASSERT_FALSE(id.empty());
    Exec({u"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id});
    EXPECT_ANY_THROW(q->fetchAll());
    EXPECT_LT(q->RecordCount(), 12);
    // The detach of an attachment the server has ended may report that too.
    try {
        fDb->SetConnected(false);
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(fDb->Connected());
    EXPECT_FALSE(q->Active());
}

TEST_F(QueryConnectionTest, ATransactionDatabaseGoingAwayClosesTheQueryAndReturnsItToItsDatabase)
{
    auto copy = std::make_unique<TqxDatabase>();
    auto q = fDb->createQxQuery(nullptr, u"SELECT ID, NEV FROM T ORDER BY ID");
    q->SetTransaction(copy.get());
    q->open();
    ASSERT_EQ(q->getDatabase(), copy.get());
    ASSERT_EQ(q->oldTransactionalDatabase(), fDb.get());
    ASSERT_EQ(q->RecordCount(), 5);
    copy.reset();
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->getDatabase(), fDb.get());
    EXPECT_EQ(q->oldTransactionalDatabase(), nullptr);
    q->open();
    q->Last();
    EXPECT_EQ(q->RecordCount(), 12);
    EXPECT_EQ(Str(*q, u"ID"), u"12");
}

}  // namespace
