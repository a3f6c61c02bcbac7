// The key the query writes through: the primary key, else a unique key of
// NOT NULL columns, else nothing is written. Several rows with NULL in a
// unique column tell a right key from a wrong one: a write through that
// column would reach all of them.
#include "dbinfo/qx_db_structure_info.h"
#include "query_test_support.h"

using namespace qx;
using qx_test::Str;

namespace {

class QueryKeyTest : public qx_test::QueryFixture {
protected:
    // Every row of the table as "ID:U:V" lines (U "-" for NULL), read by a
    // second connection.
    UString Rows(const UString& table)
    {
        return Other(u"SELECT LIST(ID || ':' || COALESCE(U, '-') || ':' || V, ' ') FROM (SELECT * FROM " + table +
                     u" ORDER BY ID)");
    }
    void ExpectRefused(const std::function<void()>& write, UStringView text)
    {
        try {
            write();
            ADD_FAILURE() << "written";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().find(text), UString::npos) << ToUtf8(e.Message());
        }
    }
};

TEST_F(QueryKeyTest, ThePrimaryKeyServesNotANullableUniqueColumn)
{
    // The unique index's name sorts before the primary key's in both tables.
    struct Case {
        const char16_t* table;
        const char16_t* create;
    } cases[] = {
        {u"K1", u"CREATE TABLE K1 (ID INTEGER NOT NULL, U VARCHAR(5), V INTEGER, PRIMARY KEY (ID), UNIQUE (U))"},
        {u"K2",
         u"CREATE TABLE K2 (ID INTEGER NOT NULL, U VARCHAR(5), V INTEGER, "
         u"CONSTRAINT PK_K2 PRIMARY KEY (ID), CONSTRAINT AK_K2 UNIQUE (U))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.table));
        const UString t = c.table;
        Exec({c.create});
        Exec({u"INSERT INTO " + t + u" VALUES (1, NULL, 10)", u"INSERT INTO " + t + u" VALUES (2, NULL, 20)",
              u"INSERT INTO " + t + u" VALUES (3, 'x', 30)"});

        StringList keys;
        ASSERT_TRUE(fDb->DbStructureInfo()->getUniqueIndexPreferPrimaryFields(t, keys));
        EXPECT_EQ(keys.ValueFromIndex(0), u"ID");

        auto q = Open(u"SELECT ID, U, V FROM " + t + u" ORDER BY ID");
        q->Edit();
        q->SetFieldValue(u"V", Variant(11));
        q->Post();
        EXPECT_EQ(Rows(t), u"1:-:11 2:-:20 3:x:30");

        q->Next();
        ASSERT_EQ(Str(*q, u"ID"), u"2");
        q->Delete();
        EXPECT_EQ(Rows(t), u"1:-:11 3:x:30");

        q->Append();
        q->SetFieldValue(u"ID", Variant(4));
        q->SetFieldValue(u"V", Variant(40));
        q->Post();
        // Read back as itself, not as the first row whose U is NULL.
        EXPECT_EQ(Str(*q, u"ID"), u"4");
        EXPECT_EQ(Str(*q, u"V"), u"40");
        EXPECT_EQ(Rows(t), u"1:-:11 3:x:30 4:-:40");
    }
}

TEST_F(QueryKeyTest, AUniqueKeyOfNotNullColumnsServesWithoutAPrimaryKey)
{
    // NOT NULL by the column, and by its domain.
    Exec({u"CREATE DOMAIN D_AZON INTEGER NOT NULL",
          u"CREATE TABLE N1 (ID INTEGER NOT NULL, U VARCHAR(5), V INTEGER, CONSTRAINT UQ_N1_U UNIQUE (U), "
          u"CONSTRAINT UQ_N1_ID UNIQUE (ID))",
          u"CREATE TABLE N2 (ID D_AZON, U VARCHAR(5), V INTEGER, CONSTRAINT UQ_N2_U UNIQUE (U), "
          u"CONSTRAINT UQ_N2_ID UNIQUE (ID))"});
    for (const UString t : {u"N1", u"N2"}) {
        SCOPED_TRACE(ToUtf8(t));
        Exec({u"INSERT INTO " + t + u" VALUES (1, NULL, 10)", u"INSERT INTO " + t + u" VALUES (2, NULL, 20)",
              u"INSERT INTO " + t + u" VALUES (3, 'x', 30)"});
        auto q = Open(u"SELECT ID, U, V FROM " + t + u" ORDER BY ID");
        q->Edit();
        q->SetFieldValue(u"V", Variant(11));
        q->Post();
        q->Next();
        q->Delete();
        q->Append();
        q->SetFieldValue(u"ID", Variant(4));
        q->SetFieldValue(u"V", Variant(40));
        q->Post();
        EXPECT_EQ(Str(*q, u"ID"), u"4");
        EXPECT_EQ(Rows(t), u"1:-:11 3:x:30 4:-:40");
    }
}

TEST_F(QueryKeyTest, OnlyANullableUniqueKeyRefusesEveryWrite)
{
    Exec({u"CREATE TABLE U1 (ID INTEGER, U VARCHAR(5), V INTEGER, CONSTRAINT UQ_U1 UNIQUE (U))",
          u"INSERT INTO U1 VALUES (1, NULL, 10)", u"INSERT INTO U1 VALUES (2, NULL, 20)",
          u"INSERT INTO U1 VALUES (3, 'x', 30)"});
    const UString refusal = u"no primary or unique key whose columns are all NOT NULL";
    auto q = Open(u"SELECT ID, U, V FROM U1 ORDER BY ID");
    q->Edit();
    q->SetFieldValue(u"V", Variant(11));
    ExpectRefused([&] { q->Post(); }, refusal);
    q->Cancel();
    ExpectRefused([&] { q->Delete(); }, refusal);
    // Even the row whose unique value is there: the table has no key.
    q->Last();
    q->Edit();
    q->SetFieldValue(u"V", Variant(31));
    ExpectRefused([&] { q->Post(); }, refusal);
    q->Cancel();
    EXPECT_EQ(Rows(u"U1"), u"1:-:10 2:-:20 3:x:30");
}

TEST_F(QueryKeyTest, ANullKeyValueIsRefused)
{
    Exec({u"CREATE TABLE U2 (ID INTEGER NOT NULL PRIMARY KEY, U VARCHAR(5), V INTEGER)",
          u"INSERT INTO U2 VALUES (1, NULL, 10)", u"INSERT INTO U2 VALUES (2, NULL, 20)",
          u"INSERT INTO U2 VALUES (3, 'x', 30)"});
    auto q = Open(u"SELECT ID, U, V FROM U2 ORDER BY ID");
    // The caller names the nullable column as the key.
    q->qxSQL()->SetPSGetKeyFieldsValue(u"U");
    q->Edit();
    q->SetFieldValue(u"V", Variant(11));
    ExpectRefused([&] { q->Post(); }, u"Cannot apply changes to table U2: the row has no key value");
    q->Cancel();
    ExpectRefused([&] { q->Delete(); }, u"the row has no key value");
    EXPECT_EQ(Rows(u"U2"), u"1:-:10 2:-:20 3:x:30");
    // The row that has one is written.
    q->Last();
    q->Edit();
    q->SetFieldValue(u"V", Variant(31));
    q->Post();
    EXPECT_EQ(Rows(u"U2"), u"1:-:10 2:-:20 3:x:31");
}

TEST_F(QueryKeyTest, AWriteThatTouchesSeveralRowsUndoesTheWholeApply)
{
    // G was meant to be unique; nothing makes it so.
    Exec({u"CREATE TABLE M (ID INTEGER NOT NULL, U VARCHAR(5), V INTEGER, G INTEGER)",
          u"INSERT INTO M VALUES (1, NULL, 10, 1)", u"INSERT INTO M VALUES (2, NULL, 20, 1)",
          u"INSERT INTO M VALUES (3, 'x', 30, 2)"});
    auto q = Open(u"SELECT ID, U, V, G FROM M ORDER BY ID");
    q->qxSQL()->SetPSGetKeyFieldsValue(u"G");
    q->Edit();
    q->SetFieldValue(u"V", Variant(11));
    ExpectRefused([&] { q->Post(); }, u"the key matched 2 rows instead of one");
    EXPECT_EQ(q->getStateStr(), u"dsEdit");
    q->Cancel();
    ExpectRefused([&] { q->Delete(); }, u"the key matched 2 rows instead of one");
    EXPECT_EQ(Rows(u"M"), u"1:-:10 2:-:20 3:x:30");

    // Several changes applied together, any number of errors allowed: the
    // one good change is undone with the bad one.
    q->Last();
    q->Edit();
    q->SetFieldValue(u"V", Variant(31));
    q->TqxClientDataset::Post();  // into the change log only
    q->First();
    q->Edit();
    q->SetFieldValue(u"V", Variant(11));
    q->TqxClientDataset::Post();
    ASSERT_EQ(q->ChangeCount(), 2);
    EXPECT_THROW(q->ApplyUpdates(-1), EDatabaseError);
    EXPECT_EQ(Rows(u"M"), u"1:-:10 2:-:20 3:x:30");
    EXPECT_EQ(q->ChangeCount(), 2);  // still pending
}

TEST_F(QueryKeyTest, ARowWrittenWhileTheResultIsPartlyFetchedIsNotFetchedAgain)
{
    // 20 rows; five come per round.
    Exec({u"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)",
          u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20) DO BEGIN "
          u"INSERT INTO P VALUES (:I, :I * 10); I = I + 1; END END"});
    struct Case {
        const char16_t* sql;
        bool insert;  // else the current row's key changes to 100
    } cases[] = {
        {u"SELECT ID, V FROM P", true},               // table order: the new row comes at the end
        {u"SELECT ID, V FROM P ORDER BY ID", false},  // key order: the changed row comes again at 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.sql));
        Exec({u"DELETE FROM P WHERE ID > 20", u"UPDATE P SET ID = 2 WHERE ID = 100"});
        auto q = Open(c.sql);
        ASSERT_EQ(q->RecordCount(), 5);
        q->Next();
        if (c.insert) {
            q->Insert();
            q->SetFieldValue(u"ID", Variant(21));
            q->SetFieldValue(u"V", Variant(210));
        } else {
            ASSERT_EQ(Str(*q, u"ID"), u"2");
            q->Edit();
            q->SetFieldValue(u"ID", Variant(100));
        }
        q->Post();
        q->fetchAll();
        EXPECT_EQ(q->RecordCount(), c.insert ? 21 : 20);
        int seen = 0;
        for (q->First(); !q->Eof(); q->Next()) seen += Str(*q, u"ID") == (c.insert ? u"21" : u"100");
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P"), c.insert ? u"21" : u"20");
    }
}

TEST_F(QueryKeyTest, ANewRowOfAnotherWriterIsStillFetched)
{
    // Only rows this query wrote are left out: another writer's row comes.
    Exec({u"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, V INTEGER)",
          u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20) DO BEGIN "
          u"INSERT INTO P VALUES (:I, :I * 10); I = I + 1; END END"});
    auto q = Open(u"SELECT ID, V FROM P");
    q->Edit();
    q->SetFieldValue(u"V", Variant(11));
    q->Post();
    Exec({u"INSERT INTO P VALUES (21, 11)"});
    q->fetchAll();
    EXPECT_EQ(q->RecordCount(), 21);
}

}  // namespace
