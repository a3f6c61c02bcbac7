// Named parameters of a statement and the columns they relate to.
#include <unicode/uchar.h>

#include <algorithm>
#include <functional>

#include "sql/sql_parser.h"
#include "text/text_utils.h"

namespace qx {

namespace {

// Every control character counts as a blank, as well as the space.
bool isBlank(UChar c) { return c <= 32; }
// Only ASCII letters change; every other character passes through unchanged.
UChar asciiUpper(UChar c) { return (c >= u'a' && c <= u'z') ? static_cast<UChar>(c - 32) : c; }

// An empty word, or one that would run past the end of the text, never matches.
bool sameAsciiAt(const UString& text, std::size_t i, UStringView word)
{
    if (word.empty() || i + word.size() > text.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (asciiUpper(text[i + k]) != asciiUpper(word[k])) return false;
    return true;
}

// Signs searched as plain text, ASCII case ignored. A sign that is a word
// (AND, OR, NOT, XOR) counts only as a whole word: "note", ":NORMAL" and
// "orgaccount" hold none.
class SignSet {
public:
    // Empty signs are skipped, so a match always has a non-zero length. The first character is
    // stored upper-cased as a quick filter. The word flag is set only when both ends are word
    // characters: "AND" gets it, "<>" does not.
    void add(const UString& sign)
    {
        if (sign.empty()) return;
        fSigns.push_back(sign);
        fFirst.push_back(asciiUpper(sign[0]));
        fWord.push_back(sql_lexer_detail::isWordChar(sign.front()) && sql_lexer_detail::isWordChar(sign.back()));
    }
    void addAll(const StringList& list)
    {
        for (const UString& s : list) add(s);
    }
    // Length of the first sign (in list order) that matches at index i, or 0.
    std::size_t matchAt(const UString& text, std::size_t i) const
    {
        const UChar c = asciiUpper(text[i]);
        for (std::size_t k = 0; k < fSigns.size(); ++k) {
            if (fFirst[k] != c || !sameAsciiAt(text, i, fSigns[k])) continue;
            const std::size_t end = i + fSigns[k].size();
            // A word sign glued to word characters on either side is skipped, so "AND" inside
            // "BAND" is not found.
            if (fWord[k] && ((i > 0 && sql_lexer_detail::isWordChar(text[i - 1])) ||
                             (end < text.size() && sql_lexer_detail::isWordChar(text[end]))))
                continue;
            return fSigns[k].size();
        }
        return 0;
    }
    // Index of the first sign at or after `from`, or the length.
    std::size_t findFrom(const UString& text, std::size_t from) const
    {
        // Tries matchAt at every index from `from` onward.
        for (std::size_t i = from; i < text.size(); ++i)
            if (matchAt(text, i)) return i;
        return text.size();
    }

private:
    std::vector<UString> fSigns;
    UString fFirst;
    std::vector<bool> fWord;  // per sign: made of word characters
};

// Innermost unmatched "(" before every index (npos when none), and the
// matching ")" of every "(" (npos when the text ends first).
struct Brackets {
    std::vector<std::size_t> openOf;
    std::vector<std::size_t> closeOf;

    // openOf[i] ignores the character at i itself, so for a "(" at i it holds the outer bracket.
    // For "f(a(b))": openOf[2]=1, openOf[4]=3, closeOf[3]=5 and closeOf[1]=6. A ")" with no open
    // bracket is ignored.
    explicit Brackets(const UString& t) : openOf(t.size(), UString::npos), closeOf(t.size(), UString::npos)
    {
        std::vector<std::size_t> stack;
        for (std::size_t i = 0; i < t.size(); ++i) {
            openOf[i] = stack.empty() ? UString::npos : stack.back();
            if (t[i] == u'(') {
                stack.push_back(i);
            } else if (t[i] == u')' && !stack.empty()) {
                closeOf[stack.back()] = i;
                stack.pop_back();
            }
        }
    }
};

// Counts over the half-open range [from, to), clipped to the text.
std::size_t countColons(const UString& t, std::size_t from, std::size_t to)
{
    std::size_t n = 0;
    for (std::size_t i = from; i < to && i < t.size(); ++i)
        if (t[i] == u':') ++n;
    return n;
}

// All leading and trailing double quotes go, not just one pair; quotes inside the text stay.
UString stripDoubleQuotes(const UString& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == u'"') ++b;
    while (e > b && s[e - 1] == u'"') --e;
    return s.substr(b, e - b);
}

// Same as stripDoubleQuotes, but apostrophes are removed too.
UString stripQuotes(const UString& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == u'"' || s[b] == u'\'')) ++b;
    while (e > b && (s[e - 1] == u'"' || s[e - 1] == u'\'')) --e;
    return s.substr(b, e - b);
}

