// The page download over real HTTP on the loopback interface.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "http/loopback_server.h"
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

TEST_F(DownloadTest, ErrorStatusPageIsNoFailure)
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
    EXPECT_EQ(ReadFileBytes(frm.TempFile), "<html>nincs ilyen oldal</html>");
}

TEST_F(DownloadTest, UnreachableServerIsReportedWithTheAddress)
{
    frm.fNavSiteLink = FromUtf8("http://127.0.0.1:" + std::to_string(LoopbackServer::ClosedPort()) + "/arak");
    EXPECT_FALSE(frm.OldalLetolt());
    ASSERT_EQ(user->messages.size(), 1u);
    const UString prefix = U("Hiba történt a weboldal megnyitása közben:\r\n\r\n") + frm.fNavSiteLink +
                           U("\r\n\r\nHibaüzenet: ");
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

}  // namespace
}  // namespace qx
