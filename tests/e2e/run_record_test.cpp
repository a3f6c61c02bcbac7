// What a run leaves on record, however it ends: no password of the page's
// address on any output, every committed price in the result and the system
// log before a stop or an error, a system log that stops reading never holds
// the run, and text from the database starts no output line of its own. The
// real program, the embedded engine, pages served on 127.0.0.1, real signals
// and real unix sockets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "test_support/loopback_server.h"
#include "test_support/program_child.h"

using namespace qx_e2e;
using qx::U;
using qx::UString;

namespace {

const std::string Secret = "titkos-jelszo";
const std::string StoppedMessage = "A futás megszakadt; a már rögzített árak megmaradtak.";

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::vector<std::string> Concat(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// Every file below `dir` that holds `what`.
std::vector<std::string> FilesHolding(const std::string& dir, const std::string& what)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        if (Has(content.str(), what)) found.push_back(it->path().string());
    }
    return found;
}

class RunRecord : public ::testing::Test {
protected:
    RunRecord() : fServer([this](const HttpRequest& request) { return Answer(request); }) {}

    void SetUp() override
    {
        fPage = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
        std::filesystem::create_directories(TmpDir());
        std::filesystem::create_directories(HomeDir());
        Exec(DemoSchemaStatements());
        SetAddress("http://lap:" + Secret + "@127.0.0.1:" + std::to_string(fServer.Port()) + "/arak.html");
        fProgram.WriteSettings(EmbeddedLocalSettings());
        fProgram.Env = {{"TMPDIR", TmpDir()}, {"HOME", HomeDir()}, {"TARVELO_SYSLOG_SOCKET", SyslogPath()}};
    }

    // The page's server: the price page, and answers for the download's
    // failures.
    HttpAnswer Answer(const HttpRequest& request)
    {
        HttpAnswer a;
        const std::string& t = request.target;
        auto status = [&](int code, const char* reason) {
            a.status = code;
            a.reason = reason;
            a.body = "<html>hiba</html>";
        };
        if (t == "/arak.html") {
            a.body = fPage;
        } else if (t == "/300") {
            status(300, "Multiple Choices");
        } else if (t == "/403") {
            status(403, "Forbidden");
        } else if (t == "/404") {
            status(404, "Not Found");
        } else if (t == "/503") {
            status(503, "Service Unavailable");
        } else if (t == "/korbe") {
            status(302, "Found");
            a.headers.push_back({"Location", "/korbe"});
        } else if (t == "/ftp") {
            status(302, "Found");
            a.headers.push_back({"Location", "ftp://lap:" + Secret + "@127.0.0.1/arak.html"});
        } else if (t == "/nagy") {
            a.body.assign(33u * 1024 * 1024, 'x');
        } else if (t == "/2025") {
            a.body = fPage;
            for (std::size_t at = a.body.find("2026.év"); at != std::string::npos; at = a.body.find("2026.év", at))
                a.body.replace(at, 4, "2025");
        } else if (t == "/tablazat-nelkul") {
            a.body = "<html><body><p>Karbantartás</p></body></html>";
        } else if (t == "/nem-talalhato") {
            a.body = "<html><body><h1>Az oldal nem található</h1></body></html>";
        } else {
            status(404, "Not Found");
        }
        return a;
    }

    std::string TmpDir() const { return fDir.Native() + "/tmp"; }
    std::string HomeDir() const { return fDir.Native() + "/home"; }
    std::string SyslogPath() const { return fDir.Native() + "/log.sock"; }
    std::string Database() const { return qx::ToUtf8(fDb.DatabasePath()); }
    std::vector<std::string> Args() const { return {Database(), "ROVA", "nem-ez-a-jelszo"}; }
    std::string Port() const { return std::to_string(fServer.Port()); }

