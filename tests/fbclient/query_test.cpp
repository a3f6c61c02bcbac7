// Queries on real column types: field classes and values, parameters,
// character set, prepared statements, rows affected, RETURNING.
#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "platform/fbclient/fbclient.h"
#include "test_support/firebird_test_db.h"

namespace {

using qx::TFbConnection;
using qx::TFbQuery;
using qx::UString;

// Each test gets a fresh embedded database holding ALLTYPES (seventeen columns, one per column
// type), T keyed by ID, and the sequence SEQ_T, plus an open connection con.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.Exec(
            {u"create table ALLTYPES ("
             u" C_CHAR char(10), C_VARCHAR varchar(20), C_SMALL smallint, C_INT integer, C_BIG bigint,"
             u" C_FLOAT float, C_DOUBLE double precision, C_NUM numeric(15,2), C_NUM6 numeric(18,6),"
             u" C_DEC decimal(9,3), C_DATE date, C_TIME time, C_STAMP timestamp, C_BOOL boolean,"
             u" C_MEMO blob sub_type text, C_BLOB blob sub_type binary, C_UTF varchar(10) character set utf8)",
             u"create table T (ID integer not null primary key, NAME varchar(60))", u"create sequence SEQ_T"});
        db.Apply(con);
        con.Open();
    }

    qx_test::FirebirdTestDb db;
    TFbConnection con;
};

// One column type per case: the column, the SQL literal to store in it, and the field class, data
// type and text expected back.
struct FieldCase {
    const char16_t* column;
    const char16_t* literal;  // SQL value stored in the column
    const char16_t* className;
    qx::TFieldType type;
    const char16_t* asString;  // text with the default format settings
};

class FieldClassTest : public QueryTest, public ::testing::WithParamInterface<FieldCase> {};

// Only the case's column is inserted; the other sixteen stay NULL and are not selected.
TEST_P(FieldClassTest, ColumnGivesItsFieldClassAndText)
{
    const FieldCase& c = GetParam();
    con.ExecSQL(u"insert into ALLTYPES (" + UString(c.column) + u") values (" + UString(c.literal) + u")");
    TFbQuery q(&con);
    q.SQL().SetText(u"select " + UString(c.column) + u" from ALLTYPES");
    q.Open();
    qx::TField* f = q.FieldByName(c.column);
    EXPECT_EQ(f->ClassName(), c.className);
    EXPECT_EQ(f->DataType(), c.type) << qx::ToUtf8(qx::FieldTypeName(f->DataType()));
    EXPECT_FALSE(f->IsNull());
    EXPECT_EQ(f->AsString(), c.asString);
}

// Each case is named after its column. CHAR(10) pads 'AB' with eight blanks, VARCHAR keeps the
// trailing blank of 'AB ', NUMERIC(15,2) drops the trailing zero of 12.50, and the default
// settings write dates month first.
INSTANTIATE_TEST_SUITE_P(
    Columns, FieldClassTest,
    ::testing::Values(FieldCase{u"C_CHAR", u"'AB'", u"TStringField", qx::ftFixedChar, u"AB        "},
                      FieldCase{u"C_VARCHAR", u"'AB '", u"TStringField", qx::ftString, u"AB "},
                      FieldCase{u"C_SMALL", u"-12", u"TSmallintField", qx::ftSmallint, u"-12"},
                      FieldCase{u"C_INT", u"2147483647", u"TIntegerField", qx::ftInteger, u"2147483647"},
                      FieldCase{u"C_BIG", u"9007199254740993", u"TLargeintField", qx::ftLargeint, u"9007199254740993"},
                      FieldCase{u"C_FLOAT", u"1.1", u"TSingleField", qx::ftSingle, u"1.1"},
                      FieldCase{u"C_DOUBLE", u"2.5", u"TFloatField", qx::ftFloat, u"2.5"},
                      FieldCase{u"C_NUM", u"12.50", u"TBCDField", qx::ftBCD, u"12.5"},
                      FieldCase{u"C_NUM6", u"-0.000001", u"TFMTBCDField", qx::ftFMTBcd, u"-0.000001"},
                      FieldCase{u"C_DEC", u"7.125", u"TBCDField", qx::ftBCD, u"7.125"},
                      FieldCase{u"C_DATE", u"'2026-01-31'", u"TDateField", qx::ftDate, u"01/31/2026"},
                      FieldCase{u"C_TIME", u"'13:45:06'", u"TTimeField", qx::ftTime, u"13:45:06"},
                      FieldCase{u"C_STAMP", u"'2026-02-03 04:05:06'", u"TSQLTimeStampField", qx::ftTimeStamp,
                                u"02/03/2026 04:05:06"},
                      FieldCase{u"C_BOOL", u"true", u"TBooleanField", qx::ftBoolean, u"True"},
                      FieldCase{u"C_MEMO", u"'long text'", u"TMemoField", qx::ftMemo, u"long text"},
                      FieldCase{u"C_BLOB", u"x'414243'", u"TBlobField", qx::ftBlob, u"ABC"},
                      FieldCase{u"C_UTF", u"'xy'", u"TStringField", qx::ftString, u"xy"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return qx::ToUtf8(info.param.column); });

TEST_F(QueryTest, NullColumnsReadAsNullEmptyAndZero)
{
    con.ExecSQL(u"insert into ALLTYPES (C_INT) values (null)");
    TFbQuery q(&con);
    q.SQL().SetText(u"select * from ALLTYPES");
    q.Open();
    // Seventeen fields, one per ALLTYPES column; only C_INT was named in the insert, yet every
    // column holds NULL.
    ASSERT_EQ(q.FieldCount(), 17);
    for (int i = 0; i < q.FieldCount(); ++i) {
        qx::TField* f = q.Fields(i);
        SCOPED_TRACE(qx::ToUtf8(f->FieldName()));
        EXPECT_TRUE(f->IsNull());
        EXPECT_TRUE(f->AsVariant().IsNull());
        EXPECT_EQ(f->AsString(), u"");
    }
    // A NULL converted to a number or a boolean gives 0, 0.0 and false rather than raising.
    EXPECT_EQ(q.FieldByName(u"C_INT")->AsInteger(), 0);
    EXPECT_EQ(q.FieldByName(u"C_VARCHAR")->AsFloat(), 0.0);
    EXPECT_FALSE(q.FieldByName(u"C_BOOL")->AsBoolean());
}

TEST_F(QueryTest, NumericValuesStayExactAndRoundHalvesToEven)
{
    con.ExecSQL(u"insert into ALLTYPES (C_NUM, C_NUM6, C_DOUBLE, C_BIG) values (-1234567890123.45, 123.4565, 3.5, -5)");
    TFbQuery q(&con);
    q.SQL().SetText(u"select C_NUM, C_NUM6, C_DOUBLE, C_BIG from ALLTYPES");
    q.Open();
    auto* num = dynamic_cast<qx::TBCDField*>(q.Fields(0));
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(num->Scale(), 2);
    // With scale 2, -1234567890123.45 is held as the integer -123456789012345 and scaled only when
    // read.
    EXPECT_EQ(num->Unscaled(), -123456789012345LL);
    EXPECT_EQ(num->AsString(), u"-1234567890123.45");
    EXPECT_DOUBLE_EQ(num->AsFloat(), -1234567890123.45);
    EXPECT_EQ(q.Fields(1)->AsString(), u"123.4565");
    // 123.4565 read as an integer gives 123, dropping the fraction.
    EXPECT_EQ(q.Fields(1)->AsInteger(), 123);
    EXPECT_EQ(q.Fields(2)->AsInteger(), 4);  // 3.5 -> 4 (even)
    EXPECT_EQ(q.Fields(3)->AsLargeInt(), -5);
    EXPECT_EQ(q.Fields(3)->AsVariant().Type(), qx::VarType::Int64);
}

TEST_F(QueryTest, DatesFollowTheProcessFormatSettings)
{
    con.ExecSQL(u"insert into ALLTYPES (C_DATE, C_STAMP) values ('2026-03-04', '2026-03-04 10:20:30.500')");
    // The format settings are shared by the whole process; they are saved here and put back at the
    // end so later tests see the defaults.
    qx::TFormatSettings saved = qx::FormatSettings();
    qx::FormatSettings().ShortDateFormat = u"yyyy.MM.dd";
    qx::FormatSettings().DateSeparator = u'.';
    TFbQuery q(&con);
    q.SQL().SetText(u"select C_DATE, C_STAMP from ALLTYPES");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), u"2026.03.04");
    EXPECT_EQ(q.Fields(0)->AsDateTime(), qx::EncodeDate(2026, 3, 4));
    // The text drops the .500 milliseconds, while AsDateTime below keeps them to within 1e-9 of a
    // day.
    EXPECT_EQ(q.Fields(1)->AsString(), u"2026.03.04 10:20:30");
    EXPECT_NEAR(q.Fields(1)->AsDateTime(), qx::EncodeDate(2026, 3, 4) + qx::EncodeTime(10, 20, 30, 500), 1e-9);
    EXPECT_EQ(q.Fields(1)->AsVariant().Type(), qx::VarType::Date);
    qx::FormatSettings() = saved;
}

