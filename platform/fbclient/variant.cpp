/*
 * Converts the value a Variant holds in fData (null, boolean, 32- or 64-bit integer, double, date,
 * string, bytes or scaled decimal) to each requested type. Each As* method dispatches on the held
 * alternative with std::visit over an Overloaded set of lambdas. It throws EVariantError for a
 * conversion it refuses or whose result does not fit. Decimals are a 128-bit unscaled integer plus
 * a count of digits after the point. Rescale moves them between scales and ParseDecimalText reads
 * exact text, both rounding halves to even, while MagnitudeDigits feeds the two text writers.
 */
#include "platform/fbclient/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace qx {

namespace {

// Merges the lambdas passed to std::visit into one callable whose call operators overload on the
// held alternative; the deduction guide below lets Overloaded{...} deduce its bases.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Never returns; the message names the source type through VarTypeName and the target as given.
[[noreturn]] void CastError(VarType from, UStringView to)
{
    throw EVariantError(u"Could not convert variant of type (" + UString(VarTypeName(from)) + u") into type (" +
                        UString(to) + u")");
}

std::int64_t DoubleToInt64(double d, VarType from, UStringView to)
{
    double r = RoundHalfEven(d);
    // Rounds halves to even first, then accepts only finite values in [-2^63, 2^63); both bounds
    // are exact doubles, so the cast below cannot overflow.
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) CastError(from, to);
    return static_cast<std::int64_t>(r);
}

std::int64_t TextToInt64(const UString& s, VarType from, UStringView to)
{
    UString t = Trim(s);
    long long v = 0;
    // Integer text is taken exactly; other numeric text such as "2.5" goes through a double and
    // rounds half to even, giving 2.
    if (TryStrToInt64(t, v)) return v;
    double d = 0;
    if (TryStrToFloat(t, d)) return DoubleToInt64(d, from, to);
    CastError(from, to);
}

[[noreturn]] void DecimalOverflow(VarType from)
{
    throw EVariantError(u"Overflow while converting variant of type (" + UString(VarTypeName(from)) +
                        u") into type (Decimal)");
}

// `unscaled` of scale `from` given at scale `to`: exact when `to` is not
// shorter, else rounded halves to even. false when it does not fit 128 bits.
bool Rescale(Int128 unscaled, int from, int to, Int128& out)
{
    if (to >= from) {
        // Multiplying by 10^39 or more leaves the 128-bit range for any nonzero value, so only
        // zero can be rescaled.
        if (to - from > 38) {
            out = 0;
            return unscaled == 0;
        }
        __int128 v = 0;
        // Fails when the product overflows instead of wrapping.
        if (__builtin_mul_overflow(static_cast<__int128>(unscaled), static_cast<__int128>(Pow10Wide(to - from)), &v))
            return false;
        out = v;
        return true;
    }
    // Every 128-bit magnitude is below half of 10^39, so dividing by 10^39 or more always rounds
    // to zero.
    if (from - to > 38) {
        out = 0;
        return true;
    }
    const __int128 p = Pow10Wide(from - to);
    __int128 q = unscaled / p;
    const __int128 r = unscaled % p;
    // |r| < p <= 10^38: twice that still fits.
    const __int128 twice = 2 * (r < 0 ? -r : r);
    // Rounds away from zero past the half, and to the even quotient at the half: 135 from scale 2
    // to 1 gives q 13 with twice equal to p and q odd, so 14; 125 stays 12; -135 becomes -14.
    if (twice > p || (twice == p && q % 2 != 0)) q += unscaled < 0 ? -1 : 1;
    out = q;
    return true;
}

