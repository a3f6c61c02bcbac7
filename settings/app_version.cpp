/*
 * Defines the program table and the process-wide globals, builds TqxAppVersion from a program
 * name, year and version, and derives the developer marker file. InitNoDbGlobals creates
 * GuiSettings, fixes the number format, creates AppVersion and sets the year dates, creates
 * DbServerSettings and reads the registry flags. FinalizeNoDbGlobals releases the objects, after
 * which InitNoDbGlobals can run again.
 */
#include "settings/app_version.h"

#include "platform/files.h"
#include "platform/registry.h"
#include "settings/db_server_settings.h"

namespace qx {

// The order must match TQuorvexProgramokType, because GetProgramIdByName turns an index into a
// member.
const char16_t* const QuorvexProgramShortNames[QuorvexProgramCount] = {
    u"QMENU",   u"VELD", u"KONYV", u"BER",    u"SZAMLA",  u"KESZLET", u"TARGYI", u"PENZUGY", u"ROVA",
    u"TARVELO", u"ADO",  u"HAZI",  u"IKTATO", u"SZERVIZ", u"LELTAR",  u"KASSZA", u"UGYFEL",  u"ADMIN",
};

std::unique_ptr<TqxAppVersion> AppVersion;
std::unique_ptr<TqxGuiSettings> GuiSettings;
bool DeveloperMode = false;
bool DebugMode = false;
TDateTime StartDate = 0;
TDateTime ProgYearFirstDay = 0;
TDateTime ProgYearLastDay = 0;
TDateTime PrevYearFirstDay = 0;
std::int16_t ProgYearDayCount = 0;
UString LocalInstallPath;
bool PerUserLastFirm = false;

// Returns the first match in a linear search; an unknown name gives qpMenuServer, the same as
// "QMENU".
TQuorvexProgramokType GetProgramIdByName(UStringView name)
{
    for (int i = 0; i < QuorvexProgramCount; ++i)
        if (SameText(QuorvexProgramShortNames[i], name)) return static_cast<TQuorvexProgramokType>(i);
    return TQuorvexProgramokType::qpMenuServer;
}

TqxAppVersion::TqxAppVersion(UStringView progName, int actualProgYear, double prgVersion, int confKozosVersion,
                             int userKozosVersion)
{
    UString year = IntToStr(actualProgYear);
    UString prev = IntToStr(actualProgYear - 1);
    progpath = year;
    progpathRe = prev;
    Progpathshort = Copy(year, 3, 2);
    Progname = UString(progName);
    prgId = GetProgramIdByName(progName);
    Progyearre = prev;
    Progyear = year;
    CoProgYear = actualProgYear;
    ProgyearShort = Copy(year, 3, 2);
    ProgyearreShort = Copy(prev, 3, 2);
    // Always "." as the decimal separator, whatever the process format says.
    Coversion = StringReplaceAll(FormatFloat(u"0.00", prgVersion), u",", u".");
    if (FormatSettings().DecimalSeparator != u'.')
        Coversion = StringReplaceAll(Coversion, UString(1, FormatSettings().DecimalSeparator), u".");
    CoPrgVersion = prgVersion;
    version = prgVersion;
    Conf_kozos_version = confKozosVersion;
    User_kozos_version = userKozosVersion;
}

// Const on the object but writes the globals. The day count includes both ends, so a leap year
// such as 2024 gives 366.
void TqxAppVersion::CalcYearDates() const
{
    ProgYearFirstDay = EncodeDate(CoProgYear, 1, 1);
    ProgYearLastDay = EncodeDate(CoProgYear, 12, 31);
    PrevYearFirstDay = EncodeDate(StrToInt(Progyearre), 1, 1);
    ProgYearDayCount =
        static_cast<std::int16_t>(static_cast<long>(ProgYearLastDay) - static_cast<long>(ProgYearFirstDay) + 1);
}

// Drops the extension and everything from the first underscore, then keeps only ASCII letters, and
// places "teszt." + letters in the executable's directory. For example, veld_2026.exe gives
// teszt.veld.
UString DeveloperMarkerFileFor(UStringView exePath)
{
    UString name = ExtractFileName(ChangeFileExt(exePath, u""));
    std::size_t us = name.find(u'_');
    if (us != UString::npos) name.erase(us);
    UString letters;
    for (UChar c : name)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) letters += c;
    return ExtractFilePath(exePath) + u"teszt." + letters;
}

TqxGuiSettings::TqxGuiSettings()
{
    // The marker file's existence is checked once, when the object is constructed.
    DeveloperMarkerFile = DeveloperMarkerFileFor(ExeName());
    DeveloperMarkerExists = FileExists(DeveloperMarkerFile);
}

void EnsureAppVersion()
{
    if (!AppVersion) AppVersion = std::make_unique<TqxAppVersion>(u"VELD", 2026, 27.0, 0, 0);
}

void InitNoDbGlobals()
{
    if (GuiSettings) return;
    try {
        GuiSettings = std::make_unique<TqxGuiSettings>();
        // The format is fixed before EnsureAppVersion, so the version text is formatted with '.'.
        // CalcYearDates needs AppVersion, which EnsureAppVersion creates.
        FormatSettings().ThousandSeparator = u',';
        FormatSettings().DecimalSeparator = u'.';
        EnsureAppVersion();
        AppVersion->CalcYearDates();
        DbServerSettings = std::make_shared<TqxDbServerSettings>();
        // Registry problems never fail the start-up.
        bool developer = false;
        // A value that is missing or unreadable counts as false.
        DeveloperMode = RegReadBool(u"Software\\Quorvex", u"Developer", developer) && developer;
        bool debug = false;
        // The Debug value is read only when its key exists.
        DebugMode = RegKeyExists(u"Software\\Quorvex\\Debug") &&
                    RegReadBool(u"Software\\Quorvex\\Debug", u"Debug", debug) && debug;
        StartDate = Today();
    } catch (const Exception& e) {
        throw Exception(u"initialization error in uniti qxNoDbGlobals:" + e.Message());
    }
}

// After this, InitNoDbGlobals runs again because GuiSettings is null. DeveloperMode, DebugMode and
// the date globals keep their values.
void FinalizeNoDbGlobals()
{
    DbServerSettings.reset();
    GuiSettings.reset();
    AppVersion.reset();
    LocalInstallPath.clear();
}

}  // namespace qx
