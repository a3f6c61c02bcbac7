/*
 * Helpers over UTF-16 text: character tests, filtering and case folding, splitting and joining
 * StringLists, searches, word search with boundary rules, PCRE2 matching, command-line parameters
 * and digit dates. The private helpers in the anonymous namespaces work with 0-based indexes and
 * npos: trimView, CharLookup, matchAt, findForward and findBackward. Most public functions
 * translate these into the 1-based positions callers use, where 0 means not found.
 * Case-insensitive matching goes through upperUnit, one code unit at a time, so a match position
 * in the folded text is also its position in the original. Compiled patterns are kept in a
 * per-thread cache of 16 entries, which RegExPosFrom consults on every call.
 */
#include "text/text_utils.h"

// Must be defined before pcre2.h is included, so that the unsuffixed pcre2_* names bind to the
// 16-bit API that takes UChar text directly.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <unicode/uchar.h>

#include <array>
#include <memory>

#include "platform/files.h"

namespace qx {

namespace {

inline UChar asciiUpper(UChar c) { return (c >= u'a' && c <= u'z') ? static_cast<UChar>(c - 32) : c; }

// One-to-one upper-casing of a code unit, so that positions stay put while
// comparing without case.
inline UChar upperUnit(UChar c)
{
    // ASCII skips the ICU call. Subtracting 32 maps 'a'–'z' onto 'A'–'Z'.
    if (c < 0x80) return asciiUpper(c);
    UChar32 u = u_toupper(c);
    // When the upper-case form does not fit in one unit, the unit is kept as is, so lengths and
    // positions never shift.
    return u <= 0xFFFF ? static_cast<UChar>(u) : c;
}

inline bool isAscii(UStringView s)
{
    for (UChar c : s)
        if (c >= 0x80) return false;
    return true;
}

inline bool isDigit(UChar c) { return c >= u'0' && c <= u'9'; }

UStringView trimView(UStringView s)
{
    // Every unit at or below 32 counts as blank, so control characters are trimmed along with
    // spaces. The result views `s` and lives only as long as it does.
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= 32) ++b;
    while (e > b && s[e - 1] <= 32) --e;
    return s.substr(b, e - b);
}

// Whether TrimUpper(s) equals `key`, where `key` is already trimmed and
// upper-cased. ASCII texts are compared in place, without a copy.
bool trimUpperEquals(UStringView s, UStringView key)
{
    UStringView t = trimView(s);
    if (isAscii(t)) {
        // The ASCII path compares unit by unit without allocating. Non-ASCII text falls back to a
        // full UpperCase copy.
        if (t.size() != key.size()) return false;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (asciiUpper(t[i]) != key[i]) return false;
        return true;
    }
    return UpperCase(t) == key;
}

// Membership in a text of characters: a table for the codes below 256 and a
// scan of the text for the rest.
class CharLookup {
public:
    // Only a view of `chars` is kept, so the text must outlive the lookup; each caller here uses
    // the lookup within one call.
    explicit CharLookup(UStringView chars) : fChars(chars)
    {
        for (UChar c : chars) {
            if (c < 256)
                fLow.set(c);
            else
                fHasHigh = true;
        }
    }
    bool Has(UChar c) const
    {
        // Codes below 256 are answered from the bit table. Higher codes are scanned for only when
        // the constructor saw at least one.
        if (c < 256) return fLow.test(c);
        return fHasHigh && fChars.find(c) != UStringView::npos;
    }

private:
    UStringView fChars;
    // Bit per code 0–255, filled from `chars` in the constructor.
    TCharSet fLow;
    // Lets Has skip the linear scan for high codes when `chars` holds none.
    bool fHasHigh = false;
};

template <typename Pred>
UString keepIf(UStringView s, Pred pred)
{
    UString out;
    out.reserve(s.size());
    for (UChar c : s)
        if (pred(c)) out.push_back(c);
    return out;
}

// Case-sensitive or case-insensitive match of `sub` at 0-based `at`.
inline bool matchAt(UStringView s, std::size_t at, UStringView sub, bool ignoreCase)
{
    // Precondition: at + sub.size() <= s.size(). The case-insensitive branch indexes without a
    // bounds check, and callers guarantee this through lastStart and limit.
    if (!ignoreCase) return s.compare(at, sub.size(), sub) == 0;
    for (std::size_t j = 0; j < sub.size(); ++j) {
        UChar a = s[at + j], b = sub[j];
        if (a != b && upperUnit(a) != upperUnit(b)) return false;
    }
    return true;
}

// First 0-based index i with from <= i <= lastStart where `sub` matches;
// npos when none.
std::size_t findForward(UStringView s, UStringView sub, std::size_t from, std::size_t lastStart, bool ignoreCase)
{
    if (sub.empty() || sub.size() > s.size()) return UStringView::npos;
    // Clamping to s.size() - sub.size() keeps every candidate start fully inside `s`: with
    // "abcabc", "bc", from 2 and lastStart 3, the find returns 4 and is rejected.
    lastStart = std::min(lastStart, s.size() - sub.size());
    if (!ignoreCase) {
        if (from > lastStart) return UStringView::npos;
        std::size_t p = s.find(sub, from);
        return (p != UStringView::npos && p <= lastStart) ? p : UStringView::npos;
    }
    // Comparing the folded first unit first skips most positions before the full matchAt.
    UChar first = upperUnit(sub[0]);
    for (std::size_t i = from; i <= lastStart; ++i)
        if (upperUnit(s[i]) == first && matchAt(s, i, sub, true)) return i;
    return UStringView::npos;
}

// Last 0-based index i whose occurrence ends within the first `limit`
// characters; npos when none.
std::size_t findBackward(UStringView s, UStringView sub, std::size_t limit, bool ignoreCase)
{
    limit = std::min(limit, s.size());
    if (sub.empty() || sub.size() > limit) return UStringView::npos;
    // For limit 5 in "abcabc" with "bc", only the occurrence at 1 ends within the first five
    // units; the one at 4 ends at 6.
    if (!ignoreCase) return s.substr(0, limit).rfind(sub);
    // i starts at limit - sub.size() and counts down to 0; the post-decrement in the test lets the
    // loop also cover index 0 without underflowing.
    for (std::size_t i = limit - sub.size() + 1; i-- > 0;)
        if (matchAt(s, i, sub, true)) return i;
    return UStringView::npos;
}

}  // namespace

