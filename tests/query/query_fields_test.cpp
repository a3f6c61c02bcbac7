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
        Exec({u"CREATE TABLE TYPES (C_BLOB BLOB SUB_TYPE BINARY, C_MEMO BLOB SUB_TYPE TEXT, C_DATE DATE, "
              u"C_DOUBLE DOUBLE PRECISION, C_FLOAT FLOAT, C_BIG BIGINT, C_NUM NUMERIC(15,2), C_INT INTEGER, "
              u"C_SMALL SMALLINT, C_CHAR CHAR(5), C_VARCHAR VARCHAR(40), C_TIME TIME, C_STAMP TIMESTAMP, "
              u"C_BOOL BOOLEAN)",
              u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(40), AR NUMERIC(15,2), MEGJ VARCHAR(20))",
              u"INSERT INTO T VALUES (1, 'alma', 12.5, 'első')", u"INSERT INTO T VALUES (2, 'körte', 3.25, NULL)"});
    }
    TqxDbStructureInfo& Info() { return *fDb->DbStructureInfo(); }
    std::unique_ptr<TqxQuery> Closed(UStringView sql)
    {
        return fDb->createQxQuery(nullptr, UString(sql));
    }
};

TEST_F(QueryFieldsTest, EachColumnTypeGivesItsFieldClass)
{
    struct Case {
        const char16_t* column;
        const char16_t* className;
    } cases[] = {
        {u"C_BLOB", u"TBlobField"},     {u"C_MEMO", u"TMemoField"},         {u"C_DATE", u"TDateField"},
        {u"C_DOUBLE", u"TFloatField"},  {u"C_FLOAT", u"TFloatField"},       {u"C_BIG", u"TLargeintField"},
        {u"C_NUM", u"TFMTBCDField"},    {u"C_INT", u"TIntegerField"},       {u"C_SMALL", u"TSmallintField"},
        {u"C_CHAR", u"TStringField"},   {u"C_VARCHAR", u"TStringField"},    {u"C_TIME", u"TTimeField"},
        {u"C_STAMP", u"TDateTimeField"},
    };
    auto q = Closed(u"SELECT * FROM TYPES");
    for (const Case& c : cases) {
        TField* f = Info().createTField(*q, u"types", c.column);
        ASSERT_NE(f, nullptr) << ToUtf8(c.column);
        EXPECT_EQ(f->ClassName(), c.className) << ToUtf8(c.column);
        EXPECT_EQ(f->FieldName(), c.column);
        EXPECT_EQ(q->FindField(c.column), f);
    }
    EXPECT_EQ(q->FieldByName(u"C_VARCHAR")->Size(), 40);
    EXPECT_EQ(q->FieldByName(u"C_CHAR")->Size(), 5);
}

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
    q->addFieldsByStr(u"", u"ID");   // blank table: nothing
    q->addFieldsByStr(u"T", u" ");   // blank list: nothing
    EXPECT_EQ(q->FieldCount(), 0);
    // Unknown names and names already added are left out.
    q->addFieldsByStr(u"t", u"ID, nev,NINCS, ID");
    q->addFieldsByStr(u"T", u"NEV,AR");
    ASSERT_EQ(q->FieldCount(), 3);
    EXPECT_EQ(q->Fields(0)->FieldName(), u"ID");
    EXPECT_EQ(q->Fields(1)->FieldName(), u"nev");
    EXPECT_EQ(q->Fields(2)->FieldName(), u"AR");

    q->open();
    EXPECT_EQ(q->FieldCount(), 3);  // MEGJ of the SELECT is not shown
    EXPECT_EQ(q->FindField(u"MEGJ"), nullptr);
    EXPECT_EQ(Str(*q, u"NEV"), u"alma");
    EXPECT_EQ(Str(*q, u"AR"), u"12.5");
    q->Next();
    EXPECT_EQ(Str(*q, u"AR"), u"3.25");
    q->Edit();
    q->SetFieldValue(u"NEV", Variant(U("szilva")));
    q->SetFieldValue(u"AR", Variant(4.75));
    q->Post();
    EXPECT_EQ(Other(u"SELECT NEV || '|' || AR || '|' || COALESCE(MEGJ, '-') FROM T WHERE ID = 2"), U("szilva|4.75|-"));

    q->Close();
    EXPECT_EQ(q->FieldCount(), 3);  // the fields stay while closed
    q->open();
    EXPECT_EQ(q->RecordCount(), 2);
    q->Last();
    EXPECT_EQ(Str(*q, u"NEV"), U("szilva"));
}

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

TEST_F(QueryFieldsTest, FieldsAreAddedOnlyWhileClosed)
{
    auto q = Closed(u"SELECT * FROM T");
    q->open();
    EXPECT_THROW(Info().createTField(*q, u"T", u"NEV"), EDatabaseError);
    EXPECT_EQ(q->FieldCount(), 4);
}

}  // namespace
