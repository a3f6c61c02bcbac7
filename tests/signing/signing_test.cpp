// The signing-service client against a scripted service on 127.0.0.1.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "diag/logger.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/aes_crypt.h"
#include "settings/qwin_settings.h"
#include "sign_service.h"
#include "signing/sign_messages.h"
#include "signing/sign_server.h"
#include "signing/sign_settings.h"
#include "signing/token_magic.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

// Loopback requests never go through a proxy of the environment.
class NoProxyEnvironment : public ::testing::Environment {
public:
    // Runs once before any test. unsetenv changes this process's environment, which every later
    // client inherits. The proxy test sets its proxy through the settings instead.
    void SetUp() override
    {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                              "no_proxy", "NO_PROXY"})
            ::unsetenv(v);
    }
};
// The namespace-scope initializer registers the environment before the test runner starts, and
// gtest takes ownership of the pointer.
const auto* const noProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

const std::string UnsignedPdf = "%PDF-1.4\n% unsigned\n%%EOF\n";
const UString Tax = u"12345678-1-42";

// The trace file in the program folder, present for the life of the object.
class TraceFile {
public:
    // An empty log file is what turns tracing on for clients built afterwards, as the tracing test
    // checks. The destructor removes it so that later tests run without tracing.
    TraceFile() : fPath(ExtractFilePath(ExeName()) + u"quorvexeszamla.log") { WriteFileBytes(fPath, ""); }
    ~TraceFile() { DeleteFile(fPath); }
    std::string Text() const { return ReadFileBytes(fPath); }
    // Builds the same name as the constructor, so SetUp can delete a leftover file without
    // creating an object.
    static UString Path() { return ExtractFilePath(ExeName()) + u"quorvexeszamla.log"; }

private:
    UString fPath;
};

class SigningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with no trace file and a fresh unsigned PDF in its own temporary
        // folder.
        DeleteFile(TraceFile::Path());
        WriteFileBytes(pdf, UnsignedPdf);
    }

    // Only the service and order page addresses are set; the proxy fields keep their defaults.
    TSignServerSettings settingsFor(const SignService& service)
    {
        TSignServerSettings s;
        s.BaseURL = service.BaseURL();
        s.OrderPageURL = u"https://example.hu/rendeles";
        return s;
    }

    std::unique_ptr<TQuorvexSignServerObject> clientFor(const TSignServerSettings& s)
    {
        auto client = std::make_unique<TQuorvexSignServerObject>(s);
        // Points the client at the test CA file so SignService(true) verifies. A client built
        // directly, as in the untrusted case, lacks this.
        client->Http().Client().CAFile = FromUtf8(Pki().CaFile());
        return client;
    }
    std::unique_ptr<TQuorvexSignServerObject> clientFor(const SignService& service)
    {
        return clientFor(settingsFor(service));
    }

    struct Outcome {
        int code = 0;
        UString url;
        UString message;
    };
    Outcome run(TQuorvexSignServerObject& client, bool deletable = true, UStringView password = u"")
    {
        Outcome o;
        // The client fills url and message through out parameters; the return value is the step's
        // code.
        o.code = client.SignPdfOnServer(Tax, pdf, password, deletable, o.url, o.message);
        return o;
    }

    std::string pdfBytes() const { return ReadFileBytes(pdf); }

    TempDir dir;
    // pdf is declared after dir, so dir exists before its Path is called.
    UString pdf = dir.Path(u"szamla.pdf");
};

// Returns the content of the first part with that name, or "<missing>", which tells an absent part
// from an empty one. found is set only on a match.
std::string find(const std::vector<FormPart>& parts, const std::string& name, const FormPart** found = nullptr)
{
    for (const auto& p : parts)
        if (p.name == name) {
            if (found) *found = &p;
            return p.content;
        }
    return "<missing>";
}

}  // namespace

// ---- the token transformation ---------------------------------------------

