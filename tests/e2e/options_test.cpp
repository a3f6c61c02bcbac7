// The options before the positional arguments, run by the real program in
// the console on an embedded database: --preview compares and writes
// nothing, --page reads a saved page instead of downloading, --unattended
// asks nothing.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "e2e_support.h"
#include "test_support/loopback_server.h"
#include "test_support/program_child.h"

using namespace qx_e2e;
using qx::U;
using qx::UString;

namespace {

// Fixture for option runs: every test gets the demo schema in its own embedded test database, the
// loopback server's address stored under TarveloNavLink, and embedded local settings. The server
// counts the requests it handles, so a test can prove that the program downloaded nothing.
class OptionsRun : public ::testing::Test {
protected:
    // The server calls this lambda on its own thread, so the counter is atomic. The lambda reads
    // fPage on each request, so a test that changes fPage after SetUp changes what the next run
    // downloads.
    OptionsRun()
        : fServer([this](const HttpRequest& request) {
              ++fRequests;
              return PricePageAnswer(request, fPage);
          })
    {}

    void SetUp() override
    {
        // The fixture page is in fPage before the address is stored, so the first request already
        // gets it.
        fPage = Fixture("classic_2026_new.html");
        Exec(DemoSchemaStatements());
        // The address comes from fServer.Url, so the program under test downloads from the
        // loopback server and never from the network.
        Exec({u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(fServer.Url("/arak.html")) +
              u"')"});
        fProgram.WriteSettings(EmbeddedLocalSettings());
    }

    // Static, so capture-less lambdas such as the one that builds last year's page can call it.
    // Reads the bytes under tests/app/data in the source tree unchanged.
    static std::string Fixture(const std::string& name)
    {
        return qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/" + name)));
    }

    // Each batch opens its own connection and closes it at the end. No connection of the test
    // stays open on the embedded file while the program runs.
    void Exec(const std::vector<UString>& statements)
    {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        ExecAll(con, statements);
        con.Close();
    }

    // The options go first and the three positional arguments follow: database path, ROVA and a
    // password that is not the database's. The options vector is taken by value, so the caller's
    // list is not changed.
    RunResult Run(std::vector<std::string> options, const std::string& answers = "")
    {
        options.insert(options.end(), {qx::ToUtf8(fDb.DatabasePath()), "ROVA", "nem-ez-a-jelszo"});
        return fProgram.Run(options, answers);
    }

    // Reads every stored price row through a fresh connection that is closed before returning, as
    // Exec does.
    std::vector<PriceRow> Stored()
    {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        auto rows = StoredPrices(con);
        con.Close();
        return rows;
    }

    // The sample import's rows with March petrol stored as 512.30 and
    // July's diesel missing.
    void StoreAllButOneMissingAndOneDiffering()
    {
        // Builds one INSERT per sample row as literal SQL. Text values are quoted and the price is
        // left unquoted, so the row's uzaar must be a plain decimal such as 645.00.
        std::vector<UString> inserts;
        for (const PriceRow& r : SampleImportRows()) {
            // Skipping diesel (id 2) for July leaves one sample row missing, so the stored set is
            // one short of SampleImportRows.
            if (r.uzaid == 2 && r.datum == "2026-07-01") continue;
            // Only March petrol (id 1) is given 512.30 in place of its page price. This is the one
            // differing price the tests expect to be listed, asked about or kept.
            const std::string price = r.uzaid == 1 && r.datum == "2026-03-01" ? "512.30" : r.uzaar;
            inserts.push_back(qx::FromUtf8("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (" +
                                           std::to_string(r.uzaid) + ", '" + r.datum + "', " + price + ", '" +
                                           r.jelleg + "', '" + r.uzanev + "', '" + r.megj + "')"));
        }
        Exec(inserts);
    }

