// The Firebird server versions of an installation and the description of
// one version's connection.
#pragma once

#include <cstdint>

#include "platform/ustring.h"

namespace qx {

enum TQuorvexFirebirdVersions : std::uint8_t {
    nfb25 = 0,  // Firebird 2.5
    nfb40 = 1,  // Firebird 4.0
};
constexpr int QuorvexFirebirdVersionCount = 2;

// Per version: the key text stored in settings ("fb25", "fb40"), the display
// name and the test database file.
extern const char16_t* const QuorvexFirebirdVersionKeys[QuorvexFirebirdVersionCount];
extern const char16_t* const QuorvexFirebirdVersionNames[QuorvexFirebirdVersionCount];
extern const char16_t* const QuorvexFirebirdTestDatabases[QuorvexFirebirdVersionCount];

UString QuorvexFirebirdVersionKey(TQuorvexFirebirdVersions v);

// The version whose key text equals `s` exactly; otherwise raises
// "GetQuorvexFirebirdVersionByStr > Specified str not found in collection: "
// followed by `s` in double quotes.
TQuorvexFirebirdVersions GetQuorvexFirebirdVersionByStr(UStringView s);

// The highest server version in use by this process (initially nfb40).
extern TQuorvexFirebirdVersions MaxFirebirdVersionInUse;

// The Firebird 4.0 password sent to the server for a stored password: the
// SHA-256 hex of (SHA-256 hex of the password + the Firebird password salt).
UString DeriveFb40Password(UStringView password);

// Connection description for one server version.
class TFbConnectionCore {
public:
    explicit TFbConnectionCore(TQuorvexFirebirdVersions ifbver) : fbType(ifbver) {}

    UString Path;
    std::int32_t Protocol = 0;
    bool ClassicServer = false;
    UString Port;
    UString password;  // as stored, unprotected
    bool TerminalServer = false;
    UString SharedFolder;
    UString UserName;
    UString ServerName;
    TQuorvexFirebirdVersions fbType;
    std::int32_t MinorSupported = 0;
    std::int32_t ReleaseSupported = 0;
    std::int32_t MajorSupported = 0;

    // The password to send: as stored for 2.5, derived for 4.0.
    UString PasswordForConnect() const;
};

}  // namespace qx