bool Rescale(Int128 unscaled, int from, int to, std::int64_t& out)
{
    Int128 v = 0;
    // Fails when the 128-bit rescale fails or FitsInt64 rejects its result.
    if (!Rescale(unscaled, from, to, v) || !FitsInt64(v)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

// The decimal digits of a magnitude.
std::string MagnitudeDigits(unsigned __int128 m)
{
    // Forty places hold the 39 digits of the largest 128-bit magnitude; the do-while writes "0"
    // for zero.
    char buf[40];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m != 0);
    return std::string(p, buf + sizeof buf);
}

// Reads a decimal number ("-12.345", "1.5e+20"; '.' as the point) as an
// unscaled value of `scale` digits after the point, rounding a longer
// fraction halves to even. false when it is no number or does not fit.
bool ParseDecimalText(std::string_view t, int scale, Int128& out, bool* tooWide = nullptr)
{
    auto wide = [&] {
        if (tooWide) *tooWide = true;
        return false;
    };
    std::size_t i = 0;
    bool neg = false;
    // One optional sign, directly followed by the digits.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    std::string digits;
    int fractionDigits = 0;
    bool point = false, any = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are dropped but still counted as fraction digits: "0.050" keeps "50"
            // with three fraction digits.
            if (!(digits.empty() && c == '0')) digits.push_back(c);
            if (point) ++fractionDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // At least one digit is required, so "." and "-" fail while "5." and ".5" read.
    if (!any) return false;
    int exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        // std::from_chars takes no '+', so a '+' after the 'e' is skipped first; the exponent must
        // run to the end, so "1e" fails.
        const auto r =
            std::from_chars(t.data() + i + 1 + (i + 1 < t.size() && t[i + 1] == '+'), t.data() + t.size(), exponent);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    } else if (i != t.size()) {
        return false;
    }
    // value = digits * 10^(exponent - fractionDigits); wanted: value * 10^scale.
    const long long shift = static_cast<long long>(exponent) - fractionDigits + scale;
    // An all-zero number is zero whatever its exponent, so this check comes before the shift
    // limits.
    if (digits.empty()) {
        out = 0;
        return true;
    }
    // `keep` holds the integer digits at the target scale and `rest` the dropped digits: "-12.345"
    // at scale 2 has shift -1, keeps "1234" and drops "5".
    std::string keep = digits, rest;
    if (shift >= 0) {
        // Since `digits` starts with a nonzero digit, more than 39 appended zeros cannot fit 128
        // bits.
        if (shift > 39) return wide();
        keep.append(static_cast<std::size_t>(shift), '0');
    } else if (static_cast<long long>(digits.size()) + shift <= 0) {
        keep.clear();
        // Every digit falls below the last kept place: "0.006" at scale 2 keeps nothing and drops
        // "6", which then rounds up to 1.
        rest = std::string(static_cast<std::size_t>(-shift) - digits.size(), '0') + digits;
    } else {
        keep = digits.substr(0, digits.size() - static_cast<std::size_t>(-shift));
        rest = digits.substr(keep.size());
    }
    if (keep.size() > 39) return wide();
    // The magnitude, so that the smallest value reads too.
    unsigned __int128 v = 0;
    for (char c : keep) {
        if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<unsigned>(c - '0'), &v))
            return wide();
    }
    if (!rest.empty()) {
        // Above half means a first dropped digit over 5, or a 5 followed by any nonzero digit;
        // exactly half rounds the magnitude to even, so "-12.345" stays -1234 and "-12.355"
        // becomes -1236.
        const bool above = rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
        const bool half = rest[0] == '5' && !above;
        if (above || (half && v % 2 != 0)) ++v;
    }
    // The magnitude may reach 2^127 for a negative value and 2^127 - 1 otherwise; failing here
    // reports the number as too wide, not as no number.
    const unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 127) - (neg ? 0 : 1);
    if (v > limit) return wide();
    out = neg ? static_cast<__int128>(0 - v) : static_cast<__int128>(v);
    return true;
}

}  // namespace

double RoundHalfEven(double x)
{
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, which is odd)
    // gives -2.
    double r = std::floor(x);
    double diff = x - r;
    if (diff > 0.5) return r + 1;
    if (diff < 0.5) return r;
    return std::fmod(r, 2.0) == 0 ? r : r + 1;
}

