// Firebird and MySQL dialects of the SQL parser.
#include "sql/sql_dialects.h"

#include "text/text_utils.h"

namespace qx {

namespace {

// A list counts as blank when its whole text is white space, so a list of empty entries is blank
// too.
bool blankList(const StringList& l) { return Trim(l.Text()).empty(); }

// Defaults are added only to a blank list; a list that already holds anything keeps its entries
// and gets none of the defaults.
void fillWhenBlank(StringList& l, std::initializer_list<const char16_t*> entries)
{
    if (!blankList(l)) return;
    for (const char16_t* e : entries) l.Add(e);
}

// The list rebuilt from its trimmed text, without blank entries.
void dropBlankEntries(StringList& l)
{
    // Trimming the whole text first drops leading and trailing empty lines; the second pass drops
    // the blank entries between them.
    StringList rebuilt;
    rebuilt.SetText(Trim(l.Text()));
    StringList kept;
    for (const UString& e : rebuilt)
        if (!Trim(e).empty()) kept.Add(e);
    l = kept;
}

// Whether `name` reads as one table name of the server: a plain name
// (a letter, then letters, digits, "_" and "$") or a quoted one, no longer
// than a name the server keeps (63 characters). A derived table's text, a
// join fragment or a dotted name is none: the catalogue is not asked for it.
bool ReadsAsTableName(UStringView name)
{
    constexpr std::size_t kLongestName = 63;
    if (name.empty()) return false;
    if (name.front() == u'"') {
        // A quoted name needs at least one character between its quotes. An inner quote must be
        // doubled and cannot stand just before the closing quote. chars counts a doubled quote
        // once, so "a""b" counts three characters.
        if (name.size() < 3 || name.back() != u'"') return false;
        std::size_t chars = 0;
        for (std::size_t i = 1; i + 1 < name.size(); ++i, ++chars)
            if (name[i] == u'"') {
                if (i + 2 >= name.size() || name[i + 1] != u'"') return false;
                ++i;
            }
        return chars <= kLongestName;
    }
    // The unquoted length limit is checked in UTF-16 units, and any unit above 0x7F counts as a
    // letter.
    if (name.size() > kLongestName) return false;
    const auto letter = [](UChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c > 0x7F; };
    if (!letter(name.front())) return false;
    for (UChar c : name)
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'_' && c != u'$') return false;
    return true;
}

int runAndCount(const TsqlQueryFunc& query, const UString& sql)
{
    // Without a query function this raises instead of answering 0, and the query always gets an
    // empty parameter list.
    if (!query) throw Exception(u"openSql > the parser has no connection to run the query on");
    return static_cast<int>(query(sql, {}).size());
}

}  // namespace

// ---- Firebird ---------------------------------------------------------------

TfbParser::TfbParser(TqxConnection* sqlConnection, TsqlQueryFunc query)
    : _connection(sqlConnection), _query(std::move(query))
{
    // Both kinds of error are wrapped again as Exception with the construction prefix. The MySQL
    // constructor has nothing to wrap, because its initSyntax is empty.
    try {
        initSyntax();
    } catch (const Exception& e) {
        throw Exception(u"error during Construction of TSqlParser: " + e.Message());
    } catch (const std::exception& e) {
        throw Exception(u"error during Construction of TSqlParser: " + FromUtf8(e.what()));
    }
}

TfbParser::~TfbParser() = default;

