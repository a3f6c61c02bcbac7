// The installations' connect settings: which Firebird version a database
// name gets, how the name is rewritten, which connection entries change.
#include <gtest/gtest.h>

#include "db/qx_quorvex_connect_settings.h"
#include "settings/app_version.h"
#include "settings/firebird_server_type.h"

using namespace qx;

namespace {

// Keeps the process-wide highest version as a test found it.
class MaxVersionGuard {
public:
    // Saves the process-wide MaxFirebirdVersionInUse and restores it on destruction. The restore
    // happens even when an ASSERT leaves the test early.
    MaxVersionGuard() : fSaved(MaxFirebirdVersionInUse) {}
    ~MaxVersionGuard() { MaxFirebirdVersionInUse = fSaved; }

private:
    TQuorvexFirebirdVersions fSaved;
};

// The two versions get distinct credentials ("sysdba"/"pw25" and "qx40"/"pw40"), so a test can
// tell which set was applied.
std::shared_ptr<TqxDbServerSettings> serverSettings(TQuorvexFirebirdVersions prior = nfb25)
{
    auto s = std::make_shared<TqxDbServerSettings>();
    s->SetFBPrior(prior);
    s->Setusername(u"sysdba");
    s->SetPassWord(u"pw25");
    s->Setusernamefb40(u"qx40");
    s->Setpasswordfb40(u"pw40");
    return s;
}

// One row holds a database name, the global highest version, the object's version before the call,
// the program year, and the version expected after the call.
struct YearCase {
    const char16_t* name;
    TQuorvexFirebirdVersions maxInUse;
    TQuorvexFirebirdVersions before;  // the object's version before the call
    // Passed to the settings constructor as its program year.
    int coProgYear;
    TQuorvexFirebirdVersions expected;
};

}  // namespace

TEST(QuorvexConnectSettings, VersionFollowsTheYearFolderOfTheName)
{
    // With year 2026 and highest version nfb40, folders 2024, 2026 and a name without a year give
    // nfb40, and 2022 gives nfb25 even from nfb40. In 2023, firm\data keeps the version it had,
    // while user, conf, Kulso and sm drop to nfb25. quorvex.fdb in 2023 gives nfb40 under year
    // 2026 but nfb25 under year 2023. A highest version of nfb25 keeps a 2026 name at nfb25.
    const YearCase cases[] = {
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2024\\firm\\data.fdb", nfb40, nfb25, 2026, nfb40},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2026\\user\\user.fdb", nfb40, nfb25, 2026, nfb40},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2026\\firm\\data.fdb", nfb25, nfb40, 2026, nfb25},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\user\\data.fdb", nfb40, nfb25, 2026, nfb40},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2022\\firm\\data.fdb", nfb40, nfb40, 2026, nfb25},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2023\\firm\\data.fdb", nfb40, nfb40, 2026, nfb40},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2023\\firm\\data.fdb", nfb40, nfb25, 2026, nfb25},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2023\\user\\user.fdb", nfb40, nfb40, 2026, nfb25},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2023\\conf.fdb", nfb40, nfb40, 2026, nfb25},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2023\\Kulso.fdb", nfb40, nfb40, 2026, nfb25},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2023\\sm.fdb", nfb40, nfb40, 2026, nfb25},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2023\\quorvex.fdb", nfb40, nfb25, 2026, nfb40},
        {u"10.0.0.5:D:\\QUORVEX.WIN\\2023\\quorvex.fdb", nfb40, nfb25, 2023, nfb25},
    };
    MaxVersionGuard guard;
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.name));
        // Set per row, because the expected version depends on it.
        MaxFirebirdVersionInUse = c.maxInUse;
        TqxQuorvexDefaultFBServerSpecificConnectSettings settings(serverSettings(c.before), c.coProgYear);
        // The constructor takes its starting version from the server settings.
        ASSERT_EQ(settings.fbprior(), c.before);
        // The returned name is not used here; the call is made for the version it picks.
        settings.GetdatabaseNameBeforeConnect(c.name);
        EXPECT_EQ(settings.fbprior(), c.expected);
    }
}