// ---- filter parameter -----------------------------------------------------

TCharSet MakeCharSet(std::string_view chars)
{
    TCharSet set;
    // Casting to unsigned char makes bytes 128–255 set their own bits instead of becoming negative
    // indexes.
    for (char c : chars) set.set(static_cast<unsigned char>(c));
    return set;
}

// ---- character tests ------------------------------------------------------

bool IsAsciiAlphaNum(UChar c) { return isDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsNumberText(UStringView s)
{
    if (s.empty()) return false;
    for (UChar c : s)
        if (!isDigit(c) && c != u'+' && c != u',' && c != u'-' && c != u'.') return false;
    return true;
}

UChar CharAtOrSpace(UStringView s, long long pos)
{
    // pos is 1-based: 0, negative values and anything past the end give a space.
    if (pos < 1 || static_cast<unsigned long long>(pos) > s.size()) return u' ';
    return s[static_cast<std::size_t>(pos - 1)];
}

bool TextToBool(UStringView s, bool strict)
{
    // Strict mode accepts exactly "true" and nothing else, whatever its case.
    if (strict) return s == u"true";
    if (s.empty()) return false;
    // Lenient mode looks only at the first character: "No", "0", " x" and "false" are false, while
    // "yes", "1" and "T" are true.
    switch (s[0]) {
    case u'\0':
    case u' ':
    case u'0':
    case u'F':
    case u'f':
    case u'N':
    case u'n': return false;
    default: return true;
    }
}

// ---- filtering and case ---------------------------------------------------

UString FilterChars(UStringView s, const TFilterParam& param)
{
    switch (param.FParamType) {
    case tfpString: {
        // Any UChar can match here, including codes at or above 256.
        CharLookup lookup(param.FString);
        return keepIf(s, [&](UChar c) { return lookup.Has(c); });
    }
    // The set covers codes below 256 only, so higher units are always dropped.
    case tfpCharSet: return keepIf(s, [&](UChar c) { return c < 256 && param.FCharSet.test(c); });
    case tfpUndefined: break;
    }
    // An undefined parameter keeps nothing and yields empty text.
    return {};
}

// The same as FilterChars with the text "0123456789", without building the parameter.
UString KeepDigits(UStringView s) { return keepIf(s, isDigit); }

UString ExtractDigits(UStringView s) { return keepIf(s, isDigit); }

UString KeepChars(UStringView set, UStringView s)
{
    CharLookup lookup(set);
    return keepIf(s, [&](UChar c) { return lookup.Has(c); });
}

UString RemoveChars(UStringView set, UStringView s)
{
    CharLookup lookup(set);
    return keepIf(s, [&](UChar c) { return !lookup.Has(c); });
}

UString RemoveQuoteChars(UStringView s)
{
    // Drops the ASCII double and single quotes and U+201D; other quote marks stay.
    return keepIf(s, [](UChar c) { return c != u'"' && c != u'\'' && c != u'\u201D'; });
}

UString TrimUpper(UStringView s) { return UpperCase(trimView(s)); }

std::size_t CountChar(UChar c, UStringView s)
{
    std::size_t n = 0;
    for (UChar x : s)
        if (x == c) ++n;
    return n;
}

UString MakeSafeName(UStringView s, bool keepAccents)
{
    if (keepAccents) {
        // Only listed letters, digits, '_', '.' and space pass, after '-' becomes '_': "Ár-lista
        // (2).xls" gives "Ár_lista 2.xls".
        static const UString allowed =
            U("0123456789ABCDEFGHIJKLMNOPQRSTUVWXZYÍÉÁŰÚŐÓÜÖabcdefghijklmnopqrstuvwxzyíéáűúőóüö_. ");
        CharLookup lookup(allowed);
        UString out;
        out.reserve(s.size());
        for (UChar c : s) {
            if (c == u'-') c = u'_';
            if (lookup.Has(c)) out.push_back(c);
        }
        return out;
    }
    // Lower-cases first, so capitals fold through the same cases: "Ár lista-2.XLS" gives
    // "ar_lista_2.xls". Anything outside a–z, 0–9, '.' and '_' is dropped.
    UString lower = LowerCase(s);
    UString out;
    out.reserve(lower.size());
    for (UChar c : lower) {
        switch (c) {
        case u'\u00E1': c = u'a'; break;  // á
        case u'\u00E9': c = u'e'; break;  // é
        case u'\u00ED': c = u'i'; break;  // í
        case u'\u00F3':                   // ó
        case u'\u00F6':                   // ö
        case u'\u0151': c = u'o'; break;  // ő
        case u'\u00FA':                   // ú
        case u'\u00FC':                   // ü
        case u'\u0171': c = u'u'; break;  // ű
        case u'-':
        case u' ': c = u'_'; break;
        default: break;
        }
        if (c == u'.' || c == u'_' || isDigit(c) || (c >= u'a' && c <= u'z')) out.push_back(c);
    }
    return out;
}

// ---- splitting, joining and ranges ----------------------------------------

void SplitAtFirst(UStringView s, UStringView sep, UString& before, UString& after)
{
    // An empty separator counts as not found: the whole text goes to `before` and `after` is
    // emptied.
    std::size_t p = sep.empty() ? UStringView::npos : s.find(sep);
    if (p == UStringView::npos) {
        before.assign(s);
        after.clear();
        return;
    }
    // `s` may view `before` or `after`: build both before assigning.
    UString b(s.substr(0, p));
    UString a(s.substr(p + sep.size()));
    before = std::move(b);
    after = std::move(a);
}

UString CopyFromTo(UStringView s, long long from, long long to)
{
    // Positions are 1-based and inclusive: CopyFromTo(s, 2, 4) becomes Copy(s, 2, 3), and to <
    // from gives empty text.
    if (to < from) return {};
    if (from < 1) from = 1;
    return Copy(s, from, to - from + 1);
}

UString PadText(UChar c, UStringView s, long long length, bool padLeft)
{
    // Padding never truncates: ('0', "7", 3, left) gives "007", while a text at least `length`
    // long, or a length of 0 or less, comes back unchanged.
    if (length <= 0 || s.size() >= static_cast<unsigned long long>(length)) return UString(s);
    const std::size_t fill = static_cast<std::size_t>(length) - s.size();
    UString out;
    out.reserve(static_cast<std::size_t>(length));
    if (padLeft) out.append(fill, c);
    out.append(s);
    if (!padLeft) out.append(fill, c);
    return out;
}

namespace {

// Length of `s` after removing every trailing `suffix` (case-insensitive).
std::size_t trailingCut(UStringView suffix, UStringView s)
{
    std::size_t end = s.size();
    if (suffix.empty()) return end;
    while (end >= suffix.size() && matchAt(s, end - suffix.size(), suffix, true)) end -= suffix.size();
    return end;
}

}  // namespace

UString RemoveTrailing(UStringView suffix, UStringView s) { return UString(s.substr(0, trailingCut(suffix, s))); }

UString RemoveLeadingAndTrailing(UStringView affix, UStringView s)
{
    if (affix.empty()) return UString(s);
    UStringView t = s.substr(0, trailingCut(affix, s));
    std::size_t b = 0;
    while (t.size() - b >= affix.size() && t.compare(b, affix.size(), affix) == 0) b += affix.size();
    return UString(t.substr(b));
}

UString CollapseSpaces(UStringView s)
{
    UString out;
    out.reserve(s.size());
    for (UChar c : s)
        if (c != u' ' || out.empty() || out.back() != u' ') out.push_back(c);
    return out;
}

UString WhiteToSpace(UStringView s, bool collapse)
{
    UString out;
    out.reserve(s.size());
    for (UChar c : s) {
        // Units 9 to 13 (tab, line feed, vertical tab, form feed, carriage return) become spaces
        // before any collapsing, so "a\r\n b" with collapse gives "a b".
        if (c >= u'\t' && c <= u'\r') c = u' ';
        if (collapse && c == u' ' && !out.empty() && out.back() == u' ') continue;
        out.push_back(c);
    }
    return out;
}

UString BlankRange(UStringView s, long long from, long long to, bool keepWhite)
{
    UString out(s);
    // 1-based inclusive range clamped to the text; to <= 0 or from > to blanks nothing, and the
    // length never changes.
    if (to <= 0) return out;
    if (from < 1) from = 1;
    if (static_cast<unsigned long long>(to) > s.size()) to = static_cast<long long>(s.size());
    for (long long i = from; i <= to; ++i) {
        UChar& c = out[static_cast<std::size_t>(i - 1)];
        // With keepWhite, whitespace inside the range keeps its original character, such as a tab.
        if (!(keepWhite && IsWhiteChar(c))) c = u' ';
    }
    return out;
}

void SplitToList(UStringView s, StringList& list, UStringView sep, bool trim, bool upper, bool dropEmpty)
{
    list.Clear();
    auto add = [&](UStringView part) {
        // Emptiness is judged on the trimmed part even when `trim` is off, so with dropEmpty a
        // part of blanks only is dropped.
        if (dropEmpty && trimView(part).empty()) return;
        if (trim) part = trimView(part);
        list.Add(upper ? UpperCase(part) : UString(part));
    };
    if (s.empty()) return;
    std::size_t start = 0, i = 0;
    bool endedByBreak = false;
    while (i < s.size()) {
        UChar c = s[i];
        // Line breaks always split, whatever `sep` is; CR LF counts as one break.
        if (c == u'\r' || c == u'\n') {
            add(s.substr(start, i - start));
            if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            start = ++i;
            endedByBreak = true;
        } else if (!sep.empty() && c == sep[0] && s.compare(i, sep.size(), sep) == 0) {
            add(s.substr(start, i - start));
            start = i += sep.size();
            endedByBreak = false;
        } else {
            ++i;
        }
    }
    // A final break adds no empty entry, but a final separator does: "a\nb\n" gives a, b, while
    // "a,b," with "," gives a, b and an empty part unless dropEmpty is set.
    if (start < s.size() || !endedByBreak) add(s.substr(start));
}

UString JoinList(const StringList& list, UStringView sep, bool quote)
{
    // With quoting an empty list still yields a valid quoted empty text, two apostrophes.
    if (quote && list.Empty()) return u"''";
    std::size_t total = 0;
    // The estimate counts one separator and two quotes per entry, so the reserve covers all but
    // doubled apostrophes.
    for (const auto& e : list) total += e.size() + sep.size() + (quote ? 2 : 0);
    UString out;
    out.reserve(total);
    bool first = true;
    for (const auto& e : list) {
        if (!first) out.append(sep);
        first = false;
        if (!quote) {
            out.append(e);
            continue;
        }
        out.push_back(u'\'');
        for (UChar c : e) {
            // Apostrophes inside an entry are doubled: it's becomes 'it''s'.
            if (c == u'\'') out.push_back(u'\'');
            out.push_back(c);
        }
        out.push_back(u'\'');
    }
    return out;
}

void TrimEachLine(StringList& list)
{
    for (auto& e : list.Items()) {
        UStringView t = trimView(e);
        // Entries that need no trimming are not reassigned.
        if (t.size() != e.size()) e = UString(t);
    }
}

int IndexOfNormalized(const StringList& list, UStringView s, UString* normalized)
{
    const UString key = TrimUpper(s);
    for (int i = 0; i < list.Count(); ++i) {
        if (trimUpperEquals(list[i], key)) {
            // `normalized` receives the trimmed upper-case form of `s`, not the list entry; it is
            // cleared on a miss.
            if (normalized) *normalized = key;
            return i;
        }
    }
    if (normalized) normalized->clear();
    return -1;
}

int IndexOfName(const StringList& list, UStringView name, UString& value)
{
    const UString key = TrimUpper(name);
    for (int i = 0; i < list.Count(); ++i) {
        UStringView e = list[i];
        std::size_t p = e.find(u'=');
        UStringView before = p == UStringView::npos ? e : e.substr(0, p);
        if (trimUpperEquals(before, key)) {
            // The value is everything after the first '=', untrimmed. An entry without '=' can
            // still match as a bare name and then gives empty text.
            value = p == UStringView::npos ? UString() : UString(e.substr(p + 1));
            return i;
        }
    }
    value.clear();
    return -1;
}

void SetNameValue(StringList& list, UStringView name, UStringView value)
{
    UString entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name);
    entry.push_back(u'=');
    entry.append(value);
    UString old;
    // Replaces the first entry whose name matches ignoring case and surrounding blanks; the stored
    // entry uses `name` exactly as passed.
    int i = IndexOfName(list, name, old);
    if (i < 0)
        list.Add(std::move(entry));
    else
        list[i] = std::move(entry);
}

