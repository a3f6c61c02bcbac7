// qwin-data run as its own process against an embedded database.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "query_test_support.h"
#include "test_support/run_command.h"
#include "test_support/settings_file.h"

using namespace qx;

namespace {

// Runs the qwin-data program as a child process on the fixture's database file. SetUp seeds table
// P with two rows, so every test starts from the same two IDs, 1 and 2.
class QwinDataTest : public qx_test::QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        fDb->SetConnected(false);  // the command attaches on its own
        // Row 1's NEV holds a semicolon, which is the default export separator, so the export must
        // quote it. Row 2 has a NULL AR, which must come out as an empty last field. KEP starts
        // NULL in both rows so the blob tests can fill it.
        Exec(
            {u"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(30), AR NUMERIC(15,2), "
             u"KEP BLOB SUB_TYPE BINARY)",
             u"INSERT INTO P VALUES (1, 'árvíztűrő; tükörfúrógép', 1.5, NULL)",
             u"INSERT INTO P VALUES (2, 'sima', NULL, NULL)"});
    }
    qx_test::CommandResult Data(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"--settings", fSettings.Native(), ToUtf8(fFile.DatabasePath())};
        all.insert(all.end(), args.begin(), args.end());
        return qx_test::RunCommand(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-data", all);
    }
    // Maps a name into the database's folder and returns it as UTF-8 for use on the command line.
    // A name with a slash, such as "nincs/x.csv", keeps its subfolder.
    std::string File(const char* name) const { return ToUtf8(fFile.Folder().Path(FromUtf8(name))); }

    // Settings file handed to every command by Data through its native path.
    qx_test::SettingsFile fSettings;
};

