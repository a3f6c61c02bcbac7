// The installation settings file of a program year ("qwin" + year + ".ini"):
// the local connection, the default remote connection, the recently used
// remote servers and the last selection. Credentials are stored protected.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/datetime.h"
#include "platform/ustring.h"
#include "settings/builtin_values.h"
#include "settings/firebird_server_type.h"

namespace qx {

// Section names of the settings file.
inline constexpr UStringView QwinLocalSection = u"Local InterBase";
inline constexpr UStringView QwinRemoteSection = u"Remote InterBase";
inline constexpr UStringView QwinRecentSection = u"Recent IBServers";
inline constexpr UStringView QwinConfigurationSection = u"Configuration";
inline constexpr UStringView QwinInformationSection = u"Information";

// The last purely numeric component of a path; 9999 when there is none.
int YearFromPath(UStringView path);

// True for the key names that hold protected credentials ("UserName",
// "PassWord", "UserName40", "PassWord40", the older writer's
// "UserNamefb40", "Passwordfb40", and the internet connection's
// "ProxyServerPassword"), in any letter case.
bool IsCredentialKey(UStringView key);

// The protected form of a credential as one line: the Base64 text without
// its line breaks (values over 57 bytes would otherwise break the line;
// reading skips them anyway).
// `values` are the built-in values of the settings file it goes into.
UString ProtectCredentialForIni(UStringView clear, const TBuiltInValues& values = ExeBuiltInValues());

struct TuserDatas {
    UString _LastFirm;
    std::int32_t _Elotars = 0;
    std::int32_t _Telephely = 0;
};

class TConnectionSettings {
public:
    explicit TConnectionSettings(bool isLocal = false);

    bool local = false;
    UString Path;
    bool use = false;
    std::int32_t Protocol = 0;
    bool ClassicServer = false;
    UString password;  // clear
    bool TerminalServer = false;
    UString SharedFolder;
    UString UserName;  // clear
    UString Server;
    bool FromSection = false;  // the section is named by Server
    TuserDatas userDatas;
    TDateTime lastOut = 0;
    TDateTime lastIn = 0;
    UString UserNamefb40;  // clear
    UString passwordfb40;  // clear
    TQuorvexFirebirdVersions fbprior = nfb25;
    UString Portfb40;
    UString DefPath;
    // "Embedded=1": a local database is opened in-process by the embedded engine.
    bool Embedded = false;

    UString GetSectionbyLOcal() const;
    // Reads every key of the connection's section. An invalid "fbprior"
    // raises the error of GetQuorvexFirebirdVersionByStr.
    void readFromIni(UStringView iini);
    void ReadUserData(UStringView iini);
    // Writes the connection; a non-empty `custom` names the section.
    void WriteToIni(UStringView iini, UStringView custom = {});
    void WriteUserData(UStringView iini);
    void writeOnlyLastInLastOut(UStringView iini, TDateTime aLastIn, TDateTime aLastOut);
};

class TConfiguration {
public:
    UString LastServer;
    std::int32_t LastSelected = 0;
    void readConfiguration(UStringView iini);
    void writeConfiguration(UStringView iini);
};

class TQuorvexIniSettings {
public:
    TQuorvexIniSettings();

    TConnectionSettings Local{true};
    TConnectionSettings Remote{false};
    std::vector<std::unique_ptr<TConnectionSettings>> RemoteConnections;
    TConfiguration configurationSection;

    void Load(UStringView iini);
    void LoadAllRemoteConnection(UStringView iini);
    // The first recent server named exactly `iservername`, else Remote.
    TConnectionSettings& GetRemoteConnectionInfosByServername(UStringView iservername);
    bool getIsLocal() const;
    static bool IsSettingsEmpty(UStringView iini);
    void SaveAll(UStringView iini);
    void WriteAllRemoteConnection(UStringView iini);
    void WriteRemoteToRemoteConnections(UStringView iini);
};

// Date-time values of the file: short date, then the long time unless the
// value is exactly midnight.
UString SettingsDateTimeToStr(TDateTime dt);

// Raises Exception unless `path` is a file this process can read: "A
// beállítási fájl nem olvasható: " + path + ": " + the reason (it does not
// exist, no permission to read it, it is a folder, ...). A settings file
// that cannot be read would otherwise read as empty.
void RequireReadableSettingsFile(UStringView path);

}  // namespace qx