TEST(TokenMagicTest, KnownAnswers)
{
    // SHA-1("abc") = a9993e364706816aba3e25717850c26c9cd0d89d
    EXPECT_EQ(TokenMagic(u"abc"), u"257785026c9d0d8da993e3670686abae");
    // Fixed outputs also cover non-ASCII input passed through U() and an empty input.
    EXPECT_EQ(TokenMagic(U("tok-3f9a8b2c-Árvíztűrő")), u"afe07e35d16655cd797917921021371d");
    EXPECT_EQ(TokenMagic(u""), u"bfe9560890ad8079da3a3eee6b40d325");
}

// ---- settings -------------------------------------------------------------

TEST(SignSettingsTest, BaseAddressRules)
{
    struct Case {
        const char16_t* url;
        bool accepted;
    } cases[] = {
        {u"https://sign.example.hu/api/", true},
        {u"HTTPS://sign.example.hu:8443/", true},
        {u"http://127.0.0.1:8080/api/", true},
        {u"http://localhost/api/", true},
        {u"http://sign.example.hu/api/", false},  // clear text to the internet
        {u"http://127.0.0.1.example.hu/", false},
        {u"http://localhost@evil.example/", false},  // user info, then another host
        {u"https://sign.example.hu/api", false},     // no trailing "/"
        {u"ftp://127.0.0.1/", false},
        {u"sign.example.hu/api/", false},
    };
    for (const auto& c : cases) {
        if (c.accepted)
            EXPECT_NO_THROW(CheckSignServerBaseURL(c.url)) << ToUtf8(c.url);
        else
            EXPECT_THROW(CheckSignServerBaseURL(c.url), Exception) << ToUtf8(c.url);
    }
}

TEST(SignSettingsTest, ReadsBothSectionsWithTheProxyPasswordProtected)
{
    TempDir dir;
    UString fn = dir.Path(u"qwin2026.ini");
    IniFile ini(fn);
    ini.WriteString(SignServerSection, u"BaseURL", u"https://sign.example.hu/api/");
    ini.WriteString(SignServerSection, u"OrderPageURL", u"https://example.hu/rendeles");
    ini.WriteString(InternetConnectionSection, u"ProxyServerEnable", u"1");
    ini.WriteString(InternetConnectionSection, u"ProxyServerBasicAuthentication", u"1");
    ini.WriteString(InternetConnectionSection, u"ProxyServerAddress", u"proxy.ceg.local");
    ini.WriteString(InternetConnectionSection, u"ProxyServerPort", u"3128");
    ini.WriteString(InternetConnectionSection, u"ProxyServerUsername", u"anna");
    ini.WriteString(InternetConnectionSection, u"ProxyServerPassword", ProtectCredentialForIni(U("Jelszó#1")));
    ini.UpdateFile();
    // The raw file must not hold the password's plain start, proving only the protected form was
    // written.
    EXPECT_EQ(ReadFileBytes(fn).find("Jelsz"), std::string::npos);

    TSignServerSettings s = ReadSignServerSettings(fn);
    EXPECT_EQ(s.BaseURL, u"https://sign.example.hu/api/");
    EXPECT_EQ(s.OrderPageURL, u"https://example.hu/rendeles");
    EXPECT_TRUE(s.ProxyServerEnable);
    EXPECT_TRUE(s.ProxyServerBasicAuthentication);
    EXPECT_EQ(s.ProxyServerAddress, u"proxy.ceg.local");
    EXPECT_EQ(s.ProxyServerPort, 3128);
    EXPECT_EQ(s.ProxyServerUsername, u"anna");
    EXPECT_EQ(s.ProxyServerPassword, U("Jelszó#1"));

    // A proxy switched on without an address is an error, not a direct connection.
    ini.WriteString(InternetConnectionSection, u"ProxyServerAddress", u"");
    ini.UpdateFile();
    // The section keeps its other values, so only the empty address causes the throw.
    EXPECT_THROW(ReadSignServerSettings(fn), Exception);
    // So is an unusable service address.
    ini.WriteString(InternetConnectionSection, u"ProxyServerEnable", u"0");
    ini.WriteString(SignServerSection, u"BaseURL", u"http://sign.example.hu/api/");
    ini.UpdateFile();
    EXPECT_THROW(ReadSignServerSettings(fn), Exception);
    // A missing file: not configured.
    EXPECT_FALSE(ReadSignServerSettings(dir.Path(u"nincs.ini")).Configured());
}

