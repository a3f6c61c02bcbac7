// The statement parser: kinds, clause fragments, items, tables and result
// fields.
#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_set>

#include "sql/sql_parser.h"
#include "sql/sql_scan.h"
#include "text/text_utils.h"

namespace qx {

namespace {

// Every code unit up to and including the space counts as blank, so tabs, line breaks and all
// other control characters are skipped too.
bool isBlank(UChar c) { return c <= 32; }
// Only the five control characters that act as whitespace; callers turn them into spaces so a
// later search for a space-bounded word also matches across tabs and line breaks.
bool isWhite(UChar c) { return c == u'\t' || c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r'; }
// Changes only a–z. Every other code unit, including non-ASCII letters, is returned as it is.
UChar asciiUpper(UChar c) { return (c >= u'a' && c <= u'z') ? static_cast<UChar>(c - 32) : c; }

// Compares `word` with the text at 0-based `index0`, ignoring ASCII case. For example "SELECT"
// matches at index 2 of "  select x". It is false when the word would run past the end of the
// text.
bool sameAsciiTextAt(const UString& text, std::size_t index0, UStringView word)
{
    if (index0 + word.size() > text.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (asciiUpper(text[index0 + k]) != asciiUpper(word[k])) return false;
    return true;
}

// Returns s.size() when everything from `from` onward is blank.
std::size_t firstNonBlank(const UString& s, std::size_t from = 0)
{
    while (from < s.size() && isBlank(s[from])) ++from;
    return from;
}

// Wraps the trimmed fragment in one space on each side, so "a=1" becomes " a=1 ". Fragments built
// this way can be searched for space-bounded words at their edges.
UString padded(const UString& fragment)
{
    UString text(u" ");
    text.append(Trim(fragment)).append(u" ");
    return text;
}

// Every '"' removed from both ends of the trimmed text.
UString stripDoubleQuotes(const UString& s)
{
    // For example `""T""` gives T, and text made only of double quotes gives an empty string.
    UString t = Trim(s);
    std::size_t b = 0, e = t.size();
    while (b < e && t[b] == u'"') ++b;
    while (e > b && t[e - 1] == u'"') --e;
    return t.substr(b, e - b);
}

}  // namespace

// Builds a case-insensitive map key: ASCII letters are lowered and every other code unit goes
// through ICU simple case folding on its own. The result always has the input's length.
UString sqlFoldKey(UStringView s)
{
    UString out(s);
    for (UChar& c : out) {
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z') c = static_cast<UChar>(c + 32);
        } else {
            c = static_cast<UChar>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        }
    }
    return out;
}

// Upper-cases code unit by code unit and never changes the length. Surrogates are skipped, and so
// are mappings that leave the BMP. Callers rely on this to use an index found in the upper copy
// directly on the original text.
UString sqlUpperSameLength(UStringView s)
{
    UString out(s);
    for (UChar& c : out) {
        if (c < 0x80) {
            c = asciiUpper(c);
        } else if (!U16_IS_SURROGATE(c)) {
            UChar32 u = u_toupper(c);
            if (u <= 0xFFFF) c = static_cast<UChar>(u);
        }
    }
    return out;
}

// ---- text helpers -----------------------------------------------------------

bool TsqlParser::isSeparatorChar(UChar c) const
{
    // A plain space is always a separator. Other characters are separators only if they appear in
    // `keywordSeparatorCharacters`.
    return c == u' ' || keywordSeparatorCharacters.find(c) != UString::npos;
}

bool TsqlParser::isSeparatorText(UStringView t) const
{
    // An empty view has no non-separator character, so it yields true.
    for (UChar c : t)
        if (!isSeparatorChar(c)) return false;
    return true;
}

bool TsqlParser::startsWithKeyword(const UString& text, UStringView keyword) const
{
    // The keyword may follow leading blanks but must then end at the text's end or at a separator.
    // So "select*" matches only when '*' is a separator, and "selection" never matches "select".
    const std::size_t p = firstNonBlank(text);
    if (keyword.empty() || !sameAsciiTextAt(text, p, keyword)) return false;
    const std::size_t after = p + keyword.size();
    return after >= text.size() || isSeparatorChar(text[after]);
}

bool TsqlParser::isWholeWordAt(const UString& upperText, std::size_t i, const UString& upperWord) const
{
    // Both arguments must already be upper-cased by the caller and `i` is 0-based. A match must be
    // bounded on each side by a separator or by the end of the text.
    if (upperWord.empty() || i + upperWord.size() > upperText.size()) return false;
    if (upperText.compare(i, upperWord.size(), upperWord) != 0) return false;
    if (i > 0 && !isSeparatorChar(upperText[i - 1])) return false;
    const std::size_t after = i + upperWord.size();
    return after >= upperText.size() || isSeparatorChar(upperText[after]);
}

std::vector<int> TsqlParser::wholeWordPositions(const UString& upperText, const UString& word) const
{
    std::vector<int> out;
    // The word is upper-cased here, but `upperText` must already be upper-cased by the caller.
    const UString w = sqlUpperSameLength(word);
    if (w.empty()) return out;
    std::size_t i = upperText.find(w);
    while (i != UString::npos) {
        // The positions are stored 1-based. Searching again from i + 1 also finds hits that
        // overlap an earlier one.
        if (isWholeWordAt(upperText, i, w)) out.push_back(static_cast<int>(i) + 1);
        i = upperText.find(w, i + 1);
    }
    return out;
}

UString TsqlParser::quoteChars(TsqlSignCategories categories) const
{
    // Only signs exactly one character long become quote characters, and each character is kept
    // once whatever the number of categories that list it.
    StringList signs;
    collectSigns(signs, categories);
    UString chars;
    for (const UString& s : signs)
        if (s.size() == 1 && chars.find(s[0]) == UString::npos) chars += s[0];
    return chars;
}

void TsqlParser::refreshSigns() const
{
    // The cache is filled from the current sign lists. `quotesAll` joins string delimiters and
    // both kinds of name quotes.
    _signs.quotesAll = quoteChars(sqlSign(scStringDelimiters) | sqlSign(scAcceptedFieldNameQuotes) |
                                  sqlSign(scAcceptedTableNameQuotes));
    _signs.quotesString = quoteChars(sqlSign(scStringDelimiters));
    TSqlLexerSyntax& x = _signs.syntax;
    x.stringQuotes = _signs.quotesString;
    x.nameQuotes.clear();
    // A name quote is any quote character that is not also a string delimiter, so a character
    // listed in both groups acts only as a string quote for the lexer.
    for (UChar q : _signs.quotesAll)
        if (x.stringQuotes.find(q) == UString::npos) x.nameQuotes += q;
    // Only the first sign of each comment kind reaches the lexer syntax, and an empty list gives
    // an empty marker.
    x.lineComment = lineCommentSigns.Count() > 0 ? lineCommentSigns[0] : UString();
    x.blockBegin = blockCommentBeginSigns.Count() > 0 ? blockCommentBeginSigns[0] : UString();
    x.blockEnd = blockCommentEndSigns.Count() > 0 ? blockCommentEndSigns[0] : UString();
    _signs.valid = true;
}

const TSqlLexerSyntax& TsqlParser::lexerSyntax() const
{
    // Refreshed on first use only. Later sign changes reach the cache through Parse, which calls
    // refreshSigns each time.
    if (!_signs.valid) refreshSigns();
    return _signs.syntax;
}

UString TsqlParser::quoteBlank(const UString& text) const
{
    if (!_signs.valid) refreshSigns();
    // Blanks string literals and quoted names using only the quote characters. Keyword, comma and
    // parenthesis searches on the result then ignore text inside quotes. Callers use positions
    // found in the result on the original text.
    return BlankSqlTokens(text, QuotesOnlySyntax(_signs.quotesAll),
                          [](TSqlTokenKind k) { return k == TSqlTokenKind::String || k == TSqlTokenKind::QuotedName; });
}

UString TsqlParser::cutLeadingKeywords(const UString& text, std::initializer_list<UStringView> keywords, int spanFlags)
{
    // Each keyword is tried in list order against the text left so far and removed only if it
    // comes next. A keyword that is missing does not stop the later ones. For example "select a"
    // loses "select", leaving " a" with lastEnd 6.
    UString t = text;
    int lastEnd = 0;
    bool cut = false;
    for (UStringView kw : keywords) {
        const std::size_t p = firstNonBlank(t);
        if (kw.empty() || !sameAsciiTextAt(t, p, kw)) continue;
        lastEnd = static_cast<int>(p + kw.size());
        t.erase(0, p + kw.size());
        cut = true;
    }
    if (cut) {
        // Only the end of the last keyword cut, measured in the text left by earlier cuts, is
        // added. Bits 1, 2, 4 and 8 choose the FROM, WHERE, GROUP and ORDER BY span offsets.
        if (spanFlags & 1) fSpanMainFromKeywordPosition += lastEnd;
        if (spanFlags & 2) fSpanMainWhereKeywordPosition += lastEnd;
        if (spanFlags & 4) fSpanMainGroupKeywordPosition += lastEnd;
        if (spanFlags & 8) fSpanMainOrderByKeywordPosition += lastEnd;
    }
    return t;
}

// ---- parse ------------------------------------------------------------------

void TsqlParser::reset()
{
    // Clears every result of the last parse, including the lazily built lookup tables and
    // resolution progress, so a reused parser never mixes results from two statements.
    _sqlKind = skUnknown;
    fCommandModifiersBeforeFields.clear();
    fSqlFragment_ModifyTable.clear();
    fSqlFragment_ModifyFields.clear();
    fSqlFragment_ModifyValues.clear();
    fSqlFragment_selectFields.clear();
    fSqlFragment_FromAndJoin.clear();
    fSqlFragment_where.clear();
    fSqlFragment_orderBy.clear();
    fSqlFragment_groupBy.clear();
    // -1 marks a keyword position as not yet searched, while the span offsets start at zero
    // because cutLeadingKeywords only adds to them.
    fMainFromKeywordPosition = fMainWhereKeywordPosition = fMainGroupKeywordPosition = fMainOrderByKeywordPosition = -1;
    fSpanMainFromKeywordPosition = fSpanMainWhereKeywordPosition = fSpanMainGroupKeywordPosition =
        fSpanMainOrderByKeywordPosition = 0;
    fSqlFragment_ModifyValuesStartPosition = 0;
    fieldsSql.clear();
    tablesSql.clear();
    tableSqlOffset = 0;
    tableNames.Clear();
    sqlFieldPropList.clear();
    sqlTablePropList.clear();
    parsedFields.clear();
    workSql.Clear();
    fInsertIntoValues.Clear();
    _tableNamesIndex.clear();
    _aliasValues.clear();
    _tableItemIndex.clear();
    // Makes tableItemIndex rebuild its index from the new table items on its next call.
    _tableItemIndexBuilt = false;
    _resolvedTables = 0;
    _firstTableOfField.clear();
    _lastDerivedOfField.clear();
}

void TsqlParser::Parse()
{
    reset();
    // Syntax and signs are set before removing comments and splitting, because both steps read the
    // quote and comment characters.
    initSyntax();
    refreshSigns();
    const UString text = removeComments(sql.Text());
    workSql.SetText(text);
    // Only the top-level parser creates the budget, sized kMaxNesting × (text length + 256).
    // Nested parsers receive a share of it from nestedParser instead of a fresh one.
    if (_nestingLevel == 0)
        _nestedBudget = std::make_shared<long long>(static_cast<long long>(kMaxNesting) *
                                                    (static_cast<long long>(text.size()) + 256));

    if (startsWithKeyword(text, u"select")) {
        _sqlKind = skSelect;
        selectFlow(text);
    } else if (startsWithKeyword(text, u"update")) {
        // Index of the first non-blank character after "update". "OR " needs a literal space, and
        // "UPDATE OR INSERT" is handled like an insert.
        const std::size_t after = firstNonBlank(text, firstNonBlank(text) + 6);
        if (sameAsciiTextAt(text, after, u"OR ") && sameAsciiTextAt(text, after + 3, u"INSERT")) {
            insertFlow(text);
        } else {
            _sqlKind = skUpdate;
            updateFlow(text);
        }
    } else if (startsWithKeyword(text, u"insert")) {
        insertFlow(text);
    } else if (startsWithKeyword(text, u"delete")) {
        _sqlKind = skDelete;
        deleteFlow(text);
    } else if (startsWithKeyword(text, u"execute")) {
        // An EXECUTE statement only gets its kind and is not split further. Text starting with
        // none of the five keywords stays skUnknown.
        _sqlKind = skExecProc;
    }
}

// Returns the statement text unchanged.
UString TsqlParser::getSqlForDbPlatform() { return sql.Text(); }

UString TsqlParser::stripFieldModifiers(const UString& text)
{
    // `b` is a copy whose blanked characters keep their places, so the first unblanked index in
    // `b` also marks the end of the modifiers in `t`.
    const UString t = Trim(text);
    UString b = t;
    // Each reserved word is checked once, in list order, against what is left. A word is caught
    // only if it leads after the earlier words were blanked.
    for (const UString& word : reservedWordsBeforeFields) {
        if (!startsWithKeyword(b, word)) continue;
        const std::size_t end = firstNonBlank(b) + word.size();
        for (std::size_t k = 0; k < end && k < b.size(); ++k) b[k] = u' ';
    }
    std::size_t p = firstNonBlank(b);
    // A run of digit groups after the words is blanked too. If DISTINCT and TOP are listed words,
    // "DISTINCT TOP 10 a, b" gives the modifiers "DISTINCT TOP 10" and returns "a, b".
    while (p < b.size() && b[p] >= u'0' && b[p] <= u'9') {
        b[p] = u' ';
        p = firstNonBlank(b, p);
    }
    const std::size_t blanked = firstNonBlank(b);
    fCommandModifiersBeforeFields = Trim(t.substr(0, std::min(blanked, t.size())));
    return Trim(b);
}

void TsqlParser::selectFlow(const UString& text)
{
    // Flag 15 sets all four span bits, so every clause offset is moved past "select".
    UString body = cutLeadingKeywords(text, {u"select"}, 15);
    body = stripFieldModifiers(body);
    splitSelectBody(body, true);
    buildTableNames();
    buildParsedFields();
}

void TsqlParser::splitSelectBody(const UString& text, bool withSelectList)
{
    // Positions found in the same-length upper copy index `text` directly.
    const UString upper = sqlUpperSameLength(text);
    const UString& quotes = _signs.quotesAll;
    static const UString kFrom = u"FROM", kWhere = u"WHERE", kGroup = u"GROUP", kOrder = u"ORDER";
    const int len = static_cast<int>(text.size());
    int from = 0, where = 0, group = 0, order = 0;
    // Only the first depth-0 hit of each keyword outside quotes counts, and the else-if chain lets
    // a single index set only one of them.
    ScanOutsideQuotes(text, quotes, [&](std::size_t i, int depth) {
        if (depth != 0) return;
        const int pos = static_cast<int>(i) + 1;
        if (!from && isWholeWordAt(upper, i, kFrom))
            from = pos;
        else if (!where && isWholeWordAt(upper, i, kWhere))
            where = pos;
        else if (!group && isWholeWordAt(upper, i, kGroup))
            group = pos;
        else if (!order && isWholeWordAt(upper, i, kOrder))
            order = pos;
    });
    // A missing clause is placed at len + 1, which makes every copy that starts there empty.
    if (!from) from = len + 1;
    if (!where) where = len + 1;
    if (!group) group = len + 1;
    if (!order) order = len + 1;
    fMainFromKeywordPosition = from;
    fMainWhereKeywordPosition = where;
    fMainGroupKeywordPosition = group;
    fMainOrderByKeywordPosition = order;

    // FROM ends at the earliest of the other clauses. For "a FROM t WHERE x=1 ORDER BY a" (length
    // 29), from=3, where=10, order=20 and group=30, so FROM runs from 3 to 9.
    const int fromEnd = std::min({where, group, order});
    // Each fragment keeps its keyword and is padded. In the example the FROM fragment is " FROM t
    // ", and GROUP BY and ORDER BY may come in either order.
    fSqlFragment_selectFields = padded(CopyFromTo(text, 1, from - 1));
    fSqlFragment_FromAndJoin = padded(CopyFromTo(text, from, fromEnd - 1));
    fSqlFragment_where = padded(CopyFromTo(text, where, std::min(group, order) - 1));
    fSqlFragment_groupBy = padded(CopyFromTo(text, group, order > group ? order - 1 : len));
    fSqlFragment_orderBy = padded(CopyFromTo(text, order, group > order ? group - 1 : len));

    // Without a FROM, no field or table items are made.
    if (from > len) return;
    fieldsSql = CopyFromTo(text, 1, from - 1);
    if (withSelectList) splitSelectList(fieldsSql);
    // The four characters of "FROM" are skipped. In the example this copies " t ", so tablesSql is
    // "t" and tableSqlOffset is 8, the 1-based position of "t" in the body.
    const UString tables = CopyFromTo(text, from + 4, fromEnd - 1);
    const std::size_t lead = firstNonBlank(tables);
    tablesSql = Trim(tables);
    tableSqlOffset = from + 4 + static_cast<int>(lead);
    splitTableList();

    // Items are analysed only once both lists exist, so a select item's analysis can rely on the
    // table list being complete.
    for (TSqlFieldProps& item : sqlFieldPropList) analyseItem(item, false);
    for (TSqlFieldProps& item : sqlTablePropList) analyseItem(item, true);
}

void TsqlParser::splitSelectList(const UString& list)
{
    // 0-based start of the current item; it is stored 1-based relative to the list.
    std::size_t itemStart = 0;
    auto addItem = [&](std::size_t end) {
        UString item = list.substr(itemStart, end - itemStart);
        // Items keep their surrounding blanks. Items that are only blanks, as between two commas,
        // are dropped.
        if (!Trim(item).empty())
            sqlFieldPropList.emplace_back(sftFieldName, item, static_cast<int>(itemStart) + 1, UString());
    };
    // Only commas at depth 0 outside quotes separate items, so commas inside function calls stay
    // in their item.
    ScanOutsideQuotes(list, _signs.quotesAll, [&](std::size_t i, int depth) {
        if (list[i] != u',' || depth != 0) return;
        addItem(i);
        itemStart = i + 1;
    });
    // The text after the last comma forms the final item.
    addItem(list.size());
}

void TsqlParser::addTableItem(const UString& text, int itemStart, bool afterJoin)
{
    // Each trailing reserved word is checked in list order against the item as cut so far.
    UString item = text;
    // A join word left at the end of the item ("A LEFT" of "A LEFT JOIN B").
    for (const UString& word : reservedWordsAfterFields) {
        const UString w = sqlUpperSameLength(word);
        const UString trimmed = TrimRight(item);
        if (w.empty() || trimmed.size() < w.size()) continue;
        const std::size_t at = trimmed.size() - w.size();
        // The word must stand whole at the very end. With LEFT in the list, "A LEFT " becomes "A
        // ".
        if (isWholeWordAt(sqlUpperSameLength(trimmed), at, w)) item = trimmed.substr(0, at);
    }
    if (Trim(item).empty()) return;
    // The stored position is the item's offset within tablesSql, shifted by tableSqlOffset.
    sqlTablePropList.emplace_back(afterJoin ? sftJoin : sftTableName, item, tableSqlOffset + itemStart, UString());
}

void TsqlParser::splitTableList()
{
    const UString& t = tablesSql;
    const UString upper = sqlUpperSameLength(t);
    const UString& quotes = _signs.quotesAll;
    // ON is searched for in a quote-blanked copy so an "on" inside a quoted name or string is
    // never taken for the keyword. These positions are 1-based.
    const UString qb = quoteBlank(t);
    const std::vector<int> ons = wholeWordPositions(sqlUpperSameLength(qb), u"ON");
    std::size_t nextOn = 0;
    static const UString kJoin = u"JOIN";
    // Top-level commas and joins (0-based), which also end a joined table
    // that has no ON of its own.
    std::vector<std::size_t> separators;
    // The first pass collects the 0-based indexes of every depth-0 comma and JOIN. They are needed
    // ahead of time because a joined table with no ON ends at the next of them.
    ScanOutsideQuotes(t, quotes, [&](std::size_t i, int depth) {
        if (depth == 0 && (t[i] == u',' || isWholeWordAt(upper, i, kJoin))) separators.push_back(i);
    });
    std::size_t nextSeparator = 0;

    bool joined = false;
    std::size_t itemStart = 0;  // 0-based
    // The second pass cuts the items. The callback receives the index by reference so it can move
    // the scan.
    ScanOutsideQuotes(t, quotes, [&](std::size_t& i, int depth) {
        if (depth != 0) return;
        if (t[i] == u',') {
            addTableItem(t.substr(itemStart, i - itemStart), static_cast<int>(itemStart) + 1, joined);
            itemStart = i + 1;
        } else if (isWholeWordAt(upper, i, kJoin)) {
            // Only text before the first JOIN is a plain table item. After that, every item is
            // marked as joined.
            if (!joined) addTableItem(t.substr(itemStart, i - itemStart), static_cast<int>(itemStart) + 1, false);
            joined = true;
            const std::size_t joinEnd = i + 4;  // 0-based index after the word
            while (nextOn < ons.size() && static_cast<std::size_t>(ons[nextOn]) <= joinEnd) ++nextOn;
            while (nextSeparator < separators.size() && separators[nextSeparator] < joinEnd) ++nextSeparator;
            // The joined table runs up to its ON or the next separator, whichever comes first. In
            // "A LEFT JOIN B ON A.x=B.x", joinEnd is 11 and the ON is at 0-based 14, so the item
            // is " B ".
            std::size_t onAt = nextOn < ons.size() ? static_cast<std::size_t>(ons[nextOn] - 1) : t.size();
            if (nextSeparator < separators.size()) onAt = std::min(onAt, separators[nextSeparator]);
            addTableItem(t.substr(joinEnd, onAt - joinEnd), static_cast<int>(joinEnd) + 1, true);
            itemStart = joinEnd;
            // Sets the scan index to the last character of "JOIN" so the word is not examined
            // again.
            i = joinEnd - 1;
        }
    });
    // The text after the last separator is the final item. The min keeps the start within the
    // text.
    addTableItem(t.substr(std::min(itemStart, t.size())), static_cast<int>(itemStart) + 1, joined);
}

void TsqlParser::analyseItem(TSqlFieldProps& item, bool isTable)
{
    const UString text = item.sql();
    const UString upper = sqlUpperSameLength(text);
    const UString& quotes = _signs.quotesAll;
    std::vector<UString> operators;
    // Operators are upper-cased once so each can be matched as a whole word in the upper copy.
    for (const UString& op : FieldAritmeticOperators)
        if (!op.empty()) operators.push_back(sqlUpperSameLength(op));
    static const UString kAs = u"AS", kOn = u"ON";

    int asPos = 0, onPos = 0;
    bool arithmetic = false;
    ScanOutsideQuotes(text, quotes, [&](std::size_t i, int depth) {
        // An arithmetic operator counts at any depth. AS and ON count only at depth 0, and each
        // later hit overwrites the earlier one, so the last one wins.
        if (!arithmetic)
            for (const UString& op : operators)
                if (isWholeWordAt(upper, i, op)) {
                    arithmetic = true;
                    break;
                }
        if (depth == 0) {
            if (isWholeWordAt(upper, i, kAs))
                asPos = static_cast<int>(i) + 1;
            else if (isWholeWordAt(upper, i, kOn))
                onPos = static_cast<int>(i) + 1;
        }
    });
    item.setHasAritmeticOperator(arithmetic);

    UString name = text;
    int asInName = asPos;
    if (onPos > 0) {
        // The text after the two letters of ON. A parenthesised condition there becomes the item's
        // command parameter.
        const UString after = Copy(text, onPos + 2);
        if (CharAt(TrimLeft(after), 1) == u'(') {
            int first = 0, last = 0;
            item.setCommandParam(extractBrackets(after, first, last));
        }
        const UString before = CopyFromTo(text, 1, onPos - 1);
        // Only text before ON is the name. For tables leading blanks are trimmed, so the AS
        // position moves left by the number of blanks removed.
        if (isTable) {
            name = TrimLeft(before);
            asInName = asPos - static_cast<int>(before.size() - name.size());
        } else {
            name = TrimRight(before);
        }
        // An AS found after ON lies outside the name and is dropped.
        if (asInName > static_cast<int>(name.size())) asInName = 0;
    }
    if (asInName < 1) asInName = 0;

    UString expression, alias, joinParameter;
    // On success the alias is split off and the item's SQL becomes just the expression.
    if (extractAliasFromSqlFragment(name, asInName, expression, alias, joinParameter)) {
        item.setAlias(alias);
        name = expression;
        item.setSql(expression);
    }
    // Operator expressions are kept whole. Otherwise the first dot found in the quote-blanked copy
    // splits off a table alias, so a dot inside quotes never splits the name.
    if (!arithmetic) {
        name = quoteBlank(name);
        const std::size_t dot = name.find(u'.');
        if (dot != UString::npos) {
            item.setTableAlias(name.substr(0, dot));
            name = name.substr(dot + 1);
        }
    }
    item.setDbFieldName(Trim(name));
    item.setAlias(Trim(item.alias()));
    item.setTableAlias(Trim(item.tableAlias()));
}

bool TsqlParser::extractAliasFromSqlFragment(const UString& sqlFragment, int asOperator, UString& tableName,
                                             UString& alias, UString& joinParameter) const
{
    // `joinParameter` is only cleared here and never filled.
    joinParameter.clear();
    const UString& s = sqlFragment;
    // With a known AS (1-based), the expression is everything before it and the alias is
    // everything after the two letters.
    if (asOperator > 0) {
        tableName = CopyFromTo(s, 1, asOperator - 1);
        alias = Trim(Copy(s, asOperator + 2));
        return true;
    }
    UString nameQuotes, delimiters, operatorChars;
    for (const UString& q : acceptedTableNameQuotes) nameQuotes += q;
    for (const UString& q : acceptedFieldNameQuotes) nameQuotes += q;
    for (const UString& d : stringDelimiters) delimiters += d;
    for (const UString& op : FieldAritmeticOperators) operatorChars += op;

    const std::size_t n = s.size();
    // The candidate holds the 1-based start of the last word and moves left over ordinary
    // characters. The scan goes from the end backwards, toggling `quoted` on each name quote.
    std::size_t cand = n + 1;  // 1-based candidate start of the alias
    bool quoted = false, stopped = false, stoppedAtBlank = false;
    for (std::size_t i = n; i >= 1; --i) {
        const UChar c = s[i - 1];
        const bool tailNotEmpty = cand <= n;  // the candidate is always a non-blank character
        if (nameQuotes.find(c) != UString::npos) {
            quoted = !quoted;
        } else if (delimiters.find(c) != UString::npos) {
            if (!quoted) {
                cand = i + 1;
                stopped = true;
                break;
            }
        } else if (operatorChars.find(c) != UString::npos) {
            // An operator after a word means the tail belongs to an expression. The candidate is
            // reset to n + 1, so the alias ends up empty.
            if (!quoted && tailNotEmpty) {
                cand = n + 1;
                stopped = true;
                break;
            }
        } else if (isBlank(c)) {
            // A blank after a word marks where the alias starts. For "t1 x" the scan stops at
            // position 3, giving "t1" and alias "x".
            if (!quoted && tailNotEmpty) {
                cand = i;
                stopped = true;
                stoppedAtBlank = true;
                break;
            }
        } else if (c == u')' && !quoted) {
            cand = i + 1;
            stopped = true;
            break;
        } else {
            cand = i;
        }
    }
    tableName = s;
    alias.clear();
    // If the scan runs to the start without a stop, the whole fragment is one word and has no
    // alias.
    if (!stopped) return false;
    const UString before = CopyFromTo(s, 1, static_cast<long long>(cand) - 1);
    const UString beforeTrimmed = Trim(before);
    if (beforeTrimmed.empty()) return false;
    // The text before a blank must not end with an operator. So "a + b" is not read as "a +" with
    // alias "b".
    if (stoppedAtBlank && operatorChars.find(beforeTrimmed.back()) != UString::npos) return false;
    tableName = before;
    alias = Trim(Copy(s, static_cast<long long>(cand)));
    return true;
}

// ---- insert, update, delete -------------------------------------------------

namespace {

// Index of the first character that ends a target table name, or the length.
std::size_t tableNameEnd(const UString& t)
{
    // The name ends at the first blank or '(' (0-based), so in "t(a,b)" it ends at 1. It is the
    // length if neither is found.
    std::size_t i = 0;
    while (i < t.size() && !isBlank(t[i]) && t[i] != u'(') ++i;
    return i;
}

}  // namespace

void TsqlParser::insertFlow(const UString& text)
{
    _sqlKind = skInsert;
    // Every part of "update or insert into" is optional, so both "INSERT INTO t" and "UPDATE OR
    // INSERT INTO t" leave "t …".
    const UString t = TrimLeft(cutLeadingKeywords(text, {u"update", u"or", u"insert", u"into"}, 15));
    const std::size_t end = tableNameEnd(t);
    fSqlFragment_ModifyTable = t.substr(0, end);
    const UString rest = Trim(t.substr(end));
    if (CharAt(rest, 1) == u'(') {
        // The matching ')' is searched for in a quote-blanked copy. Its 1-based position, or 0
        // when unmatched, decides the column list. For "(a, b) VALUES (1, 2)" close is 6, the
        // fields are "a, b" and after is "VALUES (1, 2)".
        const std::size_t close = MatchingClosePos(quoteBlank(rest), 1, u'(', u')');
        // When there is no match, the columns run to the end of the text and nothing follows them.
        const long long last = close ? static_cast<long long>(close) - 1 : static_cast<long long>(rest.size());
        fSqlFragment_ModifyFields = CopyFromTo(rest, 2, last);
        const UString after = close ? Trim(Copy(rest, static_cast<long long>(close) + 1)) : UString();
        if (startsWithKeyword(after, u"values"))
            valueList(after);
        else if (startsWithKeyword(after, u"select"))
            selectFlow(after);
    } else if (startsWithKeyword(rest, u"values")) {
        valueList(rest);
    } else if (startsWithKeyword(rest, u"select")) {
        // With no column list before a SELECT source, the columns are all fields of the target
        // table, taken from its field list.
        fSqlFragment_ModifyFields = getTableAllFieldsAsSqlFragment(fSqlFragment_ModifyTable);
        selectFlow(rest);
    }
}

void TsqlParser::valueList(const UString& text)
{
    // Parentheses and commas count outside string constants only.
    const UString qb = quoteBlank(text);
    // Only the first parenthesised tuple is read, so extra rows of a multi-row VALUES are ignored.
    const std::size_t open = qb.find(u'(');
    if (open == UString::npos) return;
    const std::size_t openPos = open + 1;
    const std::size_t close = MatchingClosePos(qb, static_cast<long long>(openPos), u'(', u')');
    // For "VALUES ('x,y', 2)", openPos is 8 and close is 17, so inner is "'x,y', 2".
    const std::size_t innerEnd = close ? close - 1 : text.size();  // 1-based, inclusive
    const UString inner = CopyFromTo(text, static_cast<long long>(openPos) + 1, static_cast<long long>(innerEnd));
    const UString innerQb = CopyFromTo(qb, static_cast<long long>(openPos) + 1, static_cast<long long>(innerEnd));
    fSqlFragment_ModifyValues = Trim(inner);
    // The start position is 1-based within this text and is shifted by the FROM span offset.
    fSqlFragment_ModifyValuesStartPosition = static_cast<int>(openPos) + 1 + fSpanMainFromKeywordPosition;

    std::size_t start = 0;
    // Quotes are already blanked, so no quote characters are passed and only depth-0 commas split.
    // The comma inside 'x,y' stays in its value.
    ScanOutsideQuotes(innerQb, UStringView(), [&](std::size_t i, int depth) {
        if (innerQb[i] != u',' || depth != 0) return;
        // Values before the last one keep their surrounding blanks. Only the final value is
        // trimmed and dropped if it is empty.
        fInsertIntoValues.Add(inner.substr(start, i - start));
        start = i + 1;
    });
    const UString last = Trim(inner.substr(std::min(start, inner.size())));
    if (!last.empty()) fInsertIntoValues.Add(last);
}

void TsqlParser::updateFlow(const UString& text)
{
    const UString t = TrimLeft(cutLeadingKeywords(text, {u"update"}, 15));
    const std::size_t end = tableNameEnd(t);
    // The target ends at the first blank or '(', so "UPDATE a,b SET …" gives the target "a,b".
    fSqlFragment_ModifyTable = t.substr(0, end);
    // One table item per top-level comma-separated part of the target.
    {
        const UString& target = fSqlFragment_ModifyTable;
        std::size_t start = 0;
        auto add = [&](std::size_t stop) {
            UString part = target.substr(start, stop - start);
            if (!Trim(part).empty())
                sqlTablePropList.emplace_back(sftTableName, part, static_cast<int>(start) + 1, UString());
        };
        ScanOutsideQuotes(target, UStringView(), [&](std::size_t i, int depth) {
            if (target[i] != u',' || depth != 0) return;
            add(i);
            start = i + 1;
        });
        add(target.size());
        // Target items are analysed and named before the SET part is read, so the table names are
        // ready once updateFlow returns.
        for (TSqlFieldProps& item : sqlTablePropList) analyseItem(item, true);
    }
    buildTableNames();

    // Flag 2 moves only the WHERE span offset past "set".
    UString rest = cutLeadingKeywords(t.substr(end), {u"set"}, 2);
    rest = removeComments(rest);
    // Where the WHERE is: outside string constants and parentheses.
    UString probe = quoteBlank(rest);
    int depth = 0;
    for (UChar& c : probe) {
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth > 0 || isBlank(c)) {
            c = u' ';
        }
    }
    std::size_t at = UString::npos;
    for (std::size_t i = 0; i + 7 <= probe.size(); ++i)
        if (probe[i] == u' ' && sameAsciiTextAt(probe, i, u" WHERE ")) {
            at = i;
            break;
        }
    if (at == UString::npos) {
        // The SET assignments are stored in the select-fields fragment and the condition in the
        // WHERE fragment, which leaves out the keyword.
        fSqlFragment_selectFields = rest;
    } else {
        fSqlFragment_selectFields = rest.substr(0, at);
        fSqlFragment_where = rest.substr(at + 7);
    }
}

void TsqlParser::deleteFlow(const UString& text)
{
    // "DELETE FROM t WHERE …" leaves "FROM t WHERE …", which is split like a SELECT body with an
    // empty field list.
    const UString t = cutLeadingKeywords(text, {u"delete"}, 15);
    // A bare DELETE keeps only its kind.
    if (Trim(t).empty()) return;
    splitSelectBody(t, false);
    buildTableNames();
}

// ---- tables and result fields -----------------------------------------------

void TsqlParser::buildTableNames()
{
    // Entries have the form "alias=table". An entry whose folded form is already present is
    // ignored, and the first mapping of each alias is kept.
    auto add = [&](const UString& entry) {
        const UString key = sqlFoldKey(entry);
        if (_tableNamesIndex.count(key)) return;
        _tableNamesIndex.emplace(key, static_cast<std::size_t>(tableNames.Count()));
        tableNames.Add(entry);
        const std::size_t eq = entry.find(u'=');
        _aliasValues.emplace(sqlFoldKey(entry.substr(0, eq)), eq == UString::npos ? UString() : entry.substr(eq + 1));
    };
    for (const TSqlFieldProps& t : sqlTablePropList)
        if (!t.dbFieldName().empty()) add((t.alias().empty() ? t.dbFieldName() : t.alias()) + u"=" + t.dbFieldName());
    // The raw fragments are used only when no item produced a database name, with surrounding
    // double quotes removed.
    if (tableNames.Count() > 0) return;
    for (const TSqlFieldProps& t : sqlTablePropList) {
        if ((t.fragmentType() != sftTableName && t.fragmentType() != sftJoin) || t.sql().empty()) continue;
        const UString frag = stripDoubleQuotes(t.sql());
        add((t.alias().empty() ? frag : t.alias()) + u"=" + frag);
    }
}

UString TsqlParser::tableOfAlias(const UString& alias)
{
    // Lookup ignores case. An unknown alias gives an empty name.
    auto it = _aliasValues.find(sqlFoldKey(alias));
    return it == _aliasValues.end() ? UString() : it->second;
}

int TsqlParser::tableItemIndex(const UString& tableName)
{
    // Built lazily on first use per Parse from the upper-cased, trimmed database names. Duplicates
    // keep their first index.
    if (!_tableItemIndexBuilt) {
        for (std::size_t i = 0; i < sqlTablePropList.size(); ++i)
            _tableItemIndex.emplace(TrimUpper(sqlTablePropList[i].dbFieldName()), static_cast<int>(i));
        _tableItemIndexBuilt = true;
    }
    auto it = _tableItemIndex.find(TrimUpper(tableName));
    // An unknown table gives 0, the same value as the first item.
    return it == _tableItemIndex.end() ? 0 : it->second;
}

void TsqlParser::buildParsedFields()
{
    parsedFields.clear();
    // "*" repeats the same fields: each expansion is made once per Parse.
    bool allDone = false;
    std::size_t allFrom = 0, allTo = 0;
    std::unordered_map<UString, std::pair<std::size_t, std::size_t>> tableDone;
    auto repeat = [&](std::size_t from, std::size_t to) {
        // Copies are bounded by kMaxParsedFields like every other addition.
        for (std::size_t k = from; k < to && parsedFields.size() < kMaxParsedFields; ++k)
            parsedFields.push_back(parsedFields[k]);
    };
    for (const TSqlFieldProps& item : sqlFieldPropList) {
        if (item.dbFieldName().empty() || parsedFields.size() >= kMaxParsedFields) continue;
        if (item.dbFieldName() != u"*") {
            const UString table = getTableNameBySqlFieldProps(item);
            // A named field whose table can't be found is left out of the result.
            if (table.empty()) continue;
            Tstruct f;
            f.ID = IntToStr(tableItemIndex(table));
            f.fieldname = item.dbFieldName();
            f.Tablename = table;
            f.aliasname = item.alias();
            parsedFields.push_back(std::move(f));
        } else if (!item.tableAlias().empty()) {
            // A qualified star uses the table mapped to its alias. The range of fields it added is
            // remembered for any repeat.
            const UString table = tableOfAlias(item.tableAlias());
            auto it = tableDone.find(table);
            if (it != tableDone.end()) {
                repeat(it->second.first, it->second.second);
            } else {
                const std::size_t from = parsedFields.size();
                addParsedFieldsFromTable(table);
                tableDone.emplace(table, std::make_pair(from, parsedFields.size()));
            }
        } else if (allDone) {
            repeat(allFrom, allTo);
        } else {
            allFrom = parsedFields.size();
            for (const TSqlFieldProps& t : sqlTablePropList)
                if (parsedFields.size() < kMaxParsedFields) addParsedFieldsFromTable(t.dbFieldName());
            allTo = parsedFields.size();
            allDone = true;
        }
    }
}

bool TsqlParser::resolveNextTable()
{
    // Tables are resolved one at a time in tableNames order, and only as lookups need them. It
    // returns false once all are done.
    if (_resolvedTables >= static_cast<std::size_t>(tableNames.Count())) return false;
    const UString table = TrimUpper(tableNames.ValueFromIndex(static_cast<int>(_resolvedTables)));
    UString inner;
    // A derived table is parsed with a nested parser. Each output name (alias, else field name)
    // maps to its source table, and a later derived table overwrites an earlier one.
    if (isDerivedTable(table, inner)) {
        std::unordered_set<UString> seen;
        for (const Tstruct& f : collectDerivedTableFields(inner)) {
            const UString name = TrimUpper(Trim(f.aliasname).empty() ? f.fieldname : f.aliasname);
            if (seen.insert(name).second) _lastDerivedOfField[name] = f.Tablename;
        }
    } else {
        // A plain table's field list is ';'-separated. Emplace keeps the first table that has a
        // field, and empty parts are skipped.
        const UString list = getTableFieldList(table);
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t semi = list.find(u';', start);
            if (semi == UString::npos) semi = list.size();
            if (semi > start) _firstTableOfField.emplace(list.substr(start, semi - start), table);
            start = semi + 1;
        }
    }
    ++_resolvedTables;
    return true;
}