    void SetAddress(const std::string& address)
    {
        Exec({u"UPDATE OR INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(address) +
              u"') MATCHING (NEV)"});
    }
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
    // A stored March petrol price that differs from the page's (645) and,
    // when `lpg`, a May LPG price that differs (the page's: 390).
    void StoreDifferingPrices(bool lpg)
    {
        std::vector<UString> s = {
            U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, "
              "'2026-03-01', 640.5, 'KZ', 'kézi', 'régi')")};
        if (lpg)
            s.push_back(
                U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (4, "
                  "'2026-05-01', 380, 'KZ', 'kézi', 'régi')"));
        Exec(s);
    }
    std::unique_ptr<ProgramChild> StartChild(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = options;
        for (const std::string& a : Args()) args.push_back(a);
        return std::make_unique<ProgramChild>(
            fProgram.ExePath(), args, fProgram.WorkDir(),
            std::vector<std::pair<std::string, const char*>>{{"TARVELO_UI", "console"},
                                                             {"TMPDIR", TmpDir().c_str()},
                                                             {"HOME", HomeDir().c_str()},
                                                             {"TARVELO_SYSLOG_SOCKET", SyslogPath().c_str()}});
    }

    std::string fPage;
    LoopbackServer fServer;
    qx_test::FirebirdTestDb fDb;
    ProgramFolder fProgram;
    TempDir fDir;
};

// Every branch of the run that names the page, with the password in the
// address (and the address written without a scheme): the password shows
// on no screen line, standard output or error, system log line or file of
// the run.
TEST_F(RunRecord, ThePasswordOfThePageAddressShowsNowhere)
{
    LoopbackServer tls([](const HttpRequest&) { return HttpAnswer{}; }, LoopbackTls::SelfSigned);
    const ClosedPort closed;
    struct Case {
        std::string address;  // without the scheme and the user
        std::string shown;    // a part of the run's output
    };
    const std::string local = "127.0.0.1:" + Port();
    const Case cases[] = {
        {local + "/300", "nem található üzemanyagár-táblázat"},
        {local + "/403", "(HTTP 403): "},
        {local + "/404", "A megadott címen nem található a NAV üzemanyagár-oldala: "},
        {local + "/503", "(HTTP 503): "},
        {local + "/korbe", "Hiba történt a weboldal megnyitása közben"},
        {local + "/ftp", "Hiba történt a weboldal megnyitása közben"},
        {local + "/nagy", "Hiba történt a weboldal megnyitása közben"},
        {local + "/2025", "a 2025. évi árakat tartalmazza"},
        {local + "/tablazat-nelkul", "nem található üzemanyagár-táblázat"},
        {local + "/nem-talalhato", "A megadott címen nem található a NAV üzemanyagár-oldala: "},
        {"127.0.0.1:" + closed.Text() + "/arak.html", "elutasította a kapcsolatot: 127.0.0.1:" + closed.Text()},
        {"nincs-ilyen.invalid/arak.html", "neve nem található"},
    };
    SyslogListener log(SyslogPath());
    auto check = [&](const std::string& address, const std::string& shown) {
        SCOPED_TRACE(address);
        SetAddress(address);
        const RunResult run = fProgram.Run(Concat({"--unattended"}, Args()));
        // Nothing stored: the unattended run ends with the code of its
        // failure (or of a page not out yet), never done.
        EXPECT_GE(run.exitCode, 2) << run.output;
        EXPECT_TRUE(Has(run.output, shown)) << run.output;
        // The status line names the page all the same.
        EXPECT_TRUE(Has(run.output, "Adatok letöltése...")) << run.output;
        EXPECT_FALSE(Has(run.output, Secret)) << run.output;
        const std::string logged = Joined(log.Lines());
        EXPECT_TRUE(Has(logged, "tarvelo[")) << logged;
        EXPECT_FALSE(Has(logged, Secret)) << logged;
        for (const std::string& dir : {TmpDir(), HomeDir(), fProgram.WorkDir()})
            EXPECT_EQ(FilesHolding(dir, Secret), std::vector<std::string>{});
    };
    for (const Case& c : cases) check("http://lap:" + Secret + "@" + c.address, c.shown);
    // Without a scheme the client refuses the address; the status line and
    // the message name it all the same.
    check("lap:" + Secret + "@" + local + "/arak.html", "Hiba történt a weboldal megnyitása közben");
    check("https://lap:" + Secret + "@127.0.0.1:" + std::to_string(tls.Port()) + "/", "(TLS)");
    EXPECT_EQ(Stored(), std::vector<PriceRow>{});
}

