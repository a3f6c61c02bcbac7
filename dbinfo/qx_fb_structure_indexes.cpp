// The Firebird kind's index reads.
#include "dbinfo/qx_db_structure_info.h"
#include "dbinfo/qx_structure_internal.h"

namespace qx {

using namespace dbinfo_detail;

namespace {

// Adds the column to the "INDEX=COLUMN,COLUMN" line of the index, or starts
// that line.
void addIndexColumn(StringList& fieldList, const UString& indexName, const UString& column)
{
    // IndexOfName looks up the "name=value" lines. For example, rows (IDX1,A) and (IDX1,B) give
    // "IDX1=A,B", with the columns in arrival order.
    const int at = fieldList.IndexOfName(indexName);
    if (at < 0)
        fieldList.Add(indexName + u"=" + column);
    else
        fieldList[at] += u"," + column;
}

UString detailStatement(const UString& quotedTable, bool onlyUnique)
{
    // Columns: 0 index name, 1 field, 2 unique flag, 3 constraint type, which is null through the
    // left join for an index that belongs to no constraint.
    StringList sql{
        u"SELECT RDB$INDICES.RDB$INDEX_NAME, RDB$INDEX_SEGMENTS.RDB$FIELD_NAME, RDB$INDICES.RDB$UNIQUE_FLAG, "
        u"RDB$RELATION_CONSTRAINTS.rdb$constraint_type FROM  RDB$INDICES",
        u" inner join RDB$INDEX_SEGMENTS on (RDB$INDEX_SEGMENTS.RDB$INDEX_NAME = RDB$INDICES.rdb$index_name)",
        u" left join  RDB$RELATION_CONSTRAINTS on ( RDB$RELATION_CONSTRAINTS.RDB$INDEX_NAME = "
        u"RDB$INDEX_SEGMENTS.RDB$INDEX_NAME AND RDB$RELATION_CONSTRAINTS.rdb$relation_name = "
        u"RDB$INDICES.RDB$RELATION_NAME)",
        u" WHERE  RDB$INDICES.RDB$RELATION_NAME  = " + quotedTable};
    // coalesce makes a null unique flag count as not unique.
    if (onlyUnique) sql.Add(u" AND coalesce(RDB$INDICES.RDB$UNIQUE_FLAG, 0)  = 1");
    // Rows arrive grouped by index, in field position order; the callers' "previous" comparison
    // depends on this grouping.
    sql.Add(u" order by RDB$INDICES.rdb$index_name,  RDB$INDEX_SEGMENTS.rdb$field_position");
    return sql.Text();
}

}  // namespace

void TqxFbStructureInfo::getIndexNames(bool includeSystemIndices, StringList& indexNames)
{
    ensureConnected();
    StringList sql;
    sql.Add(u"SELECT Cast(RC.RDB$index_NAME as varchar(120)) FROM rdb$indices RC");
    // LIKE treats only % as a wildcard here, so this drops names that begin with the literal RDB$.
    if (!includeSystemIndices) sql.Add(u"where RC.RDB$INDEX_NAME not like 'RDB$%'");
    sql.Add(u"ORDER BY 1");
    indexNames.Clear();
    CatalogueQuery(fDbConnection, sql.Text()).forEachRow([&](CatalogueQuery& r) {
        indexNames.Add(Trim(tableForm(r.text(0))));
    });
}

bool TqxFbStructureInfo::getIndexFields(const UString& indexName, StringList& fieldList)
{
    ensureConnected();
    fieldList.Clear();
    CatalogueQuery(fDbConnection, lines({u"SELECT  RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS",
                                         u" WHERE  RDB$INDEX_NAME  = " + QuoteSqlName(tableForm(indexName)),
                                         u" order by RDB$FIELD_POSITION"}))
        .forEachRow([&](CatalogueQuery& r) { fieldList.Add(r.text(0)); });
    // True when the index has at least one segment.
    return !fieldList.Empty();
}

void TqxFbStructureInfo::getIndexnamesForTable(const UString& tableName, StringList& indexNames)
{
    ensureConnected();
    indexNames.Clear();
    CatalogueQuery(fDbConnection, u"select RDB$INDEX_NAME from RDB$INDICES where RDB$RELATION_NAME = " +
                                      QuoteSqlName(tableForm(tableName)))
        .forEachRow([&](CatalogueQuery& r) { indexNames.Add(r.text(0)); });
}

bool TqxFbStructureInfo::getUniqueIndexFields(const UString& tablename, StringList& fieldList)
{
    ensureConnected();
    fieldList.Clear();
    // ORDER BY 1, 2 sorts by field name, not field position, so each line lists its columns
    // alphabetically.
    CatalogueQuery(fDbConnection,
                   lines({u"SELECT RC.RDB$index_NAME AS CONSTRAINT_NAME, S.RDB$FIELD_NAME AS FIELD_NAME FROM "
                          u"rdb$indices RC",
                          u"LEFT JOIN RDB$INDICES I ON  (I.RDB$INDEX_NAME = RC.RDB$INDEX_NAME)",
                          u"  LEFT JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = I.RDB$INDEX_NAME)",
                          u"WHERE  (I.RDB$RELATION_NAME = " + QuoteSqlName(tableForm(tablename)) +
                              u") and rc.rdb$unique_flag = 1",
                          u"ORDER BY 1, 2"}))
        .forEachRow([&](CatalogueQuery& r) { addIndexColumn(fieldList, upperTrim(r.text(0)), r.trimmed(1)); });
    return !fieldList.Empty();
}

bool TqxFbStructureInfo::getUniqueIndexPreferPrimaryFields(const UString& tablename, StringList& fieldList)
{
    ensureConnected();
    CatalogueQuery query(
        fDbConnection,
        lines({u" SELECT RC.RDB$index_NAME AS CONSTRAINT_NAME, S.RDB$FIELD_NAME AS FIELD_NAME, "
               u"Coalesce(constr.rdb$constraint_type,  '') as CSTR FROM rdb$indices RC  ",
               u" LEFT JOIN RDB$INDICES I ON  (I.RDB$INDEX_NAME = RC.RDB$INDEX_NAME)     ",
               u" LEFT JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = I.RDB$INDEX_NAME) ",
               u" left join rdb$relation_constraints constr on constr.rdb$index_name = i.rdb$index_name ",
               u" WHERE (I.RDB$RELATION_NAME = :RE) and rc.rdb$unique_flag = 1 ", u" ORDER BY 1, 2 "}));
    // The table name is bound as a parameter rather than spliced into the text.
    query.setParam(u"RE", tableForm(tablename));
    // The primary key first, then the unique-key constraint indexes, when the
    // table has any, else its other unique indexes: the key never depends on
    // which index name happens to sort first ("RDB$2" before "RDB$PRIMARY1",
    // "AK_..." before "PK_...").
    StringList primaryIndex, constraintIndexes, otherIndexes;
    fieldList.Clear();
    query.forEachRow([&](CatalogueQuery& r) {
        // The coalesce in the query makes "no constraint" arrive as an empty string, which puts
        // the index among the other indexes.
        const UString constraint = upperTrim(r.text(2));
        StringList& to = constraint == u"PRIMARY KEY" ? primaryIndex
                         : constraint.empty()         ? otherIndexes
                                                      : constraintIndexes;
        addIndexColumn(to, upperTrim(r.text(0)), r.trimmed(1));
    });
    for (const UString& line : primaryIndex) fieldList.Add(line);
    for (const UString& line : constraintIndexes) fieldList.Add(line);
    // Plain unique indexes are used only when there is no primary or constraint index. For
    // example, a table with a primary key and one plain unique index yields only the primary key
    // line.
    if (fieldList.Empty())
        for (const UString& line : otherIndexes) fieldList.Add(line);
    return !fieldList.Empty();
}

std::unique_ptr<TqxIndexInfoList> TqxFbStructureInfo::getIndexDetailedDataset(
    const UString& tableName, bool onlyPrimaryKeyOrUniqueIndicesAccepted)
{
    std::unique_ptr<TqxIndexInfoList> list;
    // The list as far as it was built (null before the statement opened).
    IgnoreErrors("the caller takes a partial or missing list as what the catalogue could tell", [&] {
        ensureConnected();
        CatalogueQuery r(fDbConnection,
                         detailStatement(QuoteSqlName(tableForm(tableName)), onlyPrimaryKeyOrUniqueIndicesAccepted));
        r.q().ExecQuery();
        // The list is created only after ExecQuery succeeds, so a failure before that leaves it
        // null, and a failure during the loop leaves the rows already added.
        list = std::make_unique<TqxIndexInfoList>();
        UString previous;
        for (; !r.q().Eof(); r.q().Next()) {
            const UString name = tableForm(r.text(0));
            // Rows with a blank index name are skipped.
            if (Trim(name).empty()) continue;
            const UString column = Trim(tableForm(r.text(1)));
            if (name != previous) {
                TqxIndexInfo info;
                info.INDEXNAME = Trim(name);
                info.FIELDS = column;
                info.UNIQUE = r.trimmed(2) == u"1";
                info.PRIMARYKEY = r.trimmed(3) == u"PRIMARY KEY";
                list->push_back(std::move(info));
            } else {
                // Further columns of the same index are appended with ";", for example "A;B".
                list->back().FIELDS += u";" + column;
            }
            previous = name;
        }
    });
    return list;
}

bool TqxFbStructureInfo::getIndexDetailedDatas(const UString& tableName, StringList& indexName, StringList& fields,
                                               StringList& flags)
{
    // The lists are cleared before the read, so after a failure they hold only what was read up to
    // that point.
    indexName.Clear();
    fields.Clear();
    flags.Clear();
    return IgnoreErrors("the result tells the caller whether the catalogue could be read", [&] {
        ensureConnected();
        UString previous;
        CatalogueQuery(fDbConnection, detailStatement(QuoteSqlName(tableForm(tableName)), false))
            .forEachRow([&](CatalogueQuery& r) {
                const UString name = tableForm(r.text(0));
                if (Trim(name).empty()) return;
                // The column is not trimmed here, unlike in getIndexDetailedDataset.
                const UString column = tableForm(r.text(1));
                if (name != previous) {
                    indexName.Add(name);
                    fields.Add(column);
                    flags.Add(UString());
                    // The flag ends up empty, "UNIQUE", "PRIMARYKEY" or "UNIQUE_PRIMARYKEY".
                    if (r.trimmed(2) == u"1") flags[flags.Count() - 1] = u"UNIQUE";
                    if (r.trimmed(3) == u"PRIMARY KEY") {
                        UString& flag = flags[flags.Count() - 1];
                        flag += (flag.empty() ? u"" : u"_") + UString(u"PRIMARYKEY");
                    }
                } else {
                    fields[fields.Count() - 1] += u";" + column;
                }
                previous = name;
            });
    });
}

}  // namespace qx