// Day 0 is 1899-12-30, as the 1.25 case shows (1899-12-31 06:00). For a negative value the whole
// part counts days back from it and the fraction is still the time of day: -1.25 is one day back
// plus 0.25, i.e. 1899-12-29 06:00; -2.75 is 1899-12-28 18:00.
TEST_F(QueryTest, DateTimesBeforeTheBaseDayKeepTheirDayAndTime)
{
    struct Case {
        double value;
        const char16_t* stored;  // the server's text of the timestamp
    };
    const Case cases[] = {
        {-1.25, u"1899-12-29 06:00:00.0000"},
        {-2.75, u"1899-12-28 18:00:00.0000"},
        {-1.0, u"1899-12-29 00:00:00.0000"},
        {1.25, u"1899-12-31 06:00:00.0000"},
    };
    TFbQuery ins(&con);
    // The server itself turns the timestamp into text, so the stored NAME shows the server's
    // reading of the value, not this side's.
    ins.SQL().SetText(u"insert into T (ID, NAME) values (:ID, cast(cast(:S as timestamp) as varchar(60)))");
    TFbQuery back(&con);
    // Sends the same value through a timestamp cast and reads it back, checking that the round
    // trip keeps the value.
    back.SQL().SetText(u"select cast(:S as timestamp) from rdb$database");
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ins.ParamByName(u"ID").SetAsInteger(++id);
        ins.ParamByName(u"S").SetAsDateTime(c.value);
        ins.ExecSQL();
        TFbQuery q(&con);
        q.SQL().SetText(u"select NAME from T where ID = " + qx::IntToStr(id));
        q.Open();
        EXPECT_EQ(q.Fields(0)->AsString(), c.stored);
        back.ParamByName(u"S").SetAsDateTime(c.value);
        back.Open();
        EXPECT_NEAR(back.Fields(0)->AsDateTime(), c.value, 1e-9);
        back.Close();
    }
}

