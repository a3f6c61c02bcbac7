// The program year and version, and the process-wide objects every program
// of the suite creates before any application code runs.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/datetime.h"
#include "platform/ustring.h"

namespace qx {

// The suite's programs; member 0 is the menu server.
enum class TQuorvexProgramokType : std::uint8_t {
    qpMenuServer,
    qpVeld,
    qpKonyv,
    qpBer,
    qpSzamla,
    qpKeszlet,
    qpTargyi,
    qpPenzugy,
    qpRova,
    qpTarvelo,
    qpAdo,
    qpHazi,
    qpIktato,
    qpSzerviz,
    qpLeltar,
    qpKassza,
    qpUgyfel,
    qpAdmin,
};
constexpr int QuorvexProgramCount = 18;
// Short names, one per member of TQuorvexProgramokType.
extern const char16_t* const QuorvexProgramShortNames[QuorvexProgramCount];

enum class TQuorvexProgramModulsType : std::uint8_t {
    qmDefault,
    qmServer,
    qmClient,
    qmWeb,
    qmService,
    qmImport,
    qmExport,
    qmReport,
    qmAdmin,
};

// Case-insensitive lookup among the short names; member 0 when none matches.
TQuorvexProgramokType GetProgramIdByName(UStringView name);

class TqxAppVersion {
public:
    TqxAppVersion(UStringView progName, int actualProgYear, double prgVersion, int confKozosVersion,
                  int userKozosVersion);

    // Sets the year dates of the process-wide globals from this object.
    void CalcYearDates() const;

    UString progpath;
    UString progpathRe;
    UString Progpathshort;
    UString ProgyearShort;
    UString ProgyearreShort;
    UString Progname;
    UString Progyearre;
    UString Progyear;
    std::int32_t CoProgYear = 0;
    UString Coversion;
    double CoPrgVersion = 0;
    std::int32_t Conf_kozos_version = 0;
    std::int32_t User_kozos_version = 0;
    double version = 0;
    TQuorvexProgramokType prgId = TQuorvexProgramokType::qpMenuServer;
    TQuorvexProgramModulsType prgModul = TQuorvexProgramModulsType::qmDefault;
};

// GUI defaults of the suite's forms.
class TqxGuiSettings {
public:
    TqxGuiSettings();

    bool QuorvexFont = true;
    UString FormFontNev = u"Tahoma";
    std::uint16_t FormFontMeret = 8;
    bool FormFontFelkover = false;
    std::uint32_t AktivMezoBetuSzin = 0x000000;    // window text colour
    std::uint32_t AktivMezoHatterSzin = 0xFFFFFF;  // window background colour
    // The developer marker file "teszt." + the executable's letter-only name
    // exists beside the executable (unlocks the grid's editing features).
    bool DeveloperMarkerExists = false;
    UString DeveloperMarkerFile;
};

// The marker file name for an executable path (see TqxGuiSettings).
UString DeveloperMarkerFileFor(UStringView exePath);

// Creates AppVersion with the built-in defaults ("VELD", 2026, 27.0, 0, 0)
// unless it already exists.
void EnsureAppVersion();

// Process-wide objects and values of the shared globals unit.
extern std::unique_ptr<TqxAppVersion> AppVersion;
extern std::unique_ptr<TqxGuiSettings> GuiSettings;
extern bool DeveloperMode;
extern bool DebugMode;
extern TDateTime StartDate;
extern TDateTime ProgYearFirstDay;
extern TDateTime ProgYearLastDay;
extern TDateTime PrevYearFirstDay;
extern std::int16_t ProgYearDayCount;
extern UString LocalInstallPath;
extern bool PerUserLastFirm;

// The Firebird client versions the suite supports.
struct FbClientVersion {
    int major, minor, release;
};
constexpr FbClientVersion FbClientVersion25{2, 5, 4};
constexpr FbClientVersion FbClientVersion40{4, 0, 4};

// Start-up step of the globals unit; runs once (nothing when GuiSettings
// exists). Errors come out as "initialization error in uniti qxNoDbGlobals:"
// followed by the original message.
void InitNoDbGlobals();
// Releases the unit's objects, in reverse order.
void FinalizeNoDbGlobals();

}  // namespace qx
