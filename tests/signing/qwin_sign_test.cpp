// qwin-sign as the integrator runs it: a copy of the command with the
// installation settings file beside it, against a scripted service.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/app_version.h"
#include "sign_service.h"
#include "signing/sign_server.h"
#include "signing/sign_settings.h"
#include "signing/token_magic.h"
#include "test_support/run_command.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

const std::string UnsignedPdf = "%PDF-1.4\n% unsigned\n%%EOF\n";
const std::string OrderPage = "https://example.hu/alairas-rendeles";

class QwinSignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureAppVersion();
        std::filesystem::copy_file(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-sign", exe);
        WriteFileBytes(FromUtf8(pdf), UnsignedPdf);
    }

    // The settings file beside the copy, for the service.
    void configure(const SignService& service, int deadlineSeconds = 0)
    {
        IniFile ini(settingsFile());
        ini.WriteString(SignServerSection, u"BaseURL", service.BaseURL());
        ini.WriteString(SignServerSection, u"OrderPageURL", FromUtf8(OrderPage));
        if (deadlineSeconds > 0) ini.WriteInteger(SignServerSection, u"DeadlineSeconds", deadlineSeconds);
        ini.UpdateFile();
    }
    UString settingsFile() const { return dir.Path(u"qwin" + AppVersion->Progyear + u".ini"); }

    qx_test::CommandResult run(const std::vector<std::string>& args, const std::string& input = "")
    {
        return qx_test::RunCommand(exe, args, input);
    }

    TempDir dir;
    std::string exe = dir.Native() + "/qwin-sign";
    std::string pdf = dir.Native() + "/szamla.pdf";
};

}  // namespace

TEST_F(QwinSignTest, SignsAndPrintsTheAddress)
{
    SignService service(false);
    configure(service);
    qx_test::CommandResult r = run({"12345678-1-42", pdf, "--password-stdin"}, "jelsz\xC3\xB3\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, service.FileURL() + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), SignedPdf);
    auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3], "DELETE /files/alairt-1.pdf");
    HttpRequest post = service.Requests()[1];
    auto parts = ParseMultipart(post.Header("Content-Type"), post.body);
    bool sawPassword = false;
    for (const auto& p : parts)
        if (p.name == "password") {
            sawPassword = true;
            EXPECT_EQ(p.content, "amVsc3rDsw==");  // "jelszó" in UTF-8, without the line break
        }
    EXPECT_TRUE(sawPassword);
}

TEST_F(QwinSignTest, KeepOnServerWithSettingsElsewhere)
{
    SignService service(false);
    configure(service);
    std::filesystem::rename(ToUtf8(settingsFile()), dir.Native() + "/masik.ini");
    qx_test::CommandResult r =
        run({"--settings", dir.Native() + "/masik.ini", "12345678-1-42", pdf, "--keep-on-server"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(service.Calls().size(), 3u);
    EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), SignedPdf);
}

TEST_F(QwinSignTest, AFailureIsExitOneWithTheMessage)
{
    SignService service(false);
    service.token = ErrorAnswer(201);
    configure(service);
    qx_test::CommandResult r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("A pdf aláírása közben a következő hiba keletkezett: Nincs megrendelt aláírási "
                         "szolgáltatás az adószámhoz (12345678-1-42)! Hibakód: 201"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(OrderPage), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), UnsignedPdf);

    service.token = JsonAnswer("", 503, "Service Unavailable");
    r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("keletkezett: GetToken error: 503"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(OrderPage), std::string::npos) << r.err;
}

