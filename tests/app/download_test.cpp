// The page download over real HTTP on the loopback interface.
#include <gtest/gtest.h>

#include <poll.h>

#include "app/download_error_reason.h"
#include "app_test_support.h"
#include "http/get_url.h"
#include "http/qhttp_communication.h"
#include "platform/error_handling.h"
#include "platform/httpclient/http_client.h"
#include "test_support/loopback_server.h"
#include "test_support/temp_dir.h"

namespace qx {
namespace {

using namespace qx::testing;

class DownloadTest : public ::testing::Test {
protected:
    DownloadTest() : cwd(dir.Native()), user(new ScriptedUser), app(std::unique_ptr<TWindowBackend>(user)), frm(app)
    {
        frm.TempFile = dir.Path(u"2026_03_15.html");
    }

    TempDir dir;
    CurrentDirGuard cwd;
    ScriptedUser* user;
    TApplication app;
    TMainFrm frm;
};

TEST_F(DownloadTest, PageIsWrittenAsTheServerSentIt)
{
    const std::string page = DataFile("classic_2026_new.html") + std::string("\x00\xD0\xFF", 3);
    LoopbackServer server([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    frm.fNavSiteLink = server.UUrl("/uzemanyag/arak.html");
    EXPECT_TRUE(frm.OldalLetolt());
    EXPECT_TRUE(user->messages.empty());
    EXPECT_EQ(ReadFileBytes(frm.TempFile), page);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(server.Requests()[0].target, "/uzemanyag/arak.html");
}

// An error status is no price page: the download fails with the reason,
// the address and what to do; the error page is not kept. (A missing page,
// 404 or 410, is told apart by the run: see the run sequence tests.)
TEST_F(DownloadTest, ErrorStatusIsReportedWithTheReason)
{
    LoopbackServer server([](const HttpRequest&) {
        HttpAnswer a;
        a.status = 503;
        a.reason = "Service Unavailable";
        a.body = "<html>karbantartas</html>";
        return a;
    });
    frm.fNavSiteLink = server.UUrl("/arak");
    EXPECT_FALSE(frm.OldalLetolt());
    ASSERT_EQ(user->messages.size(), 1u);
    const UString& text = user->messages[0].text;
    EXPECT_EQ(text.rfind(U("Hiba történt a weboldal megnyitása közben:\r\n\r\n") + frm.fNavSiteLink +
                             U("\r\n\r\nHibaüzenet: A weboldal kiszolgálója hibával válaszolt (HTTP 503): ") +
                             frm.fNavSiteLink + U(".\r\nTeendő: később próbálja újra"),
                         0),
              0u)
        << ToUtf8(text);
    EXPECT_NE(text.find(U("\r\nTechnikai részletek: HTTP 503")), UString::npos) << ToUtf8(text);
    EXPECT_FALSE(FileExists(frm.TempFile));
}

// A missing page is no failed download: the run tells it as the wrong
// address after it.
TEST_F(DownloadTest, AMissingPageIsLeftToTheRun)
{
    LoopbackServer server([](const HttpRequest&) {
        HttpAnswer a;
        a.status = 404;
        a.reason = "Not Found";
        a.body = "<html>nincs ilyen oldal</html>";
        return a;
    });
    frm.fNavSiteLink = server.UUrl("/nincs");
    EXPECT_TRUE(frm.OldalLetolt());
    EXPECT_TRUE(user->messages.empty());
}

// The failures a user meets in a download, for real over the loopback
// interface: each names what happened and where, what to do, and the
// client's own text on the last line.
TEST_F(DownloadTest, FailuresAreExplainedInHungarian)
{
    LoopbackServer tls(
        [](const HttpRequest&) {
            HttpAnswer a;
            a.body = "secret";
            return a;
        },
        LoopbackTls::SelfSigned);
    LoopbackServer failing([](const HttpRequest&) {
        HttpAnswer a;
        a.status = 500;
        a.reason = "Internal Server Error";
        return a;
    });
    const ClosedPort refusing;
    const std::string closed = refusing.Text();
    struct Case {
        const char* name;
        UString url;
        UString reason;         // the line after the component's wording, if any
        const char* technical;  // a part of the last line
    };
    const Case cases[] = {
        {"unknown name", u"http://nincs-ilyen.invalid/arak.html",
         U("A weboldal kiszolgálójának neve nem található (a névfeloldás nem adott címet): nincs-ilyen.invalid."),
         "nincs-ilyen.invalid"},
        {"refused", FromUtf8("http://127.0.0.1:" + closed + "/arak"),
         FromUtf8("A weboldal kiszolgálója elutasította a kapcsolatot: 127.0.0.1:" + closed + "."), "10061"},
        {"untrusted certificate", tls.UUrl(),
         U("Nem sikerült biztonságos (TLS) kapcsolatot létesíteni a weboldal kiszolgálójával: 127.0.0.1:") +
             IntToStr(tls.Port()) + u".",
         "certificate"},
        {"server error", failing.UUrl("/arak"),
         U("A weboldal kiszolgálója hibával válaszolt (HTTP 500): ") + failing.UUrl("/arak") + u".", "HTTP 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user->messages.clear();
        frm.fNavSiteLink = c.url;
        EXPECT_FALSE(frm.OldalLetolt());
        ASSERT_EQ(user->messages.size(), 1u);
        const UString& text = user->messages[0].text;
        const UString head =
            U("Hiba történt a weboldal megnyitása közben:\r\n\r\n") + c.url + U("\r\n\r\nHibaüzenet: ");
        EXPECT_EQ(text.substr(0, head.size()), head) << ToUtf8(text);
        // The reason is a line of its own, followed by what to do.
        const std::size_t at = text.find(c.reason);
        ASSERT_NE(at, UString::npos) << ToUtf8(text);
        EXPECT_TRUE(at == head.size() || text.substr(at - 2, 2) == u"\r\n") << ToUtf8(text);
        const UString todo = U("\r\nTeendő: ");
        EXPECT_EQ(text.substr(at + c.reason.size(), todo.size()), todo) << ToUtf8(text);
        const UString last = text.substr(text.rfind(u"\r\n") + 2);
        EXPECT_EQ(last.rfind(U("Technikai részletek: "), 0), 0u) << ToUtf8(text);
        EXPECT_NE(last.find(U(c.technical)), UString::npos) << ToUtf8(text);
    }
}

// The redirects the client refuses to follow are told in Hungarian with
// the reason; the client's English words are only the technical detail, and
// no password of an address shows.
TEST_F(DownloadTest, RefusedRedirectsAreExplainedInHungarian)
{
    // A server that sends every request back to where it came from.
    LoopbackServer loop([](const HttpRequest& request) {
        HttpAnswer a;
        a.status = 302;
        a.reason = "Found";
        a.headers.push_back({"Location", request.target});
        return a;
    });
    frm.fNavSiteLink = loop.UUrl("/arak");
    EXPECT_FALSE(frm.OldalLetolt());
    ASSERT_EQ(user->messages.size(), 1u);
    const UString looped = user->messages[0].text;
    EXPECT_NE(looped.find(U("\r\nHibaüzenet: A weboldal kiszolgálója körbe irányít át (túl sok átirányítás), az "
                            "oldalhoz nem lehet eljutni: ") +
                          frm.fNavSiteLink + U(".\r\nTeendő: ")),
              UString::npos)
        << ToUtf8(looped);
    EXPECT_NE(looped.find(U("\r\nTechnikai részletek: Too many redirects")), UString::npos) << ToUtf8(looped);

    // An https address sent on to an http one: the client's own refusal.
    UString raw;
    try {
        ResolveRedirectTarget(u"https://lap:titkos-jelszo@127.0.0.1/arak", u"http://lap:titkos-jelszo@127.0.0.1/x");
        FAIL() << "the client followed an https to http redirect";
    } catch (const std::exception& e) {
        raw = ExceptionMessage(e);
    }
    const EUrlGetError error(raw, raw);
    EXPECT_EQ(ClassifyDownloadError(error), TDownloadErrorKind::Downgrade);
    const UString refused = DownloadErrorMessage(u"https://lap:titkos-jelszo@127.0.0.1/arak", error);
    EXPECT_EQ(refused.rfind(U("A weboldal kiszolgálója a biztonságos (https) címről titkosítatlan (http) címre "
                              "irányít át, ezt a program biztonsági okból nem követi: http://127.0.0.1/x.\r\nTeendő: "),
                            0),
              0u)
        << ToUtf8(refused);
    EXPECT_EQ(refused.find(u"titkos-jelszo"), UString::npos) << ToUtf8(refused);
    EXPECT_NE(refused.find(U("\r\nTechnikai részletek: ")), UString::npos) << ToUtf8(refused);
}

TEST_F(DownloadTest, UnreachableServerIsReportedWithTheAddress)
{
    const ClosedPort refusing;
    frm.fNavSiteLink = FromUtf8("http://127.0.0.1:" + refusing.Text() + "/arak");
    EXPECT_FALSE(frm.OldalLetolt());
    ASSERT_EQ(user->messages.size(), 1u);
    const UString prefix =
        U("Hiba történt a weboldal megnyitása közben:\r\n\r\n") + frm.fNavSiteLink + U("\r\n\r\nHibaüzenet: ");
    const UString& text = user->messages[0].text;
    EXPECT_EQ(user->messages[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(text.substr(0, prefix.size()), prefix) << ToUtf8(text);
    EXPECT_GT(text.size(), prefix.size()) << "the error's own message follows";
    EXPECT_FALSE(FileExists(frm.TempFile));
}

TEST_F(DownloadTest, PageFileThatCannotBeWrittenIsReported)
{
    LoopbackServer server([](const HttpRequest&) {
        HttpAnswer a;
        a.body = "<html></html>";
        return a;
    });
    frm.fNavSiteLink = server.UUrl("/");
    frm.TempFile = dir.Path(u"nincs-ilyen-mappa/2026_03_15.html");
    EXPECT_FALSE(frm.OldalLetolt());
    ASSERT_EQ(user->messages.size(), 1u);
    EXPECT_NE(user->messages[0].text.find(frm.TempFile), UString::npos) << ToUtf8(user->messages[0].text);
}

// A server on 127.0.0.1 that answers every request with a body of
// `length` bytes of which it sends `sent` at once and then one byte every
// `intervalMs`, until the body is done or the server is destroyed.
class TricklingServer {
public:
    TricklingServer(int length, int sent, int intervalMs)
        : fServer([=](const HttpRequest&) {
              HttpAnswer a;
              a.headers = {{"Content-Type", "text/html"}};
              a.body = std::string(static_cast<std::size_t>(length), 'x');
              a.dripAfter = static_cast<std::size_t>(sent);
              a.dripMs = intervalMs;
              return a;
          })
    {}
    UString Url() const { return FromUtf8(fServer.Url("/arak.html")); }

private:
    LoopbackServer fServer;
};

TEST(DownloadDeadline, AServerTooSlowToFinishFailsWithTheTimeOutWording)
{
    const UString timeOut = TranslateHttpErrorMessage(SocketErrorMessage(10060, u""));
    struct Case {
        const char* what;
        int length, sent, intervalMs;
    };
    const Case cases[] = {
        // Progress all the time, but the whole would take 40 s.
        {"one byte every 200 ms", 200, 0, 200},
        // One byte, then a silence shorter than the client's own time-outs.
        {"a byte and then silence", 100, 1, 50000},
    };
    for (const auto& c : cases) {
        TricklingServer server(c.length, c.sent, c.intervalMs);
        try {
            GetURLAsStream(server.Url(), false, true, u"", u"", u"", 0, 1500, nullptr);
            ADD_FAILURE() << c.what << ": the download succeeded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), timeOut) << c.what;
        }
    }
}

TEST(DownloadDeadline, AnAnswerWithinTheDeadlineComesWhole)
{
    TricklingServer server(20, 15, 1);
    UString contentType;
    auto stream = GetURLAsStream(server.Url(), false, true, u"", u"", u"", 0, 60000, &contentType);
    EXPECT_EQ(stream->Bytes(), std::string(20, 'x'));
    EXPECT_EQ(contentType, u"text/html");
    EXPECT_EQ(GetURLAsStreamDeadlineMs, 120000);
}

// The page's address may carry a user name and password: a download that
// runs out of time names the address without them; so does the refusal of
// the same address written without a scheme.
TEST(DownloadSecrets, AFailedDownloadDoesNotShowThePassword)
{
    class ShortDeadline : public TMainFrm {
    public:
        explicit ShortDeadline(TApplication& app) : TMainFrm(app) { DownloadDeadlineMs = 400; }
    };
    TempDir dir;
    CurrentDirGuard cwd(dir.Native());
    auto* user = new ScriptedUser;
    TApplication app{std::unique_ptr<TWindowBackend>(user)};
    ShortDeadline frm(app);
    frm.TempFile = dir.Path(u"arak.html");
    LoopbackServer server([](const HttpRequest&) {
        HttpAnswer a;
        a.delayMs = 2000;
        return a;
    });
    const std::string address = "127.0.0.1:" + std::to_string(server.Port()) + "/arak.html";
    const std::pair<std::string, const char*> cases[] = {
        {"http://", "nem válaszolt időben: 127.0.0.1:"},
        {"", "Invalid address"},
    };
    for (const auto& [scheme, reason] : cases) {
        SCOPED_TRACE(scheme);
        user->messages.clear();
        frm.fNavSiteLink = FromUtf8(scheme + "lap:titkos-jelszo@" + address);
        EXPECT_FALSE(frm.OldalLetolt());
        ASSERT_EQ(user->messages.size(), 1u);
        const UString& text = user->messages[0].text;
        EXPECT_NE(text.find(U(reason)), UString::npos) << ToUtf8(text);
        EXPECT_NE(text.find(u"\r\n\r\n" + FromUtf8(scheme + address) + u"\r\n\r\n"), UString::npos) << ToUtf8(text);
        EXPECT_EQ(text.find(u"titkos"), UString::npos) << ToUtf8(text);
    }
}

}  // namespace
}  // namespace qx
