// Fields made from a table's column types before the query opens: the field
// class per column type, and a query that then shows only those fields.
#include "dbinfo/qx_db_structure_info.h"
#include "query_test_support.h"

using namespace qx;
using qx_test::Str;

namespace {

class QueryFieldsTest : public qx_test::QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        Exec(
            {u"CREATE TABLE TYPES (C_BLOB BLOB SUB_TYPE BINARY, C_MEMO BLOB SUB_TYPE TEXT, C_DATE DATE, "
             u"C_DOUBLE DOUBLE PRECISION, C_FLOAT FLOAT, C_BIG BIGINT, C_NUM NUMERIC(15,2), C_INT INTEGER, "
             u"C_SMALL SMALLINT, C_CHAR CHAR(5), C_VARCHAR VARCHAR(40), C_TIME TIME, C_STAMP TIMESTAMP, "
             u"C_BOOL BOOLEAN)",
             u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(40), AR NUMERIC(15,2), MEGJ VARCHAR(20))",
             u"INSERT INTO T VALUES (1, 'alma', 12.5, 'első')", u"INSERT INTO T VALUES (2, 'körte', 3.25, NULL)"});
    }
    // Returns the structure-info object of the fixture's database; it is the object that builds
    // fields from a table's column types.
    TqxDbStructureInfo& Info() { return *fDb->DbStructureInfo(); }
    // Creates the query without opening it, so the tests can add fields before the first open.
    std::unique_ptr<TqxQuery> Closed(UStringView sql) { return fDb->createQxQuery(nullptr, UString(sql)); }
};

// Each created field is found again through FindField, so createTField also adds the field to the
// query. C_BOOL is left out here because the next test expects it to raise.
TEST_F(QueryFieldsTest, EachColumnTypeGivesItsFieldClass)
{
    struct Case {
        const char16_t* column;
        const char16_t* className;
    } cases[] = {
        {u"C_BLOB", u"TBlobField"},      {u"C_MEMO", u"TMemoField"},      {u"C_DATE", u"TDateField"},
        {u"C_DOUBLE", u"TFloatField"},   {u"C_FLOAT", u"TFloatField"},    {u"C_BIG", u"TLargeintField"},
        {u"C_NUM", u"TFMTBCDField"},     {u"C_INT", u"TIntegerField"},    {u"C_SMALL", u"TSmallintField"},
        {u"C_CHAR", u"TStringField"},    {u"C_VARCHAR", u"TStringField"}, {u"C_TIME", u"TTimeField"},
        {u"C_STAMP", u"TDateTimeField"},
    };
    auto q = Closed(u"SELECT * FROM TYPES");
    for (const Case& c : cases) {
        // The table is named in lower case and the fields are still built.
        TField* f = Info().createTField(*q, u"types", c.column);
        ASSERT_NE(f, nullptr) << ToUtf8(c.column);
        EXPECT_EQ(f->ClassName(), c.className) << ToUtf8(c.column);
        EXPECT_EQ(f->FieldName(), c.column);
        EXPECT_EQ(q->FindField(c.column), f);
    }
    // Size follows the declared length: 40 for VARCHAR(40) and 5 for CHAR(5).
    EXPECT_EQ(q->FieldByName(u"C_VARCHAR")->Size(), 40);
    EXPECT_EQ(q->FieldByName(u"C_CHAR")->Size(), 5);
}

// The message ends with the column's type name, so a column the table lacks gives the same text
// with nothing after the colon. Neither failure leaves a field behind.
TEST_F(QueryFieldsTest, UnmappedTypeOrMissingColumnRaisesAndAddsNothing)
{
    auto q = Closed(u"SELECT * FROM TYPES");
    struct Case {
        const char16_t* column;
        const char* message;
    } cases[] = {{u"C_BOOL", "TIpus nemtalálható:BOOLEAN"}, {u"NINCS", "TIpus nemtalálható:"}};
    for (const Case& c : cases) {
        try {
            Info().createTField(*q, u"TYPES", c.column);
            ADD_FAILURE() << "no error for " << ToUtf8(c.column);
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), U(c.message));
        }
    }
    EXPECT_EQ(q->FieldCount(), 0);
}

