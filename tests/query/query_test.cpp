// The client-dataset query on a real embedded database: opening, fetching on
// demand, navigation, searching, and changes written back and seen by a
// second connection.
#include "query_test_support.h"

using namespace qx;
using qx_test::Str;

namespace {

class QueryTest : public qx_test::QueryFixture {
protected:
    void SetUp() override
    {
        QueryFixture::SetUp();
        Exec(
            {u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NEV VARCHAR(40) NOT NULL, AR NUMERIC(15,2), "
             u"NAP DATE, MEGJ VARCHAR(20))",
             u"CREATE TABLE NOKEY (A INTEGER, B VARCHAR(10))"});
        // 23 rows: ID 1..23, NEV 'N01'..'N23', AR ID * 1.25
        Exec(
            {u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 23) DO BEGIN "
             u"INSERT INTO T (ID, NEV, AR, NAP) VALUES (:I, 'N' || LPAD(:I, 2, '0'), :I * 1.25, DATE '2026-01-01' + "
             u":I); "
             u"I = I + 1; END END"});
    }
};

TEST(HungarianText, OrderOfWords)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"csak", "cukor", 1},   {"cukor", "csak", -1}, {"ír", "ir", 1},      {"ír", "is", 1},
        {"ir", "ír", -1},       {"alma", "alma", 0},   {"alma", "Alma", -1}, {"ab", "abc", -1},
        {"szép", "sziget", -1}, {"zsák", "zab", 1},    {"a+b", "a_b", -1},
    };
    for (const auto& c : cases) {
        const int r = compareHungarianText(U(c.a), U(c.b));
        const int s = r < 0 ? -1 : (r > 0 ? 1 : 0);
        EXPECT_EQ(s, c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(QueryTest, FetchesOnDemandAndNavigates)
{
    auto q = Open(u"SELECT ID, NEV, AR FROM T ORDER BY ID");
    EXPECT_EQ(q->getStateStr(), u"dsBrowse");
    EXPECT_EQ(q->RecordCount(), 5);  // one packet
    EXPECT_EQ(q->RecNo(), 1);
    EXPECT_EQ(Str(*q, u"NEV"), u"N01");
    q->MoveBy(5);
    EXPECT_EQ(q->RecNo(), 6);
    EXPECT_EQ(q->RecordCount(), 10);
    EXPECT_EQ(Str(*q, u"AR"), u"7.5");
    const auto mark = q->GetBookmark();
    q->Last();
    EXPECT_EQ(q->RecordCount(), 23);
    EXPECT_TRUE(q->Eof());
    EXPECT_EQ(Str(*q, u"ID"), u"23");
    q->Prior();
    EXPECT_EQ(Str(*q, u"ID"), u"22");
    q->GotoBookmark(mark);
    EXPECT_EQ(Str(*q, u"ID"), u"6");
    q->First();
    EXPECT_TRUE(q->Bof());
    q->Prior();
    EXPECT_TRUE(q->Bof());
    EXPECT_EQ(q->RecNo(), 1);
    q->SetRecNo(100);  // beyond the end: dropped
    q->SetActive(false);
    EXPECT_EQ(q->RecNo(), 0);
    EXPECT_EQ(q->RecordCount(), 0);
    EXPECT_EQ(q->getStateStr(), u"dsInactive");
}

TEST_F(QueryTest, FetchAllAndRowsAffected)
{
    auto q = Open(u"SELECT ID FROM T");
    q->fetchAll();
    EXPECT_EQ(q->RecordCount(), 23);
    EXPECT_EQ(q->PacketRecords(), 5);
    EXPECT_EQ(q->RowsAffected(), 23);
    q->setSQL(u"UPDATE T SET MEGJ = 'x' WHERE ID < 4");
    q->open();
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(q->RowsAffected(), 3);
    EXPECT_EQ(Other(u"SELECT COUNT(*) FROM T WHERE MEGJ = 'x'"), u"3");
}

TEST_F(QueryTest, OpenWithoutDatabaseOrConnection)
{
    TqxQuery q;
    q.setSQL(u"SELECT 1 FROM RDB$DATABASE");
    try {
        q.open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"TqxQuery : database missing! ");
    }
    TqxDatabase idle;
    q.SetName(u"qrX");
    q.setDatabase(&idle);
    try {
        q.SetActive(true);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), U("Nincs kapcsolat az adatbázissal!\r\nAdatkészlet objektum neve: qrX"));
    }
    EXPECT_THROW(TqxQuery::createAndOpen(fDb.get(), u"SELECT NOPE FROM T"), Exception);
}

