/*
 * Gathers the program's UTF-16 text helpers: UTF-8 and code page 1250 conversion, 1-based
 * substring functions, case mapping and case-insensitive comparison, trimming, replacement and
 * integer parsing. UTF-8 conversion and full case mapping go through ICU, and bad input becomes
 * U+FFFD. The code page tables are built on first use and then shared. The case-insensitive
 * functions share one per-unit fold, so SameText, PosText and StringReplaceAllText agree on what
 * matches.
 */
#include "platform/ustring.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace qx {

// ---- errors ---------------------------------------------------------------

Exception::Exception(UString message) : fMessage(std::move(message)), fUtf8(ToUtf8(fMessage)) {}
// A null pointer is taken as an empty message.
Exception::Exception(const char* utf8Message) : Exception(FromUtf8(utf8Message ? utf8Message : "")) {}
Exception::Exception(const std::string& utf8Message) : Exception(FromUtf8(utf8Message)) {}

void Exception::SetMessage(UString message)
{
    // The UTF-8 copy is rebuilt at once, so it matches the new message.
    fMessage = std::move(message);
    fUtf8 = ToUtf8(fMessage);
}

// ---- encodings ------------------------------------------------------------

UString FromUtf8(std::string_view utf8)
{
    if (utf8.empty()) return {};
    // n bytes of UTF-8 never need more than n UTF-16 units, so one pass fills the buffer; len then
    // gives the real length.
    UString out(utf8.size(), u'\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub((out.data()), static_cast<int32_t>(out.size()), &len, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
    // On an ICU failure the whole result is empty rather than partial.
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// Answers the byte offset of the first sequence that is not well-formed UTF-8, or npos. Each lead
// byte fixes the length and the smallest code point that length may carry, so overlong forms,
// surrogates and values above U+10FFFF fail; C0 80 decodes to 0, below 0x80, and answers the
// offset of C0.
std::size_t Utf8ErrorOffset(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned min, cp;
        if ((b & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = b & 0x07;
        } else {
            return i;
        }
        // A sequence cut off by the end fails at its lead byte: "a" followed by C3 answers 1.
        if (i + len > s.size()) return i;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::string_view::npos;
}

bool IsValidUtf8(std::string_view bytes) { return Utf8ErrorOffset(bytes) == std::string_view::npos; }

std::string ToUtf8(UStringView text)
{
    if (text.empty()) return {};
    // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units),
    // so text.size()*3 is always enough.
    std::string out(text.size() * 3, '\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, (text.data()),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<std::size_t>(len));
    return out;
}

namespace {

// Code page 1250 in both directions, read once from ICU's converter. The
// bytes the code page leaves undefined map to the C1 control of the same
// value, as the Windows conversion functions do.
struct Cp1250Tables {
    std::array<UChar, 256> toUnicode{};
    std::unordered_map<UChar, unsigned char> fromUnicode;

    // Bytes below 0x80 map to themselves. A higher byte takes ICU's result only when that is one
    // unit other than U+FFFD or U+001A; otherwise it keeps its own value.
    Cp1250Tables()
    {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* conv = ucnv_open("windows-1250", &err);
        for (int b = 0; b < 256; ++b) {
            UChar c = static_cast<UChar>(b);
            if (b >= 0x80 && conv && U_SUCCESS(err)) {
                char in = static_cast<char>(b);
                ::UChar outc[4];
                UErrorCode e = U_ZERO_ERROR;
                ucnv_reset(conv);
                int32_t n = ucnv_toUChars(conv, outc, 4, &in, 1, &e);
                if (U_SUCCESS(e) && n == 1 && outc[0] != 0xFFFD && outc[0] != 0x1A) c = static_cast<UChar>(outc[0]);
            }
            toUnicode[b] = c;
            // emplace keeps the first entry, so if two bytes give one character, ToCp1250 writes
            // the lower byte.
            fromUnicode.emplace(c, static_cast<unsigned char>(b));
        }
        if (conv) ucnv_close(conv);
    }
};

const Cp1250Tables& cp1250()
{
    // Built once on first use; every later call shares the same tables.
    static const Cp1250Tables tables;
    return tables;
}

}  // namespace

UString FromCp1250(std::string_view bytes)
{
    const auto& t = cp1250().toUnicode;
    UString out;
    // One byte gives one unit, so the result is exactly as long as the input.
    out.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = t[static_cast<unsigned char>(bytes[i])];
    return out;
}

std::string ToCp1250(UStringView text)
{
    const auto& t = cp1250().fromUnicode;
    std::string out;
    out.resize(text.size());
    // Each unit gives one byte: ASCII passes through, and any unit the table lacks, each half of a
    // surrogate pair included, becomes '?'.
    for (std::size_t i = 0; i < text.size(); ++i) {
        UChar c = text[i];
        if (c < 0x80) {
            out[i] = static_cast<char>(c);
            continue;
        }
        auto it = t.find(c);
        out[i] = it == t.end() ? '?' : static_cast<char>(it->second);
    }
    return out;
}

// ---- 1-based positions ----------------------------------------------------

UString Copy(UStringView s, long long index, long long count)
{
    // Copy("abcdef", 0, 3): position 0 lies before the text and uses up one of the count, leaving
    // Copy(..., 1, 2) = "ab".
    if (index < 1) {
        // Characters before the text are simply not there.
        count += index - 1;
        index = 1;
    }
    // Empty for a count of 0 or less or a start past the end; a count past the end is clipped, so
    // Copy("abc", 2, 10) is "bc".
    if (count <= 0 || static_cast<unsigned long long>(index) > s.size()) return {};
    std::size_t start = static_cast<std::size_t>(index - 1);
    std::size_t n = std::min<unsigned long long>(static_cast<unsigned long long>(count), s.size() - start);
    return UString(s.substr(start, n));
}

std::size_t Pos(UStringView sub, UStringView s, std::size_t offset)
{
    // Offset and result are 1-based and 0 means not found: Pos("b", "abcb", 3) searches from index
    // 2 and answers 4.
    if (sub.empty() || offset < 1 || offset > s.size()) return 0;
    std::size_t p = s.find(sub, offset - 1);
    return p == UStringView::npos ? 0 : p + 1;
}

UChar CharAt(UStringView s, long long index)
{
    if (index < 1 || static_cast<unsigned long long>(index) > s.size()) return u'\0';
    return s[static_cast<std::size_t>(index - 1)];
}

void Delete(UString& s, long long index, long long count)
{
    // Invalid positions change nothing, and the count is clipped: deleting 10 at 5 from "abcdef"
    // leaves "abcd".
    if (index < 1 || count <= 0 || static_cast<unsigned long long>(index) > s.size()) return;
    std::size_t start = static_cast<std::size_t>(index - 1);
    s.erase(start, std::min<unsigned long long>(static_cast<unsigned long long>(count), s.size() - start));
}

void Insert(UStringView sub, UString& s, long long index)
{
    // An index below 1 inserts at the front; one past the end appends.
    if (index < 1) index = 1;
    std::size_t at = std::min<unsigned long long>(static_cast<unsigned long long>(index - 1), s.size());
    s.insert(at, sub);
}

// ---- case and trimming ----------------------------------------------------

namespace {

template <typename Fn>
UString mapCase(UStringView s, Fn fn)
{
    if (s.empty()) return {};
    // Full case mapping can change the length (ß uppercases to SS), so the first try has eight
    // spare units; on overflow ICU answers the needed length and a second try uses exactly that.
    UString out(s.size() + 8, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n =
        fn((out.data()), static_cast<int32_t>(out.size()), (s.data()), static_cast<int32_t>(s.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n), u'\0');
        err = U_ZERO_ERROR;
        n = fn((out.data()), static_cast<int32_t>(out.size()), (s.data()), static_cast<int32_t>(s.size()), "", &err);
    }
    // On an ICU failure the text comes back unchanged.
    if (U_FAILURE(err)) return UString(s);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool isAscii(UStringView s)
{
    for (UChar c : s)
        if (c >= 0x80) return false;
    return true;
}

inline UChar asciiUpper(UChar c) { return (c >= u'a' && c <= u'z') ? static_cast<UChar>(c - 32) : c; }
inline UChar asciiLower(UChar c) { return (c >= u'A' && c <= u'Z') ? static_cast<UChar>(c + 32) : c; }

// Simple (one-to-one) case folding keeps positions stable for searching.
inline UChar foldChar(UChar c)
{
    if (c < 0x80) return asciiLower(c);
    return static_cast<UChar>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
}

}  // namespace

UString UpperCase(UStringView s)
{
    // Text that is all ASCII skips ICU, and only a-z change.
    if (isAscii(s)) {
        UString out(s);
        for (auto& c : out) c = asciiUpper(c);
        return out;
    }
    return mapCase(s, &u_strToUpper);
}

UString LowerCase(UStringView s)
{
    if (isAscii(s)) {
        UString out(s);
        for (auto& c : out) c = asciiLower(c);
        return out;
    }
    return mapCase(s, &u_strToLower);
}

UString AnsiUpperAscii(UStringView s)
{
    // Only a-z change; accented and other non-ASCII letters stay as they are.
    UString out(s);
    for (auto& c : out) c = asciiUpper(c);
    return out;
}

bool SameText(UStringView a, UStringView b)
{
    // Texts of different length never match; equal units skip the fold.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && foldChar(a[i]) != foldChar(b[i])) return false;
    return true;
}

// Orders by folded code unit values, not by the user's locale. When one text is a prefix of the
// other, the shorter comes first: "ab" against "ABC" gives -1.
int CompareText(UStringView a, UStringView b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        UChar x = foldChar(a[i]), y = foldChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsText(UStringView prefix, UStringView s)
{
    return prefix.size() <= s.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool EndsText(UStringView suffix, UStringView s)
{
    return suffix.size() <= s.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

std::size_t PosText(UStringView sub, UStringView s, std::size_t offset)
{
    // 1-based like Pos; the folded first unit filters candidates before the full SameText check.
    if (sub.empty() || offset < 1 || offset > s.size() || sub.size() > s.size()) return 0;
    UChar first = foldChar(sub[0]);
    for (std::size_t i = offset - 1; i + sub.size() <= s.size(); ++i) {
        if (foldChar(s[i]) != first) continue;
        if (SameText(sub, s.substr(i, sub.size()))) return i + 1;
    }
    return 0;
}

UString Trim(UStringView s)
{
    // Every unit up to 32, that is the space and the C0 controls, counts as blank; other Unicode
    // spaces stay.
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= 32) ++b;
    while (e > b && s[e - 1] <= 32) --e;
    return UString(s.substr(b, e - b));
}

UString TrimLeft(UStringView s)
{
    std::size_t b = 0;
    while (b < s.size() && s[b] <= 32) ++b;
    return UString(s.substr(b));
}

UString TrimRight(UStringView s)
{
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] <= 32) --e;
    return UString(s.substr(0, e));
}

UString StringReplaceAll(UStringView s, UStringView from, UStringView to)
{
    // An empty pattern would match everywhere, so the text comes back unchanged. Matches run left
    // to right without overlapping: "aaa" with "aa" replaced by "b" gives "ba".
    if (from.empty()) return UString(s);
    UString out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (true) {
        std::size_t p = s.find(from, i);
        if (p == UStringView::npos) break;
        out.append(s.substr(i, p - i));
        out.append(to);
        i = p + from.size();
    }
    out.append(s.substr(i));
    return out;
}

UString StringReplaceAllText(UStringView s, UStringView from, UStringView to)
{
    if (from.empty()) return UString(s);
    UString out;
    out.reserve(s.size());
    // i is 1-based. For "aXbx" with "x" replaced by "-": the match at 2 appends "a-" and sets i to
    // 3, then the match at 4 appends "b-" and sets i to 5. That is past the end, so nothing is
    // left to append and the result is "a-b-".
    std::size_t i = 1;
    while (true) {
        std::size_t p = PosText(from, s, i);
        if (p == 0) break;
        out.append(s.substr(i - 1, p - i));
        out.append(to);
        i = p + from.size();
        if (i > s.size()) break;
    }
    if (i <= s.size()) out.append(s.substr(i - 1));
    return out;
}

UString StringOfChar(UChar c, std::size_t count) { return UString(count, c); }

// ---- numbers --------------------------------------------------------------

UString IntToStr(long long value)
{
    // to_string gives only ASCII, so widening each byte is exact.
    std::string s = std::to_string(value);
    return UString(s.begin(), s.end());
}

bool TryStrToInt64(UStringView s, long long& value)
{
    // An optional sign, then '$' or 0x/0X for hexadecimal, then at least one digit; blanks and any
    // other character fail.
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        neg = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    unsigned long long acc = 0;
    // The largest magnitude allowed, one more for a negative number, so -9223372036854775808
    // parses.
    const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < s.size(); ++i) {
        UChar c = s[i];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        // The check comes before the multiply, so acc never overflows. Decimal 9223372036854775808
        // fails, while $FFFFFFFFFFFFFFFF passes the wider hexadecimal bound and becomes -1.
        if (acc > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
            // Hexadecimal texts may use the full 64 bits, as two's complement.
            if (base != 16 || acc > (~0ULL - static_cast<unsigned>(d)) / 16) return false;
        }
        acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    // The negation is done in unsigned arithmetic, so the smallest value needs no signed overflow.
    value = neg ? static_cast<long long>(0 - acc) : static_cast<long long>(acc);
    return true;
}

bool TryStrToInt(UStringView s, int& value)
{
    long long v = 0;
    if (!TryStrToInt64(s, v)) return false;
    // A text counts as hexadecimal here when it holds '$', 'x' or 'X'. Such values up to
    // 0xFFFFFFFF wrap into int, so "$FFFFFFFF" gives -1, while any other value must fit the int
    // range.
    bool hex =
        s.find(u'$') != UStringView::npos || s.find(u'x') != UStringView::npos || s.find(u'X') != UStringView::npos;
    if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
        value = static_cast<int>(static_cast<uint32_t>(v));
        return true;
    }
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(v);
    return true;
}

long long StrToInt64(UStringView s)
{
    long long v = 0;
    // Failure throws EConvertError, with the text quoted in the message.
    if (!TryStrToInt64(s, v)) throw EConvertError(u"'" + UString(s) + u"' is not a valid integer value");
    return v;
}

int StrToInt(UStringView s)
{
    int v = 0;
    if (!TryStrToInt(s, v)) throw EConvertError(u"'" + UString(s) + u"' is not a valid integer value");
    return v;
}

int StrToIntDef(UStringView s, int def)
{
    int v = 0;
    // Any failure, overflow included, gives def.
    return TryStrToInt(s, v) ? v : def;
}

}  // namespace qx
