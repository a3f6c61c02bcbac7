/*
 * The base of the per-driver catalogue services. Each driver kind overrides the catalogue queries;
 * any query the base cannot answer raises EAbstractError through abstractCall. On top of those
 * overridable queries the base builds composite answers: existence checks that list names and
 * search them, free names made by appending counters, a dataset field built from a column's
 * catalogue type, blanking quoted text in SQL, and a printable table listing. These work for any
 * kind that supplies the queries. Names are put through tableForm, fieldForm or generatorForm
 * before a search; each upper-cases unless its case-sensitivity flag is set. The free helpers
 * quote a name as a string literal or check an identifier before it goes into statement text.
 */
#include "dbinfo/qx_db_structure_info.h"

#include <algorithm>
#include <set>

#include "dbinfo/qx_structure_internal.h"
#include "platform/clientdataset/clientdataset.h"
#include "sql/sql_lexer.h"

namespace qx {

using namespace dbinfo_detail;

namespace {

// `base`, then `base` with 1, 2... after it, until `taken` says it is free.
template <typename Taken>
UString firstFreeName(const UString& base, Taken taken)
{
    // The counter goes straight after the base with no separator. For example, with base "gen"
    // where "gen" and "gen1" are taken, the result is "gen2". The loop ends only when `taken`
    // returns false.
    UString candidate = base;
    for (int i = 1; taken(candidate); ++i) candidate = base + IntToStr(i);
    return candidate;
}

UString baseOr(const UString& defaultValue, UStringView fallback)
{
    // A default made only of whitespace counts as empty. A default with text is returned
    // untrimmed, surrounding spaces included.
    return Trim(defaultValue).empty() ? UString(fallback) : defaultValue;
}

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool isPlainIdentifier(UStringView s)
{
    // The first character must be an ASCII letter, and digits, '_' and '$' may only follow it. So
    // "A1_$" passes, while "1A", "_X" and any name with a non-ASCII letter fail.
    if (s.empty() || !isAsciiLetter(s[0])) return false;
    for (char16_t c : s)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'_' && c != u'$') return false;
    return true;
}

// "..." with every inner double quote doubled, and something inside.
bool isQuotedIdentifier(UStringView s)
{
    // At least three characters are needed, so `""`, a quoted empty name, is rejected.
    if (s.size() < 3 || s.front() != u'"' || s.back() != u'"') return false;
    const UStringView inner = s.substr(1, s.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != u'"') continue;
        // A quote inside must be followed by a second one, and ++i then skips the pair. With
        // `"a""b"` the inner text a""b passes, but `"a"b"` fails at its lone quote.
        if (i + 1 >= inner.size() || inner[i + 1] != u'"') return false;
        ++i;
    }
    return true;
}

}  // namespace

UString QuoteSqlName(UStringView name)
{
    // Appended piece by piece: a literal put in front of a string makes the
    // optimizer see a copy that may overlap (a false -Wrestrict of GCC 12).
    UString quoted(u"'");
    // For example, a'b becomes 'a''b'. The result is a string literal, not a quoted identifier.
    quoted.append(StringReplaceAll(name, u"'", u"''")).append(u"'");
    return quoted;
}

const UString& CheckSqlIdentifier(const UString& name, UStringView what)
{
    // Either form passes unchanged, and nothing is unquoted or case-folded. The message is built
    // from `what` and the rejected name.
    if (!isPlainIdentifier(name) && !isQuotedIdentifier(name))
        throw Exception(U("Érvénytelen ") + UString(what) + U(" név: ") + name);
    // The argument's own reference comes back, so a call can wrap a name in place inside an
    // expression.
    return name;
}

// ---- Ttemptablelist -------------------------------------------------------------

void Ttemptablelist::Add(UString nev, UString typeName)
{
    // Entries are appended in call order with no duplicate check.
    fItems.push_back(Ttemptable{std::move(nev), std::move(typeName)});
}

bool Ttemptablelist::Contain(UStringView name) const
{
    // Both sides are trimmed and upper-cased, so " temp1 " matches "TEMP1". The scan is linear and
    // stops at the first match.
    const UString wanted = upperTrim(name);
    for (const auto& t : fItems)
        if (upperTrim(t.nev) == wanted) return true;
    return false;
}

// ---- TqxDbStructureInfo ---------------------------------------------------------

TqxDbStructureInfo::TqxDbStructureInfo(TqxConnection* db, TqxFieldStructures* ifieldstructures)
    : fDbConnection(db), fdatabasefieldstructures(ifieldstructures)
{}

