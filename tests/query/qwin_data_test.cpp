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

class QwinDataTest : public qx_test::QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        fDb->SetConnected(false);  // the command attaches on its own
        Exec({u"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(30), AR NUMERIC(15,2), "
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
    std::string File(const char* name) const { return ToUtf8(fFile.Folder().Path(FromUtf8(name))); }

    qx_test::SettingsFile fSettings;
};

TEST_F(QwinDataTest, ExportWritesCsvAndPrintsTheRowCount)
{
    const auto r = Data({"export", "SELECT ID, NEV, AR FROM P ORDER BY ID", File("p.csv")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(ReadFileBytes(FromUtf8(File("p.csv"))),
              "ID;NEV;AR\r\n1;\"\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91; t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p\";1.5\r\n"
              "2;sima;\r\n");
    const auto tab = Data({"export", "SELECT ID FROM P ORDER BY ID", File("t.csv"), "--separator", "\\t"});
    ASSERT_EQ(tab.exitCode, 0) << tab.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(File("t.csv"))), "ID\r\n1\r\n2\r\n");
}

TEST_F(QwinDataTest, ImportRunsEveryLineInOneTransaction)
{
    WriteFileBytes(FromUtf8(File("in.txt")), "ID\tNEV\r\n10\talma\r\n11\t\r\n12\tk\xF6rte");
    auto r = Data({"import", "INSERT INTO P (ID, NEV) VALUES (:ID, :NEV)", File("in.txt"), "--skip-titles",
                   "--blanks-as-null"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
    EXPECT_EQ(Other(u"SELECT NEV FROM P WHERE ID = 12"), U("körte"));
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P WHERE ID = 11 AND NEV IS NULL"), u"1");
    // A failing line (a duplicate key on line 3) rolls everything back.
    WriteFileBytes(FromUtf8(File("dup.txt")), "20;a\n21;b\n10;c\n");
    r = Data({"import", "INSERT INTO P (ID, NEV) VALUES (:ID, :NEV)", File("dup.txt"), "--col-delimiter", ";"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P WHERE ID IN (20, 21)"), u"0");
}

TEST_F(QwinDataTest, BlobsFromAFolder)
{
    const UString folder = fFile.Folder().Path(u"kepek");
    ForceDirectories(folder);
    WriteFileBytes(folder + u"/a.png", std::string("\x89PNG\x00", 5));
    WriteFileBytes(FromUtf8(File("b.txt")), "30\ta.png\r\n");
    auto r = Data({"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("b.txt"), "--blob-folder",
                   ToUtf8(folder)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Other(u"SELECT OCTET_LENGTH(KEP) FROM P WHERE ID = 30"), u"5");
    WriteFileBytes(FromUtf8(File("h.txt")), "31\t../b.txt\r\n");
    r = Data({"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("h.txt"), "--blob-folder",
              ToUtf8(folder)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P WHERE ID = 31"), u"0");
}

// A blob name that is a link inside the folder to a file outside it fails
// its line with the reason; a link that stays inside is read.
TEST_F(QwinDataTest, ABlobLinkLeadingOutOfTheFolderFailsItsLine)
{
    const UString folder = fFile.Folder().Path(u"kepek");
    ForceDirectories(folder + u"/al");
    WriteFileBytes(FromUtf8(File("titok.txt")), "nem ide tartozik");
    WriteFileBytes(folder + u"/al/b.png", std::string("\x89PNG\x01\x02\x03", 7));
    std::filesystem::create_symlink(File("titok.txt"), ToUtf8(folder) + "/ki.png");
    std::filesystem::create_symlink("al/b.png", ToUtf8(folder) + "/be.png");
    std::filesystem::create_symlink("..", ToUtf8(folder) + "/fel");
    WriteFileBytes(FromUtf8(File("jo.txt")), "40\tbe.png\r\n");
    auto r = Data({"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("jo.txt"), "--blob-folder",
                   ToUtf8(folder)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Other(u"SELECT OCTET_LENGTH(KEP) FROM P WHERE ID = 40"), u"7");
    for (const char* name : {"ki.png", "fel/titok.txt"}) {
        WriteFileBytes(FromUtf8(File("ki.txt")), "41\tbe.png\r\n42\t" + std::string(name) + "\r\n");
        r = Data({"import", "INSERT INTO P (ID, KEP) VALUES (:ID, :KEP)", File("ki.txt"), "--blob-folder",
                  ToUtf8(folder)});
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
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ForceDirectories(fFile.Folder().Path(u"cel"));
    const std::string target = File("cel/p.csv");
    WriteFileBytes(FromUtf8(target), "regi\r\n");
    ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = File("p.csv");
    std::filesystem::create_symlink("cel/p.csv", link);
    const auto r = Data({"export", "SELECT ID FROM P ORDER BY ID", link});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(FromUtf8(target)), "ID\r\n1\r\n2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(ToUtf8(fFile.Folder().Path(u"cel"))))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left
}

TEST_F(QwinDataTest, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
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
        if (args.size() > 2 && args[2].rfind("x.", 0) == 0) args[2] = File(args[2].c_str());
        const auto r = Data(args);
        EXPECT_EQ(r.exitCode, c.code) << args[0] << " " << args[1] << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM P"), u"2");
    const auto help = qx_test::RunCommand(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-data", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("export"), std::string::npos);
}

}  // namespace
