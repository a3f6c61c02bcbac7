// The one walk over an SQL text that the parser's splitting steps share:
// quoted parts are skipped (any character of `quotes` opens a quoted part
// and any one closes it), round brackets are counted, and every other
// character is shown to the caller with the bracket depth it stands at.
#pragma once

#include <cstddef>

#include "platform/ustring.h"

namespace qx {

// visit(i, depth) for every character outside quotes that is no round
// bracket; `i` is 0-based and the visitor may move it forward (the walk
// goes on behind the new position).
template <class Visit>
void ScanOutsideQuotes(UStringView text, UStringView quotes, Visit&& visit)
{
    int depth = 0;
    bool inQuote = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const UChar c = text[i];
        if (quotes.find(c) != UStringView::npos) {
            inQuote = !inQuote;
        } else if (inQuote) {
            continue;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else {
            visit(i, depth);
        }
    }
}

}  // namespace qx
