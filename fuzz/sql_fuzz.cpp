// Arbitrary text through the SQL text analysis: comment and constant
// removal, classification, parsing and parameter analysis.
//
// The first byte chooses how the rest becomes text: UTF-8 (decoded, invalid
// sequences replaced) or raw 16-bit units (any value, lone surrogates too).
// Table field lists come from a small catalogue in memory, so that result
// fields and parameter columns are looked up as with a database.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sql/sql_dialects.h"

using namespace qx;

namespace {

TsqlRows catalogue(const UString& /*sql*/, const TsqlQueryParams& params)
{
    const UString table = params.empty() ? UString() : params[0].second;
    TsqlRows rows;
    if (table.empty() || table.size() > 40) return rows;
    // Every table has an ID and a NEV column, plus one named after the table.
    rows.push_back({u"ID"});
    rows.push_back({u"NEV"});
    rows.push_back({table + u"_X"});
    return rows;
}

UString textOf(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return UString();
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    if ((mode & 1) == 0) return FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    UString t;
    t.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) t.push_back(static_cast<UChar>(data[i] | (data[i + 1] << 8)));
    return t;
}

void exercise(TsqlParser& p, const UString& text)
{
    (void)p.removeConstantsAndComments(text);
    (void)p.isSelectSql(text);
    (void)p.isDDLSql(text);
    (void)p.containParam(text);
    p.sql.SetText(text);
    p.Parse();
    (void)p.getParsedFieldsStr(true, true, true, true, true);
    TParamDataList params;
    UString s = text;
    p.getParamDatasBySql(params, s);
    for (const TParamData& d : params) (void)d.getForDisplay();
    StringList commands;
    p.fillParamParserCommandsBySqlStr(text, commands);
    int open = 0, close = 0;
    (void)p.findEnclosingBrackets(text, static_cast<int>(text.size() / 2), open, close);
    UString expr, alias, join;
    (void)p.extractAliasFromSqlFragment(text, 0, expr, alias, join);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const UString text = textOf(data, size);
    try {
        TfbParser fb(nullptr, catalogue);
        exercise(fb, text);
        TMySqlParser my;
        exercise(my, text);
    } catch (const Exception&) {
        // The analysis itself raises nothing; the catalogue never fails.
        __builtin_trap();
    }
    return 0;
}