    // fPage and fRequests are declared before fServer, so both exist before the server, whose
    // lambda uses them, is built.
    std::string fPage;
    std::atomic<int> fRequests{0};
    LoopbackServer fServer;
    qx_test::FirebirdTestDb fDb;
    ProgramFolder fProgram;
};

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace

// With one row missing and one differing, the preview must count 1 new, 1 differing and the
// remaining 46 as equal. It lists prices with a decimal comma.
TEST_F(OptionsRun, PreviewPrintsTheDifferingAndTheMissingPriceAndWritesNothing)
{
    StoreAllButOneMissingAndOneDiffering();
    const std::vector<PriceRow> before = Stored();
    // This guards the arrangement: exactly one sample row was left out.
    ASSERT_EQ(before.size(), SampleImportRows().size() - 1);

    const RunResult run = Run({"--preview"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "2026.03.01. Ólmozatlan Benzin ESZ-95 (Benzin 95): eltér: 512,30 → 645,00"))
        << run.output;
    EXPECT_TRUE(Has(run.output, "2026.07.01. Gázolaj (Dízel): új: 593,00")) << run.output;
    // What stays as it is is counted, and listed only with --all.
    EXPECT_FALSE(Has(run.output, "azonos: 386")) << run.output;
    EXPECT_TRUE(Has(run.output, "Összesen: új: 1, azonos: 46, eltérő: 1, kihagyott: 0.")) << run.output;
    // The same comparison run again with --all must also list an equal row, here January LPG at
    // 386,00, and give the same totals.
    const RunResult all = Run({"--preview", "--all"});
    EXPECT_TRUE(Has(all.output, "2026.01.01. LPG autógáz (Autógáz): azonos: 386,00")) << all.output;
    EXPECT_TRUE(Has(all.output, "eltér: 512,30 → 645,00")) << all.output;
    EXPECT_TRUE(Has(all.output, "Összesen: új: 1, azonos: 46, eltérő: 1, kihagyott: 0.")) << all.output;
    // Nothing asked, nothing written, no storage step.
    EXPECT_FALSE(Has(run.output, "[Megerősítés]")) << run.output;
    EXPECT_FALSE(Has(run.output, "Adatok beírása")) << run.output;
    // Preview writes nothing, so the table matches the snapshot taken before either run.
    EXPECT_EQ(Stored(), before);
}

// The literal is 10 characters long. The replace swaps exactly the first "<p>633</p>" for a
// negative value. If the fixture lacked it, find would give npos and replace would throw.
TEST_F(OptionsRun, PreviewListsWhatThePageLeavesOut)
{
    // A cell that is no price: listed as skipped, counted.
    fPage.replace(fPage.find("<p>633</p>"), 10, "<p>-633</p>");
    const RunResult run = Run({"--preview"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "kihagyva: január, benzin: -633 (nem értelmezhető ár)")) << run.output;
    // On an empty price table the other 47 page prices all count as new. The negative cell is the
    // single skipped one.
    EXPECT_TRUE(Has(run.output, "Összesen: új: 47, azonos: 0, eltérő: 0, kihagyott: 1.")) << run.output;
    EXPECT_TRUE(Stored().empty());
}

// "<p>598</p>" is also 10 characters. November petrol becomes 5,98, a value the program rejects as
// implausible for petrol and not as unparsable.
TEST_F(OptionsRun, MistypedPriceIsNotStoredAndIsToldBeforeTheResult)
{
    // November's 598 typed as "5,98": within 1 and 10 000, far below any
    // petrol price.
    fPage.replace(fPage.find("<p>598</p>"), 10, "<p>5,98</p>");
    const RunResult run = Run({});
    const std::string skipped =
        "november, Ólmozatlan Benzin ESZ-95: 5,98 (nem valószerű ár: 100 és 3 000 Ft/l között várható)";
    ASSERT_TRUE(Has(run.output, skipped)) << run.output;
    ASSERT_TRUE(Has(run.output, "[Eredmény]")) << run.output;
    // The skipped price must be reported before the [Eredmény] result block, not after it.
    EXPECT_LT(run.output.find(skipped), run.output.find("[Eredmény]")) << run.output;
    EXPECT_TRUE(Has(run.output, "Rögzített új árak: 47,")) << run.output;
    // No November petrol row may exist at all: neither 5,98 nor any other price was stored for it.
    for (const PriceRow& r : Stored()) EXPECT_FALSE(r.uzaid == 1 && r.datum == "2026-11-01") << r.uzaar;

    // A preview of the same page lists the same skip text, with the "kihagyva: " prefix in front.
    const RunResult preview = Run({"--preview"});
    EXPECT_TRUE(Has(preview.output, "kihagyva: " + skipped)) << preview.output;
}

// RunApart keeps standard output and standard error apart. Each expected line must be on its own
// stream and absent from the other.
TEST_F(OptionsRun, ResultsGoToStandardOutputStatusLinesAndErrorsToStandardError)
{
    StoreAllButOneMissingAndOneDiffering();
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string answers;
        std::vector<std::string> out, err;
    };
    // The cases share one database and run in this order. The unattended run stores the missing
    // July diesel and keeps March petrol. So the console run that follows is asked only about
    // March petrol, and its "n" keeps that price.
    const Case cases[] = {
        {"a preview", {"--preview"}, "", {"eltér: 512,30", "Összesen: új: 1,"}, {"Adatok letöltése..."}},
        {"an unattended run",
         {"--unattended"},
         "",
         {"Megtartott eltérő ár: Benzin 95", "[Eredmény]", "Rögzített új árak: 1,"},
         {"Adatok letöltése..."}},
        {"a console run", {}, "n\n", {"[Eredmény]", "megtartott eltérő árak: 1."}, {"Adatok letöltése...", "Kívánja"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {qx::ToUtf8(fDb.DatabasePath()), "ROVA", "nem-ez-a-jelszo"});
        const RunResult run = fProgram.RunApart(args, c.answers);
        for (const std::string& line : c.out) {
            EXPECT_TRUE(Has(run.output, line)) << line << "\n---\n" << run.output;
            EXPECT_FALSE(Has(run.errors, line)) << line << "\n---\n" << run.errors;
        }
        for (const std::string& line : c.err) {
            EXPECT_TRUE(Has(run.errors, line)) << line << "\n---\n" << run.errors;
            EXPECT_FALSE(Has(run.output, line)) << line << "\n---\n" << run.output;
        }
    }
    // An error goes to standard error alone.
    std::filesystem::remove(qx::ToUtf8(fProgram.IniPath()));
    const RunResult run = fProgram.RunApart({qx::ToUtf8(fDb.DatabasePath()), "ROVA", "x"});
    EXPECT_TRUE(Has(run.errors, "qwin2026.ini")) << run.errors;
    EXPECT_FALSE(Has(run.output, "qwin2026.ini")) << run.output;
}

// The server is changed to answer with a 2025 table. If the program fetched it, the year check
// would stop the run, and fRequests would not be 0.
TEST_F(OptionsRun, PageReadsASavedPageInsteadOfDownloading)
{
    // The saved page is the content management system's escaped form; the
    // address answers with another year's table, which is never fetched.
    fPage = Fixture("classic_2026_new.html");
    fPage.replace(fPage.find("2026.év"), 7, "2025.év");
    // The saved page lies in the parent of WorkDir, so the later check that WorkDir is empty is
    // not spoiled by the user's own file.
    const std::string saved = fProgram.WorkDir() + "/../mentett oldal.html";
    const std::string bytes = Fixture("nav_2026_cms_escaped.html");
    qx::WriteFileBytes(qx::FromUtf8(saved), bytes);

    const RunResult run = Run({"--page", saved});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(fRequests.load(), 0);
    // The demo page's prices: the market-priced petrol gets its own.
    const std::vector<PriceRow> stored = Stored();
    // The market-priced petrol (id 5) gets a price for each of the 12 months from the saved page.
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const PriceRow& r) { return r.uzaid == 5; }), 12);
    EXPECT_EQ(stored.size(), 60u);
    // The user's file is only read.
    EXPECT_EQ(qx::ReadFileBytes(qx::FromUtf8(saved)), bytes);
    EXPECT_TRUE(std::filesystem::is_empty(fProgram.WorkDir()));
}

