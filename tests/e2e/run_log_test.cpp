// What a run leaves in the system log, whoever runs it: the outcome and
// every error, one record per message, each naming the database; a machine
// without a log socket is told once on standard error; under the service
// (the journal reads standard output and error) no line reaches the journal
// twice. The real program, the embedded engine, a page served on 127.0.0.1
// and a real unix datagram socket as the log.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>

#include "e2e_support.h"
#include "test_support/loopback_server.h"

using namespace qx_e2e;
using qx::U;
using qx::UString;

namespace {

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

class RunLog : public ::testing::Test {
protected:
    RunLog() : fServer([this](const HttpRequest& request) { return Answer(request); }) {}

    void SetUp() override
    {
        fPage = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
        std::filesystem::create_directories(TmpDir());
        std::filesystem::create_directories(HomeDir());
        Exec(DemoSchemaStatements());
        SetPage("/arak.html");
        fProgram.WriteSettings(EmbeddedLocalSettings());
        fProgram.Env = {{"TMPDIR", TmpDir()}, {"HOME", HomeDir()}, {"TARVELO_SYSLOG_SOCKET", SyslogPath()}};
    }

    HttpAnswer Answer(const HttpRequest& request)
    {
        HttpAnswer a;
        if (request.target == "/arak.html") {
            a.body = fPage;
        } else {
            a.status = 403;
            a.reason = "Forbidden";
            a.body = "<html>hiba</html>";
        }
        return a;
    }

    std::string TmpDir() const { return fDir.Native() + "/tmp"; }
    std::string HomeDir() const { return fDir.Native() + "/home"; }
    std::string SyslogPath() const { return fDir.Native() + "/log.sock"; }
    std::string Database() const { return qx::ToUtf8(fDb.DatabasePath()); }
    std::vector<std::string> Args(std::vector<std::string> options = {}) const
    {
        for (const std::string& a : {Database(), std::string("ROVA"), std::string("nem-ez-a-jelszo")})
            options.push_back(a);
        return options;
    }

    void SetPage(const std::string& target)
    {
        Exec({u"UPDATE OR INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', 'http://127.0.0.1:" +
              qx::FromUtf8(std::to_string(fServer.Port()) + target) + u"') MATCHING (NEV)"});
    }
    void Exec(const std::vector<UString>& statements)
    {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        ExecAll(con, statements);
        con.Close();
    }

    // A run with standard output and error on one pipe; `journal`: the
    // pipe is the journal's stream, as under the service.
    RunResult RunWith(const std::vector<std::string>& args, bool journal)
    {
        qx_test::ChildSetup setup;
        setup.program = "/bin/sh";
        setup.args = {"-c",
                      std::string(journal ? "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1); export JOURNAL_STREAM; "
                                          : "unset JOURNAL_STREAM; ") +
                          "exec \"$0\" \"$@\"",
                      fProgram.ExePath()};
        for (const std::string& a : args) setup.args.push_back(a);
        setup.cwd = fProgram.WorkDir();
        setup.env = {{"TARVELO_UI", "console"},
                     {"TMPDIR", TmpDir()},
                     {"HOME", HomeDir()},
                     {"TARVELO_SYSLOG_SOCKET", SyslogPath()}};
        setup.out = qx_test::ChildStream::Pipe;
        setup.err = qx_test::ChildStream::AsOutput;
        setup.stopSignal = SIGKILL;
        qx_test::ChildProcess child(std::move(setup));
        child.Wait();
        return {child.ExitCode(), child.OutText()};
    }

