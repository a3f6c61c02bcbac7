// The import against the real Firebird server of the test command: the
// program reaches it through the server name and port of its settings file
// and logs in with the account its settings name (skipped without a server).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "e2e_support.h"
#include "test_support/loopback_server.h"
#include "test_support/program_child.h"
#include "test_support/server_account.h"

using namespace qx_e2e;
using qx::UString;

namespace {

// A SYSDBA connection to a database through the test server.
void ApplyServer(qx::TFbConnection& con, int port, const UString& path)
{
    con.SetDriverName(u"FB");
    con.Params().SetValue(u"Database", qx_test::FirebirdTestServer::DatabaseName(port, path));
    con.Params().SetValue(u"User_Name", u"SYSDBA");
    con.Params().SetValue(u"Password", qx_test::FirebirdTestServer::Password());
    con.Params().SetValue(u"CharacterSet", u"WIN1250");
    con.Params().SetValue(u"SQLDialect", u"3");
}

// The import account of the settings: the server knows it by the password
// the client derives from the stored one.
const UString Account = u"QXIMPORT";
const UString StoredPassword = u"import-jelszo";

// A user database on the test server under a year folder: the demo schema,
// the page address and the import account's rights (the connect creates
// the lock tables when they are missing).
UString CreateServerDatabase(int port, const TempDir& dir, const std::string& name, const std::string& pageUrl)
{
    std::filesystem::create_directories(dir.Native() + "/" + name + "/2026/user");
    const UString path = dir.Dir() + u"/" + qx::FromUtf8(name) + u"/2026/user/user.fdb";
    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Params().SetValue(u"OpenMode", u"Create");
    con.Open();
    ExecAll(con, DemoSchemaStatements());
    ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(pageUrl) + u"')"});
    ExecAll(con,
            qx_test::ServerAccountStatements(Account, StoredPassword, {u"USERCNF", u"UZA_APEH", u"UZA", u"UZAAR"}));
    ExecAll(con, {u"GRANT CREATE TABLE TO USER " + Account});
    con.Close();
    return path;
}

// The settings of a program that reaches the test server as 127.0.0.1.
qx::TConnectionSettings ServerSettings(int port, const TempDir& dir)
{
    return qx_test::ServerAccountSettings(port, dir.Dir(), u"qximport", StoredPassword);
}

void DropAccount(int port, const UString& path)
{
    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Open();
    con.ExecSQL(u"DROP USER " + Account + u" USING PLUGIN Srp");
    con.Close();
}

// A user database on the test server with the demo schema, the page
// address and, made by SYSDBA, the lock tables; the import account gets no
// right here.
UString CreateBareServerDatabase(int port, const TempDir& dir, const std::string& name, const std::string& pageUrl,
                                 bool withLockTables)
{
    std::filesystem::create_directories(dir.Native() + "/" + name + "/2026/user");
    const UString path = dir.Dir() + u"/" + qx::FromUtf8(name) + u"/2026/user/user.fdb";
    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Params().SetValue(u"OpenMode", u"Create");
    con.Open();
    ExecAll(con, DemoSchemaStatements());
    ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(pageUrl) + u"')"});
    if (withLockTables)
        ExecAll(con, {u"CREATE TABLE LOCKUSER (USERID INTEGER NOT NULL, USERNAME VARCHAR (25), APPID SMALLINT, "
                      u"REMOTEADDR VARCHAR(255), PLOMEKUSERNAME VARCHAR(25), MONATTID INTEGER, CONSTRAINT PK_LOCKUSER "
                      u"PRIMARY KEY (USERID))",
                      u"CREATE TABLE LOCK (TABLEID INTEGER NOT NULL, ROWID BIGINT NOT NULL, USERID INTEGER NOT NULL, "
                      u"PRIMARY KEY (TABLEID, ROWID))"});
    ExecAll(con, {u"CREATE OR ALTER USER " + Account + u" PASSWORD '" + qx::DeriveFb40Password(StoredPassword) +
                  u"' USING PLUGIN Srp"});
    con.Close();
    return path;
}

