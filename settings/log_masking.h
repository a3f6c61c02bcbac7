// Masking of listed values in log texts: a line "name=value" whose name is
// listed is written as "name=quorvexEncoded_" followed by the value's log
// protection under the masking's key text, so that a request log or a
// connection diary never holds such a value in clear.
#pragma once

#include <vector>

#include "platform/ustring.h"
#include "settings/builtin_values.h"

namespace qx {

// The prefix a masked value carries.
inline constexpr UStringView LogMaskedValuePrefix = u"quorvexEncoded_";

class TqxLogValueMasking {
public:
    // Names are matched without regard to letter case and surrounding blanks.
    TqxLogValueMasking(UString keyText, std::vector<UString> names, const TBuiltInValues& values = ExeBuiltInValues());

    const UString& KeyText() const { return fKeyText; }
    const std::vector<UString>& Names() const { return fNames; }
    bool Listed(UStringView name) const;

    // Every line (lines end with LF or CR LF) of the form name "=" value with
    // a listed name and a value that is not empty becomes the name, "=",
    // LogMaskedValuePrefix and ProtectLogValue(key text, value) in one line;
    // the other lines stay. The result has surrounding blanks removed.
    UString Mask(UStringView text) const;
    // The same for the entries of a query or form body, separated by "&";
    // nothing is trimmed.
    UString MaskQuery(UStringView text) const;
    // For log texts of any form: Mask, and a line that is not a listed entry
    // as a whole has its "&"-separated entries masked.
    UString MaskLog(UStringView text) const;

private:
    UString maskLines(UStringView text, bool entriesToo) const;
    // The entry itself when it is not listed name "=" value.
    UString maskEntry(UStringView entry) const;

    UString fKeyText;
    std::vector<UString> fNames;
    TBuiltInValues fValues;
};

}  // namespace qx