bool SaveTextToFileUtf8(UStringView s, UStringView fileName, bool withBom)
{
    UString text;
    // The extra sixteenth leaves room for the CR inserted before line feeds.
    text.reserve(s.size() + s.size() / 16 + 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        UChar c = s[i];
        if (c == u'\r' || c == u'\n') {
            text.append(u"\r\n");
            // CR, LF and CR LF each become one CR LF, so "a\nb\rc" is written as three CR
            // LF-separated lines.
            if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
        } else {
            text.push_back(c);
        }
    }
    // EF BB BF is the UTF-8 byte order mark.
    std::string bytes = withBom ? std::string("\xEF\xBB\xBF") : std::string();
    bytes += ToUtf8(text);
    WriteFileBytes(fileName, bytes);
    // True is returned whenever WriteFileBytes returns.
    return true;
}

// ---- searching ------------------------------------------------------------

std::size_t LastPos(UStringView sub, UStringView s)
{
    std::size_t p = findBackward(s, sub, s.size(), false);
    // Translates the 0-based index into a 1-based position, 0 meaning none; an empty `sub` also
    // gives 0.
    return p == UStringView::npos ? 0 : p + 1;
}

std::size_t LastPosWithin(UStringView sub, UStringView s, long long limit)
{
    if (limit <= 0) return 0;
    // `limit` caps where the occurrence may end, 1-based and inclusive: "b" in "abab" with limit 3
    // gives 2.
    std::size_t p = findBackward(s, sub, static_cast<std::size_t>(limit), false);
    return p == UStringView::npos ? 0 : p + 1;
}

