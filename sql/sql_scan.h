// The one walk over an SQL text that the parser's splitting steps share,
// on the SQL lexer (sql/sql_lexer.h): string constants and quoted names
// (whose quote characters are given in `quotes`) are skipped whole, a
// doubled quote inside them included; round brackets are counted, and
// every other character is shown to the caller with the bracket depth it
// stands at.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/ustring.h"
#include "sql/sql_lexer.h"

namespace qx {

// visit(i, depth) for every character outside quotes that is no round
// bracket; `i` is 0-based and the visitor may move it forward (the walk
// goes on behind the new position).
template <class Visit>
void ScanOutsideQuotes(UStringView text, UStringView quotes, Visit&& visit)
{
    int depth = 0;
    std::size_t next = 0;  // the first character still to be shown
    LexSql(text, QuotesOnlySyntax(quotes), [&](const TSqlToken& t) {
        if (t.kind == TSqlTokenKind::String || t.kind == TSqlTokenKind::QuotedName) return;
        for (std::size_t i = std::max(t.begin, next); i < t.end; i = std::max(i + 1, next)) {
            const UChar c = text[i];
            next = i + 1;
            if (c == u'(') {
                ++depth;
            } else if (c == u')') {
                --depth;
            } else {
                std::size_t at = i;
                visit(at, depth);
                if (at > i) next = at + 1;
            }
        }
    });
}

}  // namespace qx
