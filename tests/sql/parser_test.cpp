// Taking statements apart: kinds, clause fragments, items, tables, result
// fields. Table field lists come from the parser's own cache here; the
// database-backed lists are covered with a real Firebird database elsewhere.
#include <gtest/gtest.h>

#include "sql/sql_dialects.h"

using namespace qx;

namespace {

// A Firebird parser that knows the import's tables.
class ParserTest : public testing::Test {
protected:
    // Same cache format as the parameter tests; UZA_APEH and UZA are joined below, and UZA's field
    // order gives the field list of INSERT ... SELECT.
    void SetUp() override
    {
        p.tablesAllFiledList.Add(u"USERCNF=;NEV;;ADAT;");
        p.tablesAllFiledList.Add(u"UZA_APEH=;UZA_ID;;UZA_MEGNEV;");
        p.tablesAllFiledList.Add(u"UZA=;UZAID;;UZANEV;;PIACI_ARAS;");
        p.tablesAllFiledList.Add(u"UZAAR=;UZAID;;DATUM;;UZAAR;;JELLEG;;UZANEV;;MEGJ;");
    }
    // p is reused for every parse in a test, so each Parse must replace all results of the one
    // before; InsertForms and KindsByFirstWord depend on that.
    void parse(const UString& text)
    {
        p.sql.SetText(text);
        p.Parse();
    }
    std::vector<UString> fieldNames() const
    {
        std::vector<UString> out;
        // Select-list items give their field name through dbFieldName.
        for (const auto& f : p.getSqlFieldPropList()) out.push_back(f.dbFieldName());
        return out;
    }
    std::vector<UString> tableItems() const
    {
        std::vector<UString> out;
        // Table-list items expose the table name through the same dbFieldName accessor.
        for (const auto& t : p.getSqlTablePropList()) out.push_back(t.dbFieldName());
        return out;
    }
    TfbParser p;
};

TEST_F(ParserTest, ConfigurationLookup)
{
    parse(u"SELECT ADAT FROM USERCNF WHERE NEV = :NEV");
    EXPECT_EQ(p.sqlKind(), skSelect);
    // Clause fragments keep a space on each side; an absent clause gives two spaces, as the empty
    // GROUP BY and ORDER BY show.
    EXPECT_EQ(p.SqlFragment_selectFields(), u" ADAT ");
    EXPECT_EQ(p.SqlFragment_FromAndJoin(), u" FROM USERCNF ");
    EXPECT_EQ(p.SqlFragment_where(), u" WHERE NEV = :NEV ");
    EXPECT_EQ(p.SqlFragment_groupBy(), u"  ");
    EXPECT_EQ(p.SqlFragment_orderBy(), u"  ");
    EXPECT_EQ(fieldNames(), std::vector<UString>{u"ADAT"});
    EXPECT_EQ(tableItems(), std::vector<UString>{u"USERCNF"});
    // tableNames pairs alias=table; a table without an alias is listed under its own name.
    EXPECT_EQ(p.tableNames.Text(), u"USERCNF=USERCNF\r\n");
    ASSERT_EQ(p.parsedFields.size(), 1u);
    EXPECT_EQ(p.parsedFields[0], (Tstruct{u"USERCNF", u"ADAT", u"0", u""}));
}

TEST_F(ParserTest, FuelTypesWithJoin)
{
    parse(
        u"SELECT UZA_ID, UZA_MEGNEV, UZA.UZANEV, COALESCE(UZA.PIACI_ARAS, 0) AS PIACI_ARAS FROM UZA_APEH "
        u"INNER JOIN UZA ON (UZA_APEH.UZA_ID = UZA.UZAID) WHERE (UZA_ID > 0)");
    const auto& fields = p.getSqlFieldPropList();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[2].tableAlias(), u"UZA");
    EXPECT_EQ(fields[2].dbFieldName(), u"UZANEV");
    EXPECT_EQ(fields[3].alias(), u"PIACI_ARAS");
    const auto& tables = p.getSqlTablePropList();
    // Three table entries for two tables: UZA appears once as the join and once more holding the
    // ON condition, with its brackets removed, in commandParam.
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0].dbFieldName(), u"UZA_APEH");
    EXPECT_EQ(tables[0].fragmentType(), sftTableName);
    EXPECT_EQ(tables[1].dbFieldName(), u"UZA");
    EXPECT_EQ(tables[1].fragmentType(), sftJoin);
    EXPECT_EQ(tables[2].dbFieldName(), u"UZA");
    EXPECT_EQ(tables[2].commandParam(), u"UZA_APEH.UZA_ID = UZA.UZAID");
    EXPECT_EQ(p.tableNames.Text(), u"UZA_APEH=UZA_APEH\r\nUZA=UZA\r\n");
    EXPECT_EQ(p.SqlFragment_where(), u" WHERE (UZA_ID > 0) ");
    // Only three parsed fields: the COALESCE item is in the select list but gives no table field.
    // The leading number follows table order, 0 for UZA_APEH and 1 for UZA.
    EXPECT_EQ(p.getParsedFieldsStr(false, true, true, true, true),
              u"0\tUZA_APEH\tUZA_ID\t\t\r\n"
              u"0\tUZA_APEH\tUZA_MEGNEV\t\t\r\n"
              u"1\tUZA\tUZANEV\t\t\r\n");
    // With these flags each row shrinks to "tableName = " and the table, one row per parsed field.
    EXPECT_EQ(p.getParsedFieldsStr(true, false, true, false, false),
              u"tableName = UZA_APEH\t\r\ntableName = UZA_APEH\t\r\ntableName = UZA\t\r\n");
}

