// The one SQL lexer and the walks built on it: quoted names with quotes of
// the other kind inside, doubled quotes, comments and parameters.
#include <gtest/gtest.h>

#include "sql/sql_dialects.h"
#include "sql/sql_scan.h"

using namespace qx;

namespace {

std::vector<std::pair<TSqlTokenKind, UString>> tokens(UStringView text)
{
    std::vector<std::pair<TSqlTokenKind, UString>> out;
    LexSql(text, TSqlLexerSyntax{}, [&](const TSqlToken& t) {
        if (t.kind != TSqlTokenKind::Blank) out.emplace_back(t.kind, UString(text.substr(t.begin, t.end - t.begin)));
    });
    return out;
}

TEST(SqlLexer, TokensOfEveryKind)
{
    using K = TSqlTokenKind;
    const auto t = tokens(u"SELECT \"it's\", 'a\"b''c', :P, :\"q x\" -- :no\r\n/* 'x */ x1 12.5 FROM \"T\"\"1\" 'open");
    const std::vector<std::pair<K, UString>> expected = {
        {K::Word, u"SELECT"},        {K::QuotedName, u"\"it's\""},   {K::Symbol, u","},     {K::String, u"'a\"b''c'"},
        {K::Symbol, u","},           {K::Parameter, u":P"},          {K::Symbol, u","},     {K::Parameter, u":\"q x\""},
        {K::LineComment, u"-- :no"}, {K::BlockComment, u"/* 'x */"}, {K::Word, u"x1"},      {K::Number, u"12.5"},
        {K::Word, u"FROM"},          {K::QuotedName, u"\"T\"\"1\""}, {K::String, u"'open"},
    };
    EXPECT_EQ(t, expected);
}

// Firebird's q'...' constants, as the server reads them, wherever the
// apostrophe opens a string constant: one reading for every walk.
TEST(SqlLexer, AlternativeConstantsWhereTheApostropheOpensAString)
{
    using K = TSqlTokenKind;
    struct Case {
        const char16_t* text;
        TSqlLexerSyntax syntax;
        std::vector<std::pair<K, UString>> expected;
    };
    const Case cases[] = {
        {u"q'{it's -- :x}' :y", {}, {{K::String, u"q'{it's -- :x}'"}, {K::Parameter, u":y"}}},
        {u"Q'(a)' Q'<b>' q'!c!'", {}, {{K::String, u"Q'(a)'"}, {K::String, u"Q'<b>'"}, {K::String, u"q'!c!'"}}},
        // the splitting steps' syntax: quotes only
        {u"q'!'!' from", QuotesOnlySyntax(u"'\""), {{K::String, u"q'!'!'"}, {K::Word, u"from"}}},
        // glued to a word it is a word and a constant
        {u"xq'a'", {}, {{K::Word, u"xq"}, {K::String, u"'a'"}}},
        // not closed: to the end
        {u"q'{open", {}, {{K::String, u"q'{open"}}},
        // where the apostrophe opens no string, there is no q'...' either
        {u"q'{it's}'",
         QuotesOnlySyntax(u"\""),
         {{K::Word, u"q"},
          {K::Symbol, u"'"},
          {K::Symbol, u"{"},
          {K::Word, u"it"},
          {K::Symbol, u"'"},
          {K::Word, u"s"},
          {K::Symbol, u"}"},
          {K::Symbol, u"'"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<K, UString>> seen;
        LexSql(c.text, c.syntax, [&](const TSqlToken& t) {
            if (t.kind != K::Blank)
                seen.emplace_back(t.kind, UString(UStringView(c.text).substr(t.begin, t.end - t.begin)));
        });
        EXPECT_EQ(seen, c.expected) << ToUtf8(c.text);
    }
}

TEST(SqlLexer, AnsweringFalseEndsTheWalk)
{
    int seen = 0;
    LexSql(u"a b c d", TSqlLexerSyntax{}, [&](const TSqlToken& t) {
        if (t.kind != TSqlTokenKind::Blank) ++seen;
        return seen < 2;
    });
    EXPECT_EQ(seen, 2);
}

TEST(SqlLexer, ScanSkipsQuotedStretchesWhole)
{
    // A quote of the other kind inside a stretch closes nothing.
    const UStringView text = u"'a\"b', \"c'd\", (x, y), 'e''f', g";
    UString seen;
    ScanOutsideQuotes(text, u"'\"", [&](std::size_t i, int depth) {
        if (depth == 0) seen += text[i];
    });
    EXPECT_EQ(seen, u", , , , g");
}

TEST(SqlLexer, TheParserAndTheParameterAnalysisUseIt)
{
    TfbParser p;
    p.tablesAllFiledList.Add(u"T=;A;;B;");
    // A name holding an apostrophe does not hide the rest of the list.
    p.sql.SetText(u"SELECT \"it's\" AS N, B FROM T WHERE A = :A");
    p.Parse();
    std::vector<UString> names;
    for (const auto& f : p.getSqlFieldPropList()) names.push_back(Trim(f.sql()));
    EXPECT_EQ(names, (std::vector<UString>{u"\"it's\"", u"B"}));
    EXPECT_EQ(p.SqlFragment_where(), u" WHERE A = :A ");
    // A ":" in a quoted name or a comment is no parameter.
    EXPECT_FALSE(p.containParam(u"SELECT \"a:b\" FROM T /* :c */"));
    EXPECT_TRUE(p.containParam(u"SELECT \"a:b\" FROM T WHERE X = :X"));
    // String constants alone are blanked with their doubled quotes.
    EXPECT_EQ(p.removeStringConstants(u"select 'a''b' from t"), u"select        from t");
}

}  // namespace