void TfbParser::initSyntax()
{
    // The default separators apply only when none are set, but carriage return, line feed and tab
    // are always added when missing.
    if (keywordSeparatorCharacters.empty()) keywordSeparatorCharacters = u"()";
    for (UChar c : {u'\r', u'\n', u'\t'})
        if (keywordSeparatorCharacters.find(c) == UString::npos) keywordSeparatorCharacters += c;
    fillWhenBlank(lineCommentSigns, {u"--"});
    fillWhenBlank(blockCommentBeginSigns, {u"/*"});
    fillWhenBlank(blockCommentEndSigns, {u"*/"});
    fillWhenBlank(stringDelimiters, {u"'"});
    fillWhenBlank(acceptedFieldNameQuotes, {u"\""});
    fillWhenBlank(acceptedTableNameQuotes, {u"\""});
    fillWhenBlank(FieldCompareOperators, {u">", u"<", u"="});
    fillWhenBlank(FieldAritmeticOperators, {u"+", u"*", u"-", u"/", u"||"});
    fillWhenBlank(FieldBooleanOperators, {u"and", u"or", u"not", u"xor"});
    fillWhenBlank(reservedWordsBeforeFields, {u"first"});
    // Both lists are filled only when the after-tables list is blank, so a preset after-tables
    // list also leaves the after-fields list unchanged.
    if (blankList(reservedWordsAfterTables)) {
        for (const char16_t* e : {u"left", u"right", u"inner", u"outer", u"full"}) reservedWordsAfterFields.Add(e);
        for (const char16_t* e : {u"where", u"order", u"(", u"on"}) reservedWordsAfterTables.Add(e);
    }
    // Only the three comment-sign lists are cleaned of blank entries.
    dropBlankEntries(lineCommentSigns);
    dropBlankEntries(blockCommentBeginSigns);
    dropBlankEntries(blockCommentEndSigns);
}

int TfbParser::openSql(const UString& sql) { return runAndCount(_query, sql); }

UString TfbParser::getSqlForDbPlatform() { return sql.Text(); }

UString TfbParser::getTableFieldList(const UString& tableName)
{
    // The upper-cased name must also read as one table name, so derived tables and dotted names
    // never reach the cache or the catalogue.
    if (!canBeTableName(tableName)) return UString();
    const UString name = TrimUpper(tableName);
    if (!ReadsAsTableName(name)) return UString();
    UString list;
    // The cache is looked up under the trimmed upper-case name before any query runs.
    if (findCachedFieldList(name, list)) return list;
    // Without a query function the empty list is answered and nothing is cached.
    if (!_query) return UString();
    const TsqlRows rows = _query(
        u"select rdb$field_name from rdb$relation_fields where rdb$relation_name = :P1 order by rdb$field_position",
        {{u"P1", name}});
    // Each name is wrapped in its own semicolons, so fields ID and NAME give ";ID;;NAME;". A row
    // with no columns adds ";;". The list is cached even when it is empty.
    for (const auto& row : rows) list += u";" + TrimUpper(row.empty() ? UString() : row[0]) + u";";
    addCachedFieldList(name, list);
    return list;
}

void TfbParser::addParsedFieldsFromTable(const UString& tableName)
{
    const UString list = getTableFieldList(tableName);
    // The table's index is taken once for all its fields, and the table name is stored as given,
    // not upper-cased.
    const UString id = IntToStr(tableItemIndex(tableName));
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t semi = list.find(u';', start);
        if (semi == UString::npos) semi = list.size();
        const UString name = list.substr(start, semi - start);
        // Splitting ";ID;;NAME;" gives "", "ID", "", "NAME"; the empty pieces are skipped, which
        // leaves two fields. Names past kMaxParsedFields are dropped without notice.
        if (!Trim(name).empty() && parsedFields.size() < kMaxParsedFields) {
            Tstruct f;
            f.Tablename = tableName;
            f.fieldname = name;
            f.ID = id;
            parsedFields.push_back(std::move(f));
        }
        start = semi + 1;
    }
}

void TfbParser::collectSigns(StringList& list, TsqlSignCategories categories) const
{
    list.Clear();
    const StringList* lists[] = {&stringDelimiters,         &lineCommentSigns,          &blockCommentBeginSigns,
                                 &blockCommentEndSigns,     &reservedWordsBeforeFields, &reservedWordsAfterFields,
                                 &reservedWordsAfterTables, &acceptedFieldNameQuotes,   &acceptedTableNameQuotes,
                                 &FieldAritmeticOperators,  &FieldCompareOperators,     &FieldBooleanOperators};
    // Bit c of categories selects lists[c] in the array's order, from bit 0 (string delimiters) to
    // bit 11 (boolean operators). Higher bits are ignored, and entries are appended with
    // duplicates kept.
    for (int c = 0; c < 12; ++c)
        if (categories & (1u << c))
            for (const UString& e : *lists[c]) list.Add(e);
}

