// The value type that parameters and fields hand over: null, Boolean,
// 32- and 64-bit integers, double, date-time, text or raw bytes.
//
// Conversions follow the platform's variant rules where they are well
// defined: null reads as empty text, 0, 0.0 and false; numbers and dates
// are written and read as text with the process-wide format settings;
// text converts to a number or a truth value only when it is one, and
// raises EVariantError otherwise. Nothing depends on the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/datetime.h"
#include "platform/ustring.h"

namespace qx {

// A conversion between variant types that is not possible.
class EVariantError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

enum class VarType { Null, Boolean, Integer, Int64, Double, Date, String, Bytes };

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

    static Variant Null() { return Variant(); }
    static Variant FromDate(TDateTime dt) { return Variant(VarDate{dt}); }
    static Variant FromBytes(std::string bytes) { return Variant(VarBytes{std::move(bytes)}); }

    VarType Type() const { return static_cast<VarType>(fData.index()); }
    bool IsNull() const { return fData.index() == 0; }
    bool IsNumeric() const;  // Integer, Int64 or Double
    bool IsText() const { return Type() == VarType::String; }

    // Null: empty text. Boolean: "True"/"False". Double: FloatToStr.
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

    bool operator==(const Variant& other) const { return fData == other.fData; }

private:
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, VarDate, UString, VarBytes> fData;
};

// Name of a variant type for messages: "Null", "Boolean", "Integer", ...
UStringView VarTypeName(VarType t);

}  // namespace qx