// The least rights the import needs when the lock tables are there: the
// grants the README lists.
const std::vector<UString> LeastRightsGrants = {
    u"GRANT SELECT ON USERCNF TO USER QXIMPORT",
    u"GRANT SELECT ON UZA_APEH TO USER QXIMPORT",
    u"GRANT SELECT, UPDATE ON UZA TO USER QXIMPORT",
    u"GRANT SELECT, INSERT, UPDATE, DELETE ON UZAAR TO USER QXIMPORT",
    u"GRANT SELECT, INSERT, UPDATE, DELETE ON LOCKUSER TO USER QXIMPORT",
    u"GRANT SELECT, DELETE ON LOCK TO USER QXIMPORT",
};

}  // namespace

// An account with only the listed rights (no SYSDBA, no owner, no right to
// create tables) imports the prices and replaces a differing one.
TEST(ImportThroughServer, TheLeastRightsAccountImportsAndReplaces)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_old.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    const UString path = CreateBareServerDatabase(port, dir, "least", pages.Url("/arak.html"), true);
    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Open();
    ExecAll(con, LeastRightsGrants);
    con.Close();
    ProgramFolder program;
    program.WriteSettings(ServerSettings(port, dir));
    const std::vector<std::string> args = {qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"};

    const RunResult first = program.Run(args);
    EXPECT_EQ(first.exitCode, 1) << first.output;
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    con.ExecSQL(u"UPDATE UZAAR SET UZAAR = 999 WHERE UZAID = 1 AND DATUM = '2026-03-01'");
    con.Close();

    const RunResult second = program.Run(args, "i\n");
    EXPECT_EQ(second.exitCode, 1) << second.output;
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    // The program's connection was registered and removed again.
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 0);
    con.Close();
    DropAccount(port, path);
}

// The server-side failures of the connect, for real: a wrong password and
// an account that may not create the missing lock tables. Each names the
// account and the server or database, what to do, and the server's text.
TEST(ImportThroughServer, LoginAndRightsFailuresAreExplained)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    TempDir dir;
    const UString path = CreateBareServerDatabase(port, dir, "rights", "http://127.0.0.1:1/arak.html", false);
    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Open();
    ExecAll(con,
            qx_test::ServerAccountStatements(Account, StoredPassword, {u"USERCNF", u"UZA_APEH", u"UZA", u"UZAAR"}));
    con.Close();
    const std::vector<std::string> args = {qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"};
    const std::string server = "127.0.0.1:" + std::to_string(port);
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
          "Fiók: QXIMPORT, kiszolgáló: " + server + "."},
         "Your user name and password are not defined"},
        {"no right to create the lock tables",
         StoredPassword,
         {"Nem sikerült a kapcsolódás a USER adatbázishoz!",
          "A fióknak nincs joga létrehozni vagy kiegészíteni a zárolási táblákat (LOCKUSER, LOCK).",
          "Fiók: QXIMPORT, adatbázis: " + qx::ToUtf8(path) + "."},
         "CREATE TABLE LOCKUSER failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder program;
        program.WriteSettings(qx_test::ServerAccountSettings(port, dir.Dir(), u"qximport", c.storedPassword));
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
    }
    DropAccount(port, path);
}

