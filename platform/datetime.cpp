/*
 * Converts calendar dates and times to and from TDateTime, a day count from 1899-12-30 whose
 * fraction is the time of day, and turns dates and floating-point numbers into text and back by
 * the separators, names and patterns of a TFormatSettings. DecodeDate and DecodeTime both read the
 * value through toMs, so a value near midnight gives the same day and time from both.
 * FormatDateTime and FormatFloat walk their pattern once, copying quoted text literally and
 * replacing runs of pattern letters or digit placeholders. TryStrToDate takes its year, month and
 * day order from the short date format it is given.
 */
#include "platform/datetime.h"

#include <sys/time.h>
#include <charconv>
#include <cmath>
#include <ctime>

namespace qx {

// A function-local static: it is built on the first call and the same object comes back each time,
// so a change made through it is seen by every later caller.
TFormatSettings& FormatSettings()
{
    static TFormatSettings settings;
    return settings;
}

// ---- dates ----------------------------------------------------------------

namespace {

// Row 0 is a common year and row 1 a leap year; callers pick the row with IsLeapYear.
constexpr int kDaysPerMonth[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                      {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
constexpr double kMsPerDay = 86400000.0;
// Day number of 0001-01-01 counted from 1899-12-30 is -693593.
constexpr long kDateDelta = 693594;

}  // namespace

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

// Counts days with 0001-01-01 as day 1 (days of the earlier months, then 365 per earlier year plus
// its leap days y/4 - y/100 + y/400) and subtracts kDateDelta. For 1899-12-30: 30 + 334 + 1898*365
// + 460 = 693594, minus 693594 gives 0; 1900-01-01 gives 2.
bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    // Out-of-range input answers false and leaves `result` as it was.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    const int* dpm = kDaysPerMonth[IsLeapYear(year) ? 1 : 0];
    if (day < 1 || day > dpm[month - 1]) return false;
    long days = day;
    for (int i = 0; i < month - 1; ++i) days += dpm[i];
    long y = year - 1;
    days += y * 365 + y / 4 - y / 100 + y / 400;
    result = static_cast<double>(days - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r = 0;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

// The time is a fraction of a day: 12:00:00.000 is 43200000 / 86400000 = 0.5. A second of 60 is
// refused, which is why Now caps it.
TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw EConvertError("Invalid argument to time encode");
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMsPerDay;
}

namespace {

// Whole milliseconds of a date-time. The day fraction is first rounded to
// the database's unit of a ten-thousandth of a second, which absorbs the
// error of the floating-point day number; what is below a millisecond is
// then cut off, never rounded up: 23:59:59.9999 stays in its second, its
// day and its year.
long long toMs(TDateTime dt)
{
    // Example: 0.5 becomes 432000000 units and 43200000 ms. The integer division truncates toward
    // zero, also for negative values.
    const long long units = std::llround(dt * (kMsPerDay * 10));
    return units / 10;
}

}  // namespace

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    // The time of a negative date-time still belongs to its integer day;
    // the day is that of the time DecodeTime shows.
    long long ms = toMs(dt);
    // Truncation keeps the integer part of the value as its day: -1.25 gives -108000000 ms and day
    // -1, which is 1899-12-29.
    long long dayNum = ms / 86400000LL;
    long t = static_cast<long>(dayNum + kDateDelta);
    // Days before 0001-01-01 decode as year, month and day 0.
    if (t <= 0) {
        year = month = day = 0;
        return;
    }
    // From here t is the 0-based day count since 0001-01-01; dt = 0 gives 693593.
    --t;
    int y = 1;
    // Whole 400-year cycles of 146097 days each add 400 years.
    while (t >= 146097) {
        t -= 146097;
        y += 400;
    }
    // Blocks of 36524 days are centuries; i reaches 4 only on the last day of a 400-year cycle, a
    // leap day, which belongs to the fourth century.
    int i = static_cast<int>(t / 36524);
    long d = t % 36524;
    if (i == 4) {
        i = 3;
        d += 36524;
    }
    y += i * 100;
    // Four-year blocks of 1461 days; the year within the block follows, with i == 4 again meaning
    // the leap year's last day.
    y += static_cast<int>(d / 1461) * 4;
    d %= 1461;
    i = static_cast<int>(d / 365);
    d %= 365;
    if (i == 4) {
        i = 3;
        d += 365;
    }
    y += i;
    const int* dpm = kDaysPerMonth[IsLeapYear(y) ? 1 : 0];
    int m = 0;
    // Subtracts whole months; for dt = 0 the year is 1899 and d = 363, which leaves d = 29 in
    // December, so day 30.
    while (d >= dpm[m]) {
        d -= dpm[m];
        ++m;
    }
    year = y;
    month = m + 1;
    day = static_cast<int>(d) + 1;
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec)
{
    // The sign is dropped before taking the day's remainder, so -1.25 reads as 06:00, the same
    // time as 1.25.
    long long ms = std::llabs(toMs(dt)) % 86400000LL;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

// Answers 1 (Sunday) to 7 (Saturday); d = 0 gives (0 + 13) % 7 + 1 = 7, and adding 7 keeps a
// negative remainder in range.
int DayOfWeek(TDateTime dt)
{
    long long d = static_cast<long long>(std::floor(dt));
    // 1899-12-30 was a Saturday.
    return static_cast<int>(((d % 7) + 7 + 6) % 7) + 1;
}

// Builds the value from local time; the seconds are capped at 59 because tm_sec can be 60 and
// EncodeTime refuses it, and microseconds become whole milliseconds.
TDateTime Now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::time_t secs = tv.tv_sec;
    std::tm local{};
    localtime_r(&secs, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(tv.tv_usec / 1000));
}

// Floor drops the time of day.
TDateTime Today() { return std::floor(Now()); }

namespace {

// Pads a one-digit value with a single zero; longer values stay whole.
UString twoDigits(int v)
{
    UString s = IntToStr(v);
    return s.size() < 2 ? u"0" + s : s;
}

UString padded(int v, std::size_t width)
{
    UString s = IntToStr(v);
    while (s.size() < width) s.insert(s.begin(), u'0');
    return s;
}

// Lower-cases ASCII letters only.
UChar lower(UChar c) { return (c >= u'A' && c <= u'Z') ? static_cast<UChar>(c + 32) : c; }

}  // namespace

// Runs of the same letter, in either case, pick the form of a part. An m run of one or two after
// an h run means minutes; only letters reset that, so in "h:mm" the colon keeps the minutes
// reading, while in "dd/mm" the month is printed.
UString FormatDateTime(UStringView pattern, TDateTime dt, const TFormatSettings& fs)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, minute, second, msec);
    UString out;
    bool lastWasHour = false;
    std::size_t i = 0;
    auto runOf = [&](UChar c) {
        std::size_t n = 0;
        while (i + n < pattern.size() && lower(pattern[i + n]) == c) ++n;
        return n;
    };
    while (i < pattern.size()) {
        UChar c = pattern[i];
        UChar lc = lower(c);
        // Quoted text is copied without its quotes; an unclosed quote takes the rest of the
        // pattern.
        if (c == u'\'' || c == u'"') {
            std::size_t e = pattern.find(c, i + 1);
            if (e == UStringView::npos) e = pattern.size();
            out.append(pattern.substr(i + 1, e - i - 1));
            i = e + 1;
            continue;
        }
        // am/pm is tried before a/p; both pick by hour < 12.
        if (lc == u'a' && (pattern.substr(i).size() >= 5)) {
            UString five = UString(pattern.substr(i, 5));
            for (auto& ch : five) ch = lower(ch);
            if (five == u"am/pm") {
                out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
                i += 5;
                continue;
            }
        }
        if (lc == u'a' && pattern.substr(i).size() >= 3) {
            UString three = UString(pattern.substr(i, 3));
            for (auto& ch : three) ch = lower(ch);
            if (three == u"a/p") {
                out += hour < 12 ? u"a" : u"p";
                i += 3;
                continue;
            }
        }
        switch (lc) {
        case u'y': {
            // One or two y give the last two digits (2026 gives "26"); three or more give at least
            // four digits.
            std::size_t n = runOf(u'y');
            out += n <= 2 ? twoDigits(year % 100) : padded(year, 4);
            i += n;
            lastWasHour = false;
            continue;
        }
        case u'm': {
            std::size_t n = runOf(u'm');
            if (lastWasHour && n <= 2)
                out += n == 1 ? IntToStr(minute) : twoDigits(minute);
            else if (n == 1)
                out += IntToStr(month);
            else if (n == 2)
                out += twoDigits(month);
            else if (n == 3)
                out += fs.ShortMonthNames[static_cast<std::size_t>(month - 1)];
            else
                out += fs.LongMonthNames[static_cast<std::size_t>(month - 1)];
            i += n;
            lastWasHour = false;
            continue;
        }
        case u'd': {
            std::size_t n = runOf(u'd');
            // Zero-based index into the name arrays, Sunday first. Five d format the short date
            // format and six or more the long date format, by recursion.
            int dow = DayOfWeek(dt) - 1;
            if (n == 1)
                out += IntToStr(day);
            else if (n == 2)
                out += twoDigits(day);
            else if (n == 3)
                out += fs.ShortDayNames[static_cast<std::size_t>(dow)];
            else if (n == 4)
                out += fs.LongDayNames[static_cast<std::size_t>(dow)];
            else if (n == 5)
                out += FormatDateTime(fs.ShortDateFormat, dt, fs);
            else
                out += FormatDateTime(fs.LongDateFormat, dt, fs);
            i += n;
            lastWasHour = false;
            continue;
        }
        case u'h': {
            std::size_t n = runOf(u'h');
            out += n == 1 ? IntToStr(hour) : twoDigits(hour);
            i += n;
            lastWasHour = true;
            continue;
        }
        case u'n': {
            std::size_t n = runOf(u'n');
            out += n == 1 ? IntToStr(minute) : twoDigits(minute);
            i += n;
            lastWasHour = false;
            continue;
        }
        case u's': {
            std::size_t n = runOf(u's');
            out += n == 1 ? IntToStr(second) : twoDigits(second);
            i += n;
            lastWasHour = false;
            continue;
        }
        case u'z': {
            std::size_t n = runOf(u'z');
            // A single z gives the milliseconds unpadded, longer runs three digits ("007").
            out += n == 1 ? IntToStr(msec) : padded(msec, 3);
            i += n;
            lastWasHour = false;
            continue;
        }
        // Pattern separators become the settings' separators.
        case u'/':
            out += fs.DateSeparator;
            ++i;
            continue;
        case u':':
            out += fs.TimeSeparator;
            ++i;
            continue;
        default:
            out += c;
            ++i;
            continue;
        }
    }
    return out;
}