TEST(QuorvexConnectSettings, NameGetsTheServerAddressAndTheVersionsPort)
{
    MaxVersionGuard guard;
    MaxFirebirdVersionInUse = nfb40;
    TqxQuorvexDefaultFBServerSpecificConnectSettings settings(serverSettings(), 2026);
    // A name without a server gets 127.0.0.1. The server separator becomes "/port:", with 3050 for
    // the 2022 folder and 6648 for 2026.
    EXPECT_EQ(settings.GetdatabaseNameBeforeConnect(u"C:\\QUORVEX.WIN\\2022\\x.fdb"),
              u"127.0.0.1/3050:C:\\QUORVEX.WIN\\2022\\x.fdb");
    EXPECT_EQ(settings.GetdatabaseNameBeforeConnect(u"10.0.0.5:D:\\QUORVEX.WIN\\2026\\x.fdb"),
              u"10.0.0.5/6648:D:\\QUORVEX.WIN\\2026\\x.fdb");
    // The User/USER.FDB tail comes back in lower case, while the rest of the path keeps its case.
    EXPECT_EQ(settings.GetdatabaseNameBeforeConnect(u"10.0.0.5:/opt/QUORVEX.WIN/2026/User/USER.FDB"),
              u"10.0.0.5/6648:/opt/QUORVEX.WIN/2026/user/user.fdb");
    // Without Embedded a local file goes through the loopback server too.
    EXPECT_EQ(settings.GetdatabaseNameBeforeConnect(u"/srv/data/2026/user.fdb"),
              u"127.0.0.1/6648:/srv/data/2026/user.fdb");
}

TEST(QuorvexConnectSettings, EmbeddedLocalNamesBecomeThePathAlone)
{
    MaxVersionGuard guard;
    MaxFirebirdVersionInUse = nfb40;
    auto server = serverSettings();
    // Embedded is set before the settings object is built from these server settings.
    server->Embedded = true;
    TqxQuorvexDefaultFBServerSpecificConnectSettings settings(server, 2026);
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"/srv/data/2026/user.fdb", u"/srv/data/2026/user.fdb"},
        {u"127.0.0.1:/srv/data/2026/user.fdb", u"/srv/data/2026/user.fdb"},
        {u"localhost/3050:/srv/data/2022/user.fdb", u"/srv/data/2022/user.fdb"},
        {u" LocalHost :/srv/user.fdb", u"/srv/user.fdb"},
        {u"C:\\QUORVEX.WIN\\2026\\user.fdb", u"C:\\QUORVEX.WIN\\2026\\user.fdb"},
        // A remote server stays a server connection.
        {u"10.0.0.5:/srv/data/2026/user.fdb", u"10.0.0.5/6648:/srv/data/2026/user.fdb"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(ToUtf8(name));
        EXPECT_EQ(settings.GetdatabaseNameBeforeConnect(name), expected);
    }
    // The version is still chosen: the credentials follow it.
    settings.GetdatabaseNameBeforeConnect(u"/srv/data/2022/user.fdb");
    // The 2022 folder picks nfb25 here too.
    EXPECT_EQ(settings.fbprior(), nfb25);
}

