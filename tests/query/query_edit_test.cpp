// Changes made through the client-dataset query: each Post and Delete is
// written at once, seen by a second connection, and a failed write leaves
// the query in edit mode with the error instead of a silent success.
#include <functional>

#include "query_test_support.h"

using namespace qx;
using qx_test::Str;

namespace {

class QueryEditTest : public qx_test::QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        Exec(
            {u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(40) NOT NULL, AR NUMERIC(15,2), "
             u"MEGJ VARCHAR(20))",
             u"INSERT INTO T VALUES (1, 'alma', 10.50, NULL)", u"INSERT INTO T VALUES (2, 'körte', 20.25, 'x')",
             u"INSERT INTO T VALUES (3, 'szilva', NULL, NULL)"});
    }
};

TEST_F(QueryEditTest, EditInsertDeleteAreSeenByASecondConnection)
{
    auto q = Open(u"SELECT ID, NEV, AR, MEGJ FROM T ORDER BY ID");
    q->Edit();
    EXPECT_EQ(q->getStateStr(), u"dsEdit");
    q->SetFieldValue(u"NEV", Variant(U("őszibarack")));
    q->SetFieldValue(u"AR", Variant(u"12.34"));
    q->Post();
    EXPECT_EQ(q->getStateStr(), u"dsBrowse");
    EXPECT_EQ(Other(u"SELECT NEV || '|' || AR FROM T WHERE ID = 1"), U("őszibarack|12.34"));

    q->Append();
    q->SetFieldValue(u"ID", Variant(7));
    q->SetFieldValue(u"NEV", Variant(u"meggy"));
    q->Post();
    EXPECT_EQ(Other(u"SELECT NEV FROM T WHERE ID = 7"), u"meggy");
    EXPECT_EQ(q->RecordCount(), 4);

    q->First();
    q->MoveBy(1);
    q->Delete();
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM T WHERE ID = 2"), u"0");
    EXPECT_EQ(Str(*q, u"ID"), u"3");

    // A key change: the row is found by its original key.
    q->Edit();
    q->SetFieldValue(u"ID", Variant(30));
    q->Post();
    EXPECT_EQ(Other(u"SELECT NEV FROM T WHERE ID = 30"), u"szilva");

    // Reopened: what the database holds.
    q->SetActive(false);
    q->open();
    q->fetchAll();
    EXPECT_EQ(q->RecordCount(), 3);
    EXPECT_FALSE(q->Locate(u"ID", Variant(2)));
}

TEST_F(QueryEditTest, ANullableUniqueKeyIsNoKey)
{
    // A NULL in K names no row for sure: nothing is written through it.
    Exec({u"CREATE TABLE U (K VARCHAR(5), V INTEGER, CONSTRAINT UQ UNIQUE (K))", u"INSERT INTO U VALUES (NULL, 1)",
          u"INSERT INTO U VALUES ('a', 2)"});
    auto q = Open(u"SELECT K, V FROM U ORDER BY V");
    q->Edit();
    q->SetFieldValue(u"V", Variant(5));
    EXPECT_THROW(q->Post(), EDatabaseError);
    EXPECT_EQ(Other(u"SELECT V FROM U WHERE K IS NULL"), u"1");
    EXPECT_EQ(Other(u"SELECT V FROM U WHERE K = 'a'"), u"2");
}

TEST_F(QueryEditTest, ARowChangedByAnotherUserIsAnErrorAndNothingStaysPending)
{
    auto q = Open(u"SELECT ID, NEV FROM T ORDER BY ID");
    Exec({u"DELETE FROM T WHERE ID = 1"});
    q->Edit();
    q->SetFieldValue(u"NEV", Variant(u"új"));
    try {
        q->Post();
        FAIL() << "the post must fail";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"Record not found or changed by another user");
    }
    ASSERT_NE(q->Posterror(), nullptr);
    EXPECT_EQ(q->getStateStr(), u"dsEdit");
    EXPECT_EQ(Str(*q, u"NEV"), u"új");
    EXPECT_EQ(q->ChangeCount(), 0);
    q->Cancel();
    EXPECT_EQ(Str(*q, u"NEV"), u"alma");
    // The next post is not blocked by the failed one.
    q->Next();
    q->Edit();
    q->SetFieldValue(u"NEV", Variant(u"birs"));
    q->Post();
    EXPECT_EQ(q->Posterror(), nullptr);
    EXPECT_EQ(Other(u"SELECT NEV FROM T WHERE ID = 2"), u"birs");
    // A deletion of a row another user removed: restored, error raised.
    Exec({u"DELETE FROM T WHERE ID = 3"});
    q->Next();
    EXPECT_THROW(q->Delete(), EDatabaseError);
    EXPECT_EQ(Str(*q, u"ID"), u"3");
    EXPECT_EQ(q->RecordCount(), 3);
}

