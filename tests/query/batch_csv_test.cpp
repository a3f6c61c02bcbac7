// Batch input from delimited files, batch output, and the CSV export of the
// client-dataset query, on real files and a real embedded database.
#include <filesystem>

#include "db/qx_batch.h"
#include "db/qx_csv_export.h"
#include "platform/files.h"
#include "query_test_support.h"

using namespace qx;
using qx_test::Str;

namespace {

class BatchTest : public qx_test::QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        Exec({u"CREATE TABLE B (A INTEGER, S VARCHAR(20), D DATE, M BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY)"});
    }
    UString Write(const char* name, std::string_view bytes)
    {
        const UString path = fFile.Folder().Path(FromUtf8(name));
        WriteFileBytes(path, bytes);
        return path;
    }
    // Runs the insert once per row of the file; answers the executions.
    int Run(const UString& file, const std::function<void(TQXInputDelimitedFile&)>& setup = {},
            UStringView sql = u"INSERT INTO B (A, S) VALUES (:A, :S)")
    {
        TqxSQL s(nullptr);
        s.SetDatabase(fDb.get());
        s.setSqlText(UString(sql));
        TQXInputDelimitedFile in;
        in.SetFileName(file);
        if (setup) setup(in);
        return s.batchinput(in);
    }
    // The bytes of the first column of the first row, read by a second connection.
    std::string Bytes(const UString& sql) const
    {
        qx::TFbConnection con;
        fFile.Apply(con);
        con.Open();
        std::string bytes;
        {
            qx::TFbQuery q(&con);
            q.SQL().SetText(sql);
            q.Open();
            if (!q.Eof()) bytes = q.Fields(0)->AsVariant().AsBytes();
        }
        con.Close();
        return bytes;
    }
    UString Rows() const
    {
        // Every row as "A|S" in the order of A (NULL shown as <null>).
        qx::TFbConnection con;
        fFile.Apply(con);
        con.Open();
        UString all;
        {
            qx::TFbQuery q(&con);
            q.SQL().SetText(
                u"SELECT COALESCE(CAST(A AS VARCHAR(10)), '<null>') || '|' || "
                u"COALESCE(S, '<null>') FROM B ORDER BY A, S");
            q.Open();
            for (; !q.Eof(); q.Next()) all += q.Fields(0)->AsString() + u";";
        }
        con.Close();
        return all;
    }
};

TEST_F(BatchTest, LineEndingsAndTheLastLine)
{
    struct Case {
        const char* name;
        std::string bytes;
        int runs;
        const char* rows;
    } cases[] = {
        {"crlf", "1\talma\r\n2\tkorte\r\n", 2, "1|alma;2|korte;"},
        {"lf", "1\talma\n2\tkorte\n", 2, "1|alma;2|korte;"},
        {"lone cr", "1\talma\r2\tkorte\r", 2, "1|alma;2|korte;"},
        {"no final break", "1\talma\r\n2\tkorte", 2, "1|alma;2|korte;"},
        {"empty lines are no rows", "\r\n1\talma\r\n\r\n\n2\tkorte\r\n\r\n", 2, "1|alma;2|korte;"},
        {"blank kept inside a column", "1\tsz ilva\r\n", 1, "1|sz ilva;"},
        {"short row: missing columns empty", "1\talma\r\n2\r\n", 2, "1|alma;2|;"},
        {"extra columns dropped", "1\talma\tx\ty\r\n", 1, "1|alma;"},
        {"empty file", "", 0, ""},
    };
    for (const auto& c : cases) {
        Exec({u"DELETE FROM B"});
        const UString f = Write("in.txt", c.bytes);
        EXPECT_EQ(Run(f), c.runs) << c.name;
        EXPECT_EQ(Rows(), FromUtf8(c.rows)) << c.name;
    }
}

TEST_F(BatchTest, TitlesBlanksAndDelimiters)
{
    // The whole first line is titles, whatever its number of columns.
    EXPECT_EQ(Run(Write("t.txt", "A\tS\tEXTRA\tMORE\r\n5\tx\r\n"), [](auto& in) { in.SetSkipTitles(true); }), 1);
    EXPECT_EQ(Rows(), u"5|x;");
    Exec({u"DELETE FROM B"});
    // An empty column of a string parameter: '' (NULL with blanks as null).
    for (bool blanksAsNull : {true, false}) {
        TqxSQL s(nullptr);
        s.SetDatabase(fDb.get());
        s.setSqlText(u"INSERT INTO B (A, S) VALUES (:A, :S)");
        s.ParamByName(u"S").SetDataType(ftString);
        TQXInputDelimitedFile in;
        in.SetFileName(Write("n.txt", blanksAsNull ? "7\t\r\n" : "8\t\r\n"));
        in.SetReadBlanksAsNull(blanksAsNull);
        EXPECT_EQ(s.batchinput(in), 1);
    }
    EXPECT_EQ(Rows(), u"7|<null>;8|;");
    Exec({u"DELETE FROM B"});
    // Own delimiters; a row delimiter may hold several bytes.
    EXPECT_EQ(Run(Write("d.txt", "1;a|2;b#3;c"),
                  [](auto& in) {
                      in.SetColDelimiter(u";");
                      in.SetRowDelimiter(u"|#");
                  }),
              3);
    EXPECT_EQ(Rows(), u"1|a;2|b;3|c;");
}