TEST_F(SigningTest, WithoutABaseAddressNothingIsSent)
{
    SignService service(false);
    // Default settings have no base address. Every step returns 0, GetUsage reports -1, and no
    // request reaches the service.
    TQuorvexSignServerObject client{TSignServerSettings{}};
    int errorCode = 0;
    EXPECT_EQ(client.GetToken(Tax), 0);
    EXPECT_EQ(client.GetUsage(Tax, errorCode), 0);
    EXPECT_EQ(errorCode, -1);
    EXPECT_EQ(client.SignPDF(Tax, pdf, true, u""), 0);
    EXPECT_EQ(client.GetSignedPDF(Tax, pdf), 0);
    EXPECT_EQ(client.DeleteSignedFileOnServer(), 0);
    Outcome o = run(client);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.message, u"GetToken error: 0");
    EXPECT_TRUE(service.Calls().empty());
    EXPECT_EQ(pdfBytes(), UnsignedPdf);
}

// ---- the whole exchange -----------------------------------------------------

TEST_F(SigningTest, SignsOverHttpsAndTheServiceReceivesTheForm)
{
    SignService service(true);
    auto client = clientFor(service);
    // A non-ASCII PDF password checks that its UTF-8 bytes are what get encoded.
    Outcome o = run(*client, true, U("pdf-jelszó"));
    EXPECT_EQ(o.code, 200);
    EXPECT_EQ(o.message, u"");
    EXPECT_EQ(o.url, FromUtf8(service.FileURL()));
    EXPECT_EQ(pdfBytes(), SignedPdf);
    EXPECT_EQ(client->SignLeft(), 7);
    // After deletion the client's JSON reflects the deletion answer's empty file field.
    EXPECT_EQ(client->ToJson().dump(), R"({"SignedFileURL":""})");  // the deletion's answer

    EXPECT_EQ(service.Calls(), (std::vector<std::string>{"GET /api/getToken/12345678-1-42", "POST /api/signPdf",
                                                         "GET /files/alairt-1.pdf", "DELETE /files/alairt-1.pdf"}));
    // Index 1 is the POST, per the call order above.
    HttpRequest post = service.Requests()[1];
    auto parts = ParseMultipart(post.Header("Content-Type"), post.body);
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].fileName, "szamla.pdf");
    EXPECT_EQ(parts[0].contentType, "application/pdf");
    EXPECT_EQ(parts[0].content, UnsignedPdf);
    EXPECT_EQ(find(parts, "taxNumber"), "12345678-1-42");
    // The form carries the transformed token, never the one the service handed out.
    EXPECT_EQ(find(parts, "token"), ToUtf8(TokenMagic(FromUtf8(ServiceToken))));
    EXPECT_EQ(find(parts, "deletable"), "true");
    const FormPart* password = nullptr;
    // The password part is the Base64 of the UTF-8 bytes, sent with a binary transfer encoding.
    EXPECT_EQ(find(parts, "password", &password), Base64EncodeMime("pdf-jelsz\xC3\xB3"));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->transferEncoding, "binary");
}

