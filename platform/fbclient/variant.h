// The value type that parameters and fields hand over: null, Boolean,
// 32- and 64-bit integers, double, date-time, text, raw bytes or an exact
// decimal (NUMERIC and DECIMAL values).
//
// Conversions follow the platform's variant rules where they are well
// defined: null reads as empty text, 0, 0.0 and false; numbers and dates
// are written and read as text with the process-wide format settings;
// text converts to a number or a truth value only when it is one, and
// raises EVariantError otherwise. Nothing depends on the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/datetime.h"
#include "platform/ustring.h"

namespace qx {

// A conversion between variant types that is not possible.
class EVariantError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

enum class VarType { Null, Boolean, Integer, Int64, Double, Date, String, Bytes, Decimal };

// A date-time value (days since 1899-12-30) kept apart from plain doubles.
struct VarDate {
    TDateTime Value = 0;
    bool operator==(const VarDate&) const = default;
};

// Raw bytes (binary blobs, OCTETS columns).
struct VarBytes {
    std::string Data;
    bool operator==(const VarBytes&) const = default;
};

// A signed 128-bit integer, aligned as a 64-bit one so that an exact
// decimal keeps a variant as small as a text does.
__extension__ typedef __int128 Int128 __attribute__((aligned(8)));

// An exact decimal: Unscaled / 10^Scale, Scale 0..38; the unscaled value
// takes up to 38 digits (NUMERIC(38)) and the whole INT128 range.
struct VarDecimal {
    Int128 Unscaled = 0;
    int Scale = 0;
    bool operator==(const VarDecimal&) const = default;
};

class Variant {
public:
    Variant() = default;  // null
    Variant(bool v) : fData(v) {}
    Variant(int v) : fData(static_cast<std::int32_t>(v)) {}
    Variant(long long v) : fData(static_cast<std::int64_t>(v)) {}
    Variant(long v) : fData(static_cast<std::int64_t>(v)) {}
    Variant(double v) : fData(v) {}
    Variant(UString v) : fData(std::move(v)) {}
    Variant(UStringView v) : fData(UString(v)) {}
    Variant(const char16_t* v) : fData(UString(v)) {}
    Variant(const char*) = delete;  // write u"..." or qx::U("...")
    Variant(VarDate v) : fData(v) {}
    Variant(VarBytes v) : fData(std::move(v)) {}
    Variant(VarDecimal v) : fData(v) {}

    static Variant Null() { return Variant(); }
    static Variant FromDate(TDateTime dt) { return Variant(VarDate{dt}); }
    static Variant FromBytes(std::string bytes) { return Variant(VarBytes{std::move(bytes)}); }
    static Variant FromDecimal(Int128 unscaled, int scale) { return Variant(VarDecimal{unscaled, scale}); }

    VarType Type() const { return static_cast<VarType>(fData.index()); }
    bool IsNull() const { return fData.index() == 0; }
    bool IsNumeric() const;  // Integer, Int64, Double or Decimal
    bool IsText() const { return Type() == VarType::String; }

    // Null: empty text. Boolean: "True"/"False". Double: FloatToStr.
    // Decimal: the exact digits, the fraction without trailing zeros.
    // Date: short date, and the long time when the time part is not zero
    // (only the time when the date part is zero). Bytes: one character per byte.
    UString AsString() const;
    // Double rounds halves to even; Boolean true is 1; text must be an integer.
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsFloat() const;
    // Text "True"/"False" (any case) or a number (non-zero is true).
    bool AsBoolean() const;
    // Dates, numbers as day counts, text through StrToDate.
    TDateTime AsDateTime() const;
    std::string AsBytes() const;
    // The value as an exact decimal of `scale` digits after the point:
    // decimals and whole numbers exactly (a longer fraction rounds halves to
    // even), doubles through their shortest exact text, text when it is a
    // number. Raises EVariantError when the value does not fit 128 bits.
    VarDecimal AsDecimal(int scale) const;
    // The decimal itself; nullptr for other kinds.
    const VarDecimal* Decimal() const { return std::get_if<VarDecimal>(&fData); }
    // The text itself; nullptr for other kinds.
    const UString* Text() const { return std::get_if<UString>(&fData); }
    // The 32-bit integer or the double itself; nullptr for other kinds.
    const std::int32_t* Int32() const { return std::get_if<std::int32_t>(&fData); }
    const double* Double() const { return std::get_if<double>(&fData); }
    // Makes the value the text `v` (reusing the room of a text held before).
    void AssignText(UStringView v)
    {
        if (UString* s = std::get_if<UString>(&fData))
            s->assign(v.data(), v.size());
        else
            fData = UString(v);
    }

    bool operator==(const Variant& other) const { return fData == other.fData; }

private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, VarDate, UString, VarBytes, VarDecimal>
        fData;
};

// Name of a variant type for messages: "Null", "Boolean", "Integer", ...
UStringView VarTypeName(VarType t);

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double x);
// 10^n for n in 0..18.
std::int64_t Pow10(int n);
// 10^n for n in 0..38.
Int128 Pow10Wide(int n);
// The decimal as text with the process-wide decimal separator, the fraction
// without trailing zeros ("12.5" for 12.50).
UString DecimalToText(const VarDecimal& d);
// The whole number nearest to the decimal, halves to even; raises
// EVariantError when it does not fit 64 bits.
std::int64_t DecimalToInt64(const VarDecimal& d);
// The decimal's digits with '.' as the point and all of its scale
// ("-12.50"), as the server reads and writes numbers.
std::string DecimalToPlainText(const VarDecimal& d);
// Reads a number written with '.' as the point ("-12.345", "1.5e+20") as
// an unscaled value of `scale` (0..38) digits after the point, rounding a
// longer fraction halves to even. false when it is no number or does not
// fit 128 bits.
bool PlainTextToDecimal(std::string_view text, int scale, Int128& out);
// Whether the value fits a 64-bit integer.
inline bool FitsInt64(Int128 v) { return v >= INT64_MIN && v <= INT64_MAX; }
double DecimalToDouble(const VarDecimal& d);

}  // namespace qx
