// Batch input from delimited files, batch output, and the CSV export of the
// client-dataset query, on real files and a real embedded database.
#include <filesystem>

#include "db/qx_batch.h"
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
    UString Rows() const
    {
        // Every row as "A|S" in the order of A (NULL shown as <null>).
        qx::TFbConnection con;
        fFile.Apply(con);
        con.Open();
        UString all;
        {
            qx::TFbQuery q(&con);
            q.SQL().SetText(u"SELECT COALESCE(CAST(A AS VARCHAR(10)), '<null>') || '|' || "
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
    EXPECT_EQ(Run(Write("d.txt", "1;a|2;b#3;c"), [](auto& in) {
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
    Exec({u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 12) DO BEGIN "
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
    EXPECT_EQ(ReadFileBytes(file), "ID;\"N;V\";MEGJ\r\n1;sima;\xC3\xA1rv\xC3\xADz\r\n2;\"a;b\";\"say \"\"hi\"\"\"\r\n"
                                   "3;\"sor\r\ntores\";\r\n");
    EXPECT_EQ(q->RecNo(), 1);
    // With a comma separator nothing here needs quotes but the quoted text
    // and the line break: files that were right stay byte-identical.
    auto plain = Open(u"SELECT ID, MEGJ FROM C WHERE ID = 1");
    EXPECT_EQ(plain->saveDataSetAsCSV(file, u","), 1);
    EXPECT_EQ(ReadFileBytes(file), "ID,MEGJ\r\n1,\xC3\xA1rv\xC3\xADz\r\n");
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