UString TsqlParser::getTableNameBySqlFieldProps(const TSqlFieldProps& props)
{
    // A qualified field is resolved only through its alias. An expression with an operator never
    // gets a table.
    if (!props.tableAlias().empty()) return tableOfAlias(props.tableAlias());
    if (props.hasAritmeticOperator()) return UString();
    const UString field = TrimUpper(props.dbFieldName());
    // A name containing ';' is rejected because it could not match a single entry of a
    // ';'-separated field list.
    if (field.empty() || field.find(u';') != UString::npos) return UString();
    // Plain tables are resolved lazily until one has the field. Derived-table names are consulted
    // only after every table has been resolved.
    for (;;) {
        auto it = _firstTableOfField.find(field);
        if (it != _firstTableOfField.end()) return it->second;
        if (!resolveNextTable()) break;
    }
    auto it = _lastDerivedOfField.find(field);
    return it == _lastDerivedOfField.end() ? UString() : it->second;
}

bool TsqlParser::isDerivedTable(const UString& text, UString& innerText) const
{
    const UString t = Trim(text);
    std::size_t i = 0;
    std::size_t firstParen = UString::npos;
    // Leading '(' and blanks are skipped, and the first '(' is remembered for bracket matching.
    while (i < t.size() && (t[i] == u'(' || isBlank(t[i]))) {
        if (t[i] == u'(' && firstParen == UString::npos) firstParen = i;
        ++i;
    }
    UString head = Copy(t, static_cast<long long>(i) + 1, 7);
    for (UChar& c : head)
        if (isWhite(c)) c = u' ';
    // The next seven characters, with whitespace controls turned into spaces, must read "SELECT "
    // in any case.
    if (AnsiUpperAscii(head) != u"SELECT ") {
        innerText.clear();
        return false;
    }
    if (firstParen == UString::npos) {
        innerText = t;
    } else {
        // For "(SELECT a FROM b) x" the match is at 17, so the inner text is "SELECT a FROM b".
        // Without a match the rest of the text is used.
        const std::size_t close = MatchingClosePos(t, static_cast<long long>(firstParen) + 1, u'(', u')');
        innerText =
            close ? CopyFromTo(t, static_cast<long long>(i) + 1, static_cast<long long>(close) - 1) : t.substr(i);
    }
    return true;
}