// Parts of `t` between the commas outside parentheses and string constants
// (`blanked` is `t` with its constants blanked): (start index, text).
std::vector<std::pair<std::size_t, UString>> splitTopLevel(const UString& t, const UString& blanked)
{
    std::vector<std::pair<std::size_t, UString>> parts;
    // A stray ")" makes the depth negative, and commas are not split on until the depth is back at
    // zero.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < blanked.size(); ++i) {
        if (blanked[i] == u'(')
            ++depth;
        else if (blanked[i] == u')')
            --depth;
        else if (blanked[i] == u',' && depth == 0) {
            // Positions come from `blanked` but the text comes from `t`, so both must have the
            // same length.
            parts.emplace_back(start, t.substr(start, i - start));
            start = i + 1;
        }
    }
    // There is always a last part: an empty input gives one empty part at 0, and a trailing comma
    // gives an empty last part.
    parts.emplace_back(start, t.substr(std::min(start, t.size())));
    return parts;
}

}  // namespace

// The target of the values of an INSERT or UPDATE.
struct TsqlParser::ValueContext {
    UString table;
    std::vector<UString> fields;
    // Set the first time the target field list is needed, so the list is built only once for all
    // values of one statement.
    bool loaded = false;
};

// Unlike SqlHasParameter, a lone ":" symbol (for example ": x") counts as well, and the walk does
// not stop at the first hit.
bool TsqlParser::containParam(const UString& s) const
{
    // A ":" outside string constants, quoted names and comments.
    bool found = false;
    LexSql(s, lexerSyntax(), [&](const TSqlToken& t) {
        found = found || t.kind == TSqlTokenKind::Parameter || (t.kind == TSqlTokenKind::Symbol && s[t.begin] == u':');
    });
    return found;
}

int TsqlParser::getParamDataByParamName(const TParamDataList& params, const UString& paramName)
{
    // Trimming, upper-casing and stripping outer quotes make "a" and "\"A\"" equal. The first
    // equal entry wins, and -1 means none.
    auto norm = [](const UString& s) { return stripQuotes(UpperCase(Trim(s))); };
    const UString wanted = norm(paramName);
    for (std::size_t i = 0; i < params.size(); ++i)
        if (norm(params[i].paramname) == wanted) return static_cast<int>(i);
    return -1;
}

UString TsqlParser::getLineCommentText(const UString& line, const UString& commentSign) const
{
    // The text after the first occurrence of the sign, cut at the first CR; empty when the sign is
    // empty or absent.
    const std::size_t p = commentSign.empty() ? UString::npos : line.find(commentSign);
    if (p == UString::npos) return UString();
    UString rest = line.substr(p + commentSign.size());
    const std::size_t cr = rest.find(u'\r');
    if (cr != UString::npos) rest.erase(cr);
    return rest;
}

// Only lines whose left-trimmed text starts with a comment sign count, and the first sign that
// matches decides. For example "-- skip_paramvalidation_byname x" adds
// "SKIP_PARAMVALIDATION_BYNAME X".
void TsqlParser::fillParamParserCommandsBySqlStr(const UString& sqlStr, StringList& paramParserCommands)
{
    paramParserCommands.Clear();
    StringList lines;
    lines.SetText(sqlStr);
    for (const UString& line : lines) {
        const UString t = TrimLeft(line);
        for (const UString& sign : lineCommentSigns) {
            if (sign.empty() || t.compare(0, sign.size(), sign) != 0) continue;
            const UString command = UpperCase(Trim(getLineCommentText(t, sign)));
            if (command.compare(0, 27, u"SKIP_PARAMVALIDATION_BYNAME") == 0) paramParserCommands.Add(command);
            break;
        }
    }
}

// Positions are 1-based. The scan runs backwards from the character before `position`: each ")"
// lowers the count and each "(" raises it, and the first "(" that lifts the count above zero is
// the enclosing one. For "f(a,b)" at position 5, openPos is 2. The answer is false when there is
// none.
bool TsqlParser::findEnclosingBrackets(const UString& text, int position, int& openPos, int& closePos) const
{
    openPos = 0;
    closePos = 0;
    int count = 0;
    for (long long i = std::min<long long>(position, static_cast<long long>(text.size()) + 1) - 1; i >= 1; --i) {
        const UChar c = text[static_cast<std::size_t>(i - 1)];
        if (c == u')')
            --count;
        else if (c == u'(' && ++count > 0) {
            openPos = static_cast<int>(i);
            break;
        }
    }
    if (openPos == 0) return false;
    const std::size_t close = MatchingClosePos(text, openPos, u'(', u')');
    // When MatchingClosePos answers 0, closePos is one past the end of the text.
    closePos = close ? static_cast<int>(close) : static_cast<int>(text.size()) + 1;
    return true;
}

