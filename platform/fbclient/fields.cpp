/*
 * Implements the field objects and the forward-only dataset base declared in fields.h. Each field
 * holds the current row's value in a Variant, and its typed getters convert that value according
 * to the field's class. A null value gives 0, false or empty text, and a conversion the Variant
 * refuses becomes an EDatabaseError that names the field. CreateField picks the class for a
 * storage type, and a dataset adds fields through AddField, which numbers them by position.
 * SetActive drives OpenCursor and CloseCursor, MoveBy pulls rows through FetchNext, and fields
 * past the persistent count are dropped or handed over on close.
 */
#include "platform/fbclient/fields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qx {

namespace {

// Indexed by the TFieldType value, so the entries must stay in the enum's order:
// kFieldTypeNames[ftString] is u"ftString", and the last entry is ftSingle at index 51.
const char16_t* const kFieldTypeNames[] = {
    u"ftUnknown",    u"ftString",          u"ftSmallint",      u"ftInteger",     u"ftWord",         u"ftBoolean",
    u"ftFloat",      u"ftCurrency",        u"ftBCD",           u"ftDate",        u"ftTime",         u"ftDateTime",
    u"ftBytes",      u"ftVarBytes",        u"ftAutoInc",       u"ftBlob",        u"ftMemo",         u"ftGraphic",
    u"ftFmtMemo",    u"ftParadoxOle",      u"ftDBaseOle",      u"ftTypedBinary", u"ftCursor",       u"ftFixedChar",
    u"ftWideString", u"ftLargeint",        u"ftADT",           u"ftArray",       u"ftReference",    u"ftDataSet",
    u"ftOraBlob",    u"ftOraClob",         u"ftVariant",       u"ftInterface",   u"ftIDispatch",    u"ftGuid",
    u"ftTimeStamp",  u"ftFMTBcd",          u"ftFixedWideChar", u"ftWideMemo",    u"ftOraTimeStamp", u"ftOraInterval",
    u"ftLongWord",   u"ftShortint",        u"ftByte",          u"ftExtended",    u"ftConnection",   u"ftParams",
    u"ftStream",     u"ftTimeStampOffset", u"ftObject",        u"ftSingle"};

// FormatSettings() is read on every call, so a change to the process-wide formats applies to the
// next conversion.
UString DateText(TDateTime v) { return FormatDateTime(FormatSettings().ShortDateFormat, v); }

UString TimeText(TDateTime v) { return FormatDateTime(FormatSettings().LongTimeFormat, v); }

}  // namespace

UStringView FieldTypeName(TFieldType t)
{
    int i = static_cast<int>(t);
    // Values below 0 or above ftSingle would index past the table, so they map to "ftUnknown"; for
    // example, a TFieldType cast from 99 gives "ftUnknown".
    if (i < 0 || i > static_cast<int>(ftSingle)) return u"ftUnknown";
    return kFieldTypeNames[i];
}

// ---- TField ------------------------------------------------------------------

TField::TField(TDataSet* dataSet, UString fieldName, TFieldType dataType)
    : fDataSet(dataSet), fFieldName(std::move(fieldName)), fDataType(dataType)
{}

TField::~TField() = default;

void TField::SetOrigin(UString table, UString field)
{
    fOriginTable = std::move(table);
    fOriginField = std::move(field);
}

// Marked noreturn, which lets the getters end in a catch block without returning a value.
void TField::AccessError(UStringView typeName) const
{
    throw EDatabaseError(u"Cannot access field '" + fFieldName + u"' as type " + UString(typeName));
}

UString TField::AsString() const { return fValue.AsString(); }

std::int32_t TField::AsInteger() const
{
    // A NULL column reads as 0 without asking the Variant; only a non-null value that the Variant
    // cannot convert raises AccessError("Integer").
    if (IsNull()) return 0;
    try {
        return fValue.AsInteger();
    } catch (const EVariantError&) {
        AccessError(u"Integer");
    }
}

std::int64_t TField::AsLargeInt() const
{
    if (IsNull()) return 0;
    try {
        return fValue.AsInt64();
    } catch (const EVariantError&) {
        AccessError(u"Largeint");
    }
}

double TField::AsFloat() const
{
    if (IsNull()) return 0;
    try {
        return fValue.AsFloat();
    } catch (const EVariantError&) {
        AccessError(u"Float");
    }
}

bool TField::AsBoolean() const
{
    if (IsNull()) return false;
    // A plain TField never serves booleans, so any non-null value raises "Cannot access field 'X'
    // as type Boolean".
    AccessError(u"Boolean");
}

TDateTime TField::AsDateTime() const
{
    if (IsNull()) return 0;
    try {
        return fValue.AsDateTime();
    } catch (const EVariantError&) {
        AccessError(u"DateTime");
    }
}

