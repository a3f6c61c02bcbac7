// The run sequence of the main window, driven through the window layer with
// a scripted user; the database steps are played by a derived window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "app_test_support.h"
#include "price_pages.h"
#include "settings/builtin_values.h"
#include "test_support/clock_readings.h"
#include "test_support/loopback_server.h"
#include "test_support/temp_dir.h"

namespace qx {
namespace {

using namespace qx::testing;

// The main window with the database steps played by the test; everything
// else is the program's own.
class PlayedMainFrm : public TMainFrm {
public:
    // PauseMilliseconds is zeroed so the run goes from step to step without waiting.
    explicit PlayedMainFrm(TApplication& app) : TMainFrm(app) { PauseMilliseconds = 0; }

    // Names of the overridden steps in call order; tests compare the whole list.
    std::vector<std::string> calls;
    // Returned by ConnectDatabase; false plays a failed connection.
    bool connects = true;
    // Returned by ReadNavSiteLink; an empty value plays a missing address. Port 9 on loopback is
    // only compared as text unless realDownload is set.
    UString link = u"http://127.0.0.1:9/arak";
    // The page the "server" sends; an error when download is set.
    std::string page;
    // Called inside GetPageBody before the page is returned, so a test can throw there or put
    // something at TempFile first.
    std::function<void()> download;
    // Called inside AdatBetolt after the grid and file state are captured; a throw here plays a
    // failing database write.
    std::function<void()> storage;
    // Download with the program's own HTTP step instead.
    bool realDownload = false;
    // What the steps saw.
    UString adatbazisAtConnect;
    // Tests expect false here: the page file does not yet exist when the body is requested.
    bool pageFileExistedAtDownload = false;
    THaviArak gridAtStorage{};
    bool pageFileExistedAtStorage = false;

protected:
    bool ConnectDatabase() override
    {
        calls.push_back("ConnectDatabase");
        adatbazisAtConnect = adatbazis;
        return connects;
    }
    UString ReadNavSiteLink() override
    {
        calls.push_back("ReadNavSiteLink");
        return link;
    }
    // With realDownload the program's own HTTP step runs, so LoopbackServer's status and body take
    // effect. Otherwise the requested address must equal link.
    std::string GetPageBody(UStringView url) override
    {
        calls.push_back("GetPageBody");
        if (realDownload) return TMainFrm::GetPageBody(url);
        EXPECT_EQ(url, link);
        pageFileExistedAtDownload = FileExists(TempFile);
        if (download) download();
        return page;
    }
    // Captures the parsed grid and whether the page file is still present when storing starts.
    // Returning true lets the run reach exit code 1.
    bool AdatBetolt() override
    {
        calls.push_back("AdatBetolt");
        gridAtStorage = haviarak;
        pageFileExistedAtStorage = FileExists(TempFile);
        if (storage) storage();
        return true;
    }
};

class RunTest : public ::testing::Test {
protected:
    // app owns the ScriptedUser through the unique_ptr; the raw user pointer is only used to read
    // what it recorded. The title set here is the prefix of error reports, as "title|message".
    RunTest() : cwd(dir.Native()), user(new ScriptedUser), app(std::unique_ptr<TWindowBackend>(user)), frm(app)
    {
        app.Title = U("NAV üzemanyagár netupdate");
        ResetBuiltInValues();
    }
    ~RunTest() override
    {
        // A debug run keeps its work folder.
        if (frm.debug && !frm.RunFolder.empty()) std::filesystem::remove_all(ToUtf8(frm.RunFolder));
    }

    // The given arguments serve as the command line while CreateForm and Run execute.
    void Run(std::vector<std::string> args)
    {
        CommandLineGuard cl(std::move(args));
        app.CreateForm(frm);
        app.Run(frm);
    }
    // Today's page file name in the yyyy_mm_dd.html pattern, placed in the temp dir. The name
    // changes if the date turns over between calls.
    UString TodaysPageFile() const { return dir.Path(FormatDateTime(u"yyyy_mm_dd", Now()) + u".html"); }
    // An empty marker file in the current directory puts the run in debug mode.
    void MarkDebug() { WriteFileBytes(dir.Path(DebugMarkerFileName), ""); }