TEST_F(BatchTest, AFailingRowPropagatesWithItsLine)
{
    const UString f = Write("bad.txt", "1\ta\r\nnotanumber\tb\r\n3\tc\r\n");
    TqxSQL s(nullptr);
    s.SetDatabase(fDb.get());
    s.setSqlText(u"INSERT INTO B (A, S) VALUES (:A, :S)");
    TQXInputDelimitedFile in;
    in.SetFileName(f);
    EXPECT_THROW(s.batchinput(in), Exception);
    EXPECT_EQ(in.LineNumber(), 2);
    EXPECT_THROW(Run(fFile.Folder().Path(u"missing.txt")), EInOutError);
}

TEST_F(BatchTest, BlobsFromAFolder)
{
    const UString folder = fFile.Folder().Path(u"blobs/");
    ForceDirectories(folder);
    WriteFileBytes(folder + u"a.bin", std::string("\x00\x01\xFF", 3));
    WriteFileBytes(folder + u"m.txt", ToCp1250(U("árvíztűrő")));
    auto setup = [&](TQXInputDelimitedFile& in) {
        in.SetReadBlobFromFolder(true);
        in.SetBlobFolder(folder);
    };
    TqxSQL s(nullptr);
    s.SetDatabase(fDb.get());
    s.setSqlText(u"INSERT INTO B (A, M, BIN) VALUES (:A, :M, :BIN)");
    s.ParamByName(u"M").SetDataType(ftMemo);
    s.ParamByName(u"BIN").SetDataType(ftBlob);
    TQXInputDelimitedFile in;
    in.SetFileName(Write("blob.txt", "1\tm.txt\ta.bin\r\n"));
    setup(in);
    EXPECT_EQ(s.batchinput(in), 1);
    EXPECT_EQ(Other(u"SELECT M FROM B WHERE A = 1"), U("árvíztűrő"));
    EXPECT_EQ(Other(u"SELECT OCTET_LENGTH(BIN) FROM B WHERE A = 1"), u"3");
    for (const char* bad : {"1\t../secret\t\r\n", "1\t/etc/passwd\t\r\n", "1\tx/../../y\t\r\n"}) {
        TQXInputDelimitedFile hostile;
        hostile.SetFileName(Write("h.txt", bad));
        setup(hostile);
        EXPECT_THROW(s.batchinput(hostile), EInOutError) << bad;
    }
}