// A write the server refuses: the error raised by Post or Delete carries
// the server's codes, as the same statement run through TqxSQL does.
TEST_F(QueryEditTest, ARefusedWriteKeepsTheServersCodes)
{
    Exec({u"CREATE TABLE C (ID INTEGER NOT NULL PRIMARY KEY, TID INTEGER REFERENCES T (ID))",
          u"INSERT INTO C VALUES (1, 2)"});
    struct Case {
        const char* name;
        std::function<void(TqxQuery&)> write;
        long code;
        const char* sqlState;
    };
    const Case cases[] = {
        {"inserted duplicate key",
         [](TqxQuery& q) {
             q.Append();
             q.SetFieldValue(u"ID", Variant(1));
             q.SetFieldValue(u"NEV", Variant(u"dupla"));
             q.Post();
         },
         335544665L, "23000"},
        {"key changed to a duplicate",
         [](TqxQuery& q) {
             q.Edit();
             q.SetFieldValue(u"ID", Variant(3));
             q.Post();
         },
         335544665L, "23000"},
        {"deleted row still referenced",
         [](TqxQuery& q) {
             q.MoveBy(1);
             q.Delete();
         },
         335544466L, "23000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = Open(u"SELECT ID, NEV FROM T ORDER BY ID");
        try {
            c.write(*q);
            FAIL() << "the write must fail";
        } catch (const EDatabaseError& e) {
            const EFbError* fb = FindFbError(e);
            ASSERT_NE(fb, nullptr) << ToUtf8(e.Message());
            EXPECT_TRUE(fb->HasCode(c.code)) << ToUtf8(e.Message());
            EXPECT_EQ(fb->SqlState(), c.sqlState);
        }
        ASSERT_NE(q->Posterror(), nullptr);
    }
    // The same duplicate key through the statement component.
    TqxSQL s(fDb.get());
    s.setSqlText(u"INSERT INTO T (ID, NEV) VALUES (1, 'dupla')");
    try {
        s.ExecQuery();
        FAIL() << "the insert must fail";
    } catch (const std::exception& e) {
        const EFbError* fb = FindFbError(e);
        ASSERT_NE(fb, nullptr);
        EXPECT_TRUE(fb->HasCode(335544665L));
        EXPECT_EQ(fb->SqlState(), "23000");
    }
}

TEST_F(QueryEditTest, ALockedRowIsAnApplyError)
{
    TFbConnection other;
    fFile.Apply(other);
    other.Open();
    other.StartTransaction();
    other.ExecSQL(u"UPDATE T SET MEGJ = 'zár' WHERE ID = 2");
    auto q = Open(u"SELECT ID, MEGJ FROM T WHERE ID = 2");
    q->Edit();
    q->SetFieldValue(u"MEGJ", Variant(u"enyém"));
    EXPECT_THROW(q->Post(), EDatabaseError);
    EXPECT_EQ(q->getStateStr(), u"dsEdit");
    other.Rollback();
    other.Close();
    q->Post();
    EXPECT_EQ(Other(u"SELECT MEGJ FROM T WHERE ID = 2"), U("enyém"));
}

TEST_F(QueryEditTest, ATableWithoutKeyRefusesToApply)
{
    Exec({u"CREATE TABLE NOKEY (A INTEGER, B VARCHAR(10))", u"INSERT INTO NOKEY VALUES (1, 'a')",
          u"INSERT INTO NOKEY VALUES (1, 'b')"});
    auto q = Open(u"SELECT A, B FROM NOKEY");
    q->Edit();
    q->SetFieldValue(u"A", Variant(9));
    try {
        q->Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find(u"no primary or unique key"), UString::npos) << ToUtf8(e.Message());
    }
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM NOKEY WHERE A = 9"), u"0");
    q->Cancel();
    EXPECT_THROW(q->Delete(), EDatabaseError);
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM NOKEY"), u"2");
    // The provider's key hook names the key instead.
    q->qxSQL()->SetPSGetKeyFieldsValue(u"B");
    q->Edit();
    q->SetFieldValue(u"A", Variant(9));
    q->Post();
    EXPECT_EQ(Other(u"SELECT B FROM NOKEY WHERE A = 9"), u"a");
}

