// Field getters and parameter setters on real column types.
#include <gtest/gtest.h>

#include <cmath>

#include "db_test_support.h"
#include "platform/datetime.h"

using namespace qx;
using qx_test::FirebirdTestDb;
using qx_test::MakeConnection;

namespace {

// NaN marks a case whose float value is not checked. It is tested with std::isnan because NaN
// never compares equal to itself.
const double kSkip = std::nan("");

class Fields : public ::testing::Test {
protected:
    // Row 1 fills every column, while row 2 sets only the key, so every other column of row 2 is
    // NULL.
    void SetUp() override
    {
        db.Exec(
            {u"create table V (ID integer not null primary key, C10 char(10), VC varchar(40), SI smallint, "
             u"I integer, BI bigint, D double precision, F float, N92 numeric(9,2), N183 numeric(18,3), "
             u"DT date, TS timestamp, TM time, B boolean, M blob sub_type text, CIM_2 varchar(10))",
             u"insert into V (ID, C10, VC, SI, I, BI, D, F, N92, N183, DT, TS, TM, B, M, CIM_2) values (1, 'AB', "
             u"' yes', 5, -7, 9000000000, 2.5, 3.5, 12.35, 1234.5, '2026-03-15', '2026-03-15 10:20:30', "
             u"'10:20:30', true, 'memo', 'cim')",
             u"insert into V (ID) values (2)"});
        con = MakeConnection(db);
        con->SetConnected(true);
        q = std::make_unique<TqxSQL>(con.get());
        // The global format settings are saved and then fixed to '.' separators and a yyyy.MM.dd
        // date, so float and date texts are the same on every machine. TearDown restores the saved
        // copy.
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = u'.';
        FormatSettings().DateSeparator = u'.';
        FormatSettings().ShortDateFormat = u"yyyy.MM.dd";
    }
    void TearDown() override
    {
        q.reset();
        FormatSettings() = saved;
    }
    // Closes and reruns the select for one ID. The ASSERT returns only from this helper, so a
    // missing row fails the test but lets the caller carry on.
    void openRow(int id)
    {
        q->Close();
        q->setSqlText(u"select * from V where ID = " + IntToStr(id));
        q->ExecQuery();
        ASSERT_FALSE(q->Eof());
    }
    // Goes through getFieldByName, which raises for an unknown name instead of returning null.
    TField* f(UStringView name) { return getFieldByName(*q, name); }

    FirebirdTestDb db;
    std::unique_ptr<TqxConnection> con;
    std::unique_ptr<TqxSQL> q;
    TFormatSettings saved;
};

}  // namespace

TEST_F(Fields, ValuesOfEveryColumnKind)
{
    openRow(1);
    struct Case {
        const char16_t* field;
        const char16_t* text;
        std::int32_t integer;
        double number;
        bool truth;
    };
    // Each row lists the text, integer, float and truth value a column must give. Doubles convert
    // to integers with halves going to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The
    // CHAR(10) value reads without its padding. The VARCHAR " yes" with its leading space reads
    // false.
    const Case cases[] = {
        {u"C10", u"AB", 0, 0, true},
        {u"VC", u" yes", 0, 0, false},
        {u"SI", u"5", 5, 5, true},
        {u"I", u"-7", -7, -7, true},
        {u"D", u"2.5", 2, 2.5, true},
        {u"F", u"3.5", 4, 3.5, true},
        {u"N92", u"12.35", 12, 12.35, true},
        {u"N183", u"1234.5", 1234, 1234.5, true},
        {u"DT", u"2026.03.15", 2026, EncodeDate(2026, 3, 15), false},
        {u"B", u"True", 0, kSkip, true},
        {u"M", u"memo", 0, kSkip, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.field));
        TField* fld = f(c.field);
        EXPECT_EQ(getFieldAsString(fld), c.text);
        EXPECT_EQ(getFieldAsInteger(fld), c.integer);
        if (!std::isnan(c.number)) {
            EXPECT_DOUBLE_EQ(getFieldAsFloat(fld), c.number);
        }
        EXPECT_EQ(getFieldAsBoolean(fld), c.truth);
        EXPECT_FALSE(isFieldNull(fld));
    }
    EXPECT_EQ(getFieldAsVariant(f(u"C10")), Variant(UString(u"AB")));
    // Only the first ten characters are compared, which hold the date part in the fixture's
    // format.
    EXPECT_EQ(getFieldAsString(f(u"TS")).substr(0, 10), u"2026.03.15");
    EXPECT_TRUE(getFieldAsBoolean(f(u"TS")));
    try {
        // A BIGINT column raises when read as a boolean, and the message begins with the field
        // name.
        getFieldAsBoolean(f(u"BI"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"BI: Qx Large int field is not Integer");
    }
}