std::unique_ptr<TsqlParser> TsqlParser::nestedParser(const UString& nestedText)
{
    // Nesting is limited both in depth and by a budget that every parser descending from one
    // top-level parse shares.
    if (_nestingLevel >= kMaxNesting) return nullptr;
    if (!_nestedBudget)
        _nestedBudget = std::make_shared<long long>(static_cast<long long>(kMaxNesting) *
                                                    (static_cast<long long>(nestedText.size()) + 256));
    // Each nested parse costs its text length + 1. With a 100-character top-level statement, the
    // budget is kMaxNesting × 356.
    const long long cost = static_cast<long long>(nestedText.size()) + 1;
    if (*_nestedBudget < cost) return nullptr;
    *_nestedBudget -= cost;
    std::unique_ptr<TsqlParser> p = cloneParser();
    if (p) {
        // The child is one level deeper and shares the same budget object, so its own nested
        // parses draw from it as well.
        p->_nestingLevel = _nestingLevel + 1;
        p->_nestedBudget = _nestedBudget;
    }
    return p;
}

TstructList TsqlParser::collectDerivedTableFields(const UString& derivedSql)
{
    std::unique_ptr<TsqlParser> inner = nestedParser(derivedSql);
    // When the depth or budget limit is reached, a derived table has no fields.
    if (!inner) return {};
    inner->sql.SetText(derivedSql);
    inner->Parse();
    return inner->parsedFields;
}