TEST_F(QueryFieldsTest, AddedFieldsAreTheOnlyOnesAndWriteBack)
{
    auto q = Closed(u"SELECT * FROM T ORDER BY ID");
    // The table name comes first and the comma-separated field list second.
    q->addFieldsByStr(u"", u"ID");  // blank table: nothing
    q->addFieldsByStr(u"T", u" ");  // blank list: nothing
    EXPECT_EQ(q->FieldCount(), 0);
    // Unknown names and names already added are left out.
    q->addFieldsByStr(u"t", u"ID, nev,NINCS, ID");
    q->addFieldsByStr(u"T", u"NEV,AR");
    ASSERT_EQ(q->FieldCount(), 3);
    EXPECT_EQ(q->Fields(0)->FieldName(), u"ID");
    EXPECT_EQ(q->Fields(1)->FieldName(), u"nev");
    EXPECT_EQ(q->Fields(2)->FieldName(), u"AR");

    // The open binds the result to the added fields only, so the SELECT's extra column gets no
    // field.
    q->open();
    EXPECT_EQ(q->FieldCount(), 3);  // MEGJ of the SELECT is not shown
    EXPECT_EQ(q->FindField(u"MEGJ"), nullptr);
    EXPECT_EQ(Str(*q, u"NEV"), u"alma");
    // The NUMERIC(15,2) value 12.50 is shown without its trailing zero.
    EXPECT_EQ(Str(*q, u"AR"), u"12.5");
    q->Next();
    EXPECT_EQ(Str(*q, u"AR"), u"3.25");
    q->Edit();
    q->SetFieldValue(u"NEV", Variant(U("szilva")));
    q->SetFieldValue(u"AR", Variant(4.75));
    q->Post();
    // MEGJ was not among the fields, so the write leaves its NULL in place, shown here as '-'.
    EXPECT_EQ(Other(u"SELECT NEV || '|' || AR || '|' || COALESCE(MEGJ, '-') FROM T WHERE ID = 2"), U("szilva|4.75|-"));

    q->Close();
    // Closing keeps persistent fields; only the rows go.
    EXPECT_EQ(q->FieldCount(), 3);  // the fields stay while closed
    q->open();
    EXPECT_EQ(q->RecordCount(), 2);
    q->Last();
    EXPECT_EQ(Str(*q, u"NEV"), U("szilva"));
}

// A persistent field that the SELECT does not return makes the open raise. The query stays closed
// and keeps both fields.
TEST_F(QueryFieldsTest, FieldMissingFromTheResultStopsTheOpen)
{
    auto q = Closed(u"SELECT ID FROM T");
    q->addFieldsByStr(u"T", u"ID,MEGJ");
    try {
        q->open();
        ADD_FAILURE() << "opened without the MEGJ column";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find(u"Field 'MEGJ' not found"), UString::npos) << e.what();
    }
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->FieldCount(), 2);
}

