// Stops and inputs of the real program in the console: a saved page is read
// only from a regular file and within the size limit, a signal stops the
// parse of a large page, an unattended run never reads its input, closed
// standard descriptors are the end of input, and the run's work folder is
// made where no other user reaches it. Embedded database, pages served on
// 127.0.0.1, real signals, FIFOs, terminals and another user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "e2e_support.h"
#include "test_support/loopback_server.h"

using namespace qx_e2e;
using qx::U;
using qx::UString;
using namespace std::chrono_literals;

namespace {

const std::string StoppedMessage = "A futás megszakadt; a már rögzített árak megmaradtak.";
const std::string StaysOpen = "[Az ablak nyitva marad";
// Long enough for a loaded machine; a run that waits for input or a signal
// never ends in it.
constexpr auto RunLimit = 60s;

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class StopsAndInputs : public ::testing::Test {
protected:
    StopsAndInputs() : fServer([this](const HttpRequest& request) { return PricePageAnswer(request, fPage); }) {}

    void SetUp() override
    {
        fPage = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
        std::filesystem::create_directories(TmpDir());
        Exec(DemoSchemaStatements());
        Exec({u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(fServer.Url("/arak.html")) +
              u"')"});
        fProgram.WriteSettings(EmbeddedLocalSettings());
    }

    std::string TmpDir() const { return fDir.Native() + "/tmp"; }
    std::vector<std::string> Args(std::vector<std::string> options = {}) const
    {
        options.insert(options.end(), {qx::ToUtf8(fDb.DatabasePath()), "ROVA", "nem-ez-a-jelszo"});
        return options;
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
    // The program with standard output (and error, unless `err` says
    // otherwise) through a pipe; input as `in` says (a pipe stays open).
    std::unique_ptr<qx_test::ChildProcess> Start(const std::vector<std::string>& args,
                                                 qx_test::ChildStream in = qx_test::ChildStream::Pipe,
                                                 qx_test::ChildStream out = qx_test::ChildStream::Pipe,
                                                 qx_test::ChildStream err = qx_test::ChildStream::AsOutput,
                                                 std::vector<std::pair<std::string, std::string>> env = {})
    {
        qx_test::ChildSetup setup;
        setup.program = fProgram.ExePath();
        setup.args = args;
        setup.cwd = fProgram.WorkDir();
        setup.env = {{"TARVELO_UI", "console"}, {"TMPDIR", TmpDir()}, {"XDG_RUNTIME_DIR", std::nullopt}};
        for (const auto& [name, value] : env) setup.env.emplace_back(name, value);
        setup.in = in;
        setup.out = out;
        setup.err = err;
        return std::make_unique<qx_test::ChildProcess>(std::move(setup));
    }
    // The work folders below `folder`.
    static std::vector<std::string> WorkFolders(const std::string& folder)
    {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.path().filename().string().rfind("tarvelo-", 0) == 0) found.push_back(e.path().string());
        return found;
    }

    std::string fPage;
    LoopbackServer fServer;
    qx_test::FirebirdTestDb fDb;
    ProgramFolder fProgram;
    TempDir fDir;
};

// A terminal of the test's own (the other end stays with the test).
class Terminal {
public:
    Terminal() : fMaster(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (fMaster < 0 || ::grantpt(fMaster) != 0 || ::unlockpt(fMaster) != 0) throw std::runtime_error("no terminal");
    }
    ~Terminal() { ::close(fMaster); }
    std::string Path() const { return ::ptsname(fMaster); }

private:
    int fMaster;
};

}  // namespace