TEST_F(QueryTest, HungarianTextRoundTripsInWin1250)
{
    const UString hu = qx::U("árvíztűrő tükörfúrógép ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
    TFbQuery ins(&con);
    ins.SQL().SetText(u"insert into T (ID, NAME) values (:ID, :NAME)");
    ins.ParamByName(u"ID").SetAsInteger(1);
    ins.ParamByName(u"NAME").SetAsString(hu);
    ins.ExecSQL();
    // The letters are part of the statement text itself, so they reach the server through the
    // connection's character set rather than through a parameter.
    con.ExecSQL(u"insert into T (ID, NAME) values (2, '" + qx::U("őŐűŰ") + u"')");  // in the SQL text itself

    TFbQuery q(&con);
    q.SQL().SetText(u"select NAME, cast(NAME as varchar(80) character set octets) as RAW from T order by ID");
    q.Open();
    EXPECT_EQ(q.FieldByName(u"NAME")->AsString(), hu);
    // Stored as code page 1250 bytes: one byte per letter, 0xFB for "ű" and 0xF5 for "ő".
    std::string raw = dynamic_cast<qx::TBinaryField*>(q.FieldByName(u"RAW"))->AsBytes();
    EXPECT_EQ(raw, qx::ToCp1250(hu));
    q.Next();
    EXPECT_EQ(q.FieldByName(u"NAME")->AsString(), qx::U("őŐűŰ"));
    // Read as a string, the octets column gives each stored byte as the character with the same
    // code: 0xF5 becomes U+00F5 and so on.
    EXPECT_EQ(q.FieldByName(u"RAW")->AsString(), UString(u"\u00F5\u00D5\u00FB\u00DB"));

    // A parameter compared in the WHERE clause finds the row.
    TFbQuery find(&con);
    find.SQL().SetText(u"select ID from T where NAME = :N");
    // Comparing against a parameter works because the parameter is converted to the same code page
    // bytes as the stored row.
    find.ParamByName(u"N").SetAsString(qx::U("őŐűŰ"));
    find.Open();
    EXPECT_EQ(find.Fields(0)->AsInteger(), 2);
}

TEST_F(QueryTest, MemoAndBlobParametersRoundTrip)
{
    UString longText;
    // Five thousand pieces of "ő" followed by a number: far longer than any VARCHAR, so the value
    // must travel as a text blob.
    for (int i = 0; i < 5000; ++i) longText += qx::U("ő") + qx::IntToStr(i);
    std::string bytes(70000, '\0');
    // 7 is odd, so i * 7 taken modulo 256 runs through every byte value, NUL included, and repeats
    // across all 70000 bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    TFbQuery ins(&con);
    ins.SQL().SetText(u"insert into ALLTYPES (C_MEMO, C_BLOB) values (:M, :B)");
    ins.ParamByName(u"M").SetAsMemo(longText);
    ins.ParamByName(u"B").SetAsBlob(bytes);
    ins.ExecSQL();
    TFbQuery q(&con);
    q.SQL().SetText(u"select C_MEMO, C_BLOB from ALLTYPES");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), longText);
    EXPECT_EQ(dynamic_cast<qx::TBlobField*>(q.Fields(1))->AsBytes(), bytes);
}

TEST_F(QueryTest, ParametersKeepTheirTypeOnceTheyHaveOne)
{
    TFbQuery ins(&con);
    ins.SQL().SetText(u"insert into T (ID, NAME) values (:ID, :NAME)");
    // The references returned by ParamByName stay valid across both runs, since the text does not
    // change.
    qx::TFbParam& id = ins.ParamByName(u"ID");
    qx::TFbParam& name = ins.ParamByName(u"NAME");
    // Before any value is set, a parameter has no type and is not bound.
    EXPECT_EQ(id.DataType(), qx::ftUnknown);
    EXPECT_FALSE(id.Bound());
    id.SetValue(qx::Variant(5));
    EXPECT_EQ(id.DataType(), qx::ftInteger);  // an untyped parameter takes the value's type
    EXPECT_TRUE(id.Bound());
    name.SetAsString(u"x");
    name.SetValue(qx::Variant(12));  // typed as string: the number goes as text
    EXPECT_EQ(name.DataType(), qx::ftString);
    ins.ExecSQL();
    id.SetValue(qx::Variant(u"6"));  // text into an integer column: the server converts it
    name.SetAsFloat(2.5);
    EXPECT_EQ(name.DataType(), qx::ftFloat);  // a typed setter sets its own type
    name.SetAsString(u"z");
    // The second row has ID 6 (from the text "6") and NAME "z", because the last setter decides
    // both the type and the value.
    ins.ExecSQL();

    TFbQuery q(&con);
    q.SQL().SetText(u"select ID, NAME from T order by ID");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsInteger(), 5);
    EXPECT_EQ(q.Fields(1)->AsString(), u"12");
    q.Next();
    EXPECT_EQ(q.Fields(0)->AsInteger(), 6);
    EXPECT_EQ(q.Fields(1)->AsString(), u"z");

    // An empty text for an integer is the server's conversion error.
    id.SetAsString(u"");
    try {
        ins.ExecSQL();
        FAIL() << "an empty text went into an integer column";
    } catch (const qx::EFbError& e) {
        EXPECT_NE(e.Message().find(u"conversion error from string"), UString::npos) << e.what();
    }
}

// One prepared statement run after run with values of changing kinds: each
// run stores exactly its own values, whether they go in the server's own
// message layout (values that fit the columns: runs 1, 4, 5) or in a layout
// of their own (text with blanks into an integer, a number too big for SMALLINT, text
// too long), and a failed run leaves the next one sound.
TEST_F(QueryTest, OneStatementTakesValuesOfChangingKindsRunAfterRun)
{
    // One query and one text for all seven runs, so every run after the first reuses the prepared
    // statement.
    TFbQuery ins(&con);
    ins.SQL().SetText(u"insert into ALLTYPES (C_SMALL, C_VARCHAR, C_INT, C_BIG, C_UTF) values (:K, :V, :I, :B, :U)");
    struct Run {
        qx::Variant k, v, i, b, u;
        const char* expected;  // the row read back, "|"-joined (UTF-8); nullptr: the run must fail
    };
    using qx::Variant;
    // Run 2 fails on its VARCHAR(20) value: "árvíztűrő tükörfúrógép" is 22 characters. Run 3 sends
    // text with a leading blank into an integer and the lowest 32-bit value into the BIGINT. Run 4
    // leaves two values NULL and sends an empty text.
    const Run runs[] = {
        {Variant(1), Variant(qx::U("tűrő")), Variant(7), Variant(5), Variant(qx::U("ő")), "1|tűrő|7|5|ő"},
        {Variant(2), Variant(qx::U("árvíztűrő tükörfúrógép")), Variant(1), Variant(1), Variant(u"x"), nullptr},
        {Variant(3), Variant(), Variant(u" 42"), Variant(-2147483647 - 1), Variant(qx::U("űŰ")),
         "3||42|-2147483648|űŰ"},
        {Variant(4), Variant(u""), Variant(-8), Variant(), Variant(), "4||-8||"},
        {Variant(5), Variant(qx::U("é")), Variant(2147483647), Variant(-1), Variant(u"abc"), "5|é|2147483647|-1|abc"},
        {Variant(70000), Variant(u"n"), Variant(1), Variant(1), Variant(u"n"), nullptr},  // beyond SMALLINT
        {Variant(6), Variant(u"vége"), Variant(0), Variant(0), Variant(u""), "6|vége|0|0|"},
    };
    int run = 0;
    for (const Run& r : runs) {
        ++run;
        ins.ParamByName(u"K").SetValue(r.k);
        ins.ParamByName(u"V").SetValue(r.v);
        ins.ParamByName(u"I").SetValue(r.i);
        ins.ParamByName(u"B").SetValue(r.b);
        ins.ParamByName(u"U").SetValue(r.u);
        // A run expected to fail must raise a database error; the loop then goes on, so the next
        // run shows whether the statement is still usable.
        if (r.expected)
            EXPECT_NO_THROW(ins.ExecSQL()) << "run " << run;
        else
            EXPECT_THROW(ins.ExecSQL(), qx::EDatabaseError) << "run " << run;
    }

    TFbQuery q(&con);
    // Ordered by C_SMALL, the surviving rows come back as runs 1, 3, 4, 5 and 6.
    q.SQL().SetText(u"select C_SMALL, C_VARCHAR, C_INT, C_BIG, C_UTF from ALLTYPES order by C_SMALL");
    q.Open();
    for (const Run& r : runs) {
        if (!r.expected) continue;
        ASSERT_FALSE(q.Eof());
        UString row = q.Fields(0)->AsString();
        // Adds the four columns after C_SMALL; a NULL reads as empty text, so run 3's missing
        // VARCHAR shows as "3||42...".
        for (int c = 1; c <= 4; ++c) row += u"|" + q.Fields(c)->AsString();
        EXPECT_EQ(row, qx::U(r.expected));
        q.Next();
    }
    // No sixth row: neither failed run stored anything.
    EXPECT_TRUE(q.Eof());
}

