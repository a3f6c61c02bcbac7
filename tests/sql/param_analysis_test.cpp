// Named parameters and the columns, function arguments or nothing they
// relate to. Field lists come from the parser's cache here.
#include <gtest/gtest.h>

#include "sql/sql_dialects.h"

using namespace qx;

namespace {

// Each test gets a fresh TfbParser whose table cache SetUp fills, so every parameter below is
// matched against these cached field lists and never against a database.
class ParamAnalysisTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each cache entry is the table name, "=", then its field names between semicolons; the
        // field order given here is the order used when values are matched by position.
        p.tablesAllFiledList.Add(u"USERCNF=;NEV;;ADAT;");
        // UZA's order matters: in the INSERT without a field list, :A takes the first field UZAID
        // and :C the third, PIACI_ARAS.
        p.tablesAllFiledList.Add(u"UZA=;UZAID;;UZANEV;;PIACI_ARAS;");
        // UZAAR has a field with the table's own name, so both UZAAR.UZAAR and a parameter named
        // UZAAR are checked below.
        p.tablesAllFiledList.Add(u"UZAAR=;UZAID;;DATUM;;UZAAR;;JELLEG;;UZANEV;;MEGJ;");
        // NOTE, ORGACCOUNT and XORDER begin with NOT, OR and XOR, which the boolean-word test
        // needs to tell apart from operators.
        p.tablesAllFiledList.Add(u"SZAMLA=;ID;;NOTE;;ORGACCOUNT;;XORDER;");
    }
    // Every statement in these tests is expected to make getParamDatasBySql return false; the call
    // gets a local copy of the text.
    TParamDataList analyse(const UString& sqlText)
    {
        TParamDataList list;
        UString s = sqlText;
        EXPECT_FALSE(p.getParamDatasBySql(list, s));
        return list;
    }
    TfbParser p;
};

// One expected parameter row; an empty table and table-and-field, as in the TRIM case, means the
// parameter relates to no table column.
struct Expected {
    const char16_t* name;
    const char16_t* field;
    const char16_t* table;
    const char16_t* tableAndField;
};

// Compares in order, so the parser must report parameters in the order they appear in the text.
void expectParams(const TParamDataList& got, std::initializer_list<Expected> want, const UString& sqlText)
{
    // ASSERT_EQ leaves only this helper on a count mismatch, which keeps got[i++] below in range;
    // the calling loop goes on with its next case.
    ASSERT_EQ(got.size(), want.size()) << ToUtf8(sqlText);
    std::size_t i = 0;
    for (const Expected& w : want) {
        const TParamData& d = got[i++];
        EXPECT_EQ(d.paramname, w.name) << ToUtf8(sqlText);
        EXPECT_EQ(d.fieldName, w.field) << ToUtf8(sqlText) << " / " << ToUtf8(w.name);
        EXPECT_EQ(d.tableName, w.table) << ToUtf8(sqlText) << " / " << ToUtf8(w.name);
        EXPECT_EQ(d.TableNameAndFieldName, w.tableAndField) << ToUtf8(sqlText) << " / " << ToUtf8(w.name);
    }
}

