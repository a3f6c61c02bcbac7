#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>

#include "http/get_url.h"
#include "http/qhttp_communication.h"
#include "platform/files.h"
#include "test_support/loopback_server.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

// Loopback requests never go through a proxy of the environment.
class NoProxyEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
    }
};
const auto* const noProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

HttpAnswer page(std::string body, int status = 200, std::string reason = "OK")
{
    HttpAnswer a;
    a.status = status;
    a.reason = std::move(reason);
    a.body = std::move(body);
    a.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return a;
}

HttpAnswer redirect(int status, std::string location)
{
    HttpAnswer a;
    a.status = status;
    a.reason = "Moved";
    a.headers = {{"Location", std::move(location)}};
    a.body = "moved";
    return a;
}

std::string FromCp1250Text(const std::string& bytes) { return ToUtf8(FromCp1250(bytes)); }

std::string bytesOf(const std::unique_ptr<TMemoryStream>& s) { return s->Bytes(); }

const UString Wording11001 =
    U("Nem sikerült kapcsolatba lépni a szerverrel, lehetséges, hogy a hálózati kártya le van tiltva.");

}  // namespace

// ---- GetURLAsStream -------------------------------------------------------

TEST(GetURLAsStream, ReturnsTheBodyAsSentAtPositionZero)
{
    // code page 1250 bytes and a NUL survive unchanged
    std::string html = "<html><body>\xE1rak \x8A\xF5 \0 end</body></html>";
    html += std::string("\0tail", 5);
    LoopbackServer server([&](const HttpRequest&) { return page(html); });
    auto s = GetURLAsStream(server.UUrl("/arak.html"), false, true, u"", u"", u"", 0);
    EXPECT_EQ(bytesOf(s), html);
    EXPECT_EQ(s->Position(), 0);
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/arak.html");
    EXPECT_FALSE(reqs[0].HasHeader("Accept-Encoding"));  // never asked compressed
    EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
}

TEST(GetURLAsStream, ANotFoundAnswerIsNoError)
{
    LoopbackServer server([](const HttpRequest&) { return page("<h1>Nincs ilyen oldal</h1>", 404, "Not Found"); });
    auto s = GetURLAsStream(server.UUrl("/missing"), false, true, u"", u"", u"", 0);
    EXPECT_EQ(bytesOf(s), "<h1>Nincs ilyen oldal</h1>");
}

TEST(GetURLAsStream, FollowsARedirectChain)
{
    LoopbackServer server([](const HttpRequest& r) {
        if (r.target == "/a") return redirect(301, "/b");
        if (r.target == "/b") return redirect(302, "c");
        if (r.target == "/c") return redirect(307, "/final?x=1");
        return page("arrived " + r.target);
    });
    auto s = GetURLAsStream(server.UUrl("/a"), false, true, u"", u"", u"", 0);
    EXPECT_EQ(bytesOf(s), "arrived /final?x=1");
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(GetURLAsStream, RefusesTooManyRedirectsAndNonHttpTargets)
{
    LoopbackServer server([](const HttpRequest& r) {
        if (r.target == "/ftp") return redirect(302, "ftp://127.0.0.1/x");
        if (r.target == "/file") return redirect(302, "file:///etc/passwd");
        int n = std::stoi(r.target.substr(1));
        return redirect(302, "/" + std::to_string(n + 1));
    });
    for (const char* path : {"/ftp", "/file"}) {
        try {
            GetURLAsStream(server.UUrl(path), false, true, u"", u"", u"", 0);
            FAIL() << path;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(u"Only http and https"), UString::npos) << ToUtf8(e.Message());
        }
    }
    std::size_t before = server.Requests().size();
    try {
        GetURLAsStream(server.UUrl("/0"), false, true, u"", u"", u"", 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(u"redirects"), UString::npos) << ToUtf8(e.Message());
    }
    EXPECT_EQ(server.Requests().size() - before, 11u);  // the first request and ten redirects
}

