// Protection of stored credentials: AES-256 in the length-keeping CBC mode
// with a key derived from a key text, Base64 for the file; and the
// log-value protection (padded CBC) with a caller's key text.
//
// Clear and protected values are 8-bit texts (code page 1250 bytes). The key
// constant, salt and log key prefix are those of `values`: the built-in
// values of the settings file the protected value belongs to (by default the
// one beside the executable).
#pragma once

#include "platform/ustring.h"
#include "settings/aes_crypt.h"
#include "settings/builtin_values.h"

namespace qx {

// The 32-character settings key text: characters 16..31 of the stored
// constant followed by its first 16 characters.
Bytes GetSettingsKeyText(const TBuiltInValues& values = ExeBuiltInValues());
// SHA-256 of a 256-byte block: the key text (at most 256 bytes; a longer one
// is cut) filled up with bytes of its length, read as code page 1250 and
// encoded in UTF-8.
Bytes KeyTextToAesKey(std::string_view keyText);

Bytes ProtectSettingValue(std::string_view keyText, std::string_view clearValue,
                          const TBuiltInValues& values = ExeBuiltInValues());
// Never an error: a wrong key gives other bytes.
Bytes UnprotectSettingValue(std::string_view keyText, std::string_view protectedValue,
                            const TBuiltInValues& values = ExeBuiltInValues());
Bytes ProtectLogValue(std::string_view keyTextPart, std::string_view clearValue,
                      const TBuiltInValues& values = ExeBuiltInValues());

// The settings protection of a text with GetSettingsKeyText, through code
// page 1250 (characters the code page cannot hold are lost).
UString ProtectSettingText(UStringView clearValue, const TBuiltInValues& values = ExeBuiltInValues());
UString UnprotectSettingText(UStringView protectedValue, const TBuiltInValues& values = ExeBuiltInValues());

}  // namespace qx