TEST_F(SigningTest, KeptOnTheServerWithoutPassword)
{
    SignService service(false);
    auto client = clientFor(service);
    // With deletable false the file stays on the service. Its address is kept in SignedFileURL and
    // the JSON, and the form has no deletable or password part.
    Outcome o = run(*client, false);
    EXPECT_EQ(o.code, 200);
    EXPECT_EQ(o.message, u"");
    EXPECT_EQ(client->SignedFileURL(), FromUtf8(service.FileURL()));
    EXPECT_EQ(service.Calls().size(), 3u);  // no DELETE
    HttpRequest post = service.Requests()[1];
    auto parts = ParseMultipart(post.Header("Content-Type"), post.body);
    EXPECT_EQ(find(parts, "deletable"), "<missing>");
    EXPECT_EQ(find(parts, "password"), "<missing>");
    EXPECT_EQ(client->ToJson()["SignedFileURL"], service.FileURL());
}

// Digits and "-" as they are, every other byte percent-encoded.
TEST_F(SigningTest, TheTaxNumberIsOnePathSegment)
{
    SignService service(false);
    auto client = clientFor(service);
    // Slash, dots, letters, space, "?" and "é" each become %XX of their UTF-8 bytes. This keeps
    // the tax number from adding segments, a query or a fragment; "#" in the usage call is handled
    // the same way.
    client->GetToken(U("1/../x y?é"));
    int errorCode = 0;
    client->GetUsage(u"42#frag", errorCode);
    EXPECT_EQ(service.Calls(), (std::vector<std::string>{"GET /api/getToken/1%2F%2E%2E%2F%78%20%79%3F%C3%A9",
                                                         "GET /api/getUsage/42%23%66%72%61%67"}));
}

// ---- the token step ---------------------------------------------------------

TEST_F(SigningTest, TokenStepFailures)
{
    struct Case {
        HttpAnswer answer;
        int code;
        std::string message;
    } cases[] = {
        {ErrorAnswer(101), 101, "Érvénytelen adószám (12345678-1-42)! Hibakód: 101"},
        {ErrorAnswer(201), 201, "Nincs megrendelt aláírási szolgáltatás az adószámhoz (12345678-1-42)! Hibakód: 201"},
        {ErrorAnswer(501), 501,
         "Az adószámhoz megrendelt aláírási szolgáltatás keret elfogyott (12345678-1-42)! Hibakód: 501"},
        {JsonAnswer("Service Unavailable", 503, "Service Unavailable"), 503, "GetToken error: 503"},
        {JsonAnswer("<html>nem JSON</html>"), 0, "GetToken error: 0"},
        {JsonAnswer(R"({"result":"ERROR","error_code":"777"})"), 777, "GetToken error: 777"},
    };
    for (const auto& c : cases) {
        // A fresh service per case, so Calls counts only this case's requests.
        SignService service(true);
        service.token = c.answer;
        auto client = clientFor(service);
        Outcome o = run(*client);
        EXPECT_EQ(o.code, c.code) << c.message;
        EXPECT_EQ(ToUtf8(o.message), c.message);
        EXPECT_EQ(service.Calls().size(), 1u) << c.message;  // nothing after the token request
        EXPECT_EQ(pdfBytes(), UnsignedPdf);
    }
}

// A request without an HTTP status: refused, untrusted certificate, time-out.
TEST_F(SigningTest, FailuresWithoutStatusAreMinusOne)
{
    TSignServerSettings refused;
    const ClosedPort refusing;
    refused.BaseURL = FromUtf8("http://127.0.0.1:" + refusing.Text() + "/api/");
    auto client = clientFor(refused);
    // Each -1 says why, after the code.
    auto startsWith = [](const UString& text, const std::string& start) { return ToUtf8(text).rfind(start, 0) == 0; };
    EXPECT_PRED2(startsWith, run(*client).message, "GetToken error: -1 (a kérés nem sikerült (");
    int errorCode = 0;
    EXPECT_EQ(client->GetUsage(Tax, errorCode), 0);
    EXPECT_EQ(errorCode, -1);

    SignService untrusted(true);
    // Built without the test CA file, so the handshake fails.
    TQuorvexSignServerObject systemTrust(settingsFor(untrusted));  // the test authority is not trusted
    Outcome o = run(systemTrust);
    EXPECT_EQ(o.code, -1);
    EXPECT_PRED2(startsWith, o.message, "GetToken error: -1 (a kérés nem sikerült (SSL certificate problem");
    // The failed handshake means no request reached the service.
    EXPECT_TRUE(untrusted.Calls().empty());

    SignService slow(false);
    // The answer waits 3000 ms while the client allows 300 ms.
    slow.token.delayMs = 3000;
    auto impatient = clientFor(slow);
    impatient->Http().SetresponseTimeout(300);
    EXPECT_PRED2(startsWith, run(*impatient).message, "GetToken error: -1 (időtúllépés (");
    EXPECT_EQ(pdfBytes(), UnsignedPdf);
}