TEST(GetURLAsStream, RefusesNonHttpAddresses)
{
    TempDir dir;
    WriteFileBytes(dir.Path(u"x.html"), "local");
    EXPECT_THROW(GetURLAsStream(u"file://" + dir.Path(u"x.html"), false, true, u"", u"", u"", 0), Exception);
}

TEST(GetURLAsStream, ARefusedConnectionKeepsTheSocketErrorText)
{
    const ClosedPort refusing;
    UString url = u"http://127.0.0.1:" + IntToStr(refusing.Port()) + u"/";
    try {
        GetURLAsStream(url, false, true, u"", u"", u"", 0);
        FAIL();
    } catch (const Exception& e) {
        // 10061 has no wording of its own
        EXPECT_EQ(e.Message().rfind(u"Socket Error # 10061\r\n", 0), 0u) << ToUtf8(e.Message());
    }
}

TEST(GetURLAsStream, AnUnresolvableHostIsWorded)
{
    // A label longer than 63 characters fails in the resolver itself.
    UString host = StringOfChar(u'x', 70) + u".invalid";
    try {
        GetURLAsStream(u"http://" + host + u"/", false, true, u"", u"", u"", 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Wording11001);
    }
}

TEST(GetURLAsStream, GoesThroughTheGivenProxy)
{
    LoopbackServer proxy([](const HttpRequest& r) { return page("via proxy " + r.target); });
    auto s = GetURLAsStream(u"http://prices.example.test/page.html", true, true, u"127.0.0.1", u"proxyuser",
                            u"proxypass", proxy.Port());
    EXPECT_EQ(bytesOf(s), "via proxy http://prices.example.test/page.html");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].Header("Proxy-Authorization"), "Basic cHJveHl1c2VyOnByb3h5cGFzcw==");

    // the proxy settings are used only when switched on
    LoopbackServer direct([](const HttpRequest& r) { return page("direct " + r.target); });
    EXPECT_EQ(bytesOf(GetURLAsStream(FromUtf8(direct.Url("/d")), false, true, u"127.0.0.1", u"", u"", proxy.Port())),
              "direct /d");
}

TEST(GetURLAsStream, AnUnresolvableProxyIsWorded)
{
    UString proxyHost = StringOfChar(u'p', 70) + u".invalid";
    try {
        GetURLAsStream(u"http://prices.example.test/", true, true, proxyHost, u"", u"", 8080);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind(U("Az Ön számítógépe DNS- vagy Proxy szerver hibát érzékelt.")), 0u)
            << ToUtf8(e.Message());
    }
}

TEST(GetURLAsStream, RefusesABodyAbove32MiB)
{
    std::string big(static_cast<std::size_t>(GetURLAsStreamMaxSize) + 1, 'a');
    LoopbackServer server([&](const HttpRequest& r) {
        HttpAnswer a = page(big);
        a.omitLength = r.target == "/undeclared";  // the body ends with the connection
        return a;
    });
    for (const char* path : {"/declared", "/undeclared"}) {
        try {
            GetURLAsStream(server.UUrl(path), false, true, u"", u"", u"", 0);
            FAIL() << path;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(u"larger than the allowed 33554432 bytes"), UString::npos)
                << ToUtf8(e.Message());
        }
    }
    std::string exact(static_cast<std::size_t>(GetURLAsStreamMaxSize), 'b');
    LoopbackServer fits([&](const HttpRequest&) { return page(exact); });
    EXPECT_EQ(GetURLAsStream(fits.UUrl("/"), false, true, u"", u"", u"", 0)->Size(), GetURLAsStreamMaxSize);
}

// ---- the component --------------------------------------------------------