// ---- text --------------------------------------------------------------------

UString TStringField::AsString() const { return IsNull() ? UString() : fValue.AsString(); }

// The text is trimmed before parsing, so " 42 " gives 42; text that TryStrToInt64 rejects, such as
// "4x", raises EConvertError rather than EDatabaseError.
std::int64_t TStringField::AsLargeInt() const
{
    if (IsNull()) return 0;
    UString t = Trim(AsString());
    long long v = 0;
    if (!TryStrToInt64(t, v)) throw EConvertError(u"'" + t + u"' is not a valid integer value");
    return v;
}

std::int32_t TStringField::AsInteger() const
{
    // The text is parsed as 64-bit first and then range-checked, so "3000000000" parses but raises
    // because it does not fit 32 bits.
    std::int64_t v = AsLargeInt();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EConvertError(u"'" + Trim(AsString()) + u"' is not a valid integer value");
    return static_cast<std::int32_t>(v);
}

double TStringField::AsFloat() const
{
    if (IsNull()) return 0;
    return StrToFloat(Trim(AsString()));
}

bool TStringField::AsBoolean() const
{
    if (IsNull()) return false;
    UString s = AsString();
    // Only the first character is tested, and the text is not trimmed: "Yes" gives true and "nope"
    // false, while " T" or an empty string (tested as a blank) raises EDatabaseError.
    UChar c = s.empty() ? u' ' : s[0];
    if (c == u'T' || c == u't' || c == u'Y' || c == u'y') return true;
    if (c == u'F' || c == u'f' || c == u'N' || c == u'n') return false;
    throw EDatabaseError(u"'" + s + u"' is not a valid boolean value for field '" + FieldName() + u"'");
}

TDateTime TStringField::AsDateTime() const
{
    if (IsNull()) return 0;
    return StrToDate(Trim(AsString()));
}

// ---- numbers -------------------------------------------------------------------

UString TNumericField::AsString() const { return IsNull() ? UString() : fValue.AsString(); }

std::int32_t TNumericField::AsInteger() const
{
    if (IsNull()) return 0;
    try {
        return fValue.AsInteger();
    } catch (const EVariantError&) {
        // Turns the Variant's conversion failure into the dataset-level error, quoting the value's
        // text and the field name.
        throw EDatabaseError(AsString() + u" is not a valid integer value for field '" + FieldName() + u"'");
    }
}

std::int64_t TNumericField::AsLargeInt() const { return IsNull() ? 0 : fValue.AsInt64(); }

double TNumericField::AsFloat() const { return IsNull() ? 0 : fValue.AsFloat(); }

// Any non-zero value is true, so 0.5 gives true and 0 gives false.
bool TNumericField::AsBoolean() const { return IsNull() ? false : fValue.AsFloat() != 0; }

// Uses the numeric conversion, so a value the Variant cannot give as 32 bits raises
// EDatabaseError.
std::int32_t TLargeintField::AsInteger() const { return TNumericField::AsInteger(); }

UString TFloatField::AsString() const { return IsNull() ? UString() : FloatToStr(fValue.AsFloat()); }

UString TSingleField::AsString() const
{
    if (IsNull()) return UString();
    float f = static_cast<float>(fValue.AsFloat());
    // Infinity and NaN have no to_chars text to rewrite here, so they go through FloatToStr.
    if (!std::isfinite(f)) return FloatToStr(f);
    char buf[64];
    // std::to_chars with no format gives the shortest text that reads back as the same float, for
    // example "1.1" for 1.1f.
    auto res = std::to_chars(buf, buf + sizeof buf, f);
    std::string s(buf, res.ptr);
    UString out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.') {
            // The '.' from to_chars is replaced by the locale decimal separator, so with ','
            // configured "1.1" becomes "1,1".
            out.push_back(FormatSettings().DecimalSeparator);
        } else if (c == 'e') {
            out.push_back(u'E');
            // The exponent is rewritten: the sign is kept only when it is '-', and leading zeros
            // are dropped while at least one digit is kept, so "1e-07" becomes "1E-7" and "1e+20"
            // becomes "1E20".
            std::size_t j = i + 1;
            if (j < s.size() && s[j] == '-') out.push_back(u'-');
            if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
            while (j + 1 < s.size() && s[j] == '0') ++j;
            for (; j < s.size(); ++j) out.push_back(static_cast<UChar>(s[j]));
            break;
        } else {
            out.push_back(static_cast<UChar>(c));
        }
    }
    return out;
}

void TBCDField::SetScaledData(Int128 unscaled)
{
    // fUnscaled and fValue are kept in step; with scale 2, unscaled 1250 stores the decimal 12.50.
    fUnscaled = unscaled;
    fValue = Variant::FromDecimal(unscaled, fScale);
}