std::size_t NearestWhitePos(UStringView s, long long pos, bool backwards)
{
    const long long n = static_cast<long long>(s.size());
    if (backwards) {
        // Positions are 1-based: backwards starts at pos clamped to the length, forwards at pos
        // raised to 1; 0 means no whitespace that way.
        for (long long i = std::min(pos, n); i >= 1; --i)
            if (IsWhiteChar(s[static_cast<std::size_t>(i - 1)])) return static_cast<std::size_t>(i);
        return 0;
    }
    for (long long i = std::max(pos, 1LL); i <= n; ++i)
        if (IsWhiteChar(s[static_cast<std::size_t>(i - 1)])) return static_cast<std::size_t>(i);
    return 0;
}

std::size_t SkipWhite(UStringView s, long long pos, bool backwards)
{
    const long long n = static_cast<long long>(s.size());
    if (backwards) {
        // Mirror of NearestWhitePos: returns the first non-white position in the chosen direction,
        // or 0 when only whitespace remains.
        for (long long i = std::min(pos, n); i >= 1; --i)
            if (!IsWhiteChar(s[static_cast<std::size_t>(i - 1)])) return static_cast<std::size_t>(i);
        return 0;
    }
    for (long long i = std::max(pos, 1LL); i <= n; ++i)
        if (!IsWhiteChar(s[static_cast<std::size_t>(i - 1)])) return static_cast<std::size_t>(i);
    return 0;
}