TEST_F(QueryFieldsTest, ScaledIntegerColumnsGiveExactDecimalFields)
{
    // Stored as SMALLINT, INTEGER and BIGINT with decimals.
    Exec(
        {u"CREATE TABLE N (ID INTEGER NOT NULL PRIMARY KEY, A NUMERIC(9,2), B NUMERIC(4,1), C NUMERIC(18,4), "
         u"D DECIMAL(9,2), E DECIMAL(18,4))",
         u"INSERT INTO N VALUES (1, 7.25, 3.5, 12345678901234.5678, -0.05, 1.0001)"});
    // The fields are created from the catalogue before the open, so their precision and scale come
    // from the column declarations and not from a fetched row.
    auto q = Closed(u"SELECT * FROM N");
    q->addFieldsByStr(u"N", u"ID,A,B,C,D,E");
    struct Case {
        const char16_t* field;
        int precision, scale;
        const char16_t* read;     // as read
        const char16_t* written;  // written, then read by another connection
        const char16_t* back;
    } cases[] = {
        {u"A", 9, 2, u"7.25", u"7.35", u"7.35"},
        {u"B", 4, 1, u"3.5", u"-2.5", u"-2.5"},
        {u"C", 18, 4, u"12345678901234.5678", u"98765432109876.5432", u"98765432109876.5432"},
        {u"D", 9, 2, u"-0.05", u"0.01", u"0.01"},
        {u"E", 18, 4, u"1.0001", u"2.0002", u"2.0002"},
    };
    for (const Case& c : cases) {
        // The cast must succeed for every scaled column, whatever its storage width.
        const auto* f = dynamic_cast<const TBCDField*>(q->FieldByName(c.field));
        ASSERT_NE(f, nullptr) << ToUtf8(c.field) << " is " << ToUtf8(q->FieldByName(c.field)->ClassName());
        EXPECT_EQ(f->ClassName(), u"TFMTBCDField");
        EXPECT_EQ(f->Precision(), c.precision) << ToUtf8(c.field);
        EXPECT_EQ(f->Scale(), c.scale) << ToUtf8(c.field);
    }
    q->open();
    q->Edit();
    for (const Case& c : cases) {
        EXPECT_EQ(Str(*q, c.field), c.read) << ToUtf8(c.field);
        // Values are set as text. C's 18 significant digits are more than a double can hold
        // exactly, so text avoids rounding.
        q->SetFieldValue(c.field, Variant(UString(c.written)));
    }
    q->Post();
    for (const Case& c : cases) {
        // The second connection casts to VARCHAR(30), so the comparison uses the server's own text
        // form of the stored value.
        EXPECT_EQ(Other(u"SELECT CAST(" + UString(c.field) + u" AS VARCHAR(30)) FROM N"), c.back) << ToUtf8(c.field);
        EXPECT_EQ(Str(*q, c.field), c.back) << ToUtf8(c.field);
    }
}

// The open checks each persistent field against its result column. A NUMERIC(15,2) value does not
// fit any integer kind, while NUMERIC(9,0) does fit ftInteger. A DATE fits ftDateTime but not
// ftTime.
TEST_F(QueryFieldsTest, AFieldThatCannotHoldItsColumnStopsTheOpen)
{
    Exec(
        {u"CREATE TABLE H (I INTEGER, S SMALLINT, N NUMERIC(15,2), N0 NUMERIC(9,0), TS TIMESTAMP, D DATE, "
         u"V VARCHAR(10))",
         u"INSERT INTO H VALUES (1, 2, 7.25, 5, TIMESTAMP '2026-03-15 10:20:30', DATE '2026-03-15', 'abc')"});
    struct Case {
        const char16_t* column;
        TFieldType kind;
        bool holds;
    } cases[] = {
        {u"N", ftInteger, false}, {u"N", ftLargeint, false}, {u"N", ftSmallint, false}, {u"I", ftSmallint, false},
        {u"TS", ftDate, false},   {u"TS", ftTime, false},    {u"V", ftInteger, false},  {u"D", ftTime, false},
        {u"N", ftFMTBcd, true},   {u"N", ftFloat, true},     {u"I", ftLargeint, true},  {u"S", ftInteger, true},
        {u"N0", ftInteger, true}, {u"D", ftDateTime, true},  {u"TS", ftDateTime, true}, {u"V", ftString, true},
        {u"I", ftString, true},   {u"I", ftFMTBcd, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.column) + " as " + ToUtf8(FieldTypeName(c.kind)));
        // A new query is made for each case, so a field from one case never carries over to the
        // next.
        auto q = Closed(u"SELECT * FROM H");
        q->AddPersistentField(CreateField(q.get(), c.column, c.kind));
        if (c.holds) {
            q->open();
            EXPECT_TRUE(q->Active());
            continue;
        }
        try {
            q->open();
            ADD_FAILURE() << "opened";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().find(u"Type mismatch for field '" + UString(c.column) + u"'"), UString::npos)
                << ToUtf8(e.Message());
        }
        EXPECT_FALSE(q->Active());
    }
}

// After the open the query holds all 4 columns of T. createTField raises on an open query and
// leaves that count unchanged.
TEST_F(QueryFieldsTest, FieldsAreAddedOnlyWhileClosed)
{
    auto q = Closed(u"SELECT * FROM T");
    q->open();
    EXPECT_THROW(Info().createTField(*q, u"T", u"NEV"), EDatabaseError);
    EXPECT_EQ(q->FieldCount(), 4);
}

}  // namespace