    TempDir dir;
    CurrentDirGuard cwd;
    ScriptedUser* user;
    TApplication app;
    PlayedMainFrm frm;
};

// Fewer than three arguments give one error box with OK only. indithiba is set, no step is called,
// and the window closes without being held open, with exit 0. Each case builds its own app and
// window, so nothing carries between cases.
TEST_F(RunTest, TooFewArgumentsShowOneMessageAndStop)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "A program csak az ROVA programból indítható!"},
        {{"a.fdb"}, "A program nem megfelő paraméterekkel lett indítva!"},
        {{"a.fdb", "user"}, "A program nem megfelő paraméterekkel lett indítva!"},
    };
    for (const auto& c : cases) {
        ScriptedUser* u = new ScriptedUser;
        TApplication a{std::unique_ptr<TWindowBackend>(u)};
        PlayedMainFrm f(a);
        CommandLineGuard cl(c.args);
        a.CreateForm(f);
        a.Run(f);
        ASSERT_EQ(u->messages.size(), 1u);
        EXPECT_EQ(u->messages[0].type, TMsgDlgType::mtError);
        EXPECT_EQ(u->messages[0].buttons, TMsgDlgButtons::mbOK);
        EXPECT_EQ(u->messages[0].text, U(c.message));
        EXPECT_TRUE(f.indithiba);
        EXPECT_TRUE(f.calls.empty());
        EXPECT_TRUE(f.Closed());
        EXPECT_FALSE(u->stayedOpen);
        EXPECT_EQ(a.ExitCode, 0);
    }
}

TEST_F(RunTest, CompleteRunParsesTheDownloadedPageStoresAndExitsWithOne)
{
    frm.page = DataFile("classic_2026_new.html");
    // ReadAround reads today's file name before and after the run, so a run across midnight still
    // matches one of the two.
    const auto today = qx_test::ReadAround([this] { return ExtractFileName(TodaysPageFile()); },
                                           [this] {
                                               Run({"c:\\adat\\user.fdb", "ROVA", "titok", "dbszerver"});
                                           });

    EXPECT_TRUE(user->messages.empty());
    EXPECT_EQ(frm.calls, (std::vector<std::string>{"ConnectDatabase", "ReadNavSiteLink", "GetPageBody", "AdatBetolt"}));
    // Four arguments join as server:path; user name, password and server are kept from positions
    // two to four.
    EXPECT_EQ(frm.adatbazisAtConnect, u"dbszerver:c:\\adat\\user.fdb");
    EXPECT_EQ(frm.username, u"ROVA");
    EXPECT_EQ(frm.password, u"titok");
    EXPECT_EQ(frm.server, u"dbszerver");
    EXPECT_EQ(frm.gridAtStorage, SampleGrid());
    EXPECT_TRUE(frm.pageFileExistedAtStorage);
    // Today's page file, in a work folder of the run's own.
    EXPECT_THAT(ExtractFileName(frm.TempFile), ::testing::AnyOf(today.before, today.after));
    // The page file's folder differs from the current directory, while ProgramDir is still the
    // current directory.
    EXPECT_NE(ExtractFilePath(frm.TempFile), IncludeTrailingPathDelimiter(dir.Dir()));
    EXPECT_EQ(frm.ProgramDir, dir.Dir());
    // Outside debug mode the page file goes with its folder and the window
    // closes; the current folder got nothing.
    EXPECT_FALSE(FileExists(frm.TempFile));
    EXPECT_FALSE(DirectoryExists(ExtractFilePath(frm.TempFile)));
    EXPECT_FALSE(FileExists(dir.Path(WorkFileName)));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Native()));
    // 1 is the exit code of a run that reached storing.
    EXPECT_EQ(app.ExitCode, 1);
    // Each status label is set and then pumped before its step runs. The cursor returns to default
    // before the window closes.
    EXPECT_EQ(user->events,
              (std::vector<UString>{u"cursor=busy", u"Label2=http://127.0.0.1:9/arak", U("Label4=Adatok letöltése..."),
                                    u"pump", U("Label4=Adatok feldolgozása..."), u"pump",
                                    U("Label4=Adatok beírása az adatbázisba..."), u"pump", u"cursor=default",
                                    u"close"}));
    EXPECT_FALSE(user->stayedOpen);
}