    std::string fPage;
    LoopbackServer fServer;
    qx_test::FirebirdTestDb fDb;
    ProgramFolder fProgram;
    TempDir fDir;
};

// A run somebody watches (the console; the window goes the same way) and
// an unattended one: a failed download is one error record and an outcome
// record, a good run its result and an outcome record, every record of the
// run with the database.
TEST_F(RunLog, EveryRunLogsItsOutcomeAndErrorsOneRecordPerMessage)
{
    struct Case {
        std::vector<std::string> options;
        std::string page;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {{}, "/tiltott.html", "a futás vége: az ároldal nem tölthető le (kilépési kód 0)"},
        {{"--unattended"}, "/tiltott.html", "a futás vége: az ároldal nem tölthető le (kilépési kód 8)"},
        {{}, "/arak.html", "a futás vége: kész (kilépési kód 1)"},
        {{"--unattended"}, "/arak.html", "a futás vége: kész (kilépési kód 0)"},
    };
    const std::string prefix = "Árimport: adatbázis " + Database();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.options.empty() ? std::string("console") : c.options[0]) + " " + c.page);
        SetPage(c.page);
        SyslogListener log(SyslogPath());
        const RunResult run = fProgram.Run(Args(c.options));
        const std::vector<std::string> lines = log.Lines();
        const std::string logged = Joined(lines);
        ASSERT_FALSE(lines.empty()) << run.output;
        for (const std::string& line : lines) EXPECT_TRUE(Has(line, "]: " + prefix)) << line;
        EXPECT_TRUE(Has(lines.back(), prefix + ": " + c.outcome)) << logged;
        if (c.page == "/tiltott.html") {
            // The error is one record of severity error (user.err: <11>),
            // with all of its lines.
            std::size_t errors = 0;
            for (const std::string& line : lines)
                if (line.starts_with("<11>") && !Has(line, "a futás vége")) {
                    ++errors;
                    EXPECT_TRUE(Has(line, "403")) << line;
                    EXPECT_TRUE(Has(line, " | ")) << line;
                }
            EXPECT_EQ(errors, 1u) << logged << run.output;
        } else {
            EXPECT_TRUE(Has(logged, "Rögzített új árak: 48")) << logged;
        }
        Exec({u"DELETE FROM UZAAR"});
    }
}

// No socket where the log should be: every line would be lost, and the
// program says so once on standard error.
TEST_F(RunLog, WithoutALogSocketTheRunSaysSoOnce)
{
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--unattended"}}) {
        SCOPED_TRACE(options.empty() ? "console" : options[0]);
        SetPage("/tiltott.html");
        const RunResult run = fProgram.Run(Args(options));
        EXPECT_EQ(Count(run.output, "nincs rendszernapló (" + SyslogPath() + " nem létezik)"), 1u) << run.output;
    }
}

// Under the service the journal reads standard output and error and the
// system log: what the log took is not written on the stream too. Without
// the journal, the same run writes it on the stream as well (what a person
// at the console or a cron mail needs).
TEST_F(RunLog, UnderTheJournalNoLineIsWrittenTwice)
{
    Exec(
        {U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, '2026-03-01', 640.5, 'KZ', "
           "'kézi', 'régi')")});
    for (const std::string& page : {std::string("/tiltott.html"), std::string("/arak.html")}) {
        for (const bool journal : {true, false}) {
            SCOPED_TRACE(page + (journal ? " journal" : " no journal"));
            SetPage(page);
            SyslogListener log(SyslogPath());
            const RunResult run = RunWith(Args({"--unattended"}), journal);
            const std::vector<std::string> records = log.Lines();
            ASSERT_FALSE(records.empty()) << run.output;
            std::vector<std::string> twice;
            std::istringstream out(run.output);
            for (std::string line; std::getline(out, line);) {
                // Headings, blank lines and the page's address of the status
                // display are no messages.
                if (line.size() < 12 || line.starts_with("http://")) continue;
                for (const std::string& record : records)
                    if (Has(record, line)) twice.push_back(line);
            }
            if (journal)
                EXPECT_TRUE(twice.empty()) << Joined(twice) << "\n" << run.output << "\n" << Joined(records);
            else
                EXPECT_FALSE(twice.empty()) << run.output;
            // What the log has is not lost either way.
            EXPECT_TRUE(Has(Joined(records), page == "/arak.html" ? "Megtartott eltérő ár" : "403")) << Joined(records);
        }
    }
}

}  // namespace