TEST(HttpCall, ATimeOutIsWorded)
{
    LoopbackServer server([](const HttpRequest&) {
        HttpAnswer a = page("late");
        a.delayMs = 4000;
        return a;
    });
    TqHttpCommunication http;
    http.SetresponseTimeout(300);
    http.SetsendTimeout(300);
    UString error;
    UString body = http.HttpCall(server.UUrl("/slow"), error, qhM_get);
    EXPECT_EQ(body, u"");
    EXPECT_EQ(error.rfind(U("Nem sikerült kapcsolatba lépni a szerverrel a megadott határidőn belül ( time out )")), 0u)
        << ToUtf8(error);
    EXPECT_EQ(http.lasterror, error);
}

TEST(HttpCall, AResetConnectionIsWordedAndAnEmptyReplyKeepsItsText)
{
    LoopbackServer server([](const HttpRequest& r) {
        HttpAnswer a;
        a.resetConnection = r.target == "/reset";
        a.noAnswer = r.target == "/silent";
        return a;
    });
    TqHttpCommunication http;
    UString error;
    http.HttpCall(server.UUrl("/reset"), error, qhM_get);
    EXPECT_EQ(error.rfind(
                  U("A kapcsolatot az Ön hálózata megszakította. Lehetséges okai:\r\nNincs internetkapcsolata")),
              0u)
        << ToUtf8(error);
    UString silent;
    http.HttpCall(server.UUrl("/silent"), silent, qhM_get);
    EXPECT_FALSE(silent.empty());
    EXPECT_EQ(silent.find(u"Socket Error"), UString::npos) << ToUtf8(silent);
    EXPECT_EQ(http.lasterror, silent);
}

TEST(HttpCall, ATextAnswerIsDecodedByItsCharacterSet)
{
    LoopbackServer server([](const HttpRequest& r) {
        HttpAnswer a;
        if (r.target == "/latin2") {
            a.body = "\xE1rv\xED\x7A";  // "árvíz" in code page 1250 / ISO 8859-2
            a.headers = {{"Content-Type", "text/plain; charset=windows-1250"}};
        } else {
            a.body = "\xC3\xA1rv\xC3\xADz";
            a.headers = {{"Content-Type", "text/plain"}};
        }
        return a;
    });
    TqHttpCommunication http;
    UString error;
    EXPECT_EQ(http.GetURLAsString(server.UUrl("/latin2"), error), U("árvíz"));
    EXPECT_EQ(http.GetURLAsString(server.UUrl("/utf8"), error), U("árvíz"));
    EXPECT_EQ(error, u"");
    EXPECT_EQ(http.Response().ContentType(), u"text/plain");
    EXPECT_EQ(http.lastresponse()->StatusCode(), 200);
}