TEST_F(QueryTest, ChangingSqlOfAnOpenQueryClosesItAndEmptiesItsParameters)
{
    auto q = fDb->createQxQuery(nullptr, u"SELECT ID FROM T WHERE ID > :LO AND ID < :HI");
    q->ParamByName(u"LO").SetAsInteger(3);
    q->ParamByName(u"HI").SetAsInteger(7);
    q->open();
    EXPECT_EQ(q->RecordCount(), 3);
    q->SQL().SetText(u"SELECT ID FROM T WHERE ID > :LO");
    EXPECT_FALSE(q->Active());
    ASSERT_EQ(q->Params().Count(), 1);
    EXPECT_TRUE(q->Params()[0].IsNull());
    // A closed query keeps the values of parameters that stay.
    q->ParamByName(u"LO").SetAsInteger(20);
    q->SQL().SetText(u"SELECT ID FROM T WHERE ID > :LO ORDER BY ID");
    EXPECT_EQ(q->ParamByName(u"LO").AsInteger(), 20);
    q->open();
    EXPECT_EQ(q->RecordCount(), 3);
}

TEST_F(QueryTest, LocateAndLookup)
{
    auto q = Open(u"SELECT ID, NEV, AR FROM T ORDER BY NEV");
    q->MoveBy(2);
    EXPECT_FALSE(q->Locate(u"NEV", Variant(u"NINCS")));
    EXPECT_EQ(Str(*q, u"ID"), u"3");  // stayed
    EXPECT_TRUE(q->Locate(u"NEV", Variant(u"n17"), TLocateOptions{true, false}));
    EXPECT_EQ(Str(*q, u"ID"), u"17");
    EXPECT_TRUE(q->Locate(u"ID;NEV", std::vector<Variant>{Variant(21), Variant(u"N21")}));
    EXPECT_EQ(q->RecNo(), 21);
    EXPECT_TRUE(q->Locate(u"AR", Variant(u"5")));  // converted to the key's type
    EXPECT_EQ(Str(*q, u"ID"), u"4");
    auto r = q->Lookup(u"ID", {Variant(9)}, u"NEV;AR");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].AsString(), u"N09");
    EXPECT_EQ(Str(*q, u"ID"), u"4");  // position kept
    EXPECT_TRUE(q->Lookup(u"ID", {Variant(99)}, u"NEV").empty());
    EXPECT_TRUE(q->Locate(u"NEV", Variant(u"N1"), TLocateOptions{false, true}));
    EXPECT_EQ(Str(*q, u"ID"), u"10");
    EXPECT_TRUE(q->LocateNext(u"NEV", {Variant(u"N1")}, TLocateOptions{false, true}));
    EXPECT_EQ(Str(*q, u"ID"), u"11");
}

