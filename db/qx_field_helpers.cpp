/*
 * Converts field and parameter values to plain types with this suite's rules. String fields read
 * as right-trimmed text with null as empty, and integers are rounded half to even and clamped.
 * Booleans are chosen by the field's class, with later classes deciding. It also finds fields and
 * parameters by name, ignoring case, outer blanks and quotes, and copies a statement column into a
 * string list.
 */
#include "db/qx_field_helpers.h"

#include <cmath>
#include <limits>

#include "db/qx_sql.h"
#include "platform/datetime.h"
#include "text/text_utils.h"

namespace qx {

namespace {

// The four field types that getFieldAsVariant treats as text.
bool isTextType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar; }

// Halves to even, clamped to the 32-bit range.
std::int32_t roundToInt(double x)
{
    const double r = RoundHalfEven(x);
    // Written as a negated >= so that a NaN also lands here and gives the minimum. Example: 2.5
    // gives 2, 3.5 gives 4, and 1e10 gives the maximum.
    if (!(r >= std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

// A whole number when the trimmed text is one (decimal, or hexadecimal with
// "$", "0x" or "x"); otherwise the decimal digits before the first character
// that does not fit, without their sign; 0 when there are none.
std::int32_t lenientInt(UStringView text)
{
    const UString t = Trim(text);
    long long v = 0;
    if (TryStrToInt64(t, v) && v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(v);
    // This is reached when the text is not a whole number in range. Examples: "12abc" gives 12;
    // "-7x" gives 7, because the sign is skipped, not applied; an 11-digit text clamps to the
    // maximum at the digit that overflows.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    long long digits = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        digits = digits * 10 + (t[i] - u'0');
        if (digits > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(digits);
}

bool textRule(const TField* f) { return TextToBool(f->AsString(), false); }

}  // namespace

TField* findFieldByName(const TDataSet* dataset, UStringView name)
{
    if (!dataset) return nullptr;
    return dataset->FindField(name);
}

TField* getFieldByName(const TDataSet* dataset, UStringView name)
{
    if (Trim(name).empty()) return nullptr;
    TField* f = findFieldByName(dataset, name);
    if (!f) {
        // A name ending in a digit is tried again with an underscore before that digit: "ADDR2" is
        // also looked up as "ADDR_2".
        const UChar last = name.back();
        if (IsNumberText(UStringView(&last, 1))) {
            UString alt(name.substr(0, name.size() - 1));
            alt += u'_';
            alt += last;
            f = findFieldByName(dataset, alt);
        }
    }
    if (!f) {
        UString msg = u"Field '" + UString(name) + u"' not found";
        // The dataset's name, when it has one, prefixes the message.
        if (dataset && !dataset->Name().empty()) msg = dataset->Name() + u": " + msg;
        throw EDatabaseError(msg);
    }
    return f;
}

UString getFieldAsString(const TField* field)
{
    // Only string-class fields are right-trimmed and turn null into empty; every other field uses
    // its own AsString.
    if (dynamic_cast<const TStringField*>(field)) {
        if (field->IsNull()) return UString();
        return TrimRight(field->AsString());
    }
    return field->AsString();
}

Variant getFieldAsVariant(const TField* field)
{
    // Chosen by data type rather than class, unlike getFieldAsString; null text gives a null
    // Variant.
    if (isTextType(field->DataType())) {
        if (field->IsNull()) return Variant();
        return Variant(TrimRight(field->AsString()));
    }
    return field->AsVariant();
}

double getFieldAsFloat(const TField* field)
{
    if (dynamic_cast<const TStringField*>(field)) {
        double v = 0;
        if (field->IsNull()) return 0;
        // Null or unparsable text gives 0; the text is parsed with FormatSettings().
        return TryStrToFloat(field->AsString(), v, FormatSettings()) ? v : 0;
    }
    return field->AsFloat();
}

std::int32_t getFieldAsInteger(const TField* field)
{
    // BCD and float fields are rounded half to even. Every other field goes through its text, so a
    // string "3.7" gives 3 through the digit scan.
    if (dynamic_cast<const TBCDField*>(field) || dynamic_cast<const TFloatField*>(field))
        return roundToInt(getFieldAsFloat(field));
    return lenientInt(field->AsString());
}

bool getFieldAsBoolean(const TField* field)
{
    // Later classes of the list decide over earlier ones, as a field may
    // belong to several of them.
    bool value = false;
    if (dynamic_cast<const TWideStringField*>(field)) value = textRule(field);
    if (dynamic_cast<const TStringField*>(field)) value = textRule(field);
    if (dynamic_cast<const TIntegerField*>(field)) value = getFieldAsInteger(field) != 0;
    // A large-integer field raises an error instead of converting.
    if (dynamic_cast<const TLargeintField*>(field))
        throw Exception(field->FieldName() + u": Qx Large int field is not Integer");
    if (dynamic_cast<const TFloatField*>(field)) value = getFieldAsInteger(field) != 0;
    if (dynamic_cast<const TBooleanField*>(field)) value = field->IsNull() ? false : field->AsBoolean();
    if (dynamic_cast<const TSQLTimeStampField*>(field)) value = getFieldAsInteger(field) != 0;
    if (dynamic_cast<const TBinaryField*>(field)) value = getFieldAsInteger(field) != 0;
    if (dynamic_cast<const TBCDField*>(field)) value = roundToInt(field->AsFloat()) != 0;
    if (dynamic_cast<const TBlobField*>(field)) value = textRule(field);
    return value;
}

bool isFieldNull(const TField* field) { return field->IsNull(); }

void setParamAsString(TFbParam& param, UStringView value) { param.SetText(value); }

void setParamAsInteger(TFbParam& param, std::int32_t value)
{
    // Small-integer parameters use the dedicated setter, and all others take an int Variant.
    if (param.DataType() == ftSmallint)
        param.SetAsSmallInt(value);
    else
        param.SetValue(Variant(static_cast<int>(value)));
}

void setParamAsFloat(TFbParam& param, double value)
{
    // BCD parameters take the double as a Variant, and all others use the float setter.
    if (param.DataType() == ftBCD || param.DataType() == ftFMTBcd)
        param.SetValue(Variant(value));
    else
        param.SetAsFloat(value);
}

UString getParamAsString(const TFbParam& param) { return param.AsString(); }

bool getParamAsBoolean(const TFbParam& param) { return param.Value().AsBoolean(); }

int getFieldIndex(const TDataSet* dataset, UStringView name)
{
    // Names compare trimmed and upper-cased; -1 when none matches.
    const UString wanted = TrimUpper(name);
    for (int i = 0; i < dataset->FieldCount(); ++i)
        if (TrimUpper(dataset->Fields(i)->FieldName()) == wanted) return i;
    return -1;
}

int getFieldIndexIfActive(const TDataSet* dataset, UStringView name)
{
    // An inactive dataset answers -1 without looking at its fields.
    return dataset->Active() ? getFieldIndex(dataset, name) : -1;
}

UString removeQuotes(UStringView text)
{
    UString s = TrimUpper(text);
    // Strips runs of one quote from both ends. Single quotes go first, so `'"ab"'` gives AB, while
    // `"'ab'"` gives 'AB'.
    auto strip = [&s](UChar q) {
        while (!s.empty() && s.back() == q) s.pop_back();
        std::size_t n = 0;
        while (n < s.size() && s[n] == q) ++n;
        s.erase(0, n);
    };
    strip(u'\'');
    strip(u'"');
    return s;
}

int getParamIndexByName(TFbParams& params, UStringView name)
{
    const UString wanted = removeQuotes(name);
    // Both sides pass through removeQuotes, so a parameter named "Id" matches the name ID.
    for (int i = 0; i < params.Count(); ++i)
        if (removeQuotes(params[i].Name()) == wanted) return i;
    return -1;
}

void columnToStrings(TqxSQL& statement, UStringView fieldName, StringList& list, bool clearFirst)
{
    if (clearFirst) list.Clear();
    // Starts at the current row and leaves the statement at Eof. The field is looked up again for
    // each row, and a missing field throws.
    while (!statement.Eof()) {
        list.Add(getFieldAsString(getFieldByName(statement, fieldName)));
        statement.Next();
    }
}

void resetFieldDefaults(TDataSet* dataset)
{
    if (!dataset || dataset->FieldCount() == 0) return;
    for (int i = 0; i < dataset->FieldCount(); ++i) {
        TField* f = dataset->Fields(i);
        // Data fields are left untouched. Other kinds lose their default expression, and
        // calculated ones are marked calculated again.
        if (f->FieldKind() == fkData) continue;
        f->SetDefaultExpression(UString());
        if (f->FieldKind() == fkCalculated) f->SetCalculated(true);
    }
}

}  // namespace qx
