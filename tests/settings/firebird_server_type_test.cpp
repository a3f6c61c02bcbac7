/*
 * Tests the mapping between Firebird versions and their key texts, and how TFbConnectionCore
 * derives the password it sends when connecting.
 */
#include <gtest/gtest.h>

#include "settings/aes_crypt.h"
#include "settings/builtin_values.h"
#include "settings/firebird_server_type.h"

using namespace qx;

TEST(FirebirdServerTypeTest, VersionByKeyText)
{
    EXPECT_EQ(GetQuorvexFirebirdVersionByStr(u"fb40"), nfb40);
    EXPECT_EQ(GetQuorvexFirebirdVersionByStr(u"fb25"), nfb25);
    EXPECT_EQ(QuorvexFirebirdVersionKey(nfb40), u"fb40");
    // Key texts match exactly: capitals, a leading space or an empty text fail, and the message
    // quotes the text given.
    for (const char16_t* bad : {u"FB40", u" fb40", u""}) {
        try {
            GetQuorvexFirebirdVersionByStr(bad);
            ADD_FAILURE() << "no error for a wrong key text";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), u"GetQuorvexFirebirdVersionByStr > Specified str not found in collection: \"" +
                                       UString(bad) + u"\"");
        }
    }
    EXPECT_EQ(MaxFirebirdVersionInUse, nfb40);
}

TEST(FirebirdServerTypeTest, PasswordForConnect)
{
    TFbConnectionCore fb25(nfb25);
    EXPECT_EQ(fb25.PasswordForConnect(), u"");
    fb25.password = u"titok";
    EXPECT_EQ(fb25.PasswordForConnect(), u"titok");

    // fb40 never sends the stored password: it sends the SHA-256 hex of the password's hash with
    // the salt appended, 64 lowercase hex digits even for an empty password, while fb25 sends it
    // as stored.
    TFbConnectionCore fb40(nfb40);
    for (const char16_t* pw : {u"", u"titok"}) {
        fb40.password = pw;
        UString derived = fb40.PasswordForConnect();
        ASSERT_EQ(derived.size(), 64u);
        EXPECT_EQ(derived.find_first_not_of(u"0123456789abcdef"), UString::npos);
        std::string h1 = Sha256Hex(ToUtf8(pw));
        EXPECT_EQ(ToUtf8(derived), Sha256Hex(h1 + ToUtf8(BuiltInValue(BuiltIn::FirebirdPasswordSalt))));
    }
    // The default salt has 9 characters and ends with an underscore.
    UString salt = BuiltInDefault(BuiltIn::FirebirdPasswordSalt);
    EXPECT_EQ(salt.size(), 9u);
    EXPECT_EQ(salt.back(), u'_');
}
