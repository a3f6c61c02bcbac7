// Firebird and MySQL dialects of the SQL parser.
#include "sql/sql_dialects.h"

namespace qx {

namespace {

bool blankList(const StringList& l) { return Trim(l.Text()).empty(); }

void fillWhenBlank(StringList& l, std::initializer_list<const char16_t*> entries)
{
    if (!blankList(l)) return;
    for (const char16_t* e : entries) l.Add(e);
}

// The list rebuilt from its trimmed text, without blank entries.
void dropBlankEntries(StringList& l)
{
    StringList rebuilt;
    rebuilt.SetText(Trim(l.Text()));
    StringList kept;
    for (const UString& e : rebuilt)
        if (!Trim(e).empty()) kept.Add(e);
    l = kept;
}

int runAndCount(const TsqlQueryFunc& query, const UString& sql)
{
    if (!query) throw Exception(u"openSql > the parser has no connection to run the query on");
    return static_cast<int>(query(sql, {}).size());
}

}  // namespace

// ---- Firebird ---------------------------------------------------------------

TfbParser::TfbParser(TqxConnection* sqlConnection, TsqlQueryFunc query)
    : _connection(sqlConnection), _query(std::move(query))
{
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
    if (blankList(reservedWordsAfterTables)) {
        for (const char16_t* e : {u"left", u"right", u"inner", u"outer", u"full"}) reservedWordsAfterFields.Add(e);
        for (const char16_t* e : {u"where", u"order", u"(", u"on"}) reservedWordsAfterTables.Add(e);
    }
    dropBlankEntries(lineCommentSigns);
    dropBlankEntries(blockCommentBeginSigns);
    dropBlankEntries(blockCommentEndSigns);
}

int TfbParser::openSql(const UString& sql) { return runAndCount(_query, sql); }

// ---- MySQL ------------------------------------------------------------------

TMySqlParser::TMySqlParser(TqxConnection* sqlConnection, TsqlQueryFunc query)
    : _connection(sqlConnection), _query(std::move(query))
{
    initSyntax();
}

TMySqlParser::~TMySqlParser() = default;

int TMySqlParser::openSql(const UString& sql) { return runAndCount(_query, sql); }

}  // namespace qx
