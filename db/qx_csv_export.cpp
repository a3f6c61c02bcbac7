/*
 * Turns dataset rows into UTF-8 CSV bytes. AppendFieldText chooses a writer first by the column's
 * hidden type, then by the field's type, and appends the value to a byte string. AppendCsvItem
 * then quotes that item in place when needed. TQXOutputCsvFile keeps the title line and rows in
 * fBuffer and hands it to a TFileReplacement every 256 KiB. Calls must come in order: ReadyFile,
 * then WriteColumns per row, then Finish; Flush throws while no target exists.
 */
#include "db/qx_csv_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "db/qx_field_helpers.h"
#include "platform/datetime.h"
#include "platform/error_handling.h"
#include "platform/files.h"

namespace qx {

namespace {

// kText lets the caller tell an empty text from NULL, since neither appends anything.
enum class ExportItem { kNull, kText, kOther };

// 86,400 seconds times 10,000.
constexpr long long kUnitsPerDay = 864000000LL;  // ten-thousandths of a second

// ASCII characters are copied byte by byte; from the first other character on, the rest goes
// through ToUtf8 in one call.
void AppendUtf8(std::string& out, UStringView text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] < 0x80) out.push_back(static_cast<char>(text[i++]));
    if (i < text.size()) out += ToUtf8(text.substr(i));
}

void AppendInt(std::string& out, long long v)
{
    // 24 bytes hold the 19 digits and sign of any long long.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendDigits(std::string& out, long long v, int width)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // Left-pads with zeros: 7 at width 2 is "07"; 123 at width 2 stays "123".
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out.push_back('0');
    out.append(buf, r.ptr);
}

// A decimal with all of its scale: 2.50 stays 2,50.
void AppendDecimal(std::string& out, Int128 wide, int scale, char separator)
{
    // Values outside int64, or with a scale above 18, take the exact-text path. A negative scale
    // is passed as 0 and its zeros appended: unscaled 12, scale -2 gives "1200". The '.' written
    // for a positive scale becomes the separator.
    if (!FitsInt64(wide) || scale > 18) {
        // NUMERIC(38) and INT128: the value's exact digits.
        const std::size_t start = out.size();
        out += DecimalToPlainText(VarDecimal{wide, scale < 0 ? 0 : scale});
        if (scale < 0) out.append(static_cast<std::size_t>(-scale), '0');
        if (scale > 0) out[out.find('.', start)] = separator;
        return;
    }
    const auto unscaled = static_cast<std::int64_t>(wide);
    // Whole values: 5 with scale -3 is "5000".
    if (scale <= 0) {
        AppendInt(out, unscaled);
        for (int i = 0; i < -scale; ++i) out.push_back('0');
        return;
    }
    const bool negative = unscaled < 0;
    // The magnitude is taken in unsigned arithmetic so that the smallest int64 negates without
    // overflow.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(unscaled) : static_cast<unsigned long long>(unscaled);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    std::string digits(buf, r.ptr);
    // Pads so at least one digit stands before the separator: unscaled -5, scale 2 gives digits
    // "005" and "-0,05".
    if (digits.size() <= static_cast<std::size_t>(scale)) digits.insert(0, scale + 1 - digits.size(), '0');
    if (negative) out.push_back('-');
    // Unscaled 250, scale 2: "2", the separator, "50".
    out.append(digits, 0, digits.size() - scale);
    out.push_back(separator);
    out.append(digits, digits.size() - scale, std::string::npos);
}

// Days and ten-thousandths of a second of a date-time. The fraction is the
// time of day also for a negative day number.
void SplitDateTime(TDateTime dt, long long& day, long long& units)
{
    // Rounds to the nearest ten-thousandth before splitting. For 1.5, total is 1,296,000,000: day
    // 1, units 432,000,000 (12:00). For -1.25, total is -1,080,000,000: day -1, units 216,000,000
    // (06:00).
    const long long total = std::llround(dt * static_cast<double>(kUnitsPerDay));
    if (total >= 0) {
        day = total / kUnitsPerDay;
        units = total % kUnitsPerDay;
    } else {
        day = -((-total) / kUnitsPerDay);
        units = (-total) % kUnitsPerDay;
    }
}

