// The import run as an office program: the user's files stay where they
// are, a signal stops the run cleanly, and a run ends with its result on the
// console and in the system log. The real program in the console, the
// embedded engine, pages served on 127.0.0.1, real signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e_support.h"
#include "platform/datetime.h"
#include "test_support/loopback_server.h"
#include "test_support/program_child.h"

using namespace qx_e2e;
using qx::U;
using qx::UString;

namespace {

const std::string StoppedMessage = "A futás megszakadt; a már rögzített árak megmaradtak.";

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RunControl : public ::testing::Test {
protected:
    RunControl() : fServer([this](const HttpRequest& request) { return PricePageAnswer(request, fPage, fDelayMs); }) {}

    void SetUp() override
    {
        fPage = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
        std::filesystem::create_directories(TmpDir());
        // The address carries a user name and password that the log must
        // not show.
        Exec(DemoSchemaStatements());
        Exec({u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', 'http://lap:titkos-jelszo@127.0.0.1:" +
              qx::IntToStr(fServer.Port()) + u"/arak.html')"});
        fProgram.WriteSettings(EmbeddedLocalSettings());
        fProgram.Env = {{"TMPDIR", TmpDir()}, {"TARVELO_SYSLOG_SOCKET", SyslogPath()}};
    }

    std::string TmpDir() const { return fDir.Native() + "/tmp"; }
    std::string SyslogPath() const { return fDir.Native() + "/log.sock"; }
    std::string Database() const { return qx::ToUtf8(fDb.DatabasePath()); }
    std::vector<std::string> Args() const { return {Database(), "ROVA", "nem-ez-a-jelszo"}; }

    void Exec(const std::vector<UString>& statements)
    {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        ExecAll(con, statements);
        con.Close();
    }
    std::vector<PriceRow> Stored()
    {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        auto rows = StoredPrices(con);
        con.Close();
        return rows;
    }
    // The work folders the runs left below the private temporary folder.
    std::vector<std::string> LeftWorkFolders() const
    {
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(TmpDir()))
            if (e.path().filename().string().rfind("tarvelo-", 0) == 0) left.push_back(e.path().string());
        return left;
    }
    // The program started with pipes, for answers typed later and signals.
    std::unique_ptr<ProgramChild> StartChild()
    {
        return std::make_unique<ProgramChild>(
            fProgram.ExePath(), Args(), fProgram.WorkDir(),
            std::vector<std::pair<std::string, const char*>>{{"TARVELO_UI", "console"},
                                                             {"TMPDIR", TmpDir().c_str()},
                                                             {"TARVELO_SYSLOG_SOCKET", SyslogPath().c_str()}});
    }
    // Stored prices that differ from the page: March petrol, May LPG and,
    // when `third`, August diesel.
    void StoreDifferingPrices(bool third)
    {
        std::vector<UString> s = {U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, "
                                    "'2026-03-01', 640.5, 'KZ', 'kézi', 'régi')"),
                                  U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (4, "
                                    "'2026-05-01', 380, 'KZ', 'kézi', 'régi')")};
        if (third)
            s.push_back(
                U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (2, '2026-08-01', 600, 'KZ', "
                  "'kézi', 'régi')"));
        Exec(s);
    }

    std::string fPage;
    int fDelayMs = 0;
    LoopbackServer fServer;
    qx_test::FirebirdTestDb fDb;
    ProgramFolder fProgram;
    TempDir fDir;
};

