// The Firebird kind's catalogue reads: relations, columns and their types,
// generators, triggers, procedures.
#include "dbinfo/qx_db_structure_info.h"
#include "dbinfo/qx_structure_internal.h"

namespace qx {

using namespace dbinfo_detail;

namespace {

// The server's own relations stay out: RDB$ and MON$ by name, and those of
// later servers (SEC$ of Firebird 3) by their system flag.
constexpr UStringView kUserRelations =
    u" where  ( rdb$relation_name not like 'RDB$%' AND  rdb$relation_name not like 'MON$%' AND "
    u"COALESCE(RDB$SYSTEM_FLAG, 0) <> 1 ) ";

// The statement of a per-column question: its two "%s" filled with the
// quoted, upper-trimmed table and column names.
UString columnQuestion(UStringView pattern, const UString& table, const UString& field)
{
    // The table goes into the pattern's first "%s" and the column into the next "%s" found from
    // that position. Each name is upper-cased and trimmed before quoting, so "  orders " is looked
    // up as ORDERS.
    UString text(pattern);
    const std::size_t first = text.find(u"%s");
    text.replace(first, 2, QuoteSqlName(upperTrim(table)));
    const std::size_t second = text.find(u"%s", first);
    text.replace(second, 2, QuoteSqlName(upperTrim(field)));
    return text;
}

// The pattern has three "%s": the selected expression, then the table, then the column. The
// subselect finds the column's domain (its field source), so the check applies to that domain's
// row in RDB$FIELDS. The text ends in "AND " so that the caller appends exactly one condition.
constexpr UStringView kFieldSourceOf =
    u"select %s from RDB$FIELDS where RDB$FIELD_NAME in ( select RDB$FIELD_SOURCE  from rdb$relation_fields where "
    u"RDB$RELATION_NAME = %s AND RDB$FIELD_NAME = %s ) AND ";

// The first "%s" takes `column` as written, unquoted, because it is an expression such as
// count(*). `condition` is appended after the trailing AND, and then columnQuestion fills the two
// remaining "%s" with the table and the field. Example: count(*) with RDB$COMPUTED_SOURCE is not
// null counts the computed domains behind the column.
UString fieldSourceQuestion(UStringView column, UStringView condition, const UString& table, const UString& field)
{
    UString pattern(kFieldSourceOf);
    pattern.replace(pattern.find(u"%s"), 2, column);
    return columnQuestion(pattern + UString(condition), table, field);
}

}  // namespace

void TqxFbStructureInfo::ensureConnected()
{
    // It connects only when the connection is not yet open, so calling it before each catalogue
    // read costs nothing once connected.
    if (!fDbConnection->Connected()) fDbConnection->SetConnected(true);
}

void TqxFbStructureInfo::getTableNames(bool includeSystemTables, StringList& results)
{
    // With system tables left out, the where clause of kUserRelations sits between the select and
    // the order by. The results are cleared first and then filled in name order. Each name is
    // trimmed of the padding that the catalogue's fixed-width name column carries and is passed
    // through tableForm.
    ensureConnected();
    StringList sql;
    sql.Add(u"select rdb$relation_name from rdb$relations");
    if (!includeSystemTables) sql.Add(UString(kUserRelations));
    sql.Add(u" order by rdb$relation_name");
    results.Clear();
    CatalogueQuery(fDbConnection, sql.Text()).forEachRow([&](CatalogueQuery& r) {
        results.Add(tableForm(r.trimmed(0)));
    });
}

void TqxFbStructureInfo::getWritableTableNames(StringList& results)
{
    ensureConnected();
    results.Clear();
    // Unlike getTableNames, this keeps only relations with system flag 0 (a null flag counts as 0)
    // and relation type 0. The other relation types that rdb$relations holds are therefore left
    // out.
    CatalogueQuery(fDbConnection, lines({u"select rdb$relation_name from rdb$relations",
                                         u" where COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$RELATION_TYPE = 0 ",
                                         u" order by rdb$relation_name"}))
        .forEachRow([&](CatalogueQuery& r) { results.Add(tableForm(r.trimmed(0))); });
}

bool TqxFbStructureInfo::isTableExists(const UString& itablename)
{
    // The name is upper-cased and bound as a parameter, and system relations never match because
    // kUserRelations is part of the where clause. A table created under a quoted mixed-case name
    // is not found this way; isTableExistsExact compares without changing case.
    ensureConnected();
    CatalogueQuery r(fDbConnection,
                     lines({u"select rdb$relation_name from rdb$relations", kUserRelations,
                            u" and  rdb$relation_name=:relation_name ", u" order by rdb$relation_name"}));
    r.setParam(u"relation_name", UpperCase(itablename));
    return r.open();
}

bool TqxFbStructureInfo::isTableExistsExact(const UString& exactName)
{
    // The name is compared exactly as given, with no case change or trimming. System relations are
    // excluded here as well, through kUserRelations.
    ensureConnected();
    // The name goes as a long text: one longer than the catalogue's names is
    // no match rather than a truncation error.
    CatalogueQuery r(fDbConnection, lines({u"select 1 from rdb$relations", kUserRelations,
                                           u" and rdb$relation_name = cast(:relation_name as varchar(8000)"
                                           u" character set unicode_fss)"}));
    r.setParam(u"relation_name", exactName);
    return r.open();
}

void TqxFbStructureInfo::getTableFieldDescriptions(const UString& exactTableName,
                                                   std::vector<TqxTableFieldDescription>& results)
{
    ensureConnected();
    results.clear();
    // The query gives one row per column in field-position order, with the column's domain joined
    // in. The type name comes through a left join, so a type code with no name in rdb$types still
    // yields the column, with an empty baseType.
    CatalogueQuery r(
        fDbConnection,
        lines({u"select rf.rdb$field_name, rf.rdb$field_source, t.rdb$type_name, f.rdb$field_sub_type,",
               u" f.rdb$field_length, f.rdb$field_precision, rf.rdb$null_flag, f.rdb$null_flag,",
               u" case when f.rdb$computed_source is null then 0 else 1 end, f.rdb$field_scale",
               u" from rdb$relation_fields rf", u" inner join rdb$fields f on (rf.rdb$field_source = f.rdb$field_name)",
               u" left join rdb$types t on (f.rdb$field_type = t.rdb$type and t.rdb$field_name = 'RDB$FIELD_TYPE')",
               u" where rf.rdb$relation_name = cast(:relation_name as varchar(8000) character set unicode_fss)",
               u" order by rf.rdb$field_position"}));
    r.setParam(u"relation_name", exactTableName);
    r.forEachRow([&](CatalogueQuery& row) {
        TqxTableFieldDescription d;
        d.name = row.trimmed(0);
        d.domain = row.trimmed(1);
        d.baseType = row.trimmed(2);
        d.subType = row.trimmed(3);
        d.fieldLength = intOrZero(row.text(4));
        d.fieldPrecision = intOrZero(row.text(5));
        // The column's null flag, the domain's null flag and the computed indicator each count as
        // true only when their text is exactly "1".
        d.columnNotNull = row.trimmed(6) == u"1";
        d.domainNotNull = row.trimmed(7) == u"1";
        d.computed = row.trimmed(8) == u"1";
        // The catalogue keeps the scale as zero or negative, and it is flipped here. For example,
        // a stored scale of -2 becomes fieldScale 2.
        d.fieldScale = -intOrZero(row.text(9));
        results.push_back(std::move(d));
    });
}

void TqxFbStructureInfo::getTableFieldNames(const UString& tableName, StringList& results, bool includeComputedFields)
{
    ensureConnected();
    // Unlike getTableFieldDescriptions, the table name goes into the statement text, through
    // tableForm and QuoteSqlName, rather than being bound as a parameter.
    const UString t = QuoteSqlName(tableForm(tableName));
    UString text;
    // When computed fields are excluded, the join to RDB$FIELDS keeps only columns whose domain
    // has no computed source. Both forms list the columns in field-position order.
    if (includeComputedFields)
        text = lines({u"select R.rdb$field_name from rdb$relation_fields R", u"   where  rdb$relation_name = " + t,
                      u" order by RDB$FIELD_POSITION"});
    else
        text = lines({u"select R.rdb$field_name from rdb$relation_fields R", u", RDB$FIELDS F",
                      u"   where  rdb$relation_name = " + t,
                      u" AND R.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME AND F.RDB$COMPUTED_SOURCE IS NULL",
                      u" order by RDB$FIELD_POSITION"});
    results.Clear();
    CatalogueQuery(fDbConnection, text).forEachRow([&](CatalogueQuery& r) { results.Add(tableForm(r.trimmed(0))); });
}

bool TqxFbStructureInfo::isProcedureExists(const UString& procname)
{
    // The name is upper-cased, trimmed and quoted into the text. The answer is true when the
    // catalogue returns a row.
    return CatalogueQuery(fDbConnection, u"select RDB$PROCEDURE_NAME from RDB$PROCEDURES where RDB$PROCEDURE_NAME = " +
                                             QuoteSqlName(upperTrim(procname)))
        .open();
}

bool TqxFbStructureInfo::getStoredProcedureDDL(const UString&, StringList&)
{
    throw Exception(U("Ez az eljárás nem teljes getStoredProcedureDDL"));
}

void TqxFbStructureInfo::getGeneratorNames(bool includeSystemGenerators, StringList& results)
{
    ensureConnected();
    StringList sql;
    // The list is ordered by generator id, not by name as the table lists are. The exclusion below
    // removes the RDB$ prefix and anything flagged as a system object, with a null flag counting
    // as 0.
    sql.Add(u"select rdb$generator_name from rdb$generators");
    // The server's own generators (SQL$DEFAULT of Firebird 3) by their flag too.
    if (!includeSystemGenerators)
        sql.Add(u" where rdb$generator_name not like 'RDB$%' AND COALESCE(RDB$SYSTEM_FLAG, 0) <> 1 ");
    sql.Add(u" order by rdb$generator_id");
    results.Clear();
    CatalogueQuery(fDbConnection, sql.Text()).forEachRow([&](CatalogueQuery& r) {
        results.Add(tableForm(r.trimmed(0)));
    });
}

std::int64_t TqxFbStructureInfo::getGeneratorValue(const UString& generatorName, std::int64_t defaultValue)
{
    // This does not connect. Without an open connection, and likewise when no row comes back, the
    // answer is defaultValue.
    if (!fDbConnection->Connected()) return defaultValue;
    // gen_id with an increment of 0 reads the generator's current value without changing it. The
    // name passes through CheckSqlIdentifier before it goes into the text.
    CatalogueQuery r(fDbConnection,
                     u"select gen_id(" + CheckSqlIdentifier(generatorName, U("generátor")) + u", 0) from RDB$DATABASE");
    if (!r.open()) return defaultValue;
    return r.q().Fields(0)->AsLargeInt();
}

void TqxFbStructureInfo::getTriggerNamesForTable(const UString& tableName, StringList& results, bool onlyActiveTriggers)
{
    ensureConnected();
    StringList sql;
    // Trigger names are trimmed but not passed through tableForm. Each Add becomes its own line of
    // the statement, so the bare AND and ORDER BY lines need no leading blank.
    sql.Add(u"select RDB$TRIGGER_NAME from RDB$TRIGGERS   where RDB$RELATION_NAME = " +
            QuoteSqlName(tableForm(tableName)));
    if (onlyActiveTriggers) sql.Add(u"AND rdb$trigger_inactive = 0");
    sql.Add(u"ORDER BY 1");
    results.Clear();
    CatalogueQuery(fDbConnection, sql.Text()).forEachRow([&](CatalogueQuery& r) { results.Add(r.trimmed(0)); });
}

// ---- column types -----------------------------------------------------------------

bool TqxFbStructureInfo::getFieldTypeStr(const UString& tableName, const UString& fieldName, UString& domain,
                                         UString& baseType, UString& subType, std::int32_t& fieldLength,
                                         std::int32_t& fieldPrecision)
{
    ensureConnected();
    // kJ1 joins the column to its domain in RDB$FIELDS, and kJ2 joins the domain's type code to
    // its name in rdb$types. Both are inner joins, so a missing column, or a type code without a
    // name, gives no row.
    CatalogueQuery r(fDbConnection,
                     lines({UString(kTypeSelect) + u" from rdb$relation_fields", kJ1, kJ2,
                            u" where  rdb$relation_fields.rdb$relation_name = " + QuoteSqlName(tableForm(tableName)) +
                                u" AND  rdb$relation_fields.rdb$field_name = " + QuoteSqlName(fieldForm(fieldName))}));
    // On false every output is left as it was. On success the columns are read as: 0 domain, 1
    // type name, 2 subtype, 3 length, 4 precision.
    if (!r.open()) return false;
    domain = r.trimmed(0);
    baseType = r.trimmed(1);
    subType = r.trimmed(2);
    fieldLength = intOrZero(r.text(3));
    fieldPrecision = intOrZero(r.text(4));
    return true;
}

bool TqxFbStructureInfo::isStringField(const UString& tableName, const UString& fieldName, std::int32_t& fieldLength)
{
    UString domain, baseType, subType;
    std::int32_t precision = 0;
    if (!getFieldTypeStr(tableName, fieldName, domain, baseType, subType, fieldLength, precision)) return false;
    // VARYING and TEXT are the catalogue's names for VARCHAR and CHAR, as sqlDeclarationOf maps
    // them back. Only fieldLength is handed back to the caller.
    return baseType == u"VARYING" || baseType == u"TEXT";
}

bool TqxFbStructureInfo::getCharacterSetName(const UString& tableName, const UString& fieldName, UString& charsetId,
                                             UString& charsetName)
{
    ensureConnected();
    // All four joins are inner joins, so a column whose domain has no matching character-set row
    // gives false. The select returns the name first and the id second, which is the reverse of
    // the output parameters.
    StringList sql{
        u"select RDB$CHARACTER_SETS.RDB$CHARACTER_SET_NAME, RDB$FIELDS.RDB$CHARACTER_SET_ID from rdb$relation_fields",
        u"inner join RDB$FIELDS on (rdb$relation_fields.rdb$field_source = RDB$FIELDS.rdb$field_name)",
        u"inner join rdb$types  on (RDB$FIELDS.rdb$field_type = rdb$types.rdb$type AND  rdb$types.RDB$FIELD_NAME = "
        u"'RDB$FIELD_TYPE')",
        u"inner join RDB$CHARACTER_SETS on (RDB$FIELDS.RDB$CHARACTER_SET_ID = RDB$CHARACTER_SETS.RDB$CHARACTER_SET_ID "
        u")",
        u"where  rdb$relation_fields.rdb$relation_name = " + QuoteSqlName(tableForm(tableName)) +
            u" AND  rdb$relation_fields.rdb$field_name = " + QuoteSqlName(tableForm(fieldName))};
    CatalogueQuery r(fDbConnection, sql.Join(u"\r\n"));
    if (!r.open()) return false;
    charsetId = r.text(1);
    charsetName = r.text(0);
    return true;
}

bool TqxFbStructureInfo::getDomainData(const UString& domainName, UString& baseType, UString& subType,
                                       std::int32_t& fieldLength, std::int32_t& fieldPrecision)
{
    ensureConnected();
    // substr(7) drops the leading "select " (seven characters) of kTypeSelect so that DISTINCT can
    // go in front. DISTINCT collapses the identical rows of several columns sharing the domain
    // into one. Because the question goes through rdb$relation_fields, a domain that no column
    // uses gives false.
    CatalogueQuery r(fDbConnection,
                     lines({u"select DISTINCT " + UString(kTypeSelect.substr(7)) + u" from rdb$relation_fields", kJ1,
                            kJ2, u" where  rdb$field_source = " + QuoteSqlName(tableForm(domainName))}));
    if (!r.open()) return false;
    // Column 0 holds the domain itself and is not read, since the caller already named it.
    baseType = r.trimmed(1);
    subType = r.trimmed(2);
    fieldLength = intOrZero(r.text(3));
    fieldPrecision = intOrZero(r.text(4));
    return true;
}

std::unordered_map<UString, Tqxfieldstructure*> TqxFbStructureInfo::getFieldsTypeStructure(
    const StringList& iFieldAndTableNames)
{
    TParamDataList asParams;
    // Each entry is a name=value pair, with the table as the name and the column as the value, for
    // example ORDERS=AMOUNT.
    for (int i = 0; i < iFieldAndTableNames.Count(); ++i) {
        TParamData p;
        p.tableName = iFieldAndTableNames.Names(i);
        p.fieldName = iFieldAndTableNames.ValueFromIndex(i);
        asParams.push_back(std::move(p));
    }
    return getFieldsTypeStructureByParams(asParams);
}

std::unordered_map<UString, Tqxfieldstructure*> TqxFbStructureInfo::getFieldsTypeStructureByParams(
    const TParamDataList& iparams)
{
    ensureConnected();
    // The answer holds pointers into fdatabasefieldstructures, which owns the records. The
    // pointers stay valid only as long as that cache keeps the records.
    std::unordered_map<UString, Tqxfieldstructure*> result;
    StringList notedTables;
    UString conditions;
    // Keys have the form TABLE.COLUMN. A key found in the cache is answered from it. For any other
    // key, its table is noted once and given one OR condition, so a single select fetches every
    // table still needed. For example, uncached ORDERS.AMOUNT and ORDERS.DATE add ORDERS once.
    for (const TParamData& p : iparams) {
        const UString table = tableForm(p.tableName);
        const UString key = table + u"." + fieldForm(p.fieldName);
        if (result.count(key)) continue;
        auto cached = fdatabasefieldstructures->find(key);
        if (cached != fdatabasefieldstructures->end()) {
            result[key] = cached->second.get();
            continue;
        }
        // A table already noted needs no second condition, because its missing columns arrive with
        // the same select.
        if (notedTables.IndexOf(table) >= 0) continue;
        notedTables.Add(table);
        if (!conditions.empty()) conditions += u" OR ";
        conditions += u"(rdb$relation_fields.rdb$relation_name = " + QuoteSqlName(table) + u" )";
    }
    // Everything was answered from the cache, so no statement runs at all.
    if (notedTables.Empty()) return result;
    const UString text =
        lines({UString(kTypeSelect) + u",rdb$relation_fields.rdb$relation_name,rdb$relation_fields.rdb$field_name from "
                                      u"rdb$relation_fields ",
               kJ1, kJ2, u" where " + conditions});
    CatalogueQuery(fDbConnection, text).forEachRow([&](CatalogueQuery& r) {
        // The key is built from the trimmed relation and field names in columns 5 and 6, which
        // come after kTypeSelect's five columns. Every column of each noted table is cached and
        // added to the answer, not only the columns that were asked for.
        const UString key = r.trimmed(5) + u"." + r.trimmed(6);
        if (result.count(key)) return;
        auto cached = fdatabasefieldstructures->find(key);
        if (cached != fdatabasefieldstructures->end()) {
            result[key] = cached->second.get();
            return;
        }
        // The raw pointer is taken for the answer before ownership moves into the cache.
        auto rec = std::make_unique<Tqxfieldstructure>();
        rec->domain = r.trimmed(0);
        rec->baseType = r.trimmed(1);
        rec->subType = r.trimmed(2);
        rec->fieldLength = intOrZero(r.text(3));
        rec->fieldPrecision = intOrZero(r.text(4));
        result[key] = rec.get();
        (*fdatabasefieldstructures)[key] = std::move(rec);
    });
    return result;
}

TqxDbFieldDataTypeCategory TqxFbStructureInfo::convertFieldTypeToDbFieldDataTypeCategory(const UString& tableName,
                                                                                         const UString& fieldName,
                                                                                         bool MemoBlobIsText)
{
    UString domain, baseType, subType;
    std::int32_t length = 0, precision = 0;
    // A column that is not found gives dtcUnknown. CHAR and VARCHAR give dtcText. A BLOB gives
    // dtcText only when MemoBlobIsText is set and its subtype is 1; otherwise it gives dtcBlob.
    // Every other type, including dates and times, counts as dtcNumber.
    if (!getFieldTypeStr(tableName, fieldName, domain, baseType, subType, length, precision)) return dtcUnknown;
    const UString b = upperTrim(baseType);
    if (b == u"TEXT" || b == u"VARYING") return dtcText;
    if (b == u"BLOB") return MemoBlobIsText && upperTrim(subType) == u"1" ? dtcText : dtcBlob;
    return dtcNumber;
}

// ---- per-column flags ----------------------------------------------------------------

bool TqxFbStructureInfo::isFieldRequired(const UString& tablename, const UString& FieldName)
{
    // A flag must be 1: a flag stored as 0 means nullable. The column's own
    // flag, or its domain's (a column of a NOT NULL domain takes no NULL).
    CatalogueQuery r(fDbConnection, lines({u"select coalesce(rf.RDB$NULL_FLAG, 0), coalesce(f.RDB$NULL_FLAG, 0) "
                                           u"from rdb$relation_fields rf",
                                           u" left join RDB$FIELDS f on (f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE)",
                                           u" where rf.rdb$relation_name = " + QuoteSqlName(upperTrim(tablename)) +
                                               u" AND rf.rdb$field_name = " + QuoteSqlName(upperTrim(FieldName))}));
    // Both flags are coalesced to 0 in the select, and a missing column returns no row, so in both
    // cases the answer is false.
    return r.open() && (r.trimmed(0) == u"1" || r.trimmed(1) == u"1");
}

int TqxFbStructureInfo::fieldScale(const UString& tableName, const UString& fieldName)
{
    ensureConnected();
    CatalogueQuery r(fDbConnection,
                     lines({u"select coalesce(RDB$FIELDS.RDB$FIELD_SCALE, 0) from rdb$relation_fields", kJ1,
                            u" where  rdb$relation_fields.rdb$relation_name = " + QuoteSqlName(tableForm(tableName)) +
                                u" AND  rdb$relation_fields.rdb$field_name = " + QuoteSqlName(fieldForm(fieldName))}));
    if (!r.open()) return 0;
    const int scale = intOrZero(r.text(0));
    // The answer is the magnitude of a negative scale, so -2 gives 2. A zero or positive scale, a
    // missing column, or text that is not a number all give 0.
    return scale < 0 ? -scale : 0;
}

bool TqxFbStructureInfo::isCalculatedField(const UString& tablename, const UString& FieldName)
{
    // The query counts the column's domain when it has a computed source. Any count above 0 means
    // the column is computed, and a missing column counts 0.
    CatalogueQuery r(fDbConnection,
                     fieldSourceQuestion(u"count(*)", u"RDB$COMPUTED_SOURCE is not null", tablename, FieldName));
    return r.open() && intOrZero(r.text(0)) > 0;
}

UString TqxFbStructureInfo::getCalculatedFieldDDL(const UString& tablename, const UString& FieldName)
{
    // The computed source is cast to VARCHAR(32000) so that it comes back as plain text. The
    // answer is empty when the column is not found or is not computed.
    CatalogueQuery r(fDbConnection, fieldSourceQuestion(u"cast( RDB$COMPUTED_SOURCE AS VARCHAR(32000))",
                                                        u"RDB$COMPUTED_SOURCE is not null", tablename, FieldName));
    return r.open() ? r.text(0) : UString();
}

bool TqxFbStructureInfo::isValidatedField(const UString& tablename, const UString& FieldName)
{
    // This works like isCalculatedField but tests for a validation source on the column's domain.
    CatalogueQuery r(fDbConnection,
                     fieldSourceQuestion(u"count(*)", u"RDB$VALIDATION_SOURCE is not null", tablename, FieldName));
    return r.open() && intOrZero(r.text(0)) > 0;
}

bool TqxFbStructureInfo::isBlobField(const UString& tablename, const UString& FieldName, std::int32_t& mayBlobSubType)
{
    // A row comes back only when the column's domain has field type 261. mayBlobSubType is written
    // only in that case and stays untouched when the answer is false.
    CatalogueQuery r(fDbConnection,
                     lines({u"select rdb$field_sub_type from RDB$RELATION_FIELDS INNER JOIN RDB$FIELDS ON ( "
                            u"RDB$RELATION_FIELDS.RDB$FIELD_SOURCE = RDB$FIELDS.RDB$FIELD_NAME )",
                            u" where RDB$RELATION_FIELDS.RDB$RELATION_NAME = " + QuoteSqlName(upperTrim(tablename)) +
                                u" AND RDB$RELATION_FIELDS.RDB$FIELD_NAME = " + QuoteSqlName(upperTrim(FieldName)),
                            u" AND RDB$FIELDS.RDB$FIELD_TYPE = 261;"}));
    if (!r.open()) return false;
    mayBlobSubType = intOrZero(r.text(0));
    return true;
}

std::unique_ptr<Ttemptablelist> TqxFbStructureInfo::getTemporaryTableList()
{
    auto list = std::make_unique<Ttemptablelist>();
    // This lists every relation whose type name in rdb$types is not PERSISTENT, with system
    // relations included. Each one is added with its upper-trimmed relation name and its
    // upper-trimmed type name.
    CatalogueQuery(fDbConnection, lines({u"select t.rdb$type_name,r.rdb$relation_name tname",
                                         u"  from rdb$relations r                     ",
                                         u"  join rdb$types t on r.rdb$relation_type = t.rdb$type ",
                                         u"  where t.rdb$field_name = 'RDB$RELATION_TYPE' ",
                                         u"  and t.rdb$type_name  <> 'PERSISTENT' "}))
        .forEachRow([&](CatalogueQuery& r) { list->Add(upperTrim(r.text(1)), upperTrim(r.text(0))); });
    return list;
}

}  // namespace qx