TEST_F(QueryTest, LocateNearest)
{
    Exec({u"CREATE TABLE W (SZO VARCHAR(20), N INTEGER)", u"INSERT INTO W VALUES ('alma', 1)",
          u"INSERT INTO W VALUES ('cukor', 2)", u"INSERT INTO W VALUES ('csak', 3)",
          u"INSERT INTO W VALUES ('dinnye', 4)"});
    auto q = Open(u"SELECT SZO, N FROM W ORDER BY N");
    q->Last();
    // Partial key "ce" is missing: the first row whose text is not below it
    // is cukor; the answer is false and the dataset stays there.
    bool nearest = true;
    EXPECT_FALSE(q->Locate(u"SZO", {Variant(u"ce")}, TLocateOptions{false, true}, nearest));
    EXPECT_TRUE(nearest);
    EXPECT_EQ(Str(*q, u"SZO"), u"cukor");
    // Partial key "cs" matches csak exactly.
    EXPECT_TRUE(q->LocateNearest(u"SZO", {Variant(u"cs")}, TLocateOptions{false, true}));
    EXPECT_EQ(Str(*q, u"SZO"), u"csak");
    // An exact key is found.
    EXPECT_TRUE(q->LocateNearest(u"SZO", {Variant(u"cukor")}));
    EXPECT_EQ(Str(*q, u"N"), u"2");
    // A key beyond every row: nothing found, the row stays.
    nearest = true;
    EXPECT_FALSE(q->Locate(u"SZO", {Variant(u"zzz")}, {}, nearest));
    EXPECT_FALSE(nearest);
    EXPECT_EQ(Str(*q, u"N"), u"2");
}

// NUMERIC values are compared exactly: neighbours that one double cannot
// tell apart are found and ordered by their digits.
TEST_F(QueryTest, LocateByAnExactDecimalKey)
{
    Exec({u"CREATE TABLE D (ID INTEGER, V NUMERIC(18,4))", u"INSERT INTO D VALUES (1, 12345678901234.5677)",
          u"INSERT INTO D VALUES (2, 12345678901234.5678)", u"INSERT INTO D VALUES (3, 12345678901234.5680)"});
    auto q = Open(u"SELECT ID, V FROM D ORDER BY V");
    const Variant key = Variant::FromDecimal(123456789012345678LL, 4);
    EXPECT_TRUE(q->Locate(u"V", key));
    EXPECT_EQ(Str(*q, u"ID"), u"2");
    q->First();
    bool nearest = true;
    EXPECT_FALSE(q->Locate(u"V", {Variant::FromDecimal(123456789012345679LL, 4)}, {}, nearest));
    EXPECT_TRUE(nearest);
    EXPECT_EQ(Str(*q, u"ID"), u"3");
    EXPECT_TRUE(q->Locate(u"V", Variant::FromDecimal(1234567890123456800LL, 5)));  // equal at another scale
    EXPECT_EQ(Str(*q, u"ID"), u"3");
    q->First();
    EXPECT_TRUE(q->Locate(u"V", Variant::FromDecimal(12345678901234568LL, 3)));  // .5677 is not rounded to it
    EXPECT_EQ(Str(*q, u"ID"), u"3");
    EXPECT_TRUE(q->Locate(u"V", Variant(u"12345678901234.5678")));  // text is read at the field's scale
    EXPECT_EQ(Str(*q, u"ID"), u"2");
}

TEST_F(QueryTest, LocateNearestWithSeveralKeysFollowsTheOrderByItems)
{
    // ORDER BY NAP DESC, ID: keys given as (ID, NAP) match the items by name.
    auto q = Open(u"SELECT ID, NAP FROM T WHERE ID IN (3, 5, 8, 13) ORDER BY NAP DESC, ID");
    q->fetchAll();
    // Rows in order: 13, 8, 5, 3 (dates descending). The first row at or
    // past NAP = 2026-01-07 (descending) is ID 5 (2026-01-06).
    bool nearest = true;
    EXPECT_FALSE(q->Locate(u"NAP", {Variant::FromDate(EncodeDate(2026, 1, 7))}, {}, nearest));
    EXPECT_TRUE(nearest);
    EXPECT_EQ(Str(*q, u"ID"), u"5");
    nearest = true;
    EXPECT_TRUE(q->Locate(u"ID;NAP", {Variant(8), Variant::FromDate(EncodeDate(2026, 1, 9))}, {}, nearest));
    EXPECT_EQ(Str(*q, u"ID"), u"8");
}

}  // namespace