TEST_F(QwinSignTest, Usage)
{
    SignService service(false);
    configure(service);
    qx_test::CommandResult r = run({"--usage", "12345678-1-42"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "limit=10\nused=3\nleft=7\n");
    service.usage = ErrorAnswer(101);
    r = run({"--usage", "12345678-1-42"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Érvénytelen adószám (12345678-1-42)! Hibakód: 101"), std::string::npos) << r.err;
}

TEST_F(QwinSignTest, UsageAndSettingsErrorsAreExitTwo)
{
    SignService service(false);
    // No settings file: reported as such, nothing is sent.
    qx_test::CommandResult r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("A beállítási fájl nem olvasható: " + ToUtf8(settingsFile()) + ": nem létezik"),
              std::string::npos)
        << r.err;
    // Not configured: nothing is sent.
    WriteFileBytes(settingsFile(), "[Local InterBase]\r\nPath=/adat/\r\n");
    r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("nincs beállítva"), std::string::npos) << r.err;

    configure(service);
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"12345678-1-42"},
        {"12345678-1-42", pdf, "extra"},
        {"12345678-1-42", pdf, "--bogus"},
        {"--usage"},
        {"--usage", "12345678-1-42", "--keep-on-server"},
        {"--settings"},
        {"--settings", dir.Native() + "/nincs.ini", "12345678-1-42", pdf},
        {"12345678-1-42", dir.Native() + "/nincs.pdf"},
    };
    for (const auto& args : wrong) {
        r = run(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty());
    }
    IniFile ini(settingsFile());
    ini.WriteString(SignServerSection, u"BaseURL", u"http://sign.example.hu/api/");
    ini.UpdateFile();
    r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("BaseURL"), std::string::npos) << r.err;
    EXPECT_TRUE(service.Calls().empty());
    EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), UnsignedPdf);

    r = run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: qwin-sign"), std::string::npos);
}

// The proxy of the settings file, its password set protected by qwin-settings.
TEST_F(QwinSignTest, ThroughTheProxyOfTheSettingsFile)
{
    LoopbackProxy proxy("anna", "Pr0xy-jelszo");
    SignService service(false);
    configure(service);
    IniFile ini(settingsFile());
    ini.WriteString(InternetConnectionSection, u"ProxyServerEnable", u"1");
    ini.WriteString(InternetConnectionSection, u"ProxyServerBasicAuthentication", u"1");
    ini.WriteString(InternetConnectionSection, u"ProxyServerAddress", u"127.0.0.1");
    ini.WriteInteger(InternetConnectionSection, u"ProxyServerPort", proxy.Port());
    ini.WriteString(InternetConnectionSection, u"ProxyServerUsername", u"anna");
    ini.UpdateFile();
    auto set = qx_test::RunCommand(std::string(TARVELO_BINARY_DIR) + "/bin/qwin-settings",
                                   {"set", ToUtf8(settingsFile()), "InternetConnection", "ProxyServerPassword", "-"},
                                   "Pr0xy-jelszo\n");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(ReadFileBytes(settingsFile()).find("Pr0xy"), std::string::npos);

    qx_test::CommandResult r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), SignedPdf);
    auto seen = proxy.Requests();
    EXPECT_EQ(seen.size(), 4u);
    for (const auto& request : seen) {
        EXPECT_EQ(request.target.rfind(service.Origin() + "/", 0), 0u) << request.target;
        EXPECT_EQ(request.proxyAuthorization, "Basic YW5uYTpQcjB4eS1qZWxzem8=");  // anna:Pr0xy-jelszo
    }
}

namespace {

HttpAnswer Redirect(int status, const std::string& location)
{
    HttpAnswer a;
    a.status = status;
    a.reason = "Redirect";
    a.headers = {{"Location", location}, {"Content-Type", "text/plain"}};
    return a;
}

// The calls without the DELETE of the signed copy.
bool Deleted(SignService& service)
{
    for (const auto& call : service.Calls())
        if (call.rfind("DELETE ", 0) == 0) return true;
    return false;
}

}  // namespace