void TqxDbStructureInfo::abstractCall(const char* operation) const
{
    // The function is [[noreturn]], so the stubs below that return a value need no return
    // statement.
    throw EAbstractError(std::string("Abstract error: ") + operation);
}

UString TqxDbStructureInfo::tableForm(const UString& name) const
{
    // This is the form a name takes before it is searched in lists returned by the kind's queries.
    // fieldForm and generatorForm follow the same rule with their own flags.
    return fCaseSensitiveTableNames ? name : UpperCase(name);
}

UString TqxDbStructureInfo::fieldForm(const UString& name) const
{
    return fCaseSensitiveFieldNames ? name : UpperCase(name);
}

UString TqxDbStructureInfo::generatorForm(const UString& name) const
{
    return fCaseSensitiveGeneratorNames ? name : UpperCase(name);
}

// The kinds' own answers; the base has none.
UString TqxDbStructureInfo::getConnectionDriverName() { abstractCall("getConnectionDriverName"); }
void TqxDbStructureInfo::getTableNames(bool, StringList&) { abstractCall("getTableNames"); }
void TqxDbStructureInfo::getWritableTableNames(StringList&) { abstractCall("getWritableTableNames"); }
void TqxDbStructureInfo::getTableFieldNames(const UString&, StringList&, bool) { abstractCall("getTableFieldNames"); }
bool TqxDbStructureInfo::isProcedureExists(const UString&) { abstractCall("isProcedureExists"); }
bool TqxDbStructureInfo::getStoredProcedureDDL(const UString&, StringList&) { abstractCall("getStoredProcedureDDL"); }
void TqxDbStructureInfo::getGeneratorNames(bool, StringList&) { abstractCall("getGeneratorNames"); }
std::int64_t TqxDbStructureInfo::getGeneratorValue(const UString&, std::int64_t) { abstractCall("getGeneratorValue"); }
void TqxDbStructureInfo::getIndexNames(bool, StringList&) { abstractCall("getIndexNames"); }
bool TqxDbStructureInfo::getIndexFields(const UString&, StringList&) { abstractCall("getIndexFields"); }
void TqxDbStructureInfo::getIndexnamesForTable(const UString&, StringList&) { abstractCall("getIndexnamesForTable"); }
bool TqxDbStructureInfo::getFieldTypeStr(const UString&, const UString&, UString&, UString&, UString&, std::int32_t&,
                                         std::int32_t&)
{
    abstractCall("getFieldTypeStr");
}
bool TqxDbStructureInfo::isStringField(const UString&, const UString&, std::int32_t&) { abstractCall("isStringField"); }
bool TqxDbStructureInfo::getCharacterSetName(const UString&, const UString&, UString&, UString&)
{
    abstractCall("getCharacterSetName");
}
bool TqxDbStructureInfo::getDomainData(const UString&, UString&, UString&, std::int32_t&, std::int32_t&)
{
    abstractCall("getDomainData");
}
std::unordered_map<UString, Tqxfieldstructure*> TqxDbStructureInfo::getFieldsTypeStructure(const StringList&)
{
    abstractCall("getFieldsTypeStructure");
}
std::unordered_map<UString, Tqxfieldstructure*> TqxDbStructureInfo::getFieldsTypeStructureByParams(
    const TParamDataList&)
{
    abstractCall("getFieldsTypeStructureByParams");
}
TqxDbFieldDataTypeCategory TqxDbStructureInfo::convertFieldTypeToDbFieldDataTypeCategory(const UString&, const UString&,
                                                                                         bool)
{
    abstractCall("convertFieldTypeToDbFieldDataTypeCategory");
}
bool TqxDbStructureInfo::isFieldRequired(const UString&, const UString&) { abstractCall("isFieldRequired"); }
bool TqxDbStructureInfo::isCalculatedField(const UString&, const UString&) { abstractCall("isCalculatedField"); }
UString TqxDbStructureInfo::getCalculatedFieldDDL(const UString&, const UString&)
{
    abstractCall("getCalculatedFieldDDL");
}
bool TqxDbStructureInfo::isValidatedField(const UString&, const UString&) { abstractCall("isValidatedField"); }
bool TqxDbStructureInfo::isBlobField(const UString&, const UString&, std::int32_t&) { abstractCall("isBlobField"); }
UString TqxDbStructureInfo::convertFieldDataTypeStrToSqlFieldDml(const UString&, const UString&, std::int32_t,
                                                                 std::int32_t)
{
    abstractCall("convertFieldDataTypeStrToSqlFieldDml");
}
bool TqxDbStructureInfo::convertSqlFieldDmlDataTypeToFieldTypeStr(const UString&, UString&, UString&, UString&,
                                                                  std::int32_t&, std::int32_t&)
{
    abstractCall("convertSqlFieldDmlDataTypeToFieldTypeStr");
}
bool TqxDbStructureInfo::IsEqualFieldTypes(const UString&, const UString&, std::int32_t, std::int32_t, const UString&,
                                           const UString&, std::int32_t, std::int32_t, UString&, UString&,
                                           std::int32_t&, std::int32_t&)
{
    abstractCall("IsEqualFieldTypes");
}
bool TqxDbStructureInfo::getUniqueIndexFields(const UString&, StringList&) { abstractCall("getUniqueIndexFields"); }
bool TqxDbStructureInfo::getUniqueIndexPreferPrimaryFields(const UString&, StringList&)
{
    abstractCall("getUniqueIndexPreferPrimaryFields");
}
bool TqxDbStructureInfo::onlyNumbersAccepted(const UString&, const UString&) { abstractCall("onlyNumbersAccepted"); }
bool TqxDbStructureInfo::getIndexDetailedDatas(const UString&, StringList&, StringList&, StringList&)
{
    abstractCall("getIndexDetailedDatas");
}
std::unique_ptr<TqxIndexInfoList> TqxDbStructureInfo::getIndexDetailedDataset(const UString&, bool)
{
    abstractCall("getIndexDetailedDataset");
}
void TqxDbStructureInfo::fillTypeValueRangeList(StringList&) { abstractCall("fillTypeValueRangeList"); }
void TqxDbStructureInfo::getTriggerNamesForTable(const UString&, StringList&, bool)
{
    abstractCall("getTriggerNamesForTable");
}
int TqxDbStructureInfo::getSqlInternalVariables(const UString&, StringList&)
{
    abstractCall("getSqlInternalVariables");
}