std::unique_ptr<TSqlFunctionAdapter> TfbParser::createSqlAdapterByFunction(TintegratedSqlFunction functionKind,
                                                                           TqxConnection* connection) const
{
    // A null connection falls back to the parser's own connection.
    TqxConnection* c = connection ? connection : _connection;
    switch (functionKind) {
    case isfUpper: return std::make_unique<TUpperAdapter>(c);
    case isfLower: return std::make_unique<TLowerAdapter>(c);
    case isfStrLen: return std::make_unique<TStrLenAdapter>(c);
    case isfSubString: return std::make_unique<TSubStringAdapter>(c);
    case isfCast: return std::make_unique<TCastAdapter>(c);
    case isfExtract: return std::make_unique<TExtractAdapter>(c);
    case isfRound: return std::make_unique<TRoundAdapter>(c);
    default: return nullptr;
    }
}

// The clone gets the same connection and query function; its syntax lists come from its own
// constructor, not from this parser.
std::unique_ptr<TsqlParser> TfbParser::cloneParser() const { return std::make_unique<TfbParser>(_connection, _query); }

// ---- MySQL ------------------------------------------------------------------

TMySqlParser::TMySqlParser(TqxConnection* sqlConnection, TsqlQueryFunc query)
    : _connection(sqlConnection), _query(std::move(query))
{
    initSyntax();
}

TMySqlParser::~TMySqlParser() = default;

int TMySqlParser::openSql(const UString& sql) { return runAndCount(_query, sql); }

UString TMySqlParser::getSqlForDbPlatform() { return sql.Text(); }

std::unique_ptr<TsqlParser> TMySqlParser::cloneParser() const
{
    return std::make_unique<TMySqlParser>(_connection, _query);
}

// ---- integrated functions ---------------------------------------------------

namespace {

// The terminator passed is the keyword that follows the argument in Firebird's syntax, such as
// FROM in SUBSTRING(s FROM n FOR m).
TSqlFunctionInputParam arg(TDataFieldCategory kind, const UString& terminator = UString())
{
    TSqlFunctionInputParam p;
    p.init(kind, UString(), terminator);
    return p;
}

}  // namespace

TintegratedSqlFunction getIntegratedSqlFunctionByName(const UString& functionName)
{
    // Matching ignores case and surrounding white space; any other name gives isfUnknown.
    const UString n = UpperCase(Trim(functionName));
    if (n == u"UPPER") return isfUpper;
    if (n == u"LOWER") return isfLower;
    if (n == u"STRLEN") return isfStrLen;
    if (n == u"SUBSTRING") return isfSubString;
    if (n == u"CAST") return isfCast;
    if (n == u"EXTRACT") return isfExtract;
    return isfUnknown;
}

TSqlFunctionInputParams TUpperAdapter::getInputParamDataTypes() const { return {arg(dfcString)}; }
TSqlFunctionInputParams TLowerAdapter::getInputParamDataTypes() const { return {arg(dfcString)}; }
TSqlFunctionInputParams TStrLenAdapter::getInputParamDataTypes() const { return {arg(dfcString)}; }
TSqlFunctionInputParams TSubStringAdapter::getInputParamDataTypes() const
{
    // Three arguments: a string ended by FROM, a number ended by FOR, and a final number.
    return {arg(dfcString, u"FROM"), arg(dfcNumeric, u"FOR"), arg(dfcNumeric)};
}
TSqlFunctionInputParams TCastAdapter::getInputParamDataTypes() const
{
    // Neither argument has a fixed data category.
    return {arg(dfcUnknown, u"AS"), arg(dfcUnknown)};
}
TSqlFunctionInputParams TExtractAdapter::getInputParamDataTypes() const
{
    // The first argument is the part named before FROM, read as a string; the second is a date.
    return {arg(dfcString, u"FROM"), arg(dfcDate)};
}
TSqlFunctionInputParams TRoundAdapter::getInputParamDataTypes() const { return {arg(dfcNumeric)}; }

}  // namespace qx
