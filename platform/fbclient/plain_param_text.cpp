/*
 * Parses plain parameter text into Firebird's binary input values and rejects any text it cannot
 * turn into an exact value. PlainTextToSlot picks a reader by SQL type: ScaledAt for the three
 * integer types, and DateAt and TimeAt for the temporal ones, chained for TIMESTAMP. The small
 * readers Digits, Char and ThreeNumbers move one shared position through the text, and the whole
 * text must be consumed. On success Put writes the value's raw in-memory bytes. On failure `out`
 * is left untouched and the caller sends the text unconverted.
 */
#include "platform/fbclient/plain_param_text.h"

#include <firebird/Interface.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace qx::fbi {

namespace {

// Reads exactly `count` digits at `pos`.
bool Digits(UStringView s, std::size_t& pos, std::size_t count, unsigned& value)
{
    // Fails without moving `pos` when fewer than `count` characters remain or one of them is not
    // an ASCII digit; with at most four digits the value cannot overflow.
    if (pos + count > s.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char16_t c = s[pos + k];
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    pos += count;
    return true;
}

bool Char(UStringView s, std::size_t& pos, char16_t c)
{
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

// Three numbers of `firstWidth`, 2 and 2 digits joined by `sep`
// ("2026-01-05", "08:09:10").
bool ThreeNumbers(UStringView s, std::size_t& pos, std::size_t firstWidth, char16_t sep, unsigned& a, unsigned& b,
                  unsigned& c)
{
    // Stops at the first mismatch, possibly with `pos` partly advanced; callers discard the whole
    // parse on false. The widths are fixed, so "2026-1-05" fails.
    return Digits(s, pos, firstWidth, a) && Char(s, pos, sep) && Digits(s, pos, 2, b) && Char(s, pos, sep) &&
           Digits(s, pos, 2, c);
}

// Days from 1858-11-17 (Firebird's day 0) to a valid civil date.
bool DateAt(UStringView s, std::size_t& pos, ISC_DATE& out)
{
    unsigned y = 0, m = 0, d = 0;
    if (!ThreeNumbers(s, pos, 4, u'-', y, m, d)) return false;
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Rejects year 0, a month outside 1..12 and a day past the month's end, with February 29
    // allowed only in Gregorian leap years: 1900-02-29 fails, 2000-02-29 passes.
    if (y == 0 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    // Days from 1970-01-01 of the proleptic Gregorian calendar.
    const int yy = static_cast<int>(y) - (m <= 2 ? 1 : 0);
    // Years are counted from March so the leap day falls last; January and February join the
    // previous year, and 400-year eras of 146097 days reduce the year to yoe in 0..399.
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int mp = (static_cast<int>(m) + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + static_cast<int>(d) - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int days1970 = era * 146097 + doe - 719468;
    // Worked case: 1970-01-01 gives yy 1969, era 4, yoe 369, mp 10, doy 306, doe 135080 and
    // days1970 0, so the stored value is 40587, the day count from 1858-11-17 to 1970-01-01.
    out = static_cast<ISC_DATE>(days1970 + 40587);
    return true;
}

// HH:MM:SS with up to four fraction digits, in 1/10000 seconds.
bool TimeAt(UStringView s, std::size_t& pos, ISC_TIME& out)
{
    unsigned h = 0, mi = 0, sec = 0;
    if (!ThreeNumbers(s, pos, 2, u':', h, mi, sec)) return false;
    // A seconds value of 60 is rejected along with any other out-of-range field.
    if (h > 23 || mi > 59 || sec > 59) return false;
    unsigned frac = 0;
    if (Char(s, pos, u'.')) {
        std::size_t n = 0;
        // A fifth fraction digit stops this loop and stays unread, so the caller's end-of-text
        // check rejects the text instead of rounding it.
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9' && n < 4) {
            frac = frac * 10 + static_cast<unsigned>(s[pos] - u'0');
            ++pos, ++n;
        }
        if (n == 0) return false;
        // Pads the fraction to four digits: "08:09:10.5" gives frac 5000 and out
        // ((8*60+9)*60+10)*10000+5000 = 293505000.
        for (; n < 4; ++n) frac *= 10;
    }
    out = static_cast<ISC_TIME>(((h * 60 + mi) * 60 + sec) * 10000 + frac);
    return true;
}

// [-]digits[.digits] scaled by 10^digitsAfterPoint, within [lo, hi].
bool ScaledAt(UStringView s, int digitsAfterPoint, std::int64_t lo, std::int64_t hi, std::int64_t& out)
{
    std::size_t pos = 0;
    // Only '-' is taken as a sign, so "+5" fails at the digit check.
    const bool neg = Char(s, pos, u'-');
    const std::size_t start = pos;
    // The magnitude, at most 2^63 (the most negative BIGINT).
    const unsigned long long limit = 9223372036854775808ULL;
    unsigned long long mag = 0;
    auto addDigit = [&](char16_t c) {
        const unsigned digit = static_cast<unsigned>(c - u'0');
        // Refuses a digit when mag*10+digit would pass 2^63, tested without overflowing the
        // unsigned arithmetic.
        if (mag > (limit - digit) / 10) return false;
        mag = mag * 10 + digit;
        return true;
    };
    while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9')
        if (!addDigit(s[pos++])) return false;
    // At least one integer digit is required, so ".5" and "-" fail, and "1." fails below.
    if (pos == start) return false;
    int fraction = 0;
    if (Char(s, pos, u'.')) {
        const std::size_t fracStart = pos;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
            // A fraction longer than the scale fails instead of rounding, leaving such text to the
            // server.
            if (++fraction > digitsAfterPoint || !addDigit(s[pos++])) return false;
        }
        if (pos == fracStart) return false;
    }
    if (pos != s.size()) return false;
    // Pads to the scale: "-1.5" at two digits reads 1, then 15, then 150, and ends as -150.
    for (; fraction < digitsAfterPoint; ++fraction)
        if (!addDigit(u'0')) return false;
    // A magnitude of 2^63 is only valid when negated.
    if (!neg && mag > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) return false;
    // Negating in unsigned arithmetic lets a magnitude of 2^63 yield the int64 minimum without
    // signed overflow.
    const std::int64_t v = neg ? static_cast<std::int64_t>(0ULL - mag) : static_cast<std::int64_t>(mag);
    // The bounds apply to the scaled value: SMALLINT at scale -2 takes "327.67" but not "327.68".
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

template <class T>
void Put(std::string& out, T value)
{
    // Replaces `out` with exactly sizeof value bytes, in host memory order.
    out.assign(sizeof value, '\0');
    std::memcpy(out.data(), &value, sizeof value);
}

}  // namespace

bool PlainTextToSlot(UStringView text, unsigned type, int scale, std::string& out)
{
    // Scale -2 means two digits after the point; a positive scale has no plain form here.
    const int after = scale < 0 ? -scale : 0;
    if (scale > 0) return false;
    std::int64_t v = 0;
    std::size_t pos = 0;
    switch (type) {
    case SQL_SHORT:
        if (!ScaledAt(text, after, -32768, 32767, v)) return false;
        Put(out, static_cast<ISC_SHORT>(v));
        return true;
    case SQL_LONG:
        if (!ScaledAt(text, after, std::numeric_limits<ISC_LONG>::min(), std::numeric_limits<ISC_LONG>::max(), v))
            return false;
        Put(out, static_cast<ISC_LONG>(v));
        return true;
    case SQL_INT64:
        if (!ScaledAt(text, after, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                      v))
            return false;
        Put(out, static_cast<ISC_INT64>(v));
        return true;
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        if (!DateAt(text, pos, d) || pos != text.size()) return false;
        Put(out, d);
        return true;
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        if (!TimeAt(text, pos, t) || pos != text.size()) return false;
        Put(out, t);
        return true;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts{};
        if (!DateAt(text, pos, ts.timestamp_date)) return false;
        // A date alone keeps the zeroed time; anything after the date must be one space followed
        // by a full time.
        if (pos < text.size() && (!Char(text, pos, u' ') || !TimeAt(text, pos, ts.timestamp_time))) return false;
        if (pos != text.size()) return false;
        Put(out, ts);
        return true;
    }
    default: return false;
    }
}

}  // namespace qx::fbi
