/*
 * Derives AES-256 keys from key texts and uses them to encrypt settings values both ways and to
 * encrypt log values, with Base64 as the stored form. A settings key hashes the key text with MD5,
 * alone and with the built-in salt, and feeds both hex digests to KeyTextToAesKey. A log key is
 * the built-in log key prefix followed by the MD5 hex of the key text part plus salt. The text
 * wrappers convert between UString and code page 1250 bytes around the byte functions.
 */
#include "settings/value_protection.h"

#include "settings/builtin_values.h"

namespace qx {

namespace {

// Key text and salt as UTF-8, each read from code page 1250 bytes.
std::string utf8Of(std::string_view cp1250) { return ToUtf8(FromCp1250(cp1250)); }

std::string settingsSaltUtf8(const TBuiltInValues& values) { return ToUtf8(values.Value(BuiltIn::SettingsSalt)); }

Bytes settingsAesKey(std::string_view keyText, const TBuiltInValues& values)
{
    std::string k = utf8Of(keyText);
    // Two 32-character MD5 hex digests give a 64-character key text, well under the 256-byte cut
    // in KeyTextToAesKey.
    std::string d = Md5Hex(k) + Md5Hex(k + settingsSaltUtf8(values));
    return KeyTextToAesKey(d);
}

// Sixteen zero bytes, one AES block, serve as the IV of every encryption here, so the same clear
// value and key always give the same protected text.
const Bytes kZeroIv(16, '\0');

}  // namespace

Bytes GetSettingsKeyText(const TBuiltInValues& values)
{
    UString c = values.Value(BuiltIn::SettingsKeyConstant);
    return ToCp1250(Copy(c, 16, 16) + Copy(c, 1, 16));
}

Bytes KeyTextToAesKey(std::string_view keyText)
{
    std::string_view t = keyText.substr(0, std::min<std::size_t>(keyText.size(), 256));
    Bytes block(t);
    // A 32-byte key text gets 224 bytes of value 32 appended. A 300-byte text is cut to 256 and
    // gets none. An empty text becomes 256 zero bytes.
    block.append(256 - t.size(), static_cast<char>(t.size()));
    // Bytes above 127 may turn into multi-byte UTF-8, so the hashed input can be longer than 256
    // bytes; the 32-byte digest is the AES-256 key.
    return Sha256Digest(ToUtf8(FromCp1250(block)));
}

Bytes ProtectSettingValue(std::string_view keyText, std::string_view clearValue, const TBuiltInValues& values)
{
    // An empty value stays empty and is not encrypted, so an empty setting is stored as nothing.
    if (clearValue.empty()) return Bytes();
    Bytes key = settingsAesKey(keyText, values);
    Bytes crypt = TAES::Encrypt(clearValue, key, 256, kZeroIv, TChainingMode::cmCbCMormot, TPaddingMode::pmZeroPadding);
    return Base64EncodeMime(crypt);
}

Bytes UnprotectSettingValue(std::string_view keyText, std::string_view protectedValue, const TBuiltInValues& values)
{
    Bytes crypt = Base64Decode(protectedValue);
    // Empty input, or input that decodes to no bytes, gives an empty result without deriving a
    // key.
    if (crypt.empty()) return Bytes();
    Bytes key = settingsAesKey(keyText, values);
    return TAES::Decrypt(crypt, key, 256, kZeroIv, TChainingMode::cmCbCMormot, TPaddingMode::pmZeroPadding);
}

Bytes ProtectLogValue(std::string_view keyTextPart, std::string_view clearValue, const TBuiltInValues& values)
{
    std::string h = Md5Hex(utf8Of(keyTextPart) + settingsSaltUtf8(values));
    Bytes t = ToCp1250(values.Value(BuiltIn::LogKeyPrefix)) + h;
    Bytes key = KeyTextToAesKey(t);
    // Unlike ProtectSettingValue, an empty clear value is still encrypted here; PKCS#7 padding
    // turns it into one full block.
    return Base64EncodeMime(TAES::Encrypt(clearValue, key, 256, kZeroIv, TChainingMode::cmCBC, TPaddingMode::pmPKCS7));
}

UString ProtectSettingText(UStringView clearValue, const TBuiltInValues& values)
{
    // Base64 output is ASCII, so reading it as code page 1250 keeps it unchanged.
    return FromCp1250(ProtectSettingValue(GetSettingsKeyText(values), ToCp1250(clearValue), values));
}

UString UnprotectSettingText(UStringView protectedValue, const TBuiltInValues& values)
{
    return FromCp1250(UnprotectSettingValue(GetSettingsKeyText(values), ToCp1250(protectedValue), values));
}

}  // namespace qx