// Covers the default export: ';' separator, CRLF line ends, a leading byte-order mark, a decimal
// comma, quotes only where a field needs them, and the row count on stdout.
TEST_F(QwinDataTest, ExportWritesCsvAndPrintsTheRowCount)
{
    const auto r = Data({"export", "SELECT ID, NEV, AR FROM P ORDER BY ID", File("p.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // stdout holds nothing but the number of exported rows, here P's two rows, and a newline.
    EXPECT_EQ(r.out, "2\n");
    // The first name is quoted because it contains ';'. 1.5 in NUMERIC(15,2) is written with both
    // scale digits as "1,50". Row 2's NULL AR leaves an empty field after the last separator.
    EXPECT_EQ(ReadFileBytes(FromUtf8(File("p.csv"))),
              "\xEF\xBB\xBFID;NEV;AR\r\n1;\"\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91; "
              "t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p\";1,50\r\n"
              "2;sima;\r\n");
    // The escape is passed as the two characters backslash and t. With a single column no
    // separator shows up, so this checks that the option is accepted and that header, mark and
    // line ends stay the same.
    const auto tab = Data({"export", "SELECT ID FROM P ORDER BY ID", File("t.csv"), "--separator", "\\t"});
    ASSERT_EQ(tab.exitCode, 0) << tab.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(File("t.csv"))), "\xEF\xBB\xBFID\r\n1\r\n2\r\n");
}

TEST_F(QwinDataTest, ImportRunsEveryLineInOneTransaction)
{
    // Contains a title line, CRLF ends, an empty NEV for ID 11, and a last line with no line end,
    // which must still be read.
    WriteFileBytes(FromUtf8(File("in.txt")), "ID\tNEV\r\n10\talma\r\n11\t\r\n12\tk\xF6rte");
    // --skip-titles drops the first line. --blanks-as-null stores ID 11's empty NEV as NULL
    // instead of an empty string, which is checked below.
    auto r = Data(
        {"import", "INSERT INTO P (ID, NEV) VALUES (:ID, :NEV)", File("in.txt"), "--skip-titles", "--blanks-as-null"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The title line is not counted: the three data lines give "3".
    EXPECT_EQ(r.out, "3\n");
    EXPECT_EQ(Other(u"SELECT NEV FROM P WHERE ID = 12"), U("körte"));
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P WHERE ID = 11 AND NEV IS NULL"), u"1");
    // A failing line (a duplicate key on line 3) rolls everything back.
    WriteFileBytes(FromUtf8(File("dup.txt")), "20;a\n21;b\n10;c\n");
    // This file has no title line and uses ';' instead of the default TAB. Its third line reuses
    // ID 10, inserted above, so the primary key refuses it.
    r = Data({"import", "INSERT INTO P (ID, NEV) VALUES (:ID, :NEV)", File("dup.txt"), "--col-delimiter", ";"});
    EXPECT_EQ(r.exitCode, 1);
    // The error text names the physical input line that failed.
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P WHERE ID IN (20, 21)"), u"0");
}

// With --blob-folder, a column value is a file name relative to that folder, and the file's bytes
// go into the blob parameter.
TEST_F(QwinDataTest, BlobsFromAFolder)
{
    const UString folder = fFile.Folder().Path(u"kepek");
    ForceDirectories(folder);
    // Five bytes including a zero byte, so the stored length shows the whole file was copied and
    // not cut at the zero.
    WriteFileBytes(folder + u"/a.png", std::string("\x89PNG\x00", 5));
    WriteFileBytes(FromUtf8(File("b.txt")), "30\ta.png\r\n");
    auto r =
        Data({"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("b.txt"), "--blob-folder", ToUtf8(folder)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Matches the five bytes written to a.png.
    EXPECT_EQ(Other(u"SELECT OCTET_LENGTH(KEP) FROM P WHERE ID = 30"), u"5");
    // The name climbs out of the folder with ".." to the import file itself. That file exists, so
    // the refusal comes from leaving the folder and not from a missing file.
    WriteFileBytes(FromUtf8(File("h.txt")), "31\t../b.txt\r\n");
    r = Data({"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("h.txt"), "--blob-folder", ToUtf8(folder)});
    EXPECT_EQ(r.exitCode, 1);
    // The failed line left no row behind.
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P WHERE ID = 31"), u"0");
}

// The suite's Hungarian forms by default, ISO with --iso; a time is never
// rounded into the next second, day or year.
TEST_F(QwinDataTest, ExportFormatsDatesTimesAndNumbers)
{
    // Row 1's times carry four fractional digits, up to 23:59:59.9999 on the last day of a year.
    // Row 2 adds a seven-digit scaled number, a NUMERIC zero and a negative whole DOUBLE.
    Exec(
        {u"CREATE TABLE F (ID INTEGER, NAP DATE, IDO TIME, PONT TIMESTAMP, AR NUMERIC(9,2), "
         u"KICSI NUMERIC(4,1), SZAZ DOUBLE PRECISION)",
         u"INSERT INTO F VALUES (1, '2026-03-15', '23:59:59.9999', '2026-12-31 23:59:59.9999', 2.50, -0.5, 0.25)",
         u"INSERT INTO F VALUES (2, '2026-01-02', '08:30:00', '2026-01-02 00:00:00', 1234567.05, 0, -12)"});
    const std::string sql = "SELECT NAP, IDO, PONT, AR, KICSI, SZAZ FROM F ORDER BY ID";
    auto r = Data({"export", sql, File("f.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // In the Hungarian form dates read "yyyy.mm.dd." and times and numbers use a decimal comma.
    // Scaled numerics keep all their scale digits ("2,50", "0,0"), while doubles carry no trailing
    // zeros ("0,25", "-12").
    EXPECT_EQ(ReadFileBytes(FromUtf8(File("f.csv"))),
              "\xEF\xBB\xBFNAP;IDO;PONT;AR;KICSI;SZAZ\r\n"
              "2026.03.15.;23:59:59,9999;2026.12.31. 23:59:59,9999;2,50;-0,5;0,25\r\n"
              "2026.01.02.;08:30:00;2026.01.02. 00:00:00;1234567,05;0,0;-12\r\n");
    // --iso gives ISO dates, a decimal point and no byte-order mark. With ',' as separator nothing
    // needs quoting, because ISO decimals use a point.
    r = Data({"export", sql, File("i.csv"), "--iso", "--separator", ","});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(File("i.csv"))),
              "NAP,IDO,PONT,AR,KICSI,SZAZ\r\n"
              "2026-03-15,23:59:59.9999,2026-12-31 23:59:59.9999,2.50,-0.5,0.25\r\n"
              "2026-01-02,08:30:00,2026-01-02 00:00:00,1234567.05,0.0,-12\r\n");
}

// What export writes, import reads back: the same values in a second table.
TEST_F(QwinDataTest, ExportAndImportRoundTrip)
{
    // R1 holds a text with ';' and quotes, a text blob with CRLF inside, a row that is NULL apart
    // from ID and NEV, and an empty text blob. R2 has the same columns and receives the import.
    Exec(
        {u"CREATE TABLE R1 (ID INTEGER, NAP DATE, IDO TIME, PONT TIMESTAMP, AR NUMERIC(9,2), "
         u"KICSI NUMERIC(4,1), SZAZ DOUBLE PRECISION, NEV VARCHAR(40), MEGJ BLOB SUB_TYPE TEXT)",
         u"INSERT INTO R1 VALUES (1, '2026-03-15', '23:59:59.9999', '2026-12-31 23:59:59.9999', 2.50, -0.5, 0.25, "
         u"'a;b \"c\"', 'sor' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'tores')",
         u"INSERT INTO R1 VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, 'x', NULL)",
         u"INSERT INTO R1 VALUES (3, '1999-12-31', '00:00:00', '2000-01-01 00:00:00.0001', -7.05, 999.9, 1e-5, "
         u"'\u00e1rv\u00edzt\u0171r\u0151', '')",
         u"CREATE TABLE R2 (ID INTEGER, NAP DATE, IDO TIME, PONT TIMESTAMP, AR NUMERIC(9,2), "
         u"KICSI NUMERIC(4,1), SZAZ DOUBLE PRECISION, NEV VARCHAR(40), MEGJ BLOB SUB_TYPE TEXT)"});
    const std::string columns = "ID, NAP, IDO, PONT, AR, KICSI, SZAZ, NEV, MEGJ";
    // The import gets only --csv in both passes, so it must read each form just as the export
    // wrote it.
    for (const bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "iso" : "hungarian");
        // R2 is emptied on each pass so the counts below see only this pass's rows.
        Exec({u"DELETE FROM R2"});
        std::vector<std::string> args = {"export", "SELECT " + columns + " FROM R1 ORDER BY ID", File("r.csv")};
        if (iso) args.push_back("--iso");
        auto r = Data(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Data({"import",
                  "INSERT INTO R2 (" + columns +
                      ") VALUES (:ID, :NAP, :IDO, :PONT, :AR, :KICSI, :SZAZ, "
                      ":NEV, :MEGJ)",
                  File("r.csv"), "--csv"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // All three exported rows were imported.
        EXPECT_EQ(r.out, "3\n");
        // IS NOT DISTINCT FROM treats two NULLs as equal, so row 2 with its NULL columns still
        // matches. All three rows must agree on every column except the blob.
        EXPECT_EQ(Other(u"SELECT COUNT(*) FROM R1 JOIN R2 ON R2.ID = R1.ID WHERE "
                        u"R2.NAP IS NOT DISTINCT FROM R1.NAP AND R2.IDO IS NOT DISTINCT FROM R1.IDO AND "
                        u"R2.PONT IS NOT DISTINCT FROM R1.PONT AND R2.AR IS NOT DISTINCT FROM R1.AR AND "
                        u"R2.KICSI IS NOT DISTINCT FROM R1.KICSI AND R2.SZAZ IS NOT DISTINCT FROM R1.SZAZ AND "
                        u"R2.NEV IS NOT DISTINCT FROM R1.NEV"),
                  u"3");
        // Row 2's NULL memo makes '=' unknown, so only rows 1 and 3 can count. Those are the CRLF
        // text and the empty text, and both must come back.
        EXPECT_EQ(Other(u"SELECT COUNT(*) FROM R1 JOIN R2 ON R2.ID = R1.ID WHERE "
                        u"CAST(R2.MEGJ AS VARCHAR(100)) = CAST(R1.MEGJ AS VARCHAR(100))"),
                  u"2");  // an empty text stays one
    }
}

// The export streams into a temporary file: a failure on the way keeps the
// previous file and is no success.
TEST_F(QwinDataTest, AFailedExportKeepsThePreviousFile)
{
    // The EXECUTE BLOCK fills G with X = 1..3000 in one statement.
    Exec({u"CREATE TABLE G (X INTEGER)",
          u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 3000) DO BEGIN "
          u"INSERT INTO G VALUES (:I); I = I + 1; END END"});
    // Content that must survive the failing export unchanged.
    WriteFileBytes(FromUtf8(File("g.csv")), "previous\r\n");
    // Row 2500 divides by zero, long after the first rows were written.
    const auto r = Data({"export", "SELECT X, 1 / (X - 2500) AS Y FROM G ORDER BY X", File("g.csv")});
    EXPECT_EQ(r.exitCode, 1);
    // A failed export prints no row count.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFileBytes(FromUtf8(File("g.csv"))), "previous\r\n");
    // Any entry whose name starts with "g.csv." counts as a temporary file left by the export;
    // there must be none.
    std::size_t leftovers = 0;
    for (auto& e : std::filesystem::directory_iterator(fFile.Folder().Native()))
        leftovers += e.path().filename().string().rfind("g.csv.", 0) == 0;
    EXPECT_EQ(leftovers, 0u);
}

// Blob parameters are typed by the statement, also through the command.
TEST_F(QwinDataTest, BlobsForAnInsertWithoutColumnList)
{
    const UString folder = fFile.Folder().Path(u"kepek");
    ForceDirectories(folder);
    // Thirteen bytes with a zero byte inside.
    WriteFileBytes(folder + u"/a.png", std::string("\x89PNG\x00tartalom", 13));
    // The fields are ID, NEV "x", an empty AR and the blob name, in table column order, because
    // the INSERT below names no columns.
    WriteFileBytes(FromUtf8(File("v.txt")), "40\tx\t\ta.png\r\n");
    const auto r =
        Data({"import", "INSERT INTO P VALUES (:ID, :NEV, :AR, :KEP)", File("v.txt"), "--blob-folder", ToUtf8(folder)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Thirteen stored bytes show that the fourth value was read as a file from the blob folder.
    EXPECT_EQ(Other(u"SELECT OCTET_LENGTH(KEP) FROM P WHERE ID = 40"), u"13");
}

// Errors name the physical line, and a too long text its real length.
TEST_F(QwinDataTest, ImportErrorsNameTheLineAndTheRealLength)
{
    const UString folder = fFile.Folder().Path(u"kepek");
    ForceDirectories(folder);
    WriteFileBytes(FromUtf8(File("n.txt")), "\r\n50\t../x\r\n");
    auto r =
        Data({"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("n.txt"), "--blob-folder", ToUtf8(folder)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("line 2, column 2:"), std::string::npos) << r.err;
    Exec({u"CREATE TABLE H (ID INTEGER, NEV VARCHAR(40))"});
    WriteFileBytes(FromUtf8(File("h.txt")), "1\tok\r\n\r\n2\t" + std::string(41, 'x') + "\r\n");
    r = Data({"import", "INSERT INTO H (ID, NEV) VALUES (:ID, :NEV)", File("h.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("line 3:"), std::string::npos) << r.err;
    // The message must report the text's own length, 41, and must not give the column limit 40 as
    // the actual length.
    EXPECT_NE(r.err.find("41"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("actual 40"), std::string::npos) << r.err;
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM H"), u"0");
    // A statement the server refuses fails before any line.
    r = Data({"import", "INSERT INTO NINCS (ID) VALUES (:ID)", File("h.txt")});
    EXPECT_EQ(r.exitCode, 1);
    // No "qwin-data: line" prefix appears, so the statement failed before any line was read. The
    // server's message names the missing table.
    EXPECT_EQ(r.err.find("qwin-data: line"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("NINCS"), std::string::npos) << r.err;
}

// A blob name that is a link inside the folder to a file outside it fails
// its line with the reason; a link that stays inside is read.
TEST_F(QwinDataTest, ABlobLinkLeadingOutOfTheFolderFailsItsLine)
{
    const UString folder = fFile.Folder().Path(u"kepek");
    // Subfolder "al" holds a link target that stays inside the blob folder.
    ForceDirectories(folder + u"/al");
    WriteFileBytes(FromUtf8(File("titok.txt")), "nem ide tartozik");
    WriteFileBytes(folder + u"/al/b.png", std::string("\x89PNG\x01\x02\x03", 7));
    // ki.png links to a file in the database folder, outside the blob folder.
    std::filesystem::create_symlink(File("titok.txt"), ToUtf8(folder) + "/ki.png");
    // be.png is a relative link to al/b.png, inside the folder.
    std::filesystem::create_symlink("al/b.png", ToUtf8(folder) + "/be.png");
    // "fel" links to the parent folder, so "fel/titok.txt" reaches the outside file through a
    // linked directory.
    std::filesystem::create_symlink("..", ToUtf8(folder) + "/fel");
    WriteFileBytes(FromUtf8(File("jo.txt")), "40\tbe.png\r\n");
    auto r =
        Data({"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("jo.txt"), "--blob-folder", ToUtf8(folder)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The seven bytes of al/b.png, read through the be.png link.
    EXPECT_EQ(Other(u"SELECT OCTET_LENGTH(KEP) FROM P WHERE ID = 40"), u"7");
    for (const char* name : {"ki.png", "fel/titok.txt"}) {
        WriteFileBytes(FromUtf8(File("ki.txt")), "41\tbe.png\r\n42\t" + std::string(name) + "\r\n");
        r = Data(
            {"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("ki.txt"), "--blob-folder", ToUtf8(folder)});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("leads out of the blob folder"), std::string::npos) << r.err;
        EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P WHERE ID IN (41, 42)"), u"0");
    }
}

// The CSV named through a link, its target another user's with mode 0640:
// the link stays, the target gets the rows and keeps owner and mode.
TEST_F(QwinDataTest, ExportOverALinkKeepsTheLinkOwnerAndMode)
{
    // Only root can chown a file to another user.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ForceDirectories(fFile.Folder().Path(u"cel"));
    const std::string target = File("cel/p.csv");
    WriteFileBytes(FromUtf8(target), "regi\r\n");
    // The target gets another owner and mode 0640, which would be lost if the export put a newly
    // created file in its place.
    ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = File("p.csv");
    // A relative link in the database folder pointing into cel.
    std::filesystem::create_symlink("cel/p.csv", link);
    const auto r = Data({"export", "SELECT ID FROM P ORDER BY ID", link});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The link itself must not be replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(FromUtf8(target)), "\xEF\xBB\xBFID\r\n1\r\n2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    // Only the permission bits are compared; the file type bits are masked off.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Counts every entry in cel; only p.csv may be there.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(ToUtf8(fFile.Folder().Path(u"cel"))))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left
}

// Doubles are written as the shortest text that reads back to the same
// value, and read back to exactly that value.
TEST_F(QwinDataTest, DoublesComeBackBitForBit)
{
    // The rows test the edges of doubles: 0.1+0.2, 2^53, 2^53+2, the largest finite double, the
    // smallest normal and the smallest subnormal, and 1/3. F adds FLOAT values such as 16777217,
    // 1e38 and a NULL. The insert order does not matter because the export orders by ID.
    Exec({u"CREATE TABLE D (ID INTEGER, X DOUBLE PRECISION, F FLOAT)",
          u"CREATE TABLE D2 (ID INTEGER, X DOUBLE PRECISION, F FLOAT)",
          u"INSERT INTO D VALUES (1, 0.1e0 + 0.2e0, 0.1e0)", u"INSERT INTO D VALUES (2, POWER(2e0, 53), 16777217e0)",
          u"INSERT INTO D VALUES (3, POWER(2e0, 1023) * (2 - POWER(2e0, -52)), 1e38)",
          u"INSERT INTO D VALUES (4, POWER(2e0, -1022), 1e-38)",
          u"INSERT INTO D VALUES (5, -123456789.12345678e0, -0.3e0)", u"INSERT INTO D VALUES (6, 1e-5, 1e10)",
          u"INSERT INTO D VALUES (7, POWER(2e0, 53) + 2, NULL)", u"INSERT INTO D VALUES (9, POWER(2e0, -1074), 0)",
          u"INSERT INTO D VALUES (8, 1e0 / 3e0, 2e0 / 3e0)"});
    for (const bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "iso" : "hungarian");
        Exec({u"DELETE FROM D2"});
        std::vector<std::string> args = {"export", "SELECT ID, X, F FROM D ORDER BY ID", File("d.csv")};
        if (iso) args.push_back("--iso");
        auto r = Data(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string csv = ReadFileBytes(FromUtf8(File("d.csv")));
        // 0.1+0.2 needs 17 significant digits to read back exactly, so this is its shortest form.
        // The search text shows that ';' stays the separator in the ISO form as well.
        EXPECT_NE(csv.find(iso ? "\r\n1;0.30000000000000004;" : "\r\n1;0,30000000000000004;"), std::string::npos)
            << csv;
        // 2^53 comes out as plain integer digits without an exponent.
        EXPECT_NE(csv.find("\r\n2;9007199254740992;"), std::string::npos) << csv;
        r = Data({"import", "INSERT INTO D2 (ID, X, F) VALUES (:ID, :X, :F)", File("d.csv"), "--csv"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // X is compared with '=' and F with IS NOT DISTINCT FROM because of its NULL. All nine
        // rows must match exactly.
        EXPECT_EQ(Other(u"SELECT COUNT(*) FROM D JOIN D2 ON D2.ID = D.ID WHERE D2.X = D.X AND "
                        u"D2.F IS NOT DISTINCT FROM D.F"),
                  u"9");
    }
}

// Texts come back as stored: trailing blanks, an empty text apart from a
// null, and texts a spreadsheet would evaluate behind an apostrophe that
// the import drops again.
TEST_F(QwinDataTest, TextsComeBackAsStoredAndSpreadsheetsShowThemAsText)
{
    // T and T2 share these columns. C is CHAR(12), so the server pads its values with blanks.
    const UString columns = u"(ID INTEGER, V VARCHAR(40), C CHAR(12), M BLOB SUB_TYPE TEXT)";
    Exec({u"CREATE TABLE T " + columns, u"CREATE TABLE T2 " + columns});
    // Each case pairs an SQL expression with the exact field the export writes. Trailing or only
    // blanks stay unquoted. An empty text becomes two quotes, so it differs from NULL's empty
    // field. A text starting with =, +, -, @ or TAB gets a leading apostrophe, as does one already
    // starting with an apostrophe. A CR start also needs quotes. "x=1" stays as it is because '='
    // is not first.
    struct Case {
        const char16_t* value;  // an SQL expression
        const char* written;    // the item as the export writes it
    } cases[] = {
        {u"'alma  '", "alma  "},
        {u"'   '", "   "},
        {u"''", "\"\""},
        {u"NULL", ""},
        {u"'=1+2'", "'=1+2"},
        {u"'+36 1 234'", "'+36 1 234"},
        {u"'-5 fok'", "'-5 fok"},
        {u"'@SUM(A1)'", "'@SUM(A1)"},
        {u"ASCII_CHAR(9) || 'x'", "'\tx"},
        {u"ASCII_CHAR(13) || 'x'", "\"'\rx\""},
        {u"'''idez'", "''idez"},
        {u"'a;b \"c\"' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'd'", "\"a;b \"\"c\"\"\r\nd\""},
        {u"'x=1'", "x=1"},
    };
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        const UString v = c.value;
        // The same expression goes into V, C and M, with ids 1 to 13 in case order.
        Exec({u"INSERT INTO T VALUES (" + IntToStr(id) + u", " + v + u", " + v + u", " + v + u")"});
    }
    for (const bool iso : {false, true}) {
        SCOPED_TRACE(iso ? "iso" : "hungarian");
        Exec({u"DELETE FROM T2"});
        // C is not exported here because its padding to 12 characters would make its field differ
        // from the case text.
        std::vector<std::string> args = {"export", "SELECT ID, V, M FROM T ORDER BY ID", File("t.csv")};
        if (iso) args.push_back("--iso");
        auto r = Data(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string csv = ReadFileBytes(FromUtf8(File("t.csv")));
        id = 0;
        for (const auto& c : cases) {
            // Each row is expected as "\r\n<id>;<written>;<written>\r\n", once for V and once for
            // M.
            const std::string item = std::string(";") + c.written;
            EXPECT_NE(csv.find("\r\n" + std::to_string(++id) + item + item + "\r\n"), std::string::npos)
                << c.written << "\n"
                << csv;
        }
        // The second export includes C for the round trip.
        args = {"export", "SELECT ID, V, C, M FROM T ORDER BY ID", File("t.csv")};
        if (iso) args.push_back("--iso");
        r = Data(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Data({"import", "INSERT INTO T2 (ID, V, C, M) VALUES (:ID, :V, :C, :M)", File("t.csv"), "--csv"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // String comparison ignores trailing blanks, so the OCTET_LENGTH check catches blanks of V
        // that were lost or added. The count must be 13, id's final value.
        EXPECT_EQ(Other(u"SELECT COUNT(*) FROM T JOIN T2 ON T2.ID = T.ID WHERE T2.V IS NOT DISTINCT FROM T.V AND "
                        u"T2.C IS NOT DISTINCT FROM T.C AND T2.M IS NOT DISTINCT FROM T.M AND "
                        u"OCTET_LENGTH(T2.V) IS NOT DISTINCT FROM OCTET_LENGTH(T.V)"),
                  IntToStr(id));
    }
}

// Nothing of a line is dropped, rounded or misread: the line and column are
// named, and nothing is imported.
TEST_F(QwinDataTest, ImportRefusesWhatItWouldDropRoundOrMisread)
{
    // Each case breaks one of NEV's length, AR's two decimals or DB's integer type.
    Exec({u"CREATE TABLE N (ID INTEGER, NEV VARCHAR(20), AR NUMERIC(15,2), DB INTEGER)"});
    const std::string sql = "INSERT INTO N (ID, NEV, AR, DB) VALUES (:ID, :NEV, :AR, :DB)";
    // name labels the case, bytes is the file, options are extra command options, and where is the
    // expected "line L, column C:" text.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> options;
        const char* where;
    } cases[] = {
        {"more columns", "1\ta\t1,5\t2\r\n2\tb\t2\t3\tmaradek\r\n", {}, "line 2, column 5:"},
        {"more decimals", "1\ta\t2,34\t1\r\n2\tb\t2,345\t1\r\n", {}, "line 2, column 3:"},
        {"a fraction for an integer", "1\ta\t2\t1,5\r\n", {}, "line 1, column 4:"},
        {"not UTF-8", "ID;NEV;AR;DB\r\n1;alma;1;1\r\n2;\"k\xF6rte\r\n\xE9s\";1;1\r\n", {"--csv"}, "line 3, column 2:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(FromUtf8(File("n.txt")), c.bytes);
        std::vector<std::string> args = {"import", sql, File("n.txt")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = Data(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
        // Whatever valid lines came before were rolled back too.
        EXPECT_EQ(Other(u"SELECT COUNT(*) FROM N"), u"0");
    }
    // Trailing zeros are no lost decimals; a file from a Windows program is
    // read as such when told.
    WriteFileBytes(FromUtf8(File("w.csv")), "ID;NEV;AR;DB\r\n1;\"k\xF6rte; \xE9s\";2,3400;1\r\n");
    // --encoding WIN1250 reads the same kind of bytes as text. 2,3400 has only zeros beyond scale
    // 2, so it is accepted as 2.34.
    const auto r = Data({"import", sql, File("w.csv"), "--csv", "--encoding", "WIN1250"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The quoted semicolon stays part of the name.
    EXPECT_EQ(Other(u"SELECT NEV || '|' || AR FROM N"), U("körte; és|2.34"));
}

// The export writes into a folder that exists, with a byte-order mark in
// the Hungarian (spreadsheet) form; the import reads past the mark.
TEST_F(QwinDataTest, ExportNeedsItsFolderAndMarksTheSpreadsheetForm)
{
    // The target's subfolder does not exist.
    const std::string missing = File("nincs/x.csv");
    auto r = Data({"export", "SELECT ID FROM P ORDER BY ID", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
    // The command does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(File("nincs")));
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::vector<std::string> options;
        bool marked;
    } cases[] = {{{}, true}, {{"--no-bom"}, false}, {{"--iso"}, false}, {{"--iso", "--bom"}, true}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"export", "SELECT ID, NEV FROM P ORDER BY ID", File("b.csv")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        r = Data(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string csv = ReadFileBytes(FromUtf8(File("b.csv")));
        // Exactly one of the two checks holds: either the mark comes before "ID", or the file
        // starts with "ID" directly.
        EXPECT_EQ(csv.rfind(bom + "ID", 0) == 0, c.marked) << csv;
        EXPECT_EQ(csv.rfind("ID", 0) == 0, !c.marked) << csv;
    }
    Exec({u"CREATE TABLE P2 (ID INTEGER, NEV VARCHAR(30))"});
    // A default, marked export is read back with --csv. The mark must be skipped, or the first
    // title would not be "ID".
    r = Data({"export", "SELECT ID, NEV FROM P ORDER BY ID", File("b.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Data({"import", "INSERT INTO P2 (ID, NEV) VALUES (:ID, :NEV)", File("b.csv"), "--csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both rows match on ID and name.
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P JOIN P2 ON P2.ID = P.ID AND P2.NEV = P.NEV"), u"2");
}

TEST_F(QwinDataTest, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        // Code 2 is for wrong usage: a non-SELECT to export, a SELECT to import, a missing file
        // argument, an unknown subcommand, or an import-only option on export. Code 1 is for
        // failures at run time: a missing input file, or a column the server does not know.
        int code;
    } cases[] = {
        {{"export", "DELETE FROM P", "x.csv"}, 2},
        {{"import", "SELECT * FROM P", "x.txt"}, 2},
        {{"export", "SELECT 1 FROM RDB$DATABASE"}, 2},
        {{"frobnicate", "a", "b"}, 2},
        {{"export", "SELECT ID FROM P", "x.csv", "--skip-titles"}, 2},
        {{"import", "INSERT INTO P (ID) VALUES (:ID)", "/no/such/file"}, 1},
        {{"export", "SELECT NOPE FROM P", "x.csv"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Relative "x." names are moved into the database folder; "/no/such/file" stays as given.
        if (args.size() > 2 && args[2].rfind("x.", 0) == 0) args[2] = File(args[2].c_str());
        const auto r = Data(args);
        EXPECT_EQ(r.exitCode, c.code) << args[0] << " " << args[1] << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // None of the cases changed P.
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P"), u"2");
    // --help is run with no settings or database arguments, and must still succeed and mention
    // export.
    const auto help = qx_test::RunCommand(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-data", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("export"), std::string::npos);
}

}  // namespace