void AppendDate(std::string& out, long long day, bool iso)
{
    int y = 0, m = 0, d = 0;
    // The Hungarian form gives 2026.03.15. with a closing dot; ISO gives 2026-03-15.
    DecodeDate(static_cast<TDateTime>(day), y, m, d);
    AppendDigits(out, y, 4);
    out.push_back(iso ? '-' : '.');
    AppendDigits(out, m, 2);
    out.push_back(iso ? '-' : '.');
    AppendDigits(out, d, 2);
    if (!iso) out.push_back('.');
}

// hh:mm:ss, and the fraction of the second when there is one.
void AppendTime(std::string& out, long long units, char separator)
{
    // Units stay below 864,000,000, so the hours stay below 24.
    const long long seconds = units / 10000;
    AppendDigits(out, seconds / 3600, 2);
    out.push_back(':');
    AppendDigits(out, seconds / 60 % 60, 2);
    out.push_back(':');
    AppendDigits(out, seconds % 60, 2);
    // Trailing zeros are dropped: 1000 becomes 1 at width 1 (",1"), 50 becomes 5 at width 3
    // (",005").
    long long frac = units % 10000;
    if (frac == 0) return;
    int width = 4;
    while (frac % 10 == 0) frac /= 10, --width;
    out.push_back(separator);
    AppendDigits(out, frac, width);
}

// A text a spreadsheet would take for a formula starts with one of these
// (TAB and CR included); the export writes an apostrophe before it, and
// before a text that starts with an apostrophe itself, so that reading
// drops exactly one.
bool NeedsSpreadsheetGuard(UChar first)
{
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r' ||
           first == u'\'';
}

// The server's text of a time with a time zone ("2026-10-25
// 02:30:00.0000 +02:00", "10:00:00.1000 UTC") in the export's form: the
// date and time as the others, the offset or zone as it is.
void AppendZonedTime(std::string& out, const UString& serverText, const TqxExportFormat& format)
{
    const std::string t = ToUtf8(serverText);
    std::size_t pos = 0;
    // A date part is recognised only by '-' at positions 4 and 7 and a blank at 10; otherwise the
    // text is read as a time from its start.
    if (t.size() >= 11 && t[4] == '-' && t[7] == '-' && t[10] == ' ') {
        if (format.iso) {
            out.append(t, 0, 10);
        } else {
            out.append(t, 0, 4);
            out.push_back('.');
            out.append(t, 5, 2);
            out.push_back('.');
            out.append(t, 8, 2);
            out.push_back('.');
        }
        out.push_back(' ');
        pos = 11;
    }
    // The time runs to the next blank; the rest, blank and offset or zone, is copied unchanged.
    std::size_t end = t.find(' ', pos);
    if (end == std::string::npos) end = t.size();
    std::string time = t.substr(pos, end - pos);
    if (const std::size_t point = time.find('.'); point != std::string::npos) {
        // The fraction without its trailing zeros, and none when it is zero.
        std::size_t last = time.find_last_not_of('0');
        if (last == point) --last;
        time.resize(last + 1);
        // Only when digits remain after the point does it get the form's separator.
        if (point < time.size()) time[point] = static_cast<char>(format.DecimalSeparator());
    }
    out += time;
    out.append(t, end, std::string::npos);
}

// The shortest text that reads back to the same value (0.1 + 0.2 is
// 0,30000000000000004, 2^53 is 9007199254740992), with a capital E.
void AppendFloat(std::string& out, const TField& field, const Variant& v, char separator)
{
    // Only this value's characters are rewritten by the loop below.
    const std::size_t start = out.size();
    char buf[64];
    std::to_chars_result r{};
    if (field.DataType() == ftSingle) {
        // Converting as float gives the float's own shortest text: 0.1f is "0.1", not its double
        // expansion.
        const float f = static_cast<float>(v.AsFloat());
        // Infinities and NaN fall back to the field's own text.
        if (!std::isfinite(f)) return AppendUtf8(out, field.AsString());
        r = std::to_chars(buf, buf + sizeof buf, f);
    } else {
        // Uses the Variant's exact double when it holds one.
        const double d = v.Double() ? *v.Double() : v.AsFloat();
        if (!std::isfinite(d)) return AppendUtf8(out, field.AsString());
        r = std::to_chars(buf, buf + sizeof buf, d);
    }
    out.append(buf, r.ptr);
    // to_chars writes '.' and a lowercase 'e': 1e20 comes out as "1E+20".
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '.') out[i] = separator;
        if (out[i] == 'e') out[i] = 'E';
    }
}