// A run stopped by a signal after prices were committed: the missing ones,
// and a replacement the user confirmed. The result line and the
// replacement go out (and to the log) before the stop message.
TEST_F(RunRecord, PricesCommittedBeforeAStopAreOnRecordBeforeTheStopMessage)
{
    struct Case {
        const char* what;
        int signal;
        std::string answers;  // typed before the signal
        const char* result;
        const char* replacement;  // in the log; nullptr: none
    };
    const Case cases[] = {
        {"missing prices stored, Ctrl-C at the question", SIGINT, "",
         "Rögzített új árak: 46, lecserélt árak: 0, megtartott eltérő árak: 0.", nullptr},
        {"a replacement confirmed, SIGTERM at the next question", SIGTERM, "i\n",
         "Rögzített új árak: 46, lecserélt árak: 1, megtartott eltérő árak: 0.",
         "Lecserélt ár: Benzin 95, 2026. március: 640,50 -> 645"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec({u"DELETE FROM UZAAR"});
        StoreDifferingPrices(true);
        SyslogListener log(SyslogPath());
        auto child = StartChild();
        ASSERT_TRUE(child->ReadUntil("[Enter: Nem] ")) << child->Output();
        if (!c.answers.empty()) {
            child->Write(c.answers);
            ASSERT_TRUE(child->ReadUntil("2026.05.01")) << child->Output();
            ASSERT_TRUE(child->ReadUntil("[Enter: Nem] ")) << child->Output();
        }
        ASSERT_EQ(::kill(child->Pid(), c.signal), 0);
        ASSERT_TRUE(child->ReadUntil(StoppedMessage)) << child->Output();
        EXPECT_EQ(child->Finish(), 0) << child->Output();
        const std::string& out = child->Output();
        const std::size_t result = out.find(c.result);
        ASSERT_NE(result, std::string::npos) << out;
        EXPECT_LT(result, out.find(StoppedMessage)) << out;
        EXPECT_EQ(Stored().size(), 48u);

        const std::vector<std::string> lines = log.Lines();
        const std::string logged = Joined(lines);
        ASSERT_GE(lines.size(), 3u) << logged;
        EXPECT_TRUE(Has(lines[0], c.result)) << logged;
        EXPECT_EQ(lines[0].rfind("<14>", 0), 0u) << logged;  // facility user, severity info
        if (c.replacement) {
            EXPECT_TRUE(Has(lines[1], c.replacement)) << logged;
        }
        // The stop, then the run's outcome.
        EXPECT_TRUE(Has(lines[lines.size() - 2], StoppedMessage)) << logged;
        EXPECT_TRUE(Has(lines.back(), "a futás vége: a futás megszakadt")) << logged;
        EXPECT_FALSE(Has(logged, Secret)) << logged;
    }
}

// An error after a committed replacement: the record goes out before the
// error.
TEST_F(RunRecord, PricesCommittedBeforeAnErrorAreOnRecordBeforeTheError)
{
    StoreDifferingPrices(true);
    Exec({u"CREATE EXCEPTION E_TESZT_TILTAS 'A teszt nem engedi ezt az árat.'",
          u"CREATE TRIGGER T_TESZT_TILTAS FOR UZAAR BEFORE INSERT AS BEGIN "
          u"IF (NEW.UZAID = 4 AND NEW.DATUM = '2026-05-01') THEN EXCEPTION E_TESZT_TILTAS; END"});
    SyslogListener log(SyslogPath());
    const RunResult run = fProgram.Run(Args(), "i\ni\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::size_t result = run.output.find("Rögzített új árak: 46, lecserélt árak: 1, megtartott eltérő árak: 0.");
    const std::size_t error = run.output.find("A teszt nem engedi ezt az árat.");
    ASSERT_NE(result, std::string::npos) << run.output;
    ASSERT_NE(error, std::string::npos) << run.output;
    EXPECT_LT(result, error) << run.output;
    const std::string logged = Joined(log.Lines());
    EXPECT_TRUE(Has(logged, "lecserélt árak: 1")) << logged;
    EXPECT_TRUE(Has(logged, "Lecserélt ár: Benzin 95, 2026. március: 640,50 -> 645")) << logged;
}

// A log socket whose reader stopped reading (its queue full): the run ends
// on its own with the prices stored and the result shown, and tells once
// on standard error how many lines the log did not take.
TEST_F(RunRecord, ALogThatStopsReadingNeverHoldsTheRun)
{
    SyslogListener log(SyslogPath());
    {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        SyslogPath().copy(a.sun_path, sizeof a.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        const std::string filler(512, 'x');
        int queued = 0;
        while (::send(fd, filler.data(), filler.size(), MSG_DONTWAIT) > 0) ++queued;
        ::close(fd);
        ASSERT_GT(queued, 0);
    }
    qx_test::ChildSetup setup;
    setup.program = fProgram.ExePath();
    setup.args = Concat({"--unattended"}, Args());
    setup.cwd = fProgram.WorkDir();
    setup.env = {{"TMPDIR", TmpDir()}, {"HOME", HomeDir()}, {"TARVELO_SYSLOG_SOCKET", SyslogPath()}};
    setup.out = qx_test::ChildStream::Pipe;
    setup.err = qx_test::ChildStream::AsOutput;
    setup.stopSignal = SIGKILL;
    qx_test::ChildProcess child(std::move(setup));
    // A generous bound: a run held by the log never gets there.
    const bool told = child.ReadOutputUntil("sor nem jutott el a rendszernaplóba", std::chrono::seconds(60));
    if (!told) ::kill(child.Pid(), SIGKILL);
    child.Wait();
    ASSERT_TRUE(told) << child.OutText();
    EXPECT_EQ(child.ExitCode(), 0) << child.OutText();  // unattended: done
    const std::string out = child.OutText();
    EXPECT_TRUE(Has(out, "Rögzített új árak: 48, lecserélt árak: 0, megtartott eltérő árak: 0.")) << out;
    EXPECT_EQ(out.find("sor nem jutott el a rendszernaplóba"), out.rfind("sor nem jutott el a rendszernaplóba")) << out;
    EXPECT_EQ(Stored(), SampleImportRows());
}

// Fuel names with line breaks and a leading "<N>" (which the journal reads
// as an entry of its own with that priority) stay inside their lines.
TEST_F(RunRecord, TextFromTheDatabaseStartsNoLineOfItsOwn)
{
    Exec(
        {u"UPDATE UZA SET UZANEV = 'Benzin' || ASCII_CHAR(13) || ASCII_CHAR(10) || '<2>Hamis bejegyzés' WHERE "
         u"UZAID = 1",
         u"UPDATE UZA_APEH SET UZA_MEGNEV = 'Ólmozatlan Benzin ESZ-95' || ASCII_CHAR(10) || '<0>Vészhelyzet' || "
         u"ASCII_CHAR(27) || '[2J' WHERE UZA_ID = 1"});
    StoreDifferingPrices(false);
    SyslogListener log(SyslogPath());
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--unattended"}, std::vector<std::string>{"--preview"}}) {
        SCOPED_TRACE(options[0]);
        const RunResult run = fProgram.Run(Concat(options, Args()));
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_FALSE(line.size() > 1 && line[0] == '<' && std::isdigit(static_cast<unsigned char>(line[1])))
                << line;
            for (char ch : line) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\t') << line;
        }
        EXPECT_TRUE(Has(run.output, "Benzin  <2>Hamis bejegyzés")) << run.output;
    }
    for (const std::string& line : log.Lines())
        for (char ch : line) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << line;
    // The stored name is the firm's, unchanged.
    const std::vector<PriceRow> stored = Stored();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front().datum, "2026-01-01");
    EXPECT_EQ(stored.front().uzanev, "Benzin\r\n<2>Hamis bejegyzés");
}

}  // namespace