// ---- the signing step -------------------------------------------------------

TEST_F(SigningTest, SigningStepCodes)
{
    const std::pair<int, std::string> cases[] = {
        {100, "Nincs megadva adószám! Hibakód: 100"},
        {101, "Érvénytelen adószám (12345678-1-42)! Hibakód: 101"},
        {201, "Nincs megrendelt aláírási szolgáltatás az adószámhoz (12345678-1-42)! Hibakód: 201"},
        {501, "Az adószámhoz megrendelt aláírási szolgáltatás keret elfogyott (12345678-1-42)! Hibakód: 501"},
        {320, "Token paraméter hiányzik! Hibakód: 320"},
        {330, "Token már érvénytelen! Hibakód: 330"},
        {601, "Nincs megadva aláírandó fájl! Hibakód: 601"},
        {602, "Túl nagy aláírandó PDF állomány! Hibakód: 602"},
        {701, "Nem sikerült aláírni a megadott fájlt! Hibakód: 701"},
        {704, "A megadott fájl nem létezik a szerveren! Hibakód: 704"},
        {900, "Belső hiba történt! Hibakód: 900"},
        {999, "SignPDF error: 999"},
    };
    // One service and client serve all cases; only the sign answer changes between runs.
    SignService service(false);
    auto client = clientFor(service);
    for (const auto& [code, message] : cases) {
        service.sign = ErrorAnswer(code);
        Outcome o = run(*client);
        EXPECT_EQ(o.code, code);
        EXPECT_EQ(ToUtf8(o.message), message);
        EXPECT_EQ(o.url, u"");
    }
    service.sign = JsonAnswer("{}", 500, "Internal Server Error");
    EXPECT_EQ(run(*client).message, u"SignPDF error: 500");
    // No failed signing step goes on to download or delete.
    for (const auto& call : service.Calls()) EXPECT_EQ(call.find("/files/"), std::string::npos) << call;
    EXPECT_EQ(pdfBytes(), UnsignedPdf);
}

TEST_F(SigningTest, AnUnreadableFileIsNotSent)
{
    SignService service(false);
    auto client = clientFor(service);
    // Without the file the client stops after the token request and never posts the form.
    DeleteFile(pdf);
    Outcome o = run(*client);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.message.rfind(u"SignPDF error: 0 (", 0), 0u) << ToUtf8(o.message);
    EXPECT_EQ(service.Calls().size(), 1u);
}

// ---- the download -----------------------------------------------------------

