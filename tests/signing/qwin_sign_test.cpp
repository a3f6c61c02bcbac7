// qwin-sign as the integrator runs it: a copy of the command with the
// installation settings file beside it, against a scripted service.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/app_version.h"
#include "sign_service.h"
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
    void configure(const SignService& service)
    {
        IniFile ini(settingsFile());
        ini.WriteString(SignServerSection, u"BaseURL", service.BaseURL());
        ini.WriteString(SignServerSection, u"OrderPageURL", FromUtf8(OrderPage));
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
    qx_test::CommandResult r = run({"--settings", dir.Native() + "/masik.ini", "12345678-1-42", pdf, "--keep-on-server"});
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
    // Not configured: nothing is sent.
    qx_test::CommandResult r = run({"12345678-1-42", pdf});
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