// Example: a short date format of "m/d/yy" gives the order "mdy", so "1/2/26" reads as month 1,
// day 2, year 2026.
bool TryStrToDate(UStringView text, TDateTime& result, const TFormatSettings& fs)
{
    // Order of year, month and day as the short date format gives them.
    UString order;
    for (UChar c : fs.ShortDateFormat) {
        UChar lc = lower(c);
        if ((lc == u'y' || lc == u'm' || lc == u'd') && order.find(lc) == UString::npos) order += lc;
    }
    // A format that does not name all three parts falls back to year, month, day.
    if (order.size() != 3) order = u"ymd";
    UString t = Trim(text);
    int nums[3] = {0, 0, 0};
    int count = 0;
    std::size_t i = 0;
    // Reads up to three numbers of at most four digits each; a sign or any other character where a
    // number must start fails.
    while (i < t.size() && count < 3) {
        if (t[i] < u'0' || t[i] > u'9') return false;
        long v = 0;
        std::size_t digits = 0;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
            if (++digits > 4) return false;
            v = v * 10 + (t[i] - u'0');
            ++i;
        }
        nums[count++] = static_cast<int>(v);
        if (count < 3) {
            // Text that ends after one or two numbers leaves count below 3 and fails.
            if (i >= t.size()) break;
            // Between numbers the settings' separator, '.', '-' or '/' is accepted, followed by
            // any number of blanks.
            if (t[i] != fs.DateSeparator && t[i] != u'.' && t[i] != u'-' && t[i] != u'/') return false;
            ++i;
            while (i < t.size() && t[i] == u' ') ++i;
        }
    }
    if (count < 3) return false;
    // A trailing separator (as in "2026.03.01.") and blanks are allowed.
    while (i < t.size() && (t[i] == fs.DateSeparator || t[i] == u' ')) ++i;
    // Any other trailing text fails the whole parse.
    if (i < t.size()) return false;
    int y = 0, m = 0, d = 0;
    for (int k = 0; k < 3; ++k) {
        if (order[static_cast<std::size_t>(k)] == u'y')
            y = nums[k];
        else if (order[static_cast<std::size_t>(k)] == u'm')
            m = nums[k];
        else
            d = nums[k];
    }
    // Years below 100 are taken as 2000 to 2099: "26" becomes 2026.
    if (y < 100) y += 2000;
    return TryEncodeDate(y, m, d, result);
}