TEST_F(ParserTest, DeleteOfOnePrice)
{
    parse(u"DELETE FROM UZAAR WHERE UZAID = :ID AND DATUM = :DATUM");
    EXPECT_EQ(p.sqlKind(), skDelete);
    EXPECT_EQ(tableItems(), std::vector<UString>{u"UZAAR"});
    EXPECT_EQ(p.SqlFragment_where(), u" WHERE UZAID = :ID AND DATUM = :DATUM ");
    // A DELETE has no select list, so the field list stays empty.
    EXPECT_TRUE(p.getSqlFieldPropList().empty());
    EXPECT_EQ(p.tableNames.Text(), u"UZAAR=UZAAR\r\n");
}

TEST_F(ParserTest, InsertOfOnePrice)
{
    parse(
        u"INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ)\r\n"
        u"VALUES (:UZAID, :DATUM, :UZAAR, :JELLEG, :UZANEV, :MEGJ)");
    EXPECT_EQ(p.sqlKind(), skInsert);
    EXPECT_EQ(p.SqlFragment_ModifyTable(), u"UZAAR");
    EXPECT_EQ(p.SqlFragment_ModifyFields(), u"UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ");
    EXPECT_EQ(p.SqlFragment_ModifyValues(), u":UZAID, :DATUM, :UZAAR, :JELLEG, :UZANEV, :MEGJ");
    // Values are split at the top-level commas; each later value keeps the space that followed its
    // comma, except the last.
    EXPECT_EQ(p.InsertIntoValues().Text(), u":UZAID\r\n :DATUM\r\n :UZAAR\r\n :JELLEG\r\n :UZANEV\r\n:MEGJ\r\n");
}

TEST_F(ParserTest, InsertForms)
{
    // UPDATE OR INSERT counts as an insert; the comma inside 'a,b' does not split values, and
    // MATCHING is not part of them.
    parse(u"update or insert into UZA (UZAID, UZANEV) values (1, 'a,b') matching (UZAID)");
    EXPECT_EQ(p.sqlKind(), skInsert);
    EXPECT_EQ(p.SqlFragment_ModifyTable(), u"UZA");
    EXPECT_EQ(p.InsertIntoValues().Text(), u"1\r\n'a,b'\r\n");

    parse(u"INSERT INTO UZA SELECT UZA_ID, UZA_MEGNEV, 0 FROM UZA_APEH");
    EXPECT_EQ(p.sqlKind(), skInsert);
    // Without a field list, the target fields come from UZA's cached list in its order; the
    // constant 0 still counts as a select item.
    EXPECT_EQ(p.SqlFragment_ModifyFields(), u"UZAID, UZANEV, PIACI_ARAS");
    EXPECT_EQ(fieldNames(), (std::vector<UString>{u"UZA_ID", u"UZA_MEGNEV", u"0"}));

    parse(u"INSERT INTO UZA(UZAID) SELECT :X FROM RDB$DATABASE");
    EXPECT_EQ(p.SqlFragment_ModifyFields(), u"UZAID");
    // A parameter as a select item keeps its colon in the field name.
    EXPECT_EQ(fieldNames(), std::vector<UString>{u":X"});
}