std::size_t MatchingClosePos(UStringView s, long long openPos, UChar openCh, UChar closeCh)
{
    int depth = 1;
    // Scanning starts just after openPos with depth 1, so a nested openCh must be closed before
    // the match: for "(a(b)c)" with openPos 1 the result is 7. Unbalanced text gives 0.
    for (long long i = std::max(openPos + 1, 1LL); i <= static_cast<long long>(s.size()); ++i) {
        UChar c = s[static_cast<std::size_t>(i - 1)];
        // closeCh is tested first, so when both characters are the same the next occurrence closes
        // immediately.
        if (c == closeCh) {
            if (--depth == 0) return static_cast<std::size_t>(i);
        } else if (c == openCh) {
            ++depth;
        }
    }
    return 0;
}

namespace {

template <typename Range>
bool earliestOf(UStringView s, const Range& candidates, long long offset, std::size_t& pos, UString& found)
{
    if (offset < 1) offset = 1;
    // offset is 1-based and values below 1 mean the start.
    std::size_t from = static_cast<std::size_t>(offset - 1);
    std::size_t best = UStringView::npos;
    UStringView bestWord;
    for (const auto& cand : candidates) {
        UStringView w(cand);
        // Only a strictly earlier occurrence can beat what was found.
        std::size_t lastStart = best == UStringView::npos ? s.size() : best;
        // A match at index 0 cannot be beaten, so the remaining candidates are skipped.
        if (best != UStringView::npos && lastStart == 0) break;
        if (best != UStringView::npos) --lastStart;
        std::size_t p = findForward(s, w, from, lastStart, true);
        if (p != UStringView::npos) {
            best = p;
            bestWord = w;
        }
    }
    // On failure `pos` and `found` keep their previous values.
    if (best == UStringView::npos) return false;
    pos = best + 1;
    found.assign(bestWord);
    return true;
}

}  // namespace