// Appends the field's text as the export writes it (nothing for NULL);
// answers what the value is.
ExportItem AppendFieldText(std::string& out, const TField& field, const TqxExportFormat& format,
                           TFbQuery::THiddenType hidden)
{
    const Variant& v = field.Data();
    if (v.IsNull()) return ExportItem::kNull;
    const char sep = static_cast<char>(format.DecimalSeparator());
    // Hidden types come first, because the binding reports these columns as some other field type.
    switch (hidden) {
    case TFbQuery::THiddenType::kNone: break;
    case TFbQuery::THiddenType::kDecFloat: {
        // The server's exact digits, with the form's decimal separator.
        const std::size_t start = out.size();
        AppendUtf8(out, field.AsString());
        // Replaces every '.' in the appended digits.
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '.', sep);
        return ExportItem::kOther;
    }
    case TFbQuery::THiddenType::kTimeWithZone:
    case TFbQuery::THiddenType::kTimestampWithZone:
        AppendZonedTime(out, field.AsString(), format);
        return ExportItem::kOther;
    }
    switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
    case ftLongWord:
        // An integer field carrying a scaled decimal keeps its scale.
        if (const VarDecimal* d = v.Decimal())
            AppendDecimal(out, d->Unscaled, d->Scale, sep);
        else
            AppendInt(out, v.AsInt64());
        return ExportItem::kOther;
    case ftBCD:
    case ftFMTBcd: {
        // The BCD field's own unscaled value and scale are preferred. A decimal Variant comes
        // next, and a float is the last resort.
        if (const auto* bcd = dynamic_cast<const TBCDField*>(&field)) {
            AppendDecimal(out, bcd->Unscaled(), bcd->Scale(), sep);
        } else if (const VarDecimal* d = v.Decimal()) {
            AppendDecimal(out, d->Unscaled, d->Scale, sep);
        } else {
            AppendFloat(out, field, v, sep);
        }
        return ExportItem::kOther;
    }
    case ftFloat:
    case ftSingle:
    case ftCurrency:
    case ftExtended: AppendFloat(out, field, v, sep); return ExportItem::kOther;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp: {
        long long day = 0, units = 0;
        SplitDateTime(field.AsDateTime(), day, units);
        const TFieldType t = field.DataType();
        // A date writes only the date, a time only the time, and the others "date time".
        if (t != ftTime) AppendDate(out, day, format.iso);
        if (t == ftDate) return ExportItem::kOther;
        if (t != ftTime) out.push_back(' ');
        AppendTime(out, units, sep);
        return ExportItem::kOther;
    }
    default: break;
    }
    if (const UString* text = v.Text()) {
        // Texts as stored; a CHAR without the blanks that pad it to its length.
        std::size_t n = text->size();
        // Padding blanks are stripped only from fixed CHAR fields; the guard then checks the
        // stripped text's first character.
        if (const auto* sf = dynamic_cast<const TStringField*>(&field); sf && sf->FixedChar())
            while (n > 0 && (*text)[n - 1] == u' ') --n;
        if (n > 0 && NeedsSpreadsheetGuard((*text)[0])) out.push_back('\'');
        AppendUtf8(out, UStringView(*text).substr(0, n));
        return ExportItem::kText;
    }
    const UString text = getFieldAsString(&field);
    // Values that are neither texts nor memos get no guard and no empty-text mark.
    if (!dynamic_cast<const TMemoField*>(&field)) {
        AppendUtf8(out, text);
        return ExportItem::kOther;
    }
    if (!text.empty() && NeedsSpreadsheetGuard(text[0])) out.push_back('\'');
    AppendUtf8(out, text);
    return ExportItem::kText;
}

bool NeedsQuotes(std::string_view item, std::string_view separator)
{
    // With an empty separator, only a quote, CR or LF forces quoting.
    if (!separator.empty() && item.find(separator) != std::string_view::npos) return true;
    return item.find_first_of("\"\r\n") != std::string_view::npos;
}