TEST_F(ParamAnalysisTest, ImportStatements)
{
    struct Case {
        const char16_t* sql;
        std::initializer_list<Expected> params;
    };
    // The positional INSERT checks that the comma inside 'x, y' is not a value separator, so :C is
    // still the third value and maps to PIACI_ARAS.
    const Case cases[] = {
        {u"SELECT ADAT FROM USERCNF WHERE NEV = :NEV", {{u"NEV", u"NEV", u"USERCNF", u"USERCNF.NEV"}}},
        {u"DELETE FROM UZAAR WHERE UZAID = :ID AND DATUM = :DATUM",
         {{u"ID", u"UZAID", u"UZAAR", u"UZAAR.UZAID"}, {u"DATUM", u"DATUM", u"UZAAR", u"UZAAR.DATUM"}}},
        {u"INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ)\r\n"
         u"VALUES (:UZAID, :DATUM, :UZAAR, :JELLEG, :UZANEV, :MEGJ)",
         {{u"UZAID", u"UZAID", u"UZAAR", u"UZAAR.UZAID"},
          {u"DATUM", u"DATUM", u"UZAAR", u"UZAAR.DATUM"},
          {u"UZAAR", u"UZAAR", u"UZAAR", u"UZAAR.UZAAR"},
          {u"JELLEG", u"JELLEG", u"UZAAR", u"UZAAR.JELLEG"},
          {u"UZANEV", u"UZANEV", u"UZAAR", u"UZAAR.UZANEV"},
          {u"MEGJ", u"MEGJ", u"UZAAR", u"UZAAR.MEGJ"}}},
        {u"SELECT UZAAR, JELLEG FROM UZAAR WHERE UZAID = :UZAID AND DATUM = :DATUM",
         {{u"UZAID", u"UZAID", u"UZAAR", u"UZAAR.UZAID"}, {u"DATUM", u"DATUM", u"UZAAR", u"UZAAR.DATUM"}}},
        {u"UPDATE UZAAR SET UZAAR = :AR, MEGJ = :MEGJ WHERE UZAID = :UZAID AND DATUM = :DATUM",
         {{u"AR", u"UZAAR", u"UZAAR", u"UZAAR.UZAAR"},
          {u"MEGJ", u"MEGJ", u"UZAAR", u"UZAAR.MEGJ"},
          {u"UZAID", u"UZAID", u"UZAAR", u"UZAAR.UZAID"},
          {u"DATUM", u"DATUM", u"UZAAR", u"UZAAR.DATUM"}}},
        // values by position, also without a field list
        {u"INSERT INTO UZA VALUES (:A, 'x, y', :C)",
         {{u"A", u"UZAID", u"UZA", u"UZA.UZAID"}, {u"C", u"PIACI_ARAS", u"UZA", u"UZA.PIACI_ARAS"}}},
    };
    for (const Case& c : cases) expectParams(analyse(c.sql), c.params, c.sql);
}

TEST_F(ParamAnalysisTest, ComparisonWords)
{
    struct Case {
        const char16_t* sql;
        std::initializer_list<Expected> params;
    };
    // BETWEEN relates both bounds to the same field; the CONTAINING case is lower-case and goes
    // through the alias u, yet reports the table name UZA.
    const Case cases[] = {
        {u"SELECT * FROM UZAAR WHERE DATUM BETWEEN :D1 AND :D2 AND UZAID = :ID",
         {{u"D1", u"DATUM", u"UZAAR", u"UZAAR.DATUM"},
          {u"D2", u"DATUM", u"UZAAR", u"UZAAR.DATUM"},
          {u"ID", u"UZAID", u"UZAAR", u"UZAAR.UZAID"}}},
        {u"SELECT * FROM UZA WHERE UZANEV LIKE :N", {{u"N", u"UZANEV", u"UZA", u"UZA.UZANEV"}}},
        {u"SELECT * FROM UZA u WHERE u.UZANEV containing :N", {{u"N", u"UZANEV", u"UZA", u"UZA.UZANEV"}}},
        // a parameter on the left of the comparison
        {u"SELECT * FROM UZA WHERE :N = UZANEV", {{u"N", u"UZANEV", u"UZA", u"UZA.UZANEV"}}},
        // a known function with one argument relates to that argument
        {u"SELECT * FROM UZA WHERE UPPER(UZANEV) = :N", {{u"N", u"UZANEV", u"UZA", u"UZA.UZANEV"}}},
        // an unknown function keeps the whole call
        {u"SELECT * FROM UZA WHERE TRIM(UZANEV) = :N", {{u"N", u"TRIM(UZANEV)", u"", u""}}},
        // names end at the first separator found as plain text; a boolean
        // word inside a name is none
        {u"SELECT * FROM UZA WHERE UZAID = :IDORX", {{u"IDORX", u"UZAID", u"UZA", u"UZA.UZAID"}}},
        // quoted names and a qualified field in parentheses
        {u"SELECT * FROM UZA WHERE (\"UZANEV\" = :\"N\") OR (UZA.UZAID = :I)",
         {{u"N", u"UZANEV", u"UZA", u"UZA.UZANEV"}, {u"I", u"UZAID", u"UZA", u"UZA.UZAID"}}},
    };
    for (const Case& c : cases) expectParams(analyse(c.sql), c.params, c.sql);
}

