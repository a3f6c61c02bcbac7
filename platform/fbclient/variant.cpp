#include "platform/fbclient/variant.h"

#include <cmath>
#include <limits>

namespace qx {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

[[noreturn]] void CastError(VarType from, UStringView to)
{
    throw EVariantError(u"Could not convert variant of type (" + UString(VarTypeName(from)) + u") into type (" +
                        UString(to) + u")");
}

// Halves go to the even neighbour.
double RoundHalfEven(double x)
{
    double r = std::floor(x);
    double diff = x - r;
    if (diff > 0.5) return r + 1;
    if (diff < 0.5) return r;
    return std::fmod(r, 2.0) == 0 ? r : r + 1;
}

std::int64_t DoubleToInt64(double d, VarType from, UStringView to)
{
    double r = RoundHalfEven(d);
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) CastError(from, to);
    return static_cast<std::int64_t>(r);
}

std::int64_t TextToInt64(const UString& s, VarType from, UStringView to)
{
    UString t = Trim(s);
    long long v = 0;
    if (TryStrToInt64(t, v)) return v;
    double d = 0;
    if (TryStrToFloat(t, d)) return DoubleToInt64(d, from, to);
    CastError(from, to);
}

}  // namespace

UStringView VarTypeName(VarType t)
{
    switch (t) {
    case VarType::Null: return u"Null";
    case VarType::Boolean: return u"Boolean";
    case VarType::Integer: return u"Integer";
    case VarType::Int64: return u"Int64";
    case VarType::Double: return u"Double";
    case VarType::Date: return u"Date";
    case VarType::String: return u"UnicodeString";
    case VarType::Bytes: return u"Bytes";
    }
    return u"Unknown";
}

bool Variant::IsNumeric() const
{
    VarType t = Type();
    return t == VarType::Integer || t == VarType::Int64 || t == VarType::Double;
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
                              if (whole == 0 && hasTime) return FormatDateTime(fs.LongTimeFormat, d.Value);
                              UString s = FormatDateTime(fs.ShortDateFormat, d.Value);
                              if (hasTime) s += u" " + FormatDateTime(fs.LongTimeFormat, d.Value);
                              return s;
                          },
                          [](const UString& s) { return s; },
                          [](const VarBytes& b) {
                              UString s;
                              s.reserve(b.Data.size());
                              for (unsigned char c : b.Data) s.push_back(static_cast<UChar>(c));
                              return s;
                          },
                      },
                      fData);
}

std::int64_t Variant::AsInt64() const
{
    const VarType t = Type();
    return std::visit(Overloaded{
                          [](std::monostate) -> std::int64_t { return 0; },
                          [](bool b) -> std::int64_t { return b ? 1 : 0; },
                          [](std::int32_t i) -> std::int64_t { return i; },
                          [](std::int64_t i) -> std::int64_t { return i; },
                          [t](double d) -> std::int64_t { return DoubleToInt64(d, t, u"Int64"); },
                          [t](const VarDate& d) -> std::int64_t { return DoubleToInt64(d.Value, t, u"Int64"); },
                          [t](const UString& s) -> std::int64_t { return TextToInt64(s, t, u"Int64"); },
                          [t](const VarBytes&) -> std::int64_t { CastError(t, u"Int64"); },
                      },
                      fData);
}

std::int32_t Variant::AsInteger() const
{
    std::int64_t v = 0;
    try {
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
                              if (!TryStrToFloat(Trim(s), d)) CastError(t, u"Double");
                              return d;
                          },
                          [t](const VarBytes&) -> double { CastError(t, u"Double"); },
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
                              if (SameText(x, u"True")) return true;
                              if (SameText(x, u"False")) return false;
                              double d = 0;
                              if (TryStrToFloat(x, d)) return d != 0;
                              CastError(t, u"Boolean");
                          },
                          [t](const VarBytes&) -> bool { CastError(t, u"Boolean"); },
                      },
                      fData);
}

TDateTime Variant::AsDateTime() const
{
    const VarType t = Type();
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
                      },
                      fData);
}

std::string Variant::AsBytes() const
{
    if (auto* b = std::get_if<VarBytes>(&fData)) return b->Data;
    return ToUtf8(AsString());
}

}  // namespace qx
