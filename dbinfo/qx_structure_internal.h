// Pieces shared by the catalogue readers of this folder (not a public header).
#pragma once

#include <initializer_list>

#include "db/qx_connection.h"
#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"
#include "platform/error_handling.h"
#include "platform/stringlist.h"

namespace qx::dbinfo_detail {

inline UString upperTrim(UStringView s) { return UpperCase(Trim(s)); }

// A number's text as a 32-bit integer; 0 when it is no number.
inline std::int32_t intOrZero(const UString& s)
{
    int v = 0;
    return TryStrToInt(Trim(s), v) ? v : 0;
}

// Statement lines joined with line breaks.
inline UString lines(std::initializer_list<UStringView> parts)
{
    StringList l;
    for (auto p : parts) l.Add(UString(p));
    return l.Text();
}

// A statement of the layer on the connection, freed with the object.
class CatalogueQuery {
public:
    CatalogueQuery(TqxConnection* db, const UString& sqlText) : fQuery(nullptr)
    {
        fQuery.setDatabase(db);
        fQuery.setSqlText(sqlText);
    }
    ~CatalogueQuery()
    {
        IgnoreErrors("a destructor cannot report; the statement goes with the object", [&] { fQuery.Close(); });
    }
    TqxSQL& q() { return fQuery; }
    void setParam(const UString& name, const UString& value) { setParamAsString(fQuery.ParamByName(name), value); }
    // Opens it: true when a row came back.
    bool open()
    {
        fQuery.ExecQuery();
        return !fQuery.Eof();
    }
    UString text(int column) { return getFieldAsString(fQuery.Fields(column)); }
    UString trimmed(int column) { return Trim(text(column)); }
    // Opens it and hands every row to `row`.
    template <typename RowFn>
    void forEachRow(RowFn row)
    {
        fQuery.ExecQuery();
        while (!fQuery.Eof()) {
            row(*this);
            fQuery.Next();
        }
    }

private:
    TqxSQL fQuery;
};

// The column-type select and its two joins.
inline constexpr UStringView kTypeSelect =
    u"select rdb$relation_fields.rdb$field_source, rdb$types.rdb$type_name, RDB$FIELDS.rdb$field_sub_type, "
    u"RDB$FIELDS.rdb$field_length, RDB$FIELDS.rdb$field_precision";
inline constexpr UStringView kJ1 =
    u" inner join RDB$FIELDS on (rdb$relation_fields.rdb$field_source = RDB$FIELDS.rdb$field_name)";
inline constexpr UStringView kJ2 =
    u" inner join rdb$types  on (RDB$FIELDS.rdb$field_type = rdb$types.rdb$type AND  rdb$types.RDB$FIELD_NAME = "
    u"'RDB$FIELD_TYPE')";

}  // namespace qx::dbinfo_detail
