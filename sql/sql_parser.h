// The SQL text analyser each database connection owns.
//
// TsqlParser takes one statement apart on its text alone, never asking the
// server for anything but the field lists of tables (through its dialect).
// It is a heuristic over keyword positions, parenthesis depth and quote
// state, not a grammar: unusual SQL is taken apart by the same rules.
// The dialects (Firebird, MySQL) live in sql/sql_dialects.h and fill the
// syntax lists.
//
// Texts are UTF-16 with 1-based positions. No operation reads outside the
// text it is given, none reports malformed SQL, and each costs time linear
// in the text length.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/stringlist.h"
#include "platform/ustring.h"
#include "sql/sql_field_props.h"
#include "sql/sql_function_adapter.h"
#include "sql/sql_lexer.h"

namespace qx {

class TqxConnection;

enum TsqlKind { skUnknown, skSelect, skInsert, skUpdate, skDelete, skCreate, skAlter, skDrop, skExecProc };

struct tposition {
    int pos1 = 0;
    int pos2 = 0;
};

struct tpositionComparerByPos1 {
    bool operator()(const tposition& a, const tposition& b) const { return a.pos1 < b.pos1; }
};

// A sign found in a statement text: its 1-based position and category
// ("Q" string delimiter, "L" line comment, "B" block begin, "E" block end).
struct tpositionCategory {
    int pos1 = 0;
    UString Category;
};

struct tpositionCategoryComparerByPos1 {
    bool operator()(const tpositionCategory& a, const tpositionCategory& b) const { return a.pos1 < b.pos1; }
};

// The syntax lists by number; a request for several is a set of these bits.
enum TsqlSignCategory {
    scStringDelimiters = 0,
    scLineCommentSigns,
    scBlockCommentBeginSigns,
    scBlockCommentEndSigns,
    scReservedWordsBeforeFields,
    scReservedWordsAfterFields,
    scReservedWordsAfterTables,
    scAcceptedFieldNameQuotes,
    scAcceptedTableNameQuotes,
    scFieldAritmeticOperators,
    scFieldCompareOperators,
    scFieldBooleanOperators,
};
using TsqlSignCategories = std::uint16_t;
constexpr TsqlSignCategories sqlSign(TsqlSignCategory c) { return static_cast<TsqlSignCategories>(1u << c); }

using TSqlFieldPropsList = std::vector<TSqlFieldProps>;

class TsqlParser {
public:
    virtual ~TsqlParser();

    TsqlParser(const TsqlParser&) = delete;
    TsqlParser& operator=(const TsqlParser&) = delete;

    // ---- normalisation and classification --------------------------------

    // The text without comments, in line-list form (every line ended by
    // CR LF). An empty text stays empty.
    virtual UString removeComments(const UString& str) const;
    // Every string constant, delimiters included, replaced by spaces.
    UString removeStringConstants(const UString& inStr) const;
    // Comments, then string constants, then numeric constants removed.
    UString removeConstantsAndComments(const UString& s) const;
    // The statement returns rows (its first word is SELECT).
    bool isSelectSql(const UString& sqlStr) const;
    // A data-definition, permission or SET statement.
    bool isDDLSql(const UString& sqlStr) const;
    bool isDDLSqlWithoutComments(const UString& isqlStrWithoutComments) const;
    // Trimmed, then upper-cased.
    static UString UppercaseTrim(const UString& str);

    // ---- parsing -----------------------------------------------------------