TEST_F(ParserTest, UpdateOfOnePrice)
{
    parse(u"UPDATE UZAAR SET UZAAR = :UZAAR, MEGJ = 'x where y' WHERE UZAID = :UZAID AND DATUM = :DATUM");
    EXPECT_EQ(p.sqlKind(), skUpdate);
    EXPECT_EQ(p.SqlFragment_ModifyTable(), u"UZAAR");
    EXPECT_EQ(p.tableNames.Text(), u"UZAAR=UZAAR\r\n");
    // The SET list of an UPDATE is returned as the select-fields fragment; "where" inside the
    // quoted constant does not start the WHERE clause.
    EXPECT_EQ(Trim(p.SqlFragment_selectFields()), u"UZAAR = :UZAAR, MEGJ = 'x where y'");
    EXPECT_EQ(Trim(p.SqlFragment_where()), u"UZAID = :UZAID AND DATUM = :DATUM");
}

TEST_F(ParserTest, KindsByFirstWord)
{
    struct Case {
        const char16_t* sql;
        TsqlKind kind;
    };
    // The kind follows the first whole word, case-insensitive, after spaces and comments; WITH is
    // not recognised, and SELECTA is not SELECT.
    const Case cases[] = {
        {u"  select 1 from RDB$DATABASE", skSelect},
        {u"Update T set A = 1", skUpdate},
        {u"UPDATE OR INSERT INTO T (A) VALUES (1)", skInsert},
        {u"insert into T values (1)", skInsert},
        {u"delete from T", skDelete},
        {u"EXECUTE PROCEDURE P", skExecProc},
        {u"/* c */ SELECT A FROM T", skSelect},
        {u"WITH X AS (SELECT 1 FROM T) SELECT * FROM X", skUnknown},
        {u"SELECTA FROM T", skUnknown},
        {u"", skUnknown},
    };
    for (const Case& c : cases) {
        parse(c.sql);
        EXPECT_EQ(p.sqlKind(), c.kind) << ToUtf8(c.sql);
    }
}

TEST_F(ParserTest, FirstModifierBeforeFields)
{
    // FIRST 10 is split off the select list, so it is not taken as a field.
    parse(u"SELECT FIRST 10 UZAID, UZANEV FROM UZA ORDER BY UZANEV");
    EXPECT_EQ(p.CommandModifiersBeforeFields(), u"FIRST 10");
    EXPECT_EQ(p.SqlFragment_selectFields(), u" UZAID, UZANEV ");
    EXPECT_EQ(fieldNames(), (std::vector<UString>{u"UZAID", u"UZANEV"}));
    EXPECT_EQ(p.SqlFragment_orderBy(), u" ORDER BY UZANEV ");
}

TEST_F(ParserTest, SubSelectAndQuotedKeywordsAreNotClauses)
{
    // Keywords inside the bracketed sub-select, inside the quoted constant and in the quoted
    // "order" name must not end the select list or start a clause.
    parse(
        u"SELECT A, (SELECT MAX(B) FROM U WHERE U.X = T.X) AS M, 'from where' AS S, \"order\" FROM T "
        u"WHERE C = 'group by' ORDER BY A");
    EXPECT_EQ(p.SqlFragment_FromAndJoin(), u" FROM T ");
    EXPECT_EQ(p.SqlFragment_where(), u" WHERE C = 'group by' ");
    EXPECT_EQ(p.SqlFragment_orderBy(), u" ORDER BY A ");
    EXPECT_EQ(p.SqlFragment_groupBy(), u"  ");
    const auto& fields = p.getSqlFieldPropList();
    // The sub-select is one item with alias M, so the list has four items.
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[1].alias(), u"M");
    EXPECT_EQ(fields[2].alias(), u"S");
}