// The parameters take their types from the prepared statement: a blob
// parameter reads its file whatever the statement's form and table name.
TEST_F(BatchTest, BlobParametersReadTheirFileInEveryStatementForm)
{
    Exec({u"CREATE TABLE KEPINTO (ID INTEGER NOT NULL, KEP BLOB SUB_TYPE BINARY, MEGJ BLOB SUB_TYPE TEXT)",
          u"INSERT INTO KEPINTO (ID) VALUES (3)"});
    const UString folder = fFile.Folder().Path(u"kepek/");
    ForceDirectories(folder);
    // Content that differs from the file name in length and in bytes.
    const std::string content("\x89PNG\r\n\x1A\n\x00\x01tartalom-\xFF", 19);
    WriteFileBytes(folder + u"k.bin", content);
    WriteFileBytes(folder + u"m.txt", ToCp1250(U("árvíztűrő tükörfúrógép")));
    struct Case {
        const char* name;
        UStringView sql;
        const char* line;
        int id;
    } cases[] = {
        {"insert without a column list", u"INSERT INTO KEPINTO VALUES (:ID, :KEP, :MEGJ)", "1\tk.bin\tm.txt\r\n", 1},
        {"insert with columns", u"INSERT INTO KEPINTO (ID, KEP, MEGJ) VALUES (:ID, :KEP, :MEGJ)", "2\tk.bin\tm.txt\r\n",
         2},
        {"update", u"UPDATE KEPINTO SET KEP = :KEP, MEGJ = :MEGJ WHERE ID = :ID", "k.bin\tm.txt\t3\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TqxSQL s(nullptr);
        s.SetDatabase(fDb.get());
        s.setSqlText(UString(c.sql));
        TQXInputDelimitedFile in;
        in.SetFileName(Write("k.txt", c.line));
        in.SetReadBlobFromFolder(true);
        in.SetBlobFolder(folder);
        ASSERT_EQ(s.batchinput(in), 1);
        const UString id = IntToStr(c.id);
        EXPECT_EQ(Other(u"SELECT OCTET_LENGTH(KEP) FROM KEPINTO WHERE ID = " + id), u"19");
        EXPECT_EQ(Bytes(u"SELECT KEP FROM KEPINTO WHERE ID = " + id), content);
        EXPECT_EQ(Other(u"SELECT MEGJ FROM KEPINTO WHERE ID = " + id), U("árvíztűrő tükörfúrógép"));
    }
}

// An empty column follows the type of its column on every row alike: text
// columns get '', the others NULL; a short row leaves the rest empty.
TEST_F(BatchTest, EmptyColumnsFollowTheColumnTypeOnEveryRow)
{
    Exec({u"CREATE TABLE U (ID INTEGER, N NUMERIC(9,2), D DATE, S VARCHAR(10), T TIMESTAMP, I SMALLINT)"});
    std::string file;
    for (int row = 1; row <= 50; ++row) {
        const std::string id = std::to_string(row);
        if (row == 1 || row == 50)
            file += id + "\t\t\t\t\t\r\n";  // every column but the key empty
        else if (row == 25)
            file += id + "\r\n";  // a short row after full ones
        else
            file += id + "\t12,50\t2026.03.15.\tx\t2026.12.31. 23:59:59,9999\t7\r\n";
    }
    TqxSQL s(nullptr);
    s.SetDatabase(fDb.get());
    s.setSqlText(u"INSERT INTO U VALUES (:ID, :N, :D, :S, :T, :I)");
    TQXInputDelimitedFile in;
    in.SetFileName(Write("u.txt", file));
    ASSERT_EQ(s.batchinput(in), 50);
    for (const char* id : {"1", "25", "50"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Other(u"SELECT CASE WHEN N IS NULL AND D IS NULL AND T IS NULL AND I IS NULL AND S = '' "
                        u"THEN 'ok' ELSE 'no' END FROM U WHERE ID = " +
                        FromUtf8(id)),
                  u"ok");
    }
    // The suite's number and date forms reach the columns exactly.
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM U WHERE N = 12.50 AND D = DATE '2026-03-15' AND "
                    u"T = TIMESTAMP '2026-12-31 23:59:59.9999' AND I = 7"),
              u"47");
}

TEST_F(BatchTest, ErrorsNameThePhysicalLine)
{
    const UString folder = fFile.Folder().Path(u"b/");
    ForceDirectories(folder);
    WriteFileBytes(folder + u"ok.bin", "ok");
    struct Case {
        const char* name;
        std::string bytes;
        int line;
    } cases[] = {
        // A value the server refuses, after blank lines of every ending.
        {"execution", "1\tok.bin\r\n\r\n\n\r2\tok.bin\r\nx\tok.bin\r\n", 6},
        // A blob name the reader refuses (filling the parameters fails).
        {"fill on the first row", "\r\n\r\n1\t../secret\r\n", 3},
        {"fill after rows", "1\tok.bin\r\n\r\n2\t/etc/passwd\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TqxSQL s(nullptr);
        s.SetDatabase(fDb.get());
        s.setSqlText(u"INSERT INTO B (A, BIN) VALUES (:A, :BIN)");
        TQXInputDelimitedFile in;
        in.SetFileName(Write("l.txt", c.bytes));
        in.SetReadBlobFromFolder(true);
        in.SetBlobFolder(folder);
        EXPECT_ANY_THROW(s.batchinput(in));
        EXPECT_EQ(in.LineNumber(), c.line);
    }
}

// Counts the rows handed to it and remembers the first.
class CountingOutput : public TQXBatchOutput {
public:
    void ReadyFile() override { rows = 0; }
    bool WriteColumns() override
    {
        if (rows++ == 0) first = FColumns->Fields(0)->AsString();
        return true;
    }
    int rows = 0;
    UString first;
};

TEST_F(BatchTest, QueryBatchOutputStartsAtTheFirstRow)
{
    Exec(
        {u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 12) DO BEGIN "
         u"INSERT INTO B (A) VALUES (:I); I = I + 1; END END"});
    auto q = fDb->createQxQuery(nullptr, u"SELECT A FROM B ORDER BY A");
    CountingOutput out;
    q->BatchOutput(out);
    EXPECT_EQ(out.rows, 12);
    EXPECT_EQ(out.first, u"1");
    EXPECT_FALSE(q->Active());
    // Through the query: the input runs its inner statement.
    auto ins = fDb->createQxQuery(nullptr, u"INSERT INTO B (A, S) VALUES (:A, :S)");
    TQXInputDelimitedFile in;
    in.SetFileName(Write("q.txt", "100\tq\r\n"));
    EXPECT_EQ(ins->BatchInput(in), 1);
    EXPECT_EQ(Other(u"SELECT S FROM B WHERE A = 100"), u"q");
}