std::int64_t Pow10(int n)
{
    // Repeated multiplication with no overflow check; DecimalToDouble calls it only for scales up
    // to 18, where the result fits int64.
    std::int64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

Int128 Pow10Wide(int n)
{
    // 10^38 is the largest power of ten within the signed 128-bit range, which is why callers stop
    // at 38.
    __int128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// Too-wide and malformed text both come back as a plain false.
bool PlainTextToDecimal(std::string_view text, int scale, Int128& out) { return ParseDecimalText(text, scale, out); }

std::string DecimalToPlainText(const VarDecimal& d)
{
    const bool neg = d.Unscaled < 0;
    // Unsigned negation gives the magnitude even for the most negative value.
    const unsigned __int128 mag =
        neg ? 0 - static_cast<unsigned __int128>(d.Unscaled) : static_cast<unsigned __int128>(d.Unscaled);
    std::string digits = MagnitudeDigits(mag);
    std::string out = neg ? "-" : "";
    if (d.Scale <= 0) return out + digits;
    const auto scale = static_cast<std::size_t>(d.Scale);
    // Pads so that a digit precedes the point: unscaled -5 at scale 3 becomes "0005" and then
    // "-0.005"; trailing zeros stay and '.' is always the point.
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    out.append(digits, 0, digits.size() - scale);
    out.push_back('.');
    out.append(digits, digits.size() - scale, scale);
    return out;
}

UString DecimalToText(const VarDecimal& d)
{
    const bool neg = d.Unscaled < 0;
    // The unsigned magnitude, so that the smallest value has a text too.
    const unsigned __int128 mag =
        neg ? 0 - static_cast<unsigned __int128>(d.Unscaled) : static_cast<unsigned __int128>(d.Unscaled);
    std::string digits = MagnitudeDigits(mag);
    UString out = neg ? u"-" : u"";
    if (d.Scale <= 0) return out + FromUtf8(digits);
    const auto scale = static_cast<std::size_t>(d.Scale);
    while (digits.size() <= scale) digits.insert(digits.begin(), '0');
    // Unlike DecimalToPlainText, trailing fraction zeros are removed and the locale's separator is
    // used: 1500 at scale 2 reads "15", and 1250 at scale 3 reads "1.25" with that separator.
    std::string frac = digits.substr(digits.size() - scale);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += FromUtf8(digits.substr(0, digits.size() - scale));
    if (!frac.empty()) {
        out.push_back(FormatSettings().DecimalSeparator);
        out += FromUtf8(frac);
    }
    return out;
}

std::int64_t DecimalToInt64(const VarDecimal& d)
{
    std::int64_t v = 0;
    // Rounds halves to even at scale 0; a result outside int64 throws.
    if (!Rescale(d.Unscaled, d.Scale, 0, v))
        throw EVariantError(u"Overflow while converting variant of type (FMTBcd) into type (Int64)");
    return v;
}

double DecimalToDouble(const VarDecimal& d)
{
    // Up to scale 18 the divisor is an exact integer power, and beyond that std::pow supplies it;
    // converting Unscaled to double can already round for magnitudes past 2^53.
    if (d.Scale <= 18) return static_cast<double>(d.Unscaled) / static_cast<double>(Pow10(d.Scale));
    return static_cast<double>(d.Unscaled) / std::pow(10.0, d.Scale);
}

UStringView VarTypeName(VarType t)
{
    // These names appear in the conversion error messages.
    switch (t) {
    case VarType::Null: return u"Null";
    case VarType::Boolean: return u"Boolean";
    case VarType::Integer: return u"Integer";
    case VarType::Int64: return u"Int64";
    case VarType::Double: return u"Double";
    case VarType::Date: return u"Date";
    case VarType::String: return u"UnicodeString";
    case VarType::Bytes: return u"Bytes";
    case VarType::Decimal: return u"FMTBcd";
    }
    return u"Unknown";
}

bool Variant::IsNumeric() const
{
    VarType t = Type();
    // Boolean, Date and String count as non-numeric even though they convert to numbers.
    return t == VarType::Integer || t == VarType::Int64 || t == VarType::Double || t == VarType::Decimal;
}

UString Variant::AsString() const
{
    return std::visit(Overloaded{
                          [](std::monostate) { return UString(); },
                          [](bool b) { return UString(b ? u"True" : u"False"); },
                          [](std::int32_t i) { return IntToStr(i); },
                          [](std::int64_t i) { return IntToStr(i); },
                          [](double d) { return FloatToStr(d); },
                          [](const VarDate& d) {
                              const TFormatSettings& fs = FormatSettings();
                              double whole = std::floor(d.Value);
                              bool hasTime = d.Value - whole != 0;
                              // The integer part is the day and the fraction the time of day: a
                              // value with no day part prints as time only, and one with no
                              // fraction as date only.
                              if (whole == 0 && hasTime) return FormatDateTime(fs.LongTimeFormat, d.Value);
                              UString s = FormatDateTime(fs.ShortDateFormat, d.Value);
                              if (hasTime) s += u" " + FormatDateTime(fs.LongTimeFormat, d.Value);
                              return s;
                          },
                          [](const UString& s) { return s; },
                          [](const VarBytes& b) {
                              UString s;
                              s.reserve(b.Data.size());
                              // Each byte becomes one character with the same code, with no text
                              // decoding.
                              for (unsigned char c : b.Data) s.push_back(static_cast<UChar>(c));
                              return s;
                          },
                          [](const VarDecimal& d) { return DecimalToText(d); },
                      },
                      fData);
}

std::int64_t Variant::AsInt64() const
{
    const VarType t = Type();
    // Null reads as 0 and booleans as 1 or 0; doubles and dates round half to even; bytes always
    // fail.
    return std::visit(Overloaded{
                          [](std::monostate) -> std::int64_t { return 0; },
                          [](bool b) -> std::int64_t { return b ? 1 : 0; },
                          [](std::int32_t i) -> std::int64_t { return i; },
                          [](std::int64_t i) -> std::int64_t { return i; },
                          [t](double d) -> std::int64_t { return DoubleToInt64(d, t, u"Int64"); },
                          [t](const VarDate& d) -> std::int64_t { return DoubleToInt64(d.Value, t, u"Int64"); },
                          [t](const UString& s) -> std::int64_t { return TextToInt64(s, t, u"Int64"); },
                          [t](const VarBytes&) -> std::int64_t { CastError(t, u"Int64"); },
                          [](const VarDecimal& d) -> std::int64_t { return DecimalToInt64(d); },
                      },
                      fData);
}

std::int32_t Variant::AsInteger() const
{
    std::int64_t v = 0;
    try {
        // Any EVariantError from AsInt64, a Decimal overflow included, is reported again as a
        // failed conversion to Integer; only a value that reads as Int64 but exceeds 32 bits gets
        // the overflow message.
        v = AsInt64();
    } catch (const EVariantError&) {
        CastError(Type(), u"Integer");
    }
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EVariantError(u"Overflow while converting variant of type (" + UString(VarTypeName(Type())) +
                            u") into type (Integer)");
    return static_cast<std::int32_t>(v);
}

double Variant::AsFloat() const
{
    const VarType t = Type();
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [](bool b) { return b ? 1.0 : 0.0; },
                          [](std::int32_t i) { return static_cast<double>(i); },
                          [](std::int64_t i) { return static_cast<double>(i); },
                          [](double d) { return d; },
                          [](const VarDate& d) { return d.Value; },
                          [t](const UString& s) {
                              double d = 0;
                              // Strings are trimmed before parsing, and text that is no float
                              // fails as a cast to Double.
                              if (!TryStrToFloat(Trim(s), d)) CastError(t, u"Double");
                              return d;
                          },
                          [t](const VarBytes&) -> double { CastError(t, u"Double"); },
                          [](const VarDecimal& d) { return DecimalToDouble(d); },
                      },
                      fData);
}