// Firebird's q'...' constants are read as the server reads them, also
// with an apostrophe inside.
TEST_F(ParserTest, AlternativeStringConstantsHideTheirQuotes)
{
    // Each q'' constant holds an apostrophe; read as an ordinary string, the quote count would
    // shift and hide FROM and WHERE.
    for (const char16_t* constant : {u"q'!'!'", u"Q'{it's}'", u"q'(a'b)'", u"q'<'>'"}) {
        SCOPED_TRACE(ToUtf8(constant));
        parse(u"SELECT " + UString(constant) + u" AS A, ADAT FROM USERCNF WHERE NEV = 'x'");
        EXPECT_EQ(p.sqlKind(), skSelect);
        EXPECT_EQ(p.SqlFragment_FromAndJoin(), u" FROM USERCNF ");
        EXPECT_EQ(p.SqlFragment_where(), u" WHERE NEV = 'x' ");
        EXPECT_EQ(tableItems(), std::vector<UString>{u"USERCNF"});
    }
}

TEST_F(ParserTest, ThreeTablesWithAliases)
{
    parse(u"SELECT a.NEV, b.UZANEV FROM USERCNF a, UZA b, UZAAR WHERE a.NEV = b.UZANEV");
    const auto& tables = p.getSqlTablePropList();
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0].sql(), u"USERCNF");
    EXPECT_EQ(tables[0].alias(), u"a");
    // The second item's recorded start is 10 characters after the first's.
    EXPECT_EQ(tables[1].sqlStartPositionOnOriginalSql() - tables[0].sqlStartPositionOnOriginalSql(), 10);
    EXPECT_EQ(tables[1].alias(), u"b");
    EXPECT_EQ(tables[1].dbFieldName(), u"UZA");
    EXPECT_EQ(tables[2].dbFieldName(), u"UZAAR");
    EXPECT_EQ(p.tableNames.Text(), u"a=USERCNF\r\nb=UZA\r\nUZAAR=UZAAR\r\n");
    EXPECT_EQ(p.getTablesSql(), u"USERCNF a, UZA b, UZAAR");
    StringList distinct;
    // Three items but two distinct pairs: the repeated "UZA x" counts once, and the listed aliases
    // are upper-cased.
    EXPECT_EQ(p.getCountOfTables(u"SELECT * FROM UZA x, UZA y, UZA x", &distinct), 2);
    EXPECT_EQ(distinct.Text(), u"X=UZA\r\nY=UZA\r\n");
}

// A joined table without ON of its own ends where the next join starts.
TEST_F(ParserTest, JoinWithoutOn)
{
    parse(u"SELECT * FROM UZA JOIN USERCNF u JOIN UZAAR z ON (z.UZAID = UZA.UZAID), UZA_APEH");
    // Five entries: UZAAR appears twice, as the join and as its ON entry at index 3; the unaliased
    // UZA after the comma ends the last join.
    EXPECT_EQ(tableItems(), (std::vector<UString>{u"UZA", u"USERCNF", u"UZAAR", u"UZAAR", u"UZA_APEH"}));
    // tableNames holds each alias once, so it has four lines.
    EXPECT_EQ(p.tableNames.Text(), u"UZA=UZA\r\nu=USERCNF\r\nz=UZAAR\r\nUZA_APEH=UZA_APEH\r\n");
    EXPECT_EQ(p.getSqlTablePropList()[3].commandParam(), u"z.UZAID = UZA.UZAID");
}

// However many "*" a statement repeats, the result fields stay bounded.
TEST_F(ParserTest, RepeatedStarsAreBounded)
{
    UString text = u"SELECT ";
    // Expanding every star over USERCNF's 2 fields and the 20 UZAAR mentions of 6 fields would
    // give 3000 × 122 = 366000 entries; the list is cut at exactly 65536.
    for (int i = 0; i < 3000; ++i) text += u"*, ";
    text += u"NEV FROM USERCNF";
    for (int i = 0; i < 20; ++i) text += u", UZAAR";
    parse(text);
    EXPECT_EQ(p.parsedFields.size(), 65536u);
    EXPECT_EQ(p.parsedFields[0], (Tstruct{u"USERCNF", u"NEV", u"0", u""}));
}