TEST_F(RunControl, FilesOfTheWorkFilesNamesInTheCurrentFolderStayByteForByte)
{
    const std::string today = qx::ToUtf8(qx::FormatDateTime(u"yyyy_mm_dd", qx::Now())) + ".html";
    const std::string work = fProgram.WorkDir();
    const std::string mine = "<p>január</p>\r\n<p>1</p>\r\nsaját fájl\r\n";
    const std::string page = "<html>a felhasználó saját oldala</html>";
    qx::WriteFileBytes(qx::FromUtf8(work + "/temp.txt"), mine);
    qx::WriteFileBytes(qx::FromUtf8(work + "/" + today), page);
    const RunResult run = fProgram.Run(Args());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(Stored(), SampleImportRows());
    EXPECT_EQ(qx::ReadFileBytes(qx::FromUtf8(work + "/temp.txt")), mine);
    EXPECT_EQ(qx::ReadFileBytes(qx::FromUtf8(work + "/" + today)), page);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work), std::filesystem::directory_iterator()), 2);
    EXPECT_EQ(LeftWorkFolders(), std::vector<std::string>{});
}

// A current folder on a read-only file system (a mount namespace of the
// run's own; the tests run as root, whom permission bits do not stop).
TEST_F(RunControl, AReadOnlyCurrentFolderIsNoObstacle)
{
    const std::string work = fProgram.WorkDir();
    const std::string script =
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && cd \"$1\" && "
        "! touch \"$1/probe\" 2>/dev/null && shift && exec \"$@\"";
    std::vector<std::string> args = {"-m", "--propagation",   "private", "sh", "-c", script, "sh",
                                     work, fProgram.ExePath()};
    for (const auto& a : Args()) args.push_back(a);
    ProgramChild child("/usr/bin/unshare", args, work,
                       {{"TARVELO_UI", "console"}, {"TMPDIR", TmpDir().c_str()}, {"TARVELO_SYSLOG_SOCKET", nullptr}});
    EXPECT_EQ(child.Finish(), 1) << child.Output();
    EXPECT_EQ(child.Output().find("Permission denied"), std::string::npos) << child.Output();
    EXPECT_EQ(Stored(), SampleImportRows());
    EXPECT_TRUE(std::filesystem::is_empty(work));
}

TEST_F(RunControl, AStoringRunAndAnUnchangedRunTellTheirResult)
{
    SyslogListener log(SyslogPath());
    const RunResult first = fProgram.Run(Args());
    EXPECT_EQ(first.exitCode, 1) << first.output;
    EXPECT_NE(first.output.find("Rögzített új árak: 48, lecserélt árak: 0, megtartott eltérő árak: 0.\n"),
              std::string::npos)
        << first.output;
    // The grid: months down, the firm's fuel types across, new cells marked.
    EXPECT_NE(first.output.find("2026. (Ft/l)  Benzin 95  Dízel  Keverék  Autógáz  Benzin 95 (piaci ár)\n"),
              std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("január             633+   645+     684+     386+                    -\n"),
              std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("+ új ár, * lecserélt ár, ! megtartott eltérő ár"), std::string::npos);

    const RunResult second = fProgram.Run(Args());
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find("Minden ár naprakész, nem történt változás.\n"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Rögzített új árak"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("január             633    645      684      386                     -\n"),
              std::string::npos)
        << second.output;

    // Each run: its result, then its outcome.
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    const std::string where =
        "adatbázis " + Database() + ", oldal http://127.0.0.1:" + std::to_string(fServer.Port()) + "/arak.html: ";
    EXPECT_EQ(lines[0].rfind("<14>", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" tarvelo["), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("]: Árimport: " + where +
                            "Rögzített új árak: 48, lecserélt árak: 0, megtartott eltérő árak: 0."),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[2].find("]: Árimport: " + where + "Minden ár naprakész, nem történt változás."), std::string::npos)
        << lines[2];
    for (const std::size_t end : {1u, 3u})
        EXPECT_NE(lines[end].find("]: Árimport: adatbázis " + Database() + ": a futás vége: kész (kilépési kód 1)"),
                  std::string::npos)
            << lines[end];
    // Neither the screen nor the log shows the page's password.
    EXPECT_NE(second.output.find("\nhttp://127.0.0.1:" + std::to_string(fServer.Port()) + "/arak.html\n"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("titkos-jelszo"), std::string::npos) << second.output;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("titkos-jelszo"), std::string::npos) << line;
        EXPECT_EQ(line.find("nem-ez-a-jelszo"), std::string::npos) << line;
    }
}

