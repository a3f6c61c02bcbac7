// Table field lists read from a real embedded Firebird database, and the
// parser's and parameter analysis's results that depend on them.
#include <gtest/gtest.h>

#include <memory>

#include "platform/fbclient/fbclient.h"
#include "sql/sql_dialects.h"
#include "test_support/firebird_test_db.h"

using namespace qx;

namespace {

// The import's tables in a fresh database, and a parser whose catalogue
// queries run on a client connection to it.
class CatalogueTest : public testing::Test {
protected:
    // SetUpTestSuite runs once for the whole suite, so every test shares these four tables. The
    // two UZA rows are what openSql counts in FieldListIsReadOncePerTable.
    static void SetUpTestSuite()
    {
        db = std::make_unique<qx_test::FirebirdTestDb>();
        db->Exec({u"CREATE TABLE USERCNF (NEV VARCHAR(40) NOT NULL, ADAT VARCHAR(250))",
                  u"CREATE TABLE UZA_APEH (UZA_ID INTEGER NOT NULL, UZA_MEGNEV VARCHAR(40))",
                  u"CREATE TABLE UZA (UZAID INTEGER NOT NULL, UZANEV VARCHAR(40), PIACI_ARAS SMALLINT)",
                  u"CREATE TABLE UZAAR (UZAID INTEGER NOT NULL, DATUM DATE NOT NULL, UZAAR NUMERIC(9,2), "
                  u"JELLEG CHAR(1), UZANEV VARCHAR(40), MEGJ VARCHAR(100))",
                  u"INSERT INTO UZA (UZAID, UZANEV, PIACI_ARAS) VALUES (1, 'Benzin', 0)",
                  u"INSERT INTO UZA (UZAID, UZANEV, PIACI_ARAS) VALUES (2, 'Gázolaj', 1)"});
    }
    // db is static, so it is released here after the suite's last test rather than by any single
    // test's TearDown.
    static void TearDownTestSuite() { db.reset(); }

    // gtest builds a new fixture for each test, so queries starts at zero and asked starts empty
    // in every test. The callback counts each catalogue query and records every parameter value
    // before binding it. It then returns all rows with each field read as a string.
    void SetUp() override
    {
        // Apply has to come before Open so that the connection targets the test database.
        db->Apply(con);
        con.Open();
        // The lambda captures this rather than a copy of con, so it uses whatever con is at call
        // time. QueryErrorsReachTheCaller depends on this when it repoints con.
        parser = std::make_unique<TfbParser>(nullptr, [this](const UString& sql, const TsqlQueryParams& params) {
            ++queries;
            for (const auto& [name, value] : params) asked.push_back(value);
            TFbQuery q(&con);
            q.SQL().SetText(sql);
            for (const auto& [name, value] : params) q.ParamByName(name).SetAsString(value);
            q.Open();
            TsqlRows rows;
            for (; !q.Eof(); q.Next()) {
                std::vector<UString> row;
                for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i)->AsString());
                rows.push_back(std::move(row));
            }
            q.Close();
            return rows;
        });
    }
    // The parser is released before the connection is closed because its callback uses con.
    void TearDown() override
    {
        parser.reset();
        con.Close();
    }

    // Copies the text into a local string and passes that to getParamDatasBySql, so the caller's
    // text is never handed over directly.
    TParamDataList analyse(const UString& text)
    {
        TParamDataList list;
        UString s = text;
        parser->getParamDatasBySql(list, s);
        return list;
    }

    static std::unique_ptr<qx_test::FirebirdTestDb> db;
    TFbConnection con;
    std::unique_ptr<TfbParser> parser;
    int queries = 0;
    std::vector<UString> asked;  // the values of the catalogue queries' parameters
};

// Out-of-class definition of the static database pointer that is shared by the suite.
std::unique_ptr<qx_test::FirebirdTestDb> CatalogueTest::db;