TEST_F(Fields, NullsReadAsEmptyOrZero)
{
    openRow(2);
    // Every kind of column reads NULL as an empty text, 0 and false.
    for (const char16_t* name : {u"C10", u"VC", u"I", u"N92", u"D", u"B", u"M"}) {
        SCOPED_TRACE(ToUtf8(name));
        EXPECT_TRUE(isFieldNull(f(name)));
        EXPECT_EQ(getFieldAsString(f(name)), u"");
        EXPECT_EQ(getFieldAsInteger(f(name)), 0);
        EXPECT_FALSE(getFieldAsBoolean(f(name)));
    }
    EXPECT_DOUBLE_EQ(getFieldAsFloat(f(u"VC")), 0);
    EXPECT_TRUE(getFieldAsVariant(f(u"C10")).IsNull());
}

TEST_F(Fields, TextsReadAsNumbersAndTruthValues)
{
    struct Case {
        const char16_t* text;
        std::int32_t integer;
        double number;
        bool truth;
    };
    // "12,5" gives 12 as integer but 0 as float, because the decimal separator is '.'. "$1F" reads
    // as 31 as integer. " 42 " gives 42 as integer but false as truth, and its float is not
    // checked.
    const Case cases[] = {
        {u"12,5", 12, 0, true},  {u"12.5", 12, 12.5, true}, {u" 42 ", 42, kSkip, false}, {u"$1F", 31, 0, true},
        {u"Yes", 0, 0, true},    {u"true", 0, 0, true},     {u"1", 1, 1, true},          {u"no", 0, 0, false},
        {u"false", 0, 0, false}, {u"0", 0, 0, false},       {u"-3x", 3, 0, true},        {u"Nem", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        // Each text is written into row 2 through a parameter and the row is read again, so the
        // conversions run on a value fetched from the server.
        TqxSQL w(con.get());
        w.setSqlText(u"update V set VC = :VC where ID = 2");
        setParamAsString(w.ParamByName(u"VC"), c.text);
        w.ExecQuery();
        openRow(2);
        EXPECT_EQ(getFieldAsInteger(f(u"VC")), c.integer);
        if (!std::isnan(c.number)) {
            EXPECT_DOUBLE_EQ(getFieldAsFloat(f(u"VC")), c.number);
        }
        EXPECT_EQ(getFieldAsBoolean(f(u"VC")), c.truth);
    }
}

TEST_F(Fields, FieldsAreFoundByNameWithOneFallbackSpelling)
{
    openRow(1);
    // A blank name finds nothing, and the lookup for cim2 finds the column CIM_2.
    EXPECT_EQ(getFieldByName(*q, u"  "), nullptr);
    EXPECT_EQ(getFieldByName(*q, u"cim2")->FieldName(), u"CIM_2");
    EXPECT_EQ(findFieldByName(q.get(), u"NOPE"), nullptr);
    // The query's name becomes the prefix of the not-found error message.
    q->SetName(u"QrS");
    try {
        getFieldByName(*q, u"ADAT");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"QrS: Field 'ADAT' not found");
    }
    // The name is trimmed and matched regardless of case. VC comes after ID and C10, so its index
    // is 2.
    EXPECT_EQ(getFieldIndex(q.get(), u" vc "), 2);
    StringList l{u"old"};
    // The true argument replaces the list rather than appending to it, so "old" is gone.
    columnToStrings(*q, u"C10", l, true);
    EXPECT_EQ(l, (StringList{u"AB"}));
}