TEST_F(StopsAndInputs, ASavedPageIsReadOnlyFromARegularFileWithinTheLimit)
{
    const std::string fifo = fDir.Native() + "/oldal.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = fDir.Native() + "/nagy.html";
    qx::WriteFileBytes(qx::FromUtf8(large), "");
    std::filesystem::resize_file(large, 40LL * 1024 * 1024);
    Terminal terminal;
    struct Case {
        const char* what;
        std::string page;
        const char* said;
    };
    const Case cases[] = {
        {"a FIFO without a writer", fifo, "nem közönséges fájl"},
        {"a terminal", terminal.Path(), "nem közönséges fájl"},
        {"an endless device", "/dev/zero", "nem közönséges fájl"},
        {"a folder", fDir.Native(), "nem közönséges fájl"},
        {"a file over the limit", large, "A mentett oldal nagyobb 32 MiB-nál."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = Start(Args({"--unattended", "--page", c.page}));
        ASSERT_TRUE(run->WaitFor(RunLimit)) << run->OutputSoFar();
        EXPECT_EQ(run->ExitCode(), 8) << run->OutText();  // unattended: the page could not be read
        EXPECT_TRUE(Has(run->OutText(), "Hiba történt a weboldal megnyitása közben")) << run->OutText();
        EXPECT_TRUE(Has(run->OutText(), c.said)) << run->OutText();
        EXPECT_EQ(Stored(), std::vector<PriceRow>{});
        EXPECT_EQ(WorkFolders(TmpDir()), std::vector<std::string>{});
    }
}

TEST_F(StopsAndInputs, ASignalStopsTheParseOfALargePage)
{
    // Almost the size limit of text, then the table carried escaped, as a
    // content management system's page does: the whole page is searched.
    std::string page = "<!DOCTYPE html><html><body><div>";
    while (page.size() < 31u * 1024 * 1024) page += "<p>Tájékoztató az üzemanyagárakról, hírek és közlemények.</p>\n";
    const std::string table = fPage.substr(fPage.find("<table"), fPage.find("</table>") + 8 - fPage.find("<table"));
    std::string escaped;
    for (char c : table) escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
    page += "</div><div data-content=\"" + escaped + "\"></div></body></html>\n";
    const std::string saved = fDir.Native() + "/nagy-oldal.html";
    qx::WriteFileBytes(qx::FromUtf8(saved), page);

    // Ctrl-C: the terminal shows "^C" where the cursor stands, so the
    // message starts on a line of its own.
    for (const auto& [signal, before] : {std::pair{SIGTERM, "...\n"}, std::pair{SIGINT, "...\n\n"}}) {
        SCOPED_TRACE(signal);
        auto run = Start(Args({"--page", saved}));
        ASSERT_TRUE(run->ReadOutputUntil("Adatok feldolgozása...", RunLimit)) << run->OutputSoFar();
        ASSERT_EQ(::kill(run->Pid(), signal), 0);
        ASSERT_TRUE(run->WaitFor(RunLimit)) << run->OutputSoFar();
        EXPECT_EQ(run->ExitCode(), 0) << run->OutText();
        EXPECT_TRUE(Has(run->OutText(), before + StoppedMessage)) << run->OutText();
        EXPECT_FALSE(Has(run->OutText(), "Adatok beírása")) << run->OutText();
        EXPECT_EQ(Stored(), std::vector<PriceRow>{});
        EXPECT_EQ(WorkFolders(TmpDir()), std::vector<std::string>{});
    }
}

TEST_F(StopsAndInputs, AnUnattendedRunNeverReadsItsInput)
{
    // No settings file: an error no step handles. The input stays open and
    // nobody writes to it.
    std::filesystem::remove(qx::ToUtf8(fProgram.IniPath()));
    auto run = Start(Args({"--unattended"}));
    ASSERT_TRUE(run->WaitFor(RunLimit)) << run->OutputSoFar();
    EXPECT_EQ(run->ExitCode(), 4) << run->OutText();  // unattended: no settings file
    EXPECT_TRUE(Has(run->OutText(), "qwin2026.ini")) << run->OutText();
    EXPECT_FALSE(Has(run->OutText(), StaysOpen)) << run->OutText();
}

TEST_F(StopsAndInputs, ClosedStandardDescriptorsAreTheEndOfInput)
{
    using qx_test::ChildStream;
    // A question with a closed input: the answer No; the stored price stays.
    ASSERT_EQ(fProgram.Run(Args()).exitCode, 1);
    Exec({u"UPDATE UZAAR SET UZAAR = 640.5 WHERE UZAID = 1 AND DATUM = '2026-03-01'"});
    const std::vector<PriceRow> before = Stored();
    {
        auto run = Start(Args(), ChildStream::Closed);
        ASSERT_TRUE(run->WaitFor(RunLimit)) << run->OutputSoFar();
        EXPECT_EQ(run->ExitCode(), 1) << run->OutText();
        EXPECT_TRUE(Has(run->OutText(), "[Enter: Nem]")) << run->OutText();
        EXPECT_TRUE(Has(run->OutText(), "megtartott eltérő árak: 1.")) << run->OutText();
        EXPECT_EQ(Stored(), before);
    }
    // The window that stays open after an error closes at the end of input,
    // whichever of the three descriptors the host left closed.
    std::filesystem::remove(qx::ToUtf8(fProgram.IniPath()));
    struct Case {
        const char* what;
        ChildStream in, out, err;
    };
    const Case cases[] = {
        {"input", ChildStream::Closed, ChildStream::Pipe, ChildStream::AsOutput},
        {"input and output", ChildStream::Closed, ChildStream::Closed, ChildStream::Pipe},
        {"all three", ChildStream::Closed, ChildStream::Closed, ChildStream::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = Start(Args(), c.in, c.out, c.err);
        ASSERT_TRUE(run->WaitFor(RunLimit)) << run->OutputSoFar() << run->ErrorsSoFar();
        EXPECT_EQ(run->ExitCode(), 0);
        const std::string said = run->OutText() + run->ErrText();
        if (c.err != ChildStream::Closed) {
            EXPECT_TRUE(Has(said, StaysOpen)) << said;
        }
    }
}

TEST_F(StopsAndInputs, TheRunFolderIsMadeInTheUsersPrivateRuntimeFolder)
{
    // Held at the question, the run shows where its page lies.
    Exec(
        {u"INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, '2026-03-01', 640.5, 'KZ', "
         u"'kézi', 'régi')"});
    const std::string runtime = fDir.Native() + "/run-user";
    std::filesystem::create_directory(runtime);
    struct Case {
        const char* what;
        std::filesystem::perms rights;
        bool used;
    };
    const Case cases[] = {
        {"private", std::filesystem::perms::owner_all, true},
        {"open to others", std::filesystem::perms::owner_all | std::filesystem::perms::others_all, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::permissions(runtime, c.rights);
        auto run = Start(Args(), qx_test::ChildStream::Pipe, qx_test::ChildStream::Pipe, qx_test::ChildStream::AsOutput,
                         {{"XDG_RUNTIME_DIR", runtime}});
        ASSERT_TRUE(run->ReadOutputUntil("[Enter: Nem] ", RunLimit)) << run->OutputSoFar();
        const auto inRuntime = WorkFolders(runtime);
        const auto inTmp = WorkFolders(TmpDir());
        EXPECT_EQ(inRuntime.size(), c.used ? 1u : 0u);
        EXPECT_EQ(inTmp.size(), c.used ? 0u : 1u);
        for (const auto& folder : c.used ? inRuntime : inTmp) {
            struct stat st {};
            ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
        run->CloseInput();
        ASSERT_TRUE(run->WaitFor(RunLimit));
        EXPECT_EQ(run->ExitCode(), 1) << run->OutText();
        EXPECT_EQ(WorkFolders(runtime), std::vector<std::string>{});
        EXPECT_EQ(WorkFolders(TmpDir()), std::vector<std::string>{});
    }
}

TEST_F(StopsAndInputs, ARunThatEndsLeavesThePerUserFolderOfARunStillGoing)
{
    // The first run stops before its work folder (no settings file) and
    // waits for its user; meanwhile a second run of the user starts and ends.
    std::filesystem::remove(qx::ToUtf8(fProgram.IniPath()));
    const std::string perUser = TmpDir() + "/Quorvex--2026";
    auto first = Start(Args());
    ASSERT_TRUE(first->ReadOutputUntil(StaysOpen, RunLimit)) << first->OutputSoFar();
    ASSERT_TRUE(std::filesystem::is_directory(perUser));
    auto second = Start({}, qx_test::ChildStream::Closed);
    ASSERT_TRUE(second->WaitFor(RunLimit)) << second->OutputSoFar();
    EXPECT_EQ(second->ExitCode(), 0);
    // The folder is still the first run's: no other user could take its name.
    struct stat st {};
    ASSERT_EQ(::lstat(perUser.c_str(), &st), 0) << "the per-user folder was removed under the first run";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // The last run to end takes it.
    first->CloseInput();
    ASSERT_TRUE(first->WaitFor(RunLimit));
    EXPECT_FALSE(std::filesystem::exists(perUser));
}