bool EarliestOf(UStringView s, std::span<const UString> candidates, long long offset, std::size_t& pos, UString& found)
{
    return earliestOf(s, candidates, offset, pos, found);
}

bool EarliestOf(UStringView s, const StringList& candidates, long long offset, std::size_t& pos, UString& found)
{
    return earliestOf(s, candidates.Items(), offset, pos, found);
}

bool EarliestOf(UStringView s, std::initializer_list<UStringView> candidates, long long offset, std::size_t& pos,
                UString& found)
{
    return earliestOf(s, candidates, offset, pos, found);
}

namespace {

inline bool isOperatorChar(UChar c) { return OperatorChars.find(c) != UStringView::npos; }
inline bool isPunctuationChar(UChar c) { return PunctuationChars.find(c) != UStringView::npos; }

// The boundary test of FindWordInList for a neighbour character; `level` is
// the highest boundary bit of the options (0 when none).
inline bool boundaryPasses(UStringView s, long long pos1, int level)
{
    // Neighbours outside the text always pass, so a word at either edge of the text is bounded.
    // With no boundary option every position passes.
    if (level == 0 || pos1 < 1 || static_cast<unsigned long long>(pos1) > s.size()) return true;
    UChar c = s[static_cast<std::size_t>(pos1 - 1)];
    if (IsWhiteChar(c)) return true;
    if (level == fwWhiteBounds) return false;
    if (isOperatorChar(c)) return true;
    // Operator characters bound a word at both operator and punctuation level; punctuation
    // characters only at punctuation level.
    return level == fwPunctBounds && isPunctuationChar(c);
}

template <typename Range>
std::size_t findWord(const Range& candidates, UStringView s, long long start, int options, UString& found)
{
    const bool ignoreCase = (options & fwIgnoreCase) != 0;
    const bool backwards = (options & fwBackwards) != 0;
    // The widest level set wins, so punctuation bounds imply operator and white bounds.
    const int level = (options & fwPunctBounds)      ? fwPunctBounds
                      : (options & fwOperatorBounds) ? fwOperatorBounds
                      : (options & fwWhiteBounds)    ? fwWhiteBounds
                                                     : 0;
    auto passes = [&](std::size_t p0, std::size_t len) {
        long long p1 = static_cast<long long>(p0) + 1;
        // p1 is the 1-based start: the left neighbour is at p1 - 1 and the right one at p1 + len,
        // the first unit after the word.
        return boundaryPasses(s, p1 - 1, level) && boundaryPasses(s, p1 + static_cast<long long>(len), level);
    };

    std::size_t best = UStringView::npos;  // 0-based
    UStringView bestWord;
    for (const auto& cand : candidates) {
        UStringView w(cand);
        // Empty candidates would match everywhere, so they are skipped.
        if (w.empty()) continue;
        std::size_t p = UStringView::npos;
        if (!backwards) {
            // Only a strictly earlier occurrence can beat what was found.
            if (best == 0) break;
            std::size_t lastStart = best == UStringView::npos ? s.size() : best - 1;
            std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
            // A hit that fails the boundary test is retried one unit further on, so "cat" is still
            // found in "concat cat" with white bounds.
            while ((p = findForward(s, w, from, lastStart, ignoreCase)) != UStringView::npos && !passes(p, w.size()))
                from = p + 1;
        } else {
            // Backwards, `start` is the 1-based position where the occurrence may end at the
            // latest.
            std::size_t limit = start < 1 ? 0 : static_cast<std::size_t>(start);
            while ((p = findBackward(s, w, limit, ignoreCase)) != UStringView::npos) {
                // Only a strictly later occurrence can beat what was found.
                if (best != UStringView::npos && p <= best) {
                    p = UStringView::npos;
                    break;
                }
                if (passes(p, w.size())) break;
                limit = p;  // the next one must lie wholly before this one
            }
        }
        if (p != UStringView::npos) {
            best = p;
            bestWord = w;
        }
    }
    // 0 means no candidate passed; otherwise the 1-based position, with `found` set to the
    // matching candidate as listed.
    if (best == UStringView::npos) return 0;
    found.assign(bestWord);
    return best + 1;
}

}  // namespace