// Keeps the text's length but blanks every parenthesis and everything inside one, so "a, f(b,c),
// :p" becomes "a, f      , :p". A stray ")" at depth 0 is blanked too.
UString TsqlParser::blankArgumentText(const UString& text) const
{
    UString t = quoteBlank(text);
    int depth = 0;
    for (UChar& c : t) {
        if (c == u'(') {
            ++depth;
            c = u' ';
        } else if (c == u')') {
            if (depth > 0) --depth;
            c = u' ';
        } else if (depth > 0) {
            c = u' ';
        }
    }
    return t;
}

int TsqlParser::functionArgumentIndex(const UString& argsBeforeParam, const TSqlFunctionInputParams& args) const
{
    // Quotes and nested parentheses do not count.
    const UString t = blankArgumentText(argsBeforeParam);
    // With no described arguments, the index is the number of top-level commas before the
    // parameter.
    if (args.empty()) return static_cast<int>(CountChar(u',', t));
    const UString upper = sqlUpperSameLength(t);
    std::size_t from = 0;
    int index = 0;
    // Each argument's terminator is searched after the previous one, in order; a word terminator
    // must stand as a whole word. With two comma terminators and the text "a, b, ", both are
    // found, giving 2.
    for (const TSqlFunctionInputParam& a : args) {
        const UString term = a.paramTerminator.empty() ? UString(u",") : sqlUpperSameLength(a.paramTerminator);
        std::size_t found = UString::npos;
        if (term == u",") {
            found = t.find(u',', from);
        } else {
            for (std::size_t i = upper.find(term, from); i != UString::npos; i = upper.find(term, i + 1))
                if (isWholeWordAt(upper, i, term)) {
                    found = i;
                    break;
                }
        }
        if (found == UString::npos) break;
        ++index;
        from = found + term.size();
    }
    // Capped at the last described argument, so text with more terminators than arguments still
    // gives a valid index.
    return std::min(index, static_cast<int>(args.size()) - 1);
}

// The text is first stripped of outer double quotes. When it is a call of an integrated function
// whose adapter describes exactly one argument, the field becomes the text inside the brackets.
// The alias and field are then split by TSqlFieldProps, the table is looked up from the alias, and
// the combined upper-cased name is set only when both parts are non-empty.
void TsqlParser::completeFromField(TParamData& d, const UString& fieldText)
{
    const UString field = stripDoubleQuotes(fieldText);
    d.relatedFieldStr = field;
    d.fieldName = field;
    const std::size_t paren = field.find(u'(');
    if (paren != UString::npos) {
        const TintegratedSqlFunction kind = getIntegratedSqlFunctionByName(field.substr(0, paren));
        if (kind != isfUnknown)
            if (auto adapter = createSqlAdapterByFunction(kind, nullptr))
                if (adapter->getInputParamDataTypes().size() == 1) {
                    int first = 0, last = 0;
                    d.fieldName = Trim(extractBrackets(field, first, last));
                }
    }
    TSqlFieldProps props(sftFieldName, d.fieldName, 0, UString());
    props.CheckAndSetTableNameAndFieldNameByCompoundFieldStr(d.fieldName);
    d.fieldName = props.dbFieldName();
    d.tableName = getTableNameBySqlFieldProps(props);
    if (!d.tableName.empty() && !d.fieldName.empty())
        d.TableNameAndFieldName = UpperCase(d.tableName) + u"." + UpperCase(d.fieldName);
}

