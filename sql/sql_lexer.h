// The one lexer of SQL text. Every walk over a statement text that must
// know what is a string constant, a quoted name, a comment or a parameter
// goes through LexSql: the parser's splitting steps (ScanOutsideQuotes),
// quote blanking, string-constant removal and the parameter analysis.
//
// Tokens: blanks; plain words (letters, digits, "_", "$" and every
// character above ASCII); numbers; quoted names ("a ""b"""); string
// constants ('it''s'); line comments (to the line break, which is not
// part of them); block comments; parameters (":" and a name, plain or
// quoted); any other character is a symbol of its own ("?" included). A
// doubled quote inside a quoted stretch stands for one quote; a stretch or
// a block comment that is not closed runs to the end of the text. Where
// the apostrophe opens string constants, Firebird's alternative string
// constants q'{...}' are strings too, as the server reads them (one reading
// for every walk): "q" or "Q" not glued to a word, an apostrophe and an
// opening character; the constant ends at the matching closing character
// ("(" ")", "[" "]", "{" "}", "<" ">", any other stands for itself) right
// before an apostrophe, and apostrophes inside are text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "platform/ustring.h"

namespace qx {

enum class TSqlTokenKind { Blank, Word, Number, QuotedName, String, LineComment, BlockComment, Parameter, Symbol };

struct TSqlToken {
    TSqlTokenKind kind = TSqlTokenKind::Symbol;
    std::size_t begin = 0;  // 0-based, first character
    std::size_t end = 0;    // 0-based, after the last character
};

// What opens a stretch; an empty text switches that kind off.
struct TSqlLexerSyntax {
    UString stringQuotes = u"'";
    UString nameQuotes = u"\"";
    UString lineComment = u"--";
    UString blockBegin = u"/*";
    UString blockEnd = u"*/";
};

namespace sql_lexer_detail {

inline bool startsAt(UStringView text, std::size_t i, UStringView sign)
{
    return !sign.empty() && text.substr(i, sign.size()) == sign;
}

inline bool isWordChar(UChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
           c > 0x7F;
}

// The end of a quoted stretch opened at `i` by `q`.
inline std::size_t quotedEnd(UStringView text, std::size_t i, UChar q)
{
    std::size_t k = i + 1;
    while (k < text.size()) {
        if (text[k] == q) {
            if (k + 1 < text.size() && text[k + 1] == q) {
                k += 2;
                continue;
            }
            return k + 1;
        }
        ++k;
    }
    return text.size();
}

inline UChar closingOfAlternative(UChar open)
{
    switch (open) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    case u'<': return u'>';
    default: return open;
    }
}

// Whether a q'...' constant opens at `i`.
inline bool alternativeAt(UStringView text, std::size_t i)
{
    return (text[i] == u'q' || text[i] == u'Q') && i + 2 < text.size() && text[i + 1] == u'\'' &&
           (i == 0 || !isWordChar(text[i - 1]));
}

// The end of the q'...' constant opened at `i`.
inline std::size_t alternativeEnd(UStringView text, std::size_t i)
{
    const UChar close = closingOfAlternative(text[i + 2]);
    std::size_t j = i + 3;
    while (j + 1 < text.size() && !(text[j] == close && text[j + 1] == u'\'')) ++j;
    return std::min(j + 2, text.size());
}

}  // namespace sql_lexer_detail

// token(const TSqlToken&) for every token of `text`, in order. A callback
// that answers bool ends the walk by answering false.
template <class OnToken>
void LexSql(UStringView text, const TSqlLexerSyntax& syntax, OnToken&& token)
{
    using namespace sql_lexer_detail;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const UChar c = text[i];
        TSqlToken t;
        t.begin = i;
        if (c <= u' ') {
            t.kind = TSqlTokenKind::Blank;
            while (i < n && text[i] <= u' ') ++i;
        } else if (alternativeAt(text, i) && syntax.stringQuotes.find(u'\'') != UStringView::npos) {
            t.kind = TSqlTokenKind::String;
            i = alternativeEnd(text, i);
        } else if (syntax.stringQuotes.find(c) != UStringView::npos) {
            t.kind = TSqlTokenKind::String;
            i = quotedEnd(text, i, c);
        } else if (syntax.nameQuotes.find(c) != UStringView::npos) {
            t.kind = TSqlTokenKind::QuotedName;
            i = quotedEnd(text, i, c);
        } else if (startsAt(text, i, syntax.lineComment)) {
            t.kind = TSqlTokenKind::LineComment;
            while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
        } else if (startsAt(text, i, syntax.blockBegin)) {
            t.kind = TSqlTokenKind::BlockComment;
            const std::size_t close =
                syntax.blockEnd.empty() ? UStringView::npos : text.find(syntax.blockEnd, i + syntax.blockBegin.size());
            i = close == UStringView::npos ? n : close + syntax.blockEnd.size();
        } else if (c == u':' && i + 1 < n &&
                   (isWordChar(text[i + 1]) || syntax.nameQuotes.find(text[i + 1]) != UStringView::npos)) {
            t.kind = TSqlTokenKind::Parameter;
            if (syntax.nameQuotes.find(text[i + 1]) != UStringView::npos) {
                i = quotedEnd(text, i + 1, text[i + 1]);
            } else {
                ++i;
                while (i < n && isWordChar(text[i])) ++i;
            }
        } else if (c >= u'0' && c <= u'9') {
            t.kind = TSqlTokenKind::Number;
            while (i < n && ((text[i] >= u'0' && text[i] <= u'9') || text[i] == u'.')) ++i;
        } else if (isWordChar(c)) {
            t.kind = TSqlTokenKind::Word;
            while (i < n && isWordChar(text[i])) ++i;
        } else {
            t.kind = TSqlTokenKind::Symbol;
            ++i;
        }
        t.end = i;
        if constexpr (std::is_same_v<std::invoke_result_t<OnToken&, const TSqlToken&>, bool>) {
            if (!token(t)) return;
        } else {
            token(t);
        }
    }
}

// The syntax whose quotes are the characters of `quotes` (as the parser's
// sign lists give them: '"' opens a name, any other a string constant) and
// that knows no comments.
inline TSqlLexerSyntax QuotesOnlySyntax(UStringView quotes)
{
    TSqlLexerSyntax s;
    s.stringQuotes.clear();
    s.nameQuotes.clear();
    for (UChar q : quotes) (q == u'"' ? s.nameQuotes : s.stringQuotes) += q;
    s.lineComment.clear();
    s.blockBegin.clear();
    s.blockEnd.clear();
    return s;
}

// The text with the tokens of the given kinds replaced by blanks; same length.
template <class Pred>
UString BlankSqlTokens(UStringView text, const TSqlLexerSyntax& syntax, Pred&& blank)
{
    UString out(text);
    LexSql(text, syntax, [&](const TSqlToken& t) {
        if (!blank(t.kind)) return;
        for (std::size_t k = t.begin; k < t.end; ++k) out[k] = u' ';
    });
    return out;
}

// Whether the text holds a parameter outside string constants, quoted
// names and comments.
inline bool SqlHasParameter(UStringView text, const TSqlLexerSyntax& syntax = {})
{
    bool found = false;
    LexSql(text, syntax, [&](const TSqlToken& t) {
        found = t.kind == TSqlTokenKind::Parameter;
        return !found;
    });
    return found;
}

}  // namespace qx