UString TsqlParser::findFieldTableInDerivedTable(const UString& derivedSql, const UString& fieldName)
{
    const UString field = TrimUpper(fieldName);
    for (const Tstruct& f : collectDerivedTableFields(derivedSql))
        if (TrimUpper(Trim(f.aliasname).empty() ? f.fieldname : f.aliasname) == field) return f.Tablename;
    return UString();
}

// ---- helper operations --------------------------------------------------------

int TsqlParser::getCountOfTables(const UString& sqlStr, StringList* distinctTableNames)
{
    // Replaces the statement and reparses, so every earlier result of this parser is lost.
    sql.SetText(sqlStr);
    Parse();
    StringList distinct;
    std::unordered_set<UString> seen;
    // Entries are counted case-insensitively, but each includes its alias, so "a=t" and "b=t"
    // count as two.
    for (const UString& e : tableNames) {
        UString k = TrimUpper(e);
        if (seen.insert(k).second) distinct.Add(k);
    }
    if (distinctTableNames) *distinctTableNames = distinct;
    return distinct.Count();
}

UString TsqlParser::getParsedFieldsStr(bool allowCaptions, bool needId, bool needTableName, bool needFieldName,
                                       bool needFieldAlias) const
{
    UString out;
    // One line per field, each chosen column followed by a tab and each line ended by CRLF.
    for (const Tstruct& f : parsedFields) {
        if (needId) out += (allowCaptions ? u"id = " : u"") + f.ID + u"\t";
        if (needTableName) out += (allowCaptions ? u"tableName = " : u"") + f.Tablename + u"\t";
        if (needFieldName) out += (allowCaptions ? u"fieldName = " : u"") + f.fieldname + u"\t";
        if (needFieldAlias) out += (allowCaptions ? u"fieldAlias = " : u"") + f.aliasname + u"\t";
        out += u"\r\n";
    }
    return out;
}

