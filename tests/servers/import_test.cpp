// The import (the real tarvelo program) against the shared 4.0 and 5.0
// servers: the settings' Firebird 4.0 account with its derived password
// (Srp256, wire encryption as the server requires), the lock tables and
// lock users, one run and two runs at once.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "test_support/loopback_server.h"
#include "test_support/run_command.h"
#include "test_support/server_account.h"
#include "test_support/shared_servers.h"

using namespace qx_e2e;
using qx::UString;
using qx_test::CommandResult;
using qx_test::RunCommand;
using qx_test::SharedServer;

namespace {

const UString Account = u"QXIMPORT";
const UString StoredPassword = u"import-jelszo";

// A user database of the current year with the demo schema, the page
// address and the import account's rights (with `createTable`, the right to
// create the lock tables).
UString CreateUserDatabase(const SharedServer& server, const TempDir& dir, const std::string& name,
                           const std::string& pageUrl, bool createTable = true)
{
    std::filesystem::create_directories(dir.Native() + "/" + name + "/2026/user");
    const UString path = dir.Dir() + u"/" + qx::FromUtf8(name) + u"/2026/user/user.fdb";
    qx::TFbConnection con;
    server.Apply(con, path);
    con.Params().SetValue(u"OpenMode", u"Create");
    con.Open();
    ExecAll(con, DemoSchemaStatements());
    ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(pageUrl) + u"')"});
    ExecAll(con,
            qx_test::ServerAccountStatements(Account, StoredPassword, {u"USERCNF", u"UZA_APEH", u"UZA", u"UZAAR"}));
    if (createTable) ExecAll(con, {u"GRANT CREATE TABLE TO USER " + Account});
    con.Close();
    return path;
}

class ImportOnNewServers : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Servers, ImportOnNewServers, ::testing::Values("40", "50"));

TEST_P(ImportOnNewServers, StoresThePricesWithTheSettingsAccount)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_old.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    const UString path = CreateUserDatabase(server, dir, "firm", pages.Url("/arak.html"));
    ProgramFolder program;
    program.WriteSettings(qx_test::ServerAccountSettings(server.port, dir.Dir(), u"qximport", StoredPassword));

    const RunResult run = program.Run({qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"});
    EXPECT_EQ(run.exitCode, 1) << run.output;

    qx::TFbConnection con;
    server.Apply(con, path);
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    EXPECT_EQ(CountOf(con,
                      u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LOCKUSER' AND "
                      u"RDB$OWNER_NAME = 'QXIMPORT'"),
              1);
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 0);
    con.Close();
}

TEST_P(ImportOnNewServers, TwoImportsAtOnceStoreEveryPriceOnce)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    ProgramFolder first, second;
    first.WriteSettings(qx_test::ServerAccountSettings(server.port, dir.Dir(), u"qximport", StoredPassword));
    second.WriteSettings(qx_test::ServerAccountSettings(server.port, dir.Dir(), u"qximport", StoredPassword));
    std::string yesToAll;
    for (int i = 0; i < 48; ++i) yesToAll += "i\n";
    // A fresh database: the two connects also race to create the lock tables.
    const UString path = CreateUserDatabase(server, dir, "ketto", pages.Url("/arak.html"));
    const std::vector<std::string> args = {qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"};
    const auto a = first.Start(args, yesToAll);
    const auto b = second.Start(args, yesToAll);
    const RunResult ra = first.Wait(a), rb = second.Wait(b);
    EXPECT_EQ(ra.exitCode, 1) << ra.output;
    EXPECT_EQ(rb.exitCode, 1) << rb.output;

    qx::TFbConnection con;
    server.Apply(con, path);
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 0);
    con.Close();
}