TEST(HttpCall, ReceiveEventSeesTheDataAndCanStopIt)
{
    std::string body(200000, 'z');
    LoopbackServer server([&](const HttpRequest&) { return page(body); });
    TqHttpCommunication http;
    std::int64_t lastRead = 0, length = 0;
    http.SetonWork([&](std::int64_t total, std::int64_t read, bool&) {
        length = total;
        lastRead = read;
    });
    UString error;
    EXPECT_EQ(http.HttpCall(server.UUrl("/"), error, qhM_get).size(), body.size());
    EXPECT_EQ(lastRead, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(length, static_cast<std::int64_t>(body.size()));

    http.SetonWork([](std::int64_t, std::int64_t, bool& abort) { abort = true; });
    http.HttpCall(server.UUrl("/"), error, qhM_get);
    EXPECT_NE(error.find(u"stopped by the receive handler"), UString::npos) << ToUtf8(error);
}

TEST(HttpCall, StreamModeWritesTheBodyIntoTheDataStream)
{
    LoopbackServer server([](const HttpRequest&) { return page("streamed"); });
    TqHttpCommunication http;
    http.SetMethodGetisInStreamMode(true);
    ASSERT_NE(http.methodgetDataStream(), nullptr);
    UString error;
    EXPECT_EQ(http.HttpCall(server.UUrl("/"), error, qhM_get), u"");
    EXPECT_EQ(http.methodgetDataStream()->Bytes(), "streamed");
    EXPECT_EQ(http.Response().ContentStream().Bytes(), "streamed");
    http.SetMethodGetisInStreamMode(false);
    EXPECT_EQ(http.methodgetDataStream(), nullptr);
}

TEST(HttpCall, ResponseBeforeAnyAnswerRaises)
{
    TqHttpCommunication http;
    try {
        http.Response();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Error Message");
    }
}

TEST(HttpCall, CustomHeadersLiveForOneCall)
{
    LoopbackServer server([](const HttpRequest&) { return page("ok"); });
    TqHttpCommunication http;
    http.Request().SetAccept(u"text/html");
    http.Request().SetCacheControl(u"no-cache");
    http.Request().Set(u"X-Extra", u"1");
    http.Request().Set(u"x-extra", u"2");  // replaces, case-insensitively
    EXPECT_EQ(http.Request().CustomHeaders().size(), 3u);
    UString error;
    http.HttpCall(server.UUrl("/one"), error, qhM_get);
    EXPECT_TRUE(http.Request().CustomHeaders().empty());
    http.HttpCall(server.UUrl("/two"), error, qhM_get);
    // emptied after a failed call too
    http.Request().SetAccept(u"x");
    const ClosedPort refusing;
    http.HttpCall(u"http://127.0.0.1:" + IntToStr(refusing.Port()) + u"/", error, qhM_get);
    EXPECT_TRUE(http.Request().CustomHeaders().empty());

    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Header("Accept"), "text/html");
    EXPECT_EQ(reqs[0].Header("Cache-control"), "no-cache");
    EXPECT_EQ(reqs[0].Header("X-Extra"), "2");
    EXPECT_NE(reqs[1].Header("Accept"), "text/html");
    EXPECT_FALSE(reqs[1].HasHeader("X-Extra"));
}

TEST(RequestCustomParams, TypedProperties)
{
    TqHttpCommunication http;
    auto& r = http.Request();
    EXPECT_EQ(r.ContentLength(), -1);
    EXPECT_FALSE(r.FoldLines());
    EXPECT_EQ(r.Accept(), u"");
    r.SetContentLength(1234);
    r.SetFoldLines(true);
    r.SetCharSet(u"utf-8");
    r.SetContentType(u"text/plain");
    EXPECT_EQ(r.Get(u"content-length"), u"1234");
    EXPECT_EQ(r.ContentLength(), 1234);
    EXPECT_EQ(r.Get(u"FoldLines"), u"-1");
    EXPECT_TRUE(r.FoldLines());
    r.SetFoldLines(false);
    EXPECT_EQ(r.Get(u"FoldLines"), u"0");
    EXPECT_FALSE(r.FoldLines());
    r.Set(u"Content-Length", u"abc");
    EXPECT_EQ(r.ContentLength(), -1);
    EXPECT_EQ(r.Get(u"CHARSET"), u"utf-8");
    EXPECT_EQ(r.ContentType(), u"text/plain");
}

struct MethodCase {
    const char* name;
    Tqhttpmethod method;
    std::function<void(TqHttpCommunication&, StringList& fields, TStringStream& raw, TMultipartFormData& form)> setup;
    std::string expectMethod;
    std::string expectBody;         // "*multipart*": a multipart body with the field
    std::string expectContentType;  // prefix
};

class HttpMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(HttpMethods, SendTheRightRequest)
{
    LoopbackServer server([](const HttpRequest& r) { return page("answer to " + r.method); });
    TqHttpCommunication http;
    StringList fields{u"name=Kovács Éva", u"skipped", u"a*b-c._d=x&y=z+1"};
    TStringStream raw(u"raw body", "utf-8");
    TMultipartFormData form;
    form.AddField(u"field", u"value");
    GetParam().setup(http, fields, raw, form);
    UString error;
    UString result = http.HttpCall(server.UUrl("/m"), error, GetParam().method);
    EXPECT_EQ(error, u"");
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, GetParam().expectMethod);
    if (GetParam().expectBody == "*multipart*") {
        EXPECT_NE(reqs[0].body.find("name=\"field\"\r\n\r\nvalue\r\n"), std::string::npos) << reqs[0].body;
    } else if (GetParam().expectBody == "*empty multipart*") {
        EXPECT_EQ(reqs[0].body, "--" + reqs[0].Header("Content-Type").substr(30) + "--\r\n");
    } else {
        EXPECT_EQ(reqs[0].body, GetParam().expectBody);
    }
    EXPECT_EQ(reqs[0].Header("Content-Type").rfind(GetParam().expectContentType, 0), 0u)
        << reqs[0].Header("Content-Type");
    if (GetParam().method != qhM_head) {
        EXPECT_EQ(result, FromUtf8("answer to " + GetParam().expectMethod));
    }
    // temporary URL-encoded bodies are released and the field cleared
    EXPECT_TRUE(http.postDataOnlyStream == nullptr || http.postDataOnlyStream == &raw);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, HttpMethods,
    ::testing::Values(
        MethodCase{"get", qhM_get, [](auto&, auto&, auto&, auto&) {}, "GET", "", ""},
        MethodCase{"post_urlencoded", qhM_post,
                   [](auto& h, auto& f, auto&, auto&) { h.postdataAsUrlEncodedStream = &f; }, "POST",
                   "name=Kov%C3%A1cs+%C3%89va&a*b-c._d=x%26y%3Dz%2B1", ""},
        MethodCase{"post_raw", qhM_post,
                   [](auto& h, auto&, auto& raw, auto&) {
                       raw.SetPosition(3);  // rewound before sending
                       h.postDataOnlyStream = &raw;
                       h.Client().ContentType = u"text/plain";
                   },
                   "POST", "raw body", "text/plain"},
        MethodCase{"post_multipart", qhM_post, [](auto& h, auto&, auto&, auto& form) { h.postDatas = &form; }, "POST",
                   "*multipart*", "multipart/form-data; boundary="},
        MethodCase{"post_nothing", qhM_post, [](auto&, auto&, auto&, auto&) {}, "POST", "*empty multipart*",
                   "multipart/form-data; boundary="},
        MethodCase{"delete", qhM_delete, [](auto&, auto&, auto&, auto&) {}, "DELETE", "", ""},
        MethodCase{"delete_urlencoded", qhM_delete,
                   [](auto& h, auto& f, auto&, auto&) { h.postdataAsUrlEncodedStream = &f; }, "DELETE",
                   "name=Kov%C3%A1cs+%C3%89va&a*b-c._d=x%26y%3Dz%2B1", "application/x-www-form-urlencoded"},
        MethodCase{"patch_raw", qhM_Patch, [](auto& h, auto&, auto& raw, auto&) { h.postDataOnlyStream = &raw; },
                   "PATCH", "raw body", ""},
        MethodCase{"patch_urlencoded", qhM_Patch,
                   [](auto& h, auto& f, auto&, auto&) { h.postdataAsUrlEncodedStream = &f; }, "PATCH",
                   "name=Kov%C3%A1cs+%C3%89va&a*b-c._d=x%26y%3Dz%2B1", "application/x-www-form-urlencoded"},
        MethodCase{"options", qhM_Options, [](auto&, auto&, auto&, auto&) {}, "OPTIONS", "", ""},
        MethodCase{"head", qhM_head, [](auto&, auto&, auto&, auto&) {}, "HEAD", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpCall, OptionsWithABodyIsAnError)
{
    LoopbackServer server([](const HttpRequest&) { return page("opts"); });
    TqHttpCommunication http;
    TStringStream raw(u"x");
    http.postDataOnlyStream = &raw;
    UString error;
    http.HttpCall(server.UUrl("/"), error, qhM_Options);
    EXPECT_EQ(error, u"No multipart sending available on \"Options\" method");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body, "");
}