// A real HTTP fetch from a loopback server; three arguments are enough for a complete run.
TEST_F(RunTest, CompleteRunDownloadsThePageOverHttp)
{
    LoopbackServer server([](const HttpRequest&) {
        HttpAnswer a;
        a.body = DataFile("classic_2026_old.html");
        return a;
    });
    frm.realDownload = true;
    frm.link = server.UUrl("/arak.html");
    Run({"a.fdb", "u", "p"});
    EXPECT_TRUE(user->messages.empty());
    EXPECT_EQ(frm.gridAtStorage, SampleGrid());
    EXPECT_FALSE(FileExists(frm.TempFile));
    EXPECT_EQ(app.ExitCode, 1);
}

TEST_F(RunTest, AddressWithoutThePricePageIsReportedAsSuchAndNothingIsStored)
{
    // What the authority's site answers at next year's address, and at an
    // address that is gone.
    const std::string drupalNotFound =
        "<!DOCTYPE html>\n<html lang=\"hu\"><head><title>Az oldal nem található | NAV</title></head>\n"
        "<body><script>var dataLayer = [];</script><main><h1>Hiba</h1>"
        "<p>Az Ön által keresett oldal nem található.</p></main></body></html>\n";
    struct Case {
        const char* what;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"a page that says it is not found (200)", 200, drupalNotFound},
        {"404 with the site's not-found page", 404, drupalNotFound},
        {"404 with a bare body", 404, "Not Found"},
        {"410 with an empty body", 410, ""},
        // The status decides even when the body carries a table.
        {"404 with a price table in its body", 404, DataFile("classic_2026_old.html")},
    };
    // For each answer the run ends after GetPageBody with one information box naming the address
    // and the setting to check, and exit 0. A non-200 status decides this even when the body
    // carries a table. A 200 decides it when the body is the site's not-found page.
    for (const auto& c : cases) {
        LoopbackServer server([&c](const HttpRequest&) {
            HttpAnswer a;
            a.status = c.status;
            a.reason = c.status == 200 ? "OK" : c.status == 404 ? "Not Found" : "Gone";
            a.body = c.body;
            return a;
        });
        ScriptedUser* u = new ScriptedUser;
        TApplication a{std::unique_ptr<TWindowBackend>(u)};
        PlayedMainFrm f(a);
        f.realDownload = true;
        f.link = server.UUrl("/uzemanyagarak-2027");
        CommandLineGuard cl({"a.fdb", "u", "p"});
        a.CreateForm(f);
        a.Run(f);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"ConnectDatabase", "ReadNavSiteLink", "GetPageBody"})) << c.what;
        ASSERT_EQ(u->messages.size(), 1u) << c.what;
        EXPECT_EQ(u->messages[0].type, TMsgDlgType::mtInformation) << c.what;
        EXPECT_EQ(u->messages[0].text, U("A megadott címen nem található a NAV üzemanyagár-oldala: ") + f.link +
                                           u"\r\n" +
                                           U("Lehet, hogy az idei árak még nem jelentek meg, vagy a cím megváltozott "
                                             "(USERCNF, TarveloNavLink)."))
            << c.what;
        // fOldalHttpStatus keeps the status received, 200 included.
        EXPECT_EQ(f.fOldalHttpStatus, c.status) << c.what;
        EXPECT_FALSE(FileExists(f.TempFile)) << c.what;
        EXPECT_TRUE(f.Closed()) << c.what;
        EXPECT_EQ(a.ExitCode, 0) << c.what;
    }
}

TEST_F(RunTest, PriceTableOnAPageThatAlsoSaysNotFoundIsStored)
{
    // A "not found" text beside a real table (a search box's hint, say) is
    // no reason to leave the prices.
    std::string page = DataFile("classic_2026_new.html");
    // The text is inserted just before the content div, leaving the table intact. Storing still
    // happens, unlike the 200 not-found case above, where no table was found.
    page.replace(page.find("<div class=\"content\">"), 0, "<p>Az Ön által keresett oldal nem található?</p>");
    frm.page = page;
    Run({"a.fdb", "u", "p"});
    EXPECT_TRUE(user->messages.empty());
    EXPECT_EQ(frm.gridAtStorage, SampleGrid());
    EXPECT_EQ(app.ExitCode, 1);
}

TEST_F(RunTest, ThreeArgumentsGiveThePathWithoutServer)
{
    Run({"/srv/user.fdb", "ROVA", "titok"});
    EXPECT_EQ(frm.adatbazisAtConnect, u"/srv/user.fdb");
    EXPECT_TRUE(frm.server.empty());
}