class CsvTest : public qx_test::QueryFixture {};

TEST_F(CsvTest, QuotingOnlyWhereNeeded)
{
    Exec({u"CREATE TABLE C (ID INTEGER, \"N;V\" VARCHAR(30), MEGJ VARCHAR(30))",
          u"INSERT INTO C VALUES (1, 'sima', 'árvíz')", u"INSERT INTO C VALUES (2, 'a;b', 'say \"hi\"')",
          u"INSERT INTO C VALUES (3, 'sor' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'tores', NULL)"});
    auto q = Open(u"SELECT ID, \"N;V\", MEGJ FROM C ORDER BY ID");
    const UString file = fFile.Folder().Path(u"out/sub/c.csv");
    EXPECT_EQ(q->saveDataSetAsCSV(u"  " + file + u" ", u";"), 3);
    EXPECT_EQ(ReadFileBytes(file),
              "ID;\"N;V\";MEGJ\r\n1;sima;\xC3\xA1rv\xC3\xADz\r\n2;\"a;b\";\"say \"\"hi\"\"\"\r\n"
              "3;\"sor\r\ntores\";\r\n");
    EXPECT_EQ(q->RecNo(), 1);
    // With a comma separator nothing here needs quotes but the quoted text
    // and the line break: files that were right stay byte-identical.
    auto plain = Open(u"SELECT ID, MEGJ FROM C WHERE ID = 1");
    EXPECT_EQ(plain->saveDataSetAsCSV(file, u","), 1);
    EXPECT_EQ(ReadFileBytes(file), "ID,MEGJ\r\n1,\xC3\xA1rv\xC3\xADz\r\n");
}

// The streaming export: a connection lost while rows are still unfetched
// is an error, and the previous file stays.
TEST_F(CsvTest, AConnectionLostDuringTheExportKeepsThePreviousFile)
{
    Exec({u"CREATE TABLE L (X INTEGER, T VARCHAR(100))",
          u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20000) DO BEGIN "
          u"INSERT INTO L VALUES (:I, LPAD('', 100, 'x')); I = I + 1; END END"});
    const UString file = fFile.Folder().Path(u"l.csv");
    WriteFileBytes(file, "previous\r\n");
    TqxSQL id(nullptr);
    id.SetDatabase(fDb.get());
    ASSERT_TRUE(id.openSql(u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
    const UString attachment = id.Fields(0)->AsString();
    id.Close();
    TQXOutputCsvFile out(u";", TqxExportFormat{});
    out.SetFileName(file);
    out.OnRow = [&](long long rows) {
        if (rows == 10) Exec({u"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + attachment});
    };
    TqxSQL s(nullptr);
    s.SetDatabase(fDb.get());
    s.setSqlText(u"SELECT X, T FROM L ORDER BY X");
    EXPECT_ANY_THROW({
        s.BatchOutput(out);
        out.Finish();
    });
    EXPECT_LT(out.Rows(), 20000);
    EXPECT_EQ(ReadFileBytes(file), "previous\r\n");
}

TEST_F(CsvTest, AFailedExportKeepsThePreviousFile)
{
    Exec({u"CREATE TABLE D (X INTEGER)",
          u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20) DO BEGIN "
          u"INSERT INTO D VALUES (:I); I = I + 1; END END"});
    const UString file = fFile.Folder().Path(u"d.csv");
    WriteFileBytes(file, "previous\r\n");
    // Row 17 divides by zero: the error comes while the rest is fetched.
    auto q = Open(u"SELECT X, 1 / (X - 17) AS Y FROM D ORDER BY X");
    EXPECT_THROW(q->saveDataSetAsCSV(file, u";"), Exception);
    EXPECT_EQ(ReadFileBytes(file), "previous\r\n");
    std::size_t leftovers = 0;
    for (auto& e : std::filesystem::directory_iterator(fFile.Folder().Native()))
        leftovers += e.path().filename().string().rfind("d.csv.", 0) == 0;
    EXPECT_EQ(leftovers, 0u);
}

}  // namespace