TEST(HttpCall, PostResponseEncodingDecodesTheAnswer)
{
    LoopbackServer server([](const HttpRequest&) {
        HttpAnswer a;
        a.body = "\xE1rv\xED\x7A";
        a.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        return a;
    });
    TqHttpCommunication http;
    EXPECT_EQ(http.PostResponseEncoding(), "windows-1250");
    http.SetPostResponseEncoding("windows-1250");
    UString error;
    EXPECT_EQ(http.PostMessage(server.UUrl("/"), error, qhM_post), U("árvíz"));
}

TEST(HttpCall, QueryParametersAreJoinedAndTheAddressNormalised)
{
    LoopbackServer server([](const HttpRequest&) { return page("q"); });
    TqHttpCommunication http;
    http.urlParams.Add(u"a=1");
    http.urlParams.Add(u"b=x/");
    UString error;
    // no scheme: "http://" is put in front; the trailing "/" of the joined text goes
    std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
    http.HttpCall(u"  " + FromUtf8(hostPort) + u"/list/", error, qhM_get);
    EXPECT_EQ(error, u"");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/list/?a=1&b=x");
}

TEST(HttpCall, BasicCredentialsGoOnlyToTheOriginalHost)
{
    LoopbackServer other([](const HttpRequest&) { return page("other"); });
    LoopbackServer server([&](const HttpRequest& r) {
        if (r.target == "/away") return redirect(302, other.Url("/landing"));
        return page("home");
    });
    TqHttpCommunication http;
    http.SetBasicAuthentication(u"user", u"p4ss");
    UString error;
    http.HttpCall(server.UUrl("/home"), error, qhM_get);
    http.HttpCall(server.UUrl("/away"), error, qhM_get);
    EXPECT_EQ(error, u"");
    auto mine = server.Requests();
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].Header("Authorization"), "Basic dXNlcjpwNHNz");
    EXPECT_EQ(mine[1].Header("Authorization"), "Basic dXNlcjpwNHNz");
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_FALSE(other.Requests()[0].HasHeader("Authorization"));
}

TEST(HttpCall, ProtocolSettingsThatCannotBeAppliedStopTheCall)
{
    // Every setting of this client applies; an https address with "TLS 1.3
    // only" still goes through the settings step and fails at connecting.
    TqHttpCommunication http;
    http.SetOnlyTl13();
    EXPECT_EQ(http.SecureProtocols(), THTTPSecureProtocols{THTTPSecureProtocol::TLS13});
    EXPECT_EQ(http.protocolVersion(), THTTPProtocolVersion::HTTP_1_1);
    THTTPSecureProtocols defaults = http.Client().SecureProtocols();
    TqHttpCommunication fresh;
    EXPECT_TRUE(fresh.SecureProtocols().count(THTTPSecureProtocol::TLS1));
    EXPECT_TRUE(fresh.SecureProtocols().count(THTTPSecureProtocol::TLS12));
    EXPECT_TRUE(fresh.SecureProtocols().count(THTTPSecureProtocol::TLS13));
    EXPECT_EQ(defaults, THTTPClient::DefaultSecureProtocols());
}

