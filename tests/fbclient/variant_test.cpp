// Conversions of the value type and of text fields, with the process-wide
// format settings.
#include <gtest/gtest.h>

#include "platform/fbclient/fields.h"
#include "platform/fbclient/variant.h"

namespace {

using qx::Variant;

TEST(Variant, NullReadsAsEmptyAndZero)
{
    Variant v;
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.AsString(), u"");
    EXPECT_EQ(v.AsInteger(), 0);
    EXPECT_EQ(v.AsFloat(), 0.0);
    EXPECT_FALSE(v.AsBoolean());
}

struct ConvCase {
    const char* name;
    Variant value;
    const char16_t* text;
    int integer;
    double number;
    bool truth;
};

class VariantConversion : public ::testing::TestWithParam<ConvCase> {};

TEST_P(VariantConversion, ReadsInEveryType)
{
    const ConvCase& c = GetParam();
    EXPECT_EQ(c.value.AsString(), c.text);
    EXPECT_EQ(c.value.AsInteger(), c.integer);
    EXPECT_DOUBLE_EQ(c.value.AsFloat(), c.number);
    EXPECT_EQ(c.value.AsBoolean(), c.truth);
}

INSTANTIATE_TEST_SUITE_P(Values, VariantConversion,
                         ::testing::Values(ConvCase{"integer", Variant(-7), u"-7", -7, -7.0, true},
                                           ConvCase{"int64", Variant(5000000000LL / 1000), u"5000000", 5000000, 5e6,
                                                    true},
                                           ConvCase{"half_to_even_down", Variant(2.5), u"2.5", 2, 2.5, true},
                                           ConvCase{"half_to_even_up", Variant(3.5), u"3.5", 4, 3.5, true},
                                           ConvCase{"boolean", Variant(true), u"True", 1, 1.0, true},
                                           ConvCase{"number_text", Variant(u" 12.5 "), u" 12.5 ", 12, 12.5, true},
                                           ConvCase{"zero_text", Variant(u"0"), u"0", 0, 0.0, false}),
                         [](const ::testing::TestParamInfo<ConvCase>& info) { return std::string(info.param.name); });

TEST(Variant, TruthTextsAndImpossibleConversions)
{
    EXPECT_FALSE(Variant(u"FALSE").AsBoolean());
    EXPECT_TRUE(Variant(u"true").AsBoolean());
    EXPECT_THROW(Variant(u"abc").AsInteger(), qx::EVariantError);
    EXPECT_THROW(Variant(u"abc").AsFloat(), qx::EVariantError);
    EXPECT_THROW(Variant(u"yes").AsBoolean(), qx::EVariantError);
    EXPECT_THROW(Variant(5000000000LL).AsInteger(), qx::EVariantError);
    EXPECT_EQ(Variant(5000000000LL).AsInt64(), 5000000000LL);
}

TEST(Variant, DatesUseTheShortDateAndLongTimeFormats)
{
    qx::TFormatSettings saved = qx::FormatSettings();
    qx::FormatSettings().ShortDateFormat = u"yyyy.MM.dd";
    qx::FormatSettings().DateSeparator = u'.';
    EXPECT_EQ(Variant::FromDate(qx::EncodeDate(2026, 1, 5)).AsString(), u"2026.01.05");
    EXPECT_EQ(Variant::FromDate(qx::EncodeDate(2026, 1, 5) + qx::EncodeTime(8, 9, 10, 0)).AsString(),
              u"2026.01.05 08:09:10");
    EXPECT_EQ(Variant::FromDate(qx::EncodeTime(8, 9, 10, 0)).AsString(), u"08:09:10");
    qx::FormatSettings() = saved;
}

TEST(TextField, NumbersAndTruthValuesAreReadFromTheText)
{
    auto f = qx::CreateField(nullptr, u"T", qx::ftString);
    f->SetData(Variant(u" 42 "));
    EXPECT_EQ(f->AsInteger(), 42);
    EXPECT_EQ(f->AsFloat(), 42.0);
    f->SetData(Variant(u"12,5"));
    EXPECT_THROW(f->AsFloat(), qx::EConvertError);
    f->SetData(Variant(u"Yes"));
    EXPECT_TRUE(f->AsBoolean());
    f->SetData(Variant(u"no"));
    EXPECT_FALSE(f->AsBoolean());
    f->SetData(Variant(u"?"));
    EXPECT_THROW(f->AsBoolean(), qx::EDatabaseError);
    f->SetData(Variant());
    EXPECT_EQ(f->AsInteger(), 0);
    EXPECT_FALSE(f->AsBoolean());
}