void TsqlParser::analyseValue(TParamDataList& out, ValueContext& ctx, const UString& text, int fieldIndex)
{
    if (!containParam(text)) return;
    // Operators are searched in the quote-blanked text, so signs inside constants do not split
    // operands; names are still read from `text`.
    const UString qb = quoteBlank(text);
    const std::size_t n = qb.size();

    // Boolean operators split operands but do not end a parameter name, while blanks, brackets and
    // commas do end one.
    SignSet operators, separators;
    operators.addAll(FieldAritmeticOperators);
    operators.addAll(FieldCompareOperators);
    operators.addAll(FieldBooleanOperators);
    separators.addAll(FieldAritmeticOperators);
    separators.addAll(FieldCompareOperators);
    for (const char16_t* s : {u"\t", u"\n", u"\v", u"\f", u"\r", u" ", u"(", u")", u","}) separators.add(s);

    // Built lazily, once per context. The explicit modify-field list is preferred, split at
    // top-level commas; otherwise the table's ";"-separated field list is used. An index outside
    // the list gives an empty field.
    auto targetField = [&]() -> UString {
        if (!ctx.loaded) {
            ctx.loaded = true;
            if (!Trim(fSqlFragment_ModifyFields).empty()) {
                for (auto& part : splitTopLevel(fSqlFragment_ModifyFields, quoteBlank(fSqlFragment_ModifyFields)))
                    ctx.fields.push_back(Trim(part.second));
            } else {
                StringList l;
                SplitToList(getTableFieldList(ctx.table), l, u";", true, false, true);
                ctx.fields = l.Items();
            }
        }
        if (fieldIndex < 0 || fieldIndex >= static_cast<int>(ctx.fields.size())) return UString();
        return ctx.fields[static_cast<std::size_t>(fieldIndex)];
    };
    // Relates the parameter directly to the target column. Start and end both hold the colon's
    // 0-based index plus one, and the table and field are joined without upper-casing.
    auto addAlone = [&](const UString& name, int pos) {
        TParamData d;
        d.paramname = name;
        d.paramStartPos = d.paramEndPos = pos;
        d.fieldName = d.relatedFieldStr = targetField();
        d.tableName = ctx.table;
        if (!d.tableName.empty() && !d.fieldName.empty()) d.TableNameAndFieldName = d.tableName + u"." + d.fieldName;
        out.push_back(std::move(d));
    };

    // Operands: the parts between operators that stand alone between blanks.
    std::vector<std::pair<std::size_t, std::size_t>> operands;
    int depth = 0;
    std::size_t segStart = 0;
    // An operator splits only at depth 0 and only when it stands between blanks or text ends: "a +
    // :p" gives [0,2) and [3,6), while "a+:p" stays one operand.
    for (std::size_t i = 0; i < n; ++i) {
        const UChar c = qb[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth == 0 && (i == 0 || isBlank(qb[i - 1]))) {
            const std::size_t len = operators.matchAt(qb, i);
            if (len && (i + len == n || isBlank(qb[i + len]))) {
                operands.emplace_back(segStart, i);
                segStart = i + len;
                i += len - 1;
            }
        }
    }
    // The last operand is always added, so text with no operator is a single operand.
    operands.emplace_back(segStart, n);

    for (auto [a, b] : operands) {
        std::size_t f = a, l = b;
        while (f < l && isBlank(qb[f])) ++f;
        while (l > f && isBlank(qb[l - 1])) --l;
        // One layer of parentheses around the whole trimmed operand is removed, so "( :p )" is
        // read as ":p".
        if (l - f >= 2 && qb[f] == u'(' && qb[l - 1] == u')') {
            a = f + 1;
            b = l - 1;
        }
        const UString op = text.substr(a, b - a);
        UString oq = qb.substr(a, b - a);
        const Brackets br(oq);
        // Counts every colon still in the operand; this count tells whether the current parameter
        // is the only one left.
        std::size_t colons = countColons(oq, 0, oq.size());
        std::size_t i = 0;
        while ((i = oq.find(u':', i)) != UString::npos) {
            std::size_t e = i + 1;
            while (e < oq.size() && !separators.matchAt(oq, e)) ++e;
            const UString name = op.substr(i + 1, e - i - 1);
            const int pos = static_cast<int>(a + i) + 1;
            // No other colon remains outside this name, so the parameter alone stands for the
            // value and is related to the target column.
            if (colons - countColons(oq, i, e) == 0) {
                addAlone(name, pos);
                i = e;
                continue;
            }
            // For a parameter inside brackets, the word before the "(" is taken as the function
            // name. An integrated function records its argument index from the text between the
            // "(" and the colon; any other function relates the parameter to the target column.
            const std::size_t o = br.openOf[i];
            if (o != UString::npos) {
                const std::size_t c = br.closeOf[o] == UString::npos ? oq.size() - 1 : br.closeOf[o];
                std::size_t w = o;
                while (w > 0 && isBlank(oq[w - 1])) --w;
                std::size_t ws = w;
                while (ws > 0 && !isBlank(oq[ws - 1]) && oq[ws - 1] != u'(' && oq[ws - 1] != u')' &&
                       oq[ws - 1] != u',' && !separators.matchAt(oq, ws - 1))
                    --ws;
                const UString function = oq.substr(ws, w - ws);
                const TintegratedSqlFunction kind = getIntegratedSqlFunctionByName(function);
                std::unique_ptr<TSqlFunctionAdapter> adapter =
                    kind == isfUnknown ? nullptr : createSqlAdapterByFunction(kind, nullptr);
                if (adapter) {
                    const TSqlFunctionInputParams args = adapter->getInputParamDataTypes();
                    TParamData d;
                    d.paramname = name;
                    d.paramStartPos = d.paramEndPos = pos;
                    d.FunctionName = function;
                    d.functionParamIndex = functionArgumentIndex(op.substr(o + 1, i - o - 1), args);
                    // For a non-empty argument list, functionArgumentIndex never answers below
                    // zero; the max still keeps the index valid.
                    if (!args.empty())
                        d.functionParamDataType =
                            args[static_cast<std::size_t>(std::max(0, d.functionParamIndex))].dataKind;
                    out.push_back(std::move(d));
                } else {
                    addAlone(name, pos);
                }
                // The whole bracket group is blanked and its colons subtracted, so parameters
                // later in the same group are not visited again.
                colons -= countColons(oq, o, c + 1);
                for (std::size_t k = o; k <= c; ++k) oq[k] = u' ';
                i = c + 1;
                continue;
            }
            // Several parameters in one operand: the operand as a statement of its own.
            if (std::unique_ptr<TsqlParser> nested = nestedParser(op)) {
                TParamDataList found;
                UString s = op;
                nested->getParamDatasBySql(found, s);
                for (TParamData& d : found) {
                    d.paramStartPos += fSqlFragment_ModifyValuesStartPosition;
                    d.paramEndPos += fSqlFragment_ModifyValuesStartPosition;
                    out.push_back(std::move(d));
                }
            }
            break;
        }
    }
}

