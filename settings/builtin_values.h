// Values the system would otherwise carry built into its code: the debug
// connection values, default credentials, keys and salts.
//
// Each has a built-in default; an installation may override it in the
// "[BuiltIn]" section of its settings file ("qwin" + program year + ".ini").
// The overrides belong to the settings file they are in: values stored in a
// file are protected and read with that file's overrides. The program's own
// values come from the settings file beside the executable, read once and
// cached. Callers never log or show what they get here.
#pragma once

#include <utility>
#include <vector>

#include "platform/ustring.h"

namespace qx {

enum class BuiltIn {
    DebugDatabase,         // database path of the debug run
    DebugUserName,         // user name of the debug run
    DebugPassword,         // password of the debug run
    DebugServerName,       // database server of the debug run
    DefaultUserName,       // the suite's default database user
    DefaultPassword,       // the suite's default database password
    FirebirdPasswordSalt,  // 9 characters ending in "_": Firebird 4.0 password derivation
    SettingsKeyConstant,   // 32 hexadecimal characters: the settings-value key text
    SettingsSalt,          // 6 characters: settings and log value keys
    LogKeyPrefix,          // 224 letters and digits: log-value key text
};

class IniFile;

inline constexpr UStringView BuiltInSection = u"BuiltIn";

// The setting's key name in the "[BuiltIn]" section.
UString BuiltInKeyName(BuiltIn key);
// True for the keys of the "[BuiltIn]" section whose values are secret
// (user names, passwords, keys and salts), in any letter case.
bool IsSecretBuiltInKey(UStringView keyName);

// The "[BuiltIn]" overrides of one settings file over the built-in defaults.
class TBuiltInValues {
public:
    // The built-in defaults alone.
    TBuiltInValues() = default;
    // The overrides of the file (none when it does not exist).
    explicit TBuiltInValues(UStringView settingsFile);
    explicit TBuiltInValues(const IniFile& ini);

    UString Value(BuiltIn key) const;

private:
    std::vector<std::pair<BuiltIn, UString>> fOverrides;
};

// The values of the settings file beside the executable (read once).
const TBuiltInValues& ExeBuiltInValues();
// ExeBuiltInValues().Value(key): the installation's override, else the default.
UString BuiltInValue(BuiltIn key);
// The built-in default alone.
UString BuiltInDefault(BuiltIn key);
// The settings file the overrides come from (beside the executable).
UString BuiltInSettingsFile();
// Forgets cached values (tests, or after the settings file changed).
void ResetBuiltInValues();

}  // namespace qx