// Assigns the whole list, replacing the destination's contents.
void TsqlParser::copyParsedFieldsTo(TstructList& destination) const { destination = parsedFields; }

UString TsqlParser::getTableAllFieldsAsSqlFragment(const UString& tableName)
{
    StringList parts;
    // The ';'-separated field list becomes a comma-and-space separated fragment.
    SplitToList(getTableFieldList(tableName), parts, u";", true, false, true);
    return parts.Join(u", ");
}

bool TsqlParser::canBeTableName(const UString& possibleTablename) const
{
    // Quoted text is blanked before the search, so reserved words inside quotes don't count.
    refreshSigns();
    UString t = UpperCase(Trim(quoteBlank(possibleTablename)));
    for (UChar& c : t)
        if (isWhite(c)) c = u' ';
    for (const StringList* list : {&reservedWordsAfterTables, &reservedWordsAfterFields, &reservedWordsBeforeFields})
        for (const UString& entry : *list) {
            if (entry.empty()) continue;
            const UString w = UpperCase(entry);
            // A one-character word is rejected anywhere in the text, while longer words must have
            // a space on each side. For example "T WHERE X" contains " WHERE " and is rejected.
            if (w.size() == 1 ? t.find(w) != UString::npos : t.find(u" " + w + u" ") != UString::npos) return false;
        }
    return true;
}

