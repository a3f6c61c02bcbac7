/*
 * Replaces the value of each listed "name=value" entry by LogMaskedValuePrefix and its
 * ProtectLogValue form, using the stored key text and built-in values. Mask and MaskLog cut the
 * text into lines at LF, keep a CR LF line end apart, and mask each line as one entry. MaskLog
 * also hands a line left unmasked to MaskQuery, which masks each of its "&"-separated entries the
 * same way.
 */
#include "settings/log_masking.h"

#include "settings/value_protection.h"

namespace qx {

TqxLogValueMasking::TqxLogValueMasking(UString keyText, std::vector<UString> names, const TBuiltInValues& values)
    : fKeyText(std::move(keyText)), fNames(std::move(names)), fValues(values)
{}

bool TqxLogValueMasking::Listed(UStringView name) const
{
    const UString n = Trim(name);
    if (n.empty()) return false;
    for (const UString& listed : fNames)
        if (SameText(Trim(listed), n)) return true;
    return false;
}

UString TqxLogValueMasking::maskEntry(UStringView entry) const
{
    const std::size_t eq = entry.find(u'=');
    // The first "=" splits the name from the value, so "pw=a=b" masks "a=b". An entry with no "=",
    // with an empty value ("pw=") or with an unlisted name comes back as it is.
    if (eq == UStringView::npos || eq + 1 >= entry.size() || !Listed(entry.substr(0, eq))) return UString(entry);
    // One line, whatever the value's length: the Base64 line breaks go.
    UString coded = FromCp1250(ProtectLogValue(ToCp1250(fKeyText), ToCp1250(entry.substr(eq + 1)), fValues));
    coded = StringReplaceAll(StringReplaceAll(coded, u"\r", u""), u"\n", u"");
    return UString(entry.substr(0, eq + 1)) + UString(LogMaskedValuePrefix) + coded;
}

UString TqxLogValueMasking::MaskQuery(UStringView text) const
{
    UString out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'&', start);
        out += maskEntry(text.substr(start, end == UStringView::npos ? UStringView::npos : end - start));
        if (end == UStringView::npos) return out;
        out += u'&';
        start = end + 1;
    }
}

UString TqxLogValueMasking::Mask(UStringView text) const { return maskLines(text, false); }

UString TqxLogValueMasking::MaskLog(UStringView text) const { return maskLines(text, true); }

UString TqxLogValueMasking::maskLines(UStringView text, bool entriesToo) const
{
    UString out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        const bool last = end == UStringView::npos;
        UStringView line = text.substr(start, last ? UStringView::npos : end - start);
        UStringView lineEnd = last ? UStringView() : UStringView(u"\n");
        // The CR is held back so it is not protected as part of the value; it is written again
        // after the line.
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
            lineEnd = u"\r\n";
        }
        UString masked = maskEntry(line);
        // A line masked as one entry is not split again: with "a" listed, "a=1&b=2" has the whole
        // "1&b=2" masked.
        if (entriesToo && masked == line) masked = MaskQuery(line);
        out += masked;
        out += lineEnd;
        if (last) break;
        start = end + 1;
    }
    return Trim(out);
}

}  // namespace qx