TEST_F(ParserTest, GroupByThenOrderBy)
{
    // An absent WHERE still gives two spaces, and ORDER BY 2 DESC is kept as written.
    parse(u"SELECT UZAID, COUNT(*) CNT FROM UZAAR GROUP BY UZAID ORDER BY 2 DESC");
    EXPECT_EQ(p.SqlFragment_groupBy(), u" GROUP BY UZAID ");
    EXPECT_EQ(p.SqlFragment_orderBy(), u" ORDER BY 2 DESC ");
    EXPECT_EQ(p.SqlFragment_where(), u"  ");
    // The clauses are found in either order.
    parse(u"SELECT A FROM T ORDER BY A GROUP BY A");
    EXPECT_EQ(p.SqlFragment_orderBy(), u" ORDER BY A ");
    EXPECT_EQ(p.SqlFragment_groupBy(), u" GROUP BY A ");
}

// Select-list items: alias, table alias and field name.
TEST_F(ParserTest, SelectListItems)
{
    struct Case {
        const char16_t* item;
        const char16_t* field;
        const char16_t* alias;
        const char16_t* tableAlias;
    };
    // A bare constant gives no field name. "A + B" with spaces is not split into expression and
    // alias, and COUNT(*)CNT splits at the closing bracket.
    const Case cases[] = {
        {u"u.UZANEV AS NEV", u"UZANEV", u"NEV", u"u"},
        {u"COUNT(*) CNT", u"COUNT(*)", u"CNT", u""},
        {u"COUNT(*)CNT", u"COUNT(*)", u"CNT", u""},
        {u"A+B", u"A+B", u"", u""},
        {u"A + B", u"A + B", u"", u""},
        {u"SUM(X)", u"SUM(X)", u"", u""},
        {u"UZANEV NEV", u"UZANEV", u"NEV", u""},
        {u"'abc'", u"", u"", u""},
    };
    for (const Case& c : cases) {
        parse(u"SELECT " + UString(c.item) + u" FROM UZA u");
        ASSERT_EQ(p.getSqlFieldPropList().size(), 1u) << ToUtf8(c.item);
        const auto& f = p.getSqlFieldPropList()[0];
        EXPECT_EQ(f.dbFieldName(), c.field) << ToUtf8(c.item);
        EXPECT_EQ(f.alias(), c.alias) << ToUtf8(c.item);
        EXPECT_EQ(f.tableAlias(), c.tableAlias) << ToUtf8(c.item);
    }
}

TEST_F(ParserTest, ExtractAlias)
{
    struct Case {
        const char16_t* text;
        bool result;
        const char16_t* expression;
        const char16_t* alias;
    };
    // The result is false for "A + B", a qualified name and blank text, while the expression still
    // comes back. A quoted constant after X is not an alias, but a double-quoted name is.
    const Case cases[] = {
        {u"COUNT(*) CNT", true, u"COUNT(*)", u"CNT"},
        {u"COUNT(*)CNT", true, u"COUNT(*)", u"CNT"},
        {u"A+B", true, u"A+B", u""},
        {u"A + B", false, u"A + B", u""},
        {u"SUM(X)  ", true, u"SUM(X)", u""},
        {u"X 'abc'", true, u"X 'abc'", u""},
        {u"UZA.UZANEV", false, u"UZA.UZANEV", u""},
        {u"X \"My alias\"", true, u"X", u"\"My alias\""},
        {u"   ", false, u"   ", u""},
        {u"", false, u"", u""},
    };
    for (const Case& c : cases) {
        UString expr, alias, join;
        EXPECT_EQ(p.extractAliasFromSqlFragment(c.text, 0, expr, alias, join), c.result) << ToUtf8(c.text);
        // Expressions are compared after trimming because they may come back with trailing spaces.
        EXPECT_EQ(Trim(expr), Trim(UString(c.expression))) << ToUtf8(c.text);
        EXPECT_EQ(alias, c.alias) << ToUtf8(c.text);
    }
    UString expr, alias, join;
    // With a start of 3 the expression comes back untrimmed as "A ".
    EXPECT_TRUE(p.extractAliasFromSqlFragment(u"A AS B", 3, expr, alias, join));
    EXPECT_EQ(expr, u"A ");
    EXPECT_EQ(alias, u"B");
}