TEST(ImportThroughServer, StoresThePricesWithTheSettingsAccount)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_old.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    const UString path = CreateServerDatabase(port, dir, "firm", pages.Url("/arak.html"));
    ProgramFolder program;
    program.WriteSettings(ServerSettings(port, dir));

    const RunResult run = program.Run({qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"});
    EXPECT_EQ(run.exitCode, 1) << run.output;

    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    {
        // The program's own connection was the settings account's.
        qx::TFbQuery q(&con);
        q.SQL().SetText(
            u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LOCKUSER' AND RDB$OWNER_NAME = 'QXIMPORT'");
        q.Open();
        EXPECT_EQ(q.Fields(0)->AsInteger(), 1);
        q.Close();
    }
    con.Close();
    DropAccount(port, path);
}

TEST(ImportThroughServer, TwoImportsAtOnceStoreEveryPriceOnce)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    ProgramFolder first, second;
    first.WriteSettings(ServerSettings(port, dir));
    second.WriteSettings(ServerSettings(port, dir));
    std::string yesToAll;
    for (int i = 0; i < 48; ++i) yesToAll += "i\n";

    UString lastPath;
    for (int round = 0; round < 6; ++round) {
        // A fresh database each round: the two connects also race to create
        // the lock tables.
        const bool storedDiffer = round % 2 == 1;
        SCOPED_TRACE(storedDiffer ? "every stored price differs, both answer Yes" : "no price stored yet");
        SCOPED_TRACE("round " + std::to_string(round));
        const UString path = CreateServerDatabase(port, dir, "r" + std::to_string(round), pages.Url("/arak.html"));
        lastPath = path;
        if (storedDiffer) {
            qx::TFbConnection con;
            ApplyServer(con, port, path);
            con.Open();
            for (int id = 1; id <= 4; ++id)
                for (int m = 1; m <= 12; ++m)
                    con.ExecSQL(qx::FromUtf8("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (" +
                                             std::to_string(id) + ", '" + MonthDate(m) + "', 1, 'KZ', 'k', 'r')"));
            con.Close();
        }
        const std::vector<std::string> args = {qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"};
        const auto a = first.Start(args, yesToAll);
        const auto b = second.Start(args, yesToAll);
        const RunResult ra = first.Wait(a), rb = second.Wait(b);
        EXPECT_EQ(ra.exitCode, 1) << ra.output;
        EXPECT_EQ(rb.exitCode, 1) << rb.output;

        qx::TFbConnection con;
        ApplyServer(con, port, path);
        con.Open();
        EXPECT_EQ(StoredPrices(con), SampleImportRows());
        EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 0);
        con.Close();
    }
    DropAccount(port, lastPath);
}

// The server process stops answering (stopped with SIGSTOP, its connections
// open) while the program writes a price: the write is cancelled after the
// answer time-out (shortened for the test with TARVELO_DB_ANSWER_TIMEOUT),
// the program says why in Hungarian and ends with exit code 0; the stored
// price is the one before the run.
TEST(ImportThroughServer, AServerThatStopsAnsweringEndsTheRunWithTheReason)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    const char* serverDir = std::getenv("TARVELO_FB_SERVER_DIR");
    if (!serverDir) GTEST_SKIP() << "TARVELO_FB_SERVER_DIR not set";
    const pid_t serverPid =
        static_cast<pid_t>(std::stol(qx::ReadFileBytes(qx::FromUtf8(std::string(serverDir) + "/server.pid"))));
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    const UString path = CreateServerDatabase(port, dir, "stop", pages.Url("/arak.html"));
    ProgramFolder program;
    program.WriteSettings(ServerSettings(port, dir));
    const std::vector<std::string> args = {qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"};
    ASSERT_EQ(program.Run(args).exitCode, 1);
    {
        qx::TFbConnection con;
        ApplyServer(con, port, path);
        con.Open();
        con.ExecSQL(u"UPDATE UZAAR SET UZAAR = 640.5 WHERE UZAID = 1 AND DATUM = '2026-03-01'");
        con.Close();
    }

    struct Resume {
        pid_t pid;
        bool stopped = false;
        ~Resume()
        {
            if (stopped) ::kill(pid, SIGCONT);
        }
    } resume{serverPid};
    ProgramChild child(program.ExePath(), args, program.WorkDir(),
                       {{"TARVELO_UI", "console"}, {"TARVELO_DB_ANSWER_TIMEOUT", "2"}});
    ASSERT_TRUE(child.ReadUntil("[Enter: Nem] ")) << child.Output();
    ASSERT_EQ(::kill(serverPid, SIGSTOP), 0);
    resume.stopped = true;
    child.Write("i\n");
    ASSERT_TRUE(child.ReadUntil("nem válaszol")) << child.Output();
    EXPECT_EQ(child.Finish(), 0) << child.Output();
    // The reason is told as an error (whether the cancelled call returned
    // or was left behind), not as a stop the user asked for.
    EXPECT_NE(child.Output().find("\nAz adatbázis-kiszolgáló 2 másodperce nem válaszol, a műveletet a program "
                                  "megszakította."),
              std::string::npos)
        << child.Output();
    EXPECT_EQ(child.Output().find("A futás megszakadt"), std::string::npos) << child.Output();
    ::kill(serverPid, SIGCONT);
    resume.stopped = false;

    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Open();
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 1 AND DATUM = '2026-03-01' AND UZAAR = 640.5"),
              1);
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM UZAAR"), 48);
    // The run ended without its disconnect: its LOCKUSER row is left. Once
    // the server has dropped the ended process's attachment, the next run's
    // connect removes the row.
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 1);
    for (int i = 0; i < 100; ++i) {
        con.Close();
        con.Open();
        if (CountOf(con, u"SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$USER = '" + Account + u"'") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    con.Close();
    const RunResult next = program.Run(args, "n\n");
    EXPECT_EQ(next.exitCode, 1) << next.output;
    con.Open();
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 0);
    con.Close();
    DropAccount(port, path);
}