TEST_F(OptionsRun, SavedPageKeepsTheYearGuardAndTheMessages)
{
    struct Case {
        const char* what;
        std::string page;  // empty: no such file
        std::string message;
    };
    std::string otherYear = Fixture("classic_2026_old.html");
    otherYear.replace(otherYear.find("2026.év"), 7, "2025.év");
    // Each case fails differently but the same way in effect: exit code 0, its own message,
    // nothing stored. The last case has an empty page, which means no file is written.
    const Case cases[] = {
        {"another year's page", otherYear,
         "A letöltött oldal a 2025. évi árakat tartalmazza, nem a 2026. évieket. Az árak nem kerültek rögzítésre."},
        {"a saved not-found page",
         "<html><head><title>Az oldal nem található</title></head><body>Az Ön által keresett oldal nem "
         "található.</body></html>",
         "A megadott címen nem található a NAV üzemanyagár-oldala: "},
        {"a file that is not there", "", "Hiba történt a weboldal megnyitása közben:"},
    };
    for (const auto& c : cases) {
        const std::string saved = fProgram.WorkDir() + "/../oldal.html";
        // The same path serves every case, so it is removed first. Otherwise the "not there" case
        // would find the previous case's file.
        std::filesystem::remove(saved);
        if (!c.page.empty()) qx::WriteFileBytes(qx::FromUtf8(saved), c.page);
        const RunResult run = Run({"--page", saved});
        EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, c.message)) << c.what << "\n" << run.output;
        EXPECT_TRUE(Stored().empty()) << c.what;
    }
    // No case, not even the missing file, falls back to downloading from the stored address.
    EXPECT_EQ(fRequests.load(), 0);
}