TDateTime StrToDate(UStringView text, const TFormatSettings& fs)
{
    TDateTime r = 0;
    if (!TryStrToDate(text, r, fs)) throw EConvertError(u"'" + UString(text) + u"' is not a valid date");
    return r;
}

// ---- numbers --------------------------------------------------------------

namespace {

// Widens each byte to one UChar, for the ASCII text of to_chars.
UString fromAscii(const char* s)
{
    UString out;
    for (; *s; ++s) out += static_cast<UChar>(static_cast<unsigned char>(*s));
    return out;
}

// The shortest decimal text of a non-negative value, rounded half away from
// zero to `decimals` places (as the platform's number formatting does).
std::string roundedFixed(double value, int decimals)
{
    // Fixed format without a precision gives the shortest text that reads back as the same double;
    // the largest doubles need about 310 characters.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string num(buf, res.ptr);
    std::size_t point = num.find('.');
    std::string ip = point == std::string::npos ? num : num.substr(0, point);
    std::string fp = point == std::string::npos ? std::string() : num.substr(point + 1);
    // Rounding works on that shortest decimal text, so 1.005 to two places gives "1.01" although
    // the stored binary value is slightly below 1.005.
    bool roundUp = static_cast<int>(fp.size()) > decimals && fp[static_cast<std::size_t>(decimals)] >= '5';
    fp.resize(static_cast<std::size_t>(decimals), '0');
    std::string digits = ip + fp;
    // The carry runs over the nines; 9.96 to one place turns "99" into "00", inserts '1' and gives
    // "10.0".
    if (roundUp) {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[static_cast<std::size_t>(i)];
    }
    std::size_t intLen = digits.size() - static_cast<std::size_t>(decimals);
    return decimals > 0 ? digits.substr(0, intLen) + "." + digits.substr(intLen) : digits;
}

UString formatSection(UStringView pattern, double value, bool withSign, const TFormatSettings& fs)
{
    // Scan the placeholders: digits before and after the decimal point.
    int intZeros = 0, decZeros = 0, decHashes = 0;
    bool seenPoint = false, grouping = false, any = false;
    // The placeholder run spans from the first 0, # or decimal point to the last one.
    std::size_t firstPh = UStringView::npos, lastPh = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        UChar c = pattern[i];
        if (c == u'\'' || c == u'"') {
            std::size_t e = pattern.find(c, i + 1);
            i = e == UStringView::npos ? pattern.size() : e;
            continue;
        }
        if (c == u'0' || c == u'#') {
            any = true;
            if (firstPh == UStringView::npos) firstPh = i;
            lastPh = i;
            if (seenPoint) {
                if (c == u'0')
                    decZeros = decHashes + decZeros + 1, decHashes = 0;
                else
                    ++decHashes;
            } else if (c == u'0') {
                ++intZeros;
            }
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
            if (firstPh == UStringView::npos) firstPh = i;
            lastPh = i;
        } else if (c == u',') {
            grouping = true;
        }
    }
    // A section without placeholders is returned as written, quotes included.
    if (!any) return UString(pattern);
    int decimals = decZeros + decHashes;
    std::string num = roundedFixed(std::fabs(value), decimals);
    // Decimals beyond decZeros lose their trailing zeros: "#.##" shows 1.5 as "1.5" and 2 as "2",
    // without a separator.
    std::string ip = num, fp;
    if (auto p = num.find('.'); p != std::string::npos) {
        ip = num.substr(0, p);
        fp = num.substr(p + 1);
    }
    while (static_cast<int>(fp.size()) > decZeros && !fp.empty() && fp.back() == '0') fp.pop_back();
    // Leading zeros only as many as the pattern asks for.
    std::size_t nz = 0;
    while (nz < ip.size() && ip[nz] == '0') ++nz;
    // With "#", 0.4 gives an empty integer part and ".4" with the decimal separator; with "0.#" it
    // gives "0.4".
    ip = ip.substr(nz);
    while (static_cast<int>(ip.size()) < intZeros) ip.insert(ip.begin(), '0');
    UString digits;
    for (std::size_t k = 0; k < ip.size(); ++k) {
        // A comma anywhere in the section groups the integer digits by three from the right:
        // 1234567 gives 1,234,567.
        if (grouping && k > 0 && (ip.size() - k) % 3 == 0) digits += fs.ThousandSeparator;
        digits += static_cast<UChar>(ip[k]);
    }
    if (!fp.empty()) {
        digits += fs.DecimalSeparator;
        for (char ch : fp) digits += static_cast<UChar>(ch);
    }
    bool allZero = true;
    for (char ch : ip + fp)
        if (ch != '0') allZero = false;
    UString out;
    // A value that rounds to zero gets no minus: -0.004 with "0.00" gives "0.00". The negative
    // section is called without the sign, so only its own literal text shows one.
    if (withSign && value < 0 && !allZero) out += u'-';
    // Literal text before and after the placeholder run stays in place.
    auto literal = [&](UStringView part) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            UChar c = part[i];
            if (c == u'\'' || c == u'"') {
                std::size_t e = part.find(c, i + 1);
                if (e == UStringView::npos) e = part.size();
                out.append(part.substr(i + 1, e - i - 1));
                i = e;
            } else if (c != u',') {
                out += c;
            }
        }
    };
    // Text between the first and last placeholder is not copied; only text before and after the
    // run is, with commas dropped.
    literal(pattern.substr(0, firstPh));
    out += digits;
    literal(pattern.substr(lastPh + 1));
    return out;
}

}  // namespace