// AND, OR, NOT and XOR are operators only as whole words: inside a field,
// a parameter or an alias they are letters.
TEST_F(ParamAnalysisTest, BooleanWordsOnlyAsWholeWords)
{
    struct Case {
        const char16_t* sql;
        std::initializer_list<Expected> params;
    };
    const Case cases[] = {
        {u"SELECT * FROM SZAMLA WHERE note = :P1", {{u"P1", u"NOTE", u"SZAMLA", u"SZAMLA.NOTE"}}},
        {u"SELECT * FROM SZAMLA WHERE ID = :NORMAL", {{u"NORMAL", u"ID", u"SZAMLA", u"SZAMLA.ID"}}},
        {u"SELECT * FROM SZAMLA orgaccount WHERE orgaccount.ID = :P1", {{u"P1", u"ID", u"SZAMLA", u"SZAMLA.ID"}}},
        {u"SELECT * FROM SZAMLA WHERE XORDER > :ANDRAS OR NOTE = :NOTAR AND NOT ORGACCOUNT = :ORSI",
         {{u"ANDRAS", u"XORDER", u"SZAMLA", u"SZAMLA.XORDER"},
          {u"NOTAR", u"NOTE", u"SZAMLA", u"SZAMLA.NOTE"},
          {u"ORSI", u"ORGACCOUNT", u"SZAMLA", u"SZAMLA.ORGACCOUNT"}}},
        {u"UPDATE SZAMLA SET NOTE = :NOTE WHERE ORGACCOUNT = :ORG",
         {{u"NOTE", u"NOTE", u"SZAMLA", u"SZAMLA.NOTE"}, {u"ORG", u"ORGACCOUNT", u"SZAMLA", u"SZAMLA.ORGACCOUNT"}}},
    };
    for (const Case& c : cases) expectParams(analyse(c.sql), c.params, c.sql);
}

// SUBSTRING's arguments are counted from 0: UZANEV is argument 0, :A after FROM is 1 and :B after
// FOR is 2, both numeric.
TEST_F(ParamAnalysisTest, FunctionArguments)
{
    const TParamDataList l = analyse(u"SELECT * FROM UZA WHERE SUBSTRING(UZANEV FROM :A FOR :B) = 'abc'");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].paramname, u"A");
    EXPECT_EQ(l[0].FunctionName, u"SUBSTRING");
    EXPECT_EQ(l[0].functionParamIndex, 1);
    EXPECT_EQ(l[0].functionParamDataType, dfcNumeric);
    EXPECT_EQ(l[1].paramname, u"B");
    EXPECT_EQ(l[1].functionParamIndex, 2);
    EXPECT_EQ(l[1].functionParamDataType, dfcNumeric);

    // In a value a parameter alone in its operand relates to the target field;
    // with more parameters in the call, the first one is a function argument.
    const TParamDataList v =
        analyse(u"INSERT INTO UZA (UZAID, UZANEV) VALUES (UPPER(:ID), SUBSTRING(:S FROM :F FOR 3) || :T)");
    // The list holds ID, S and T in that order; :ID relates to UZAID with no function name, :S is
    // the string argument 0 of SUBSTRING, and :T after || relates to the second target field
    // UZANEV.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].fieldName, u"UZAID");
    EXPECT_EQ(v[0].FunctionName, u"");
    EXPECT_EQ(v[1].paramname, u"S");
    EXPECT_EQ(v[1].FunctionName, u"SUBSTRING");
    EXPECT_EQ(v[1].functionParamIndex, 0);
    EXPECT_EQ(v[1].functionParamDataType, dfcString);
    EXPECT_EQ(v[1].fieldName, u"");
    EXPECT_EQ(v[2].paramname, u"T");
    EXPECT_EQ(v[2].TableNameAndFieldName, u"UZA.UZANEV");
}

