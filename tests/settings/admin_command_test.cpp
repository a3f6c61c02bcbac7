// The administrator commands' shared start as the built programs show it:
// no command loads the Firebird client before it connects, and
// qwin-settings, which reads none of the shared options, takes its
// arguments as given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/inifile.h"
#include "test_support/run_command.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

std::string Bin(const std::string& program) { return std::string(TARVELO_BINARY_DIR) + "/bin/" + program; }

// The shared libraries the dynamic loader would load for `program`, as ldd
// lists them.
std::string LoadedLibraries(const std::string& program)
{
    const auto r = qx_test::RunCommand("/usr/bin/ldd", {Bin(program)});
    EXPECT_EQ(r.exitCode, 0) << program << ": " << r.err;
    // Every dynamic executable loads the C library: an empty or odd answer
    // is no proof of absence.
    EXPECT_NE(r.out.find("libc.so"), std::string::npos) << program << ": " << r.out;
    return r.out;
}

}  // namespace

// The Firebird client is opened at a command's first connect, not when it
// starts: no command, not even one that opens a database, loads it at start.
TEST(AdminCommandTest, NoCommandLoadsTheFirebirdClientAtStart)
{
    for (const char* program : {"qwin-settings", "qwin-sign", "qwin-dbinfo", "qwin-data", "tarvelo"}) {
        const std::string libraries = LoadedLibraries(program);
        EXPECT_EQ(libraries.find("libfbclient"), std::string::npos) << program << ":\n" << libraries;
    }
}

// FILE, SECTION, KEY and VALUE are the command's own, even when they look
// like the options other administrator commands read.
TEST(AdminCommandTest, QwinSettingsTakesItsArgumentsAsGiven)
{
    TempDir dir;
    const std::string fn = dir.Native() + "/q.ini";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "Path", "--settings"},
        {"S", "Server", "--server=srv"},
        {"S", "Help", "--help"},
        {"--", "k", "--"},
    };
    for (const auto& c : cases) {
        const auto set = qx_test::RunCommand(Bin("qwin-settings"), {"set", fn, c.section, c.key, c.value});
        ASSERT_EQ(set.exitCode, 0) << c.value << ": " << set.err;
        EXPECT_EQ(set.err, "");
        const auto get = qx_test::RunCommand(Bin("qwin-settings"), {"get", fn, c.section, c.key});
        EXPECT_EQ(get.exitCode, 0) << c.value << ": " << get.err;
        EXPECT_EQ(get.out, std::string(c.value) + "\n");
    }
    EXPECT_EQ(IniFile(FromUtf8(fn)).ReadString(u"S", u"Server", u""), u"--server=srv");

    // "--help" is answered only alone; with others it is an argument.
    const auto help = qx_test::RunCommand(Bin("qwin-settings"), {"show", "--help"});
    EXPECT_EQ(help.exitCode, 2);
    EXPECT_EQ(help.out, "");
    EXPECT_NE(help.err.find("qwin-settings: "), std::string::npos) << help.err;
    EXPECT_NE(help.err.find("--help"), std::string::npos) << help.err;
    // A wrong number of arguments: the usage alone, exit 2.
    const auto wrong = qx_test::RunCommand(Bin("qwin-settings"), {"show", fn, "--settings"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err.rfind("usage: qwin-settings show FILE", 0), 0u) << wrong.err;
}