// Sections are split on ';' outside quotes. The zero section is chosen by the unrounded value, so
// 0.001 uses the first section even when it shows as zero; an empty or absent section falls back
// to the first.
UString FormatFloat(UStringView pattern, double value, const TFormatSettings& fs)
{
    if (std::isnan(value)) return u"NAN";
    if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
    if (pattern.empty()) return FloatToStr(value, fs);
    // Up to three sections: positive; negative; zero.
    UString sections[3];
    int n = 0;
    std::size_t start = 0;
    // i runs up to pattern.size() itself to close the last section; an unclosed quote sets i to
    // the last index so the next step still closes it.
    for (std::size_t i = 0; i <= pattern.size() && n < 3; ++i) {
        if (i == pattern.size() || pattern[i] == u';') {
            sections[n++] = UString(pattern.substr(start, i - start));
            start = i + 1;
        } else if (pattern[i] == u'\'' || pattern[i] == u'"') {
            std::size_t e = pattern.find(pattern[i], i + 1);
            i = e == UStringView::npos ? pattern.size() - 1 : e;
        }
    }
    if (value == 0 && n >= 3 && !sections[2].empty()) return formatSection(sections[2], value, false, fs);
    if (value < 0 && n >= 2 && !sections[1].empty()) return formatSection(sections[1], value, false, fs);
    return formatSection(sections[0], value, true, fs);
}