UString TsqlParser::separate(const UString& teljes, const UString& separator, UString& vege)
{
    // The part before the first separator is returned, and the rest goes to `vege`.
    UString before;
    SplitAtFirst(teljes, separator, before, vege);
    return before;
}

void TsqlParser::mergeDistinctLists(const StringList& forras, StringList& cel, bool availableWhiteSpace)
{
    // Entries are compared by folded key. The destination's existing entries count too, so
    // duplicates inside `forras` are added only once.
    std::unordered_set<UString> present;
    for (const UString& e : cel) present.insert(sqlFoldKey(e));
    for (const UString& e : forras) {
        // All-blank source entries are skipped unless `availableWhiteSpace` is set.
        if (!availableWhiteSpace && Trim(e).empty()) continue;
        if (present.insert(sqlFoldKey(e)).second) cel.Add(e);
    }
}

UString TsqlParser::fixSzelesre(UChar kitolto, const UString& str, int karakterszam, bool elejere)
{
    // Forwards all arguments unchanged to PadText.
    return PadText(kitolto, str, karakterszam, elejere);
}

UString TsqlParser::getStrWithoutLineBrakes(const StringList& L)
{
    // Each line is trimmed and joined with nothing between, so the lines "a" and "  b" give "ab".
    UString out;
    for (const UString& line : L) out += Trim(line);
    return out;
}