// Text given for a number, date or time column: whether this side or the
// server converts it, the column gets what the server makes of the same
// text as a literal, or the run fails as the literal does.
struct TextParamCase {
    const char16_t* column;
    const char16_t* type;  // the column's SQL type, for the literal's cast
    const char16_t* text;
};

// Each case first asks the server to cast the text as a literal, then checks that a parameter
// holding the same text ends up with the same value.
class TextParamTest : public QueryTest, public ::testing::WithParamInterface<TextParamCase> {};

TEST_P(TextParamTest, TextParameterGivesWhatTheServerMakesOfTheText)
{
    const TextParamCase& c = GetParam();
    qx::Variant expected;
    bool serverRefuses = false;
    try {
        TFbQuery lit(&con);
        lit.SQL().SetText(u"select cast('" + UString(c.text) + u"' as " + c.type + u") from RDB$DATABASE");
        lit.Open();
        expected = lit.Fields(0)->AsVariant();
    } catch (const qx::EFbError&) {
        // The literal was refused, so the parameter insert must fail too, with a server error.
        serverRefuses = true;
    }
    TFbQuery ins(&con);
    ins.SQL().SetText(u"insert into ALLTYPES (" + UString(c.column) + u") values (:V)");
    ins.ParamByName(u"V").SetValue(qx::Variant(UString(c.text)));
    if (serverRefuses) {
        EXPECT_THROW(ins.ExecSQL(), qx::EFbError) << qx::ToUtf8(c.text);
        return;
    }
    ins.ExecSQL();
    TFbQuery q(&con);
    q.SQL().SetText(u"select " + UString(c.column) + u" from ALLTYPES");
    q.Open();
    // Compares the values as variants; on a mismatch, both texts are printed.
    EXPECT_TRUE(q.Fields(0)->AsVariant() == expected)
        << qx::ToUtf8(c.text) << ": " << qx::ToUtf8(q.Fields(0)->AsString()) << " / "
        << qx::ToUtf8(expected.AsString());
}

// The cases cover each type's edges: the bounds of SMALLINT, INTEGER and BIGINT and one past each,
// blanks, fractions and exponents for integers, rounding past the NUMERIC scale, a missing leap
// day, a year-one date, a non-ISO date, and 24:00:00. The literal decides which cases must fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextParamTest,
    ::testing::Values(
        TextParamCase{u"C_SMALL", u"smallint", u"-32768"}, TextParamCase{u"C_SMALL", u"smallint", u"32767"},
        TextParamCase{u"C_SMALL", u"smallint", u"32768"}, TextParamCase{u"C_INT", u"integer", u"007"},
        TextParamCase{u"C_INT", u"integer", u"-2147483648"}, TextParamCase{u"C_INT", u"integer", u"2147483648"},
        TextParamCase{u"C_INT", u"integer", u" 12 "}, TextParamCase{u"C_INT", u"integer", u"12.5"},
        TextParamCase{u"C_INT", u"integer", u"-"}, TextParamCase{u"C_INT", u"integer", u"1e3"},
        TextParamCase{u"C_BIG", u"bigint", u"-9223372036854775808"},
        TextParamCase{u"C_BIG", u"bigint", u"9223372036854775807"},
        TextParamCase{u"C_BIG", u"bigint", u"9223372036854775808"}, TextParamCase{u"C_NUM", u"numeric(15,2)", u"123.4"},
        TextParamCase{u"C_NUM", u"numeric(15,2)", u"-0.05"}, TextParamCase{u"C_NUM", u"numeric(15,2)", u"1.255"},
        TextParamCase{u"C_NUM", u"numeric(15,2)", u"7."}, TextParamCase{u"C_NUM", u"numeric(15,2)", u".5"},
        TextParamCase{u"C_NUM6", u"numeric(18,6)", u"1.000001"}, TextParamCase{u"C_DEC", u"decimal(9,3)", u"-1.5"},
        TextParamCase{u"C_DATE", u"date", u"2026-01-05"}, TextParamCase{u"C_DATE", u"date", u"2024-02-29"},
        TextParamCase{u"C_DATE", u"date", u"2026-02-29"}, TextParamCase{u"C_DATE", u"date", u"0001-01-01"},
        TextParamCase{u"C_DATE", u"date", u"1858-11-16"}, TextParamCase{u"C_DATE", u"date", u"05.01.2026"},
        TextParamCase{u"C_TIME", u"time", u"23:59:59.9999"}, TextParamCase{u"C_TIME", u"time", u"08:00:00.5"},
        TextParamCase{u"C_TIME", u"time", u"24:00:00"}, TextParamCase{u"C_STAMP", u"timestamp", u"2026-01-05 08:09:10"},
        TextParamCase{u"C_STAMP", u"timestamp", u"2026-01-05 08:09:10.0001"},
        TextParamCase{u"C_STAMP", u"timestamp", u"2026-01-05"},
        TextParamCase{u"C_STAMP", u"timestamp", u"1899-12-29 06:00:00"}));