TEST_F(RunControl, ReplacedAndKeptPricesAreCountedMarkedAndLogged)
{
    StoreDifferingPrices(false);
    SyslogListener log(SyslogPath());
    // March petrol first: No; then May LPG: Yes.
    const RunResult run = fProgram.Run(Args(), "n\ni\n");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // Two differing prices: the answers for all are offered; Enter is No.
    EXPECT_EQ(Occurrences(run.output,
                          "Igen (i) / Nem (n) / Igen, mindegyikre (im) / Nem, mindegyikre (nm)? [Enter: Nem] "),
              2u)
        << run.output;
    EXPECT_NE(run.output.find("Rögzített új árak: 46, lecserélt árak: 1, megtartott eltérő árak: 1.\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("március         640,50!   656+     696+     396+                    -\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("május              619+   628+     671+     390*                    -\n"),
              std::string::npos)
        << run.output;

    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Rögzített új árak: 46, lecserélt árak: 1, megtartott eltérő árak: 1."), std::string::npos);
    EXPECT_NE(lines[1].find("]: Árimport: adatbázis " + Database() +
                            ": Lecserélt ár: Autógáz, 2026. május: 380 -> 390, jóváhagyta: root"),
              std::string::npos)
        << lines[1];
}

TEST_F(RunControl, AnAnswerForAllAnswersTheRestOfTheRunAlike)
{
    struct Case {
        const char* answer;
        const char* line;
        const char* march;
    };
    const Case cases[] = {
        {"im\n", "Rögzített új árak: 45, lecserélt árak: 3, megtartott eltérő árak: 0.", "645.00"},
        {"Nem, mindegyikre\n", "Rögzített új árak: 45, lecserélt árak: 0, megtartott eltérő árak: 3.", "640.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Exec({u"DELETE FROM UZAAR"});
        StoreDifferingPrices(true);
        const RunResult run = fProgram.Run(Args(), c.answer);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(Occurrences(run.output, "[Megerősítés]"), 1u) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        bool found = false;
        for (const auto& row : Stored())
            if (row.uzaid == 1 && row.datum == "2026-03-01") found = row.uzaar == c.march;
        EXPECT_TRUE(found);
    }
}

TEST_F(RunControl, OneDifferingPriceIsAskedWithTheTwoAnswers)
{
    Exec(
        {U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (4, '2026-05-01', 380, 'KZ', 'kézi', "
           "'régi')")});
    // Enter alone: No.
    const RunResult run = fProgram.Run(Args(), "\n");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(
                  "Kívánja az NAV által megadott árat rögzíteni?\nIgen (i) / Nem (n)? [Enter: Nem] [Eredmény]\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("mindegyikre"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("megtartott eltérő árak: 1."), std::string::npos) << run.output;
}

// A run whose process ends without its disconnect (killed; or ended after a
// database call that never returned) leaves its LOCKUSER row; the next
// connect of the program on this computer removes it, as its attachment is
// gone. A row that records no attachment (another program's) stays.
TEST_F(RunControl, ALockUserLeftByAnEndedProcessGoesAtTheNextConnect)
{
    ASSERT_EQ(fProgram.Run(Args()).exitCode, 1);
    Exec({u"UPDATE UZAAR SET UZAAR = 640.5 WHERE UZAID = 1 AND DATUM = '2026-03-01'",
          u"INSERT INTO LOCKUSER (USERID, USERNAME, APPID) VALUES (1, 'masik-gep', 99)",
          u"INSERT INTO LOCK (TABLEID, ROWID, USERID) VALUES (1, 1, 1)"});
    auto lockRows = [&](qx::UStringView sql) {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        const int n = CountOf(con, sql);
        con.Close();
        return n;
    };
    auto child = StartChild();
    ASSERT_TRUE(child->ReadUntil("[Enter: Nem] ")) << child->Output();
    ASSERT_EQ(::kill(child->Pid(), SIGKILL), 0);
    EXPECT_EQ(child->Finish(), 128 + SIGKILL);
    // The killed run's row, with a row lock it held.
    const int killedId = [&] {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        qx::TFbQuery q(&con);
        q.SQL().SetText(u"SELECT USERID FROM LOCKUSER WHERE USERID <> 1 AND MONATTID IS NOT NULL");
        q.Open();
        const int id = q.Eof() ? 0 : q.Fields(0)->AsInteger();
        q.Close();
        con.Close();
        return id;
    }();
    ASSERT_NE(killedId, 0);
    Exec({u"INSERT INTO LOCK (TABLEID, ROWID, USERID) VALUES (1, 2, " + qx::IntToStr(killedId) + u")"});
    ASSERT_EQ(lockRows(u"SELECT COUNT(*) FROM LOCKUSER"), 2);

    const RunResult next = fProgram.Run(Args(), "n\n");
    EXPECT_EQ(next.exitCode, 1) << next.output;
    EXPECT_EQ(lockRows(u"SELECT COUNT(*) FROM LOCKUSER WHERE USERID = " + qx::IntToStr(killedId)), 0);
    EXPECT_EQ(lockRows(u"SELECT COUNT(*) FROM LOCK WHERE USERID = " + qx::IntToStr(killedId)), 0);
    EXPECT_EQ(lockRows(u"SELECT COUNT(*) FROM LOCKUSER"), 1);
    EXPECT_EQ(lockRows(u"SELECT COUNT(*) FROM LOCK"), 1);
}

TEST_F(RunControl, SigintAtTheQuestionStopsTheRunAndKeepsTheDatabase)
{
    ASSERT_EQ(fProgram.Run(Args()).exitCode, 1);
    Exec({u"UPDATE UZAAR SET UZAAR = 640.5 WHERE UZAID = 1 AND DATUM = '2026-03-01'"});
    const std::vector<PriceRow> before = Stored();
    SyslogListener log(SyslogPath());
    auto child = StartChild();
    ASSERT_TRUE(child->ReadUntil("[Enter: Nem] ")) << child->Output();
    ASSERT_EQ(::kill(child->Pid(), SIGINT), 0);
    // The input stays open: only the signal ends the wait.
    ASSERT_TRUE(child->ReadUntil(StoppedMessage)) << child->Output();
    EXPECT_EQ(child->Finish(), 0) << child->Output();
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(LeftWorkFolders(), std::vector<std::string>{});
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(StoppedMessage), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].rfind("<13>", 0), 0u) << lines[0];
    // The outcome: a notice, as the stop.
    EXPECT_NE(lines[1].find(": a futás vége: a futás megszakadt (kilépési kód 0)"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].rfind("<13>", 0), 0u) << lines[1];
}

// The page's server accepts the request and then says nothing.
TEST_F(RunControl, ASignalDuringAStalledDownloadStopsTheRun)
{
    fDelayMs = 60000;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        auto child = StartChild();
        ASSERT_TRUE(child->ReadUntil("Adatok letöltése...")) << child->Output();
        // The request is on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::kill(child->Pid(), signal), 0);
        EXPECT_EQ(child->Finish(), 0) << child->Output();
        EXPECT_NE(child->Output().find(StoppedMessage), std::string::npos) << child->Output();
        EXPECT_EQ(child->Output().find("Hiba történt a weboldal megnyitása közben"), std::string::npos)
            << child->Output();
        EXPECT_EQ(Stored(), std::vector<PriceRow>{});
        EXPECT_EQ(LeftWorkFolders(), std::vector<std::string>{});
    }
}

}  // namespace
