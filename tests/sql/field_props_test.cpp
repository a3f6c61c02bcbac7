// Statement item and parameter description records.
#include <gtest/gtest.h>

#include "sql/sql_field_props.h"

using namespace qx;

namespace {

// The name is split at the first dot only, and both parts are trimmed and upper-cased. With no dot
// the alias is empty. The return value equals the field part stored as dbFieldName.
TEST(SqlFieldProps, SplitsCompoundNameAtFirstDot)
{
    struct Case {
        const char16_t* in;
        const char16_t* tableAlias;
        const char16_t* field;
    };
    const Case cases[] = {
        {u" uza.uzanev ", u"UZA", u"UZANEV"},
        {u"a.b.c", u"A", u"B.C"},
        {u"nev", u"", u"NEV"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        // The constructor takes the fragment type, the fragment text, its start position and the
        // command.
        TSqlFieldProps p(sftFieldName, c.in, 1, u"");
        EXPECT_EQ(p.CheckAndSetTableNameAndFieldNameByCompoundFieldStr(c.in), c.field);
        EXPECT_EQ(p.dbFieldName(), c.field);
        EXPECT_EQ(p.tableAlias(), c.tableAlias);
    }
}

TEST(SqlFieldProps, DescribesItself)
{
    TSqlFieldProps p(sftJoin, u"UZA ON (A = B)", 17, u"cmd");
    p.setDbFieldName(u"UZA");
    p.setHasAritmeticOperator(true);
    // getText gives ten name = value lines joined by CRLF, with no break after the last one.
    EXPECT_EQ(p.getText(),
              u"dbFieldName          = UZA\r\n"
              u"sqlFragment          = UZA ON (A = B)\r\n"
              u"firstFunctionName    = \r\n"
              u"hasAritmeticOperator = true\r\n"
              u"fragmentType         = sftJoin\r\n"
              u"alias                = \r\n"
              u"tableAlias           = \r\n"
              u"sqlFragmentStartPos  = 17\r\n"
              u"command              = cmd\r\n"
              u"commandParam         = ");
    // A fragment type value outside the known set renders as "?".
    p.setFragmentType(static_cast<tSqlFragmentType>(9));
    EXPECT_EQ(p.getFragmentTypeStr(), u"?");
}

TEST(ParamData, ResetEntryShowsNameAndColumnOnly)
{
    TParamData d;
    d.paramname = u"NEV";
    d.functionParamIndex = 3;
    // reset sets functionParamIndex to -1 and clears paramname.
    d.reset();
    EXPECT_EQ(d.functionParamIndex, -1);
    EXPECT_EQ(d.paramname, u"");
    d.paramname = u"ID";
    // Without a function name or field details, the display shows only the parameter and
    // table/field lines, then the "---" separator.
    EXPECT_EQ(d.getForDisplay(), u"paramname = ID\r\ntableNameAndFieldName = \r\n---\r\n");
}

TEST(ParamData, FullDescription)
{
    TParamData d;
    d.paramname = u"A";
    d.FunctionName = u"SUBSTRING";
    d.functionParamIndex = 1;
    d.functionParamDataType = dfcNumeric;
    d.TableNameAndFieldName = u"T.F";
    d.DbFieldExists = true;
    d.DbFieldDomain = u"RDB$1";
    d.DbFieldBaseType = u"VARYING";
    d.DbFieldSubType = u"0";
    d.DbFieldFieldLength = 40;
    d.DbFieldFieldPrecision = 0;
    // With a function name and an existing field, both indented blocks appear: function details
    // after functionName, and field details after tableNameAndFieldName.
    EXPECT_EQ(d.getForDisplay(),
              u"paramname = A\r\n"
              u"functionName = SUBSTRING\r\n"
              u"   functionParamIndex     = 1\r\n"
              u"   functionParamDataType  = dfcNumeric\r\n"
              u"tableNameAndFieldName = T.F\r\n"
              u"   DbFieldDomain          = RDB$1\r\n"
              u"   DbFieldBaseType        = VARYING\r\n"
              u"   DbFieldSubType         = 0\r\n"
              u"   DbFieldFieldLength     = 40\r\n"
              u"   DbFieldFieldPrecision  = 0\r\n"
              u"---\r\n");
    // A category value outside the enumeration has an empty name.
    EXPECT_EQ(getDataFieldCategoryName(static_cast<TDataFieldCategory>(42)), u"");
}

}  // namespace

#include "platform/fbclient/fields.h"

namespace {

TEST(DataFieldCategory, ByFieldType)
{
    struct Case {
        TFieldType type;
        TDataFieldCategory category;
    };
    // Wide string types count as dfcString, but ftMemo, blobs and bytes are dfcUnknown. BCD and
    // floating types are numeric, and every time-stamp kind counts as a date.
    const Case cases[] = {
        {ftString, dfcString},
        {ftFixedWideChar, dfcString},
        {ftWideMemo, dfcString},
        {ftMemo, dfcUnknown},
        {ftBlob, dfcUnknown},
        {ftBytes, dfcUnknown},
        {ftSmallint, dfcNumeric},
        {ftFMTBcd, dfcNumeric},
        {ftSingle, dfcNumeric},
        {ftBoolean, dfcBoolean},
        {ftDate, dfcDate},
        {ftTimeStamp, dfcDate},
        {ftTimeStampOffset, dfcDate},
        {ftTime, dfcTime},
        {ftGuid, dfcUnknown},
    };
    // The numeric field type in the message identifies a failing case.
    for (const Case& c : cases) EXPECT_EQ(getDataFieldCategory(c.type), c.category) << int(c.type);
}

}  // namespace