void AppendCsvItem(std::string& out, std::size_t start, std::string_view separator)
{
    std::string_view item(out.data() + start, out.size() - start);
    if (!NeedsQuotes(item, separator)) return;
    // Doubles each quote: a"b becomes "a""b".
    std::string quoted = "\"";
    for (char c : item) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    out.resize(start);
    out += quoted;
}

}  // namespace

UString ExportFieldText(const TField& field, const TqxExportFormat& format, TFbQuery::THiddenType hidden)
{
    std::string out;
    AppendFieldText(out, field, format, hidden);
    return FromUtf8(out);
}

UString CsvItem(const UString& s, const UString& separator)
{
    // Same quoting rule as NeedsQuotes, applied to UTF-16 text.
    const bool quote =
        (!separator.empty() && s.find(separator) != UString::npos) || s.find_first_of(u"\"\r\n") != UString::npos;
    if (!quote) return s;
    UString r = u"\"";
    for (UChar c : s) {
        if (c == u'"') r += u'"';
        r += c;
    }
    return r + u"\"";
}

// ---- the output object ---------------------------------------------------------------------------

TQXOutputCsvFile::TQXOutputCsvFile(UString separator, TqxExportFormat format)
    : fSeparator(std::move(separator)), fSeparatorBytes(ToUtf8(fSeparator)), fFormat(format)
{}

TQXOutputCsvFile::~TQXOutputCsvFile() = default;

void TQXOutputCsvFile::ReadyFile()
{
    // Surrounding blanks are trimmed; a blank name throws before anything is touched.
    const UString fn = Trim(FFilename);
    if (fn.empty()) throw EInOutError(u"export: no file name");
    // Any earlier replacement is dropped before the new one is made.
    fTarget.reset();
    // Written as rows come into a temporary file beside the target, which
    // replaces the target (through a link, owner and mode kept) only at the end.
    fTarget = std::make_unique<TFileReplacement>(fn);
    fRows = 0;
    fBuffer.clear();
    // The byte-order mark goes only before the titles, never before later flushes.
    if (fFormat.bom) fBuffer += "\xEF\xBB\xBF";
    for (int i = 0; i < FColumns->FieldCount(); ++i) {
        if (i > 0) fBuffer += fSeparatorBytes;
        const std::size_t start = fBuffer.size();
        AppendUtf8(fBuffer, FColumns->Fields(i)->FieldName());
        // Titles are quoted by the same rule as values.
        AppendCsvItem(fBuffer, start, fSeparatorBytes);
    }
    fBuffer += "\r\n";
}

bool TQXOutputCsvFile::WriteColumns()
{
    const int count = FColumns->FieldCount();
    for (int i = 0; i < count; ++i) {
        if (i > 0) fBuffer += fSeparatorBytes;
        const std::size_t start = fBuffer.size();
        // Columns beyond HiddenColumns' length count as not hidden.
        const auto hidden =
            static_cast<std::size_t>(i) < HiddenColumns.size() ? HiddenColumns[i] : TFbQuery::THiddenType::kNone;
        // An empty text becomes "" so that a reader tells it from NULL, which is an empty item.
        if (AppendFieldText(fBuffer, *FColumns->Fields(i), fFormat, hidden) == ExportItem::kText &&
            fBuffer.size() == start)
            fBuffer += "\"\"";  // an empty text, told from a null
        else
            AppendCsvItem(fBuffer, start, fSeparatorBytes);
    }
    fBuffer += "\r\n";
    ++fRows;
    // The buffer is written out every 256 KiB; OnRow runs after that write.
    if (fBuffer.size() >= 256 * 1024) Flush();
    if (OnRow) OnRow(fRows);
    return true;
}

void TQXOutputCsvFile::Flush()
{
    // Throws before ReadyFile and after Finish, since Finish clears the target.
    if (!fTarget) throw EInOutError(u"export: the file is not ready");
    fTarget->Write(fBuffer);
    fBuffer.clear();
}

long long TQXOutputCsvFile::Finish()
{
    // Writes what remains, then commits the replacement; a second Finish throws from Flush.
    Flush();
    fTarget->Commit();
    fTarget.reset();
    return fRows;
}

}  // namespace qx
