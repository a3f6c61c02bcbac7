// The administrator commands' shared start: options, settings file, connect
// and exit codes, in-process and through qwin-dbinfo.
#include <filesystem>

#include "db/qx_admin_connect.h"
#include "dbinfo_test_support.h"

using namespace qx_test;
using qx::UString;

namespace {

// The pointers point into the strings of `args`, so `args` must outlive the result. A null pointer
// ends the list, as in the argv passed to main.
std::vector<char*> argvOf(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// The program name is put first as argv[0]. `argv` points into the local copy `args`, which lives
// until the parse has returned.
qx::TqxAdminCommandLine parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "qwin-x");
    auto argv = argvOf(args);
    return qx::ParseAdminCommandLine(static_cast<int>(args.size()), argv.data());
}

// Options may come anywhere, in either the "--opt value" or the "--opt=value" form, while the
// other arguments keep their order. "-5" is an argument, and "--" ends the options, so a
// "--settings" after it is an argument too.
TEST(AdminCommandLine, OptionsAnywhereOthersInOrder)
{
    struct Case {
        std::vector<std::string> args;
        UString settings, server;
        bool help;
        std::vector<UString> rest;
    } cases[] = {
        {{"db.fdb", "tables"}, u"", u"", false, {u"db.fdb", u"tables"}},
        {{"--settings", "/x/q.ini", "db", "tables"}, u"/x/q.ini", u"", false, {u"db", u"tables"}},
        {{"db", "--server=srv1", "tables", "--settings=a b.ini"}, u"a b.ini", u"srv1", false, {u"db", u"tables"}},
        {{"--help"}, u"", u"", true, {}},
        {{"db", "set-generator", "G", "-5"}, u"", u"", false, {u"db", u"set-generator", u"G", u"-5"}},
        {{"--", "--settings", "x"}, u"", u"", false, {u"--settings", u"x"}},
    };
    for (const auto& c : cases) {
        const auto cl = parse(c.args);
        EXPECT_EQ(cl.settingsFile, c.settings);
        EXPECT_EQ(cl.serverName, c.server);
        EXPECT_EQ(cl.help, c.help);
        EXPECT_EQ(cl.args, c.rest);
    }
}

TEST(AdminCommandLine, BadOptionsAreUsageErrors)
{
    // Each case is a usage error: a missing option value, an unknown option, an empty value after
    // "=", or a value given to --help.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--settings"}, {"db", "--server"}, {"--verbose"}, {"--settings="}, {"--help=1"}})
        EXPECT_THROW(parse(args), qx::EAdminUsageError) << args[0];
}

// "--server" goes in front of the database as tarvelo's fourth argument does.
TEST(AdminCommandLine, ServerNameGoesInFrontOfTheDatabase)
{
    // The server name and a colon are put in front of the database, with spaces around the server
    // name trimmed. The colon after a drive letter does not count as a server name, but a database
    // that names its server already is left as it is.
    struct Case {
        std::vector<std::string> args;
        const char16_t* database;
    } cases[] = {
        {{"/data/2022/adat.fdb"}, u"/data/2022/adat.fdb"},
        {{"--server", "127.0.0.1/3051", "/data/2022/adat.fdb"}, u"127.0.0.1/3051:/data/2022/adat.fdb"},
        {{"--server", " srv ", "C:\\Data\\x.fdb"}, u"srv:C:\\Data\\x.fdb"},
        // A database that names its server already keeps it.
        {{"--server", "srv", "other/3050:/d/x.fdb"}, u"other/3050:/d/x.fdb"},
    };
    for (const auto& c : cases) {
        const auto cl = parse(c.args);
        EXPECT_EQ(qx::AdminDatabaseName(cl, cl.args.at(0)), c.database) << c.args.back();
    }
}