namespace {

// The argument index of every parameter position of one function call's
// argument text, as functionArgumentIndex gives it for the text before the
// parameter, from one pass over the whole text.
class ArgumentCounter {
public:
    // Computes the terminator ends once for a whole argument text. With no described arguments it
    // builds a prefix count of commas instead: ",a," gives {0,1,1,2}. The search stops at the
    // first terminator that is not found.
    ArgumentCounter(const UString& blanked, const TSqlFunctionInputParams& args,
                    const std::function<bool(const UString&, std::size_t, const UString&)>& wholeWordAt,
                    const std::function<bool(UChar)>& separator)
        : fUpper(sqlUpperSameLength(blanked)), fArgs(args), fSeparator(separator)
    {
        if (fArgs.empty()) {
            fCommasBefore.assign(blanked.size() + 1, 0);
            for (std::size_t i = 0; i < blanked.size(); ++i)
                fCommasBefore[i + 1] = fCommasBefore[i] + (blanked[i] == u',' ? 1 : 0);
            return;
        }
        std::size_t from = 0;
        for (const TSqlFunctionInputParam& a : fArgs) {
            const UString term = a.paramTerminator.empty() ? UString(u",") : sqlUpperSameLength(a.paramTerminator);
            fTerms.push_back(term);
            std::size_t found = UString::npos;
            for (std::size_t i = fUpper.find(term, from); i != UString::npos; i = fUpper.find(term, i + 1))
                if (term == u"," || wholeWordAt(fUpper, i, term)) {
                    found = i;
                    break;
                }
            if (found == UString::npos) break;
            fEnds.push_back(found + term.size());
            from = found + term.size();
        }
    }

    // Counts the terminators that end at or before i, then caps the result at the last argument,
    // as functionArgumentIndex does.
    int indexAt(std::size_t i) const
    {
        if (fArgs.empty()) return fCommasBefore[std::min(i, fCommasBefore.size() - 1)];
        std::size_t count = 0;
        while (count < fEnds.size() && fEnds[count] <= i) ++count;
        // A word that ends right at the parameter ends the text before it.
        if (count < fTerms.size() && fTerms[count] != u"," && i >= fTerms[count].size()) {
            const UString& term = fTerms[count];
            const std::size_t q = i - term.size();
            const std::size_t from = count == 0 ? 0 : fEnds[count - 1];
            if (q >= from && fUpper.compare(q, term.size(), term) == 0 && (q == 0 || fSeparator(fUpper[q - 1])))
                ++count;
        }
        return std::min(static_cast<int>(count), static_cast<int>(fArgs.size()) - 1);
    }

private:
    UString fUpper;
    TSqlFunctionInputParams fArgs;
    std::function<bool(UChar)> fSeparator;
    std::vector<std::size_t> fEnds;
    std::vector<UString> fTerms;
    std::vector<int> fCommasBefore;
};

}  // namespace