// An error page labelled application/pdf, or a PDF cut short: the original
// stays, so does the service's signed copy, and the message says why.
TEST_F(QwinSignTest, OnlyARealPdfReplacesTheOriginal)
{
    const std::string bodies[] = {
        "<!DOCTYPE html><html><body>Munkamenet lejárt</body></html>\n",
        "%PDF-1.7\n% signed\n1 0 obj << /Type /Sig >>",  // no end marker
        "  <html>%PDF-1.7 %%EOF</html>",
    };
    for (const std::string& body : bodies) {
        SignService service(false);
        service.download = PdfAnswer(body);
        configure(service);
        qx_test::CommandResult r = run({"12345678-1-42", pdf});
        EXPECT_EQ(r.exitCode, 1) << body;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("nem PDF"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("az aláíratlan fájl változatlan"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), UnsignedPdf);
        EXPECT_FALSE(Deleted(service));
    }
    // White space before the header is allowed.
    SignService service(false);
    service.download = PdfAnswer("\r\n" + SignedPdf);
    configure(service);
    qx_test::CommandResult r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), "\r\n" + SignedPdf);
    EXPECT_TRUE(Deleted(service));
}

// Requests go to the configured service only: a redirect of the upload
// (307 keeps the body), a redirect of a GET to another host or to a file,
// and a signed-file address on another host send nothing there.
TEST_F(QwinSignTest, NothingGoesToAnotherHost)
{
    struct Case {
        const char* what;
        std::function<void(SignService&, const std::string& other)> script;
        const char* reason;
    } cases[] = {
        {"upload 307 elsewhere",
         [](SignService& s, const std::string& o) { s.sign = Redirect(307, o + "/api/signPdf"); },
         "átirányítás elutasítva"},
        {"upload 308 on the same host",
         [](SignService& s, const std::string&) { s.sign = Redirect(308, s.Origin() + "/api/signPdf2"); },
         "átirányítás elutasítva"},
        {"token 302 elsewhere",
         [](SignService& s, const std::string& o) { s.token = Redirect(302, o + "/api/getToken/1"); },
         "átirányítás elutasítva"},
        {"signed file on another host",
         [](SignService& s, const std::string& o) {
             s.sign = JsonAnswer(R"({"result":"SUCCESS","file":")" + o + R"(/files/alairt-1.pdf"})");
         },
         "más gépre mutat"},
        {"download 302 elsewhere",
         [](SignService& s, const std::string& o) { s.download = Redirect(302, o + "/files/alairt-1.pdf"); },
         "átirányítás elutasítva"},
        {"download 301 to a file",
         [](SignService& s, const std::string&) { s.download = Redirect(301, "file:///etc/passwd"); },
         "átirányítás elutasítva"},
    };
    for (const auto& c : cases) {
        LoopbackServer other([](const HttpRequest&) { return PdfAnswer(SignedPdf); }, "127.0.0.2");
        SignService service(false);
        c.script(service, "http://127.0.0.2:" + std::to_string(other.Port()));
        configure(service);
        WriteFileBytes(FromUtf8(pdf), UnsignedPdf);
        qx_test::CommandResult r = run({"12345678-1-42", pdf, "--password-stdin"}, "titok\n");
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        EXPECT_TRUE(other.Requests().empty()) << c.what;
        EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), UnsignedPdf) << c.what;
        int uploads = 0;
        for (const auto& call : service.Calls()) uploads += call.rfind("POST ", 0) == 0;
        EXPECT_LE(uploads, 1) << c.what;
        EXPECT_FALSE(Deleted(service)) << c.what;
    }
}

// A GET may be redirected on the service's own scheme, host and port; a
// loop ends with its reason.
TEST_F(QwinSignTest, ARedirectLoopEndsWithItsReason)
{
    SignService service(false);
    service.token = Redirect(302, service.Origin() + "/api/getToken/12345678-1-42");
    configure(service);
    qx_test::CommandResult r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("GetToken error: -1 (átirányítás elutasítva"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("túl sok átirányítás"), std::string::npos) << r.err;
    EXPECT_EQ(service.Calls().size(), 11u);
}

// A service that sends its answer a byte at a time is cut off at the deadline.
TEST_F(QwinSignTest, ADrippingServiceEndsAtTheDeadline)
{
    SignService service(false);
    service.download = PdfAnswer(SignedPdf + std::string(2000, ' '));
    service.download.dripMs = 400;
    configure(service, 2);
    qx_test::CommandResult r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("GetSignedPDF error: -1 (időtúllépés"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), UnsignedPdf);
    EXPECT_FALSE(Deleted(service));

    // The deadline is a positive number of seconds.
    IniFile ini(settingsFile());
    ini.WriteString(SignServerSection, u"DeadlineSeconds", u"0");
    ini.UpdateFile();
    r = run({"12345678-1-42", pdf});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("DeadlineSeconds"), std::string::npos) << r.err;
}