std::size_t FindWordInList(const StringList& candidates, UStringView s, long long start, int options, UString& found)
{
    return findWord(candidates.Items(), s, start, options, found);
}

std::size_t FindWordOf(std::span<const UString> candidates, UStringView s, int options, long long start, UString& found)
{
    return findWord(candidates, s, start, options, found);
}

std::size_t FindWordOf(std::initializer_list<UStringView> candidates, UStringView s, int options, long long start,
                       UString& found)
{
    return findWord(candidates, s, start, options, found);
}

// ---- regular expressions --------------------------------------------------

namespace {

// Compiled patterns of the calling thread, most recently used first.
class RegExCache {
public:
    // Owns its code and match data; release frees both and resets the slot.
    struct Entry {
        UString pattern;
        pcre2_code* code = nullptr;
        pcre2_match_data* match = nullptr;
    };

    // Frees only the filled slots; slots at fCount and beyond hold no pointers.
    ~RegExCache()
    {
        for (std::size_t i = 0; i < fCount; ++i) release(fEntries[i]);
    }

    Entry& Get(UStringView pattern)
    {
        for (std::size_t i = 0; i < fCount; ++i) {
            if (fEntries[i].pattern == pattern) {
                // A hit moves one step toward the front on each use, so frequently used patterns
                // drift forward without reordering the whole array.
                if (i != 0) std::swap(fEntries[i], fEntries[i - 1]);  // move towards the front
                return fEntries[i == 0 ? 0 : i - 1];
            }
        }
        // Compiling before any eviction means an invalid pattern throws with the cache unchanged.
        Entry e = compile(pattern);
        // When all 16 slots are full the last, least recently promoted entry is freed before the
        // shift.
        if (fCount == fEntries.size()) release(fEntries[--fCount]);
        // Shifting right opens slot 0 for the new pattern; the stale copy left in slot 1 is
        // overwritten.
        for (std::size_t i = fCount; i > 0; --i) fEntries[i] = std::move(fEntries[i - 1]);
        fEntries[0] = std::move(e);
        ++fCount;
        return fEntries[0];
    }

private:
    static void release(Entry& e)
    {
        if (e.match) pcre2_match_data_free(e.match);
        if (e.code) pcre2_code_free(e.code);
        e = Entry();
    }

    static Entry compile(UStringView pattern)
    {
        int err = 0;
        PCRE2_SIZE errOffset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &errOffset, nullptr);
        if (!code) {
            PCRE2_UCHAR buf[256];
            int n = pcre2_get_error_message(err, buf, 256);
            UString msg =
                n > 0 ? UString(reinterpret_cast<const UChar*>(buf), static_cast<std::size_t>(n)) : UString(u"error");
            // The message names the pattern, PCRE2's description and the error offset.
            throw Exception(u"RegExPosFrom > invalid pattern '" + UString(pattern) + u"': " + msg + u" at " +
                            IntToStr(static_cast<long long>(errOffset)));
        }
        // The return code is ignored on purpose, since pcre2_match falls back to the interpreter.
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // an interpreter match serves when JIT is unavailable
        // Match data sized for this pattern's groups is reused by every match of the pattern on
        // this thread.
        pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!match) {
            pcre2_code_free(code);
            throw Exception("RegExPosFrom > out of memory");
        }
        Entry e;
        e.pattern.assign(pattern);
        e.code = code;
        e.match = match;
        return e;
    }

    // Slots 0 to fCount - 1 are filled, most recently added or promoted first.
    std::array<Entry, 16> fEntries;
    std::size_t fCount = 0;
};