TEST_F(SigningTest, OnlyAPdfReplacesTheFile)
{
    struct Case {
        HttpAnswer answer;
        int code;
        std::string messageStart;
    } cases[] = {
        {PdfAnswer("<html>bejelentkezés</html>", "text/html"), 0, "GetSignedPDF error: 0 (a letöltött válasz nem PDF"},
        {ErrorAnswer(704), 704, "GetSignedPDF error: 704 (a letöltött válasz nem PDF (application/json"},
        {PdfAnswer("", "application/pdf"), -1, "GetSignedPDF error: -1 (a letöltött PDF üres"},
        {PdfAnswer("<html>Hiba</html>", "application/pdf"), -1, "GetSignedPDF error: -1 (a letöltött fájl nem PDF"},
        {JsonAnswer("{}", 404, "Not Found"), 404, "GetSignedPDF error: 404"},
    };
    for (const auto& c : cases) {
        SignService service(false);
        service.download = c.answer;
        auto client = clientFor(service);
        Outcome o = run(*client);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(ToUtf8(o.message).rfind(c.messageStart, 0), 0u) << ToUtf8(o.message);
        EXPECT_EQ(o.url, u"");
        EXPECT_EQ(pdfBytes(), UnsignedPdf);
        // Three calls: a failed download is never followed by a DELETE.
        EXPECT_EQ(service.Calls().size(), 3u);  // the signed copy stays on the service
    }
    // The media type decides, its parameters and letter case do not.
    SignService service(false);
    // Mixed case and a name parameter still count as application/pdf.
    service.download = PdfAnswer(SignedPdf, "Application/PDF; name=\"alairt.pdf\"");
    auto client = clientFor(service);
    EXPECT_EQ(run(*client).message, u"");
    EXPECT_EQ(pdfBytes(), SignedPdf);
}

TEST_F(SigningTest, AnOversizedDownloadIsRefused)
{
    SignService service(false);
    // One byte over MaxSignedPdfBytes; the message states the limit.
    service.download = PdfAnswer(std::string(static_cast<std::size_t>(MaxSignedPdfBytes) + 1, 'x'));
    auto client = clientFor(service);
    Outcome o = run(*client);
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(ToUtf8(o.message).rfind("GetSignedPDF error: -1 (a válasz túl nagy (legfeljebb 67108864 bájt)", 0), 0u)
        << ToUtf8(o.message);
    EXPECT_EQ(pdfBytes(), UnsignedPdf);
}

TEST_F(SigningTest, AFailedWriteKeepsTheOriginal)
{
    SignService service(false);
    // The download is over 8 KiB, twice the file size limit set below.
    service.download = PdfAnswer(SignedPdf + std::string(8192, ' '));
    auto client = clientFor(service);
    // Files of this process may not grow beyond 4 KiB while the download is written.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, and it is restored right after the run, before any assertion
    // output is written.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    Outcome o = run(*client);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(ToUtf8(o.message).rfind("GetSignedPDF error: 0 (az aláírt PDF nem írható ki", 0), 0u)
        << ToUtf8(o.message);
    EXPECT_NE(o.message.find(U("az aláíratlan fájl változatlan")), UString::npos);
    EXPECT_EQ(pdfBytes(), UnsignedPdf);
    EXPECT_EQ(service.Calls().size(), 3u);  // not deleted on the service
    // Only the original remains in the folder: no temporary file left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Native()))
        EXPECT_EQ(entry.path().filename(), "szamla.pdf");  // no temporary file left
}

TEST_F(SigningTest, AFileAddressOnAnotherSchemeIsRefused)
{
    SignService service(true);
    SignService plain(false);
    // The https service names a file on a plain http service, a different scheme.
    service.sign = JsonAnswer(R"({"result":"SUCCESS","file":")" + plain.FileURL() + "\"}");
    auto client = clientFor(service);
    Outcome o = run(*client);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(ToUtf8(o.message).rfind("GetSignedPDF error: 0 (az aláírt fájl címe más sémájú", 0), 0u)
        << ToUtf8(o.message);
    EXPECT_TRUE(plain.Calls().empty());
    // Deletion also refuses that address, so the plain service still sees nothing.
    EXPECT_EQ(client->DeleteSignedFileOnServer(), 0);
    EXPECT_TRUE(plain.Calls().empty());
    EXPECT_EQ(pdfBytes(), UnsignedPdf);
}

// ---- the deletion -------------------------------------------------------------