TEST_F(OptionsRun, PreviewOfASavedPageWithoutAnAddress)
{
    // A firm whose database has no address yet can still look at a page.
    Exec({u"DELETE FROM USERCNF"});
    const std::string saved = fProgram.WorkDir() + "/../oldal.html";
    qx::WriteFileBytes(qx::FromUtf8(saved), Fixture("classic_2026_old.html"));
    const RunResult run = Run({"--preview", "--page", saved});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Összesen: új: 48, azonos: 0, eltérő: 0, kihagyott: 0.")) << run.output;
    EXPECT_TRUE(Stored().empty());
}

TEST_F(OptionsRun, WrongOptionsAreReportedAndNothingRuns)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each wrong option list is tried as given and again with --unattended in front. Only the exit
    // code differs: 2 without it and 3 with it. The message and the usage line go to standard
    // error in both.
    const Case cases[] = {
        {{"--nincs-ilyen"}, "Ismeretlen kapcsoló: --nincs-ilyen"},
        {{"--preview", "--page"}, "A --page kapcsoló után meg kell adni a mentett oldal fájlját."},
        {{"--page="}, "A --page kapcsoló után meg kell adni a mentett oldal fájlját."},
        {{"--all"}, "Az --all kapcsoló csak a --preview kapcsolóval együtt használható."},
    };
    // A usage error: exit status 2 (unattended: its own 3).
    for (const auto& c : cases) {
        for (const bool unattended : {false, true}) {
            std::vector<std::string> args = c.args;
            if (unattended) args.insert(args.begin(), "--unattended");
            const RunResult run = fProgram.RunApart(args);
            EXPECT_EQ(run.exitCode, unattended ? 3 : 2) << run.errors;
            EXPECT_TRUE(Has(run.errors, c.message)) << run.errors;
            EXPECT_TRUE(Has(run.errors, "Használat: tarvelo [--preview [--all]] [--page FÁJL] [--unattended]"))
                << run.errors;
        }
    }
    // After "--" a path that looks like an option is the database's.
    const RunResult run = fProgram.Run({"--", "--nem-kapcsolo.fdb", "ROVA", "x"});
    EXPECT_FALSE(Has(run.output, "Ismeretlen kapcsoló")) << run.output;
    EXPECT_TRUE(Stored().empty());
}