// Recursive: `offset` maps positions back to the outer text, and `level` stops descent at
// kMaxNesting.
void TsqlParser::analyseCondition(TParamDataList& out, const UString& text, int offset, const UString& functionName,
                                  int level)
{
    // BETWEEN…AND, LIKE and CONTAINING become "=" padded with blanks, so lengths and positions
    // hold. "x BETWEEN :a AND :b" becomes "x =" followed by blanks, ":a", blanks and ":b".
    UString t = text;
    const std::size_t n = t.size();
    {
        // BETWEEN x AND y, LIKE and CONTAINING compare like "=".
        const UString upper = sqlUpperSameLength(t);
        static const UString kBetween = u"BETWEEN", kAnd = u"AND", kLike = u"LIKE", kContaining = u"CONTAINING";
        auto toEquals = [&](std::size_t at, std::size_t len) {
            t[at] = u'=';
            for (std::size_t k = 1; k < len; ++k) t[at + k] = u' ';
        };
        // Every BETWEEN that is pending is rewritten at the next AND; a BETWEEN never followed by
        // an AND stays a word.
        std::vector<std::size_t> pendingBetween;
        int depth = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const UChar c = upper[i];
            if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            else if (depth == 0) {
                if (isWholeWordAt(upper, i, kBetween)) {
                    pendingBetween.push_back(i);
                    i += kBetween.size() - 1;
                } else if (!pendingBetween.empty() && isWholeWordAt(upper, i, kAnd)) {
                    for (std::size_t b : pendingBetween) toEquals(b, kBetween.size());
                    pendingBetween.clear();
                    for (std::size_t k = 0; k < kAnd.size(); ++k) t[i + k] = u' ';
                    i += kAnd.size() - 1;
                } else if (isWholeWordAt(upper, i, kLike)) {
                    toEquals(i, kLike.size());
                    i += kLike.size() - 1;
                } else if (isWholeWordAt(upper, i, kContaining)) {
                    toEquals(i, kContaining.size());
                    i += kContaining.size() - 1;
                }
            }
        }
    }

    SignSet booleans, comparisons, separators;
    booleans.addAll(FieldBooleanOperators);
    comparisons.addAll(FieldCompareOperators);
    separators.addAll(FieldAritmeticOperators);
    separators.addAll(FieldCompareOperators);
    for (const char16_t* s : {u"\t", u"\n", u"\v", u"\f", u"\r", u" ", u"(", u")", u","}) separators.add(s);
    separators.addAll(FieldBooleanOperators);

    // Where the predicates and comparisons are, for every position at once.
    std::vector<std::size_t> predicateStart(n + 1, 0), nextBoolean(n + 1, n), lastComparison(n + 1, UString::npos),
        nextComparison(n + 1, n);
    {
        std::vector<std::size_t> boolEndAt(n + 1, 0);  // 1 + end index of a boolean sign ending there
        std::vector<bool> boolStart(n, false), cmpStart(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            if (std::size_t len = booleans.matchAt(t, i)) {
                boolStart[i] = true;
                // The stored value is i + len, at least 1, so 0 can mean "none ends here".
                boolEndAt[i + len] = std::max(boolEndAt[i + len], i + len);
            }
            if (comparisons.matchAt(t, i)) cmpStart[i] = true;
        }
        std::size_t ps = 0, lc = UString::npos;
        for (std::size_t i = 0; i <= n; ++i) {
            if (boolEndAt[i]) ps = std::max(ps, boolEndAt[i]);
            predicateStart[i] = ps;
            lastComparison[i] = lc;
            if (i < n && cmpStart[i]) lc = i;
        }
        for (std::size_t i = n; i-- > 0;) {
            nextBoolean[i] = boolStart[i] ? i : nextBoolean[i + 1];
            nextComparison[i] = cmpStart[i] ? i : nextComparison[i + 1];
        }
    }
    const Brackets br(t);

    // Arguments of the function the parentheses belong to, when it is an integrated one.
    std::unique_ptr<ArgumentCounter> argumentCounter;
    TSqlFunctionInputParams functionArgs;
    {
        const TintegratedSqlFunction kind = getIntegratedSqlFunctionByName(functionName);
        if (kind != isfUnknown)
            if (auto adapter = createSqlAdapterByFunction(kind, nullptr)) {
                functionArgs = adapter->getInputParamDataTypes();
                // The counter sees the text with nested brackets blanked, so commas of inner calls
                // do not count.
                argumentCounter = std::make_unique<ArgumentCounter>(
                    blankArgumentText(t), functionArgs,
                    [this](const UString& u, std::size_t i, const UString& w) { return isWholeWordAt(u, i, w); },
                    [this](UChar c) { return isSeparatorChar(c); });
            }
    }

    // Words before "(" that are not functions, such as "IN (:a, :b)", clear the function name.
    static const std::vector<UString> kKeywords = {u"WHERE",      u"ON",     u"IN",      u"EXISTS", u"BETWEEN", u"LIKE",
                                                   u"CONTAINING", u"HAVING", u"SELECT",  u"WHEN",   u"THEN",    u"ELSE",
                                                   u"ANY",        u"ALL",    u"SOME",    u"IS",     u"AS",      u"FROM",
                                                   u"STARTING",   u"WITH",   u"SINGULAR"};
    std::size_t i = 0;
    while ((i = t.find(u':', i)) != UString::npos) {
        std::size_t e = i + 1;
        while (e < n && !separators.matchAt(t, e)) ++e;

        const std::size_t o = br.openOf[i];
        // The inside of the enclosing group is analysed one level deeper and the whole group is
        // then skipped. At kMaxNesting the parameter is handled at this level instead.
        if (o != UString::npos && level < kMaxNesting) {
            const std::size_t c = br.closeOf[o] == UString::npos ? n : br.closeOf[o];
            // The function written before the parentheses, unless an operator or keyword stands there.
            std::size_t w = o;
            while (w > 0 && isBlank(t[w - 1])) --w;
            std::size_t ws = w;
            while (ws > 0 && !isBlank(t[ws - 1]) && t[ws - 1] != u'(' && t[ws - 1] != u')' && t[ws - 1] != u',' &&
                   !separators.matchAt(t, ws - 1))
                --ws;
            UString function = t.substr(ws, w - ws);
            const UString upperFunction = sqlUpperSameLength(function);
            if (std::find(kKeywords.begin(), kKeywords.end(), upperFunction) != kKeywords.end()) function.clear();
            for (const UString& b : FieldBooleanOperators)
                if (sqlUpperSameLength(b) == upperFunction) function.clear();
            analyseCondition(out, t.substr(o + 1, c - o - 1), offset + static_cast<int>(o) + 1, function, level + 1);
            i = c + 1;
            continue;
        }

        TParamData d;
        // paramStartPos is the 1-based position of the colon and paramEndPos the 1-based position
        // of the name's last character.
        d.paramStartPos = offset + static_cast<int>(i) + 1;
        d.paramEndPos = offset + static_cast<int>(e);
        d.paramname = stripDoubleQuotes(t.substr(i + 1, e - i - 1));

        const std::size_t ps = predicateStart[i];
        const std::size_t pe = nextBoolean[e];
        // The operand's range; one too long to be a column reference is left empty.
        std::size_t from = 0, to = 0;
        const std::size_t cmpBefore = lastComparison[i];
        // When a comparison precedes the parameter in its predicate, the operand runs from the
        // predicate start to the first comparison. Otherwise a comparison after the parameter,
        // before the next boolean, gives the part after that sign. With neither, the operand stays
        // empty.
        if (cmpBefore != UString::npos && cmpBefore >= ps) {
            from = ps;
            to = nextComparison[ps];
        } else {
            const std::size_t q = nextComparison[e];
            if (q < pe) {
                from = std::min(q + comparisons.matchAt(t, q), pe);
                to = pe;
            }
        }
        while (from < to && isBlank(t[from])) ++from;
        while (to > from && isBlank(t[to - 1])) --to;
        // An operand longer than kMaxOperandLength is passed as empty, leaving no field.
        const UString operand = to - from <= kMaxOperandLength ? t.substr(from, to - from) : UString();
        completeFromField(d, operand);
        // Set even when the function is not an integrated one; only the index and data kind need
        // an adapter.
        d.FunctionName = functionName;
        if (argumentCounter) {
            d.functionParamIndex = argumentCounter->indexAt(i);
            if (!functionArgs.empty())
                d.functionParamDataType =
                    functionArgs[static_cast<std::size_t>(std::max(0, d.functionParamIndex))].dataKind;
        }
        out.push_back(std::move(d));
        i = e;
    }
}