// The base's own answers.
bool TqxDbStructureInfo::isTableExists(const UString&) { return false; }
// With these defaults, getNonExistFielName returns its trimmed prefix unchanged, because every
// table counts as missing.
bool TqxDbStructureInfo::isTableExistsExact(const UString&) { return false; }
void TqxDbStructureInfo::getTableFieldDescriptions(const UString&, std::vector<TqxTableFieldDescription>&)
{
    abstractCall("getTableFieldDescriptions");
}
// Null means the kind gives no list; the MySQL kind returns an empty list instead.
std::unique_ptr<Ttemptablelist> TqxDbStructureInfo::getTemporaryTableList() { return nullptr; }

bool TqxDbStructureInfo::isTableFieldExists(const UString& tableName, const UString& fieldName)
{
    StringList names;
    // Computed columns are included, so a computed column counts as an existing field. Each call
    // runs a fresh catalogue query.
    getTableFieldNames(tableForm(tableName), names, true);
    return names.IndexOf(fieldForm(fieldName)) >= 0;
}

bool TqxDbStructureInfo::isGeneratorExists(const UString& generatorName)
{
    StringList names;
    // System generators are included, so a name that clashes with one of them also counts as
    // existing.
    getGeneratorNames(true, names);
    return isGeneratorExistsinList(names, generatorName);
}

bool TqxDbStructureInfo::isGeneratorExistsinList(const StringList& l, const UString& generatorName)
{
    return l.IndexOf(generatorForm(generatorName)) >= 0;
}

bool TqxDbStructureInfo::isIndexExists(const UString& IndexName)
{
    StringList names;
    getIndexNames(true, names);
    return isIndexExistsinList(names, IndexName);
}

bool TqxDbStructureInfo::isIndexExistsinList(const StringList& l, const UString& indexName)
{
    return l.IndexOf(generatorForm(indexName)) >= 0;
}

bool TqxDbStructureInfo::isIndexedField(const UString& indexName)
{
    StringList fields;
    getIndexFields(indexName, fields);
    return fields.IndexOf(tableForm(indexName)) >= 0;
}

