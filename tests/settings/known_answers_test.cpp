// Fixed known answers of the stored protection under the built-in values.
// Files of existing installations hold values protected this way: a changed
// salt order, key join, key text or tail pad must fail here. The answers were
// computed once by a separate implementation of the protection rules (AES S-box
// and lookup tables derived from the field arithmetic, key texts joined as
// the rules say) and checked against them by hand: the 9-byte answer is the
// clear bytes XORed with the first 9 pad bytes (Td0 entries 0, 1 and the first
// byte of 2), independent of the key.
#include <gtest/gtest.h>

#include "settings/builtin_values.h"
#include "settings/value_protection.h"

namespace qx {
namespace {

const TBuiltInValues kDefaults;

TEST(KnownAnswers, SettingValueProtection)
{
    struct Case {
        const char* clearUtf8;
        std::size_t bytes;
        const char* protectedForm;
    } cases[] = {
        {"Titok-123", 9, "BZ3TPxVsVGEp"},
        {"Jelszó-tizenhat!", 16, "TxojN8tJX5QafU/PqeQ9yA=="},
        {"Árvíztűrő tükörfúró!", 20, "qGv7+XcZj1FEWOmwz+wdbsHZmOo="},
    };
    const Bytes keyText = GetSettingsKeyText(kDefaults);
    EXPECT_EQ(keyText, "35ECD4AD1D4351734CB90115CABBAEC3");
    for (const auto& c : cases) {
        const Bytes clear = ToCp1250(FromUtf8(c.clearUtf8));
        ASSERT_EQ(clear.size(), c.bytes) << c.clearUtf8;
        EXPECT_EQ(ProtectSettingValue(keyText, clear, kDefaults), c.protectedForm) << c.clearUtf8;
        EXPECT_EQ(UnprotectSettingValue(keyText, c.protectedForm, kDefaults), clear) << c.clearUtf8;
        EXPECT_EQ(ProtectSettingText(FromUtf8(c.clearUtf8), kDefaults), FromUtf8(c.protectedForm));
    }
}

TEST(KnownAnswers, LogValueProtection)
{
    const Bytes clear = ToCp1250(FromUtf8("Jelszó-tizenhat!"));
    ASSERT_EQ(clear.size(), 16u);
    // 16 bytes and a full padding block: 32 bytes, 44 Base64 characters.
    EXPECT_EQ(ProtectLogValue(ToCp1250(FromUtf8("TarveloNapló")), clear, kDefaults),
              "8i6F5DHLPGb16uhCDsmqur8fLbSB09avMbLomG9MVjs=");
}

}  // namespace
}  // namespace qx
