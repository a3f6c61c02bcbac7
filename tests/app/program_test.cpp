// The tarvelo program itself, run as a child process with the console
// window layer in a temporary current directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "test_support/program_child.h"
#include "test_support/temp_dir.h"

namespace {

// tarvelo with the console window layer, in its current directory.
class Child : public ProgramChild {
public:
    // Runs the built binary from the build tree. TARVELO_UI=console prints its boxes to the
    // child's output, and XDG_CONFIG_HOME points config lookups at the temp dir.
    Child(const std::string& cwd, std::vector<std::string> args)
        : ProgramChild(std::string(TARVELO_BINARY_DIR) + "/bin/tarvelo", std::move(args), cwd,
                       {{"TARVELO_UI", "console"}, {"XDG_CONFIG_HOME", cwd.c_str()}})
    {}
};

// Boxes come out as a bracketed title line followed by the text. The tests search the child's
// output for these strings.
const std::string kFromRovaOnly = "[Hiba]\nA program csak az ROVA programból indítható!\n";
const std::string kWrongParams = "[Hiba]\nA program nem megfelő paraméterekkel lett indítva!\n";
// Start of the line printed when the window is held open for its user; only its first part is
// matched.
const std::string kStaysOpen = "[Az ablak nyitva marad";

// With no arguments only the start-up box appears: no wrong-parameters text and no held-open line.
// The exit code is 0.
TEST(Program, WithoutArgumentsTellsItIsStartedByRova)
{
    TempDir dir;
    Child child(dir.Native(), {});
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_NE(child.Output().find(kFromRovaOnly), std::string::npos) << child.Output();
    EXPECT_EQ(child.Output().find("megfelő"), std::string::npos) << child.Output();
    EXPECT_EQ(child.Output().find(kStaysOpen), std::string::npos) << child.Output();
}

// Two arguments are too few. The wrong-parameters box is shown and the start-up box is not.
TEST(Program, WithTwoArgumentsTellsTheParametersAreWrong)
{
    TempDir dir;
    Child child(dir.Native(), {"/adat/user.fdb", "ROVA"});
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_NE(child.Output().find(kWrongParams), std::string::npos) << child.Output();
    EXPECT_EQ(child.Output().find("ROVA programból"), std::string::npos) << child.Output();
}

// An empty debugtv.txt in the current directory makes the run go on after the start-up box. The
// output must show the box, then the window title, then the held-open line, in that order.
TEST(Program, DebugMarkerRunsOnAfterTheStartUpMessageAndWaitsForItsUser)
{
    TempDir dir;
    qx::WriteFileBytes(dir.Path(u"debugtv.txt"), "");
    Child child(dir.Native(), {});
    EXPECT_EQ(child.Finish(), 0);
    const std::string& out = child.Output();
    std::size_t message = out.find(kFromRovaOnly);
    std::size_t window = out.find("NAV üzemanyagár letöltő");
    std::size_t open = out.find(kStaysOpen);
    ASSERT_NE(message, std::string::npos) << out;
    ASSERT_NE(window, std::string::npos) << out;
    ASSERT_NE(open, std::string::npos) << out;
    EXPECT_LT(message, window);
    EXPECT_LT(window, open);
}

// /proc/<pid>/cmdline shows the arguments as the running process holds them. The password must be
// absent there while the user name and server are still present.
TEST(Program, PasswordIsNotReadableFromTheProcessList)
{
    TempDir dir;
    // In debug mode the window stays open, so the running process can be
    // looked at from outside.
    qx::WriteFileBytes(dir.Path(u"debugtv.txt"), "");
    Child child(dir.Native(), {"/adat/user.fdb", "ROVA", "Jelszo-8472", "dbszerver"});
    // Waits for the held-open line, so the process is still alive when its cmdline is read.
    ASSERT_TRUE(child.ReadUntil(kStaysOpen)) << child.Output();
    std::string cmdline = qx::ReadFileBytes(qx::FromUtf8("/proc/" + std::to_string(child.Pid()) + "/cmdline"));
    EXPECT_EQ(cmdline.find("Jelszo-8472"), std::string::npos);
    EXPECT_NE(cmdline.find("ROVA"), std::string::npos);
    EXPECT_NE(cmdline.find("dbszerver"), std::string::npos);
    EXPECT_EQ(child.Finish(), 0);
}

// Options placed in front shift the positional arguments. The password must still be hidden, and
// an option's value, here the page path, must still be present.
TEST(Program, PasswordIsNotReadableFromTheProcessListWithOptionsInFront)
{
    TempDir dir;
    qx::WriteFileBytes(dir.Path(u"debugtv.txt"), "");
    Child child(dir.Native(), {"--preview", "--page", "/nincs/oldal.html", "/adat/user.fdb", "ROVA", "Jelszo-8473"});
    ASSERT_TRUE(child.ReadUntil(kStaysOpen)) << child.Output();
    std::string cmdline = qx::ReadFileBytes(qx::FromUtf8("/proc/" + std::to_string(child.Pid()) + "/cmdline"));
    EXPECT_EQ(cmdline.find("Jelszo-8473"), std::string::npos);
    EXPECT_NE(cmdline.find("ROVA"), std::string::npos);
    EXPECT_NE(cmdline.find("/nincs/oldal.html"), std::string::npos);
    EXPECT_EQ(child.Finish(), 0);
}

}  // namespace