TEST_F(Fields, ParametersKeepTheTypeTheyHave)
{
    TqxSQL w(con.get());
    w.setSqlText(u"insert into V (ID, VC, SI, N92, DT) values (:ID, :VC, :SI, :N92, :DT)");
    TFbParam& vc = w.ParamByName(u"VC");
    setParamAsString(vc, u"x");
    // An integer set on a parameter that is already a string keeps ftString, and the column stores
    // the text "42".
    setParamAsInteger(vc, 42);
    EXPECT_EQ(vc.DataType(), ftString);
    TFbParam& id = w.ParamByName(u"ID");
    setParamAsInteger(id, 3);
    EXPECT_EQ(id.DataType(), ftInteger);
    TFbParam& si = w.ParamByName(u"SI");
    si.SetDataType(ftSmallint);
    setParamAsInteger(si, 12);
    EXPECT_EQ(si.DataType(), ftSmallint);
    TFbParam& n = w.ParamByName(u"N92");
    // Typing the parameter as ftBCD before setting a float keeps ftBCD, and 7.25 reads back
    // exactly.
    n.SetDataType(ftBCD);
    setParamAsFloat(n, 7.25);
    EXPECT_EQ(n.DataType(), ftBCD);
    w.ParamByName(u"DT").SetAsDate(EncodeDate(2026, 1, 31));
    w.ExecQuery();

    openRow(3);
    EXPECT_EQ(getFieldAsString(f(u"VC")), u"42");
    EXPECT_EQ(getFieldAsInteger(f(u"SI")), 12);
    EXPECT_DOUBLE_EQ(getFieldAsFloat(f(u"N92")), 7.25);
    EXPECT_EQ(getFieldAsString(f(u"DT")), u"2026.01.31");
    EXPECT_EQ(getParamAsString(vc), u"42");

    // An untyped parameter takes its type from the setter: a float gives ftFloat.
    TFbParam untyped(u"P");
    setParamAsFloat(untyped, 1.5);
    EXPECT_EQ(untyped.DataType(), ftFloat);
}