TEST_F(ParserTest, StarExpandsTableFields)
{
    parse(u"SELECT * FROM USERCNF");
    // A lone * expands to the table's cached fields in cache order.
    EXPECT_EQ(p.getParsedFieldsStr(false, false, true, true, false), u"USERCNF\tNEV\t\r\nUSERCNF\tADAT\t\r\n");
    parse(u"SELECT x.*, u.UZANEV FROM USERCNF x, UZA u");
    // x.* expands only USERCNF, tagged 0, and u.UZANEV follows, tagged 1.
    EXPECT_EQ(p.getParsedFieldsStr(false, true, true, true, false),
              u"0\tUSERCNF\tNEV\t\r\n0\tUSERCNF\tADAT\t\r\n1\tUZA\tUZANEV\t\r\n");
    TstructList copy;
    p.copyParsedFieldsTo(copy);
    EXPECT_EQ(copy, p.parsedFields);
}

TEST_F(ParserTest, DerivedTableText)
{
    parse(u"SELECT NEV FROM (SELECT NEV, ADAT FROM USERCNF) D");
    // A derived table is listed under its alias, with its bracketed text as the table.
    EXPECT_EQ(p.tableNames.Text(), u"D=(SELECT NEV, ADAT FROM USERCNF)\r\n");
    UString inner;
    // Spaces and the outer brackets are removed; a tab inside the text stays.
    EXPECT_TRUE(p.isDerivedTable(u" ( select\tA FROM T) ", inner));
    EXPECT_EQ(inner, u"select\tA FROM T");
    // Brackets that hold no select are not a derived table.
    EXPECT_FALSE(p.isDerivedTable(u"(A)", inner));
}

TEST_F(ParserTest, TableNameTests)
{
    EXPECT_TRUE(p.canBeTableName(u"UZAAR"));
    // LEFT on its own may name a table; a bracketed select, an ON condition or a JOIN may not.
    EXPECT_TRUE(p.canBeTableName(u"LEFT"));
    EXPECT_FALSE(p.canBeTableName(u"(SELECT A FROM T)"));
    EXPECT_FALSE(p.canBeTableName(u"UZA ON A = B"));
    EXPECT_FALSE(p.canBeTableName(u"A left JOIN B"));
    // A bracket inside quotes does not count.
    EXPECT_TRUE(p.canBeTableName(u"'(' X"));
    // The lookup ignores case and joins the cached fields with ", ".
    EXPECT_EQ(p.getTableAllFieldsAsSqlFragment(u"usercnf"), u"NEV, ADAT");
    // Text holding an ON condition names no table, so its field list is empty.
    EXPECT_EQ(p.getTableFieldList(u"UZA x ON (a = b)"), u"");
}

