// The built tarvelo program at start-up: which window layer it gets, what it
// maps and what the process list shows of its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/window/window.h"
#include "test_support/program_child.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = std::string(TARVELO_BINARY_DIR) + "/bin/";
const std::string kFromRovaOnly = "[Hiba]\nA program csak az ROVA programból indítható!\n";
const std::string kStaysOpen = "[Az ablak nyitva marad";

// A program folder of its own: tarvelo and, when asked, the GUI module
// beside it; no settings file.
std::string ProgramFolder(const TempDir& dir, bool withGuiModule)
{
    const std::string bin = dir.Native() + "/bin";
    fs::create_directories(bin);
    fs::copy_file(kBin + "tarvelo", bin + "/tarvelo");
    if (withGuiModule) fs::copy_file(kBin + qx::GuiModuleFileName, bin + "/" + qx::GuiModuleFileName);
    return bin + "/tarvelo";
}

// An X display number nobody serves.
std::string UnservedDisplay()
{
    for (int n = 87;; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
}

std::string ProcFile(pid_t pid, const char* name)
{
    return qx::ReadFileBytes(qx::FromUtf8("/proc/" + std::to_string(pid) + "/" + name));
}

// A console run that stops with an error (no settings file) keeps its
// window open, so the running process can be looked at from outside: the
// password is gone from the process list without a trace of its length, and
// neither Qt nor the GUI module nor libcurl nor libcrypto nor the Firebird
// client is mapped.
TEST(Startup, ConsoleRunScrubsThePasswordAndMapsNoQt)
{
    TempDir dir;
    const std::string exe = ProgramFolder(dir, true);
    const std::string password = "Titok-Jelszo-2026";
    ProgramChild child(exe, {"/adat/user.fdb", "ROVA", password}, dir.Native(),
                       {{"TARVELO_UI", "console"}, {"XDG_CONFIG_HOME", dir.Native().c_str()}});
    ASSERT_TRUE(child.ReadUntil(kStaysOpen)) << child.Output();

    const std::string cmdline = ProcFile(child.Pid(), "cmdline");
    const std::string expected =
        exe + '\0' + "/adat/user.fdb" + '\0' + "ROVA" + '\0' + std::string(password.size() + 1, '\0');
    EXPECT_EQ(cmdline, expected);

    const std::string maps = ProcFile(child.Pid(), "maps");
    for (const char* library : {"libQt6", qx::GuiModuleFileName, "libcurl", "libcrypto", "libfbclient"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
    child.Write("\n");
    EXPECT_EQ(child.Finish(), 0);
}

// With a display that cannot be opened the program runs in the console
// instead of ending abnormally: its host understands only 0 and 1.
TEST(Startup, UnusableDisplayFallsBackToTheConsole)
{
    TempDir dir;
    const std::string display = UnservedDisplay();
    struct Case {
        const char* what;
        const char* ui;
        bool withGuiModule;
        const char* qpa;
    } cases[] = {
        {"display set, no server", nullptr, true, nullptr},
        {"GUI asked for, no server", "gui", true, nullptr},
        {"GUI asked for, xcb named, no server", "gui", true, "xcb"},
        {"GUI module not installed", "gui", false, "offscreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir own;
        const std::string exe = ProgramFolder(own, c.withGuiModule);
        ProgramChild child(exe, {}, own.Native(),
                           {{"TARVELO_UI", c.ui},
                            {"DISPLAY", display.c_str()},
                            {"WAYLAND_DISPLAY", nullptr},
                            {"QT_QPA_PLATFORM", c.qpa},
                            {"XDG_CONFIG_HOME", own.Native().c_str()}});
        EXPECT_EQ(child.Finish(), 0) << child.Output();
        EXPECT_NE(child.Output().find(kFromRovaOnly), std::string::npos) << child.Output();
        EXPECT_NE(child.Output().find("A grafikus felület nem indítható"), std::string::npos) << child.Output();
    }
}

TEST(Startup, GuiModuleIsLookedForBesideTheProgramThenInItsLibFolder)
{
    const auto c = qx::GuiModuleCandidates(u"/opt/tarvelo/bin");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], u"/opt/tarvelo/bin/tarvelo-gui.so");
    EXPECT_EQ(c[1], u"/opt/tarvelo/bin/../lib/tarvelo/tarvelo-gui.so");
}

}  // namespace