void TBCDField::SetData(const Variant& value)
{
    if (value.IsNull()) {
        fValue = Variant();
        fUnscaled = 0;
        return;
    }
    // The value is converted to a decimal at the field's current scale, so SetScale must come
    // before the first SetData or values are scaled at 0.
    SetScaledData(value.AsDecimal(fScale).Unscaled);
}

// Built from the stored scaled integer rather than fValue, so the text is exact for every digit.
UString TBCDField::AsString() const { return IsNull() ? UString() : DecimalToText(VarDecimal{fUnscaled, fScale}); }

std::int64_t TBCDField::AsLargeInt() const
{
    if (IsNull()) return 0;
    try {
        return DecimalToInt64(VarDecimal{fUnscaled, fScale});
    } catch (const EVariantError&) {
        throw EDatabaseError(AsString() + u" is not a valid integer value for field '" + FieldName() + u"'");
    }
}

std::int32_t TBCDField::AsInteger() const
{
    std::int64_t v = AsLargeInt();
    // Same 64-bit-then-range approach as the string field, but the error is EDatabaseError and
    // quotes the decimal text.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw EDatabaseError(AsString() + u" is not a valid integer value for field '" + FieldName() + u"'");
    return static_cast<std::int32_t>(v);
}

double TBCDField::AsFloat() const { return IsNull() ? 0 : DecimalToDouble(VarDecimal{fUnscaled, fScale}); }

// ---- dates -------------------------------------------------------------------

UString TDateTimeField::AsString() const
{
    if (IsNull()) return UString();
    TDateTime v = AsDateTime();
    // The fractional part of the day count is the time of day; 45000.0 prints the date only, while
    // 45000.5 prints the date, a blank and the time.
    double whole = std::floor(v);
    UString s = DateText(v);
    if (v - whole != 0) {
        s += u' ';
        s += TimeText(v);
    }
    return s;
}

double TDateTimeField::AsFloat() const { return AsDateTime(); }

TDateTime TDateTimeField::AsDateTime() const { return IsNull() ? 0 : fValue.AsDateTime(); }

Variant TDateTimeField::AsVariant() const { return IsNull() ? Variant() : Variant::FromDate(fValue.AsDateTime()); }

UString TDateField::AsString() const { return IsNull() ? UString() : DateText(AsDateTime()); }

UString TTimeField::AsString() const { return IsNull() ? UString() : TimeText(AsDateTime()); }

UString TSQLTimeStampField::AsString() const
{
    if (IsNull()) return UString();
    TDateTime v = AsDateTime();
    // Unlike TDateTimeField, the time is always appended, even at midnight.
    return DateText(v) + u" " + TimeText(v);
}

double TSQLTimeStampField::AsFloat() const { return AsDateTime(); }

TDateTime TSQLTimeStampField::AsDateTime() const { return IsNull() ? 0 : fValue.AsDateTime(); }

Variant TSQLTimeStampField::AsVariant() const { return IsNull() ? Variant() : Variant::FromDate(fValue.AsDateTime()); }

// ---- Boolean, binary, blobs ----------------------------------------------------

UString TBooleanField::AsString() const
{
    if (IsNull()) return UString();
    return fValue.AsBoolean() ? u"True" : u"False";
}

std::int32_t TBooleanField::AsInteger() const { return (!IsNull() && fValue.AsBoolean()) ? 1 : 0; }

bool TBooleanField::AsBoolean() const { return !IsNull() && fValue.AsBoolean(); }

std::string TBlobField::AsBytes() const { return IsNull() ? std::string() : fValue.AsBytes(); }

// The text is re-encoded to UTF-8, so the result's length is in bytes, not characters.
std::string TMemoField::AsBytes() const { return IsNull() ? std::string() : ToUtf8(fValue.AsString()); }