TEST_F(QueryTest, UnsetParametersGoAsNullAndChangedTextKeepsParametersOfTheSameName)
{
    TFbQuery q(&con);
    q.SQL().SetText(u"insert into T (ID, NAME) values (:ID, :NAME)");
    q.ParamByName(u"ID").SetAsInteger(1);
    q.ExecSQL();
    // A new text keeps the parameters whose names come back, matched without regard to case: :id
    // keeps the integer 1 given to ID.
    q.SQL().SetText(u"select NAME from T where ID = :id");
    ASSERT_EQ(q.Params().Count(), 1);
    EXPECT_EQ(q.Params()[0].DataType(), qx::ftInteger);
    EXPECT_EQ(q.Params()[0].AsInteger(), 1);
    q.Open();
    ASSERT_FALSE(q.Eof());
    // NAME was never set, so the insert sent it as NULL.
    EXPECT_TRUE(q.Fields(0)->IsNull());
    // NAME is gone from the new text, so asking for it raises.
    EXPECT_THROW(q.ParamByName(u"NAME"), qx::EDatabaseError);
}

TEST_F(QueryTest, PreparedStatementIsReusedWhileTheTextStays)
{
    TFbQuery ins(&con);
    ins.SQL().SetText(u"insert into T (ID, NAME) values (:ID, 'n')");
    EXPECT_FALSE(ins.Prepared());
    // The text stays the same across the three runs, so only the first one prepares.
    for (int i = 1; i <= 3; ++i) {
        ins.ParamByName(u"ID").SetAsInteger(i);
        ins.ExecSQL();
        EXPECT_TRUE(ins.Prepared());
    }
    // The server holds one statement of that text for this attachment.
    TFbQuery mon(&con);
    mon.SQL().SetText(
        u"select count(*) from mon$statements s where s.mon$attachment_id = current_connection"
        u" and s.mon$sql_text starting with 'insert into T'");
    con.StartTransaction();  // monitoring tables are a snapshot per transaction
    mon.Open();
    EXPECT_EQ(mon.Fields(0)->AsInteger(), 1);
    mon.Close();
    con.Commit();

    // A new text drops the prepared statement of the old one.
    ins.SQL().SetText(u"delete from T");
    EXPECT_FALSE(ins.Prepared());
    ins.Prepare();
    EXPECT_TRUE(ins.Prepared());
    ins.ExecSQL();
    // Deletes the three rows inserted by the loop.
    EXPECT_EQ(ins.RowsAffected(), 3);
    con.Close();  // a reconnect drops the statement
    EXPECT_FALSE(ins.Prepared());
}

TEST_F(QueryTest, RowsAffectedCountsChangedRowsOnly)
{
    for (int i = 1; i <= 4; ++i) con.ExecSQL(u"insert into T (ID) values (" + qx::IntToStr(i) + u")");
    TFbQuery q(&con);
    q.SQL().SetText(u"update T set NAME = 'x' where ID > :N");
    q.ParamByName(u"N").SetAsInteger(1);
    q.ExecSQL();
    // The IDs above 1 are 2, 3 and 4: three rows.
    EXPECT_EQ(q.RowsAffected(), 3);
    q.SQL().SetText(u"delete from T where ID = 99");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 0);
    // A DDL statement and an opened SELECT both report 0 rows affected.
    q.SQL().SetText(u"create table X (A integer)");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 0);
    q.SQL().SetText(u"select * from T");
    q.Open();
    EXPECT_EQ(q.RowsAffected(), 0);
}

TEST_F(QueryTest, ReturningGivesOneRowWhenOpened)
{
    TFbQuery q(&con);
    q.SQL().SetText(u"insert into T (ID, NAME) values (next value for SEQ_T, :NAME) returning ID, NAME");
    q.ParamByName(u"NAME").SetAsString(qx::U("első"));
    q.Open();
    ASSERT_FALSE(q.Eof());
    // SEQ_T is new, so its first value is 1.
    EXPECT_EQ(q.FieldByName(u"ID")->AsInteger(), 1);
    EXPECT_EQ(q.FieldByName(u"NAME")->AsString(), qx::U("első"));
    q.Next();
    EXPECT_TRUE(q.Eof());
    q.Close();
    // Run as a command, the same text inserts a second row, with the next value of the sequence.
    q.ExecSQL();  // executed as a command it still inserts
    EXPECT_EQ(q.RowsAffected(), 1);
    TFbQuery count(&con);
    count.SQL().SetText(u"select count(*) from T");
    count.Open();
    EXPECT_EQ(count.Fields(0)->AsInteger(), 2);
}

// A statement the server runs as a cursor, run as a command: its body runs
// to the end, and an error on the way is raised, not success.
TEST_F(QueryTest, ACursorStatementRunAsACommandRunsToItsEnd)
{
    TFbQuery q(&con);
    // The loop runs three times, inserting IDs 1, 2 and 3; each suspend yields a row that the
    // command run does not read.
    q.SQL().SetText(
        u"execute block returns (X integer) as begin X = 0; while (X < 3) do begin X = X + 1; "
        u"insert into T (ID, NAME) values (:X, 'block'); suspend; end end");
    q.ExecSQL();
    TFbQuery count(&con);
    count.SQL().SetText(u"select count(*) from T where NAME = 'block'");
    count.Open();
    EXPECT_EQ(count.Fields(0)->AsInteger(), 3);
    count.Close();

    // The first block already inserted ID 1, so this insert, placed after the first suspend,
    // breaks the primary key. The error must surface even though one row was already produced.
    q.SQL().SetText(
        u"execute block returns (X integer) as begin X = 10; suspend; insert into T (ID) values (1); suspend; end");
    try {
        q.ExecSQL();
        FAIL() << "the block's duplicate key after its first row was not reported";
    } catch (const qx::EFbError& e) {
        EXPECT_TRUE(e.HasCode(335544665L)) << qx::ToUtf8(e.Message());  // unique key violation
    }
}