TField* TqxDbStructureInfo::createTField(TClientDataSet& DataSet, const UString& tableName, const UString& fieldName)
{
    UString domain, baseType, subType;
    std::int32_t length = 0, precision = 0;
    // When the column is not found, the outputs keep their zero and empty values and no kind
    // matches below.
    const bool found = getFieldTypeStr(tableName, fieldName, domain, baseType, subType, length, precision);
    // The field class by base type and sub type (the base type as the catalogue names it).
    struct Kind {
        const char16_t* baseType;
        const char16_t* subType;  // nullptr: any
        TFieldType type;
    };
    // The first matching row wins, and a null subType matches any sub type. BLOB with sub type "1"
    // gives ftMemo; BLOB with any other sub type but "0" matches no row.
    static const Kind kKinds[] = {
        {u"BLOB", u"0", ftBlob},
        {u"BLOB", u"1", ftMemo},
        {u"DATE", nullptr, ftDate},
        {u"DOUBLE", nullptr, ftFloat},
        {u"FLOAT", nullptr, ftFloat},
        {u"INT64", u"0", ftLargeint},
        {u"INT64", u"1", ftFMTBcd},
        {u"LONG", nullptr, ftInteger},
        {u"SHORT", nullptr, ftSmallint},
        {u"TEXT", nullptr, ftString},
        {u"VARYING", nullptr, ftString},
        {u"TIME", nullptr, ftTime},
        {u"TIMESTAMP", nullptr, ftDateTime},
        // A Firebird 4.0 server hands these over as the session binds them.
        {u"INT128", nullptr, ftFMTBcd},  // all 38 digits (INT128's 39) as exact decimals
        {u"DECFLOAT(16)", nullptr, ftString},
        {u"DECFLOAT(34)", nullptr, ftString},
        {u"TIME WITH TIME ZONE", nullptr, ftTime},
        {u"TIMESTAMP WITH TIME ZONE", nullptr, ftDateTime},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds)
        if (found && baseType == k.baseType && (!k.subType || subType == k.subType)) {
            kind = &k;
            break;
        }
    // Integer columns stored scaled (NUMERIC and DECIMAL with decimals, of
    // any storage width) hold exact decimals: an integer field would round
    // 7.25 to 7.
    const bool integerStorage =
        found && (baseType == u"SHORT" || baseType == u"LONG" || baseType == u"INT64" || baseType == u"INT128");
    const int scale = integerStorage ? fieldScale(tableName, fieldName) : 0;
    // The field is an exact decimal when the scale is above 0, or when it is INT64 or INT128 with
    // sub type "2" even at scale 0. For example, NUMERIC(9,2) stored as LONG has scale 2 and
    // becomes ftFMTBcd rather than ftInteger.
    const bool exactDecimal =
        integerStorage && (scale > 0 || ((baseType == u"INT64" || baseType == u"INT128") && subType == u"2"));
    // This also covers a column not found, where baseType is empty. Past this line, kind is
    // non-null whenever exactDecimal is false.
    if (!kind && !exactDecimal) throw Exception(U("TIpus nemtalálható:") + baseType);
    const TFieldType type = exactDecimal ? ftFMTBcd : kind->type;
    std::unique_ptr<TField> field = CreateField(&DataSet, fieldName, type);
    // DECFLOAT values go into a string of fixed size 42. TEXT and VARYING take the catalogue's
    // length.
    if (type == ftString) field->SetSize(baseType.starts_with(u"DECFLOAT") ? 42 : length);
    // This applies to whichever created field class derives from TBCDField.
    if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) {
        // The column's own precision when the catalogue holds one (dialect 1
        // and old databases may not): else the widest its storage allows.
        const int widest = baseType == u"SHORT" ? 4 : baseType == u"LONG" ? 9 : baseType == u"INT128" ? 38 : 18;
        // A catalogue precision is capped at 38. For example, a LONG with precision 0 gets 9,
        // while NUMERIC(15,2) as INT64 gets precision 15 and scale 2.
        bcd->SetPrecision(precision > 0 ? std::min(precision, std::int32_t{38}) : widest);
        bcd->SetScale(scale);
    }
    // The dataset takes ownership here, so the returned pointer is fetched back from the dataset
    // by name rather than kept from the unique_ptr.
    DataSet.AddPersistentField(std::move(field));
    TField* made = DataSet.FindField(fieldName);
    if (!made) throw Exception(U("Mezőt nem vette fel qxdbstructureinfo.createTField:") + tableName + u"." + fieldName);
    return made;
}

// With this default, only INT64 or INT128 columns with sub type "2" become exact decimals in
// createTField.
int TqxDbStructureInfo::fieldScale(const UString&, const UString&) { return 0; }

UString TqxDbStructureInfo::getNewFieldNameForTable(const UString& tableName, const UString& defaultValue)
{
    // Each candidate costs one catalogue query through isTableFieldExists. So a base name that
    // clashes n times costs n+1 queries.
    return firstFreeName(baseOr(defaultValue, u"QXAUTOID"),
                         [&](const UString& name) { return isTableFieldExists(tableName, name); });
}