TEST_F(SigningTest, DeleteStepCodes)
{
    const std::pair<HttpAnswer, std::string> cases[] = {
        {ErrorAnswer(704), "A megadott fájl nem létezik a szerveren! Hibakód: 704"},
        {ErrorAnswer(705), "A fájl nem törölhető! Hibakód:705"},
        {ErrorAnswer(706), "A megadott fájl már törlésre került! Hibakód:706"},
        {ErrorAnswer(800), "GetSignedPDF error: 800"},
        {JsonAnswer("{}", 403, "Forbidden"), "GetSignedPDF error: 403"},
    };
    for (const auto& [answer, message] : cases) {
        SignService service(false);
        service.remove = answer;
        auto client = clientFor(service);
        // The previous case replaced the file with the signed copy, so each case writes the
        // unsigned one back.
        WriteFileBytes(pdf, UnsignedPdf);
        Outcome o = run(*client);
        EXPECT_EQ(ToUtf8(o.message), message);
        // The file was signed all the same.
        EXPECT_EQ(o.url, FromUtf8(service.FileURL()));
        // A deletion error still leaves the signed copy written and its address returned.
        EXPECT_EQ(pdfBytes(), SignedPdf);
    }
}

// ---- usage --------------------------------------------------------------------

TEST_F(SigningTest, Usage)
{
    SignService service(true);
    auto client = clientFor(service);
    // Starting at 99 shows that a success sets errorCode to 0.
    int errorCode = 99;
    // 7 is the limit 10 minus 3 used, from the default usage answer.
    EXPECT_EQ(client->GetUsage(Tax, errorCode), 7);
    EXPECT_EQ(errorCode, 0);
    EXPECT_EQ(client->SignLimit(), 10);
    EXPECT_EQ(client->SignUsed(), 3);

    const std::pair<HttpAnswer, int> cases[] = {
        {ErrorAnswer(201), 201},
        {JsonAnswer("", 503, "Service Unavailable"), 503},
        {JsonAnswer(R"({"result":"?"})"), -1},
    };
    for (const auto& [answer, code] : cases) {
        service.usage = answer;
        EXPECT_EQ(client->GetUsage(Tax, errorCode), 0);
        EXPECT_EQ(errorCode, code);
    }
    EXPECT_EQ(UsageMessage(201, Tax),
              U("Nincs megrendelt aláírási szolgáltatás az adószámhoz (12345678-1-42)! Hibakód: 201"));
    EXPECT_EQ(UsageMessage(-1, Tax), u"GetUsage error: -1");
}

// ---- tracing ------------------------------------------------------------------

TEST_F(SigningTest, TracingFollowsTheLogFileAndMasksTheToken)
{
    SignService service(false);
    // The file address carries the token after "?t=", so tracing must mask it there too.
    service.sign = JsonAnswer(R"({"result":"SUCCESS","file":"{FILE}?t=)" + ServiceToken + "\"}");
    {
        // In this scope there is no log file, and the run must not create one.
        auto client = clientFor(service);
        EXPECT_EQ(run(*client, true, u"titkos-jelszo").message, u"");
        EXPECT_FALSE(FileExists(TraceFile::Path()));
    }
    // The log file exists before the client is built.
    TraceFile trace;
    auto client = clientFor(service);
    WriteFileBytes(pdf, UnsignedPdf);
    Outcome o = run(*client, true, u"titkos-jelszo");
    EXPECT_EQ(o.message, u"");
    const std::string text = trace.Text();
    for (const char* op : {"TQuorvexSignServerObject.GetToken", "TQuorvexSignServerObject.SignPDF",
                           "TQuorvexSignServerObject.GetSignedPDF"})
        EXPECT_NE(text.find(op), std::string::npos) << op << "\n" << text;
    EXPECT_NE(text.find("12345678-1-42"), std::string::npos);
    EXPECT_NE(text.find("szamla.pdf"), std::string::npos);
    EXPECT_NE(text.find("application/pdf"), std::string::npos);
    // Masked values appear as "***".
    EXPECT_NE(text.find("***"), std::string::npos);
    EXPECT_EQ(text.find(ServiceToken), std::string::npos) << text;
    EXPECT_EQ(text.find(ToUtf8(TokenMagic(FromUtf8(ServiceToken)))), std::string::npos) << text;
    EXPECT_EQ(text.find("titkos"), std::string::npos) << text;
    // Neither the password nor the first 12 characters of its Base64 form may appear.
    EXPECT_EQ(text.find(Base64EncodeMime("titkos-jelszo").substr(0, 12)), std::string::npos) << text;
    // Every line: time stamp, TAB, class and operation.
    std::size_t lines = 0;
    // Lines end with CR LF. Each must name an operation after a TAB, and at least 4 lines are
    // expected.
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines)
        EXPECT_NE(text.substr(at, end - at).find("\tTQuorvexSignServerObject."), std::string::npos);
    EXPECT_GE(lines, 4u);
    // The address handed out carries the token: messages mask it too.
    service.remove = ErrorAnswer(705);
    WriteFileBytes(pdf, UnsignedPdf);
    o = run(*client);
    EXPECT_EQ(o.message, U("A fájl nem törölhető! Hibakód:705"));
    // An ftp address is refused, and the refusal message shows the address with its token masked.
    service.sign = JsonAnswer(R"({"result":"SUCCESS","file":"ftp://127.0.0.1/x?t=)" + ServiceToken + "\"}");
    o = run(*client);
    EXPECT_NE(o.message.find(u"ftp://127.0.0.1/x?t=***"), UString::npos) << ToUtf8(o.message);
    EXPECT_EQ(o.message.find(FromUtf8(ServiceToken)), UString::npos);
}