TEST(ParserHelpers, SmallOperations)
{
    UString rest;
    // separate cuts at the first separator; without one, the whole text is returned and the rest
    // is empty.
    EXPECT_EQ(TsqlParser::separate(u"a=b=c", u"=", rest), u"a");
    EXPECT_EQ(rest, u"b=c");
    EXPECT_EQ(TsqlParser::separate(u"abc", u"=", rest), u"abc");
    EXPECT_EQ(rest, u"");
    // fixSzelesre pads on the left or on the right up to the width, but never shortens longer
    // text.
    EXPECT_EQ(TsqlParser::fixSzelesre(u'0', u"12", 5, true), u"00012");
    EXPECT_EQ(TsqlParser::fixSzelesre(u'.', u"12", 4, false), u"12..");
    EXPECT_EQ(TsqlParser::fixSzelesre(u'.', u"12345", 3, false), u"12345");
    // Each line is trimmed and the lines are joined with nothing between them.
    EXPECT_EQ(TsqlParser::getStrWithoutLineBrakes(StringList{u" a ", u"b", u"  "}), u"ab");
    int first = 0, last = 0;
    // The outermost bracket pair is taken, so the inner (b) stays in the result; text without
    // brackets gives an empty result.
    EXPECT_EQ(TsqlParser::extractBrackets(u"ON (a = (b))", first, last), u"a = (b)");
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 11);
    EXPECT_EQ(TsqlParser::extractBrackets(u"none", first, last), u"");
    StringList cel{u"A", u"b"};
    // Names already present in any case are skipped, so a and c add nothing, and with false the
    // blank item is dropped.
    TsqlParser::mergeDistinctLists(StringList{u"a", u"C", u" ", u"c"}, cel, false);
    EXPECT_EQ(cel.Text(), u"A\r\nb\r\nC\r\n");
    // With true the blank item is added, giving four entries.
    TsqlParser::mergeDistinctLists(StringList{u" "}, cel, true);
    EXPECT_EQ(cel.Count(), 4);
}

TEST(ParserSyntax, CallerListsSurviveParse)
{
    TfbParser p;
    // Lists set by the caller before Parse are kept: # works as a line-comment sign and its
    // comment is cut from the working text.
    p.lineCommentSigns.Clear();
    p.lineCommentSigns.Add(u"#");
    p.stringDelimiters.Clear();
    p.sql.SetText(u"SELECT A # comment\r\nFROM T");
    p.Parse();
    EXPECT_EQ(p.lineCommentSigns.Text(), u"#\r\n");
    // The emptied delimiter list is filled again with the apostrophe.
    EXPECT_EQ(p.stringDelimiters.Text(), u"'\r\n");  // an emptied list is filled again
    EXPECT_EQ(p.SqlFragment_FromAndJoin(), u" FROM T ");
    EXPECT_EQ(p.getWorkSql(), u"SELECT A \r\nFROM T\r\n");
}

TEST(ParserSyntax, MySqlKnowsNoFields)
{
    TMySqlParser p;
    p.tablesAllFiledList.Add(u"T=;A;");
    p.sql.SetText(u"SELECT A FROM T -- x");
    p.Parse();
    // The MySQL parser still finds the kind but leaves parsedFields empty, even though T is in the
    // cache.
    EXPECT_EQ(p.sqlKind(), skSelect);
    EXPECT_TRUE(p.parsedFields.empty());
    EXPECT_EQ(p.stringDelimiters.Count(), 0);
    // The text comes back as written, comment included, ending with CRLF.
    EXPECT_EQ(p.getSqlForDbPlatform(), u"SELECT A FROM T -- x\r\n");
    // The MySQL parser builds no function adapter, not even for UPPER.
    EXPECT_EQ(p.createSqlAdapterByFunction(isfUpper, nullptr), nullptr);
}

TEST(ParserSyntax, FunctionAdapters)
{
    TfbParser p;
    EXPECT_EQ(p.createSqlAdapterByFunction(isfUnknown, nullptr), nullptr);
    // ROUND's adapter takes one numeric argument.
    auto round = p.createSqlAdapterByFunction(isfRound, nullptr);
    ASSERT_NE(round, nullptr);
    const auto args = round->getInputParamDataTypes();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].dataKind, dfcNumeric);
    // SUBSTRING's first two arguments end at FROM and at FOR, and its third is numeric.
    const auto sub = p.createSqlAdapterByFunction(isfSubString, nullptr)->getInputParamDataTypes();
    ASSERT_EQ(sub.size(), 3u);
    EXPECT_EQ(sub[0].paramTerminator, u"FROM");
    EXPECT_EQ(sub[1].paramTerminator, u"FOR");
    EXPECT_EQ(sub[2].dataKind, dfcNumeric);
    // Name lookup ignores case and surrounding spaces, yet "ROUND" is not found by name even
    // though isfRound has an adapter.
    EXPECT_EQ(getIntegratedSqlFunctionByName(u" substring "), isfSubString);
    EXPECT_EQ(getIntegratedSqlFunctionByName(u"ROUND"), isfUnknown);
}

}  // namespace