UString TqxDbStructureInfo::getNewGeneratorName(const UString& defaultValue)
{
    StringList names;
    // One catalogue query lists the names, and every candidate is then checked against that list
    // in memory.
    getGeneratorNames(true, names);
    for (UString& n : names.Items()) n = tableForm(n);
    return firstFreeName(baseOr(defaultValue, u"gen"),
                         [&](const UString& name) { return isGeneratorExistsinList(names, name); });
}

UString TqxDbStructureInfo::getNewIndexName(const UString& defaultValue)
{
    StringList names;
    getIndexNames(true, names);
    for (UString& n : names.Items()) n = tableForm(n);
    return firstFreeName(baseOr(defaultValue, u"idx"),
                         [&](const UString& name) { return isIndexExistsinList(names, name); });
}

UString TqxDbStructureInfo::getNonExistFielName(const UString& TableName, const UString& fieldPrefix)
{
    // Unlike the other name makers, an empty prefix gets no default base.
    const UString base = Trim(fieldPrefix);
    // When the table is missing, every name is free, so the prefix itself is returned.
    if (!isTableExists(TableName)) return base;
    return firstFreeName(base, [&](const UString& name) { return isTableFieldExists(TableName, name); });
}

UString TqxDbStructureInfo::getSQlStrWithoutStringConstants(const UString& sqlStr) const
{
    // A copy is blanked in place with spaces, so every offset into it matches the same offset in
    // sqlStr.
    UString result = sqlStr;
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) result[k] = u' ';
    };
    // Comments are read as comments, so that an apostrophe in one opens nothing;
    // they stay as they are.
    TSqlLexerSyntax syntax = QuotesOnlySyntax(fStringDelimiterCharacters);
    // A default-constructed syntax supplies only the comment markers copied below.
    const TSqlLexerSyntax firebird;
    syntax.lineComment = firebird.lineComment;
    syntax.blockBegin = firebird.blockBegin;
    syntax.blockEnd = firebird.blockEnd;
    LexSql(sqlStr, syntax, [&](const TSqlToken& t) {
        if (t.kind == TSqlTokenKind::String || t.kind == TSqlTokenKind::QuotedName) blank(t.begin, t.end);
        // a quoted parameter name (:"x") is a quoted stretch after its colon
        if (t.kind == TSqlTokenKind::Parameter && !sql_lexer_detail::isWordChar(sqlStr[t.begin + 1]))
            blank(t.begin + 1, t.end);
    });
    return result;
}

UString TqxDbStructureInfo::getSimpleTableStructure(const UString& tableName)
{
    std::set<UString> uniqueColumns;
    StringList uniqueIndexes;
    // Each line reads "INDEX=FIELD,FIELD"; ValueFromIndex gives the part after '='.
    getUniqueIndexFields(tableName, uniqueIndexes);
    for (int i = 0; i < uniqueIndexes.Count(); ++i) {
        const UString columns = uniqueIndexes.ValueFromIndex(i);
        std::size_t start = 0;
        // Using `<=` lets the last segment after the final comma through. For "A,B", "A" is read
        // at 0–1 and "B" at 2–3, and start 4 then ends the loop.
        while (start <= columns.size()) {
            std::size_t end = columns.find(u',', start);
            if (end == UString::npos) end = columns.size();
            // Names are upper-cased here and again at lookup, so the mark does not depend on
            // letter case. Segments are not trimmed.
            uniqueColumns.insert(UpperCase(columns.substr(start, end - start)));
            start = end + 1;
        }
    }
    const UString sep = u"     ";
    StringList out;
    out.Add(u"Structure of table: " + tableName);
    out.Add(StringOfChar(u'=', 25));
    out.Add(u"FieldName" + sep + u"uniqueIndex" + sep + u"domain" + sep + u"baseType" + sep + u"subType" + sep +
            u"fieldLength" + sep + u"fieldPrecision");
    StringList columns;
    getTableFieldNames(tableName, columns, true);
    for (const UString& column : columns) {
        UString domain, baseType, subType;
        std::int32_t length = 0, precision = 0;
        // The result is ignored. A column the kind cannot type prints empty type texts and zero
        // length and precision, since the outputs start that way.
        getFieldTypeStr(tableName, column, domain, baseType, subType, length, precision);
        // "*" marks a column that appears in at least one unique index.
        const UString mark = uniqueColumns.count(UpperCase(column)) ? u"*" : u" ";
        out.Add(column + sep + mark + sep + domain + sep + baseType + sep + subType + sep + IntToStr(length) + sep +
                IntToStr(precision));
    }
    // The columns are joined by a five-space separator and are not padded to the heading's widths.
    return out.Text();
}

}  // namespace qx