TEST_F(QueryTest, CursorMovesForwardOnlyAndKeepsTheLastRowAtTheEnd)
{
    for (int i = 1; i <= 5; ++i) con.ExecSQL(u"insert into T (ID) values (" + qx::IntToStr(i) + u")");
    TFbQuery q(&con);
    // The name prefixes the query's error messages, as the expected "QrS: Field 'ADAT' not found"
    // shows.
    q.SetName(u"QrS");
    q.SQL().SetText(u"select ID from T order by ID");
    q.Open();
    EXPECT_TRUE(q.Bof());
    q.First();  // still on the first row: allowed
    // MoveBy returns the number of rows actually moved: from row 1, moving by 2 lands on ID 3.
    EXPECT_EQ(q.MoveBy(2), 2);
    // Field names are matched without regard to case.
    EXPECT_EQ(q.FieldByName(u"id")->AsInteger(), 3);
    // Once the cursor is past the first row, any move backwards raises.
    EXPECT_THROW(q.First(), qx::EDatabaseError);
    EXPECT_THROW(q.MoveBy(-1), qx::EDatabaseError);
    // From ID 3 only two rows remain, so a move of 10 returns 2, sets Eof and leaves the cursor on
    // the last row, ID 5.
    EXPECT_EQ(q.MoveBy(10), 2);
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldByName(u"ID")->AsInteger(), 5);
    try {
        q.FieldByName(u"ADAT");
        FAIL();
    } catch (const qx::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"QrS: Field 'ADAT' not found");
    }
    q.Close();
    // A closed query reports Eof and has no fields.
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.FieldCount(), 0);

    q.SQL().SetText(u"select ID from T where ID < 0");
    q.Open();
    EXPECT_TRUE(q.Eof());
    // An empty result still has its fields, each of them NULL.
    EXPECT_TRUE(q.Fields(0)->IsNull());
}

TEST_F(QueryTest, OpeningACommandRaisesAndLeavesTheQueryClosed)
{
    TFbQuery q(&con);
    q.SQL().SetText(u"insert into T (ID) values (1)");
    EXPECT_THROW(q.Open(), qx::EDatabaseError);
    EXPECT_FALSE(q.Active());
    // The failed open leaves no transaction behind.
    EXPECT_FALSE(con.InTransaction());
    q.SQL().SetText(u"select count(*) from T");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsInteger(), 0);  // nothing was inserted
}

TEST_F(QueryTest, ExecuteBlockRunsWithItsInputParameters)
{
    TFbQuery q(&con);
    q.SQL().SetText(
        u"execute block (N integer = :N) returns (TOTAL integer) as\r\n"
        u"declare i integer = 0;\r\n"
        u"begin TOTAL = 0; while (i < :N) do begin i = i + 1; TOTAL = TOTAL + i; end suspend; end");
    // Only one parameter, N, even though :N appears twice in the text.
    ASSERT_EQ(q.Params().Count(), 1);
    q.ParamByName(u"N").SetAsInteger(4);
    q.Open();
    // The loop adds 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(q.FieldByName(u"TOTAL")->AsInteger(), 10);
}

TEST_F(QueryTest, WithoutAutoStartAQueryNeedsAnActiveTransaction)
{
    qx::TFbTransaction tr(&con);
    tr.Options().AutoStart = false;
    TFbQuery q(&con);
    q.SetTransaction(&tr);
    q.SQL().SetText(u"select 1 from rdb$database");
    // With AutoStart off and the transaction not yet started, the open must raise rather than
    // start a transaction of its own.
    EXPECT_THROW(q.Open(), qx::EDatabaseError);
    tr.StartTransaction();
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsInteger(), 1);
    q.Close();
    EXPECT_TRUE(tr.Active());  // the query ends only what it started
    tr.Commit();
}

TEST_F(QueryTest, SqlChangeEventCanBeChainedBehindAnotherHandler)
{
    TFbQuery q(&con);
    // Keeps the query's own handler; calling it from the new one keeps the parameter list in step
    // with the text.
    auto inherited = q.SQL().OnChange();
    int calls = 0;
    q.SQL().SetOnChange([&]() {
        ++calls;
        inherited();
    });
    q.SQL().BeginUpdate();
    q.SQL().Add(u"select :A");
    q.SQL().Add(u"from rdb$database");
    q.SQL().EndUpdate();
    // BeginUpdate and EndUpdate fold the two Adds into a single change notification.
    EXPECT_EQ(calls, 1);
    // Every added line ends with CR LF, the last one included.
    EXPECT_EQ(q.SQL().Text(), u"select :A\r\nfrom rdb$database\r\n");
    // The parameter list is built from the whole text once the update ends.
    EXPECT_EQ(q.Params().Count(), 1);
}

}  // namespace

namespace {

TEST(Utf8Connection, TextColumnsAreWideAndKeepTheirWidth)
{
    // A database whose connection character set is UTF8, unlike the WIN1250 of the fixture.
    qx_test::FirebirdTestDb db(u"UTF8");
    db.Exec({u"create table U (C char(4), V varchar(10), M blob sub_type text)"});
    qx::TFbConnection con;
    db.Apply(con);
    con.Open();
    const qx::UString hu = qx::U("őrű");
    qx::TFbQuery ins(&con);
    ins.SQL().SetText(u"insert into U values (:C, :V, :M)");
    ins.ParamByName(u"C").SetAsString(hu);
    ins.ParamByName(u"V").SetAsString(hu);
    ins.ParamByName(u"M").SetAsMemo(hu);
    ins.ExecSQL();
    qx::TFbQuery q(&con);
    q.SQL().SetText(u"select C, V, M, octet_length(V) as BYTES from U");
    q.Open();
    EXPECT_EQ(q.Fields(0)->ClassName(), u"TWideStringField");
    EXPECT_EQ(q.Fields(0)->DataType(), qx::ftFixedWideChar);
    // Size counts characters, not the bytes UTF-8 may need.
    EXPECT_EQ(q.Fields(0)->Size(), 4);
    EXPECT_EQ(q.Fields(0)->AsString(), hu + u" ");  // padded to four characters, not to sixteen bytes
    EXPECT_EQ(q.Fields(1)->DataType(), qx::ftWideString);
    EXPECT_EQ(q.Fields(1)->AsString(), hu);
    EXPECT_EQ(q.Fields(2)->ClassName(), u"TWideMemoField");
    EXPECT_EQ(q.Fields(2)->AsString(), hu);
    // ő and ű take two bytes each and r takes one: 5.
    EXPECT_EQ(q.FieldByName(u"BYTES")->AsInteger(), 5);  // stored as UTF-8
}

}  // namespace