void TsqlParser::analyseSelectListParam(TParamDataList& out, const UString& item, int offset)
{
    // Only the first colon of the item is examined.
    const std::size_t c = item.find(u':');
    if (c == UString::npos) return;
    static const UString kSigns = u",()=><+*-/";
    // When the nearest sign before the colon is a comparison, the item is left alone.
    for (std::size_t j = c; j-- > 0;) {
        if (kSigns.find(item[j]) == UString::npos) continue;
        if (item[j] == u'=' || item[j] == u'>' || item[j] == u'<') return;
        break;
    }
    SignSet separators;
    separators.addAll(FieldAritmeticOperators);
    separators.addAll(FieldCompareOperators);
    for (const char16_t* s : {u"\t", u"\n", u"\v", u"\f", u"\r", u" ", u"(", u")", u","}) separators.add(s);
    std::size_t e = c + 1;
    while (e < item.size() && !separators.matchAt(item, e)) ++e;
    // A parameter directly followed by a comparison sign is left alone as well.
    if (e < item.size() && (item[e] == u'=' || item[e] == u'>' || item[e] == u'<')) return;
    std::size_t k = e;
    while (k < item.size() && isBlank(item[k])) ++k;
    // The parameter is recorded only when BETWEEN follows as a separate word; BETWEEN at the very
    // end yields an empty field.
    if (!sameAsciiAt(item, k, u"BETWEEN") || (k + 7 < item.size() && !isSeparatorChar(item[k + 7]))) return;
    std::size_t start = k + 7;
    while (start < item.size() && isBlank(item[start])) ++start;
    // The field is letters and digits only, so "t.a" gives "t". For ":p BETWEEN price", start is
    // 11 and end is 16.
    std::size_t end = start;
    while (end < item.size() && u_isalnum(item[end])) ++end;

    TParamData d;
    // Unlike analyseCondition, the name is upper-cased, and the positions describe the field word,
    // not the parameter.
    d.paramname = UpperCase(Trim(item.substr(c + 1, e - c - 1)));
    d.paramStartPos = offset + static_cast<int>(start) + 1;
    d.paramEndPos = offset + static_cast<int>(end);
    const UString field = stripDoubleQuotes(item.substr(start, end - start));
    d.relatedFieldStr = field;
    TSqlFieldProps props(sftFieldName, field, 0, UString());
    props.CheckAndSetTableNameAndFieldNameByCompoundFieldStr(field);
    d.fieldName = props.dbFieldName();
    d.tableName = getTableNameBySqlFieldProps(props);
    if (!d.tableName.empty() && !d.fieldName.empty())
        d.TableNameAndFieldName = UpperCase(d.tableName) + u"." + UpperCase(d.fieldName);
    out.push_back(std::move(d));
}