TEST_F(CatalogueTest, FieldListIsReadOncePerTable)
{
    EXPECT_EQ(parser->getTableFieldList(u"usercnf"), u";NEV;;ADAT;");
    // The name is trimmed and its case folded before lookup, so this call is served from the cache
    // and the query count stays at one.
    EXPECT_EQ(parser->getTableFieldList(u" UserCnf "), u";NEV;;ADAT;");
    EXPECT_EQ(queries, 1);
    // The cache keeps one NAME=list line per table, ending in CRLF. Each field name in the list is
    // wrapped in semicolons.
    EXPECT_EQ(parser->tablesAllFiledList.Text(), u"USERCNF=;NEV;;ADAT;\r\n");
    // a table without fields is cached as such
    EXPECT_EQ(parser->getTableFieldList(u"NO_SUCH_TABLE"), u"");
    // The empty result was cached under the folded name, so this call makes no second query.
    EXPECT_EQ(parser->getTableFieldList(u"no_such_table"), u"");
    EXPECT_EQ(queries, 2);
    // join fragments and derived tables are no table names
    EXPECT_EQ(parser->getTableFieldList(u"(SELECT NEV FROM USERCNF)"), u"");
    EXPECT_EQ(parser->getTableFieldList(u"UZA ON (A = B)"), u"");
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(parser->getTableAllFieldsAsSqlFragment(u"UZAAR"), u"UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ");
    // openSql returns the number of rows read, here the two inserted UZA rows.
    EXPECT_EQ(parser->openSql(u"SELECT UZAID FROM UZA"), 2);
}

TEST_F(CatalogueTest, ResultFieldsOfTheImportQueries)
{
    parser->sql.SetText(
        u"SELECT UZA_ID, UZA_MEGNEV, UZA.UZANEV, COALESCE(UZA.PIACI_ARAS, 0) AS PIACI_ARAS "
        u"FROM UZA_APEH INNER JOIN UZA ON (UZA_APEH.UZA_ID = UZA.UZAID) WHERE (UZA_ID > 0)");
    parser->Parse();
    // UZA_ID and UZA_MEGNEV have no qualifier. They are assigned to UZA_APEH, whose catalogue
    // field list holds them. The COALESCE expression yields no line.
    EXPECT_EQ(parser->getParsedFieldsStr(false, true, true, true, true),
              u"0\tUZA_APEH\tUZA_ID\t\t\r\n0\tUZA_APEH\tUZA_MEGNEV\t\t\r\n1\tUZA\tUZANEV\t\t\r\n");
    parser->sql.SetText(u"SELECT * FROM UZAAR");
    parser->Parse();
    // The star expands to all six UZAAR columns in their declared order.
    EXPECT_EQ(parser->getParsedFieldsStr(false, false, false, true, false),
              u"UZAID\t\r\nDATUM\t\r\nUZAAR\t\r\nJELLEG\t\r\nUZANEV\t\r\nMEGJ\t\r\n");
    const int before = queries;
    // Both tables' field lists are already cached, so parsing again issues no catalogue query.
    parser->Parse();
    EXPECT_EQ(queries, before);
}

TEST_F(CatalogueTest, FieldOfDerivedTable)
{
    parser->sql.SetText(u"SELECT NEV, X FROM (SELECT NEV, ADAT AS X FROM USERCNF) D, UZA");
    parser->Parse();
    // The fields of derived table D are reported under USERCNF, and the alias X is kept as
    // written.
    EXPECT_EQ(parser->getParsedFieldsStr(false, false, true, true, false), u"USERCNF\tNEV\t\r\nUSERCNF\tX\t\r\n");
    // The field name is matched regardless of case.
    EXPECT_EQ(parser->findFieldTableInDerivedTable(u"SELECT UZANEV FROM UZA", u"uzanev"), u"UZA");
}

