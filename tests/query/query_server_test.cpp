// Two processes against the real Firebird server (skipped without one): the
// query has read its rows when qwin-data, a process of its own, deletes or
// re-keys a row; the query's change of that row is then refused, and the
// other process's work stays as it left it.
#include "query_test_support.h"
#include "test_support/run_command.h"
#include "test_support/server_account.h"
#include "test_support/settings_file.h"

using namespace qx;
using qx_test::Str;

namespace {

class QueryServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto port = qx_test::FirebirdTestServer::Port();
        if (!port) GTEST_SKIP() << "no Firebird test server (TARVELO_FB_SERVER_PORT not set)";
        fFile.Exec({u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(40))",
                    u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 5) DO BEGIN "
                    u"INSERT INTO T VALUES (:I, 'sor ' || :I); I = I + 1; END END",
                    // A nullable unique column whose index name sorts before the primary key's.
                    u"CREATE TABLE K (ID INTEGER NOT NULL, U VARCHAR(5), V INTEGER, PRIMARY KEY (ID), UNIQUE (U))",
                    u"INSERT INTO K VALUES (1, NULL, 10)", u"INSERT INTO K VALUES (2, NULL, 20)",
                    u"INSERT INTO K VALUES (3, 'x', 30)"});
        fDb.initConnection(QxDbFirebird, qx_test::FirebirdTestServer::DatabaseName(*port, fFile.DatabasePath()),
                           u"SYSDBA", qx_test::FirebirdTestServer::Password(), u"WIN1250", QxTrReadCommitted, nullptr);
        fDb.SetConnected(true);
        const UString stored = u"adat-jelszo";
        for (const UString& s : qx_test::ServerAccountStatements(u"QXDATA", stored, {u"T", u"K"})) fDb.ExecuteDirect(s);
        fSettings = std::make_unique<qx_test::SettingsFile>(
            qx_test::ServerAccountSettings(*port, fFile.Folder().Dir(), u"qxdata", stored));
    }
    void TearDown() override
    {
        if (fDb.Connected()) fDb.SetConnected(false);
    }
    // qwin-data runs `sql` once with ID = `id`, through the server.
    void OtherProcess(const std::string& sql, int id)
    {
        const std::string file = ToUtf8(fFile.Folder().Path(u"id.txt"));
        WriteFileBytes(FromUtf8(file), std::to_string(id) + "\n");
        const auto r = qx_test::RunCommand(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-data",
                                           {"--settings", fSettings->Native(), "--server", "127.0.0.1",
                                            ToUtf8(fFile.DatabasePath()), "import", sql, file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.out, "1\n");
    }
    UString Value(const UString& sql) { return fDb.getString(sql, u"-"); }

    qx_test::FirebirdTestDb fFile;
    TqxDatabase fDb;
    std::unique_ptr<qx_test::SettingsFile> fSettings;
};

TEST_F(QueryServerTest, ARowDeletedOrRekeyedByAnotherProcessIsNotWrittenOver)
{
    struct Case {
        int id;
        const char* other;      // what the other process runs on the row
        bool deleteIt;          // the query deletes the row (else edits it)
        const char16_t* after;  // what stays of the row: NEV of ID, and of ID + 100
    } cases[] = {
        {1, "DELETE FROM T WHERE ID = :ID", false, u"-|-"},
        {2, "UPDATE T SET ID = ID + 100 WHERE ID = :ID", false, u"-|sor 2"},
        {3, "DELETE FROM T WHERE ID = :ID", true, u"-|-"},
        {4, "UPDATE T SET ID = ID + 100 WHERE ID = :ID", true, u"-|sor 4"},
    };
    auto q = fDb.createQxQueryAndOpen(nullptr, u"SELECT ID, NEV FROM T ORDER BY ID");
    q->fetchAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(q->Locate(u"ID", Variant(c.id)));
        OtherProcess(c.other, c.id);
        try {
            if (c.deleteIt) {
                q->Delete();
            } else {
                q->Edit();
                q->SetFieldValue(u"NEV", Variant(u"enyém"));
                q->Post();
            }
            ADD_FAILURE() << "the change went through";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), u"Record not found or changed by another user");
        }
        if (!c.deleteIt) q->Cancel();
        EXPECT_EQ(Str(*q, u"ID"), IntToStr(c.id));  // the row stays in the query
        const UString id = IntToStr(c.id);
        EXPECT_EQ(Value(u"SELECT COALESCE((SELECT NEV FROM T WHERE ID = " + id +
                        u"), '-') || '|' || "
                        u"COALESCE((SELECT NEV FROM T WHERE ID = " +
                        id + u" + 100), '-') FROM RDB$DATABASE"),
                  c.after);
    }
    // A row the other process changed but kept the key of: the query's change
    // goes through by the key.
    q->Locate(u"ID", Variant(5));
    OtherProcess("UPDATE T SET NEV = 'másik' WHERE ID = :ID", 5);
    q->Edit();
    q->SetFieldValue(u"NEV", Variant(u"enyém"));
    q->Post();
    EXPECT_EQ(Value(u"SELECT NEV FROM T WHERE ID = 5"), U("enyém"));
}

TEST_F(QueryServerTest, TheKeyIsThePrimaryKeyWhileAnotherProcessWritesNullUniqueRows)
{
    auto rows = [&] {
        return Value(u"SELECT LIST(ID || ':' || COALESCE(U, '-') || ':' || V, ' ') FROM (SELECT * FROM K ORDER BY ID)");
    };
    auto q = fDb.createQxQueryAndOpen(nullptr, u"SELECT ID, U, V FROM K ORDER BY ID");
    q->fetchAll();
    // Another row with NULL in U, from the other process.
    OtherProcess("INSERT INTO K (ID, V) VALUES (:ID, 40)", 4);
    q->Edit();
    q->SetFieldValue(u"V", Variant(11));
    q->Post();
    EXPECT_EQ(rows(), u"1:-:11 2:-:20 3:x:30 4:-:40");

    // The other process changes row 2 but keeps its key: the deletion goes
    // through, and only for row 2.
    OtherProcess("UPDATE K SET V = 21 WHERE ID = :ID", 2);
    q->Next();
    ASSERT_EQ(Str(*q, u"ID"), u"2");
    q->Delete();
    EXPECT_EQ(rows(), u"1:-:11 3:x:30 4:-:40");

    q->Append();
    q->SetFieldValue(u"ID", Variant(5));
    q->SetFieldValue(u"V", Variant(50));
    q->Post();
    EXPECT_EQ(Str(*q, u"ID"), u"5");
    EXPECT_EQ(Str(*q, u"V"), u"50");

    // Row 1 deleted by the other process: the change is refused, and the
    // other rows with NULL in U stay as they are.
    OtherProcess("DELETE FROM K WHERE ID = :ID", 1);
    q->First();
    q->Edit();
    q->SetFieldValue(u"V", Variant(12));
    try {
        q->Post();
        ADD_FAILURE() << "the change went through";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"Record not found or changed by another user");
    }
    q->Cancel();
    EXPECT_EQ(rows(), u"3:x:30 4:-:40 5:-:50");
}

}  // namespace
