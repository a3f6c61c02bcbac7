#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/firebird_server_type.h"
#include "settings/qwin_settings.h"
#include "settings/value_protection.h"
#include "test_support/run_command.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

// Runs the command with the given arguments and standard input.
Result RunTool(const std::vector<std::string>& args, const std::string& input = "")
{
    const qx_test::CommandResult r =
        qx_test::RunCommand(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-settings", args, input);
    return {r.exitCode, r.out, r.err};
}

}  // namespace

TEST(QwinSettingsToolTest, PasswordFromStandardInputRoundTrip)
{
    TempDir dir;
    std::string fn = dir.Native() + "/qwin2026.ini";
    Result set = RunTool({"set", fn, "Local InterBase", "PassWord", "-"}, "S3cret jelsz\xC3\xB3\n");
    ASSERT_EQ(set.code, 0) << set.err;
    std::string raw = ReadFileBytes(FromUtf8(fn));
    EXPECT_EQ(raw.find("S3cret"), std::string::npos);
    IniFile ini(FromUtf8(fn));
    EXPECT_EQ(UnprotectSettingText(ini.ReadString(u"Local InterBase", u"PassWord", u"")), U("S3cret jelszó"));

    Result get = RunTool({"get", "--reveal", fn, "local interbase", "password"});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(get.out, "S3cret jelsz\xC3\xB3\n");

    ASSERT_EQ(RunTool({"set", fn, "Local InterBase", "Path", "/var/q/"}).code, 0);
    ASSERT_EQ(RunTool({"set", fn, "Local InterBase", "UserName40", "-"}, "ADMIN").code, 0);
    Result show = RunTool({"show", fn});
    EXPECT_EQ(show.code, 0);
    EXPECT_EQ(show.out, "[Local InterBase]\nPassWord=*****\nPath=/var/q/\nUserName40=*****\n");
    EXPECT_EQ(RunTool({"get", fn, "Local InterBase", "Path"}).out, "/var/q/\n");
}

TEST(QwinSettingsToolTest, ErrorsWriteNothing)
{
    TempDir dir;
    std::string fn = dir.Native() + "/q.ini";
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"show", fn}}, {{"get", fn, "S", "k"}},        {{"bogus"}},
        {{}},           {{"set", fn, "S", "k=x", "v"}}, {{"set", fn, "Local InterBase", "fbprior", "FB40"}},
    };
    for (const auto& c : cases) {
        Result r = RunTool(c.args);
        EXPECT_EQ(r.code, 2) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(FileExists(FromUtf8(fn)));
    }
    WriteFileBytes(FromUtf8(fn), "[S]\r\nk=v\r\n");
    EXPECT_EQ(RunTool({"get", fn, "T", "k"}).code, 2);
    EXPECT_EQ(RunTool({"get", fn, "S", "x"}).code, 2);
    EXPECT_EQ(RunTool({"set", fn, "S", "k", "-"}, "a\nb").code, 2);
    EXPECT_EQ(ReadFileBytes(FromUtf8(fn)), "[S]\r\nk=v\r\n");
}