    // Takes the text of `sql` apart; the model below describes it until the
    // next Parse.
    virtual void Parse();
    UString getWorkSql() const { return workSql.Text(); }
    // The statement text for the database product (the dialects keep it).
    virtual UString getSqlForDbPlatform();
    // FIRST n and the like blanked from the front of a select list; the
    // blanked words go to CommandModifiersBeforeFields.
    virtual UString stripFieldModifiers(const UString& text);
    // Number of distinct tableNames entries of `sqlStr`; `distinctTableNames`
    // (when given) receives them.
    int getCountOfTables(const UString& sqlStr, StringList* distinctTableNames);
    UString getParsedFieldsStr(bool allowCaptions, bool needId, bool needTableName, bool needFieldName,
                               bool needFieldAlias) const;
    void copyParsedFieldsTo(TstructList& destination) const;
    // The table's fields joined by ", ".
    virtual UString getTableAllFieldsAsSqlFragment(const UString& tableName);
    // The table the field belongs to, or empty.
    virtual UString getTableNameBySqlFieldProps(const TSqlFieldProps& props);
    // Adds every field of the table to parsedFields.
    virtual void addParsedFieldsFromTable(const UString& tableName) = 0;
    // Driver tag of the dialect ("FB", "MYSQL").
    virtual UString getConnectionDriverName() const = 0;
    // False when the text contains a reserved word (a join, a derived table).
    bool canBeTableName(const UString& possibleTablename) const;
    // Splits a trailing alias off an item text; true when it did.
    bool extractAliasFromSqlFragment(const UString& sqlFragment, int asOperator, UString& tableName, UString& alias,
                                     UString& joinParameter) const;
    // The part of `teljes` before the first `separator`; `vege` the rest.
    static UString separate(const UString& teljes, const UString& separator, UString& vege);
    // Adds the entries of `forras` that `cel` lacks (blank ones only when
    // `availableWhiteSpace`).
    static void mergeDistinctLists(const StringList& forras, StringList& cel, bool availableWhiteSpace);
    // `str` padded with `kitolto` to `karakterszam` characters; never cut.
    static UString fixSzelesre(UChar kitolto, const UString& str, int karakterszam, bool elejere);
    // The trimmed lines joined without separators.
    static UString getStrWithoutLineBrakes(const StringList& L);
    // The text between the first "(" and the last ")".
    static UString extractBrackets(const UString& s, int& firstBracketPos, int& lastBracketPos);
    void showSqlFieldPropDictionary() const {}

    // Is `text` a parenthesised SELECT; `innerText` gets the SELECT.
    virtual bool isDerivedTable(const UString& text, UString& innerText) const;
    // The table of `fieldName` among the result fields of a derived table.
    virtual UString findFieldTableInDerivedTable(const UString& derivedSql, const UString& fieldName);
    // The result fields of a SELECT, parsed by a parser of the same dialect.
    virtual TstructList collectDerivedTableFields(const UString& derivedSql);
    // Fills `list` with the entries of the chosen syntax lists.
    virtual void collectSigns(StringList& list, TsqlSignCategories categories) const = 0;
    // ";NAME;" for every field of the table (cached), or empty.
    virtual UString getTableFieldList(const UString& tableName) = 0;
    // A new parser of the same dialect on the same connection.
    virtual std::unique_ptr<TsqlParser> cloneParser() const = 0;
    // The function's argument description, or none.
    virtual std::unique_ptr<TSqlFunctionAdapter> createSqlAdapterByFunction(TintegratedSqlFunction functionKind,
                                                                            TqxConnection* connection) const = 0;

    // ---- parameter analysis ------------------------------------------------------

    // Parses `sqlStr` and appends one entry per named parameter (":NAME") with
    // the column, function argument or nothing it relates to. Always false.
    virtual bool getParamDatasBySql(TParamDataList& paramDatas, UString& sqlStr);
    // A ":" remains after string constants and comments are removed.
    bool containParam(const UString& s) const;
    // Index of the first entry named `paramName` (case and quotes ignored), or -1.
    static int getParamDataByParamName(const TParamDataList& params, const UString& paramName);
    // The SKIP_PARAMVALIDATION_BYNAME commands of the statement's comment lines.
    virtual void fillParamParserCommandsBySqlStr(const UString& sqlStr, StringList& paramParserCommands);
    // The parentheses that enclose 1-based `position`: true with their
    // positions (`closePos` is the length + 1 when the text ends first).
    virtual bool findEnclosingBrackets(const UString& text, int position, int& openPos, int& closePos) const;
    // The rest of `line` after `commentSign`, up to a CR.
    virtual UString getLineCommentText(const UString& line, const UString& commentSign) const;

    // ---- the model -----------------------------------------------------------