TEST_F(RunTest, PageWithoutAnyPriceIsAnErrorAndNothingIsStored)
{
    const std::string sample = DataFile("classic_2026_new.html");
    // The cases are an empty body, non-HTML bytes, a table cut before </tbody>, a server error
    // page, and a table whose only row holds dashes. Each ends with the same error box and no
    // storage.
    const std::string cases[] = {
        "",
        "<html>nincs ár</html>",
        "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR",
        sample.substr(0, sample.find("</tbody>")),  // cut off inside the table
        "<html><head><title>500 Internal Server Error</title></head><body>Hiba</body></html>",
        PageOf(Classic({{"<p>január</p>", "<p>-</p>", "<p>-</p>", "<p>-</p>", "<p>-</p>", "<p>-</p>"}}),
               Layout::Script),
    };
    for (const auto& page : cases) {
        ScriptedUser* u = new ScriptedUser;
        TApplication a{std::unique_ptr<TWindowBackend>(u)};
        PlayedMainFrm f(a);
        f.page = page;
        CommandLineGuard cl({"a.fdb", "u", "p"});
        a.CreateForm(f);
        a.Run(f);
        EXPECT_EQ(f.calls, (std::vector<std::string>{"ConnectDatabase", "ReadNavSiteLink", "GetPageBody"})) << page;
        ASSERT_EQ(u->messages.size(), 1u) << page;
        EXPECT_EQ(u->messages[0].type, TMsgDlgType::mtError);
        EXPECT_EQ(u->messages[0].text, U("A letöltött oldalon nem található üzemanyagár-táblázat."));
        EXPECT_FALSE(FileExists(f.TempFile));
        EXPECT_TRUE(f.Closed());
        EXPECT_EQ(a.ExitCode, 0) << page;
    }
}

