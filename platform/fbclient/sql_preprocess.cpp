#include "platform/fbclient/sql_preprocess.h"

namespace qx {

namespace {

bool IsIdentChar(UChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c >= 0x80;
}

bool IsIdentStart(UChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}

// Skips blanks and comments from `i`; answers the next word there (empty
// when something else comes) and moves `i` behind it.
UString NextWord(UStringView s, std::size_t& i)
{
    const std::size_t n = s.size();
    while (i < n) {
        if (s[i] <= u' ') {
            ++i;
        } else if (s[i] == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n' && s[i] != u'\r') ++i;
        } else if (s[i] == u'/' && i + 1 < n && s[i + 1] == u'*') {
            std::size_t end = s.find(u"*/", i + 2);
            i = end == UStringView::npos ? n : end + 2;
        } else {
            break;
        }
    }
    std::size_t start = i;
    while (i < n && IsIdentChar(s[i])) ++i;
    return AnsiUpperAscii(s.substr(start, i - start));
}

enum class Kind { Plain, ExecuteBlock, PsqlDdl };

Kind StatementKind(UStringView s)
{
    std::size_t i = 0;
    UString w = NextWord(s, i);
    if (w == u"EXECUTE") return NextWord(s, i) == u"BLOCK" ? Kind::ExecuteBlock : Kind::Plain;
    if (w == u"CREATE" || w == u"ALTER" || w == u"RECREATE") {
        UString next = NextWord(s, i);
        if (w == u"CREATE" && next == u"OR") {
            if (NextWord(s, i) != u"ALTER") return Kind::Plain;
            next = NextWord(s, i);
        }
        if (next == u"PROCEDURE" || next == u"TRIGGER" || next == u"FUNCTION" || next == u"PACKAGE")
            return Kind::PsqlDdl;
    }
    return Kind::Plain;
}

UChar ClosingQuoteDelimiter(UChar open)
{
    switch (open) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    case u'<': return u'>';
    default: return open;
    }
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
    const std::size_t n = s.size();
    std::size_t i = 0;
    int depth = 0;
    int brackets = 0;  // inside [ ] of an array element or slice
    auto copyTo = [&](std::size_t end) {
        r.Sql.append(s.substr(i, end - i));
        i = end;
    };
    while (i < n) {
        UChar c = s[i];
        if (c == u'\'' ) {
            std::size_t j = i + 1;
            while (j < n) {
                if (s[j] == u'\'') {
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            copyTo(std::min(j, n));
        } else if ((c == u'q' || c == u'Q') && i + 2 < n && s[i + 1] == u'\'' &&
                   (i == 0 || !IsIdentChar(s[i - 1]))) {
            UChar close = ClosingQuoteDelimiter(s[i + 2]);
            std::size_t j = i + 3;
            while (j + 1 < n && !(s[j] == close && s[j + 1] == u'\'')) ++j;
            copyTo(std::min(j + 2, n));
        } else if (c == u'"') {
            std::size_t j = i + 1;
            while (j < n) {
                if (s[j] == u'"') {
                    if (j + 1 < n && s[j + 1] == u'"') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            copyTo(std::min(j, n));
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            std::size_t j = i;
            while (j < n && s[j] != u'\n' && s[j] != u'\r') ++j;
            copyTo(j);
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            std::size_t end = s.find(u"*/", i + 2);
            copyTo(end == UStringView::npos ? n : end + 2);
        } else if (c == u':' && i + 1 < n && s[i + 1] == u'"') {
            std::size_t j = i + 2;
            UString name;
            while (j < n) {
                if (s[j] == u'"') {
                    if (j + 1 < n && s[j + 1] == u'"') {
                        name.push_back(u'"');
                        j += 2;
                        continue;
                    }
                    break;
                }
                name.push_back(s[j]);
                ++j;
            }
            if (j >= n || name.empty()) {
                copyTo(n);  // an unclosed quote: leave the rest as it is
            } else {
                AddPosition(r, std::move(name));
                i = j + 1;
            }
        } else if (c == u':' && brackets > 0 && EndsOperand(r.Sql)) {
            // The colon of an array slice (ARR[1:2]) separates its bounds.
            r.Sql.push_back(c);
            ++i;
        } else if (c == u':' && i + 1 < n && IsIdentChar(s[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && IsIdentChar(s[j])) ++j;
            AddPosition(r, UString(s.substr(i + 1, j - i - 1)));
            i = j;
        } else if (c == u'?') {
            AddPosition(r, UString());
            ++i;
        } else if (IsIdentStart(c) && (i == 0 || !IsIdentChar(s[i - 1]))) {
            std::size_t j = i;
            while (j < n && IsIdentChar(s[j])) ++j;
            bool isAs = kind == Kind::ExecuteBlock && depth == 0 && j - i == 2 &&
                        (s[i] == u'A' || s[i] == u'a') && (s[i + 1] == u'S' || s[i + 1] == u's');
            copyTo(j);
            if (isAs) copyTo(n);  // the block's body belongs to PSQL
        } else {
            if (c == u'(') ++depth;
            if (c == u')' && depth > 0) --depth;
            if (c == u'[') ++brackets;
            if (c == u']' && brackets > 0) --brackets;
            r.Sql.push_back(c);
            ++i;
        }
    }
    return r;
}

}  // namespace qx