    TsqlKind sqlKind() const { return _sqlKind; }
    const StringList& InsertIntoValues() const { return fInsertIntoValues; }
    const UString& CommandModifiersBeforeFields() const { return fCommandModifiersBeforeFields; }
    const UString& SqlFragment_ModifyTable() const { return fSqlFragment_ModifyTable; }
    const UString& SqlFragment_ModifyFields() const { return fSqlFragment_ModifyFields; }
    const UString& SqlFragment_ModifyValues() const { return fSqlFragment_ModifyValues; }
    const UString& SqlFragment_selectFields() const { return fSqlFragment_selectFields; }
    const UString& SqlFragment_FromAndJoin() const { return fSqlFragment_FromAndJoin; }
    const UString& SqlFragment_where() const { return fSqlFragment_where; }
    const UString& SqlFragment_orderBy() const { return fSqlFragment_orderBy; }
    const UString& SqlFragment_groupBy() const { return fSqlFragment_groupBy; }
    int SqlFragment_ModifyValuesStartPosition() const { return fSqlFragment_ModifyValuesStartPosition; }
    int MainFromKeywordPosition() const { return fMainFromKeywordPosition; }
    int MainWhereKeywordPosition() const { return fMainWhereKeywordPosition; }
    int MainGroupKeywordPosition() const { return fMainGroupKeywordPosition; }
    int MainOrderByKeywordPosition() const { return fMainOrderByKeywordPosition; }
    int SpanMainFromKeywordPosition() const { return fSpanMainFromKeywordPosition; }
    int SpanMainWhereKeywordPosition() const { return fSpanMainWhereKeywordPosition; }
    int SpanMainGroupKeywordPosition() const { return fSpanMainGroupKeywordPosition; }
    int SpanMainOrderByKeywordPosition() const { return fSpanMainOrderByKeywordPosition; }
    bool NeedDumpToFile() const { return fNeedDumpToFile; }
    void SetNeedDumpToFile(bool v) { fNeedDumpToFile = v; }
    const UString& getFieldsSql() const { return fieldsSql; }
    const UString& getTablesSql() const { return tablesSql; }
    int getTableSqlOffset() const { return tableSqlOffset; }
    // Select-list items (fields) and table items of the last Parse.
    const TSqlFieldPropsList& getSqlFieldPropList() const { return sqlFieldPropList; }
    const TSqlFieldPropsList& getSqlTablePropList() const { return sqlTablePropList; }

    // The statement to parse; the caller sets it.
    StringList sql;
    // One entry alias=table per table of the last Parse.
    StringList tableNames;
    // Cache of table field lists: TABLE=;FIELD1;;FIELD2;...
    StringList tablesAllFiledList;
    // Result fields of the last Parse.
    TstructList parsedFields;

    // ---- syntax lists (filled by the dialect) ------------------------------
    StringList stringDelimiters;
    StringList lineCommentSigns;
    StringList blockCommentBeginSigns;
    StringList blockCommentEndSigns;
    StringList reservedWordsBeforeFields;
    StringList reservedWordsAfterFields;
    StringList reservedWordsAfterTables;
    StringList acceptedFieldNameQuotes;
    StringList acceptedTableNameQuotes;
    StringList FieldAritmeticOperators;
    StringList FieldCompareOperators;
    StringList FieldBooleanOperators;
    // Characters that end a keyword besides the space.
    UString keywordSeparatorCharacters;

protected:
    TsqlParser();
    // Fills the syntax lists that are still empty. The dialect's constructor
    // calls it once; Parse calls it again.
    virtual void initSyntax() = 0;

    // Field-list cache lookups by upper-cased table name.
    bool findCachedFieldList(const UString& upperName, UString& fieldList);
    void addCachedFieldList(const UString& upperName, const UString& fieldList);
    // 0-based index of the table among the table items; 0 when not found.
    int tableItemIndex(const UString& tableName);
    // Nested analyses (derived tables, operands) stop at this depth.
    static constexpr int kMaxNesting = 32;
    // Result fields kept per Parse: more than any result set can have.
    static constexpr std::size_t kMaxParsedFields = 65536;
    // Longest operand text taken as a parameter's related field: far more
    // than any column reference.
    static constexpr std::size_t kMaxOperandLength = 4096;
    int nestingLevel() const { return _nestingLevel; }
    // A parser of the same dialect one level deeper, sharing this parser's
    // budget for nested analyses; none when the depth or the budget (the
    // characters of nested texts, kMaxNesting times the statement's length)
    // would be exceeded by `nestedText`.
    std::unique_ptr<TsqlParser> nestedParser(const UString& nestedText);