TEST_F(RunTest, WhatWasLeftOutIsShownOnceAfterStoring)
{
    // The rows are given out of month order, and month decides the place: január lands in grid[0].
    // Out-of-range cells (99999, 0) stay 0 and are listed. márcus has seven cells against a
    // six-column header, so the whole row is skipped and listed once. The fifth price column has
    // no slot, so 1, 810 and 800 are neither stored nor listed.
    frm.page = PageOf(Classic({{"<p>február</p>", "<p>638</p>", "<p>658</p>", "<p>689</p>", "<p>399</p>", "<p>1</p>"},
                               {"<p>január</p>", "<p>99999</p>", "<p>645</p>", "<p>684</p>", "<p>0</p>", "<p>810</p>"},
                               {"<p>március</p>", "<p>x</p>", "<p>645</p>", "<p>656</p>", "<p>696</p>", "<p>396</p>",
                                "<p>800</p>"}}),
                      Layout::Styled);
    Run({"a.fdb", "u", "p"});
    EXPECT_EQ(frm.calls, (std::vector<std::string>{"ConnectDatabase", "ReadNavSiteLink", "GetPageBody", "AdatBetolt"}));
    THaviArak grid{};
    grid[0] = {0, 0, 684, 645, 0, 0};
    grid[1] = {638, 0, 689, 658, 0, 399};
    EXPECT_EQ(frm.gridAtStorage, grid);
    ASSERT_EQ(user->messages.size(), 1u);
    EXPECT_EQ(user->messages[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(user->messages[0].text, U("A letöltött oldal alábbi adatai nem kerültek rögzítésre:\r\n"
                                        "január, benzin: 99999 (nem 1 és 10 000 Ft/l közötti ár)\r\n"
                                        "január, LPG: 0 (nem 1 és 10 000 Ft/l közötti ár)\r\n"
                                        "március: a sor cellái nem illeszkednek a táblázat fejlécéhez"));
    // After the storage step, whose outcome the exit code keeps.
    const auto storing =
        std::find(user->events.begin(), user->events.end(), U("Label4=Adatok beírása az adatbázisba..."));
    // The box appears after the storing label, so the left-out cells are reported after storing,
    // not instead of it.
    EXPECT_NE(std::find(storing, user->events.end(), u"message"), user->events.end());
    EXPECT_EQ(app.ExitCode, 1);
}

// A failed connection shows no box from this played step. Only the busy and default cursor events
// and close are recorded, and exit is 0.
TEST_F(RunTest, FailedConnectionStopsBeforeTheAddress)
{
    frm.connects = false;
    Run({"a.fdb", "u", "p"});
    EXPECT_EQ(frm.calls, std::vector<std::string>{"ConnectDatabase"});
    EXPECT_EQ(user->events, (std::vector<UString>{u"cursor=busy", u"cursor=default", u"close"}));
    EXPECT_EQ(app.ExitCode, 0);
}

// An empty address ends the run after ReadNavSiteLink with an information box and exit 0.
TEST_F(RunTest, MissingAddressIsReportedAndStops)
{
    frm.link.clear();
    Run({"a.fdb", "u", "p"});
    EXPECT_EQ(frm.calls, (std::vector<std::string>{"ConnectDatabase", "ReadNavSiteLink"}));
    ASSERT_EQ(user->messages.size(), 1u);
    EXPECT_EQ(user->messages[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(user->messages[0].text,
              U("A USER adatbázisban nem található a lekérdezéshez szükséges adat, a lekérdezés nem lehetséges."));
    EXPECT_TRUE(frm.Closed());
    EXPECT_EQ(app.ExitCode, 0);
}

// The user's own files of the work files' names in the current folder are
// neither read nor touched.
TEST_F(RunTest, FilesOfTheWorkFilesNamesInTheCurrentFolderStay)
{
    // Today's name read once: the file written is the file checked.
    const UString todays = TodaysPageFile();
    WriteFileBytes(todays, "régi oldal");
    WriteFileBytes(dir.Path(WorkFileName), "<p>január</p>\r\n<p>1</p>\r\n");
    frm.page = DataFile("classic_2026_old.html");
    Run({"a.fdb", "u", "p"});
    // The page file is not the current folder's file: TempFile did not exist at download, even
    // though a file of today's name did.
    EXPECT_FALSE(frm.pageFileExistedAtDownload);
    EXPECT_EQ(frm.gridAtStorage, SampleGrid());
    EXPECT_EQ(ReadFileBytes(todays), "régi oldal");
    // The work file in the current folder, which holds a január row, is not read (the grid is
    // SampleGrid) and is left byte for byte.
    EXPECT_EQ(ReadFileBytes(dir.Path(WorkFileName)), "<p>január</p>\r\n<p>1</p>\r\n");
    EXPECT_EQ(app.ExitCode, 1);
}

TEST_F(RunTest, FailedDownloadIsReportedAndThePageFileGoes)
{
    // Writes part of a page and then throws, playing a download that breaks midway.
    frm.download = [this] {
        WriteFileBytes(frm.TempFile, "fél oldal");
        throw Exception(U("A kiszolgáló nem elérhető"));
    };
    Run({"a.fdb", "u", "p"});
    ASSERT_EQ(user->messages.size(), 1u);
    EXPECT_EQ(user->messages[0].type, TMsgDlgType::mtError);
    // The error box carries the address and the exception's text, and the partly written page file
    // is removed.
    EXPECT_EQ(user->messages[0].text, U("Hiba történt a weboldal megnyitása közben:\r\n\r\nhttp://127.0.0.1:9/arak"
                                        "\r\n\r\nHibaüzenet: A kiszolgáló nem elérhető"));
    EXPECT_EQ(frm.calls, (std::vector<std::string>{"ConnectDatabase", "ReadNavSiteLink", "GetPageBody"}));
    EXPECT_FALSE(FileExists(frm.TempFile));
    EXPECT_TRUE(frm.Closed());
    EXPECT_EQ(app.ExitCode, 0);
}

TEST_F(RunTest, UnwritablePageFileIsReportedAsAFailedDownload)
{
    // A folder in the page file's place cannot be written as a file.
    frm.download = [this] { ASSERT_TRUE(ForceDirectories(frm.TempFile)); };
    frm.page = "<html></html>";
    Run({"a.fdb", "u", "p"});
    ASSERT_EQ(user->messages.size(), 1u);
    // rfind at position 0 checks that the text starts with the download-error prefix. The text
    // must also include TempFile's path.
    EXPECT_EQ(user->messages[0].text.rfind(U("Hiba történt a weboldal megnyitása közben:\r\n\r\n")), 0u);
    EXPECT_NE(user->messages[0].text.find(U("\r\n\r\nHibaüzenet: ")), UString::npos);
    EXPECT_NE(user->messages[0].text.find(frm.TempFile), UString::npos) << ToUtf8(user->messages[0].text);
    EXPECT_EQ(app.ExitCode, 0);
}

TEST_F(RunTest, UncaughtErrorStopsTheRunAndLeavesTheWindowOpen)
{
    frm.page = DataFile("classic_2026_old.html");
    // A throw from storing is not turned into a box. It goes to the error report as
    // "title|message", the busy cursor stays, the window is held open and exit stays 0.
    frm.storage = [] { throw Exception(U("írási hiba az UZAAR táblában")); };
    Run({"a.fdb", "u", "p"});
    EXPECT_EQ(user->errorReports, std::vector<UString>{U("NAV üzemanyagár netupdate|írási hiba az UZAAR táblában")});
    EXPECT_EQ(user->cursor, TCursor::crHourGlass);
    // The work folder goes however the run ends.
    EXPECT_FALSE(FileExists(frm.TempFile));
    EXPECT_FALSE(DirectoryExists(ExtractFilePath(frm.TempFile)));
    EXPECT_TRUE(user->stayedOpen);
    EXPECT_EQ(app.ExitCode, 0);
}

TEST_F(RunTest, PageOfAnotherYearIsNotStored)
{
    // The page's 2025 header stops the run before storage with an information box naming both
    // years, and the cursor is back to default.
    frm.page = PageOf(ShapeClassic("<p><strong>2025.év</strong></p>"), Layout::Script);
    Run({"a.fdb", "u", "p"});
    EXPECT_EQ(frm.calls, (std::vector<std::string>{"ConnectDatabase", "ReadNavSiteLink", "GetPageBody"}));
    ASSERT_EQ(user->messages.size(), 1u);
    EXPECT_EQ(user->messages[0].type, TMsgDlgType::mtInformation);
    EXPECT_EQ(user->messages[0].text, U("A letöltött oldal a 2025. évi árakat tartalmazza, nem a 2026. évieket. "
                                        "Az árak nem kerültek rögzítésre."));
    EXPECT_FALSE(FileExists(frm.TempFile));
    EXPECT_TRUE(frm.Closed());
    EXPECT_EQ(user->cursor, TCursor::crDefault);
    EXPECT_EQ(app.ExitCode, 0);
}

TEST_F(RunTest, DebugMarkerRunsOnWithTheBuiltInValuesAndKeepsTheWindowOpen)
{
    // Debug mode with no arguments: the start-up box is still shown, but indithiba stays false.
    // The run goes on with the built-in server and password, SYSDBA, and a path under ImportYear,
    // and the page file is kept.
    MarkDebug();
    frm.page = DataFile("classic_2026_new.html");
    Run({});
    // The start-up message is still shown.
    ASSERT_EQ(user->messages.size(), 1u);
    EXPECT_EQ(user->messages[0].text, U("A program csak az ROVA programból indítható!"));
    EXPECT_TRUE(frm.debug);
    EXPECT_FALSE(frm.indithiba);
    EXPECT_EQ(frm.adatbazisAtConnect, BuiltInValue(BuiltIn::DebugServerName) + u":c:\\QUORVEX.WIN\\" +
                                          UString(ImportYear) + u"\\user\\user.fdb");
    EXPECT_EQ(frm.username, u"SYSDBA");
    EXPECT_EQ(frm.password, BuiltInValue(BuiltIn::DebugPassword));
    EXPECT_EQ(app.ExitCode, 1);
    // The page stays and the window waits for its user.
    EXPECT_TRUE(FileExists(frm.TempFile));
    EXPECT_TRUE(user->stayedOpen);
    EXPECT_EQ(user->cursor, TCursor::crDefault);
}

// In debug mode the given arguments are not used. No start-up box is shown, and none of the
// arguments reach the connection.
TEST_F(RunTest, DebugMarkerIgnoresTheArguments)
{
    MarkDebug();
    frm.page = DataFile("classic_2026_new.html");
    Run({"/arg/user.fdb", "ROVA", "titok", "argszerver"});
    EXPECT_TRUE(user->messages.empty());
    EXPECT_EQ(frm.username, u"SYSDBA");
    EXPECT_EQ(frm.server, BuiltInValue(BuiltIn::DebugServerName));
    EXPECT_EQ(frm.adatbazisAtConnect.find(u"/arg/"), UString::npos);
}

// A database call that takes no cancel: once the time-out's cancel has had
// no effect for its grace time, the process ends without the call. The user
// is shown why (the no-answer reason, as an error), not the text of a stop
// the user asked for. The process's end is watched from outside.
class NeverAnsweringMainFrm : public PlayedMainFrm {
public:
    // A 1000 ms answer time-out and a 100 ms cancel grace keep the wait short; the expected text
    // therefore says 1 second.
    explicit NeverAnsweringMainFrm(TApplication& app) : PlayedMainFrm(app)
    {
        DbAnswerTimeoutMs = 1000;
        DbCancelGraceMs = 100;
    }

protected:
    // Sleeps forever and never checks for a cancel, playing a database call that never returns.
    UString ReadNavSiteLink() override
    {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
};

// Every box on standard error, where the watching test reads it.
class BoxesToStandardError : public ScriptedUser {
public:
    // Prints each box as "[title] text" to standard error before giving the scripted answer, so
    // the death test can match it in the child's output.
    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TModalResult defaultButton) override
    {
        std::cerr << "[" << ToUtf8(MsgDlgTypeTitle(type)) << "] " << ToUtf8(text) << std::endl;
        return ScriptedUser::MessageDlg(text, type, buttons, defaultButton);
    }
};

TEST(RunWithACallThatNeverReturns, TheUserIsToldTheReasonNotTheStopText)
{
    // The threadsafe style runs the child by re-executing the test binary rather than forking in
    // place.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with code 0, and its standard error must contain the no-answer reason
    // shown as an error box.
    EXPECT_EXIT(
        {
            TempDir dir;
            CurrentDirGuard cwd(dir.Native());
            TApplication app(std::make_unique<BoxesToStandardError>());
            NeverAnsweringMainFrm frm(app);
            CommandLineGuard cl({"/adat/user.fdb", "ROVA", "x"});
            app.CreateForm(frm);
            app.Run(frm);
            std::cerr << "the run returned" << std::endl;
        },
        ::testing::ExitedWithCode(0),
        "\\[Hiba\\] Az adatbázis-kiszolgáló 1 másodperce nem válaszol, a műveletet a program megszakította");
}

TEST(RunWithoutSettings, TheProgramsOwnConnectStepStopsOnTheMissingSettingsFile)
{
    // No qwin2026.ini beside the test program: the settings loader's error
    // reaches the default error report and the run stops there.
    TempDir dir;
    CurrentDirGuard cwd(dir.Native());
    ScriptedUser* user = new ScriptedUser;
    TApplication app{std::unique_ptr<TWindowBackend>(user)};
    TMainFrm frm(app);
    CommandLineGuard cl({"a.fdb", "u", "p"});
    app.CreateForm(frm);
    app.Run(frm);
    // The missing settings file appears as an error report, not a message box, and exit stays 0.
    EXPECT_TRUE(user->messages.empty());
    ASSERT_EQ(user->errorReports.size(), 1u);
    EXPECT_NE(
        user->errorReports[0].find(
            u"GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn > NOT fileExists( qwinIniFn ) > "),
        UString::npos);
    EXPECT_EQ(app.ExitCode, 0);
}

// Pins the Hungarian format settings: currency "Ft", a blank thousand separator, LocaleId 1038 and
// yyyy.mm.dd short dates. The "###.00" format drops the leading zero, so 0.5 formats as ".50".
TEST(HungarianFormats, AreSetAsTheProgramNeedsThem)
{
    TFormatSettings fs;
    SetHungarianFormatSettings(fs);
    EXPECT_EQ(fs.CurrencyString, u"Ft");
    EXPECT_EQ(fs.NegCurrFormat, 1);
    EXPECT_EQ(fs.ThousandSeparator, u' ');
    EXPECT_EQ(fs.LongDayNames[1], U("Hétfô"));
    EXPECT_EQ(fs.ShortMonthNames[8], U("szept."));
    EXPECT_EQ(fs.LocaleId, 1038);
    const TDateTime d = EncodeDate(2026, 3, 1);
    EXPECT_EQ(FormatDateTime(fs.ShortDateFormat, d, fs), u"2026.03.01");
    EXPECT_EQ(FormatDateTime(fs.LongDateFormat, d, fs), U("2026 Március 01, Vasárnap"));
    EXPECT_EQ(StrToDate(u"2026.03.01", fs), d);
    EXPECT_EQ(FormatFloat(u"###.00", 512.3, fs), u"512.30");
    EXPECT_EQ(FormatFloat(u"###.00", 0.5, fs), u".50");
}

}  // namespace
}  // namespace qx
