// The whole import run by the real program in the console: a copy of
// tarvelo with its own settings file, the demo firm's database opened by the
// embedded engine, the price page served on 127.0.0.1, answers on standard
// input.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "e2e_support.h"
#include "test_support/loopback_server.h"
#include "test_support/run_command.h"

using namespace qx_e2e;
using qx::U;
using qx::UString;

namespace {

class ImportRun : public ::testing::Test {
protected:
    ImportRun() : fServer([this](const HttpRequest& request) { return PricePageAnswer(request, fPage); }) {}

    void SetUp() override
    {
        fPage = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        ExecAll(con, DemoSchemaStatements());
        ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" +
                          qx::FromUtf8(fServer.Url("/arak.html")) + u"  \r\n')",
                      // A market-priced diesel beside the demo's market-priced petrol.
                      U("INSERT INTO UZA_APEH (UZA_ID, UZA_MEGNEV) VALUES (6, 'Gázolaj piaci áras')"),
                      U("INSERT INTO UZA (UZAID, UZANEV, PIACI_ARAS) VALUES (6, 'Dízel (piaci ár)', 1)")});
        con.Close();
        fProgram.WriteSettings(EmbeddedLocalSettings());
    }

    void Exec(const std::vector<UString>& statements)
    {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        ExecAll(con, statements);
        con.Close();
    }

    // The program's run with ROVA's command line; the command line's
    // credentials are not the database's.
    RunResult Import(const std::string& answers = "")
    {
        return fProgram.Run({qx::ToUtf8(fDb.DatabasePath()), "ROVA", "nem-ez-a-jelszo"}, answers);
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

    int Count(qx::UStringView sql)
    {
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        const int n = CountOf(con, sql);
        con.Close();
        return n;
    }

    std::string fPage;
    LoopbackServer fServer;
    qx_test::FirebirdTestDb fDb;
    ProgramFolder fProgram;
};

// How the console shows the question of a differing price.
std::string ConsoleQuestion(const std::string& megnev, const std::string& date, const std::string& stored,
                            const std::string& page)
{
    return "[Megerősítés]\nAz alábbi üzemanyag típusnál: " + megnev + " a " + date +
           " dátumhoz rögzített ár: " + stored + " eltér a NAV által megadott ártól: " + page +
           "\n\nKívánja az NAV által megadott árat rögzíteni?\n";
}

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Leaves a Unix socket file at `path`.
void BindSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

}  // namespace

TEST_F(ImportRun, BothPageLayoutsStoreTheGridForTheFuelTypesInUse)
{
    for (const char* page : {"classic_2026_new.html", "classic_2026_old.html"}) {
        SCOPED_TRACE(page);
        Exec({u"DELETE FROM UZAAR"});
        fPage = qx::ReadFileBytes(qx::FromUtf8(SourceFile(std::string("tests/app/data/") + page)));
        const RunResult run = Import();
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(Stored(), SampleImportRows());
        EXPECT_EQ(Occurrences(run.output, "[Megerősítés]"), 0u) << run.output;
        // The connection's LOCKUSER row went with the closed window.
        EXPECT_EQ(Count(u"SELECT COUNT(*) FROM LOCKUSER"), 0);
        // The day's page file and the work file are gone.
        EXPECT_TRUE(std::filesystem::is_empty(fProgram.WorkDir()));
    }
    // A second run finds every price equal: nothing asked, nothing added.
    const RunResult again = Import();
    EXPECT_EQ(again.exitCode, 1) << again.output;
    EXPECT_EQ(Stored(), SampleImportRows());
}

TEST_F(ImportRun, DifferingPricesAreReplacedOnlyAfterYes)
{
    Exec({U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, '2026-03-01', 640.5, 'KZ', "
            "'kézi', 'régi')"),
          U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (4, '2026-05-01', 380, 'KZ', 'kézi', "
            "'régi')"),
          // Equal to the page: left alone.
          U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (3, '2026-01-01', 684, 'KZ', 'kézi', "
            "'régi')")});
    // March petrol comes first (month-major order): No; then May LPG: Yes.
    const RunResult run = Import("n\ni\n");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(Occurrences(run.output, "[Megerősítés]"), 2u) << run.output;
    const std::string first = ConsoleQuestion("Ólmozatlan Benzin ESZ-95", "2026.03.01", "640.50", "645.00");
    const std::string second = ConsoleQuestion("LPG autógáz", "2026.05.01", "380.00", "390.00");
    const std::size_t at1 = run.output.find(first), at2 = run.output.find(second);
    ASSERT_NE(at1, std::string::npos) << run.output;
    ASSERT_NE(at2, std::string::npos) << run.output;
    EXPECT_LT(at1, at2);

    std::vector<PriceRow> expected = SampleImportRows();
    for (auto& row : expected) {
        if (row.uzaid == 1 && row.datum == "2026-03-01") row = {1, row.datum, "640.50", "KZ", "kézi", "régi"};
        if (row.uzaid == 3 && row.datum == "2026-01-01") row = {3, row.datum, "684.00", "KZ", "kézi", "régi"};
    }
    EXPECT_EQ(Stored(), expected);
}