TEST_F(QueryEditTest, ARequiredFieldSetToNullStopsThePost)
{
    auto q = Open(u"SELECT ID, NEV, MEGJ FROM T ORDER BY ID");
    q->Edit();
    q->SetFieldValue(u"NEV", Variant(u""));
    EXPECT_TRUE(q->IsfieldInNullList(u"NEV"));
    try {
        q->Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"Field 'NEV' must have a value");
    }
    EXPECT_EQ(q->ChangeCount(), 0);
    EXPECT_EQ(q->getStateStr(), u"dsEdit");
    q->SetFieldValue(u"NEV", Variant(u"dió"));
    EXPECT_FALSE(q->IsfieldInNullList(u"NEV"));
    q->Post();
    EXPECT_EQ(Other(u"SELECT NEV FROM T WHERE ID = 1"), U("dió"));
    // A field listed as keeping empty texts stores the empty text.
    q->addfieldEmptyIsNotNull(u"MEGJ");
    q->Edit();
    q->SetFieldValue(u"MEGJ", Variant(u""));
    q->Post();
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM T WHERE ID = 1 AND MEGJ = ''"), u"1");
}

TEST_F(QueryEditTest, AKeyFilledByATriggerIsReadBack)
{
    Exec({u"CREATE SEQUENCE G",
          u"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(10), "
          u"HOSSZ INTEGER)",
          u"CREATE TRIGGER A_BI FOR A BEFORE INSERT AS BEGIN NEW.ID = NEXT VALUE FOR G + 100; "
          u"NEW.HOSSZ = CHAR_LENGTH(NEW.NEV); END"});
    auto q = Open(u"SELECT ID, NEV, HOSSZ FROM A");
    q->Insert();
    q->SetFieldValue(u"NEV", Variant(u"abc"));
    q->Post();
    EXPECT_EQ(Str(*q, u"ID"), u"101");
    EXPECT_EQ(Str(*q, u"HOSSZ"), u"3");
    q->Edit();
    q->SetFieldValue(u"NEV", Variant(u"abcdef"));
    q->Post();
    EXPECT_EQ(Other(u"SELECT NEV FROM A WHERE ID = 101"), u"abcdef");
}

TEST_F(QueryEditTest, ProviderHooksRunInTheConnectionsTransaction)
{
    TqxSQL s(nullptr);
    TFbParams params;
    EXPECT_THROW(s.PSExecuteStatement(u"DELETE FROM T", params), Exception);
    s.SetDatabase(fDb.get());
    s.setSqlText(u"SELECT ID, NEV FROM T");
    EXPECT_EQ(s.PSGetTableName(), u"T");
    s.PSStartTransaction();
    params.Add(u"ID").SetAsInteger(3);
    EXPECT_EQ(s.PSExecuteStatement(u"DELETE FROM T WHERE ID = :ID", params), 1);
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM T"), u"3");  // not yet committed
    s.PSEndTransaction(false);
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM T"), u"3");
    EXPECT_FALSE(fDb->InTransaction());
}

TEST(SelectTable, FirstTableAfterFrom)
{
    EXPECT_EQ(SelectTableName(u"select a, (select max(x) from q) from t1 a join t2 on 1=1"), u"T1");
    EXPECT_EQ(SelectTableName(u"SELECT 'from x' FROM \"Mixed\"\"Name\" WHERE 1=1"), u"Mixed\"Name");
    EXPECT_EQ(SelectTableName(u"select 1"), u"");
}

// The FROM is looked for with the same reading of strings, names, comments
// and parameters as the parameter preprocessor's.
TEST(SelectTable, SameReadingAsTheOtherWalkers)
{
    struct Case {
        const char16_t* sql;
        const char16_t* table;
    };
    const Case cases[] = {
        // a line comment ended by a lone CR
        {u"select a -- c\rfrom t1", u"T1"},
        // an apostrophe inside a q'...' constant
        {u"select q'{it's from x}' from t2", u"T2"},
        // a parameter named like the keyword
        {u"select :from, a from t3", u"T3"},
        // comment signs and quotes inside quoted names and strings
        {u"select \"a--b\", 'c''--' from t4", u"T4"},
        {u"select a /* it's */ from t5", u"T5"},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectTableName(c.sql), c.table) << ToUtf8(c.sql);
}

}  // namespace