// The server stops answering after a replacement was committed: the
// result with that replacement goes out (and to the log) before the reason
// the run ended.
TEST(ImportThroughServer, ACommitBeforeTheServerStopsAnsweringIsOnRecordBeforeTheReason)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    const char* serverDir = std::getenv("TARVELO_FB_SERVER_DIR");
    if (!serverDir) GTEST_SKIP() << "TARVELO_FB_SERVER_DIR not set";
    const pid_t serverPid =
        static_cast<pid_t>(std::stol(qx::ReadFileBytes(qx::FromUtf8(std::string(serverDir) + "/server.pid"))));
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    const UString path = CreateServerDatabase(port, dir, "rec", pages.Url("/arak.html"));
    ProgramFolder program;
    program.WriteSettings(ServerSettings(port, dir));
    const std::vector<std::string> args = {qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"};
    ASSERT_EQ(program.Run(args).exitCode, 1);
    {
        qx::TFbConnection con;
        ApplyServer(con, port, path);
        con.Open();
        con.ExecSQL(u"UPDATE UZAAR SET UZAAR = 640.5 WHERE UZAID = 1 AND DATUM = '2026-03-01'");
        con.ExecSQL(u"UPDATE UZAAR SET UZAAR = 380 WHERE UZAID = 4 AND DATUM = '2026-05-01'");
        con.Close();
    }
    const std::string socket = dir.Native() + "/log.sock";
    SyslogListener log(socket);

    struct Resume {
        pid_t pid;
        bool stopped = false;
        ~Resume()
        {
            if (stopped) ::kill(pid, SIGCONT);
        }
    } resume{serverPid};
    ProgramChild child(program.ExePath(), args, program.WorkDir(),
                       {{"TARVELO_UI", "console"},
                        {"TARVELO_DB_ANSWER_TIMEOUT", "2"},
                        {"TARVELO_SYSLOG_SOCKET", socket.c_str()}});
    ASSERT_TRUE(child.ReadUntil("[Enter: Nem] ")) << child.Output();
    child.Write("i\n");
    ASSERT_TRUE(child.ReadUntil("2026.05.01")) << child.Output();
    ASSERT_EQ(::kill(serverPid, SIGSTOP), 0);
    resume.stopped = true;
    child.Write("i\n");
    ASSERT_TRUE(child.ReadUntil("nem válaszol")) << child.Output();
    EXPECT_EQ(child.Finish(), 0) << child.Output();
    ::kill(serverPid, SIGCONT);
    resume.stopped = false;
    const std::string& out = child.Output();
    const std::size_t result = out.find("Rögzített új árak: 0, lecserélt árak: 1, megtartott eltérő árak: 0.");
    ASSERT_NE(result, std::string::npos) << out;
    EXPECT_LT(result, out.find("Az adatbázis-kiszolgáló 2 másodperce nem válaszol")) << out;
    std::string logged;
    for (const std::string& line : log.Lines()) logged += line + "\n";
    const std::size_t replaced = logged.find("Lecserélt ár: Benzin 95, 2026. március: 640,50 -> 645");
    ASSERT_NE(replaced, std::string::npos) << logged;
    EXPECT_LT(replaced, logged.find("nem válaszol")) << logged;

    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Open();
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 1 AND DATUM = '2026-03-01' AND UZAAR = 645"), 1);
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 4 AND DATUM = '2026-05-01' AND UZAAR = 380"), 1);
    con.Close();
    DropAccount(port, path);
}
