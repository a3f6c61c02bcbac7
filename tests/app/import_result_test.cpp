// The import's result record: its line, its grid, its log lines, and the
// replacement question's answers for all; the system log sender.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <sstream>

#include "app/import_result.h"
#include "platform/syslog_sender.h"
#include "test_support/temp_dir.h"

namespace qx {
namespace {

TImportResult TwoFuels()
{
    TImportResult r;
    r.Reset({{1, u"Benzin 95", u"Ólmozatlan Benzin ESZ-95"}, {4, U("Autógáz"), U("LPG autógáz")}});
    r.year = u"2026";
    return r;
}

TEST(ImportResult, TheLineCountsNewReplacedAndKeptPrices)
{
    TImportResult r = TwoFuels();
    EXPECT_EQ(ResultLine(r), U("Minden ár naprakész, nem történt változás."));
    // Prices that stay as they are change nothing.
    r.Cell(1, 0) = {TPriceOutcome::Unchanged, 633, 633, 633};
    EXPECT_EQ(ResultLine(r), U("Minden ár naprakész, nem történt változás."));
    r.Cell(2, 0) = {TPriceOutcome::New, 638, 0, 638};
    r.Cell(3, 0) = {TPriceOutcome::New, 645, 0, 645};
    r.Cell(3, 1) = {TPriceOutcome::Replaced, 396, 380, 396};
    r.Cell(12, 1) = {TPriceOutcome::KeptDiffering, 335, 340.5f, 340.5f};
    EXPECT_EQ(ResultLine(r), U("Rögzített új árak: 2, lecserélt árak: 1, megtartott eltérő árak: 1."));
    // A differing price kept is no "up to date" either.
    TImportResult kept = TwoFuels();
    kept.Cell(5, 1) = {TPriceOutcome::KeptDiffering, 390, 380, 380};
    EXPECT_EQ(ResultLine(kept), U("Rögzített új árak: 0, lecserélt árak: 0, megtartott eltérő árak: 1."));
}

TEST(ImportResult, TheGridShowsTheStoredPricesWithTheirMarks)
{
    TImportResult r = TwoFuels();
    r.Cell(1, 0) = {TPriceOutcome::Unchanged, 633, 633, 633};
    r.Cell(1, 1) = {TPriceOutcome::New, 386, 0, 386};
    r.Cell(2, 0) = {TPriceOutcome::Replaced, 638, 640.5f, 638};
    r.Cell(2, 1) = {TPriceOutcome::KeptDiffering, 399, 380.25f, 380.25f};
    const TResultGrid grid = ResultGrid(r, u"2026");
    EXPECT_EQ(grid.corner, U("2026. (Ft/l)"));
    EXPECT_EQ(grid.columns, (std::vector<UString>{u"Benzin 95", U("Autógáz")}));
    ASSERT_EQ(grid.rowHeadings.size(), 12u);
    EXPECT_EQ(grid.rowHeadings[0], U("január"));
    EXPECT_EQ(grid.rowHeadings[11], U("december"));
    EXPECT_EQ(grid.cells[0][0].text, u"633");
    EXPECT_EQ(grid.cells[0][0].mark, TCellMark::None);
    EXPECT_EQ(grid.cells[0][1].mark, TCellMark::New);
    EXPECT_EQ(grid.cells[1][0].text, u"638");
    EXPECT_EQ(grid.cells[1][0].mark, TCellMark::Replaced);
    EXPECT_EQ(grid.cells[1][1].text, u"380,25");
    EXPECT_EQ(grid.cells[1][1].mark, TCellMark::KeptDiffering);
    EXPECT_EQ(grid.cells[2][0].text, u"-");
}

TEST(ImportResult, AnAddressLosesItsCredentials)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://nav.gov.hu/arak", "https://nav.gov.hu/arak"},
        {"http://lap:titok@127.0.0.1:8080/arak.html", "http://127.0.0.1:8080/arak.html"},
        {"http://lap@host/a@b", "http://host/a@b"},
        {"http://a:b@c@host?x=@", "http://host?x=@"},
        {"nincs-sema", "nincs-sema"},
        // Written without a scheme.
        {"lap:titok@127.0.0.1:8080/arak.html", "127.0.0.1:8080/arak.html"},
        {"lap:titok@host", "host"},
        {"host/a?m=x@y", "host/a?m=x@y"},
        // A line break from the stored address does not start a line.
        {"http://host/a\n<2>b", "http://host/a <2>b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(AddressWithoutCredentials(U(in)), U(out)) << in;
}

// The HTTP client's texts name the address as they were given it, or in
// their own normal form, or a redirect's target: none keeps the password.
TEST(ImportResult, AClientTextLosesTheAddressCredentials)
{
    struct Case {
        const char* address;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"http://lap:titok@h/a", "Invalid address: http://lap:titok@h/a", "Invalid address: http://h/a"},
        {"lap:titok@h/a", "Invalid address (Bad scheme): lap:titok@h/a", "Invalid address (Bad scheme): h/a"},
        {"http://lap:ti%6Bok@h/a", "Login lap:tikok@h failed", "Login h failed"},
        {"http://h/a", "A redirect from https to http is refused: http://x:y@other/b\r\nmore",
         "A redirect from https to http is refused: http://other/b\r\nmore"},
        {"http://h/a", "plain text", "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutAddressCredentials(U(c.text), U(c.address)), U(c.shown)) << c.address;
}

TEST(ImportResult, LogLinesNameTheDatabaseThePageAndEveryReplacement)
{
    TImportResult r = TwoFuels();
    r.Cell(3, 1) = {TPriceOutcome::Replaced, 396, 380, 396};
    r.Cell(7, 0) = {TPriceOutcome::Replaced, 599, 600.5f, 599};
    r.replacements = {{U("Autógáz"), 3, 380, 396, u"kata"}, {u"Benzin 95", 7, 600.5f, 599, u"kata"}};
    const auto lines = ResultLogLines(r, u"srv:/db/user.fdb", u"https://u:jelszo@nav.example/arak");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], U("Árimport: adatbázis srv:/db/user.fdb, oldal https://nav.example/arak: Rögzített új árak: 0, "
                          "lecserélt árak: 2, megtartott eltérő árak: 0."));
    EXPECT_EQ(
        lines[1],
        U("Árimport: adatbázis srv:/db/user.fdb: Lecserélt ár: Autógáz, 2026. március: 380 -> 396, jóváhagyta: kata"));
    EXPECT_EQ(lines[2], U("Árimport: adatbázis srv:/db/user.fdb: Lecserélt ár: Benzin 95, 2026. július: 600,50 -> 599, "
                          "jóváhagyta: kata"));
}

TEST(ReplaceQuestionPolicy, AnAnswerForAllAnswersTheRest)
{
    struct Case {
        int differing;
        std::deque<TModalResult> answers;
        std::vector<TReplaceQuestionPolicy::Decision> expected;
        int asked;
        TMsgDlgButtons buttons;
    };
    using D = TReplaceQuestionPolicy::Decision;
    using R = TModalResult;
    const Case cases[] = {
        {1, {R::mrYes}, {D::Replace}, 1, TMsgDlgButtons::mbYesNo},
        {3, {R::mrNo, R::mrYes, R::mrNo}, {D::Keep, D::Replace, D::Keep}, 3, TMsgDlgButtons::mbYesNoAll},
        {3, {R::mrNo, R::mrYesToAll}, {D::Keep, D::Replace, D::Replace}, 2, TMsgDlgButtons::mbYesNoAll},
        {3, {R::mrNoToAll}, {D::Keep, D::Keep, D::Keep}, 1, TMsgDlgButtons::mbYesNoAll},
        {3, {R::mrYes, R::mrCancel}, {D::Replace, D::Stop}, 2, TMsgDlgButtons::mbYesNoAll},
        // A closed box without an answer keeps the stored price.
        {2, {R::mrNone, R::mrNone}, {D::Keep, D::Keep}, 2, TMsgDlgButtons::mbYesNoAll},
    };
    for (const Case& c : cases) {
        TReplaceQuestionPolicy policy(c.differing);
        std::deque<TModalResult> answers = c.answers;
        int asked = 0;
        std::vector<D> got;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            got.push_back(policy.Decide([&](TMsgDlgButtons buttons) {
                EXPECT_EQ(buttons, c.buttons);
                ++asked;
                const TModalResult a = answers.front();
                answers.pop_front();
                return a;
            }));
        EXPECT_EQ(got, c.expected) << c.differing << " " << asked;
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(SyslogSender, LinesGoToTheSocketTheEnvironmentNames)
{
    TempDir dir;
    const std::string path = dir.Native() + "/log";
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ::setenv("TARVELO_SYSLOG_SOCKET", path.c_str(), 1);
    EXPECT_EQ(SyslogSocketPath(), path);
    EXPECT_TRUE(SendToSyslog(u"tarvelo", TSyslogSeverity::Info, {U("első sor"), u"two\r\nlines"}));
    std::vector<std::string> got;
    char buf[1024];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
        got.emplace_back(buf, static_cast<std::size_t>(n));
    ASSERT_EQ(got.size(), 2u);
    const std::string tag = " tarvelo[" + std::to_string(::getpid()) + "]: ";
    // <facility user * 8 + info>Mmm dd hh:mm:ss
    EXPECT_EQ(got[0].substr(0, 4), "<14>");
    EXPECT_EQ(got[0].size(), 4 + 15 + tag.size() + std::string("első sor").size()) << got[0];
    EXPECT_EQ(got[0].substr(19), tag + "első sor");
    EXPECT_EQ(got[1].substr(19), tag + "two  lines");
    ::close(fd);
    // No log socket at all: no line counted as undelivered, and the
    // program says so once.
    const long before = UndeliveredSyslogLines();
    ::setenv("TARVELO_SYSLOG_SOCKET", (dir.Native() + "/nincs").c_str(), 1);
    EXPECT_FALSE(SendToSyslog(u"tarvelo", TSyslogSeverity::Notice, {u"x"}));
    EXPECT_FALSE(SendToSyslog(u"tarvelo", TSyslogSeverity::Notice, {u"y"}));
    ::unsetenv("TARVELO_SYSLOG_SOCKET");
    EXPECT_EQ(SyslogSocketPath(), "/dev/log");
    EXPECT_EQ(UndeliveredSyslogLines(), before);
    std::ostringstream told;
    ReportUndeliveredSyslogLines(told);
    ReportUndeliveredSyslogLines(told);
    EXPECT_EQ(told.str(), "Figyelem: nincs rendszernapló (" + dir.Native() +
                              "/nincs nem létezik), a program sorai nem kerültek naplóba.\n");
}

// A log whose reader stopped reading (its queue is full): sending neither
// blocks nor fails silently; the lines it did not take are counted and told
// once.
TEST(SyslogSender, ALogThatStopsReadingHoldsNothingAndIsToldOnce)
{
    TempDir dir;
    const std::string path = dir.Native() + "/log";
    const int reader = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(reader, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    const int filler = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    while (::send(filler, "x", 1, MSG_DONTWAIT) > 0) {
    }
    ::close(filler);
    ::setenv("TARVELO_SYSLOG_SOCKET", path.c_str(), 1);
    const long before = UndeliveredSyslogLines();
    EXPECT_FALSE(SendToSyslog(u"tarvelo", TSyslogSeverity::Info, {u"egy", u"kettő"}));
    EXPECT_FALSE(SendToSyslog(u"tarvelo", TSyslogSeverity::Error, {u"három"}));
    ::unsetenv("TARVELO_SYSLOG_SOCKET");
    EXPECT_EQ(UndeliveredSyslogLines() - before, 3);
    std::ostringstream told;
    ReportUndeliveredSyslogLines(told);
    ReportUndeliveredSyslogLines(told);
    EXPECT_EQ(told.str(), "Figyelem: " + std::to_string(UndeliveredSyslogLines()) +
                              " sor nem jutott el a rendszernaplóba (" + path +
                              ": a napló 200 ms alatt sem vette át).\n");
    ::close(reader);
}

TEST(ElidedAddress, ALongAddressKeepsItsStartAndEnd)
{
    EXPECT_EQ(ElidedAddress(u"https://nav.gov.hu/arak", 80), u"https://nav.gov.hu/arak");
    const UString longAddress = u"https://nav.gov.hu/" + UString(100, u'x') + u"/uzemanyag.html";
    const UString elided = ElidedAddress(longAddress, 40);
    EXPECT_EQ(elided.size(), 40u);
    EXPECT_EQ(elided.substr(0, 19), u"https://nav.gov.hu/");
    EXPECT_NE(elided.find(u"\u2026"), UString::npos);
    EXPECT_EQ(elided.substr(elided.size() - 10), u"anyag.html");
}

}  // namespace
}  // namespace qx