UString TsqlParser::extractBrackets(const UString& s, int& firstBracketPos, int& lastBracketPos)
{
    // Uses the first '(' and the last ')', so nested or sibling brackets in between stay inside
    // the result.
    const std::size_t open = s.find(u'(');
    const std::size_t close = s.rfind(u')');
    firstBracketPos = open == UString::npos ? 0 : static_cast<int>(open) + 1;
    lastBracketPos = close == UString::npos ? -1 : static_cast<int>(close);
    // `firstBracketPos` is 1-based and `lastBracketPos` 0-based, which as an inclusive 1-based end
    // stops just before ')'. For "x (a,b) y" they are 3 and 6, giving "a,b".
    return CopyFromTo(s, firstBracketPos + 1, lastBracketPos);
}

// ---- field-list cache ----------------------------------------------------------

void TsqlParser::reindexFieldLists()
{
    // Maps the folded name of each "NAME=list" entry to its index, keeping the first of any
    // duplicates. The count seen is stored so outside additions or removals can be detected.
    _fieldListIndex.clear();
    for (int i = 0; i < tablesAllFiledList.Count(); ++i)
        _fieldListIndex.emplace(sqlFoldKey(tablesAllFiledList.Names(i)), static_cast<std::size_t>(i));
    _fieldListIndexed = static_cast<std::size_t>(tablesAllFiledList.Count());
}