RegExCache& regExCache()
{
    // Each thread gets its own cache, so the match data stored in an entry is never used by two
    // threads at once.
    thread_local RegExCache cache;
    return cache;
}

}  // namespace

std::size_t RegExPosFrom(UStringView pattern, UStringView s, long long start)
{
    if (start < 1) start = 1;
    // A start just past the end is allowed so that patterns matching empty text can match at the
    // end; any later start gives 0.
    if (static_cast<unsigned long long>(start - 1) > s.size()) return 0;
    auto& e = regExCache().Get(pattern);
    // An empty view may have a null data pointer, so a one-unit static buffer is passed instead.
    static const UChar empty = 0;
    int rc = pcre2_match(e.code, reinterpret_cast<PCRE2_SPTR>(s.empty() ? &empty : s.data()), s.size(),
                         static_cast<PCRE2_SIZE>(start - 1), 0, e.match, nullptr);
    // Partial matches count as no match. Other negative codes throw with PCRE2's message.
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return 0;
    if (rc < 0) {
        PCRE2_UCHAR buf[256];
        int n = pcre2_get_error_message(rc, buf, 256);
        throw Exception(u"RegExPosFrom > " +
                        (n > 0 ? UString(reinterpret_cast<const UChar*>(buf), static_cast<std::size_t>(n))
                               : UString(u"match error")));
    }
    // ovector[0] is the 0-based start of the whole match; adding 1 gives the 1-based position.
    return static_cast<std::size_t>(pcre2_get_ovector_pointer(e.match)[0]) + 1;
}

std::size_t RegExPos(UStringView pattern, UStringView s) { return RegExPosFrom(pattern, s, 1); }

std::size_t PosAfterRegEx(UStringView pattern, UStringView sub, UStringView s, long long start)
{
    std::size_t p = RegExPosFrom(pattern, s, start);
    if (p == 0) return 0;
    // The 1-based match start becomes PosText's start position, so `sub` is searched from the
    // match onward.
    return PosText(sub, s, p);
}

// ---- command line and dates -----------------------------------------------

bool FindParamValue(UStringView name, UString& value)
{
    // Arguments are matched by prefix after trimming and upper-casing: name "db" matches " DB=x".
    // The first match in argument order wins.
    const UString key = TrimUpper(name) + u"=";
    for (int i = 1; i <= ParamCount(); ++i) {
        const UString arg = ParamStr(i);
        const UString norm = TrimUpper(arg);
        if (norm.compare(0, key.size(), key) == 0) {
            std::size_t eq = arg.find(u'=');
            // The value is taken from the untrimmed argument after its first '=', with quote
            // characters removed, so DB='C:\a' gives C:\a.
            value = RemoveQuoteChars(eq == UString::npos ? UStringView() : UStringView(arg).substr(eq + 1));
            return true;
        }
    }
    return false;
}

UString ParamValueOrDefault(UStringView name, UStringView def)
{
    UString value;
    // A parameter present with an empty value returns empty text, not `def`.
    return FindParamValue(name, value) ? value : UString(def);
}

TDateTime DigitsToDateTime(UStringView s)
{
    // Digits are gathered from anywhere in the text, so separators of any kind are ignored.
    const UString digits = ExtractDigits(s);
    if (digits.size() < 8) throw EConvertError(digits + U(" : Nem érvényes dátum."));
    auto num = [&](std::size_t from1, std::size_t count) {
        int v = 0;
        // Reading stops at the end of the digits, so missing fields read as 0: a text with twelve
        // digits gets seconds and milliseconds of 0.
        for (std::size_t i = from1 - 1; i < digits.size() && i < from1 - 1 + count; ++i)
            v = v * 10 + (digits[i] - u'0');
        return v;
    };
    // Digits 1–4 are the year, 5–6 the month, 7–8 the day, then hour, minute, second and three
    // digits of milliseconds.
    TDateTime date = EncodeDate(num(1, 4), num(5, 2), num(7, 2));
    TDateTime time = EncodeTime(num(9, 2), num(11, 2), num(13, 2), num(15, 3));
    return date + time;
}

}  // namespace qx
