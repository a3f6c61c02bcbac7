#include "dbinfo/qx_db_structure_info.h"

#include <memory>

#include "db/qx_connection.h"
#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"

namespace qx {

namespace {

UString upperTrim(UStringView s) { return UpperCase(Trim(s)); }

// Runs a query on the connection and hands every row to `row`.
template <typename RowFn>
void forEachRow(TqxConnection* db, const UString& sqlText, RowFn row)
{
    TqxSQL q(nullptr);
    q.setDatabase(db);
    q.setSqlText(sqlText);
    q.ExecQuery();
    while (!q.Eof()) {
        row(q);
        q.Next();
    }
    q.Close();
}

UString lines(std::initializer_list<UStringView> parts)
{
    StringList l;
    for (auto p : parts) l.Add(UString(p));
    return l.Text();
}

}  // namespace

UString QuoteSqlName(UStringView name)
{
    return u"'" + StringReplaceAll(name, u"'", u"''") + u"'";
}

// ---- Ttemptablelist -------------------------------------------------------------

void Ttemptablelist::Add(UString nev, UString typeName)
{
    fItems.push_back(Ttemptable{std::move(nev), std::move(typeName)});
}

bool Ttemptablelist::Contain(UStringView name) const
{
    const UString wanted = upperTrim(name);
    for (const auto& t : fItems)
        if (upperTrim(t.nev) == wanted) return true;
    return false;
}

// ---- TqxDbStructureInfo ---------------------------------------------------------

TqxDbStructureInfo::TqxDbStructureInfo(TqxConnection* db, TqxFieldStructures* ifieldstructures)
    : fDbConnection(db), fdatabasefieldstructures(ifieldstructures)
{
}

void TqxDbStructureInfo::abstractCall(const char* operation) const
{
    throw EAbstractError(std::string("Abstract error: ") + operation);
}

UString TqxDbStructureInfo::tableForm(const UString& name) const
{
    return fCaseSensitiveTableNames ? name : UpperCase(name);
}

UString TqxDbStructureInfo::fieldForm(const UString& name) const
{
    return fCaseSensitiveFieldNames ? name : UpperCase(name);
}

UString TqxDbStructureInfo::getConnectionDriverName() { abstractCall("getConnectionDriverName"); }
bool TqxDbStructureInfo::isTableExists(const UString&) { return false; }
void TqxDbStructureInfo::getTableNames(bool, StringList&) { abstractCall("getTableNames"); }
void TqxDbStructureInfo::getTableFieldNames(const UString&, StringList&, bool) { abstractCall("getTableFieldNames"); }

bool TqxDbStructureInfo::isTableFieldExists(const UString& tableName, const UString& fieldName)
{
    StringList names;
    getTableFieldNames(tableForm(tableName), names, true);
    return names.IndexOf(fieldForm(fieldName)) >= 0;
}

bool TqxDbStructureInfo::getFieldTypeStr(const UString&, const UString&, UString&, UString&, UString&,
                                         std::int32_t&, std::int32_t&)
{
    abstractCall("getFieldTypeStr");
}

std::unordered_map<UString, Tqxfieldstructure*> TqxDbStructureInfo::getFieldsTypeStructure(const StringList&)
{
    abstractCall("getFieldsTypeStructure");
}

Ttemptablelist* TqxDbStructureInfo::getTemporaryTableList() { return nullptr; }

// ---- TqxFbStructureInfo ---------------------------------------------------------

void TqxFbStructureInfo::ensureConnected()
{
    if (!fDbConnection->Connected()) fDbConnection->SetConnected(true);
}

void TqxFbStructureInfo::getTableNames(bool includeSystemTables, StringList& results)
{
    ensureConnected();
    StringList sql;
    sql.Add(u"select rdb$relation_name from rdb$relations");
    if (!includeSystemTables)
        sql.Add(u" where  ( rdb$relation_name not like 'RDB$%' AND  rdb$relation_name not like 'MON$%' ) ");
    sql.Add(u" order by rdb$relation_name");
    results.Clear();
    forEachRow(fDbConnection, sql.Text(), [&](TqxSQL& q) {
        results.Add(tableForm(Trim(getFieldAsString(getFieldByName(q, u"rdb$relation_name")))));
    });
}

bool TqxFbStructureInfo::isTableExists(const UString& itablename)
{
    ensureConnected();
    TqxSQL q(nullptr);
    q.setDatabase(fDbConnection);
    q.setSqlText(lines({u"select rdb$relation_name from rdb$relations",
                        u" where  ( rdb$relation_name not like 'RDB$%' AND  rdb$relation_name not like 'MON$%' ) ",
                        u" and  rdb$relation_name=:relation_name ", u" order by rdb$relation_name"}));
    setParamAsString(q.ParamByName(u"relation_name"), UpperCase(itablename));
    q.ExecQuery();
    const bool found = !q.Eof();
    q.Close();
    return found;
}

void TqxFbStructureInfo::getTableFieldNames(const UString& tableName, StringList& results,
                                            bool includeComputedFields)
{
    ensureConnected();
    const UString t = QuoteSqlName(tableForm(tableName));
    UString text;
    if (includeComputedFields)
        text = lines({u"select R.rdb$field_name from rdb$relation_fields R", u"   where  rdb$relation_name = " + t,
                      u" order by RDB$FIELD_POSITION"});
    else
        text = lines({u"select R.rdb$field_name from rdb$relation_fields R", u", RDB$FIELDS F",
                      u"   where  rdb$relation_name = " + t,
                      u" AND R.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME AND F.RDB$COMPUTED_SOURCE IS NULL",
                      u" order by RDB$FIELD_POSITION"});
    results.Clear();
    forEachRow(fDbConnection, text, [&](TqxSQL& q) {
        results.Add(tableForm(Trim(getFieldAsString(getFieldByName(q, u"rdb$field_name")))));
    });
}

namespace {
const char16_t* const kTypeSelect =
    u"select rdb$relation_fields.rdb$field_source, rdb$types.rdb$type_name, RDB$FIELDS.rdb$field_sub_type, "
    u"RDB$FIELDS.rdb$field_length, RDB$FIELDS.rdb$field_precision";
const char16_t* const kJ1 =
    u" inner join RDB$FIELDS on (rdb$relation_fields.rdb$field_source = RDB$FIELDS.rdb$field_name)";
const char16_t* const kJ2 =
    u" inner join rdb$types  on (RDB$FIELDS.rdb$field_type = rdb$types.rdb$type AND  rdb$types.RDB$FIELD_NAME = "
    u"'RDB$FIELD_TYPE')";

std::int32_t intOrZero(const UString& s)
{
    int v = 0;
    return TryStrToInt(Trim(s), v) ? v : 0;
}
}  // namespace

bool TqxFbStructureInfo::getFieldTypeStr(const UString& tableName, const UString& fieldName, UString& domain,
                                         UString& baseType, UString& subType, std::int32_t& fieldLength,
                                         std::int32_t& fieldPrecision)
{
    ensureConnected();
    TqxSQL q(nullptr);
    q.setDatabase(fDbConnection);
    q.setSqlText(lines({UString(kTypeSelect) + u" from rdb$relation_fields", kJ1, kJ2,
                        u" where  rdb$relation_fields.rdb$relation_name = " + QuoteSqlName(tableForm(tableName)) +
                            u" AND  rdb$relation_fields.rdb$field_name = " + QuoteSqlName(fieldForm(fieldName))}));
    q.ExecQuery();
    if (q.Eof()) {
        q.Close();
        return false;
    }
    domain = Trim(getFieldAsString(q.Fields(0)));
    baseType = Trim(getFieldAsString(q.Fields(1)));
    subType = Trim(getFieldAsString(q.Fields(2)));
    fieldLength = intOrZero(getFieldAsString(q.Fields(3)));
    fieldPrecision = intOrZero(getFieldAsString(q.Fields(4)));
    q.Close();
    return true;
}

std::unordered_map<UString, Tqxfieldstructure*> TqxFbStructureInfo::getFieldsTypeStructure(
    const StringList& iFieldAndTableNames)
{
    ensureConnected();
    std::unordered_map<UString, Tqxfieldstructure*> result;
    StringList notedTables;
    UString conditions;
    for (int i = 0; i < iFieldAndTableNames.Count(); ++i) {
        const UString table = tableForm(iFieldAndTableNames.Names(i));
        const UString key = table + u"." + fieldForm(iFieldAndTableNames.ValueFromIndex(i));
        if (result.count(key)) continue;
        auto cached = fdatabasefieldstructures->find(key);
        if (cached != fdatabasefieldstructures->end()) {
            result[key] = cached->second.get();
            continue;
        }
        if (notedTables.IndexOf(table) >= 0) continue;
        notedTables.Add(table);
        if (!conditions.empty()) conditions += u" OR ";
        conditions += u"(rdb$relation_fields.rdb$relation_name = " + QuoteSqlName(table) + u" )";
    }
    if (notedTables.Empty()) return result;
    const UString text = lines({UString(kTypeSelect) +
                                    u",rdb$relation_fields.rdb$relation_name,rdb$relation_fields.rdb$field_name from "
                                    u"rdb$relation_fields ",
                                kJ1, kJ2, u" where " + conditions});
    forEachRow(fDbConnection, text, [&](TqxSQL& q) {
        const UString key = Trim(getFieldAsString(q.Fields(5))) + u"." + Trim(getFieldAsString(q.Fields(6)));
        if (result.count(key)) return;
        auto cached = fdatabasefieldstructures->find(key);
        if (cached != fdatabasefieldstructures->end()) {
            result[key] = cached->second.get();
            return;
        }
        auto rec = std::make_unique<Tqxfieldstructure>();
        rec->domain = Trim(getFieldAsString(q.Fields(0)));
        rec->baseType = Trim(getFieldAsString(q.Fields(1)));
        rec->subType = Trim(getFieldAsString(q.Fields(2)));
        rec->fieldLength = intOrZero(getFieldAsString(q.Fields(3)));
        rec->fieldPrecision = intOrZero(getFieldAsString(q.Fields(4)));
        result[key] = rec.get();
        (*fdatabasefieldstructures)[key] = std::move(rec);
    });
    return result;
}

Ttemptablelist* TqxFbStructureInfo::getTemporaryTableList()
{
    auto list = std::make_unique<Ttemptablelist>();
    const UString text = lines({u"select t.rdb$type_name,r.rdb$relation_name tname",
                                u"  from rdb$relations r                     ",
                                u"  join rdb$types t on r.rdb$relation_type = t.rdb$type ",
                                u"  where t.rdb$field_name = 'RDB$RELATION_TYPE' ",
                                u"  and t.rdb$type_name  <> 'PERSISTENT' "});
    forEachRow(fDbConnection, text, [&](TqxSQL& q) {
        list->Add(upperTrim(getFieldAsString(q.Fields(1))), upperTrim(getFieldAsString(q.Fields(0))));
    });
    return list.release();
}

}  // namespace qx