TEST(QuorvexConnectSettings, AdjustParamsSetsTheChosenVersionsCredentials)
{
    MaxVersionGuard guard;
    MaxFirebirdVersionInUse = nfb40;
    TqxQuorvexDefaultFBServerSpecificConnectSettings settings(serverSettings(), 2026);

    StringList params;
    params.Add(u"Database=10.0.0.5/6648:/opt/QUORVEX.WIN/2026/User/USER.FDB");
    // These command-line credentials are expected to be overwritten.
    params.Add(u"User_Name=fromcommandline");
    params.Add(u"Password=fromcommandline");
    settings.GetdatabaseNameBeforeConnect(u"10.0.0.5:/opt/QUORVEX.WIN/2026/User/USER.FDB");
    // Uses the version picked by the GetdatabaseNameBeforeConnect call just before it, so that
    // call must come first.
    settings.AdjustParamsBeforeConnect(params);
    // The stored user name "qx40" is written upper case.
    EXPECT_EQ(params.Values(u"User_Name"), u"QX40");
    // The stored nfb40 password is not written as is but through DeriveFb40Password, which gives
    // 64 characters.
    EXPECT_EQ(params.Values(u"Password"), DeriveFb40Password(u"pw40"));
    EXPECT_EQ(params.Values(u"Password").size(), 64u);
    EXPECT_EQ(params.Values(u"IBAdvanced"), u"Config=WireCompression=false");
    EXPECT_EQ(params.Values(u"Database"), u"10.0.0.5/6648:/opt/QUORVEX.WIN/2026/user/user.fdb");
    // The three entries given plus the IBAdvanced entry that was added.
    EXPECT_EQ(params.Count(), 4);

    StringList params25;
    params25.Add(u"Database=C:\\QUORVEX.WIN\\2022\\x.fdb");
    params25.Add(u"IBAdvanced=Config=Something=true");
    settings.GetdatabaseNameBeforeConnect(u"C:\\QUORVEX.WIN\\2022\\x.fdb");
    settings.AdjustParamsBeforeConnect(params25);
    // For nfb25, "sysdba" is upper-cased, the password is written as stored, an existing
    // IBAdvanced entry is kept, and Database is left as given.
    EXPECT_EQ(params25.Values(u"User_Name"), u"SYSDBA");
    EXPECT_EQ(params25.Values(u"Password"), u"pw25");
    EXPECT_EQ(params25.Values(u"IBAdvanced"), u"Config=Something=true");
    EXPECT_EQ(params25.Values(u"Database"), u"C:\\QUORVEX.WIN\\2022\\x.fdb");
}

TEST(QuorvexConnectSettings, CloneStartsFromTheServerSettingsVersion)
{
    MaxVersionGuard guard;
    MaxFirebirdVersionInUse = nfb40;
    auto server = serverSettings(nfb25);
    TqxQuorvexDefaultFBServerSpecificConnectSettings settings(server, 2024);
    // Picks nfb40 on the original object, in contrast to the clone.
    settings.GetdatabaseNameBeforeConnect(u"C:\\QUORVEX.WIN\\2026\\x.fdb");
    ASSERT_EQ(settings.fbprior(), nfb40);
    std::unique_ptr<TqxDbServerSpecificConnectSettings> copy(settings.clone());
    auto* quorvexCopy = dynamic_cast<TqxQuorvexDefaultFBServerSpecificConnectSettings*>(copy.get());
    ASSERT_NE(quorvexCopy, nullptr);
    // The clone starts again from the server settings' nfb25, not from the version the original
    // chose. It shares the same server-settings pointer and year.
    EXPECT_EQ(quorvexCopy->fbprior(), nfb25);
    EXPECT_EQ(quorvexCopy->GetQuorvexDbserverSettings(), server);
    EXPECT_EQ(quorvexCopy->coprogyear(), 2024);
    EXPECT_FALSE(quorvexCopy->ServerErrorHandling(u"any"));
}

TEST(QuorvexConnectSettings, DefaultSettingsUseTheProcessWideObjects)
{
    // Ensures AppVersion exists before its CoProgYear is read below.
    EnsureAppVersion();
    // DbServerSettings is process-wide, so it is saved here and put back at the end.
    auto saved = DbServerSettings;
    DbServerSettings = serverSettings(nfb40);
    // The default object is built from DbServerSettings and AppVersion->CoProgYear.
    std::unique_ptr<TqxQuorvexDefaultFBServerSpecificConnectSettings> settings(createDefaultQuorvexConnectSettings());
    EXPECT_EQ(settings->GetQuorvexDbserverSettings(), DbServerSettings);
    EXPECT_EQ(settings->coprogyear(), AppVersion->CoProgYear);
    EXPECT_EQ(settings->fbprior(), nfb40);
    DbServerSettings = saved;
}
