// The run sequence where a stop meets the page's parse, and the run's work
// folder where the program's temporary folder is no longer the user's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/saved_page.h"
#include "app_test_support.h"
#include "platform/run_stop.h"
#include "settings/firm_paths.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"

namespace qx {
namespace {

using namespace qx::testing;

// The user who asks to stop as soon as the window is kept responsive while
// the page is parsed.
class StoppingUser : public ScriptedUser {
public:
    void PumpWhileBusy() override
    {
        for (auto e = events.rbegin(); e != events.rend(); ++e) {
            if (!e->starts_with(u"Label4=")) continue;
            if (*e == U("Label4=Adatok feldolgozása...")) RequestStop();
            return;
        }
    }
};

// The window with the database steps played by the test.
class PlayedMainFrm : public TMainFrm {
public:
    explicit PlayedMainFrm(TApplication& app) : TMainFrm(app) { PauseMilliseconds = 0; }
    std::string page;
    bool stored = false;

protected:
    bool ConnectDatabase() override { return true; }
    UString ReadNavSiteLink() override { return u"http://127.0.0.1:9/arak"; }
    std::string GetPageBody(UStringView) override { return page; }
    bool AdatBetolt() override
    {
        stored = true;
        return true;
    }
};

// Restores an environment variable.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : fName(name)
    {
        if (const char* old = std::getenv(name)) fOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard()
    {
        if (fOld)
            ::setenv(fName.c_str(), fOld->c_str(), 1);
        else
            ::unsetenv(fName.c_str());
    }

private:
    std::string fName;
    std::optional<std::string> fOld;
};

TEST(ParseStop, AStopWhileALargePageIsParsedIsTakenThere)
{
    TempDir dir;
    CurrentDirGuard cwd(dir.Native());
    EnvGuard runtime("XDG_RUNTIME_DIR", dir.Native().c_str());
    ::chmod(dir.Native().c_str(), 0700);
    StoppingUser* user = new StoppingUser;
    TApplication app{std::unique_ptr<TWindowBackend>(user)};
    PlayedMainFrm frm(app);
    // Many lines of text before the table: the whole page has to be gone
    // through.
    std::string page;
    while (page.size() < 24u * 1024 * 1024) page += "<p>Tájékoztató az üzemanyagárakról.</p>\n";
    page += DataFile("classic_2026_new.html");
    frm.page = page;
    CommandLineGuard cl({"user.fdb", "ROVA", "jelszo"});
    ClearStopRequest();
    app.CreateForm(frm);
    app.Run(frm);
    ClearStopRequest();

    // The parse gave up: no price reached the grid, nothing was stored.
    EXPECT_EQ(frm.haviarak, THaviArak{});
    EXPECT_FALSE(frm.stored);
    ASSERT_FALSE(user->messages.empty());
    EXPECT_EQ(user->messages.back().text, UString(RunStoppedMessage));
    EXPECT_EQ(app.ExitCode, 0);
    EXPECT_TRUE(frm.RunFolder.empty());
}

TEST(SavedPage, TheReadGivesUpOnAStopAndStaysWithinTheLimit)
{
    TempDir dir;
    const UString page = dir.Path(u"oldal.html");
    WriteFileBytes(page, std::string(3 * 1024 * 1024, 'x'));
    std::atomic<bool> cancel{false};
    EXPECT_EQ(ReadSavedPage(page, 4 * 1024 * 1024, cancel).size(), 3u * 1024 * 1024);
    // Exactly the limit is read; one byte more is refused.
    EXPECT_EQ(ReadSavedPage(page, 3 * 1024 * 1024, cancel).size(), 3u * 1024 * 1024);
    EXPECT_THROW(ReadSavedPage(page, 3 * 1024 * 1024 - 1, cancel), Exception);
    cancel = true;
    EXPECT_THROW(ReadSavedPage(page, 4 * 1024 * 1024, cancel), ERunStopped);
}

TEST(RunFolder, AProgramFolderThatIsNoLongerTheUsersIsNotUsed)
{
    // The program's temporary folder as start-up made it; then another run
    // of the user took it when it ended, and another user made the name.
    TempDir dir;
    ::chmod(dir.Native().c_str(), 01777);
    EnvGuard tmp("TMPDIR", dir.Native().c_str());
    EnvGuard runtime("XDG_RUNTIME_DIR", nullptr);
    FirmPaths = std::make_unique<TqxFirmPaths>(u"", ftNormal, 0, true);
    const std::string programFolder = dir.Native() + "/Quorvex--2026";
    ASSERT_EQ(ToUtf8(ExcludeTrailingPathDelimiter(FirmPaths->coLocalQuorvexTempDir)), programFolder);
    ASSERT_EQ(::rmdir(programFolder.c_str()), 0);
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(qx_test::RunInChild({nobody->pw_uid, nobody->pw_gid},
                                  [&] { return ::mkdir(programFolder.c_str(), 0777) == 0 ? 0 : 1; }),
              0);
    ::chmod(programFolder.c_str(), 0777);

    TApplication app{std::make_unique<ScriptedUser>()};
    TMainFrm frm(app);
    frm.MakeRunFolder();
    const std::string made = ToUtf8(ExcludeTrailingPathDelimiter(frm.RunFolder));
    EXPECT_NE(made.rfind(programFolder + "/", 0), 0u) << made;
    EXPECT_TRUE(std::filesystem::is_empty(programFolder));
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    frm.RemoveRunFolder();
    FirmPaths.reset();
}

}  // namespace
}  // namespace qx
