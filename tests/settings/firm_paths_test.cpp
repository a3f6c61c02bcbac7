/*
 * Tests TqxFirmPaths, which derives from a tax number, firm type, site number and a this-year flag
 * the firm's folder name and its database and file-system paths, and makes a private temporary
 * folder at start. UserFolders points TMPDIR, HOME and the XDG folders into one temporary folder,
 * so user paths can be compared exactly, and restores the environment when it goes. Most tests
 * pass a TqxDbServerSettings whose path style decides DbSeparator and whose paths the constructor
 * ends with a separator.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "settings/app_version.h"
#include "settings/firm_paths.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

// Temporary, configuration and data folders of the user inside one test folder.
class UserFolders {
public:
    // The variables are set before InitFirmPathsUnit so the unit reads the test folders; tmp is
    // made because TMPDIR must exist.
    UserFolders()
    {
        set("TMPDIR", fDir.Native() + "/tmp");
        set("HOME", fDir.Native() + "/home");
        set("XDG_CONFIG_HOME", fDir.Native() + "/cfg");
        set("XDG_DATA_HOME", fDir.Native() + "/data");
        ForceDirectories(fDir.Path(u"tmp"));
        EnsureAppVersion();
        InitFirmPathsUnit();
    }
    ~UserFolders()
    {
        // Each saved variable gets its old value back, or is unset when it had none.
        for (auto& [name, old] : fOld) {
            if (old.second)
                ::setenv(name.c_str(), old.first.c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    const TempDir& Dir() const { return fDir; }

private:
    void set(const std::string& name, const std::string& value)
    {
        const char* o = std::getenv(name.c_str());
        // Both the old value and whether the variable existed are kept, so an empty value and an
        // unset variable are told apart on restore.
        fOld.push_back({name, {o ? o : "", o != nullptr}});
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    TempDir fDir;
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> fOld;
};

}  // namespace

TEST(FirmPathsTest, StartUpObject)
{
    UserFolders env;
    auto settings = std::make_shared<TqxDbServerSettings>();
    // An empty tax number gives the firm folder .000, and with no database path the other paths
    // stay relative or empty.
    TqxFirmPaths p(u"", ftNormal, 0, true, settings);
    EXPECT_EQ(p.coFSQuorvexWinPath, u"");
    EXPECT_EQ(p.coFSLocalPath, u"2026/");
    EXPECT_EQ(p.coLocalCefPAthLib, u"cef_4/libcef.dll");
    EXPECT_EQ(p.coFSFirmPath, u"adat/.000/");
    EXPECT_EQ(p.coDBYearPath, u"");
    EXPECT_EQ(p.coDBInstallPath, u"install\\");
    EXPECT_EQ(p.MakeFirmDirName(), u".000");
    EXPECT_EQ(p.coLocalUserQuorvexYearPath, env.Dir().Dir() + u"/home/Documents/Quorvex.win/2026/");
    EXPECT_EQ(p.coLocalUserAPPDATAQuorvexWinPath, env.Dir().Dir() + u"/data/Quorvex.win/");
    EXPECT_EQ(p.coLocalNewDefaultExportPath, env.Dir().Dir() + u"/home/Documents/Quorvex.win/2026/Export/");

    // The temporary folder exists, belongs to the user and is private.
    UString temp = env.Dir().Dir() + u"/tmp/Quorvex--2026/";
    EXPECT_EQ(p.coLocalQuorvexTempDir, temp);
    // lstat does not follow links, so the check sees the folder itself: a directory with mode
    // 0700.
    struct stat st {};
    ASSERT_EQ(::lstat(ToUtf8(temp).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The constructor leaves the settings' empty database path as it is.
    EXPECT_EQ(settings->DatabasePath(), u"");
}

TEST(FirmPathsTest, ForeignTempFolderIsNotUsed)
{
    UserFolders env;
    // A symbolic link where the folder should be is not followed.
    std::string link = env.Dir().Native() + "/tmp/Quorvex--2026";
    // With a link to / in place of the folder, EnsurePrivateTempFolder uses the name followed by
    // "-" and the effective user id instead.
    ASSERT_EQ(::symlink("/", link.c_str()), 0);
    UString made = EnsurePrivateTempFolder(env.Dir().Path(u"tmp"), u"Quorvex--2026");
    EXPECT_EQ(made, env.Dir().Dir() + u"/tmp/Quorvex--2026-" + IntToStr(::geteuid()) + u"/");
    EXPECT_TRUE(DirectoryExists(made));
}

// When the user's own fallback folder is not the user's either (another
// user took both predictable names), a fresh private folder of a random name
// is made: start-up goes on, and neither link is followed.
TEST(FirmPathsTest, ForeignFallbackFolderGivesAFreshPrivateFolder)
{
    UserFolders env;
    const std::string base = env.Dir().Native() + "/tmp/Quorvex--2026";
    const std::string own = base + "-" + std::to_string(::geteuid());
    ASSERT_EQ(::symlink("/", base.c_str()), 0);
    ASSERT_EQ(::symlink("/", own.c_str()), 0);
    // With both names taken by links, a new folder is made whose name is the base, "-" and six
    // more characters, owned by the user with mode 0700.
    const UString made = EnsurePrivateTempFolder(env.Dir().Path(u"tmp"), u"Quorvex--2026");
    const std::string native = ToUtf8(ExcludeTrailingPathDelimiter(made));
    EXPECT_EQ(native.rfind(base + "-", 0), 0u) << native;
    EXPECT_NE(native, own);
    // Six characters after the "-" give the base length plus 7.
    EXPECT_EQ(native.size(), base.size() + 7) << native;
    struct stat st {};
    ASSERT_EQ(::lstat(native.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The constructor without settings also reaches a fresh folder of the same form rather than
    // either link.
    TqxFirmPaths paths(u"", ftNormal, 0, true);
    const std::string second = ToUtf8(ExcludeTrailingPathDelimiter(paths.coLocalQuorvexTempDir));
    EXPECT_EQ(second.rfind(base + "-", 0), 0u) << second;
    EXPECT_NE(second, own);
}

// A folder of the user with group or other rights is made private and used.
TEST(FirmPathsTest, OwnOpenTempFolderIsMadePrivate)
{
    UserFolders env;
    const std::string base = env.Dir().Native() + "/tmp/Quorvex--2026";
    // mkdir is limited by the umask, so chmod makes sure the folder is really open before the
    // call.
    ASSERT_EQ(::mkdir(base.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(base.c_str(), 0777), 0);
    EXPECT_EQ(EnsurePrivateTempFolder(env.Dir().Path(u"tmp"), u"Quorvex--2026"),
              env.Dir().Dir() + u"/tmp/Quorvex--2026/");
    struct stat st {};
    ASSERT_EQ(::stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FirmPathsTest, LinuxServerSettings)
{
    UserFolders env;
    auto s = std::make_shared<TqxDbServerSettings>();
    s->SetServerName(u"srv");
    s->SetDatabasePath(u"/opt/Q/2026");
    s->SetSharedPath(u"/mnt/srv/Q/2026");
    // Site 3 gives the folder 12345678.003; database paths lie under DatabasePath and file-system
    // paths under SharedPath, the WithServerName paths begin with "srv:", and kozos2.fdb lies in
    // the folder above the year.
    TqxFirmPaths p(u"12345678-2-42", ftNormal, 3, true, s);
    EXPECT_EQ(DbSeparator, u"/");
    EXPECT_EQ(s->DatabasePath(), u"/opt/Q/2026/");
    EXPECT_EQ(s->SharedPath(), u"/mnt/srv/Q/2026/");
    EXPECT_EQ(p.coDBUserFDBPath, u"/opt/Q/2026/user/user.fdb");
    EXPECT_EQ(p.coFSUserFDBPath, u"/mnt/srv/Q/2026/user/user.fdb");
    EXPECT_EQ(p.coDBYearAlabontasPathWithServerName, u"srv:/opt/Q/2026/");
    EXPECT_EQ(p.coDBQuorvexFDBPathWithServerName, u"srv:/opt/Q/2026/adat/12345678.003/quorvex.fdb");
    EXPECT_EQ(p.coDBInstallPath, u"/opt/Q/2026/install/");
    EXPECT_EQ(p.coDBTempPath, u"/opt/Q/2026/temp/");
    EXPECT_EQ(p.coDBLanguagesDir, u"/opt/Q/2026/languages/");
    EXPECT_EQ(p.coDBSmFDBPath, u"/opt/Q/2026/temp/sm.fdb");
    EXPECT_EQ(p.coFSDefaultKozosFDBPath, u"/mnt/srv/Q/kozos2.fdb");
    EXPECT_EQ(p.coDBDefaultKozosFDBPathWithServerName, u"srv:/opt/Q/kozos2.fdb");
    EXPECT_EQ(p.GetDatabaseName(u"dbfdbpath"), p.coDBQuorvexFDBPath);

    // ChangeSMDir puts the given subfolder under temp for sm.fdb on the server and sm.fbk on the
    // shared folder.
    p.ChangeSMDir(u"x1");
    EXPECT_EQ(p.coDBSmFDBPath, u"/opt/Q/2026/temp/x1/sm.fdb");
    EXPECT_EQ(p.coFSSmFBKPath, u"/mnt/srv/Q/2026/temp/x1/sm.fbk");

    // The previous year.
    p.SetFirm(u"12345678-2-42", ftNormal, 3, false);
    EXPECT_EQ(p.coDBUserFDBPath, u"/opt/Q/2025/user/user.fdb");
    EXPECT_EQ(p.coFSYearPath, u"/mnt/srv/Q/2025/");
}

TEST(FirmPathsTest, WindowsServerSubdivisionAndPreviousYear)
{
    UserFolders env;
    auto s = std::make_shared<TqxDbServerSettings>();
    // A folder after the year, Cég1 here, becomes YearAlabontas: the user database lies under it,
    // while the year and install paths stop at the year folder. GetDatabaseName keys match
    // whatever their case.
    s->SetDatabasePath(U("D:\\Q\\2026\\Cég1\\"));
    TqxFirmPaths p(u"user", ftNormal, 0, true, s);
    EXPECT_EQ(DbSeparator, u"\\");
    EXPECT_EQ(p.YearAlabontas, U("Cég1\\"));
    EXPECT_EQ(p.coDBYearPath, u"D:\\Q\\2026\\");
    EXPECT_EQ(p.coDBUserFDBPath, U("D:\\Q\\2026\\Cég1\\user\\user.fdb"));
    EXPECT_EQ(p.coDBInstallPath, u"D:\\Q\\2026\\install\\");
    EXPECT_EQ(p.GetDatabaseName(u"DBFDBPath"), p.coDBUserFDBPath);

    auto prev = std::make_shared<TqxDbServerSettings>();
    prev->SetDatabasePath(u"D:\\Q\\2026\\");
    // The flag false turns a path ending in 2026 into 2025 with no subfolder; the tax number
    // install/nyd puts a temporary database named nyd_temp.fdb in the install folder. An unknown
    // key gives an empty text.
    TqxFirmPaths q(u"install/nyd", ftNormal, 0, false, prev);
    EXPECT_EQ(q.coDBYearPath, u"D:\\Q\\2025\\");
    EXPECT_EQ(q.YearAlabontas, u"");
    EXPECT_EQ(q.GetDatabaseName(u"DBTempFDBPath"), u"D:\\Q\\2025\\install\\nyd_temp.fdb");
    EXPECT_EQ(q.GetDatabaseName(u"FSTempFDBPath"), q.coFSInstallPath + u"nyd_temp.fdb");
    EXPECT_EQ(q.GetDatabaseName(u"DefaultRestoreLines"), u"14000");
    EXPECT_EQ(q.GetDatabaseName(u"other"), u"");
}

TEST(FirmPathsTest, FirmNames)
{
    UserFolders env;
    struct Case {
        const char16_t* tax;
        TFirmType type;
        int site;
        const char16_t* name;
    } cases[] = {
        {u"12345678-2-42", ftNormal, 3, u"12345678.003"},    {u"12345678-2-42", ftKisvallalatiAdo, 12, u"12345678.912"},
        {u"12345678-2-42", ftvaunormal, 0, u"12345678.c00"}, {u"12345678-2-42", ftvendra, 5, u"12345678.f05"},
        {u"8123456789", ftMaganszemely, 1, u"81234567.889"}, {u"8123456789", ftOstermelo, 1, u"81234567.589"},
        {u"7123456789", ftMaganszemely, 1, u"71234567.801"},
    };
    // The name is the tax number's first 8 digits, a dot, a type character and two digits, as
    // ftKisvallalatiAdo with site 12 gives 12345678.912; for 8123456789 the two digits are 89 from
    // the tax number, while 7123456789 keeps the site, 01.
    for (const auto& c : cases)
        EXPECT_EQ(TqxFirmPaths::MakeFirmDirName(c.tax, c.type, c.site), c.name) << ToUtf8(c.tax);
    // A "-" in the name becomes "_", an 11-digit tax number is written 8-1-2 with dashes, and the
    // type name and "T" with the site follow; characters not allowed in file names go and outer
    // spaces are trimmed, while ftNormal with site 0 adds neither part.
    EXPECT_EQ(TqxFirmPaths::GetFileSystemCegNev(U("Kovács-Bt."), u"12345678242", ftEVA, 2),
              U("Kovács_Bt. - 12345678-2-42 - EVA - T2"));
    EXPECT_EQ(TqxFirmPaths::GetFileSystemCegNev(u"", u"", ftNormal, 0), u"");
    EXPECT_EQ(TqxFirmPaths::GetFileSystemCegNev(u"  A/B*C ", u"123", ftNormal, 0), u"ABC - 123");
    // The names of the two fiscal-year types carry the program year and the year before.
    EXPECT_EQ(FirmTypeNames[ftElteroUzletiEvParos], U("(2026)Eltérő üzleti év"));
    EXPECT_EQ(FirmTypeNames[ftElteroUzletiEvParatlan], U("(2025)Eltérő üzleti év"));
}

TEST(FirmPathsTest, SelftestAndEnvironmentPaths)
{
    UserFolders env;
    auto s = std::make_shared<TqxDbServerSettings>();
    TqxFirmPaths p(u"", ftNormal, 0, true, s);
    // With no database path the archive path is the relative Csatolt/, and the firm's archive
    // folder adds .000.
    p.LoadArchivPath();
    EXPECT_EQ(p.coFsArchivFilePath, u"Csatolt/");
    EXPECT_EQ(p.coFSArchivFirmPath, u"Csatolt/.000/");
    // Selftest lists the paths as lines; the test checks the first line and where given lines
    // stand, so the order and form of the lines matter.
    auto list = p.Selftest();
    EXPECT_EQ((*list)[0], u"coFSLocalDocsPath=2026/docs/");
    EXPECT_EQ(list->IndexOf(u"coFSArchivPathYearCsatolt/"), 8);
    EXPECT_GE(list->IndexOf(u"coLocalUserPath: string=2026/user/"), 0);
    EXPECT_GE(list->IndexOf(u"coFSExportPath=Export/"), 0);
    // The environment Selftest writes CRLF lines, with the log path under XDG_DATA_HOME and the
    // year given.
    UString text = TQuorvexEnvironmentPaths::Selftest(u"2026");
    EXPECT_NE(text.find(u"LocalUserAPPDATAQuorvexLogPath(iyear) =" + env.Dir().Dir() +
                        u"/data/Quorvex.win/2026/Log/\r\n"),
              UString::npos);
}