// Several storage types share one class and pass `type` on, so DataType() keeps, for example,
// ftAutoInc while the object is a TIntegerField.
std::unique_ptr<TField> CreateField(TDataSet* ds, UString name, TFieldType type)
{
    switch (type) {
    case ftString:
    case ftFixedChar: return std::make_unique<TStringField>(ds, std::move(name), type);
    case ftWideString:
    case ftFixedWideChar: return std::make_unique<TWideStringField>(ds, std::move(name), type);
    case ftSmallint: return std::make_unique<TSmallintField>(ds, std::move(name));
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
    case ftLongWord: return std::make_unique<TIntegerField>(ds, std::move(name), type);
    case ftLargeint: return std::make_unique<TLargeintField>(ds, std::move(name));
    case ftFloat:
    case ftCurrency:
    case ftExtended: return std::make_unique<TFloatField>(ds, std::move(name), type);
    case ftSingle: return std::make_unique<TSingleField>(ds, std::move(name));
    case ftBCD: return std::make_unique<TBCDField>(ds, std::move(name));
    case ftFMTBcd: return std::make_unique<TFMTBCDField>(ds, std::move(name));
    case ftDate: return std::make_unique<TDateField>(ds, std::move(name));
    case ftTime: return std::make_unique<TTimeField>(ds, std::move(name));
    case ftDateTime: return std::make_unique<TDateTimeField>(ds, std::move(name));
    case ftTimeStamp: return std::make_unique<TSQLTimeStampField>(ds, std::move(name));
    case ftBoolean: return std::make_unique<TBooleanField>(ds, std::move(name));
    case ftBytes: return std::make_unique<TBytesField>(ds, std::move(name));
    case ftVarBytes: return std::make_unique<TVarBytesField>(ds, std::move(name));
    case ftMemo:
    case ftFmtMemo: return std::make_unique<TMemoField>(ds, std::move(name), type);
    case ftWideMemo: return std::make_unique<TWideMemoField>(ds, std::move(name));
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary: return std::make_unique<TBlobField>(ds, std::move(name), type);
    // Types without a case get a plain TField, whose getters rely on the Variant's own conversions
    // and never serve AsBoolean.
    default: return std::make_unique<TField>(ds, std::move(name), type);
    }
}

// ---- TDataSet --------------------------------------------------------------------

TDataSet::~TDataSet() = default;

void TDataSet::SetActive(bool value)
{
    if (value == fActive) return;
    if (value) {
        // The state is set before OpenCursor runs, so the implementation sees the dataset as
        // active and standing before its first row.
        fActive = true;
        fEof = false;
        fBof = true;
        try {
            OpenCursor();
        } catch (...) {
            fActive = false;
            fEof = true;
            ClearFields();
            throw;
        }
        return;
    }
    try {
        CloseCursor();
    } catch (...) {
        fActive = false;
        fEof = true;
        ClearFields();
        throw;
    }
    fActive = false;
    fEof = true;
    // Called only after a successful close; an override can keep the fields made at open through
    // TakeFields.
    ReleaseFields();
}

int TDataSet::MoveBy(int distance)
{
    if (!fActive) DatabaseError(u"Cannot perform this operation on a closed dataset");
    if (distance < 0) DatabaseError(u"Operation not allowed on a unidirectional dataset");
    int moved = 0;
    // A failed fetch sets fEof and ends the loop without counting, so on the last row MoveBy(2)
    // returns 0; MoveBy(0) fetches nothing.
    while (moved < distance && !fEof) {
        if (FetchNext()) {
            ++moved;
            fBof = false;
        } else {
            fEof = true;
        }
    }
    return moved;
}

void TDataSet::First()
{
    if (!fActive) DatabaseError(u"Cannot perform this operation on a closed dataset");
    // Nothing moves: the call passes only while no row has been fetched past the first.
    if (!fBof) DatabaseError(u"Operation not allowed on a unidirectional dataset");
}

TField* TDataSet::Fields(int index) const
{
    if (index < 0 || index >= FieldCount()) DatabaseError(u"List index out of bounds (" + IntToStr(index) + u")");
    return fFields[static_cast<std::size_t>(index)].get();
}

TField* TDataSet::FindField(UStringView name) const
{
    for (const auto& f : fFields)
        if (SameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

TField* TDataSet::FieldByName(UStringView name) const
{
    TField* f = FindField(name);
    if (!f) DatabaseError(u"Field '" + UString(name) + u"' not found");
    return f;
}

TField* TDataSet::AddField(std::unique_ptr<TField> field)
{
    // The index is taken before the push, so each field's Index() equals its position in fFields.
    field->SetIndex(FieldCount());
    fFields.push_back(std::move(field));
    return fFields.back().get();
}

// Cutting from the end keeps the persistent fields and their indices unchanged.
void TDataSet::ClearFields() { fFields.resize(static_cast<std::size_t>(fPersistentFields)); }

void TDataSet::TakeFields(std::vector<std::unique_ptr<TField>>& into)
{
    into.clear();
    const auto keep = static_cast<std::size_t>(fPersistentFields);
    for (std::size_t i = keep; i < fFields.size(); ++i) into.push_back(std::move(fFields[i]));
    // The vector is resized only when it holds fields past the persistent ones, so it is never
    // grown.
    if (fFields.size() > keep) fFields.resize(keep);
}

void TDataSet::DatabaseError(UStringView message) const
{
    // With the name "qry", the message "Field 'X' not found" is raised as "qry: Field 'X' not
    // found".
    if (!fName.empty()) throw EDatabaseError(fName + u": " + UString(message));
    throw EDatabaseError(UString(message));
}

}  // namespace qx