bool Variant::AsBoolean() const
{
    const VarType t = Type();
    return std::visit(Overloaded{
                          [](std::monostate) { return false; },
                          [](bool b) { return b; },
                          [](std::int32_t i) { return i != 0; },
                          [](std::int64_t i) { return i != 0; },
                          [](double d) { return d != 0; },
                          [](const VarDate& d) { return d.Value != 0; },
                          [t](const UString& s) {
                              UString x = Trim(s);
                              // True and False match ignoring case; other text is read as a number
                              // and is true when nonzero.
                              if (SameText(x, u"True")) return true;
                              if (SameText(x, u"False")) return false;
                              double d = 0;
                              if (TryStrToFloat(x, d)) return d != 0;
                              CastError(t, u"Boolean");
                          },
                          [t](const VarBytes&) -> bool { CastError(t, u"Boolean"); },
                          [](const VarDecimal& d) { return d.Unscaled != 0; },
                      },
                      fData);
}

TDateTime Variant::AsDateTime() const
{
    const VarType t = Type();
    // Booleans are refused; numbers and decimals are taken directly as TDateTime day values.
    return std::visit(Overloaded{
                          [](std::monostate) -> TDateTime { return 0; },
                          [t](bool) -> TDateTime { CastError(t, u"Date"); },
                          [](std::int32_t i) -> TDateTime { return i; },
                          [](std::int64_t i) -> TDateTime { return static_cast<double>(i); },
                          [](double d) -> TDateTime { return d; },
                          [](const VarDate& d) -> TDateTime { return d.Value; },
                          [t](const UString& s) -> TDateTime {
                              TDateTime dt = 0;
                              if (!TryStrToDate(Trim(s), dt)) CastError(t, u"Date");
                              return dt;
                          },
                          [t](const VarBytes&) -> TDateTime { CastError(t, u"Date"); },
                          [](const VarDecimal& d) -> TDateTime { return DecimalToDouble(d); },
                      },
                      fData);
}

