// Every administrator command reports a settings file it cannot read as
// such, before anything else: the package's file is root:tarvelo 0640, and a
// user outside the group runs the command.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "test_support/run_command.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

// CRLF settings text; the unreadable-file test compares the file with it at the end, so no
// command, not even set, may have rewritten it.
const std::string SettingsText =
    "[Local InterBase]\r\nPath=/adat/\r\nUse=1\r\n[SignServer]\r\nBaseURL=http://127.0.0.1:9/api/\r\n";

// One run: a program in the build's bin folder and its arguments; args[0] names the run in failure
// messages.
struct Command {
    std::string program;
    std::vector<std::string> args;
};

// Every administrator command, each given the settings file where it reads it: as the FILE
// argument for qwin-settings, through --settings for the others. set is in the list, so it too
// must stop before writing anything.
std::vector<Command> EveryCommand(const std::string& settings, const std::string& dir)
{
    return {
        {"qwin-settings", {"show", settings}},
        {"qwin-settings", {"get", settings, "Local InterBase", "Path"}},
        {"qwin-settings", {"set", settings, "Local InterBase", "Path", "/mas/"}},
        {"qwin-dbinfo", {"--settings", settings, dir + "/adat.fdb", "tables"}},
        {"qwin-data",
         {"--settings", settings, dir + "/adat.fdb", "export", "SELECT 1 FROM RDB$DATABASE", dir + "/x.csv"}},
        {"qwin-sign", {"--settings", settings, "12345678-1-42", dir + "/szamla.pdf"}},
        {"qwin-sign", {"--settings", settings, "--usage", "12345678-1-42"}},
    };
}

std::string Bin(const std::string& program) { return std::string(TARVELO_BINARY_DIR) + "/bin/" + program; }

}  // namespace

TEST(AdminSettingsFileTest, AnUnreadableFileIsReportedByEveryCommand)
{
    // Running a command as another user needs root, so without it the test is skipped rather than
    // failed.
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir dir;
    // The folder must be searchable by nobody, so the refusal comes from the file's own mode and
    // not from the path to it.
    ASSERT_EQ(::chmod(dir.Native().c_str(), 0755), 0);
    const std::string settings = dir.Native() + "/qwin2026.ini";
    WriteFileBytes(FromUtf8(settings), SettingsText);
    // The file belongs to root, and nobody is outside root's group, so opening it gives permission
    // denied.
    ASSERT_EQ(::chmod(settings.c_str(), 0640), 0);  // root's group only
    // The PDF is readable by everyone, so qwin-sign can fail only on the settings file.
    WriteFileBytes(FromUtf8(dir.Native() + "/szamla.pdf"), "%PDF-1.4\n%%EOF\n");
    ASSERT_EQ(::chmod((dir.Native() + "/szamla.pdf").c_str(), 0644), 0);
    const std::string expected =
        "A beállítási fájl nem olvasható: " + settings + ": nincs jog az olvasásához (permission denied)";
    for (const Command& c : EveryCommand(settings, dir.Native())) {
        const auto r = qx_test::RunCommandAs({nobody->pw_uid, nobody->pw_gid}, Bin(c.program), c.args);
        // Each command must exit with 2, put the expected message in stderr and print nothing to
        // stdout.
        EXPECT_EQ(r.exitCode, 2) << c.program << " " << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(expected), std::string::npos) << c.program << " " << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.program;
    }
    // set ran as nobody too, yet the file must be unchanged byte for byte.
    EXPECT_EQ(ReadFileBytes(FromUtf8(settings)), SettingsText);
}

TEST(AdminSettingsFileTest, AMissingFileIsReportedByEveryCommand)
{
    TempDir dir;
    const std::string settings = dir.Native() + "/qwin2026.ini";
    WriteFileBytes(FromUtf8(dir.Native() + "/szamla.pdf"), "%PDF-1.4\n%%EOF\n");
    // The message has the same start as for an unreadable file, but a different reason after the
    // path; it is matched as a part of stderr.
    const std::string expected = "A beállítási fájl nem olvasható: " + settings + ": nem létezik";
    for (const Command& c : EveryCommand(settings, dir.Native())) {
        if (c.args[0] == "set") continue;  // set makes a new settings file
        const auto r = qx_test::RunCommand(Bin(c.program), c.args);
        EXPECT_EQ(r.exitCode, 2) << c.program << " " << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(expected), std::string::npos) << c.program << " " << c.args[0] << ": " << r.err;
    }
    // A folder given as the settings file is no file.
    for (const Command& c : EveryCommand(dir.Native(), dir.Native())) {
        // Here set is not skipped: a folder is refused by every command, set included.
        const auto r = qx_test::RunCommand(Bin(c.program), c.args);
        EXPECT_EQ(r.exitCode, 2) << c.program << " " << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("ez egy mappa, nem fájl"), std::string::npos) << c.program << ": " << r.err;
    }
}