// The server-side failures of the connect as the user meets them on a 4.0
// or 5.0 server: a wrong password and an account that may not create the
// missing lock tables are explained as on 3.0, and the technical line
// carries the server's own words, not the client's "unknown ISC error".
TEST_P(ImportOnNewServers, LoginAndRightsFailuresAreExplained)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    TempDir dir;
    const UString path = CreateUserDatabase(server, dir, "jogok", "http://127.0.0.1:1/arak.html", false);
    const std::vector<std::string> args = {qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"};
    const std::string address = "127.0.0.1:" + std::to_string(server.port);
    struct Case {
        const char* name;
        UString storedPassword;
        std::vector<std::string> lines;
        std::string technical;
    };
    const Case cases[] = {
        {"wrong password",
         u"nem-ez-a-jelszo",
         {"Nem sikerült a kapcsolódás a USER adatbázishoz!",
          "Az adatbázis-kiszolgáló elutasította a bejelentkezést (hibás felhasználónév vagy jelszó).",
          "Fiók: QXIMPORT, kiszolgáló: " + address + "."},
         "Your user name and password are not defined"},
        {"no right to create the lock tables",
         StoredPassword,
         {"Nem sikerült a kapcsolódás a USER adatbázishoz!",
          "A fióknak nincs joga létrehozni vagy kiegészíteni a zárolási táblákat (LOCKUSER, LOCK).",
          "Fiók: QXIMPORT, adatbázis: " + qx::ToUtf8(path) + "."},
         "CREATE TABLE LOCKUSER failed No permission for CREATE TABLE operation (335545264, "
         "isc_dyn_no_create_priv)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        program.WriteSettings(qx_test::ServerAccountSettings(server.port, dir.Dir(), u"qximport", c.storedPassword));
        const RunResult run = program.Run(args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::string block;
        for (const std::string& line : c.lines) block += line + "\n";
        const std::size_t at = run.output.find(block);
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Teendő: ", at), at + block.size()) << run.output;
        const std::size_t technical = run.output.find("\nTechnikai részletek: ", at);
        ASSERT_NE(technical, std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.technical, technical), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("unknown ISC error"), std::string::npos) << run.output;
    }
}

std::string Program(const char* name) { return std::string(TARVELO_BINARY_DIR) + "/bin/" + name; }

std::vector<std::string> OutputLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The README's set-up of a firm on a new server, command by command as an
// administrator types them: the derived password, the account made in
// isql-fb, the lock tables and grants from qwin-dbinfo with SYSDBA's own
// password, the settings section from qwin-settings; then the first import.
TEST_P(ImportOnNewServers, TheReadmeServerSetUpLeadsToAFirstImport)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_old.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    // The firm's database as ROVA made it: no lock tables, no account.
    std::filesystem::create_directories(dir.Native() + "/ceg/2026/user");
    const UString path = dir.Dir() + u"/ceg/2026/user/user.fdb";
    {
        qx::TFbConnection con;
        server.Apply(con, path);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Open();
        ExecAll(con, DemoSchemaStatements());
        ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" +
                      qx::FromUtf8(pages.Url("/arak.html")) + u"')"});
        con.Close();
    }
    const std::string database = qx::ToUtf8(path), port = std::to_string(server.port);
    const std::string account = "QXREADME", stored = "a-tarolt-jelszo", sysdba = qx::ToUtf8(server.password);

    // 1. The password the server is to know.
    const CommandResult derived = RunCommand(Program("qwin-settings"), {"fb40-password"}, stored + "\n");
    ASSERT_EQ(derived.exitCode, 0) << derived.err;
    const std::string printed = OutputLines(derived.out).at(0);
    ASSERT_FALSE(printed.empty());
    ASSERT_NE(printed, stored);

    // 2. The account, as SYSDBA in isql-fb.
    const CommandResult isql = RunCommand("/usr/bin/isql-fb", {"-q"},
                                          "CONNECT '127.0.0.1/" + port + ":" + database + "' USER SYSDBA PASSWORD '" +
                                              sysdba + "';\nCREATE USER " + account + " PASSWORD '" + printed +
                                              "' USING PLUGIN Srp;\nCOMMIT;\nQUIT;\n");
    ASSERT_EQ(isql.exitCode, 0) << isql.out << isql.err;
    ASSERT_EQ(isql.err, "");

    // 3. The lock tables and the grants, with SYSDBA's own password; a
    // second run finds everything in place.
    const std::vector<std::string> grants = {
        "GRANT SELECT ON USERCNF TO USER QXREADME",
        "GRANT SELECT ON UZA_APEH TO USER QXREADME",
        "GRANT SELECT, UPDATE ON UZA TO USER QXREADME",
        "GRANT SELECT, INSERT, UPDATE, DELETE ON UZAAR TO USER QXREADME",
        "GRANT SELECT, INSERT, UPDATE, DELETE ON LOCKUSER TO USER QXREADME",
        "GRANT SELECT, DELETE ON LOCK TO USER QXREADME",
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("prepare-import, round " + std::to_string(round));
        const CommandResult prepare =
            RunCommand(Program("qwin-dbinfo"), {"--server", "127.0.0.1/" + port, database, "prepare-import", account},
                       sysdba + "\n");
        ASSERT_EQ(prepare.exitCode, 0) << prepare.out << prepare.err;
        EXPECT_EQ(OutputLines(prepare.out), grants);
    }

    // 4. The settings section.
    ProgramFolder program;
    const std::string ini = qx::ToUtf8(program.IniPath());
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Use", "1"}, {"Server", "127.0.0.1"}, {"Path", dir.Native()}, {"fbprior", "fb40"}, {"Portfb40", port},
    };
    for (const auto& [key, value] : values) {
        const CommandResult set = RunCommand(Program("qwin-settings"), {"set", ini, "Remote InterBase", key, value});
        ASSERT_EQ(set.exitCode, 0) << key << ": " << set.err;
    }
    for (const auto& [key, value] : {std::pair{"UserName40", account}, std::pair{"PassWord40", stored}}) {
        const CommandResult set =
            RunCommand(Program("qwin-settings"), {"set", ini, "Remote InterBase", key, "-"}, value + "\n");
        ASSERT_EQ(set.exitCode, 0) << key << ": " << set.err;
    }

    // 5. The first import, as ROVA starts it.
    const RunResult run = program.Run({database, "ROVA", "x", "127.0.0.1"});
    EXPECT_EQ(run.exitCode, 1) << run.output;

    qx::TFbConnection con;
    server.Apply(con, path);
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 0);
    con.ExecSQL(u"DROP USER QXREADME USING PLUGIN Srp");
    con.Close();
}

}  // namespace