// The statement of a text the query held before is taken up again when the
// text comes back (a text cleared and added line by line, a write after a
// lookup on the same query), unless a statement that may change the
// structure ran in between.
TEST_F(QueryTest, TheStatementOfTheTextBeforeIsTakenUpAgainUntilTheStructureChanges)
{
    TFbQuery mon(&con);
    mon.SQL().SetText(
        u"select s.mon$statement_id from mon$statements s where s.mon$attachment_id = current_connection"
        u" and s.mon$sql_text starting with 'insert into T'");
    // Returns the server's id of the one statement on this attachment whose text starts with the
    // insert, or -1 if there is none, and checks that there is no second one.
    auto insertStatementId = [&] {
        con.StartTransaction();  // monitoring tables are a snapshot per transaction
        mon.Open();
        const int id = mon.Eof() ? -1 : mon.Fields(0)->AsInteger();
        mon.Next();
        EXPECT_TRUE(mon.Eof()) << "one insert statement";
        mon.Close();
        con.Commit();
        return id;
    };
    TFbQuery q(&con);
    int first = -1;
    for (int i = 1; i <= 3; ++i) {
        // The insert text is rebuilt line by line each round; it comes out the same as before, so
        // its statement is taken up again.
        q.SQL().Clear();
        q.SQL().Add(u"insert into T (ID, NAME)");
        q.SQL().Add(u"values (:ID, :NAME)");
        q.ParamByName(u"ID").SetAsInteger(i);
        q.ParamByName(u"NAME").SetAsString(u"n" + qx::IntToStr(i));
        q.ExecSQL();
        if (i == 1) first = insertStatementId();
        // A lookup on the same query between two writes.
        q.SQL().SetText(u"select count(*) from T where ID <= :ID");
        q.ParamByName(u"ID").SetAsInteger(i);
        q.Open();
        // Rows with ID up to i: exactly i of them.
        EXPECT_EQ(q.Fields(0)->AsInteger(), i);
        q.Close();
    }
    ASSERT_GE(first, 0);
    // After three rounds of write, lookup, write, the server still holds the insert statement it
    // prepared in the first round.
    EXPECT_EQ(insertStatementId(), first);
    q.SQL().SetText(u"select NAME from T where ID = 3");
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), u"n3");
    q.Close();

    // A column added in between: the text that comes back sees it.
    auto columnsOf = [&](const char16_t* sql) {
        q.SQL().SetText(sql);
        q.Open();
        const int n = q.FieldCount();
        q.Close();
        return n;
    };
    EXPECT_EQ(columnsOf(u"select * from T"), 2);
    // The ALTER runs on the same query, so the next select * is described again and sees three
    // columns.
    q.SQL().SetText(u"alter table T add EXTRA integer");
    q.ExecSQL();
    EXPECT_EQ(columnsOf(u"select * from T"), 3);
    // Also when another query of the connection changed it.
    EXPECT_EQ(columnsOf(u"select 1 from rdb$database"), 1);
    // The ALTER runs through the connection, not through q; the select * that follows must still
    // describe T anew.
    con.ExecSQL(u"alter table T drop EXTRA");
    EXPECT_EQ(columnsOf(u"select * from T"), 2);
}

// "NAME:Class;" of every field of `q` in order.
static UString FieldShape(const TFbQuery& q)
{
    // Builds text such as "ID:TIntegerField;" for each field, so a whole shape compares as one
    // string.
    UString text;
    for (int i = 0; i < q.FieldCount(); ++i)
        text += q.Fields(i)->FieldName() + u":" + UString(q.Fields(i)->ClassName()) + u";";
    return text;
}

// A statement opened again gives fields of its own description and of the
// run's row: nothing of the row, the field settings or the shape of an
// open before carries over, whether the text stayed, changed, came back,
// or the table changed under it.
TEST_F(QueryTest, FieldsOfAReopenedStatementFollowItsCurrentShapeAndRow)
{
    con.ExecSQL(u"insert into T (ID, NAME) values (1, 'egy')");
    con.ExecSQL(u"insert into T (ID, NAME) values (2, null)");
    TFbQuery q(&con);
    const UString byId = u"select ID, NAME from T where ID = :ID";
    q.SQL().SetText(byId);
    q.ParamByName(u"ID").SetAsInteger(1);
    q.Open();
    EXPECT_EQ(FieldShape(q), u"ID:TIntegerField;NAME:TStringField;");
    EXPECT_EQ(q.FieldByName(u"NAME")->AsString(), u"egy");
    // Settings on a field of the first open, checked below to be gone after the query is opened
    // again.
    q.Fields(1)->SetDefaultExpression(u"'x'");
    q.Fields(1)->SetRequired(true);
    q.Close();

    q.ParamByName(u"ID").SetAsInteger(2);  // a NULL in the row that follows a value
    q.Open();
    EXPECT_EQ(FieldShape(q), u"ID:TIntegerField;NAME:TStringField;");
    EXPECT_EQ(q.Fields(0)->AsInteger(), 2);
    EXPECT_TRUE(q.Fields(1)->IsNull());
    EXPECT_TRUE(q.Fields(1)->DefaultExpression().empty());
    EXPECT_FALSE(q.Fields(1)->Required());
    // The field keeps its place as the second column.
    EXPECT_EQ(q.Fields(1)->Index(), 1);
    q.Close();

    q.ParamByName(u"ID").SetAsInteger(99);  // no row: every field NULL
    q.Open();
    EXPECT_TRUE(q.Eof());
    EXPECT_TRUE(q.Fields(0)->IsNull());
    EXPECT_TRUE(q.Fields(1)->IsNull());
    q.Close();

    // Another text: another shape.
    q.SQL().SetText(u"select NAME, ID, cast(ID * 1.5 as numeric(9,2)) as HALF from T where ID = :ID");
    q.ParamByName(u"ID").SetAsInteger(1);
    q.Open();
    EXPECT_EQ(FieldShape(q), u"NAME:TStringField;ID:TIntegerField;HALF:TBCDField;");
    EXPECT_EQ(q.Fields(0)->AsString(), u"egy");
    EXPECT_EQ(q.Fields(2)->AsString(), u"1.5");
    q.Close();

    // The first text back (its statement is taken up again).
    q.SQL().SetText(byId);
    q.ParamByName(u"ID").SetAsInteger(2);
    q.Open();
    EXPECT_EQ(FieldShape(q), u"ID:TIntegerField;NAME:TStringField;");
    EXPECT_EQ(q.Fields(0)->AsInteger(), 2);
    EXPECT_TRUE(q.Fields(1)->IsNull());
    q.Close();
}