UString FloatToStr(double value, const TFormatSettings& fs)
{
    if (std::isnan(value)) return u"NAN";
    if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
    char buf[64];
    // Fifteen significant digits: 0.1 + 0.2 gives "0.3", and 1e20 gives "1e+20", upper-cased below
    // to "1E+20". One byte is kept back for the terminator.
    auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 15);
    *res.ptr = '\0';
    UString out = UpperCase(fromAscii(buf));
    for (auto& c : out)
        if (c == u'.') c = fs.DecimalSeparator;
    return out;
}

// Builds ASCII text for from_chars: only the settings' decimal separator is taken as the point,
// once and before the exponent; a sign only at the start or right after E; E only after a digit.
// Blanks inside the text and thousands separators fail.
bool TryStrToFloat(UStringView text, double& value, const TFormatSettings& fs)
{
    UString t = Trim(text);
    if (t.empty()) return false;
    std::string ascii;
    bool seenDigit = false, seenPoint = false, seenExp = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        UChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            seenDigit = true;
            ascii += static_cast<char>(c);
        } else if (c == fs.DecimalSeparator && !seenPoint && !seenExp) {
            seenPoint = true;
            ascii += '.';
        } else if ((c == u'+' || c == u'-') && (i == 0 || (seenExp && (ascii.back() == 'E')))) {
            ascii += static_cast<char>(c);
        } else if ((c == u'e' || c == u'E') && seenDigit && !seenExp) {
            seenExp = true;
            ascii += 'E';
        } else {
            return false;
        }
    }
    // Text ending in E or a sign, or without a digit, fails.
    if (!seenDigit || ascii.back() == 'E' || ascii.back() == '+' || ascii.back() == '-') return false;
    const char* first = ascii.c_str();
    if (*first == '+') ++first;  // from_chars takes no plus sign
    auto res = std::from_chars(first, ascii.c_str() + ascii.size(), value);
    // All of the text must be read and the result finite; "1E400" fails with an out-of-range
    // error.
    return res.ec == std::errc() && res.ptr == ascii.c_str() + ascii.size() && std::isfinite(value);
}

double StrToFloat(UStringView text, const TFormatSettings& fs)
{
    double v = 0;
    // The error message quotes the untrimmed text.
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError(u"'" + UString(text) + u"' is not a valid floating point value");
    return v;
}

}  // namespace qx
