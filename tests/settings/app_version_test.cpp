/*
 * Tests the global application version object and the built-in values. EnsureAppVersion creates
 * AppVersion from built-in defaults only when none exists, and CalcYearDates then derives the year
 * strings and sets the globals ProgYearDayCount and PrevYearFirstDay. The BuiltIn table gives its
 * defaults whenever no override is set.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "settings/app_version.h"
#include "settings/builtin_values.h"

using namespace qx;

TEST(AppVersionTest, BuiltInDefaults)
{
    // Resetting first makes EnsureAppVersion build a new object instead of reusing one left by an
    // earlier test.
    AppVersion.reset();
    EnsureAppVersion();
    AppVersion->CalcYearDates();
    EXPECT_EQ(AppVersion->Progyear, u"2026");
    EXPECT_EQ(AppVersion->Progyearre, u"2025");
    EXPECT_EQ(AppVersion->ProgyearShort, u"26");
    EXPECT_EQ(AppVersion->ProgyearreShort, u"25");
    EXPECT_EQ(AppVersion->Progpathshort, u"26");
    EXPECT_EQ(AppVersion->Coversion, u"27.00");
    EXPECT_EQ(AppVersion->CoProgYear, 2026);
    EXPECT_EQ(AppVersion->prgId, TQuorvexProgramokType::qpVeld);
    // These two globals are set by CalcYearDates, not by the constructor: 2026 is no leap year, so
    // 365 days, and the year before starts on 2025-01-01.
    EXPECT_EQ(ProgYearDayCount, 365);
    EXPECT_EQ(PrevYearFirstDay, EncodeDate(2025, 1, 1));
    // A second call keeps the object that exists.
    TqxAppVersion* before = AppVersion.get();
    EnsureAppVersion();
    EXPECT_EQ(AppVersion.get(), before);
}

TEST(AppVersionTest, LeapYearAndVersionFormat)
{
    // 2028 is a leap year, so CalcYearDates on this object sets the shared day count to 366; with
    // these arguments prgId comes out as qpMenuServer.
    TqxAppVersion v(u"x", 2028, 27.5, 1, 2);
    v.CalcYearDates();
    EXPECT_EQ(ProgYearDayCount, 366);
    EXPECT_EQ(v.prgId, TQuorvexProgramokType::qpMenuServer);
    // The separator is switched to a comma, yet Coversion still reads 27.50, so the version text
    // does not follow the format settings; the old separator is put back afterwards.
    UChar old = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = u',';
    EXPECT_EQ(TqxAppVersion(u"veld", 2026, 27.5, 0, 0).Coversion, u"27.50");
    FormatSettings().DecimalSeparator = old;
    // CalcYearDates on v overwrote the shared globals, so the default object is rebuilt and its
    // dates computed again for the tests that follow.
    AppVersion.reset();
    EnsureAppVersion();
    AppVersion->CalcYearDates();
}

TEST(AppVersionTest, ProgramNamesAndDeveloperMarker)
{
    EXPECT_EQ(GetProgramIdByName(u"veld"), TQuorvexProgramokType::qpVeld);
    // An unknown program name gives qpMenuServer instead of an error.
    EXPECT_EQ(GetProgramIdByName(u"nope"), TQuorvexProgramokType::qpMenuServer);
    // The marker file lies in the executable's folder; the extension, digits and underscores are
    // dropped from the name, so abc_2.exe gives teszt.abc and x1y.exe gives teszt.xy.
    EXPECT_EQ(DeveloperMarkerFileFor(u"/opt/q/abc_2.exe"), u"/opt/q/teszt.abc");
    EXPECT_EQ(DeveloperMarkerFileFor(u"/opt/q/x1y.exe"), u"/opt/q/teszt.xy");
    EXPECT_EQ(DeveloperMarkerFileFor(u"/opt/q/tarvelo"), u"/opt/q/teszt.tarvelo");
}

TEST(BuiltInValuesTest, DefaultsWithoutOverrides)
{
    // With every override cleared the defaults come back, and the settings file is qwin2026.ini in
    // the executable's folder.
    ResetBuiltInValues();
    EXPECT_EQ(BuiltInValue(BuiltIn::DebugUserName), u"SYSDBA");
    EXPECT_EQ(BuiltInValue(BuiltIn::DebugDatabase), u"c:\\QUORVEX.WIN\\2026\\user\\user.fdb");
    EXPECT_EQ(BuiltInSettingsFile(), ExtractFilePath(ExeName()) + u"qwin2026.ini");
}