// ---- proxy --------------------------------------------------------------------

TEST_F(SigningTest, ThroughAProxyWithBasicCredentials)
{
    // The password holds a colon, so the expected Basic value encodes "anna:Pr0xy:jelszo" as one
    // string.
    LoopbackProxy proxy("anna", "Pr0xy:jelszo");
    auto proxied = [&](const SignService& service, bool basicAuthentication) {
        TSignServerSettings s = settingsFor(service);
        s.ProxyServerEnable = true;
        s.ProxyServerBasicAuthentication = basicAuthentication;
        s.ProxyServerAddress = u"127.0.0.1";
        s.ProxyServerPort = proxy.Port();
        s.ProxyServerUsername = u"anna";
        s.ProxyServerPassword = u"Pr0xy:jelszo";
        return clientFor(s);
    };
    // Plain http reaches the service as forwarded absolute-form requests, https through a CONNECT
    // tunnel.
    for (bool tls : {false, true}) {
        SignService service(tls);
        auto client = proxied(service, true);
        WriteFileBytes(pdf, UnsignedPdf);
        Outcome o = run(*client);
        EXPECT_EQ(o.message, u"") << tls;
        EXPECT_EQ(pdfBytes(), SignedPdf);
        EXPECT_EQ(service.Calls().size(), 4u);
    }
    auto seen = proxy.Requests();
    ASSERT_FALSE(seen.empty());
    const std::string expected = "Basic " + Base64EncodeMime("anna:Pr0xy:jelszo");
    bool forwarded = false, tunnelled = false;
    for (const auto& r : seen) {
        // Every request through the proxy, forwarded or tunnelled, carries the credentials.
        EXPECT_EQ(r.proxyAuthorization, expected) << r.method << " " << r.target;
        forwarded = forwarded || r.target.rfind("http://127.0.0.1:", 0) == 0;
        tunnelled = tunnelled || r.method == "CONNECT";
    }
    EXPECT_TRUE(forwarded);
    EXPECT_TRUE(tunnelled);

    // Without the basic-authentication switch the credentials stay home,
    // and the proxy's refusal is the request's status.
    SignService service(false);
    // With the switch off the proxy answers 407. That status becomes the token step's code, and
    // the service is never reached.
    auto client = proxied(service, false);
    EXPECT_EQ(run(*client).message, u"GetToken error: 407");
    EXPECT_EQ(proxy.Requests().back().proxyAuthorization, "");
    EXPECT_TRUE(service.Calls().empty());
}
