// qwin-data's CSV export as root keeps to the file it may change: another
// user's link planted in a sticky folder is not followed, and the export
// it replaces keeps its ACL.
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

class QwinDataFileRightsTest : public qx_test::QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        fDb->SetConnected(false);  // the command attaches on its own
        Exec({u"CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY)", u"INSERT INTO P VALUES (1)"});
    }
    qx_test::CommandResult Export(const std::string& file)
    {
        return qx_test::RunCommand(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-data",
                                   {"--settings", fSettings.Native(), ToUtf8(fFile.DatabasePath()), "export",
                                    "SELECT ID FROM P ORDER BY ID", file});
    }
    std::string File(const char* name) const { return ToUtf8(fFile.Folder().Path(FromUtf8(name))); }

    qx_test::SettingsFile fSettings;
};

}  // namespace

TEST_F(QwinDataFileRightsTest, RootsExportKeepsToTheFileItMayChange)
{
    if (::geteuid() != 0) GTEST_SKIP() << "other users need root";
    const passwd nobody = *::getpwnam("nobody");
    const std::string sticky = File("tmp");
    std::filesystem::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(ToUtf8(fFile.Folder().Dir()).c_str(), 0755), 0);
    const std::string secret = File("root.csv");
    WriteFileBytes(FromUtf8(secret), "root's own\r\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string planted = sticky + "/out.csv";
    ASSERT_EQ(qx_test::RunInChild({nobody.pw_uid, nobody.pw_gid},
                                  [&] { return ::symlink(secret.c_str(), planted.c_str()) == 0 ? 0 : 1; }),
              0);
    auto r = Export(planted);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("ragad\xC3\xB3s"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(secret)), "root's own\r\n");

    // The ACL of the replaced export stays: nobody reads, the group does not.
    const qx_test::CommandResult acl =
        qx_test::RunCommand("/usr/bin/setfacl", {"-m", "u::rw-,g::---,u:nobody:r--,o::---", secret});
    ASSERT_EQ(acl.exitCode, 0) << acl.err;
    const std::string before = qx_test::RunCommand("/usr/bin/getfacl", {"-cp", secret}).out;
    r = Export(secret);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(secret)), "\xEF\xBB\xBFID\r\n1\r\n");  // the Hungarian form's mark
    EXPECT_EQ(qx_test::RunCommand("/usr/bin/getfacl", {"-cp", secret}).out, before);
}
