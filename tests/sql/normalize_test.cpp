// Comment and constant removal, select and DDL classification.
#include <gtest/gtest.h>

#include "sql/sql_dialects.h"

using namespace qx;

namespace {

struct TextCase {
    const char16_t* in;
    const char16_t* out;
};

class RemoveCommentsTest : public testing::TestWithParam<TextCase> {};

TEST_P(RemoveCommentsTest, KeepsEverythingOutsideComments)
{
    TfbParser p;
    EXPECT_EQ(p.removeComments(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Firebird, RemoveCommentsTest,
    testing::Values(TextCase{u"", u""}, TextCase{u"SELECT 1 FROM RDB$DATABASE", u"SELECT 1 FROM RDB$DATABASE\r\n"},
                    TextCase{u"SELECT A\nFROM T\rWHERE B = 1\r\n", u"SELECT A\r\nFROM T\r\nWHERE B = 1\r\n"},
                    // two block comments with one character between them
                    TextCase{u"SELECT A /*one*/,/*two*/ B FROM T", u"SELECT A , B FROM T\r\n"},
                    TextCase{u"x/*a*/y/*b*/z", u"xyz\r\n"},
                    // a line comment keeps the text before it and the line break
                    TextCase{u"SELECT A -- the key\r\nFROM T", u"SELECT A \r\nFROM T\r\n"},
                    TextCase{u"-- only a comment", u"\r\n"},
                    // comment signs inside a string constant are text
                    TextCase{u"SELECT '--x', '/*y*/' FROM T", u"SELECT '--x', '/*y*/' FROM T\r\n"},
                    // an apostrophe in a comment opens no string constant
                    TextCase{u"SELECT A -- it's\r\nFROM T /* don't */ WHERE B = 'x' -- c\r\n",
                             u"SELECT A \r\nFROM T  WHERE B = 'x' \r\n"},
                    // no nesting: the first end sign ends the comment
                    TextCase{u"a /* b /* c */ d */ e", u"a  d */ e\r\n"},
                    // "/*/" only opens a comment, as for the server and the parameter preprocessor
                    TextCase{u"a/*/b", u"a"}, TextCase{u"SELECT A /*/ B */ FROM T", u"SELECT A  FROM T\r\n"},
                    // the "/" of an end sign begins no second comment
                    TextCase{u"SELECT A /* x */* 2 FROM T", u"SELECT A * 2 FROM T\r\n"},
                    // unterminated block comment removes the rest
                    TextCase{u"SELECT A /* open\r\nFROM T", u"SELECT A "},
                    // after an unterminated string constant every sign is text
                    TextCase{u"SELECT 'open -- x /* y", u"SELECT 'open -- x /* y\r\n"},
                    // comment signs inside a double-quoted name are part of the name
                    TextCase{u"SELECT \"A--B\" FROM T", u"SELECT \"A--B\" FROM T\r\n"},
                    TextCase{u"SELECT \"/*\" -- x\r\nFROM \"it's\" /* y */", u"SELECT \"/*\" \r\nFROM \"it's\" \r\n"},
                    // comment signs and apostrophes inside a q'...' constant are text
                    TextCase{u"SELECT q'{-- /* it's}' FROM T -- c", u"SELECT q'{-- /* it's}' FROM T \r\n"},
                    TextCase{u"SELECT Q'!'!' /* x */ FROM T", u"SELECT Q'!'!'  FROM T\r\n"},
                    // a double quote inside a string constant opens no name
                    TextCase{u"SELECT 'a\"b' -- x\r\nFROM T", u"SELECT 'a\"b' \r\nFROM T\r\n"},
                    // a stray end sign is text
                    TextCase{u"SELECT 2 */ 3", u"SELECT 2 */ 3\r\n"}));

TEST(RemoveStringConstants, BlanksWholeConstantsKeepingLength)
{
    TfbParser p;
    const UString in = u"WHERE A = 'it''s' AND B = 'x'";
    const UString out = p.removeStringConstants(in);
    EXPECT_EQ(out, u"WHERE A = " + UString(7, u' ') + u" AND B =    ");
    EXPECT_EQ(out.size(), in.size());
    // an unterminated constant blanks to the end
    EXPECT_EQ(p.removeStringConstants(u"A 'bc"), u"A    ");
}

// Texts that differ only in constants, comments and blanks normalise alike.
TEST(RemoveConstantsAndComments, SameStatementShapeGivesSameText)
{
    TfbParser p;
    struct Pair {
        const char16_t* a;
        const char16_t* b;
    };
    const Pair same[] = {
        {u"SELECT * FROM T WHERE ID = 5", u"SELECT * FROM T WHERE ID = 1234"},
        {u"SELECT * FROM T WHERE ID IN (1,2,3)", u"SELECT * FROM T WHERE ID IN (4, 5)"},
        {u"SELECT * FROM T WHERE N = 'abc' -- one", u"SELECT * FROM T WHERE N = 'x''y' /* two */"},
        {u"SELECT A FROM T WHERE A=7", u"SELECT A FROM T WHERE A=8"},
    };
    for (const Pair& c : same)
        EXPECT_EQ(Trim(p.removeConstantsAndComments(c.a)), Trim(p.removeConstantsAndComments(c.b))) << ToUtf8(c.a);

    EXPECT_EQ(Trim(p.removeConstantsAndComments(u"SELECT * FROM T WHERE ID IN (1,2,3)")),
              u"SELECT * FROM T WHERE ID IN");
    // a minus sign goes with the number, a decimal point splits it
    EXPECT_EQ(Trim(p.removeConstantsAndComments(u"X = -1.5")), u"X =");
    // kept: names ending in digits, a number glued to a letter, a number at position 1
    const char16_t* kept[] = {u"SELECT FIELD1 FROM T2", u"X = 1E5", u"5 AS X"};
    for (const char16_t* k : kept) EXPECT_EQ(Trim(p.removeConstantsAndComments(k)), k) << ToUtf8(k);
}

TEST(ClassifySelect, AnswersByFirstWord)
{
    TfbParser p;
    struct Case {
        const char16_t* sql;
        bool select;
    };
    const Case cases[] = {
        {u"SELECT ADAT FROM USERCNF", true},
        {u"select adat from usercnf\r\n", true},
        {u"\r\nSeLeCt 1 FROM RDB$DATABASE", true},
        {u"-- header\r\nSELECT 1 FROM RDB$DATABASE", true},
        {u"/* c */ SELECT 1 FROM RDB$DATABASE", true},
        {u"     SELECT 1 FROM RDB$DATABASE", true},
        {u"INSERT INTO T SELECT * FROM U", false},
        {u"update T set A = (SELECT 1 FROM U)", false},
        {u"DELETE FROM T", false},
        {u"WITH X AS (SELECT 1 A FROM RDB$DATABASE) SELECT A FROM X", false},
        {u"(SELECT 1 FROM RDB$DATABASE)", false},
        {u"EXECUTE PROCEDURE P", false},
        {u"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(p.isSelectSql(c.sql), c.select) << ToUtf8(c.sql);
}

TEST(ClassifyDDL, AnswersByFirstWord)
{
    TfbParser p;
    struct Case {
        const char16_t* sql;
        bool ddl;
    };
    const Case cases[] = {
        {u"CREATE TABLE T (A INTEGER)", true},
        {u"/* c */\r\n  create\ttable T (A INTEGER)", true},
        {u"SET GENERATOR G TO 0", true},
        {u"GRANT SELECT ON T TO PUBLIC", true},
        {u"COMMIT", false},
        {u"SELECT * FROM T", false},
        {u"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(p.isDDLSql(c.sql), c.ddl) << ToUtf8(c.sql);
    EXPECT_FALSE(p.isDDLSqlWithoutComments(u"DROP"));
    EXPECT_TRUE(p.isDDLSqlWithoutComments(u"drop TABLE T"));
}

TEST(MySqlDialect, HasNoSignsOfItsOwn)
{
    TMySqlParser my;
    EXPECT_EQ(my.removeComments(u"SELECT A -- c\n/* d */"), u"SELECT A -- c\r\n/* d */\r\n");
    EXPECT_EQ(my.removeStringConstants(u"A = 'x'"), u"A = 'x'");
    // only "(", ")", ";", ",", "." separate numbers
    EXPECT_EQ(my.removeConstantsAndComments(u"WHERE A=5 AND B IN (5)"), u"WHERE A=5 AND B IN    \r\n");
    TfbParser fb;
    EXPECT_EQ(fb.removeConstantsAndComments(u"WHERE A=5 AND B IN (5)"), u"WHERE A   AND B IN    \r\n");
    EXPECT_EQ(my.getConnectionDriverName(), u"MYSQL");
    EXPECT_EQ(fb.getConnectionDriverName(), u"FB");
}

}  // namespace
