#include "settings/value_protection.h"

#include "settings/builtin_values.h"

namespace qx {

namespace {

// Key text and salt as UTF-8, each read from code page 1250 bytes.
std::string utf8Of(std::string_view cp1250) { return ToUtf8(FromCp1250(cp1250)); }

std::string settingsSaltUtf8() { return ToUtf8(BuiltInValue(BuiltIn::SettingsSalt)); }

Bytes settingsAesKey(std::string_view keyText)
{
    std::string k = utf8Of(keyText);
    std::string d = Md5Hex(k) + Md5Hex(k + settingsSaltUtf8());
    return KeyTextToAesKey(d);
}

const Bytes kZeroIv(16, '\0');

}  // namespace

Bytes GetSettingsKeyText()
{
    UString c = BuiltInValue(BuiltIn::SettingsKeyConstant);
    return ToCp1250(Copy(c, 16, 16) + Copy(c, 1, 16));
}

Bytes KeyTextToAesKey(std::string_view keyText)
{
    std::string_view t = keyText.substr(0, std::min<std::size_t>(keyText.size(), 256));
    Bytes block(t);
    block.append(256 - t.size(), static_cast<char>(t.size()));
    return Sha256Digest(ToUtf8(FromCp1250(block)));
}

Bytes ProtectSettingValue(std::string_view keyText, std::string_view clearValue)
{
    if (clearValue.empty()) return Bytes();
    Bytes key = settingsAesKey(keyText);
    Bytes crypt = TAES::Encrypt(clearValue, key, 256, kZeroIv, TChainingMode::cmCbCMormot,
                                TPaddingMode::pmZeroPadding);
    return Base64EncodeMime(crypt);
}

Bytes UnprotectSettingValue(std::string_view keyText, std::string_view protectedValue)
{
    Bytes crypt = Base64Decode(protectedValue);
    if (crypt.empty()) return Bytes();
    Bytes key = settingsAesKey(keyText);
    return TAES::Decrypt(crypt, key, 256, kZeroIv, TChainingMode::cmCbCMormot, TPaddingMode::pmZeroPadding);
}

Bytes ProtectLogValue(std::string_view keyTextPart, std::string_view clearValue)
{
    std::string h = Md5Hex(utf8Of(keyTextPart) + settingsSaltUtf8());
    Bytes t = ToCp1250(BuiltInValue(BuiltIn::LogKeyPrefix)) + h;
    Bytes key = KeyTextToAesKey(t);
    return Base64EncodeMime(
        TAES::Encrypt(clearValue, key, 256, kZeroIv, TChainingMode::cmCBC, TPaddingMode::pmPKCS7));
}

UString ProtectSettingText(UStringView clearValue)
{
    return FromCp1250(ProtectSettingValue(GetSettingsKeyText(), ToCp1250(clearValue)));
}

UString UnprotectSettingText(UStringView protectedValue)
{
    return FromCp1250(UnprotectSettingValue(GetSettingsKeyText(), ToCp1250(protectedValue)));
}

}  // namespace qx