TEST(AdminConnect, SettingsFileEmbeddedConnects)
{
    FirebirdTestDb db;
    SettingsFile settings;
    qx::TqxAdminCommandLine cl;
    cl.settingsFile = settings.Path();
    // The settings file path is the only setting given. The query 41 + 1 checks that the
    // connection works.
    auto con = qx::ConnectAdminDatabase(cl, db.DatabasePath());
    ASSERT_TRUE(con->Connected());
    EXPECT_EQ(con->getInteger(u"select 41 + 1 from rdb$database", 0), 42);
}

// Failures are split into two kinds. A missing settings file, whose path the message names, and an
// absent database both give a connect error. A blank database name is a usage error instead.
TEST(AdminConnect, FailuresAreConnectErrorsWithTheReason)
{
    FirebirdTestDb db;
    SettingsFile settings;
    qx::TqxAdminCommandLine missing;
    missing.settingsFile = u"/nonexistent/qwin2026.ini";
    try {
        qx::ConnectAdminDatabase(missing, db.DatabasePath());
        FAIL() << "connected without a settings file";
    } catch (const qx::EAdminConnectError& e) {
        EXPECT_NE(e.Message().find(u"/nonexistent/qwin2026.ini"), UString::npos);
    }
    qx::TqxAdminCommandLine cl;
    cl.settingsFile = settings.Path();
    EXPECT_THROW(qx::ConnectAdminDatabase(cl, db.Folder().Path(u"absent.fdb")), qx::EAdminConnectError);
    EXPECT_THROW(qx::ConnectAdminDatabase(cl, u"   "), qx::EAdminUsageError);
}

TEST(AdminCommandProgram, ExitCodesAndStreams)
{
    FirebirdTestDb db;
    db.Exec({u"create table T1 (A integer)"});
    SettingsFile settings;

    // --help prints the usage text to standard output and exits with 0.
    const auto help = RunCommand(DbInfoProgram(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: qwin-dbinfo"), std::string::npos);

    // With no arguments at all, the usage text goes to the error stream and the program exits with
    // 2.
    const auto none = RunCommand(DbInfoProgram(), {});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.out.empty());
    EXPECT_NE(none.err.find("usage: qwin-dbinfo"), std::string::npos);

    const auto unknown = DbInfo(settings, db.DatabasePath(), {"frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command: frobnicate"), std::string::npos);

    // A failed connect also exits with 2, with the reason on the error stream and nothing on
    // standard output.
    const auto noDb = DbInfo(settings, db.Folder().Path(u"absent.fdb"), {"tables"});
    EXPECT_EQ(noDb.exitCode, 2);
    EXPECT_NE(noDb.err.find("cannot connect"), std::string::npos);
    EXPECT_TRUE(noDb.out.empty());

    const auto ok = DbInfo(settings, db.DatabasePath(), {"tables"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    // The tables command prints one table name per line.
    EXPECT_NE(ok.out.find("T1\n"), std::string::npos);
}

TEST(AdminCommandProgram, SettingsFileBesideTheExecutable)
{
    FirebirdTestDb db;
    db.Exec({u"create table BESIDE (A integer)"});
    TempDir bin;
    // The program is copied into a fresh directory with qwin2026.ini written beside it. No
    // --settings option is given, so the program must find the file next to its executable.
    const std::string exe = bin.Native() + "/qwin-dbinfo";
    std::filesystem::copy_file(DbInfoProgram(), exe);
    qx::TConnectionSettings local = EmbeddedLocalSettings();
    local.WriteToIni(bin.Path(u"qwin2026.ini"));

    const auto r = RunCommand(exe, {qx::ToUtf8(db.DatabasePath()), "tables"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("BESIDE\n"), std::string::npos);

    std::filesystem::remove(bin.Native() + "/qwin2026.ini");
    // With the file removed, the same command exits with 2, and its error names the missing file.
    const auto missing = RunCommand(exe, {qx::ToUtf8(db.DatabasePath()), "tables"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("qwin2026.ini"), std::string::npos);
}

}  // namespace