TEST_F(ImportRun, AZeroRowBesideTheStoredPriceAddsNoDuplicate)
{
    Exec({U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (2, '2026-02-01', 0, 'AA', 'Dízel', "
            "'NAV ÁR')"),
          U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (2, '2026-02-01', NULL, 'AA', "
            "'Dízel', 'NAV ÁR')"),
          U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (2, '2026-02-01', 658, 'AA', "
            "'Dízel', 'NAV ÁR')")});
    for (int run = 0; run < 2; ++run) {
        const RunResult r = Import();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(Count(u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 2 AND DATUM = '2026-02-01'"), 3);
        EXPECT_EQ(Count(u"SELECT COUNT(*) FROM UZAAR"), 48 + 2);
    }
}

TEST_F(ImportRun, AFailedInsertAfterAConfirmedDeleteKeepsTheOldPrice)
{
    Exec({U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (2, '2026-01-01', 640, 'KZ', 'kézi', "
            "'régi')"),
          U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, '2026-03-01', 640, 'KZ', 'kézi', "
            "'régi')"),
          u"CREATE EXCEPTION NO_NEW_PRICE 'no new price'",
          u"CREATE TRIGGER UZAAR_NO_MARCH FOR UZAAR BEFORE INSERT AS BEGIN "
          u"IF (NEW.UZAID = 1 AND NEW.DATUM = '2026-03-01') THEN EXCEPTION NO_NEW_PRICE; END"});
    const RunResult run = Import("i\ni\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("no new price"), std::string::npos) << run.output;
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 1 AND DATUM = '2026-03-01' AND UZAAR = 640"), 1);
    // The January diesel question was answered Yes before: replaced and kept.
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 2 AND DATUM = '2026-01-01' AND UZAAR = 645"), 1);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM UZAAR WHERE UZAID = 2 AND DATUM = '2026-01-01'"), 1);
}