TEST(QwinSettingsToolTest, HelpOnStandardOutput)
{
    Result r = RunTool({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("qwin-settings set FILE SECTION KEY VALUE"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(QwinSettingsToolTest, Fb40Password)
{
    Result r = RunTool({"fb40-password"}, "titok\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out, ToUtf8(DeriveFb40Password(u"titok")) + "\n");
}

// The command protects with the built-in values of FILE, not of its own
// folder: the program beside FILE reads the password back. Values of 16 bytes
// and more are the ones the key changes.
TEST(QwinSettingsToolTest, ProtectsWithTheOverridesOfTheFileItWrites)
{
    TempDir dir;
    const std::string fn = dir.Native() + "/qwin2026.ini";
    const std::string constant = "00112233445566778899AABBCCDDEEFF";
    WriteFileBytes(FromUtf8(fn), "[BuiltIn]\r\nSettingsKeyConstant=" + constant + "\r\n");
    const std::string password = "Hosszu-Jelszo-2026-20";  // 21 bytes
    Result set = RunTool({"set", fn, "Local InterBase", "PassWord", "-"}, password + "\n");
    ASSERT_EQ(set.code, 0) << set.err;

    // The key text of that constant: its characters 16..31, then 1..16.
    const std::string keyText = constant.substr(15, 16) + constant.substr(0, 16);
    IniFile ini(FromUtf8(fn));
    const UString stored = ini.ReadString(u"Local InterBase", u"PassWord", u"");
    EXPECT_EQ(UnprotectSettingValue(keyText, ToUtf8(stored)), password);

    // What the program beside FILE reads, and what `get` answers.
    TQuorvexIniSettings settings;
    settings.Load(FromUtf8(fn));
    EXPECT_EQ(ToUtf8(settings.Local.password), password);
    EXPECT_EQ(RunTool({"get", "--reveal", fn, "Local InterBase", "PassWord"}).out, password + "\n");
}

// `show` prints no secret of the "[BuiltIn]" section; secrets are set only
// from standard input, never from the command line.
TEST(QwinSettingsToolTest, SecretsAreMaskedAndNeverTakenFromTheCommandLine)
{
    TempDir dir;
    const std::string fn = dir.Native() + "/qwin2026.ini";
    const std::string content =
        "[BuiltIn]\r\nDebugPassword=DebugTitok1\r\nDefaultPassword=AlapTitok2\r\nDefaultUserName=ADMIN3\r\n"
        "SettingsKeyConstant=00112233445566778899AABBCCDDEEFF\r\nSettingsSalt=Sal7ab\r\n"
        "FirebirdPasswordSalt=abcdefgh_\r\nLogKeyPrefix=Prefix9\r\nDebugUserName=Dbg4\r\n"
        "DebugServerName=srv\r\n";
    WriteFileBytes(FromUtf8(fn), content);
    Result show = RunTool({"show", fn});
    ASSERT_EQ(show.code, 0) << show.err;
    for (const char* secret :
         {"DebugTitok1", "AlapTitok2", "ADMIN3", "00112233", "Sal7ab", "abcdefgh_", "Prefix9", "Dbg4"})
        EXPECT_EQ(show.out.find(secret), std::string::npos) << secret;
    EXPECT_NE(show.out.find("DebugServerName=srv\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("DebugPassword=*****\n"), std::string::npos) << show.out;

    struct Case {
        const char* section;
        const char* key;
    } cases[] = {{"BuiltIn", "DebugPassword"},    {"builtin", "SettingsKeyConstant"}, {"BuiltIn", "DefaultPassword"},
                 {"Local InterBase", "PassWord"}, {"Remote InterBase", "UserName40"}, {"BuiltIn", "LogKeyPrefix"}};
    for (const auto& c : cases) {
        Result r = RunTool({"set", fn, c.section, c.key, "Uj-Titok"});
        EXPECT_EQ(r.code, 2) << c.key;
        EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFileBytes(FromUtf8(fn)), content);
    // From standard input it is taken.
    ASSERT_EQ(RunTool({"set", fn, "BuiltIn", "DebugPassword", "-"}, "Uj-Titok\n").code, 0);
    EXPECT_EQ(IniFile(FromUtf8(fn)).ReadString(u"BuiltIn", u"DebugPassword", u""), u"Uj-Titok");
}

// Twenty `set`s at once, each its own key: every key is there afterwards.
TEST(QwinSettingsToolTest, WritersAtOnceKeepEveryKey)
{
    TempDir dir;
    const std::string fn = dir.Native() + "/qwin2026.ini";
    WriteFileBytes(FromUtf8(fn), "[Local InterBase]\r\nPath=/adat/\r\n");
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 20; ++i)
        runs.push_back(
            {"set", fn, i % 2 ? "Proba" : "Local InterBase", "Kulcs" + std::to_string(i), "ertek" + std::to_string(i)});
    const auto results = qx_test::RunCommandsTogether(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-settings", runs);
    for (const auto& r : results) EXPECT_EQ(r.exitCode, 0) << r.err;
    IniFile ini(FromUtf8(fn));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ini.ReadString(i % 2 ? u"Proba" : u"Local InterBase", u"Kulcs" + IntToStr(i), u"-"),
                  u"ertek" + IntToStr(i))
            << i;
    EXPECT_EQ(ini.ReadString(u"Local InterBase", u"Path", u""), u"/adat/");
    // Neither a lock file nor a temporary file is left beside it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Native())) {
        EXPECT_EQ(e.path().filename(), "qwin2026.ini");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// `set` changes a text settings file only: binary content and a pipe are
// refused and left as they were. Through a link it writes the link's target.
TEST(QwinSettingsToolTest, SetChangesOnlyATextSettingsFile)
{
    TempDir dir;
    const std::string binary = dir.Native() + "/program";
    // The length comes from the literal itself: it holds NUL bytes.
    static constexpr char kElf[] =
        "\x7F"
        "ELF\x02\x01\x01\x00\x00\x00\n[S]\nk=v\n";
    const std::string elf(kElf, sizeof kElf - 1);
    WriteFileBytes(FromUtf8(binary), elf);
    Result r = RunTool({"set", binary, "S", "k", "x"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("nem szöveges"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(binary)), elf);

    const std::string pipe = dir.Native() + "/cso";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    r = RunTool({"set", pipe, "S", "k", "x"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("nem szabályos fájl"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));

    const std::string target = dir.Native() + "/valodi.ini";
    WriteFileBytes(FromUtf8(target), "[S]\r\nk=v\r\n");
    const std::string link = dir.Native() + "/qwin2026.ini";
    std::filesystem::create_symlink("valodi.ini", link);
    r = RunTool({"set", link, "S", "k", "uj"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(FromUtf8(target)), "[S]\r\nk=uj\r\n");
}

// `show` lists every section and key once, in file order, with the first
// value, whatever the letter case of repeated names.
TEST(QwinSettingsToolTest, ShowListsEachSectionAndKeyOnce)
{
    TempDir dir;
    const std::string fn = dir.Native() + "/q.ini";
    WriteFileBytes(FromUtf8(fn),
                   "[Egy]\r\na=1\r\nB=2\r\n[Ket]\r\nc=3\r\n[EGY]\r\nA=9\r\nd=4\r\n[\xC1rv]\r\n"
                   "\xE1=5\r\n[\xE1RV]\r\n\xC1=6\r\n[\xDCres]\r\n");
    Result r = RunTool({"show", fn});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "[Egy]\na=1\nB=2\nd=4\n[Ket]\nc=3\n[\xC3\x81rv]\n\xC3\xA1=5\n[\xC3\x9Cres]\n");
}

// `get` shows a secret only when asked with --reveal; without it the
// answer is an error that holds no part of the secret.
TEST(QwinSettingsToolTest, GetShowsASecretOnlyWithReveal)
{
    TempDir dir;
    const std::string fn = dir.Native() + "/qwin2026.ini";
    WriteFileBytes(FromUtf8(fn), "[BuiltIn]\r\nDebugPassword=DebugTitok1\r\n[Local InterBase]\r\nPath=/adat/\r\n");
    ASSERT_EQ(RunTool({"set", fn, "Local InterBase", "PassWord40", "-"}, "Titok-40\n").code, 0);
    struct Case {
        const char* section;
        const char* key;
        const char* clear;
    };
    for (const Case& c :
         {Case{"Local InterBase", "PassWord40", "Titok-40"}, Case{"BuiltIn", "DebugPassword", "DebugTitok1"}}) {
        const Result hidden = RunTool({"get", fn, c.section, c.key});
        EXPECT_EQ(hidden.code, 2) << c.key;
        EXPECT_EQ(hidden.out, "") << c.key;
        EXPECT_EQ(hidden.err.find(c.clear), std::string::npos) << hidden.err;
        EXPECT_NE(hidden.err.find("--reveal"), std::string::npos) << hidden.err;
        const Result shown = RunTool({"get", "--reveal", fn, c.section, c.key});
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_EQ(shown.out, std::string(c.clear) + "\n");
    }
    EXPECT_EQ(RunTool({"get", fn, "Local InterBase", "Path"}).out, "/adat/\n");
}

// A value the file cannot hold exactly is refused with a message and the
// file stays byte for byte: a control character anywhere; a letter outside
// code page 1250 in a file without a byte-order mark (as the suite's
// Windows programs read it) and in a credential (protected through that
// code page); a file with a UTF-8 or UTF-16 byte-order mark takes any
// letter and gives it back exactly.
TEST(QwinSettingsToolTest, AValueTheFileCannotHoldIsRefused)
{
    TempDir dir;
    const std::string cp1250 = "[Local InterBase]\r\nPath=/adat/\r\n";
    const std::string utf8 = "\xEF\xBB\xBF" + cp1250;
    std::string utf16 = "\xFF\xFE";
    for (char c : cp1250) utf16 += c, utf16 += '\0';
    const std::string aa = "/srv/firebird/\xC3\x85sa/2026";  // Å: not in code page 1250
    struct Case {
        const char* name;
        std::string content;
        const char* key;
        std::string value;    // from standard input
        const char* refusal;  // nullptr: stored and read back exactly
    } cases[] = {
        {"cp1250 letter", cp1250, "Path", aa, "U+00C5"},
        {"cp1250 own letter", cp1250, "Path", "/srv/\xC5\x90rs\xC3\xA9g", nullptr},  // Őrség
        {"NUL", cp1250, "Path", std::string("/a\0b", 4), "U+0000"},
        {"escape", utf8, "Path", "/a\x1B[2Jb", "U+001B"},
        {"tab", cp1250, "Path", "/a\tb", "U+0009"},
        {"C1 control", utf8, "Path",
         "/a\xC2\x85"
         "b",
         "U+0085"},
        {"credential in UTF-8", utf8, "PassWord40", "\xC3\x85sa-titok", "U+00C5"},
        {"UTF-8 letter", utf8, "Path", aa, nullptr},
        {"UTF-16 letter", utf16, "Path", aa + " \xF0\x9F\x9A\x97", nullptr},
    };
    for (const Case& c : cases) {
        const std::string fn = dir.Native() + "/qwin2026.ini";
        WriteFileBytes(FromUtf8(fn), c.content);
        const Result r = RunTool({"set", fn, "Local InterBase", c.key, "-"}, c.value + "\n");
        if (c.refusal) {
            EXPECT_EQ(r.code, 2) << c.name;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(ReadFileBytes(FromUtf8(fn)), c.content) << c.name;
            continue;
        }
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(RunTool({"get", fn, "Local InterBase", c.key}).out, c.value + "\n") << c.name;
        // The file keeps its encoding: its first bytes are as they were.
        EXPECT_EQ(ReadFileBytes(FromUtf8(fn)).substr(0, 3), c.content.substr(0, 3)) << c.name;
        // ... and every later `set` still takes it.
        EXPECT_EQ(RunTool({"set", fn, "Local InterBase", "Use", "1"}).code, 0) << c.name;
    }
    // The same for the section's and the key's names.
    const std::string fn = dir.Native() + "/nevek.ini";
    WriteFileBytes(FromUtf8(fn), cp1250);
    for (const auto& [section, key, refusal] :
         {std::tuple{"Sz\x1Bk", "Path", "U+001B"}, std::tuple{"Local InterBase", "Kulcs\xC3\x85", "U+00C5"}}) {
        const Result r = RunTool({"set", fn, section, key, "x"});
        EXPECT_EQ(r.code, 2) << refusal;
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(FromUtf8(fn)), cp1250);
    }
}

// The file keeps its own line ends: LF under /etc stays LF, a file from
// Windows keeps CR LF; a new file gets CR LF.
TEST(QwinSettingsToolTest, TheFileKeepsItsLineEnds)
{
    TempDir dir;
    struct Case {
        std::string content, expected;
    } cases[] = {
        {"[Local InterBase]\nPath=/a/\n", "[Local InterBase]\nPath=/a/\nUse=1\n"},
        {"[Local InterBase]\r\nPath=/a/\r\n", "[Local InterBase]\r\nPath=/a/\r\nUse=1\r\n"},
        {"", "[Local InterBase]\r\nUse=1\r\n"},
    };
    for (const Case& c : cases) {
        const std::string fn = dir.Native() + "/qwin2026.ini";
        std::filesystem::remove(fn);
        if (!c.content.empty()) WriteFileBytes(FromUtf8(fn), c.content);
        const Result r = RunTool({"set", fn, "Local InterBase", "Use", "1"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ReadFileBytes(FromUtf8(fn)), c.expected);
    }
}

// At a terminal a secret is asked for: a prompt on standard error, no echo,
// one line (no Ctrl-D needed), and the terminal's echo is back afterwards,
// also when Ctrl-C ends the command while it asks.
TEST(QwinSettingsToolTest, ASecretAtATerminalIsAskedForWithoutEcho)
{
    TempDir dir;
    const std::string fn = dir.Native() + "/qwin2026.ini";
    WriteFileBytes(FromUtf8(fn), "[Local InterBase]\r\nPath=/adat/\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string prompt;
        bool interrupted = false;
    } cases[] = {
        {{"fb40-password"}, "A t\xC3\xA1rolt jelsz\xC3\xB3: "},
        {{"set", fn, "Local InterBase", "PassWord40", "-"}, "[Local InterBase] PassWord40: "},
        {{"set", fn, "Local InterBase", "PassWord", "-"}, "[Local InterBase] PassWord: ", true},
    };
    for (const Case& c : cases) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        qx_test::ChildSetup s;
        s.program = "/bin/sh";
        // The terminal becomes the command's standard input.
        s.args = {"-c", "exec \"$0\" \"$@\" <&" + std::to_string(slave),
                  std::string(TARVELO_BINARY_DIR) + "/bin/qwin-settings"};
        s.args.insert(s.args.end(), c.args.begin(), c.args.end());
        s.keepFds = {slave};
        s.out = qx_test::ChildStream::Pipe;
        s.err = qx_test::ChildStream::Pipe;
        qx_test::ChildProcess child(s);
        // A hang guard only: the prompt comes at once.
        ASSERT_TRUE(child.ReadErrorsUntil(c.prompt, std::chrono::seconds(60))) << child.ErrorsSoFar();
        if (c.interrupted) {
            ASSERT_EQ(::kill(child.Pid(), SIGINT), 0);
            child.Wait();
            EXPECT_EQ(child.ShellExitCode(), 128 + SIGINT);
        } else {
            ASSERT_EQ(::write(master, "titok\nmore\n", 11), 11);
            child.Wait();
            EXPECT_EQ(child.ExitCode(), 0) << child.ErrText();
        }
        // Nothing came back on the terminal: no echo.
        ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
        char echoed[256];
        EXPECT_LE(::read(master, echoed, sizeof echoed), 0);
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_NE(after.c_lflag & ECHO, 0u);
        ::close(slave);
        ::close(master);
        if (c.args[0] == "fb40-password") {
            EXPECT_EQ(child.OutText(), ToUtf8(DeriveFb40Password(u"titok")) + "\n");
        }
    }
    EXPECT_EQ(RunTool({"get", "--reveal", fn, "Local InterBase", "PassWord40"}).out, "titok\n");
    EXPECT_EQ(RunTool({"get", "--reveal", fn, "Local InterBase", "PassWord"}).code, 2);  // never set
}

// Run by root: another user's link planted in a sticky folder everyone may
// write is not followed (root's own file behind it stays), and a settings
// file with an ACL keeps it: the user it lets read still reads, the group
// it shuts out still cannot.
TEST(QwinSettingsToolTest, RootsSetKeepsToTheFileItMayChange)
{
    if (::geteuid() != 0) GTEST_SKIP() << "other users need root";
    const passwd nobody = *::getpwnam("nobody");
    const passwd daemonUser = *::getpwnam("daemon");
    TempDir dir;
    const std::string d = dir.Native();
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    const std::string sticky = d + "/tmp";
    std::filesystem::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string secret = d + "/shadow";
    WriteFileBytes(FromUtf8(secret), "root:titok\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string planted = sticky + "/x.ini";
    ASSERT_EQ(qx_test::RunInChild({nobody.pw_uid, nobody.pw_gid},
                                  [&] { return ::symlink(secret.c_str(), planted.c_str()) == 0 ? 0 : 1; }),
              0);
    Result r = RunTool({"set", planted, "Local InterBase", "Path", "/x"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("ragad\xC3\xB3s"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(secret)), "root:titok\n");

    const std::string fn = d + "/qwin2026.ini";
    WriteFileBytes(FromUtf8(fn), "[Local InterBase]\nPath=/adat/\n");
    ASSERT_EQ(::chown(fn.c_str(), 0, 100), 0);
    const qx_test::CommandResult acl =
        qx_test::RunCommand("/usr/bin/setfacl", {"-m", "u::rw-,g::---,u:nobody:r--,o::---", fn});
    ASSERT_EQ(acl.exitCode, 0) << acl.err;
    r = RunTool({"set", fn, "Local InterBase", "Path", "/uj/"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto getAs = [&](uid_t uid, gid_t gid) {
        return qx_test::CommandRun(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-settings",
                                   {"get", fn, "Local InterBase", "Path"}, "", {uid, gid})
            .Finish();
    };
    const qx_test::CommandResult byNobody = getAs(nobody.pw_uid, nobody.pw_gid);
    EXPECT_EQ(byNobody.exitCode, 0) << byNobody.err;
    EXPECT_EQ(byNobody.out, "/uj/\n");
    EXPECT_EQ(getAs(daemonUser.pw_uid, 100).exitCode, 2) << "the group gained the right to read";
    const qx_test::CommandResult facl = qx_test::RunCommand("/usr/bin/getfacl", {"-cp", fn});
    EXPECT_NE(facl.out.find("user:nobody:r--"), std::string::npos) << facl.out;
    EXPECT_NE(facl.out.find("group::---"), std::string::npos) << facl.out;
}