    // Text helpers shared by the parsing and the parameter analysis.
    bool isSeparatorChar(UChar c) const;
    bool isSeparatorText(UStringView t) const;
    bool startsWithKeyword(const UString& text, UStringView keyword) const;
    // 1-based positions of `word` as a whole word in `upperText` (which is
    // upper-cased with the same length as the original).
    std::vector<int> wholeWordPositions(const UString& upperText, const UString& word) const;
    bool isWholeWordAt(const UString& upperText, std::size_t index0, const UString& upperWord) const;
    UString quoteChars(TsqlSignCategories categories) const;
    // Quote characters of the three quote lists blanked with what they enclose.
    UString quoteBlank(const UString& text) const;
    // Re-reads the quote characters from the syntax lists (Parse does it).
    void refreshSigns() const;
    struct SignCache {
        UString quotesAll;       // string delimiters and both name quotes
        UString quotesString;    // string delimiters
        TSqlLexerSyntax syntax;  // the dialect's strings, names and comments for the lexer
        bool valid = false;
    };
    // The dialect's lexer syntax (sign lists as they are now).
    const TSqlLexerSyntax& lexerSyntax() const;
    mutable SignCache _signs;
    UString cutLeadingKeywords(const UString& text, std::initializer_list<UStringView> keywords, int spanFlags);

private:
    UString removeNumericConstants(const UString& text) const;

    void reset();
    void selectFlow(const UString& text);
    void insertFlow(const UString& text);
    void valueList(const UString& text);
    void updateFlow(const UString& text);
    void deleteFlow(const UString& text);
    void splitSelectBody(const UString& text, bool withSelectList);
    void splitSelectList(const UString& list);
    void splitTableList();
    void addTableItem(const UString& text, int itemStart, bool afterJoin);
    void analyseItem(TSqlFieldProps& item, bool isTable);
    void buildTableNames();
    void buildParsedFields();
    UString tableOfAlias(const UString& alias);
    bool resolveNextTable();

    struct ValueContext;
    void analyseValue(TParamDataList& out, ValueContext& ctx, const UString& text, int fieldIndex);
    void analyseCondition(TParamDataList& out, const UString& text, int offset, const UString& functionName, int level);
    void analyseSelectListParam(TParamDataList& out, const UString& item, int offset);
    void completeFromField(TParamData& d, const UString& fieldText);
    int functionArgumentIndex(const UString& argsBeforeParam, const TSqlFunctionInputParams& args) const;
    // Quotes and nested parentheses of a function's argument text blanked.
    UString blankArgumentText(const UString& text) const;

    TsqlKind _sqlKind = skUnknown;
    UString fieldsSql;
    UString tablesSql;
    int tableSqlOffset = 0;
    StringList workSql;
    TSqlFieldPropsList sqlFieldPropList;
    TSqlFieldPropsList sqlTablePropList;
    StringList fInsertIntoValues;
    UString fCommandModifiersBeforeFields;
    UString fSqlFragment_ModifyTable, fSqlFragment_ModifyFields, fSqlFragment_ModifyValues;
    UString fSqlFragment_selectFields, fSqlFragment_FromAndJoin, fSqlFragment_where, fSqlFragment_orderBy,
        fSqlFragment_groupBy;
    bool fNeedDumpToFile = true;
    int fMainFromKeywordPosition = -1, fMainWhereKeywordPosition = -1, fMainGroupKeywordPosition = -1,
        fMainOrderByKeywordPosition = -1;
    int fSpanMainFromKeywordPosition = 0, fSpanMainWhereKeywordPosition = 0, fSpanMainGroupKeywordPosition = 0,
        fSpanMainOrderByKeywordPosition = 0;
    int fSqlFragment_ModifyValuesStartPosition = 0;

    int _nestingLevel = 0;
    std::shared_ptr<long long> _nestedBudget;  // shared by a parser and its nested parsers

    // Look-up tables of the last Parse, kept so that every look-up costs
    // the same however many tables and fields a statement has.
    std::unordered_map<UString, std::size_t> _tableNamesIndex;  // folded entry -> index
    std::unordered_map<UString, UString> _aliasValues;          // folded alias -> table
    std::unordered_map<UString, int> _tableItemIndex;           // TRIMMED UPPER name -> item index
    bool _tableItemIndexBuilt = false;
    std::size_t _resolvedTables = 0;                           // tableNames entries looked at so far
    std::unordered_map<UString, UString> _firstTableOfField;   // FIELD -> first plain table having it
    std::unordered_map<UString, UString> _lastDerivedOfField;  // FIELD -> table of the last derived match
    // Field-list cache index: folded table name -> tablesAllFiledList index.
    std::unordered_map<UString, std::size_t> _fieldListIndex;
    std::size_t _fieldListIndexed = 0;  // entries of tablesAllFiledList in the index
    void reindexFieldLists();
};

// Case-insensitive key with the platform list's notion of equality.
UString sqlFoldKey(UStringView s);
// Upper-cased character by character, keeping the length.
UString sqlUpperSameLength(UStringView s);

}  // namespace qx