TEST_F(ImportRun, FailuresStopTheRunWithTheirMessageAndExitCodeZero)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        std::string expected;
    };
    const std::string db = qx::ToUtf8(fDb.DatabasePath());
    const std::string ini = qx::ToUtf8(fProgram.IniPath());
    // Nothing listens there while the test runs.
    const ClosedPort refusing;
    const Case cases[] = {
        {"no settings file",
         [&] { std::filesystem::rename(ini, ini + ".off"); },
         {db, "ROVA", "x"},
         "GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn > NOT fileExists( qwinIniFn ) > " + ini},
        {"wrong database path",
         [&] { std::filesystem::rename(ini + ".off", ini); },
         {db + ".nincs", "ROVA", "x"},
         "Nem sikerült a kapcsolódás a USER adatbázishoz!\nAz adatbázisfájl nem található."},
        {"no database server at the address",
         [&] {
             qx::TConnectionSettings remote(false);
             remote.Server = u"127.0.0.1";
             remote.Path = u"/";
             remote.UserNamefb40 = u"sysdba";
             remote.passwordfb40 = u"masterkey";
             remote.Portfb40 = qx::IntToStr(refusing.Port());
             remote.fbprior = qx::nfb40;
             fProgram.WriteSettings(remote);
         },
         {db, "ROVA", "x", "127.0.0.1"},
         "Nem sikerült a kapcsolódás a USER adatbázishoz!\nAz adatbázis-kiszolgáló nem érhető el."},
        {"no page address",
         [&] {
             fProgram.WriteSettings(EmbeddedLocalSettings());
             Exec({u"UPDATE USERCNF SET NEV = 'Masik' WHERE NEV = 'TarveloNavLink'"});
         },
         {db, "ROVA", "x"},
         "A USER adatbázisban nem található a lekérdezéshez szükséges adat, a lekérdezés nem lehetséges."},
        {"unreachable page",
         [&] {
             Exec({u"UPDATE USERCNF SET NEV = 'TarveloNavLink', ADAT = 'http://127.0.0.1:" +
                   qx::IntToStr(refusing.Port()) + u"/arak.html'"});
         },
         {db, "ROVA", "x"},
         "Hiba történt a weboldal megnyitása közben:"},
        // The tests run as root, whom permission bits do not stop: a socket
        // in the file's place is there and cannot be opened for reading.
        {"settings file unreadable",
         [&] {
             std::filesystem::remove(ini);
             BindSocket(ini);
         },
         {db, "ROVA", "x"},
         "Nem sikerült a kapcsolódás a USER adatbázishoz!\nA beállítási fájl nem olvasható: " + ini + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const RunResult run = fProgram.Run(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        EXPECT_EQ(Count(u"SELECT COUNT(*) FROM UZAAR"), 0);
    }
}

// The errors a user meets in a run, made for real: each box keeps its own
// text, then says in Hungarian what happened and what it concerns, what to
// do, and ends with the technical text on a line of its own.
TEST_F(ImportRun, RunErrorsSayWhatHappenedWhatItConcernsAndWhatToDo)
{
    const std::string db = qx::ToUtf8(fDb.DatabasePath());
    const std::string ini = qx::ToUtf8(fProgram.IniPath());
    const ClosedPort refusing;
    const std::string closedPort = refusing.Text();
    auto remoteSettings = [&](const char16_t* server, const std::string& port) {
        qx::TConnectionSettings remote(false);
        remote.Server = server;
        remote.Path = u"/";
        remote.UserNamefb40 = u"sysdba";
        remote.passwordfb40 = u"masterkey";
        remote.Portfb40 = qx::FromUtf8(port);
        remote.fbprior = qx::nfb40;
        fProgram.WriteSettings(remote);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // consecutive lines of the output
        std::string technical;           // a part of the technical line
    };
    const Case cases[] = {
        {"refused port",
         [&] { remoteSettings(u"127.0.0.1", closedPort); },
         {db, "ROVA", "x", "127.0.0.1"},
         {"Nem sikerült a kapcsolódás a USER adatbázishoz!", "Az adatbázis-kiszolgáló nem érhető el.",
          "A kiszolgáló elutasította a kapcsolatot: 127.0.0.1:" + closedPort +
              " (ezen a címen és porton nem fogad kapcsolatot Firebird-kiszolgáló)."},
         "Unable to complete network request to host \"127.0.0.1\""},
        {"unknown server name",
         [&] { remoteSettings(u"nincs-ilyen.invalid", "3050"); },
         {db, "ROVA", "x", "nincs-ilyen.invalid"},
         {"Nem sikerült a kapcsolódás a USER adatbázishoz!", "Az adatbázis-kiszolgáló nem érhető el.",
          "A kiszolgáló neve nem található (a névfeloldás nem adott címet): nincs-ilyen.invalid."},
         "nincs-ilyen.invalid"},
        {"missing database file",
         [&] { fProgram.WriteSettings(EmbeddedLocalSettings()); },
         {db + ".nincs", "ROVA", "x"},
         {"Nem sikerült a kapcsolódás a USER adatbázishoz!", "Az adatbázisfájl nem található.",
          "Adatbázis: " + db + ".nincs."},
         "No such file or directory"},
        {"missing table",
         [&] { Exec({u"DROP TABLE USERCNF"}); },
         {db, "ROVA", "x"},
         {"Az adatbázisból hiányzik egy tábla, amelyet a frissítés használ.", "Tábla: USERCNF, adatbázis: " + db + "."},
         "Table unknown"},
        // The tests run as root, whom permission bits do not stop: a socket
        // in the file's place is there and cannot be opened for reading.
        {"unreadable settings file",
         [&] {
             std::filesystem::remove(ini);
             BindSocket(ini);
         },
         {db, "ROVA", "x"},
         {"Nem sikerült a kapcsolódás a USER adatbázishoz!", "A beállítási fájl nem olvasható: " + ini},
         ini},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const RunResult run = fProgram.Run(c.args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::string block;
        for (const std::string& line : c.lines) block += line + "\n";
        const std::size_t at = run.output.find(block);
        ASSERT_NE(at, std::string::npos) << run.output;
        // What to do next, then the technical text.
        const std::size_t todo = run.output.find("\nTeendő: ", at);
        ASSERT_EQ(todo, at + block.size() - 1) << run.output;
        const std::size_t technical = run.output.find("\nTechnikai részletek: ", todo + 1);
        ASSERT_NE(technical, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find('\n', todo + 1), technical) << "what to do is one line: " << run.output;
        const std::string last = run.output.substr(technical + 1, run.output.find('\n', technical + 1) - technical - 1);
        EXPECT_NE(last.find(c.technical), std::string::npos) << run.output;
        EXPECT_EQ(Count(u"SELECT COUNT(*) FROM UZAAR"), 0);
    }
}

// The demo's page has the shape the authority publishes now: protected and
// market price columns, "-" where a month has only one of them. Every fuel
// type in use receives a price for every month, the market-priced ones too.
TEST_F(ImportRun, TheDemoPageGivesTheMarketPricedFuelsTheirPrices)
{
    fPage = qx::ReadFileBytes(qx::FromUtf8(SourceFile("data/demo/nav_arak_2026.html")));
    const RunResult run = Import();
    ASSERT_EQ(run.exitCode, 1) << run.output;

    // Protected prices until September, market prices from April.
    auto protectedOr = [](int month, int market) { return month <= 9 ? 480 : market; };
    auto marketOr = [](int month, int market) { return month >= 4 ? market : 480; };
    std::vector<PriceRow> expected;
    auto add = [&](int id, const char* name, auto priceOf) {
        for (int m = 1; m <= 12; ++m)
            expected.push_back(
                {id, MonthDate(m), std::to_string(priceOf(m, SampleMonths[m - 1])) + ".00", "AA", name, "NAV ÁR"});
    };
    add(1, "Benzin 95", [&](int m, const MonthPrices& p) { return protectedOr(m, p.petrol); });
    add(2, "Dízel", [&](int m, const MonthPrices& p) { return protectedOr(m, p.diesel); });
    add(3, "Keverék", [](int, const MonthPrices& p) { return p.mixture; });
    add(4, "Autógáz", [](int, const MonthPrices& p) { return p.lpg; });
    add(5, "Benzin 95 (piaci ár)", [&](int m, const MonthPrices& p) { return marketOr(m, p.petrol); });
    add(6, "Dízel (piaci ár)", [&](int m, const MonthPrices& p) { return marketOr(m, p.diesel); });
    EXPECT_EQ(Stored(), expected);
}

// A database file set read-only after a first run: the connect registers no
// lock user and the storage cannot write; both boxes keep their own text and
// carry the reason on a line of its own.
TEST_F(ImportRun, AReadOnlyDatabaseIsNamedAsTheReason)
{
    ASSERT_EQ(Import().exitCode, 1);
    Exec({u"DELETE FROM UZAAR"});
    const auto gfix = [&](const char* mode) {
        return qx_test::RunCommand("/usr/bin/gfix", {"-user", "SYSDBA", "-mode", mode, qx::ToUtf8(fDb.DatabasePath())});
    };
    const qx_test::CommandResult readOnly = gfix("read_only");
    ASSERT_EQ(readOnly.exitCode, 0) << readOnly.out << readOnly.err;
    const RunResult run = Import();
    ASSERT_EQ(gfix("read_write").exitCode, 0);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string reason = "\nAz adatbázisfájl nem írható (csak olvasható, vagy nincs hozzá jogosultság).\n";
    EXPECT_NE(run.output.find("Váratlan hiba történt adatbázis csatlakozásakor! Hiba szövege: "), std::string::npos)
        << run.output;
    // The connect's box: its own text with the server's, the reason after it.
    EXPECT_EQ(Occurrences(run.output, "read-only database" + reason), 1u) << run.output;
    // The storage step's: the reason first, what it concerns and what to
    // do, the server's text last.
    EXPECT_EQ(Occurrences(run.output, reason + "Adatbázis: " + qx::ToUtf8(fDb.DatabasePath()) + ".\nTeendő: "), 1u)
        << run.output;
    EXPECT_NE(run.output.find("\nTechnikai részletek: attempted update on read-only database"), std::string::npos)
        << run.output;
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM UZAAR"), 0);
}