// The answer is false on every path.
bool TsqlParser::getParamDatasBySql(TParamDataList& paramDatas, UString& sqlStr)
{
    sql.SetText(sqlStr);
    // Parse fills the fragments, kind and lists that every branch below reads.
    Parse();
    ValueContext ctx;
    ctx.table = fSqlFragment_ModifyTable;
    switch (_sqlKind) {
    case skSelect: {
        const UString& fields = fSqlFragment_selectFields;
        if (Trim(fields).empty() || fields.find(u':') == UString::npos) break;
        // stripFieldModifiers changes fCommandModifiersBeforeFields, so it is saved and restored
        // around the call.
        const UString modifiers = fCommandModifiersBeforeFields;
        const UString list = stripFieldModifiers(fields);
        fCommandModifiersBeforeFields = modifiers;
        for (auto& [start, item] : splitTopLevel(list, removeStringConstants(list)))
            analyseSelectListParam(paramDatas, item, static_cast<int>(start));
        break;
    }
    case skInsert: {
        // First come the field items whose trimmed text begins with ":" (CharAt is 1-based), then
        // every VALUES entry by its index. The shared context loads the target fields once.
        for (std::size_t k = 0; k < sqlFieldPropList.size(); ++k)
            if (CharAt(Trim(sqlFieldPropList[k].sql()), 1) == u':')
                analyseValue(paramDatas, ctx, sqlFieldPropList[k].sql(), static_cast<int>(k));
        for (int k = 0; k < fInsertIntoValues.Count(); ++k) analyseValue(paramDatas, ctx, fInsertIntoValues[k], k);
        break;
    }
    case skUpdate: {
        const UString setList = fSqlFragment_selectFields;
        if (Trim(setList).empty()) break;
        std::vector<UString> tableFields;
        if (!sqlTablePropList.empty()) {
            StringList l;
            SplitToList(getTableFieldList(sqlTablePropList[0].dbFieldName()), l, u";", true, true, true);
            tableFields = l.Items();
        }
        for (auto& [start, assignment] : splitTopLevel(setList, quoteBlank(setList))) {
            // The target is the text before "=", with any alias dropped, trimmed and upper-cased.
            // It stays -1 when the first table's field list does not hold it, and the related
            // field then stays empty.
            UString target = assignment.substr(0, std::min(assignment.find(u'='), assignment.size()));
            const std::size_t dot = target.find(u'.');
            if (dot != UString::npos) target = target.substr(dot + 1);
            target = TrimUpper(target);
            int index = -1;
            for (std::size_t k = 0; k < tableFields.size(); ++k)
                if (tableFields[k] == target) {
                    index = static_cast<int>(k);
                    break;
                }
            analyseValue(paramDatas, ctx, assignment, index);
        }
        break;
    }
    default: break;
    }
    UString where = removeStringConstants(fSqlFragment_where);
    const std::size_t p = where.find_first_not_of(u" \t\r\n\v\f");
    // Leading blanks and the WHERE keyword are removed so the keyword is not read as operand text.
    if (p != UString::npos && sameAsciiAt(where, p, u"WHERE")) where.erase(0, p + 5);
    if (containParam(where)) analyseCondition(paramDatas, where, fMainWhereKeywordPosition, UString(), 0);
    return false;
}

}  // namespace qx
