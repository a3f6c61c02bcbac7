// The named-parameter preprocessor on texts that hold parameters, constants,
// comments, quoted names and PSQL bodies.
#include <gtest/gtest.h>

#include "platform/fbclient/sql_preprocess.h"

namespace {

struct Case {
    const char* name;
    const char16_t* sql;
    const char16_t* expected;
    std::vector<std::u16string> positions;
};

class PreprocessTest : public ::testing::TestWithParam<Case> {};

TEST_P(PreprocessTest, ReplacesOnlyRealParameters)
{
    const Case& c = GetParam();
    qx::TSqlParamText r = qx::PreprocessSqlParams(c.sql);
    EXPECT_EQ(r.Sql, c.expected);
    EXPECT_EQ(r.Positions, c.positions);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PreprocessTest,
    ::testing::Values(
        Case{
            "plain", u"SELECT ADAT FROM USERCNF WHERE NEV = :NEV", u"SELECT ADAT FROM USERCNF WHERE NEV = ?", {u"NEV"}},
        Case{"repeated",
             u"select :a, :B, :A from rdb$database",
             u"select ?, ?, ? from rdb$database",
             {u"a", u"B", u"A"}},
        Case{"string constant", u"select ':x', 'it''s :y', :z from t", u"select ':x', 'it''s :y', ? from t", {u"z"}},
        Case{"line comment", u"select 1 -- :not\r\nfrom t where a=:a", u"select 1 -- :not\r\nfrom t where a=?", {u"a"}},
        Case{"block comment", u"select /* :no */ :yes from t", u"select /* :no */ ? from t", {u"yes"}},
        Case{"quoted name",
             u"select \"col:x\" from \"t\"\"q:y\" where c = :p",
             u"select \"col:x\" from \"t\"\"q:y\" where c = ?",
             {u"p"}},
        Case{"quoted parameter name", u"update t set a = :\"Ár x\"", u"update t set a = ?", {u"Ár x"}},
        Case{"alternative constant", u"select q'{:a 'b'}', :c from t", u"select q'{:a 'b'}', ? from t", {u"c"}},
        Case{"execute block body",
             u"EXECUTE BLOCK (X INTEGER = :X) RETURNS (Y INTEGER) AS BEGIN Y = :X; SUSPEND; END",
             u"EXECUTE BLOCK (X INTEGER = ?) RETURNS (Y INTEGER) AS BEGIN Y = :X; SUSPEND; END",
             {u"X"}},
        Case{"execute block without inputs",
             u"execute block as declare v int; begin select 1 from rdb$database into :v; end",
             u"execute block as declare v int; begin select 1 from rdb$database into :v; end",
             {}},
        Case{"procedure",
             u"CREATE OR ALTER PROCEDURE P (A INT) AS BEGIN INSERT INTO T VALUES (:A); END",
             u"CREATE OR ALTER PROCEDURE P (A INT) AS BEGIN INSERT INTO T VALUES (:A); END",
             {}},
        Case{"trigger after comment",
             u"/* c */ CREATE TRIGGER TR FOR T BEFORE INSERT AS BEGIN NEW.A = :x; END",
             u"/* c */ CREATE TRIGGER TR FOR T BEFORE INSERT AS BEGIN NEW.A = :x; END",
             {}},
        Case{"array slice",
             u"select ARR[1:2], ARR[ 3 : 4 ] from t where id = :id",
             u"select ARR[1:2], ARR[ 3 : 4 ] from t where id = ?",
             {u"id"}},
        Case{"parameter bounds of a slice",
             u"select ARR[:lo:hi], ARR[:i] from t",
             u"select ARR[?:hi], ARR[?] from t",
             {u"lo", u"i"}},
        Case{"positional mark", u"insert into t values (?, :b)", u"insert into t values (?, ?)", {u"", u"b"}},
        Case{"time constant untouched",
             u"select cast('12:30:00' as time) from rdb$database",
             u"select cast('12:30:00' as time) from rdb$database",
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(PreprocessNames, DistinctNamesKeepFirstSpellingAndOrder)
{
    qx::TSqlParamText r = qx::PreprocessSqlParams(u"insert into t (a, b, c) values (:userid, :Name, :USERID)");
    EXPECT_EQ(r.Names, (std::vector<std::u16string>{u"userid", u"Name"}));
}

}  // namespace
