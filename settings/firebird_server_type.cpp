/*
 * Maps the two Firebird versions to the key text stored in settings, a display name and a test
 * database file, and derives the password that a 4.0 connection sends.
 */
#include "settings/firebird_server_type.h"

#include "settings/aes_crypt.h"
#include "settings/builtin_values.h"

namespace qx {

const char16_t* const QuorvexFirebirdVersionKeys[QuorvexFirebirdVersionCount] = {u"fb25", u"fb40"};
const char16_t* const QuorvexFirebirdVersionNames[QuorvexFirebirdVersionCount] = {u"Firebird 2.5", u"Firebird 4.0"};
const char16_t* const QuorvexFirebirdTestDatabases[QuorvexFirebirdVersionCount] = {u"tesztfb25.fdb", u"tesztfb40.fdb"};

TQuorvexFirebirdVersions MaxFirebirdVersionInUse = nfb40;

// Any value other than nfb40 maps to the 2.5 key.
UString QuorvexFirebirdVersionKey(TQuorvexFirebirdVersions v) { return QuorvexFirebirdVersionKeys[v == nfb40 ? 1 : 0]; }

TQuorvexFirebirdVersions GetQuorvexFirebirdVersionByStr(UStringView s)
{
    // Matching is exact and case-sensitive, so "FB40" raises.
    for (int i = 0; i < QuorvexFirebirdVersionCount; ++i)
        if (s == QuorvexFirebirdVersionKeys[i]) return static_cast<TQuorvexFirebirdVersions>(i);
    throw Exception(u"GetQuorvexFirebirdVersionByStr > Specified str not found in collection: \"" + UString(s) + u"\"");
}

UString DeriveFb40Password(UStringView password)
{
    std::string h1 = Sha256Hex(ToUtf8(password));
    // The salt comes from the executable's built-in values, so an override of FirebirdPasswordSalt
    // in its settings file changes every derived 4.0 password.
    std::string h2 = Sha256Hex(h1 + ToUtf8(BuiltInValue(BuiltIn::FirebirdPasswordSalt)));
    return FromUtf8(h2);
}

UString TFbConnectionCore::PasswordForConnect() const
{
    // The derivation runs on each call; nothing is cached.
    return fbType == nfb40 ? DeriveFb40Password(password) : password;
}

}  // namespace qx
