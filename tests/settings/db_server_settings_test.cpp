/*
 * Tests TqxDbServerSettings, which keeps one record of connection details for each Firebird
 * version (fb25 on port 3050, fb40 on 6648), builds connection strings for either version and
 * loads its values from a coded list or a qwin INI file. Server name and path are shared by both
 * records, while user name and password belong to one version; FBPrior picks the record
 * GetSettingsByPrior returns. The loader tests write an INI file into a temporary folder and check
 * which section supplies the values for a requested server.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "settings/app_version.h"
#include "settings/db_server_settings.h"
#include "settings/qwin_settings.h"
#include "test_support/temp_dir.h"

using namespace qx;

TEST(DbServerSettingsTest, DefaultsAndMirroring)
{
    TqxDbServerSettings s;
    EXPECT_EQ(s.fb25port(), u"3050");
    EXPECT_EQ(s.fb40Port(), u"6648");
    EXPECT_EQ(s.FBPrior(), nfb25);
    EXPECT_EQ(s.ConnectionInfoFb25().Port, u"3050");
    EXPECT_EQ(s.ConnectionInfofb40().Port, u"6648");
    EXPECT_EQ(s.ConnectionInfofb40().MajorSupported, 4);
    EXPECT_EQ(s.ConnectionInfoFb25().MinorSupported, 5);
    // Server name and path reach both records, while Setusername sets only the fb25 user and
    // Setpasswordfb40 only the fb40 password, so the fb40 user stays empty.
    s.SetServerName(u"srv");
    s.SetDatabasePath(u"/db/");
    s.Setusername(u"u25");
    s.Setpasswordfb40(u"p40");
    EXPECT_EQ(s.ConnectionInfoFb25().ServerName, u"srv");
    EXPECT_EQ(s.ConnectionInfofb40().Path, u"/db/");
    EXPECT_EQ(s.ConnectionInfoFb25().UserName, u"u25");
    EXPECT_EQ(s.ConnectionInfofb40().UserName, u"");
    EXPECT_EQ(s.ConnectionInfofb40().password, u"p40");
    s.SetFBPrior(nfb40);
    EXPECT_EQ(&s.GetSettingsByPrior(), &s.ConnectionInfofb40());
    // Clone copies the connection values and FBPrior but not TimeOut: the 99 set here comes back
    // as 10 in the copy.
    s.TimeOut = 99;
    auto c = TqxDbServerSettings::Clone(s);
    EXPECT_EQ(c->ServerName(), u"srv");
    EXPECT_EQ(c->passwordfb40(), u"p40");
    EXPECT_EQ(c->FBPrior(), nfb40);
    EXPECT_EQ(c->TimeOut, 10);
}

TEST(DbServerSettingsTest, ReplacePath)
{
    TqxDbServerSettings s;
    struct Case {
        const char16_t* name;
        TQuorvexFirebirdVersions v;
        const char16_t* result;
    } cases[] = {
        {u"C:\\Data\\x.fdb", nfb25, u"127.0.0.1/3050:C:\\Data\\x.fdb"},
        {u"C:\\Data\\x.fdb", nfb40, u"127.0.0.1/6648:C:\\Data\\x.fdb"},
        {u"10.0.0.5/3051:D:\\x.fdb", nfb25, u"10.0.0.5/3051:D:\\x.fdb"},
        {u"10.0.0.5/3051:D:\\x.fdb", nfb40, u"10.0.0.5/6648:D:\\x.fdb"},
        {u"10.0.0.5/6648:D:\\x.fdb", nfb25, u"10.0.0.5/3050:D:\\x.fdb"},
        {u"/opt/QUORVEX.WIN/2026/User/USER.FDB", nfb40, u"127.0.0.1/6648:/opt/QUORVEX.WIN/2026/user/user.fdb"},
        {u"10.0.0.5:/srv/data/X.FDB", nfb25, u"10.0.0.5/3050:/srv/data/X.FDB"},
    };
    for (const auto& c : cases) EXPECT_EQ(s.NewFBReplacePath(c.name, c.v), c.result) << ToUtf8(c.name);
    // Dotted addresses and paths with no host need no lookup, so nothing has been cached yet.
    EXPECT_TRUE(s.HostAddressCache().empty());
    // A host name without a "." is resolved once and kept.
    EXPECT_EQ(s.NewFBReplacePath(u"localhost:/opt/quorvex.win/2026/User/USER.FDB", nfb40),
              u"127.0.0.1/6648:/opt/quorvex.win/2026/user/user.fdb");
    // localhost has no ".", so it was looked up once and its address now sits in the cache as its
    // only entry.
    ASSERT_EQ(s.HostAddressCache().size(), 1u);
    EXPECT_EQ(s.HostAddressCache().at(u"localhost"), u"127.0.0.1");
    EXPECT_THROW(s.GetServerIpIfServername(u""), Exception);  // fails without asking any server
}

TEST(DbServerSettingsTest, NameHelpers)
{
    // IsServerLocalByParam trims spaces and ignores case; an empty name counts as local, and so
    // does LocalHost2.
    EXPECT_TRUE(TqxDbServerSettings::IsServerLocalByParam(u"  LocalHost2 "));
    EXPECT_TRUE(TqxDbServerSettings::IsServerLocalByParam(u""));
    EXPECT_FALSE(TqxDbServerSettings::IsServerLocalByParam(u"srv"));
    EXPECT_FALSE(IsLocalHostName(u"localhost2"));
    EXPECT_TRUE(IsLocalHostName(u" LOCALHOST/3050:x"));
    EXPECT_TRUE(IsLocalHostName(u"127.0.0.1:C:\\x"));
    struct Case {
        const char16_t* cs;
        const char16_t* server;
    } cases[] = {{u"srv:C:\\x.fdb", u"srv"},    {u"C:\\x.fdb", u""},    {u"127.0.0.1:C:\\x.fdb", u""},
                 {u"srv:/opt/x/y.fdb", u"srv"}, {u"/opt/x/y.fdb", u""}, {u" srv2 :D:\\a", u"srv2"}};
    // The server is the trimmed text before the ":"; a drive letter such as C: or a local address
    // gives an empty name, as " srv2 :D:\a" gives srv2 and C:\x.fdb gives none.
    for (const auto& c : cases)
        EXPECT_EQ(TqxDbServerSettings::getDbServerNameByConnectionString(c.cs), c.server) << ToUtf8(c.cs);
    // After the server name a path with no backslash counts as Linux; one backslash anywhere makes
    // it not Linux.
    EXPECT_TRUE(TqxDbServerSettings::isLinuxServerByParam(u"srv:/a/b"));
    EXPECT_FALSE(TqxDbServerSettings::isLinuxServerByParam(u"srv:/a\\b/c"));
    // The marker is found regardless of case and only the part after it is lowered; a name without
    // the marker is returned unchanged.
    EXPECT_EQ(TqxDbServerSettings::convertDatabaseNameToLinuxLowercase(u"X:/quorvex.win/A/B.FDB"),
              u"X:/quorvex.win/a/b.fdb");
    EXPECT_EQ(TqxDbServerSettings::convertDatabaseNameToLinuxLowercase(u"/opt/Q/A.FDB"), u"/opt/Q/A.FDB");
}

// The marker is found in the name as given: letters whose upper case is
// longer (ß becomes SS) before it do not move the cut.
TEST(DbServerSettingsTest, LinuxLowercaseCutsAtTheMarkerOfTheOriginalName)
{
    // Each case puts before the marker a letter whose upper case is longer than itself, as ß gives
    // SS and the ff ligature gives FF, so a cut found in the upper-cased text would land too far.
    struct Case {
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u"srv/3050:/Stra\u00dfe/QUORVEX.WIN/User/USER.FDB", u"srv/3050:/Stra\u00dfe/QUORVEX.WIN/user/user.fdb"},
        {u"/\u00df\u00df/Quorvex.Win/Ab/C.FDB", u"/\u00df\u00df/Quorvex.Win/ab/c.fdb"},
        {u"/\ufb00/QUORVEX.WIN/Ab", u"/\ufb00/QUORVEX.WIN/ab"},
        {u"/\u00c9/QUORVEX.WIN", u"/\u00c9/QUORVEX.WIN"},
    };
    // Only the text after the marker is lowered, so the letters before it stay as given; a marker
    // at the very end leaves the name unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(TqxDbServerSettings::convertDatabaseNameToLinuxLowercase(c.name), c.expected) << ToUtf8(c.name);
}

TEST(DbServerSettingsTest, CodedListRoundTrip)
{
    TqxDbServerSettings s;
    s.SetServerName(u"srv");
    s.SetDatabasePath(u"/db/");
    s.SetProtocol(2);
    s.Setusername(u"U");
    s.SetPassWord(U("jelszó"));
    s.Setusernamefb40(u"U4");
    s.Setpasswordfb40(u"P4");
    s.SetFBPrior(nfb40);
    // The coded list has 11 lines in a fixed order, ServerName first and FBPrior last, with the
    // version as its key text.
    auto list = s.SaveSettingsAsStringListCoded();
    ASSERT_EQ(list->Count(), 11);
    EXPECT_EQ((*list)[0], u"ServerName=srv");
    EXPECT_EQ((*list)[10], u"FBPrior=fb40");
    // The fb40 password is stored coded, so no line ends in the plain P4; loading decodes it
    // again, the non-ASCII password included.
    EXPECT_EQ(list->Text().find(u"P4\r"), UString::npos);
    TqxDbServerSettings back;
    back.LoadSettingsFromList(*list);
    EXPECT_EQ(back.PassWord(), U("jelszó"));
    EXPECT_EQ(back.passwordfb40(), u"P4");
    EXPECT_EQ(back.Protocol(), 2);
    EXPECT_EQ(back.FBPrior(), nfb40);

    // Keys match whatever their case, so SERVERNAME is applied; protocol=x is no number and FB40
    // is no valid key text, so the load throws.
    StringList bad{u"protocol=x", u"SERVERNAME=a", u"FBPrior=FB40"};
    TqxDbServerSettings b;
    EXPECT_THROW(b.LoadSettingsFromList(bad), Exception);
    // Despite the error the valid line was applied and Protocol keeps its default 0, so a bad line
    // does not stop the other lines being read.
    EXPECT_EQ(b.ServerName(), u"a");
    EXPECT_EQ(b.Protocol(), 0);
}

// The INI file holds a local section, a remote section, a recent-server list with one entry, srv1,
// and a section of srv1's own.
class LoaderTest : public ::testing::Test {
protected:
    TempDir dir;
    UString fn;
    void SetUp() override
    {
        fn = dir.Path(u"qwin2026.ini");
        WriteFileBytes(fn,
                       "[Local InterBase]\r\nPath=/var/local/\r\nEmbedded=1\r\nfbprior=fb25\r\n"
                       "[Remote "
                       "InterBase]\r\nServer=srv\r\nPath=/remote/\r\nSharedFolder=/mnt/"
                       "srv\r\nTerminalServer=1\r\nClassicServer=1\r\n"
                       "[Recent IBServers]\r\nCount=1\r\nItem0=srv1\r\n"
                       "[srv1]\r\nServer=srv1\r\nPath=/srv1/\r\nSharedFolder=\\\\srv1\\q\r\n");
    }
    // Loads for the given server into a fresh object, with year 2026 and the flag that turns
    // failures into exceptions, and expects success.
    std::shared_ptr<TqxDbServerSettings> Load(UStringView server)
    {
        auto s = std::make_shared<TqxDbServerSettings>();
        EXPECT_TRUE(GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn(fn, server, 2026, s, true));
        return s;
    }
};

TEST_F(LoaderTest, ChoiceOfSection)
{
    struct Case {
        const char16_t* server;
        const char16_t* path;
        const char16_t* serverName;
        const char16_t* shared;
    } cases[] = {
        {u"", u"/var/local/", u"", u""},
        {u"  ", u"/var/local/", u"", u""},
        {u"srv1", u"/srv1/", u"srv1", u"\\\\srv1\\q\\"},
        {u"SRV1", u"/remote/", u"srv", u"/mnt/srv/"},
        {u"other", u"/remote/", u"srv", u"/mnt/srv/"},
        {u"localhost", u"/var/local/", u"", u""},
    };
    // Empty, blank or localhost gives the local section; a name in the recent list, matched
    // exactly, gives its own section; any other name, srv1 in capitals included, gives the remote
    // section. Shared folders gain a trailing separator.
    for (const auto& c : cases) {
        auto s = Load(c.server);
        EXPECT_EQ(s->DatabasePath(), c.path) << ToUtf8(c.server);
        EXPECT_EQ(s->ServerName(), c.serverName) << ToUtf8(c.server);
        EXPECT_EQ(s->SharedPath(), c.shared) << ToUtf8(c.server);
    }
    auto local = Load(u"");
    EXPECT_TRUE(local->Embedded);
    EXPECT_EQ(local->FBPrior(), nfb25);
    // The remote section has no fbprior line, and the result is fb40, not the fb25 a new object
    // starts with.
    auto remote = Load(u"x");
    EXPECT_FALSE(remote->Embedded);
    EXPECT_TRUE(remote->FBTerminalServer);
    EXPECT_FALSE(remote->FBClassicServer);
    EXPECT_EQ(remote->FBPrior(), nfb40);
}

TEST_F(LoaderTest, LocalhostKeepsARemoteNamedLocalhost)
{
    // When the remote server itself is named localhost, asking for localhost gives the remote
    // section, not the local one.
    WriteFileBytes(fn, "[Local InterBase]\r\nPath=/l/\r\n[Remote InterBase]\r\nServer=localhost\r\nPath=/r/\r\n");
    auto s = Load(u"localhost");
    EXPECT_EQ(s->DatabasePath(), u"/r/");
    EXPECT_EQ(s->ServerName(), u"localhost");
}

TEST_F(LoaderTest, MissingFileAndReadErrorsLeaveTheVariable)
{
    auto before = std::make_shared<TqxDbServerSettings>();
    auto keep = before;
    UString missing = dir.Path(u"none.ini");
    try {
        // With the last argument true a missing file throws, and the message names the function
        // and the path.
        GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn(missing, u"", 2026, keep, true);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message(),
            u"GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn > NOT fileExists( qwinIniFn ) > " +
                missing);
    }
    // With false the same missing file gives false instead of an exception.
    EXPECT_FALSE(GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn(missing, u"", 2026, keep, false));
    WriteFileBytes(fn, "[Local InterBase]\r\nfbprior=x\r\n");
    EXPECT_THROW(GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn(fn, u"", 2026, keep, true),
                 Exception);
    // After the failures the caller's pointer still holds the same object, so a failed load does
    // not replace the variable.
    EXPECT_EQ(keep, before);
    // A name that differs in letter case finds the file.
    WriteFileBytes(dir.Path(u"QWIN2025.INI"), "[Local InterBase]\r\nPath=/upper/\r\n");
    // The year argument does not pick the file: qwin2025.ini is read as given, and QWIN2025.INI is
    // found although only the letter case differs.
    ASSERT_TRUE(GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn(dir.Path(u"qwin2025.ini"), u"",
                                                                                     2026, keep, true));
    EXPECT_EQ(keep->DatabasePath(), u"/upper/");
}

TEST(NoDbGlobalsTest, StartUpCreatesServerSettings)
{
    // Finalizing first makes Init start with no object; Init creates DbServerSettings with its
    // defaults and Finalize empties it again.
    FinalizeNoDbGlobals();
    InitNoDbGlobals();
    ASSERT_TRUE(DbServerSettings);
    EXPECT_EQ(DbServerSettings->fb40Port(), u"6648");
    FinalizeNoDbGlobals();
    EXPECT_FALSE(DbServerSettings);
}