// Every -1 says why.
TEST_F(QwinSignTest, EveryFailureWithoutStatusHasItsReason)
{
    struct Case {
        const char* what;
        std::function<void(SignService&)> script;
        const char* message;
    } cases[] = {
        {"truncated",
         [](SignService& s) {
             s.download = PdfAnswer(SignedPdf);
             s.download.headers.push_back({"Content-Length", "100000"});
         },
         "GetSignedPDF error: -1 (a válasz csonka"},
        {"too large",
         [](SignService& s) {
             s.download = PdfAnswer(SignedPdf);
             s.download.headers.push_back({"Content-Length", std::to_string(MaxSignedPdfBytes + 1)});
         },
         "GetSignedPDF error: -1 (a válasz túl nagy"},
        {"closed without a word", [](SignService& s) { s.token.noAnswer = true; }, "GetToken error: -1 ("},
    };
    for (const auto& c : cases) {
        SignService service(false);
        c.script(service);
        configure(service);
        qx_test::CommandResult r = run({"12345678-1-42", pdf});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFileBytes(FromUtf8(pdf)), UnsignedPdf) << c.what;
    }
    // A folder given as the PDF is not a file, and nothing is sent.
    SignService service(false);
    configure(service);
    qx_test::CommandResult r = run({"12345678-1-42", dir.Native()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("nem fájl, hanem mappa"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("file not found"), std::string::npos) << r.err;
    EXPECT_TRUE(service.Calls().empty());
}

TEST_F(QwinSignTest, UsageFiguresAreCheckedAndKeptWhole)
{
    SignService service(false);
    configure(service);
    service.usage = JsonAnswer(R"({"result":"SUCCESS","limit":9000000000,"used":"4294967296"})");
    qx_test::CommandResult r = run({"--usage", "12345678-1-42"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "limit=9000000000\nused=4294967296\nleft=4705032704\n");
    const char* malformed[] = {
        R"({"result":"SUCCESS","limit":1e30,"used":3})",
        R"({"result":"SUCCESS","limit":10,"used":-3})",
        R"({"result":"SUCCESS","limit":18446744073709551615,"used":0})",
        R"({"result":"SUCCESS","limit":"10x","used":0})",
        R"({"result":"SUCCESS","limit":10.5,"used":0})",
        R"({"result":"SUCCESS","limit":10})",
    };
    for (const char* answer : malformed) {
        service.usage = JsonAnswer(answer);
        r = run({"--usage", "12345678-1-42"});
        EXPECT_EQ(r.exitCode, 1) << answer;
        EXPECT_EQ(r.out, "") << answer;
        EXPECT_NE(r.err.find("GetUsage error: -1 (hibás válasz"), std::string::npos) << answer << ": " << r.err;
    }
}

// The PDF named through a link, its target owned by another user with mode
// 0640: the link stays, the target is signed, owner and mode are kept.
TEST_F(QwinSignTest, ALinkedPdfOfAnotherOwnerIsSignedInPlace)
{
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    std::filesystem::create_directory(dir.Native() + "/valodi");
    const std::string target = dir.Native() + "/valodi/szamla.pdf";
    WriteFileBytes(FromUtf8(target), UnsignedPdf);
    ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = dir.Native() + "/link.pdf";
    std::filesystem::create_symlink("valodi/szamla.pdf", link);

    SignService service(false);
    configure(service);
    qx_test::CommandResult r = run({"12345678-1-42", link});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "valodi/szamla.pdf");
    EXPECT_EQ(ReadFileBytes(FromUtf8(target)), SignedPdf);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Native() + "/valodi"))
        EXPECT_EQ(entry.path().filename(), "szamla.pdf");  // no temporary file left
}