TEST_F(Fields, HungarianTextRoundTripsInWin1250)
{
    const UString text = U("árvíztűrő tükörfúrógép ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
    TqxSQL w(con.get());
    w.setSqlText(u"update V set M = :M, VC = :VC where ID = 1");
    // The text is 45 characters long (two words of 22 and a space), so Copy keeps the first 40 to
    // fit VARCHAR(40), while the blob takes it whole.
    setParamAsString(w.ParamByName(u"VC"), Copy(text, 1, 40));
    setParamAsString(w.ParamByName(u"M"), text);
    w.ExecQuery();
    openRow(1);
    EXPECT_EQ(getFieldAsString(f(u"VC")), Copy(text, 1, 40));
    EXPECT_EQ(getFieldAsString(f(u"M")), text);
    // The match on the server shows that the stored bytes are the WIN1250 form of the letters, not
    // just something the client reads back unchanged.
    EXPECT_EQ(qx_test::QueryInt(db, U("select count(*) from V where VC starting with 'árvíztűrő'")), 1);
}

TEST(ExactDecimals, NumericValuesStayExactThroughVariantsAndParameters)
{
    FirebirdTestDb db;
    db.Exec({u"create table N (ID integer not null primary key, A numeric(18,4), B decimal(18,2))",
             u"insert into N values (1, 12345678901234.5678, 1234567890123456.78)",
             u"create table COPY_N (ID integer, A numeric(18,4), B decimal(18,2))"});
    auto con = MakeConnection(db);
    con->SetConnected(true);
    TqxSQL src(con.get());
    src.setSqlText(u"select ID, A, B from N");
    src.ExecQuery();
    const Variant a = getFieldAsVariant(getFieldByName(src, u"A"));
    ASSERT_NE(a.Decimal(), nullptr);
    // 18 significant digits are more than a double holds exactly, so the variant must carry the
    // unscaled integer with scale 4.
    EXPECT_EQ(a.Decimal()->Unscaled, 123456789012345678LL);
    EXPECT_EQ(a.Decimal()->Scale, 4);
    EXPECT_EQ(a.AsString(), u"12345678901234.5678");

    // Parameters filled from the fields go to the server exactly.
    TqxSQL ins(con.get());
    ins.setSqlText(u"insert into COPY_N (ID, A, B) values (:ID, :A, :B)");
    // Fills each parameter from the source field of the same name, so A and B reach the server as
    // exact decimals.
    ins.autoFillParams(&src);
    ins.ExecQuery();
    src.Close();
    EXPECT_EQ(qx_test::QueryText(db, u"select cast(A as varchar(30)) from COPY_N"), u"12345678901234.5678");
    EXPECT_EQ(qx_test::QueryText(db, u"select cast(B as varchar(30)) from COPY_N"), u"1234567890123456.78");

    // A double given to a NUMERIC parameter goes scaled to the column's scale.
    TqxSQL upd(con.get());
    upd.setSqlText(u"update COPY_N set A = :A");
    // 0.1 + 0.2 as a double is slightly above 0.3. Scaled to the column's four places it is stored
    // as 0.3000.
    upd.ParamByName(u"A").SetAsBCD(0.1 + 0.2);
    upd.ExecQuery();
    EXPECT_EQ(qx_test::QueryText(db, u"select cast(A as varchar(30)) from COPY_N"), u"0.3000");
}

TEST(ExactDecimals, VariantDecimalConversions)
{
    struct Case {
        Variant value;
        int scale;
        std::int64_t unscaled;
    };
    // FromDecimal takes the unscaled value and the scale, so 12345 with scale 3 is 12.345. Halves
    // go to the even digit: 12.345 becomes 1234 and 12.355 becomes 1236. The double 2.675 is
    // rounded from its shortest text "2.675", which gives 268.
    const Case cases[] = {
        {Variant::FromDecimal(12345, 2), 4, 1234500},  // longer scale: exact
        {Variant::FromDecimal(12345, 3), 2, 1234},     // 12.345 -> 12.34 (half to even)
        {Variant::FromDecimal(12355, 3), 2, 1236},     // 12.355 -> 12.36
        {Variant::FromDecimal(-12345, 3), 2, -1234},
        {Variant(7), 2, 700},
        {Variant(2.675), 2, 268},  // shortest text "2.675"
        {Variant(1e40), 0, 0},     // does not fit 128 bits: raises (checked below)
        {Variant(u"-3.14159"), 3, -3142},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.value.AsString()));
        // The 1e40 case is picked out by its type and value and is expected to raise instead of
        // giving a result.
        if (c.value.Type() == VarType::Double && c.value.AsFloat() == 1e40) {
            EXPECT_THROW(c.value.AsDecimal(c.scale), EVariantError);
            continue;
        }
        EXPECT_EQ(c.value.AsDecimal(c.scale).Unscaled, c.unscaled);
    }
    EXPECT_EQ(Variant::FromDecimal(-5, 1).AsString(), u"-0.5");
    // 2.5 and 3.5 become 2 and 4, the same half-to-even rule as above.
    EXPECT_EQ(Variant::FromDecimal(25, 1).AsInteger(), 2);
    EXPECT_EQ(Variant::FromDecimal(35, 1).AsInteger(), 4);
}