// A derived table and its fields named with dots: the parser does not ask
// the catalogue for the derived table's text as if it were a table name.
TEST_F(CatalogueTest, ADerivedTableIsNotLookedUpAsATable)
{
    const char16_t* const statements[] = {
        u"SELECT D.X, D.NEV FROM (SELECT U.NEV, U.ADAT AS X FROM USERCNF U WHERE U.NEV <> 'a') D",
        u"SELECT D.* FROM (SELECT U.NEV, U.ADAT FROM USERCNF U) D",
        u"SELECT D.UZANEV, A.UZA_MEGNEV FROM UZA_APEH A JOIN (SELECT Z.UZAID, Z.UZANEV FROM UZA Z WHERE "
        u"Z.PIACI_ARAS = 0) D ON D.UZAID = A.UZA_ID",
    };
    for (const char16_t* sql : statements) {
        SCOPED_TRACE(ToUtf8(sql));
        // asked is cleared for each statement so that its checks cover only that statement's
        // queries.
        asked.clear();
        parser->sql.SetText(sql);
        EXPECT_NO_THROW(parser->Parse());
        for (const UString& name : asked) {
            // A recorded value containing a parenthesis, dot or blank would mean derived-table
            // text was sent as a table name.
            EXPECT_EQ(name.find_first_of(u"(). "), UString::npos) << ToUtf8(name);
            EXPECT_LE(name.size(), 63u) << ToUtf8(name);
        }
    }
}

TEST_F(CatalogueTest, ParametersOfTheImportStatements)
{
    struct Case {
        const char16_t* sql;
        std::vector<UString> tableAndField;  // per parameter, in order
    };
    const Case cases[] = {
        {u"SELECT ADAT FROM USERCNF WHERE NEV = :NEV", {u"USERCNF.NEV"}},
        {u"SELECT UZAAR, JELLEG FROM UZAAR WHERE UZAID = :UZAID AND DATUM = :DATUM", {u"UZAAR.UZAID", u"UZAAR.DATUM"}},
        {u"DELETE FROM UZAAR WHERE UZAID = :ID AND DATUM = :DATUM", {u"UZAAR.UZAID", u"UZAAR.DATUM"}},
        {u"INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ)\r\n"
         u"VALUES (:UZAID, :DATUM, :UZAAR, :JELLEG, :UZANEV, :MEGJ)",
         {u"UZAAR.UZAID", u"UZAAR.DATUM", u"UZAAR.UZAAR", u"UZAAR.JELLEG", u"UZAAR.UZANEV", u"UZAAR.MEGJ"}},
        {u"UPDATE UZAAR SET UZAAR = :UZAAR WHERE UZAID = :UZAID AND DATUM = :DATUM",
         {u"UZAAR.UZAAR", u"UZAAR.UZAID", u"UZAAR.DATUM"}},
        // a field without table alias is found in the second table
        {u"SELECT a.UZA_ID FROM UZA_APEH a, UZA WHERE UZANEV LIKE :N", {u"UZA.UZANEV"}},
    };
    for (const Case& c : cases) {
        // :ID maps to UZAID by the column it is compared with, not by its own name. INSERT
        // parameters map by position in the column list.
        const TParamDataList l = analyse(c.sql);
        std::vector<UString> got;
        for (const TParamData& d : l) got.push_back(d.TableNameAndFieldName);
        EXPECT_EQ(got, c.tableAndField) << ToUtf8(c.sql);
    }
}

TEST_F(CatalogueTest, QueryErrorsReachTheCaller)
{
    // The connection's database is gone: the catalogue query fails.
    con.Close();
    // The connection is closed, so its database can be changed. Pointing it at a file that does
    // not exist makes the next catalogue query fail inside the callback.
    con.Params().SetValue(u"Database", db->Folder().Path(u"missing.fdb"));
    EXPECT_THROW(parser->getTableFieldList(u"UZA"), Exception);
    parser->sql.SetText(u"SELECT UZANEV FROM UZA");
    // Parse propagates the same Exception from its catalogue lookup.
    EXPECT_THROW(parser->Parse(), Exception);
    db->Apply(con);
    con.Open();
    // The failed lookup left nothing cached for UZA, so this call queries again and gets its three
    // fields.
    EXPECT_EQ(parser->getTableFieldList(u"UZA"), u";UZAID;;UZANEV;;PIACI_ARAS;");
}

}  // namespace
