// Comment and constant removal and the select / DDL classification.
#include <unicode/uchar.h>

#include <vector>

#include "sql/sql_parser.h"

namespace qx {

namespace {

bool isLineBreakOrTab(UChar c) { return c == u'\t' || c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r'; }

UChar asciiUpperChar(UChar c) { return (c >= u'a' && c <= u'z') ? static_cast<UChar>(c - 32) : c; }

// Lines joined by CR LF with one after the last line; lone CR and lone LF
// become CR LF. An empty text stays empty.
UString lineListForm(const UString& s)
{
    UString out;
    if (s.empty()) return out;
    out.reserve(s.size() + s.size() / 16 + 2);
    std::size_t i = 0;
    const std::size_t n = s.size();
    bool endedWithBreak = false;
    while (i < n) {
        UChar c = s[i];
        if (c == u'\r' || c == u'\n') {
            out += u"\r\n";
            if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n') ++i;
            endedWithBreak = true;
        } else {
            out += c;
            endedWithBreak = false;
        }
        ++i;
    }
    if (!endedWithBreak) out += u"\r\n";
    return out;
}

bool matchesAt(const UString& text, std::size_t index0, const UString& sign)
{
    if (sign.empty() || index0 + sign.size() > text.size()) return false;
    return text.compare(index0, sign.size(), sign) == 0;
}

// Sign comparison that ignores case, character by character.
bool matchesAtText(const UString& text, std::size_t index0, const UString& sign)
{
    if (sign.empty() || index0 + sign.size() > text.size()) return false;
    for (std::size_t k = 0; k < sign.size(); ++k) {
        UChar a = text[index0 + k], b = sign[k];
        if (a != b && u_toupper(a) != u_toupper(b)) return false;
    }
    return true;
}

bool startsWithAsciiUpper(const UString& trimmed, std::u16string_view word)
{
    if (trimmed.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiUpperChar(trimmed[i]) != word[i]) return false;
    return true;
}

}  // namespace

TsqlParser::TsqlParser() = default;
TsqlParser::~TsqlParser() = default;

UString TsqlParser::removeComments(const UString& str) const
{
    const UString t = lineListForm(str);
    UString out;
    out.reserve(t.size());
    LexSql(t, lexerSyntax(), [&](const TSqlToken& tok) {
        // the line break that ends a line comment is not part of it and stays
        if (tok.kind != TSqlTokenKind::LineComment && tok.kind != TSqlTokenKind::BlockComment)
            out.append(t, tok.begin, tok.end - tok.begin);
    });
    return out;
}

UString TsqlParser::removeStringConstants(const UString& inStr) const
{
    // Only the string delimiters count here: no names, no comments.
    TSqlLexerSyntax syntax = QuotesOnlySyntax(UString());
    for (const UString& d : stringDelimiters)
        if (d.size() == 1) syntax.stringQuotes += d[0];
    if (syntax.stringQuotes.empty()) return inStr;
    return BlankSqlTokens(inStr, syntax, [](TSqlTokenKind k) { return k == TSqlTokenKind::String; });
}

UString TsqlParser::removeNumericConstants(const UString& text) const
{
    UString r(text);
    UString w(text);
    for (UChar& c : w)
        if (isLineBreakOrTab(c)) c = u' ';

    std::vector<UString> signs;
    for (const UString& s : FieldAritmeticOperators) signs.push_back(s);
    for (const UString& s : FieldCompareOperators) signs.push_back(s);
    for (const char16_t* s : {u"(", u")", u";", u",", u"."}) signs.emplace_back(s);
    for (const UString& sign : signs) {
        if (sign.empty()) continue;
        bool cased = false;
        for (UChar c : sign) cased = cased || u_toupper(c) != u_tolower(c);
        std::size_t i = 0;
        while (i + sign.size() <= w.size()) {
            const bool hit = cased ? matchesAtText(w, i, sign) : matchesAt(w, i, sign);
            if (hit) {
                for (std::size_t k = 0; k < sign.size(); ++k) w[i + k] = u' ';
                i += sign.size();
            } else if (!cased) {
                // next occurrence of the sign's first character
                const std::size_t next = w.find(sign[0], i + 1);
                if (next == UString::npos) break;
                i = next;
            } else {
                ++i;
            }
        }
    }

    // A space followed by a digit starts a number when the token up to the
    // next space holds nothing but digits (and control characters); the
    // space, the number and the character after it become spaces.
    const std::size_t n = w.size();
    std::size_t b = 0;
    while (b + 1 < n) {
        if (w[b] != u' ' || w[b + 1] < u'0' || w[b + 1] > u'9') {
            ++b;
            continue;
        }
        std::size_t p = b + 1;
        bool digitsOnly = true;
        while (p < n && w[p] != u' ') {
            const UChar c = w[p];
            if (!(c >= u'0' && c <= u'9') && c > 32) digitsOnly = false;
            ++p;
        }
        if (p == n) p = n - 1;  // no space after it: up to the last character
        if (digitsOnly)
            for (std::size_t k = b; k <= p; ++k) r[k] = u' ';
        // the next candidate is the space that ended this token
        b = (w[p] == u' ' && p > b) ? p : p + 1;
    }
    return r;
}

UString TsqlParser::removeConstantsAndComments(const UString& s) const
{
    return removeNumericConstants(removeStringConstants(removeComments(s)));
}

bool TsqlParser::isSelectSql(const UString& sqlStr) const
{
    if (sqlStr.empty()) return false;
    UString head = (sqlStr[0] == u'\r') ? Copy(sqlStr, 3, 6) : Copy(sqlStr, 1, 6);
    head = AnsiUpperAscii(Trim(head));
    if (head == u"SELECT") return true;
    if (head == u"INSERT" || head == u"UPDATE" || head == u"DELETE") return false;
    return startsWithAsciiUpper(Trim(removeComments(sqlStr)), u"SELECT");
}

bool TsqlParser::isDDLSql(const UString& sqlStr) const
{
    UString t = removeComments(sqlStr);
    UString collapsed;
    collapsed.reserve(t.size());
    for (UChar c : t) {
        if (isLineBreakOrTab(c)) c = u' ';
        if (c == u' ' && !collapsed.empty() && collapsed.back() == u' ') continue;
        collapsed += c;
    }
    return isDDLSqlWithoutComments(Trim(collapsed));
}

bool TsqlParser::isDDLSqlWithoutComments(const UString& isqlStrWithoutComments) const
{
    std::size_t sp = isqlStrWithoutComments.find(u' ');
    if (sp == UString::npos) return false;
    UString word = UppercaseTrim(isqlStrWithoutComments.substr(0, sp + 1));
    static const UString kinds = u"*DROP*DECLARE*CREATE*ALTER*GRANT*REVOKE*SET*";
    return kinds.find(u"*" + word + u"*") != UString::npos;
}

UString TsqlParser::UppercaseTrim(const UString& str) { return UpperCase(Trim(str)); }

}  // namespace qx
