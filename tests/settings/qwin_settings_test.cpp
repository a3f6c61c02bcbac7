/*
 * Tests how the qwin settings are read and written. TConnectionSettings reads one connection
 * section, filling defaults and decoding credentials. TQuorvexIniSettings loads the local, remote
 * and recent server sections and writes them back, and TConfiguration and the user data keep their
 * own keys. WriteIni writes raw bytes at a relative path inside a temporary folder, so the test
 * controls both the folder year and the exact form of the file. Prot gives a credential in the
 * protected form that the file stores.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/app_version.h"
#include "settings/builtin_values.h"
#include "settings/qwin_settings.h"
#include "settings/value_protection.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

UString WriteIni(const TempDir& dir, UStringView relPath, const std::string& text)
{
    UString fn = dir.Dir() + u"/" + UString(relPath);
    // The folders are made first, so paths such as 2026/qwin2026.ini can be written.
    ForceDirectories(ExtractFilePath(fn));
    WriteFileBytes(fn, text);
    return fn;
}

// The raw file holds code page 1250 bytes, so the protected text is converted before it is put
// into the content.
std::string Prot(UStringView clear) { return ToCp1250(ProtectCredentialForIni(clear)); }

}  // namespace

TEST(YearFromPathTest, LastNumericComponent)
{
    struct Case {
        const char16_t* path;
        int year;
    } cases[] = {
        {u"C:\\Apps\\2026\\qwin2026.ini", 2026},
        {u"/opt/q/2023/x/qwin2026.ini", 2023},
        {u"C:\\Apps\\qwin2026.ini", 9999},
        {u"", 9999},
        {u"/a/2024/0/q.ini", 9999},
        {u"/a/0/q.ini", 9999},
        {u"/2021/b\\2022/q.ini", 2021},  // "/" occurs last: "b\2022" is not a number
    };
    // The last path component made only of digits decides. A value of 0, or no such component,
    // gives 9999, so "/a/2024/0" does not fall back to 2024. The path is split at whichever of "/"
    // and "\" occurs last.
    for (const auto& c : cases) EXPECT_EQ(YearFromPath(c.path), c.year) << ToUtf8(c.path);
}

TEST(QwinSettingsTest, LocalSectionWithDefaults)
{
    TempDir dir;
    UString fn = WriteIni(dir, u"2026/qwin2026.ini", "[Local InterBase]\r\nPath=D:\\Data\\\r\n");
    // true selects [Local InterBase]; the later test with false reads [Remote InterBase].
    TConnectionSettings c(true);
    c.readFromIni(fn);
    EXPECT_EQ(c.Path, u"D:\\Data\\");
    EXPECT_FALSE(c.use);
    // With no fbprior key, the preferred version follows the folder year, and 2026 gives nfb40.
    EXPECT_EQ(c.fbprior, nfb40);
    EXPECT_EQ(c.Portfb40, u"6648");
    EXPECT_EQ(c.UserName, BuiltInValue(BuiltIn::DefaultUserName));
    EXPECT_EQ(c.password, BuiltInValue(BuiltIn::DefaultPassword));
    EXPECT_EQ(c.UserNamefb40, BuiltInValue(BuiltIn::DefaultUserName));
    // The fb40 password defaults to the DebugPassword built-in value, while the other password
    // defaults to DefaultPassword.
    EXPECT_EQ(c.passwordfb40, BuiltInValue(BuiltIn::DebugPassword));
    EXPECT_FALSE(c.Embedded);
    EXPECT_EQ(c.lastIn, 0);
}

TEST(QwinSettingsTest, PreferredVersionByFolderYear)
{
    TempDir dir;
    struct Case {
        const char16_t* rel;
        TQuorvexFirebirdVersions prior;
    } cases[] = {{u"2023/qwin2026.ini", nfb25}, {u"2024/qwin2026.ini", nfb40}, {u"qwin2026.ini", nfb40}};
    for (const auto& c : cases) {
        UString fn = WriteIni(dir, c.rel, "[Local InterBase]\r\n");
        TConnectionSettings s(true);
        s.readFromIni(fn);
        EXPECT_EQ(s.fbprior, c.prior) << ToUtf8(c.rel);
    }
}

TEST(QwinSettingsTest, KeyForms)
{
    TempDir dir;
    struct Case {
        const char* lines;
        bool use, classic, terminal, embedded;
    } cases[] = {
        {"Use=0x1\r\nClassicServer=1\r\nTerminalServer=2\r\n", true, true, false, false},
        {"Use=$0\r\nClassicServer=2\r\nTerminalServer=1\r\nEmbedded=1\r\n", false, false, true, true},
        {"Use=yes\r\nClassicServer=x\r\n", false, false, false, false},
    };
    // Section names match without letter case. Integer keys accept the 0x and $ hex forms.
    // ClassicServer and TerminalServer are true only for 1, so 2 reads as false, and text such as
    // yes or x reads as false.
    for (const auto& c : cases) {
        UString fn = WriteIni(dir, u"q.ini", std::string("[local interbase]\r\n") + c.lines);
        TConnectionSettings s(true);
        s.readFromIni(fn);
        EXPECT_EQ(s.use, c.use) << c.lines;
        EXPECT_EQ(s.ClassicServer, c.classic) << c.lines;
        EXPECT_EQ(s.TerminalServer, c.terminal) << c.lines;
        EXPECT_EQ(s.Embedded, c.embedded) << c.lines;
    }
}

TEST(QwinSettingsTest, InvalidPreferredVersionStopsReading)
{
    TempDir dir;
    // An empty or unknown fbprior gets no default: Load throws, and the message names the lookup
    // that failed.
    for (const char* v : {"fbprior=\r\n", "fbprior=FB40\r\n"}) {
        UString fn = WriteIni(dir, u"q.ini", std::string("[Local InterBase]\r\n") + v);
        TQuorvexIniSettings s;
        try {
            s.Load(fn);
            // Reaching this line means Load returned without throwing.
            ADD_FAILURE() << v;
        } catch (const Exception& e) {
            EXPECT_TRUE(
                e.Message().starts_with(u"GetQuorvexFirebirdVersionByStr > Specified str not found in collection: \""));
        }
    }
}

TEST(QwinSettingsTest, ProtectedCredentialsAndDates)
{
    TempDir dir;
    UString fn = WriteIni(dir, u"q.ini",
                          "[Remote InterBase]\r\nUserName=" + Prot(u"ADMIN") + "\r\nPassWord=" + Prot(U("jó jelszó")) +
                              "\r\nUserName40=" + Prot(u"ADMIN4") + "\r\nPassWord40=" + Prot(u"pw4") +
                              "\r\nLastIn=2026.03.15 10:20:30\r\nLastOut=bad\r\n");
    // Dates are parsed and written through the global short date format and separator, so the test
    // sets both and restores them at the end.
    UChar oldSep = FormatSettings().DateSeparator;
    UString oldFmt = FormatSettings().ShortDateFormat;
    FormatSettings().DateSeparator = u'.';
    FormatSettings().ShortDateFormat = u"yyyy.MM.dd";
    TConnectionSettings c(false);
    c.readFromIni(fn);
    EXPECT_EQ(c.UserName, u"ADMIN");
    EXPECT_EQ(c.password, U("jó jelszó"));
    EXPECT_EQ(c.UserNamefb40, u"ADMIN4");
    EXPECT_EQ(c.passwordfb40, u"pw4");
    // Without Server and SharedFolder keys, the remote section defaults to the server interbase
    // and to the UNC form of that name.
    EXPECT_EQ(c.Server, u"interbase");
    EXPECT_EQ(c.SharedFolder, u"\\\\interbase");
    EXPECT_DOUBLE_EQ(c.lastIn, EncodeDate(2026, 3, 15) + EncodeTime(10, 20, 30, 0));
    // A date that does not parse reads as 0.
    EXPECT_EQ(c.lastOut, 0);
    EXPECT_EQ(SettingsDateTimeToStr(c.lastIn), u"2026.03.15 10:20:30");
    // A value with no time part is written as the date alone.
    EXPECT_EQ(SettingsDateTimeToStr(EncodeDate(2026, 1, 2)), u"2026.01.02");
    FormatSettings().DateSeparator = oldSep;
    FormatSettings().ShortDateFormat = oldFmt;
}

TEST(QwinSettingsTest, RecentServersAndSectionSwitching)
{
    TempDir dir;
    UString fn = WriteIni(dir, u"q.ini",
                          "[Remote InterBase]\r\nServer=main\r\nPath=/r/\r\n"
                          "[Recent IBServers]\r\nCount=3\r\nItem0=srv1\r\nItem1=srv2\r\nItem2=srv3\r\n"
                          "[srv1]\r\nServer=srv1\r\nPath=/p1/\r\n"
                          "[srv2]\r\nServer=srv2\r\nPath=/p2/\r\nSharedFolder=\\\\srv2\\q\r\n"
                          "[srv3]\r\nServer=other\r\nPath=/p3/\r\nLastFirm=f3\r\n"
                          "[other]\r\nSharedFolder=/mnt/other\r\nLastFirm=fo\r\nElotars=4\r\n");
    TQuorvexIniSettings s;
    s.Load(fn);
    // Each Item of [Recent IBServers] up to Count becomes an entry, read from the section of the
    // same name.
    ASSERT_EQ(s.RemoteConnections.size(), 3u);
    // A lookup by server name returns the stored entry itself, not a copy.
    EXPECT_EQ(&s.GetRemoteConnectionInfosByServername(u"srv2"), s.RemoteConnections[1].get());
    EXPECT_EQ(s.RemoteConnections[1]->Path, u"/p2/");
    EXPECT_EQ(s.RemoteConnections[1]->SharedFolder, u"\\\\srv2\\q");
    // The name comparison is case sensitive: "SRV2" finds no entry, and the answer is the Remote
    // settings.
    EXPECT_EQ(&s.GetRemoteConnectionInfosByServername(u"SRV2"), &s.Remote);
    // The third entry's keys after "Server" come from [other].
    const TConnectionSettings& third = *s.RemoteConnections[2];
    EXPECT_EQ(third.Server, u"other");
    EXPECT_EQ(third.Path, u"/p3/");
    EXPECT_EQ(third.SharedFolder, u"/mnt/other");
    EXPECT_EQ(third.userDatas._LastFirm, u"fo");
    EXPECT_EQ(third.userDatas._Elotars, 4);
    // The entry for srv3 has the Server "other", so looking up srv3 finds nothing and falls back
    // to Remote.
    EXPECT_EQ(&s.GetRemoteConnectionInfosByServername(u"srv3"), &s.Remote);
    // The remote section has no Use key, and the settings count as local; the write test below,
    // with Remote.use set, reads back as not local.
    EXPECT_TRUE(s.getIsLocal());
    s.Load(fn);
    // Loading again appends to RemoteConnections instead of replacing it: 3 + 3 = 6.
    EXPECT_EQ(s.RemoteConnections.size(), 6u);
}

TEST(QwinSettingsTest, WriteThenReadBack)
{
    TempDir dir;
    UString fn = dir.Path(u"qwin2026.ini");
    TQuorvexIniSettings s;
    s.Remote.use = true;
    s.Remote.Server = u"srv";
    s.Remote.Path = u"/opt/QUORVEX.WIN/2026/";
    s.Remote.SharedFolder = u"/mnt/srv/";
    s.Remote.UserName = u"U25";
    s.Remote.password = std::u16string(70, u'p');  // its protected form is longer than one Base64 line
    s.Remote.UserNamefb40 = u"U40";
    s.Remote.passwordfb40 = u"P40";
    s.Remote.fbprior = nfb25;
    s.Remote.Portfb40 = u"7000";
    s.Remote.Embedded = false;
    s.Local.Path = u"/var/q/";
    s.Local.Embedded = true;
    s.SaveAll(fn);
    // After SaveAll has written the sections, this adds the remote settings to [Recent IBServers]
    // and to a section named after the server.
    s.WriteRemoteToRemoteConnections(fn);

    std::string raw = ReadFileBytes(fn);
    // Credentials are stored only in protected form, so their clear text never appears in the
    // file.
    EXPECT_EQ(raw.find("U25"), std::string::npos);
    EXPECT_EQ(raw.find("P40"), std::string::npos);
    // SaveAll also marks the file with Pass=1 in [Information].
    EXPECT_NE(raw.find("[Information]\r\nPass=1\r\n"), std::string::npos);
    // No Embedded key appears anywhere from [Remote InterBase] to the end of the file, yet
    // Local.Embedded reads back true below, so it is written in an earlier section.
    EXPECT_EQ(raw.find("Embedded", raw.find("[Remote InterBase]")), std::string::npos);

    TQuorvexIniSettings back;
    back.Load(fn);
    EXPECT_EQ(back.Remote.UserName, u"U25");
    EXPECT_EQ(back.Remote.password, std::u16string(70, u'p'));
    EXPECT_EQ(back.Remote.UserNamefb40, u"U40");
    EXPECT_EQ(back.Remote.passwordfb40, u"P40");
    EXPECT_EQ(back.Remote.fbprior, nfb25);
    EXPECT_EQ(back.Remote.Portfb40, u"7000");
    EXPECT_TRUE(back.Remote.use);
    EXPECT_TRUE(back.Local.Embedded);
    EXPECT_FALSE(back.getIsLocal());
    ASSERT_EQ(back.RemoteConnections.size(), 1u);
    EXPECT_EQ(back.RemoteConnections[0]->Server, u"srv");
    EXPECT_EQ(back.RemoteConnections[0]->password, std::u16string(70, u'p'));
    // The result is false for the written file and true for a file that does not exist.
    EXPECT_FALSE(TQuorvexIniSettings::IsSettingsEmpty(fn));
    EXPECT_TRUE(TQuorvexIniSettings::IsSettingsEmpty(dir.Path(u"none.ini")));

    // Writing the same remote again updates its entry instead of adding one.
    back.Remote.Path = u"/new/";
    // With the list cleared, the update must find the srv entry in the file itself, and Count
    // stays 1.
    back.RemoteConnections.clear();
    back.WriteRemoteToRemoteConnections(fn);
    IniFile ini(fn);
    EXPECT_EQ(ini.ReadInteger(u"Recent IBServers", u"Count", 0), 1);
    EXPECT_EQ(ini.ReadString(u"srv", u"Path", u""), u"/new/");
}

TEST(QwinSettingsTest, ConfigurationAndUserData)
{
    TempDir dir;
    UString fn = dir.Path(u"Q.ini");
    TConfiguration conf;
    conf.LastSelected = 2;
    conf.LastServer = u"srv";
    // LastSelected and LastServer are written to the file here and read back below.
    conf.writeConfiguration(fn);
    TConfiguration back;
    back.readConfiguration(fn);
    EXPECT_EQ(back.LastSelected, 2);
    EXPECT_EQ(back.LastServer, u"srv");

    TConnectionSettings c(true);
    c.userDatas = {U("Cég"), 3, 7};
    c.WriteUserData(fn);
    // Only the two dates are written; a lastOut of 0 stands for no date.
    c.writeOnlyLastInLastOut(fn, EncodeDate(2026, 1, 2), 0);
    TConnectionSettings r(true);
    r.ReadUserData(dir.Path(u"q.INI"));  // another letter case finds the file
    EXPECT_EQ(r.userDatas._LastFirm, U("Cég"));
    EXPECT_EQ(r.userDatas._Telephely, 7);
    // A lastIn written as a date alone reads back as exactly that date.
    EXPECT_EQ(r.lastIn, EncodeDate(2026, 1, 2));
}
