// Values the system would otherwise carry built into its code: the debug
// connection values, default credentials, keys and salts.
//
// Each has a built-in default; an installation may override it in the
// "[BuiltIn]" section of its settings file beside the executable
// ("qwin" + program year + ".ini"). Values are read once and cached.
// Callers never log or show what they get here.
#pragma once

#include "platform/ustring.h"

namespace qx {

enum class BuiltIn {
    DebugDatabase,      // database path of the debug run
    DebugUserName,      // user name of the debug run
    DebugPassword,      // password of the debug run
    DebugServerName,    // database server of the debug run
    DefaultUserName,    // the suite's default database user
    DefaultPassword,    // the suite's default database password
    FirebirdPasswordSalt,  // 9 characters ending in "_": Firebird 4.0 password derivation
    SettingsKeyConstant,   // 32 hexadecimal characters: the settings-value key text
    SettingsSalt,          // 6 characters: settings and log value keys
    LogKeyPrefix,          // 224 letters and digits: log-value key text
};

// The setting's key name in the "[BuiltIn]" section.
UString BuiltInKeyName(BuiltIn key);
// The value: the installation's override, else the built-in default.
UString BuiltInValue(BuiltIn key);
// The built-in default alone.
UString BuiltInDefault(BuiltIn key);
// The settings file the overrides come from (beside the executable).
UString BuiltInSettingsFile();
// Forgets cached values (tests, or after the settings file changed).
void ResetBuiltInValues();

}  // namespace qx