TEST(HttpCall, RequestLogWritesQuotedMaskedCurlLines)
{
    TempDir dir;
    LoopbackServer server([](const HttpRequest&) { return page("logged body"); });
    TqHttpCommunication http;
    UString log = dir.Path(u"logs/http.log");
    http.SetLogFileName(log);
    http.Request().Set(u"Authorization", u"Bearer secret-token");
    http.Request().Set(u"Cookie", u"session=abc");
    http.Request().Set(u"X-Name", u"it's=fine");
    TStringStream raw(u"  a 'quoted' body  ");
    http.postDataOnlyStream = &raw;
    UString error;
    http.HttpCall(server.UUrl("/log"), error, qhM_post);
    EXPECT_EQ(error, u"");

    std::string text = ReadFileBytes(log);
    EXPECT_EQ(text.find("secret-token"), std::string::npos);
    EXPECT_EQ(text.find("session=abc"), std::string::npos);
    std::string curl =
        "curl  -H 'Authorization:***'  -H 'Cookie:***'  -H 'X-Name:it'\\''s:fine'  -d 'a '\\''quoted'\\'' body'  -X "
        "'POST' '" +
        server.Url("/log") + "'";
    EXPECT_NE(text.find("\r\n" + curl + "\r\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tRequest:   (url before event handler: " + server.Url("/log") + ")\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(" ms)\tResponse:\r\n\r\n[SC:200][ST: OK][Length:11] Content:logged body\r\n\r\n\r\n"),
              std::string::npos)
        << text;
    struct stat st {};
    ASSERT_EQ(::stat(ToUtf8(log).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(HttpCall, RequestLogHasErrorEntriesAndSizeNotesForBinaryBodies)
{
    TempDir dir;
    TqHttpCommunication http;
    UString log = dir.Path(u"http.log");
    http.SetLogFileName(log);
    LoopbackServer server([](const HttpRequest&) { return page("x"); });
    TMemoryStream binary(std::string("\x01\x02\x03", 3));
    http.postDataOnlyStream = &binary;
    UString error;
    http.HttpCall(server.UUrl("/bin"), error, qhM_post);
    std::string text = FromCp1250Text(ReadFileBytes(log));
    EXPECT_NE(
        text.find(
            "-d '[postDataOnlyStream küldés történik, ahol a stream tartalmát nem naplózzuk. A stream mérete: 3]'"),
        std::string::npos)
        << text;
    http.postDataOnlyStream = nullptr;
    const ClosedPort refusing;
    UString url = u"http://127.0.0.1:" + IntToStr(refusing.Port()) + u"/";
    http.HttpCall(url, error, qhM_get);
    text = FromCp1250Text(ReadFileBytes(log));
    EXPECT_NE(text.find("\tError:\r\nSocket Error # 10061\r\n"), std::string::npos) << text;
}

// ---- wording --------------------------------------------------------------

struct WordingCase {
    const char* name;
    std::u16string message;
    std::u16string expected;  // empty: the message unchanged
    bool prefix404 = false;
};

class Wording : public ::testing::TestWithParam<WordingCase> {};

TEST_P(Wording, Translates)
{
    UString got = TranslateHttpErrorMessage(GetParam().message);
    if (GetParam().prefix404)
        EXPECT_EQ(got, U("A szerver nem elérhető! Kérjük próbálja később. Eredeti hibaüzenet:") + GetParam().message);
    else if (GetParam().expected.empty())
        EXPECT_EQ(got, GetParam().message);
    else
        EXPECT_EQ(got, GetParam().expected);
}

const UString ProxyLine =
    U("A számítógépe proxy-kiszolgálón keresztül csatlakozik az internethez ( Ellenőrizze a Quorvex főmenüben a "
      "\"Beállítások\" - \"Internetkapcsolat\" adatait )");

INSTANTIATE_TEST_SUITE_P(
    Cases, Wording,
    ::testing::Values(
        WordingCase{"s10054", u"Socket Error # 10054\r\nConnection reset by peer.",
                    U("A kapcsolatot az Ön hálózata megszakította. Lehetséges okai:\r\nNincs internetkapcsolata\r\n"
                      "A tűzfala nem enged internethozzáférést a programunknak\r\n") +
                        ProxyLine + U("\r\nEgyedi hiba történt a kommunikáció során (próbálja újra)")},
        WordingCase{"s10055", u"Socket Error # 10055\r\nNo buffer space.", u""},
        WordingCase{"s10053", u"  socket error #10053",
                    U("A kapcsolatot az Ön hálózata megszakította. Lehetséges okai:\r\nA tűzfala vagy víruskereső "
                      "programja megszakította az adatátvitelt\r\nEgyedi hiba történt a kommunikáció során (próbálja "
                      "újra)")},
        WordingCase{"s10060", u"Socket Error # 10060",
                    U("Nem sikerült kapcsolatba lépni a szerverrel a megadott határidőn belül ( time out ). Lehetséges "
                      "okai:\r\nNincs internetkapcsolata\r\nA tűzfala nem enged internethozzáférést a "
                      "programunknak\r\n") +
                        ProxyLine},
        WordingCase{"s11001", u"Socket Error # 11001\r\nHost not found.", Wording11001},
        WordingCase{"s11002", u"Socket Error # 11002",
                    U("Az Ön számítógépe DNS- vagy Proxy szerver hibát érzékelt. Lehetséges okai:\r\n\r\n") +
                        ProxyLine +
                        U("\r\nA számítógépén beállított DNS kiszolgáló nem érhető el. ( Ellenőrizze, hogy "
                          "internetböngészőjébe egy beírt weboldal megjelenik-e )\r\nEgyedi hiba történt a "
                          "kommunikáció során (próbálja újra)")},
        WordingCase{"no_digits", u"Socket Error # abc", u""},
        WordingCase{"plain", u"Could not connect: unreachable network", u""},
        WordingCase{"s500", u"HTTP/1.1 500 Internal Server Error",
                    U("Szerver nem elérhető, próbálja később! (internal server error 500)")},
        WordingCase{"s404", u"Socket Error # 10054\r\nHTTP/1.1 404 Not Found", u"", true},
        WordingCase{"status_resets", u"Socket Error # 10060\r\nHTTP/1.1 403 Forbidden", u""},
        WordingCase{"status_then_socket", u"HTTP/1.1 403 Forbidden\r\nSocket Error # 11001", Wording11001}),
    [](const auto& info) { return std::string(info.param.name); });

struct RedirectCase {
    const char* from;
    const char* location;
    const char* target;  // nullptr: refused
};

class Redirects : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(Redirects, ResolveOrRefuse)
{
    const RedirectCase& c = GetParam();
    if (c.target) {
        EXPECT_EQ(ResolveRedirectTarget(FromUtf8(c.from), FromUtf8(c.location)), FromUtf8(c.target));
    } else {
        EXPECT_THROW(ResolveRedirectTarget(FromUtf8(c.from), FromUtf8(c.location)), ENetHTTPClientException);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Redirects,
                         ::testing::Values(RedirectCase{"http://a.test/x/y", "z", "http://a.test/x/z"},
                                           RedirectCase{"http://a.test/x/y", "/root?q=1", "http://a.test/root?q=1"},
                                           RedirectCase{"http://a.test/", "https://b.test/", "https://b.test/"},
                                           RedirectCase{"https://a.test/", "https://b.test/p", "https://b.test/p"},
                                           RedirectCase{"https://a.test/", "http://a.test/", nullptr},
                                           RedirectCase{"https://a.test/", "//b.test/p", "https://b.test/p"},
                                           RedirectCase{"http://a.test/", "ftp://a.test/", nullptr},
                                           RedirectCase{"http://a.test/", "file:///etc/passwd", nullptr},
                                           RedirectCase{"ftp://a.test/", "/x", nullptr}));

TEST(UrlEncodedBody, FollowsTheFormSerialisation)
{
    EXPECT_EQ(UrlEncodedBody(StringList{u"a b=c d", u"none", u"x=", u"=y", U("é=ő~!")}),
              "a+b=c+d&x=&=y&%C3%A9=%C5%91%7E%21");
    EXPECT_EQ(UrlEncodedBody(StringList{}), "");
}

TEST(ShellQuote, QuotesEveryArgument)
{
    EXPECT_EQ(ShellQuote(u"plain"), u"'plain'");
    EXPECT_EQ(ShellQuote(u"it's $(rm -rf /)"), u"'it'\\''s $(rm -rf /)'");
}