TEST_F(ParamAnalysisTest, SelectListBetween)
{
    // Only :d is reported, upper-cased to D and related to the first BETWEEN bound UZAID; :x
    // compared with the constant 1 gives no entry.
    const TParamDataList l = analyse(u"SELECT UZAID, :d BETWEEN UZAID AND UZAAR AS OK, :x = 1 FROM UZAAR");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].paramname, u"D");
    EXPECT_EQ(l[0].fieldName, u"UZAID");
    EXPECT_EQ(l[0].TableNameAndFieldName, u"UZAAR.UZAID");
}

TEST_F(ParamAnalysisTest, NoParametersInConstantsAndComments)
{
    EXPECT_TRUE(analyse(u"SELECT ':X' FROM UZA WHERE UZANEV = 'a:b' -- :C\r\n/* :D */").empty());
    EXPECT_TRUE(analyse(u"SELECT * FROM UZA").empty());
    // containParam follows the same rule: the quoted ':X' and the commented :Y give false.
    EXPECT_FALSE(p.containParam(u"SELECT ':X' FROM T -- :Y"));
    EXPECT_TRUE(p.containParam(u"SELECT * FROM T WHERE A = :A"));
}

TEST_F(ParamAnalysisTest, ParamParserCommands)
{
    // The list starts with "old" and the result does not contain it, so the call replaces the list
    // instead of appending to it.
    StringList commands{u"old"};
    p.fillParamParserCommandsBySqlStr(
        u"SELECT * FROM UZAAR\r\n"
        u"  --skip_paramvalidation_byname=id\r\n"
        u"WHERE UZAID = :ID -- SKIP_PARAMVALIDATION_BYNAME=X\n"
        u"-- other comment\n"
        u"--SKIP_PARAMVALIDATION_BYNAME = DATUM",
        commands);
    // Only the directive lines are kept, upper-cased and joined with CRLF; the spaces around "="
    // stay as written, the plain comment is dropped, and so is the comment trailing the WHERE
    // line.
    EXPECT_EQ(commands.Text(), u"SKIP_PARAMVALIDATION_BYNAME=ID\r\nSKIP_PARAMVALIDATION_BYNAME = DATUM\r\n");
}

TEST(ParamDataByName, IgnoresCaseAndQuotes)
{
    // The lookup returns the first matching index, ignoring case, surrounding spaces and quotes:
    // "id" hits 1 before the quoted "Id" at 2, and an absent name gives -1.
    TParamDataList l(3);
    l[0].paramname = u"NEV";
    l[1].paramname = u"ID";
    l[2].paramname = u"\"Id\"";
    EXPECT_EQ(TsqlParser::getParamDataByParamName(l, u"id"), 1);
    EXPECT_EQ(TsqlParser::getParamDataByParamName(l, u" 'ID' "), 1);
    EXPECT_EQ(TsqlParser::getParamDataByParamName(l, u"nev"), 0);
    EXPECT_EQ(TsqlParser::getParamDataByParamName(l, u"X"), -1);
}

// Positions count from 1: in the test text, 12 is the colon of :X, so the pair 6..19 of F( )
// encloses it, while (B) and (C) close before it or open after it.
TEST(EnclosingBrackets, InnermostPair)
{
    TfbParser p;
    int open = 0, close = 0;
    const UString t = u"A = F((B), :X, (C)) AND (:Y";
    EXPECT_TRUE(p.findEnclosingBrackets(t, 12, open, close));
    EXPECT_EQ(open, 6);
    EXPECT_EQ(close, 19);
    // For :Y at 27 the bracket at 25 is never closed, and close comes back as size + 1 = 28.
    EXPECT_TRUE(p.findEnclosingBrackets(t, 27, open, close));
    EXPECT_EQ(open, 25);
    EXPECT_EQ(close, static_cast<int>(t.size()) + 1);
    // Position 2 lies outside every bracket, so the call fails.
    EXPECT_FALSE(p.findEnclosingBrackets(t, 2, open, close));
}

}  // namespace
