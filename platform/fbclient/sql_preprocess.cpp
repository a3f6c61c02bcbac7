#include "platform/fbclient/sql_preprocess.h"

#include "sql/sql_lexer.h"

namespace qx {

namespace {

// The client's syntax: Firebird's strings, q'...' constants, quoted names
// and comments.
const TSqlLexerSyntax& ClientSyntax()
{
    static const TSqlLexerSyntax syntax;
    return syntax;
}

bool IsIdentChar(UChar c) { return sql_lexer_detail::isWordChar(c); }

bool Significant(TSqlTokenKind k)
{
    return k != TSqlTokenKind::Blank && k != TSqlTokenKind::LineComment && k != TSqlTokenKind::BlockComment;
}

enum class Kind { Plain, ExecuteBlock, PsqlDdl };

// The kind by the first words, comments aside.
Kind StatementKind(UStringView s)
{
    UString words[4];
    int count = 0;
    LexSql(s, ClientSyntax(), [&](const TSqlToken& t) {
        if (!Significant(t.kind)) return true;
        if (t.kind == TSqlTokenKind::Word) words[count] = AnsiUpperAscii(s.substr(t.begin, t.end - t.begin));
        return ++count < 4 && !words[count - 1].empty();
    });
    if (words[0] == u"EXECUTE") return words[1] == u"BLOCK" ? Kind::ExecuteBlock : Kind::Plain;
    if (words[0] == u"CREATE" || words[0] == u"ALTER" || words[0] == u"RECREATE") {
        int k = 1;
        if (words[0] == u"CREATE" && words[1] == u"OR") {
            if (words[2] != u"ALTER") return Kind::Plain;
            k = 3;
        }
        const UString& next = words[k];
        if (next == u"PROCEDURE" || next == u"TRIGGER" || next == u"FUNCTION" || next == u"PACKAGE")
            return Kind::PsqlDdl;
    }
    return Kind::Plain;
}

// The text so far ends (blanks aside) with an operand: a name, a number, a
// parameter or a closing bracket.
bool EndsOperand(const UString& sql)
{
    std::size_t k = sql.size();
    while (k > 0 && sql[k - 1] <= u' ') --k;
    if (k == 0) return false;
    const UChar c = sql[k - 1];
    return IsIdentChar(c) || c == u')' || c == u']' || c == u'?';
}

void AddPosition(TSqlParamText& r, UString name)
{
    if (!name.empty()) {
        bool known = false;
        for (const auto& n : r.Names)
            if (SameText(n, name)) {
                known = true;
                break;
            }
        if (!known) r.Names.push_back(name);
    }
    r.Positions.push_back(std::move(name));
    r.Sql.push_back(u'?');
}

// The name of a quoted parameter token (:"a ""b"""), empty when the quote is
// not closed or holds nothing.
UString QuotedParameterName(UStringView token)
{
    UString name;
    for (std::size_t k = 2; k < token.size(); ++k) {
        if (token[k] == u'"') {
            if (k + 1 < token.size() && token[k + 1] == u'"') {
                name.push_back(u'"');  // a doubled quote stands for one
                ++k;
                continue;
            }
            return name;
        }
        name.push_back(token[k]);
    }
    return UString();
}

}  // namespace

TSqlParamText PreprocessSqlParams(UStringView s)
{
    TSqlParamText r;
    const Kind kind = StatementKind(s);
    if (kind == Kind::PsqlDdl) {
        r.Sql = UString(s);
        return r;
    }
    r.Sql.reserve(s.size());
    int depth = 0;
    int brackets = 0;  // inside [ ] of an array element or slice
    // A walk ends early at the colon of an array slice: what follows it is
    // read again as if the colon stood alone.
    std::size_t from = 0;
    while (from < s.size()) {
        const UStringView rest = s.substr(from);
        std::size_t resume = s.size();
        LexSql(rest, ClientSyntax(), [&](const TSqlToken& t) {
            const std::size_t begin = from + t.begin;
            const UStringView token = rest.substr(t.begin, t.end - t.begin);
            switch (t.kind) {
            case TSqlTokenKind::Parameter:
                if (token[1] == u'"') {
                    UString name = QuotedParameterName(token);
                    if (name.empty()) {
                        r.Sql.append(s.substr(begin));  // an unclosed quote: leave the rest as it is
                        return false;
                    }
                    AddPosition(r, std::move(name));
                } else if (brackets > 0 && EndsOperand(r.Sql)) {
                    // The colon of an array slice (ARR[1:2]) separates its bounds.
                    r.Sql.push_back(u':');
                    resume = begin + 1;
                    return false;
                } else {
                    AddPosition(r, UString(token.substr(1)));
                }
                return true;
            case TSqlTokenKind::Word:
                r.Sql.append(token);
                if (kind == Kind::ExecuteBlock && depth == 0 && (begin == 0 || !IsIdentChar(s[begin - 1])) &&
                    AnsiUpperAscii(token) == u"AS") {
                    r.Sql.append(s.substr(from + t.end));  // the block's body belongs to PSQL
                    return false;
                }
                return true;
            case TSqlTokenKind::Symbol:
                switch (token[0]) {
                case u'?': AddPosition(r, UString()); return true;
                case u'(': ++depth; break;
                case u')': depth -= depth > 0; break;
                case u'[': ++brackets; break;
                case u']': brackets -= brackets > 0; break;
                default: break;
                }
                r.Sql.append(token);
                return true;
            default: r.Sql.append(token); return true;
            }
        });
        from = resume;
    }
    return r;
}

}  // namespace qx
