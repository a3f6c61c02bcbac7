// "--help" and "--version" given alone: every command of the installation
// answers on standard output in its own language with the program year and
// version, and exits with 0 without doing anything else (tarvelo shows no
// start-up error, the administrator commands read no settings file).
#include <gtest/gtest.h>

#include "test_support/run_command.h"

namespace {

struct Command {
    const char* name;
    const char* usageStart;   // how its usage begins
    const char* versionLine;  // its whole --version answer
};

const Command Commands[] = {
    {"tarvelo", "Használat: tarvelo [--preview [--all]] [--page FÁJL] [--unattended] ADATBÁZIS FELHASZNÁLÓ JELSZÓ\n",
     "tarvelo 2026 (programév: 2026, verzió: 27.00)\n"},
    {"qwin-settings", "usage: qwin-settings show FILE", "qwin-settings 2026 (program year 2026, version 27.00)\n"},
    {"qwin-dbinfo", "usage: qwin-dbinfo ", "qwin-dbinfo 2026 (program year 2026, version 27.00)\n"},
    {"qwin-data", "usage: qwin-data ", "qwin-data 2026 (program year 2026, version 27.00)\n"},
    {"qwin-sign", "usage: qwin-sign ", "qwin-sign 2026 (program year 2026, version 27.00)\n"},
};

std::string Binary(const char* name) { return std::string(TARVELO_BINARY_DIR) + "/bin/" + name; }

TEST(CommandInfo, EveryCommandAnswersHelpAndVersion)
{
    for (const Command& c : Commands) {
        SCOPED_TRACE(c.name);
        const auto help = qx_test::RunCommand(Binary(c.name), {"--help"}, "");
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_EQ(help.out.rfind(c.usageStart, 0), 0u) << help.out;
        // The usage ends with the version line.
        EXPECT_GT(help.out.size(), std::string(c.versionLine).size());
        EXPECT_EQ(help.out.substr(help.out.size() - std::string(c.versionLine).size()), c.versionLine) << help.out;
        EXPECT_EQ(help.err, "");

        const auto version = qx_test::RunCommand(Binary(c.name), {"--version"}, "");
        EXPECT_EQ(version.exitCode, 0) << version.err;
        EXPECT_EQ(version.out, c.versionLine);
        EXPECT_EQ(version.err, "");
    }
}

// Only alone are they questions: with other arguments tarvelo reads its
// options and says that this one is none of them.
TEST(CommandInfo, BesideOtherArgumentsVersionIsNoQuestion)
{
    const auto run = qx_test::RunCommand(Binary("tarvelo"), {"--version", "x"}, "");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ((run.out + run.err).find("programév"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("Ismeretlen kapcsoló: --version"), std::string::npos) << run.out << run.err;
}

}  // namespace