TEST(Field, UnservedGettersRaiseWithTheFieldName)
{
    auto f = qx::CreateField(nullptr, u"D", qx::ftDate);
    f->SetData(Variant::FromDate(qx::EncodeDate(2026, 2, 1)));
    try {
        f->AsBoolean();
        FAIL();
    } catch (const qx::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"Cannot access field 'D' as type Boolean");
    }
    auto big = qx::CreateField(nullptr, u"B", qx::ftLargeint);
    big->SetData(Variant(5000000000LL));
    EXPECT_THROW(big->AsInteger(), qx::EDatabaseError);
    EXPECT_EQ(big->AsLargeInt(), 5000000000LL);
}

// NUMERIC(38) and INT128 values: every digit kept, and a result that does
// not fit raises instead of wrapping or rounding away digits.
TEST(ExactDecimals, ThirtyEightDigitsConvertExactlyOrRaise)
{
    struct Case {
        const char* text;
        int scale;
        const char* exact;  // nullptr: does not fit and raises
    };
    const Case cases[] = {
        {"12345678901234567890123456789012.34", 2, "12345678901234567890123456789012.34"},
        {"-999999999999999999999999999999999999.99", 2, "-999999999999999999999999999999999999.99"},
        {"170141183460469231731687303715884105727", 0, "170141183460469231731687303715884105727"},
        {"-170141183460469231731687303715884105728", 0, "-170141183460469231731687303715884105728"},
        {"170141183460469231731687303715884105728", 0, nullptr},
        {"-170141183460469231731687303715884105729", 0, nullptr},
        {"17014118346046923173168730371588410572.7", 1, "17014118346046923173168730371588410572.7"},
        {"17014118346046923173168730371588410572.8", 1, nullptr},
        {"0.00000000000000000000000000000000000125", 38, "0.00000000000000000000000000000000000125"},
        {"0.000000000000000000000000000000000001250", 37, "0.0000000000000000000000000000000000012"},  // half to even
        {"12345678901234567890123456789012.345", 2, "12345678901234567890123456789012.34"},
        {"12345678901234567890123456789012.355", 2, "12345678901234567890123456789012.36"},
        {"1.5e30", 2, "1500000000000000000000000000000.00"},
        {"1e39", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Variant text{qx::FromUtf8(c.text)};
        qx::Int128 plain = 0;
        EXPECT_EQ(qx::PlainTextToDecimal(c.text, c.scale, plain), c.exact != nullptr);
        if (!c.exact) {
            EXPECT_THROW(text.AsDecimal(c.scale), qx::EVariantError);
            continue;
        }
        const qx::VarDecimal d = text.AsDecimal(c.scale);
        EXPECT_TRUE(d.Unscaled == plain);
        EXPECT_EQ(qx::DecimalToPlainText(d), c.exact);
        // Through the variant and back at the same scale: the same value.
        EXPECT_TRUE(Variant(d).AsDecimal(c.scale) == d);
        EXPECT_TRUE(Variant(qx::DecimalToText(d)).AsDecimal(c.scale) == d);
    }

    const qx::VarDecimal max = Variant(qx::UString(u"170141183460469231731687303715884105727")).AsDecimal(0);
    const qx::VarDecimal wide = Variant(qx::UString(u"12345678901234567890123456789012.34")).AsDecimal(2);
    // A longer scale that would need more than 128 bits, a whole number
    // beyond 64 bits: raise.
    EXPECT_THROW(Variant(max).AsDecimal(1), qx::EVariantError);
    EXPECT_THROW(Variant(wide).AsDecimal(8), qx::EVariantError);
    EXPECT_THROW(Variant(wide).AsInt64(), qx::EVariantError);
    EXPECT_THROW(Variant(wide).AsInteger(), qx::EVariantError);
    // Fewer digits: rounded halves to even, exactly.
    EXPECT_EQ(qx::DecimalToPlainText(Variant(wide).AsDecimal(1)), "12345678901234567890123456789012.3");
    EXPECT_EQ(qx::DecimalToPlainText(Variant(wide).AsDecimal(0)), "12345678901234567890123456789012");
    EXPECT_DOUBLE_EQ(Variant(wide).AsFloat(), 1.2345678901234568e31);
    EXPECT_TRUE(Variant(wide).AsBoolean());
    EXPECT_EQ(Variant(wide).AsString(), u"12345678901234567890123456789012.34");

    // The field keeps all of the digits; a whole-number reading raises.
    qx::TBCDField f(nullptr, u"N38");
    f.SetScale(2);
    f.SetData(Variant(wide));
    EXPECT_TRUE(f.Unscaled() == wide.Unscaled);
    EXPECT_EQ(f.AsString(), u"12345678901234567890123456789012.34");
    EXPECT_THROW(f.AsLargeInt(), qx::EDatabaseError);
    EXPECT_THROW(f.AsInteger(), qx::EDatabaseError);
    f.SetData(Variant(qx::UString(u"-0.005")));
    EXPECT_EQ(f.AsString(), u"0");  // -0.005 -> -0.00 (half to even) is zero
}

}  // namespace