TEST_F(OptionsRun, UnattendedStoresTheMissingKeepsTheDifferingAsksNothingAndLogsTheList)
{
    StoreAllButOneMissingAndOneDiffering();
    // The socket path includes the test's process id, so parallel test processes do not share a
    // listener. A file left by an earlier run is unlinked before the listener binds.
    const std::string socket = "/tmp/tarvelo-unattended-" + std::to_string(::getpid()) + ".sock";
    ::unlink(socket.c_str());
    SyslogListener log(socket);
    // A display that is set opens no window either.
    fProgram.Env = {{"TARVELO_SYSLOG_SOCKET", socket}, {"TARVELO_UI", "gui"}};
    // Answers offered on standard input are never read.
    const RunResult run = Run({"--unattended"}, "i\ni\ni\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;

    std::vector<PriceRow> expected = SampleImportRows();
    for (PriceRow& r : expected)
        if (r.uzaid == 1 && r.datum == "2026-03-01") r.uzaar = "512.30";
    EXPECT_EQ(Stored(), expected);
    EXPECT_FALSE(Has(run.output, "Kívánja")) << run.output;
    // The same summary and kept-price line must appear both on the console and in the log lines
    // the listener received.
    EXPECT_TRUE(Has(run.output, "Rögzített új árak: 1, lecserélt árak: 0, megtartott eltérő árak: 1.")) << run.output;
    EXPECT_TRUE(Has(run.output, "Megtartott eltérő ár: Benzin 95, 2026.03.01.: tárolt 512,30, oldal 645,00"))
        << run.output;

    std::string logged;
    for (const std::string& line : log.Lines()) logged += line + "\n";
    EXPECT_TRUE(Has(logged, "tarvelo[")) << logged;
    EXPECT_TRUE(Has(logged, "Rögzített új árak: 1, lecserélt árak: 0, megtartott eltérő árak: 1.")) << logged;
    EXPECT_TRUE(Has(logged, "Megtartott eltérő ár: Benzin 95, 2026.03.01.: tárolt 512,30, oldal 645,00")) << logged;
}

TEST_F(OptionsRun, UnattendedErrorsGoToStandardErrorAndTheLog)
{
    // No address in the database: the run's message is logged, nothing is
    // asked or stored.
    Exec({u"DELETE FROM USERCNF"});
    const std::string socket = "/tmp/tarvelo-unattended-e-" + std::to_string(::getpid()) + ".sock";
    ::unlink(socket.c_str());
    SyslogListener log(socket);
    fProgram.Env = {{"TARVELO_SYSLOG_SOCKET", socket}};
    const RunResult run = Run({"--unattended"});
    // Exit code 7 marks a missing page address in an unattended run. The message also reaches the
    // log.
    EXPECT_EQ(run.exitCode, 7) << run.output;
    EXPECT_TRUE(Has(run.output, "A USER adatbázisban nem található a lekérdezéshez szükséges adat")) << run.output;
    std::string logged;
    for (const std::string& line : log.Lines()) logged += line + "\n";
    EXPECT_TRUE(Has(logged, "A USER adatbázisban nem található a lekérdezéshez szükséges adat")) << logged;
    EXPECT_TRUE(Stored().empty());

    // A database that cannot be opened: an error, to standard error.
    const RunResult bad = fProgram.Run({"--unattended", "/nincs/ilyen.fdb", "tarvelo", "-"});
    // A database that cannot be opened gives exit code 6, and its error box appears as "[Hiba]" in
    // the output.
    EXPECT_EQ(bad.exitCode, 6) << bad.output;
    EXPECT_TRUE(Has(bad.output, "[Hiba]\nNem sikerült a kapcsolódás a USER adatbázishoz!")) << bad.output;
    logged.clear();
    for (const std::string& line : log.Lines()) logged += line + "\n";
    // The syslog priority is facility times 8 plus severity: user (1) times 8 plus error (3) gives
    // <11>.
    EXPECT_TRUE(Has(logged, "<11>")) << logged;  // facility user, severity error
    EXPECT_TRUE(Has(logged, "Nem sikerült a kapcsolódás a USER adatbázishoz!")) << logged;
}

// An unattended run's exit code tells its outcome apart; the monthly service
// counts only done (0) and "not out yet" (2) as success. ROVA's run (no
// options) keeps its codes: 1 stored, 0 otherwise.
TEST_F(OptionsRun, UnattendedExitCodeTellsTheOutcome)
{
    ClosedPort closed;
    const std::string lastYear = [] {
        std::string page = Fixture("classic_2026_new.html");
        page.replace(page.find("2026.év"), 7, "2025.év");
        return page;
    }();
    const std::string db = qx::ToUtf8(fDb.DatabasePath());
    auto setLink = [&](const std::string& url) {
        Exec({u"UPDATE USERCNF SET ADAT = '" + qx::FromUtf8(url) + u"' WHERE NEV = 'TarveloNavLink'"});
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> args;  // empty: the fixture's database
        int unattended;                 // exit code with --unattended
        int rova;                       // exit code without options
    };
    const std::string home = fServer.Url("/arak.html");
    // The cases run in order and share the database, and several leave changes behind. The 404
    // case changes the address and the next case restores it. Deleting USERCNF and removing the
    // settings file come late because they are never undone.
    const Case cases[] = {
        {"prices stored", [] {}, {}, 0, 1},
        {"nothing to change", [] {}, {}, 0, 1},
        {"the address answers 404", [&] { setLink(fServer.Url("/nincs.html")); }, {}, 2, 0},
        {"last year's table",
         [&] {
             setLink(home);
             fPage = lastYear;
         },
         {},
         2,
         0},
        {"no price table", [&] { fPage = "<html><body><p>Karbantartás</p></body></html>"; }, {}, 9, 0},
        {"the page is unreachable", [&] { setLink("http://127.0.0.1:" + closed.Text() + "/arak.html"); }, {}, 8, 0},
        {"no page address", [&] { Exec({u"DELETE FROM USERCNF"}); }, {}, 7, 0},
        {"no such database", [] {}, {"/nincs/ilyen/user.fdb", "tarvelo", "-"}, 6, 0},
        {"the server name is unknown", [] {}, {db, "tarvelo", "-", "nincs-ilyen-gep.invalid"}, 5, 0},
        {"an unknown option", [] {}, {"--nincs-ilyen", db, "tarvelo", "-"}, 3, 2},
        {"too few arguments", [] {}, {db, "tarvelo"}, 3, 0},
        {"no settings file", [&] { std::filesystem::remove(qx::ToUtf8(fProgram.IniPath())); }, {}, 4, 0},
    };
    for (const Case& c : cases) {
        c.prepare();
        // An empty args list means the fixture's own database with ROVA's command line.
        std::vector<std::string> args = c.args.empty() ? std::vector<std::string>{db, "ROVA", "x"} : c.args;
        // The second run of "prices stored" is "nothing to change": ROVA's
        // run goes second, so both see the same database.
        std::vector<std::string> unattended = args;
        unattended.insert(unattended.begin(), "--unattended");
        const RunResult quiet = fProgram.Run(unattended);
        EXPECT_EQ(quiet.exitCode, c.unattended) << c.what << "\n" << quiet.output;
        // The unattended run of "prices stored" filled UZAAR. Emptying it lets ROVA's run store
        // the prices again and exit 1. That run leaves the table full for the "nothing to change"
        // case.
        if (std::string(c.what) == "prices stored") Exec({u"DELETE FROM UZAAR"});
        const RunResult rova = fProgram.Run(args);
        EXPECT_EQ(rova.exitCode, c.rova) << c.what << "\n" << rova.output;
    }
}

// A stopped unattended run (systemctl stop sends SIGTERM) is not a done one.
TEST_F(OptionsRun, UnattendedRunStoppedBySigtermHasItsOwnExitCode)
{
    // The answer waits 30000 ms, far longer than the test, so the program is surely still
    // downloading when the signal arrives.
    LoopbackServer stalled([](const HttpRequest&) {
        HttpAnswer a;
        a.body = "<html></html>";
        a.delayMs = 30000;
        return a;
    });
    Exec(
        {u"UPDATE USERCNF SET ADAT = '" + qx::FromUtf8(stalled.Url("/arak.html")) + u"' WHERE NEV = 'TarveloNavLink'"});
    ProgramChild child(fProgram.ExePath(), {"--unattended", qx::ToUtf8(fDb.DatabasePath()), "ROVA", "x"},
                       fProgram.WorkDir(), {{"TARVELO_UI", "console"}});
    // The status line comes before the request, and the 300 ms pause lets the request go out. The
    // signal then hits a run in the middle of its download.
    ASSERT_TRUE(child.ReadUntil("Adatok letöltése...")) << child.Output();
    // The request is on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
    // A run stopped by SIGTERM has its own exit code, 11, and says the run was interrupted.
    EXPECT_EQ(child.Finish(), 11) << child.Output();
    EXPECT_TRUE(Has(child.Output(), "A futás megszakadt")) << child.Output();
}

// The program's folder does not let its user create the dictionary's
// Language folder: the user is told so in Hungarian, with the real reason
// (no right), through the window layer (here the console's error text), and
// the run goes on.
TEST(LanguageFolder, AFolderThatCannotBeCreatedIsToldWithItsReason)
{
    // Switching the child to another user needs root, so the test is skipped otherwise.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ProgramFolder program;
    const std::string root = std::filesystem::path(program.ExePath()).parent_path().parent_path().string();
    // Others may enter and run the program, not write beside it.
    for (const std::string& dir : {root, root + "/bin"})
        std::filesystem::permissions(dir, std::filesystem::perms(0755));
    qx_test::ChildSetup setup;
    setup.program = program.ExePath();
    // The working directory is "/" and no arguments are given. The run therefore ends at the
    // start-up check and touches no database.
    setup.cwd = "/";
    setup.env = {{"TARVELO_UI", "console"}};
    setup.as = qx_test::RunAs{nobody->pw_uid, nobody->pw_gid};
    // Standard error is merged into the output, so the console's error text and the later start-up
    // message can be found in one string.
    setup.err = qx_test::ChildStream::AsOutput;
    qx_test::ChildProcess child(std::move(setup));
    child.Wait();
    const std::string output = child.OutText();
    EXPECT_TRUE(Has(output,
                    "[Hiba]\nA program nyelvi szótára nem tölthető be, a program nélküle fut tovább.\n"
                    "A nyelvi mappa nem hozható létre: " +
                        root + "/bin/Language: nincs jog a létrehozásához (Permission denied)\n"))
        << output;
    // The Hungarian text must take the place of the generic initialization error, not come in
    // addition to it.
    EXPECT_FALSE(Has(output, "initialization error")) << output;
    // The run goes on: the start-up check speaks next.
    EXPECT_TRUE(Has(output, "A program csak az ROVA programból indítható!")) << output;
    // The failed attempt must leave no Language folder behind.
    EXPECT_FALSE(std::filesystem::exists(root + "/bin/Language"));
}