// Setting the text a query holds once more after the table changed gives
// the statement of the table as it is now, not the one prepared before.
TEST_F(QueryTest, TheSameTextSetAgainAfterAStructureChangeSeesTheNewShape)
{
    con.ExecSQL(u"insert into T (ID, NAME) values (1, 'egy')");
    TFbQuery q(&con);
    const UString all = u"select * from T where ID = 1";
    q.SQL().SetText(all);
    q.Open();
    EXPECT_EQ(FieldShape(q), u"ID:TIntegerField;NAME:TStringField;");
    q.Close();
    con.ExecSQL(u"alter table T add EXTRA numeric(9,2)");
    con.ExecSQL(u"update T set EXTRA = 2.25");
    // The text is the same as before, yet after the ALTER it must be described anew and show
    // EXTRA.
    q.SQL().SetText(all);
    q.Open();
    EXPECT_EQ(FieldShape(q), u"ID:TIntegerField;NAME:TStringField;EXTRA:TBCDField;");
    EXPECT_EQ(q.FieldByName(u"EXTRA")->AsString(), u"2.25");
    q.Close();
    con.ExecSQL(u"alter table T drop NAME");
    q.SQL().SetText(all);
    q.Open();
    EXPECT_EQ(FieldShape(q), u"ID:TIntegerField;EXTRA:TBCDField;");
    EXPECT_EQ(q.FindField(u"NAME"), nullptr);
    // With NAME dropped, EXTRA moves to index 1.
    EXPECT_EQ(q.Fields(1)->AsString(), u"2.25");
    q.Close();
}

// One prepared INSERT run after run with values that go straight into the
// server's message and values that do not, in turns: every row holds what
// its own run gave, NULLs included, and a text too long for its column is
// refused with its real length whichever way its run went.
TEST_F(QueryTest, ValuesOfEachRunReachTheirRowWhicheverWayTheyGo)
{
    TFbQuery q(&con);
    q.SQL().SetText(u"insert into ALLTYPES (C_INT, C_BIG, C_DOUBLE, C_VARCHAR) values (:I, :B, :D, :V)");
    struct Run {
        // Each run sets all four parameters its own way before the shared ExecSQL.
        std::function<void()> set;
        const char16_t* expected;  // "C_INT|C_BIG|C_DOUBLE|C_VARCHAR" of the row, "-" for NULL
    };
    // Captured by reference by the runs, so each one can give the next ID.
    int id = 0;
    const Run runs[] = {
        {[&] {
             q.ParamByName(u"I").SetAsInteger(++id);
             q.ParamByName(u"B").SetAsInteger(-7);
             q.ParamByName(u"D").SetAsFloat(2.5);
             q.ParamByName(u"V").SetAsString(u"árvíztűrő");
         },
         u"1|-7|2.5|árvíztűrő"},
        {[&] {
             q.ParamByName(u"I").SetAsInteger(++id);
             q.ParamByName(u"B").Clear();
             q.ParamByName(u"D").Clear();
             q.ParamByName(u"V").Clear();
         },
         u"2|-|-|-"},
        {[&] {
             q.ParamByName(u"I").SetAsString(u"3");  // text into an integer: converted on this side
             q.ParamByName(u"B").SetAsLargeInt(9007199254740993LL);
             q.ParamByName(u"D").SetAsInteger(4);
             // Exactly 20 characters, the full width of VARCHAR(20).
             q.ParamByName(u"V").SetAsString(u"exactly twenty chars");
         },
         u"3|9007199254740993|4|exactly twenty chars"},
        {[&] {
             // Run 3 took its ID from text without counting, so the counter is set to 3 here and
             // the increment gives 4.
             id = 3;
             q.ParamByName(u"I").SetAsInteger(++id);
             q.ParamByName(u"B").SetAsInteger(5);
             q.ParamByName(u"D").SetAsFloat(-0.125);
             // 20 characters again; the trailing blanks are stored and read back as given.
             q.ParamByName(u"V").SetAsString(u"trailing blanks     ");
         },
         u"4|5|-0.125|trailing blanks     "},
    };
    for (const Run& run : runs) {
        run.set();
        q.ExecSQL();
    }
    q.ParamByName(u"I").SetAsInteger(99);
    q.ParamByName(u"V").SetAsString(u"twenty-one characters");
    try {
        q.ExecSQL();
        ADD_FAILURE() << "a text of 21 characters went into a VARCHAR(20)";
    } catch (const qx::EDatabaseError& e) {
        // The message gives both the column's length and the text's real length.
        EXPECT_NE(e.Message().find(u"expected length 20, actual 21"), UString::npos) << qx::ToUtf8(e.Message());
    }

    TFbQuery r(&con);
    r.SQL().SetText(u"select C_INT, C_BIG, C_DOUBLE, C_VARCHAR from ALLTYPES order by C_INT");
    r.Open();
    for (const Run& run : runs) {
        ASSERT_FALSE(r.Eof());
        UString row;
        for (int i = 0; i < 4; ++i)
            row += (i ? u"|" : u"") + (r.Fields(i)->IsNull() ? UString(u"-") : r.Fields(i)->AsString());
        EXPECT_EQ(row, run.expected);
        r.Next();
    }
    EXPECT_TRUE(r.Eof()) << "the refused row is not stored";
}