bool TsqlParser::findCachedFieldList(const UString& upperName, UString& fieldList)
{
    // An index is trusted only if that entry still starts with the name followed by '='. Edits
    // that keep the count the same would otherwise go unnoticed.
    auto valid = [&](std::size_t i) {
        if (i >= static_cast<std::size_t>(tablesAllFiledList.Count())) return false;
        const UString& entry = tablesAllFiledList[static_cast<int>(i)];
        return entry.size() > upperName.size() && entry[upperName.size()] == u'=' &&
               SameText(UStringView(entry).substr(0, upperName.size()), upperName);
    };
    // Entries changed by others than this parser: index the list anew.
    if (_fieldListIndexed != static_cast<std::size_t>(tablesAllFiledList.Count())) reindexFieldLists();
    auto it = _fieldListIndex.find(sqlFoldKey(upperName));
    // A stale hit triggers one full reindex before the lookup is tried again.
    if (it != _fieldListIndex.end() && !valid(it->second)) {
        reindexFieldLists();
        it = _fieldListIndex.find(sqlFoldKey(upperName));
    }
    if (it == _fieldListIndex.end() || !valid(it->second)) return false;
    // The list is the text after "NAME=".
    fieldList = tablesAllFiledList[static_cast<int>(it->second)].substr(upperName.size() + 1);
    return true;
}

void TsqlParser::addCachedFieldList(const UString& upperName, const UString& fieldList)
{
    // Brings the index up to date before appending, so the new entry's index is the list's current
    // count.
    if (_fieldListIndexed != static_cast<std::size_t>(tablesAllFiledList.Count())) reindexFieldLists();
    // If the name is already indexed, emplace keeps the older index and lookups keep finding that
    // entry.
    _fieldListIndex.emplace(sqlFoldKey(upperName), static_cast<std::size_t>(tablesAllFiledList.Count()));
    tablesAllFiledList.Add(upperName + u"=" + fieldList);
    _fieldListIndexed = static_cast<std::size_t>(tablesAllFiledList.Count());
}

}  // namespace qx