std::string Variant::AsBytes() const
{
    // Byte content is returned as stored; every other value becomes its AsString text in UTF-8.
    if (auto* b = std::get_if<VarBytes>(&fData)) return b->Data;
    return ToUtf8(AsString());
}

VarDecimal Variant::AsDecimal(int scale) const
{
    const VarType t = Type();
    Int128 out = 0;
    bool ok = true;
    // Going through the double's shortest round-trip text makes 0.1 read as exactly 0.1 at the
    // scale; that text may carry an exponent such as "1e+20" or "1e-07", which ParseDecimalText
    // accepts.
    auto fromDouble = [&](double d) {
        if (!std::isfinite(d)) CastError(t, u"Decimal");
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, d);  // the shortest text that reads back as d
        ok = ParseDecimalText(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), scale, out);
    };
    // Null leaves zero, and true becomes 1 at the target scale, that is, 10^scale unscaled.
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](bool b) { out = b ? Pow10Wide(scale) : 0; },
                   [&](std::int32_t i) { ok = Rescale(i, 0, scale, out); },
                   [&](std::int64_t i) { ok = Rescale(i, 0, scale, out); },
                   [&](double d) { fromDouble(d); },
                   [&](const VarDate& d) { fromDouble(d.Value); },
                   [&](const UString& s) {
                       std::string text = ToUtf8(Trim(s));
                       // The locale's separator is turned into '.', the only point
                       // ParseDecimalText reads.
                       for (char& c : text)
                           if (c == static_cast<char>(FormatSettings().DecimalSeparator)) c = '.';
                       bool tooWide = false;
                       if (!ParseDecimalText(text, scale, out, &tooWide)) {
                           // A number's exact text that does not fit is no
                           // number to round through a double.
                           if (tooWide) {
                               ok = false;
                               return;
                           }
                           double d = 0;
                           // Text that is no exact decimal but parses as a float is converted
                           // through a double.
                           if (!TryStrToFloat(Trim(s), d)) CastError(t, u"Decimal");
                           fromDouble(d);
                       }
                   },
                   [&](const VarBytes&) { CastError(t, u"Decimal"); },
                   [&](const VarDecimal& d) { ok = Rescale(d.Unscaled, d.Scale, scale, out); },
               },
               fData);
    // Every rescale or parse that did not fit ends here with the overflow error naming the source
    // type.
    if (!ok) DecimalOverflow(t);
    return VarDecimal{out, scale};
}

}  // namespace qx
