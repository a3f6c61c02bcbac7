// Statement items, parameter descriptions and result fields.
#include "sql/sql_field_props.h"

#include "platform/fbclient/fields.h"

namespace qx {

// Only the fragment, its type, its start position and the prefix (kept as the command) are set
// here; the other fields keep their defaults until the parser fills them through the setters.
TSqlFieldProps::TSqlFieldProps(tSqlFragmentType fragmentType, const UString& sqlFragment, int sqlFragmentStartPos,
                               const UString& itemPrefix)
    : _sqlFragment(sqlFragment),
      _fragmentType(fragmentType),
      _sqlFragmentStartPos(sqlFragmentStartPos),
      _command(itemPrefix)
{}

// Gives each enumerator's own name, and "?" for a value outside the enumeration.
UString TSqlFieldProps::getFragmentTypeStr() const
{
    switch (_fragmentType) {
    case sftUnknown: return u"sftUnknown";
    case sftFieldName: return u"sftFieldName";
    case sftTableName: return u"sftTableName";
    case sftJoin: return u"sftJoin";
    }
    return u"?";
}

UString TSqlFieldProps::getText() const
{
    // Ten "name = value" lines joined by CR LF, with no break after the last one (commandParam);
    // the flag prints as true or false and the start position prints through IntToStr.
    return u"dbFieldName          = " + _dbFieldName + u"\r\n" + u"sqlFragment          = " + _sqlFragment + u"\r\n" +
           u"firstFunctionName    = " + _firstFunctionName + u"\r\n" + u"hasAritmeticOperator = " +
           (_hasAritmeticOperator ? u"true" : u"false") + u"\r\n" + u"fragmentType         = " + getFragmentTypeStr() +
           u"\r\n" + u"alias                = " + _alias + u"\r\n" + u"tableAlias           = " + _tableAlias +
           u"\r\n" + u"sqlFragmentStartPos  = " + IntToStr(_sqlFragmentStartPos) + u"\r\n" +
           u"command              = " + _command + u"\r\n" + u"commandParam         = " + _commandParam;
}

// Only the first dot splits the text, so " t . name " gives tableAlias "T" and dbFieldName "NAME",
// and "s.t.f" gives "S" and "T.F". Without a dot, tableAlias keeps whatever value it already had.
UString TSqlFieldProps::CheckAndSetTableNameAndFieldNameByCompoundFieldStr(const UString& mayCompondFieldStr)
{
    const std::size_t dot = mayCompondFieldStr.find(u'.');
    if (dot == UString::npos) {
        _dbFieldName = AnsiUpperAscii(Trim(mayCompondFieldStr));
    } else {
        _tableAlias = AnsiUpperAscii(Trim(mayCompondFieldStr.substr(0, dot)));
        _dbFieldName = AnsiUpperAscii(Trim(mayCompondFieldStr.substr(dot + 1)));
    }
    return AnsiUpperAscii(Trim(_dbFieldName));
}

// Unlike getFragmentTypeStr, a value outside the enumeration gives an empty text here.
UString getDataFieldCategoryName(TDataFieldCategory category)
{
    switch (category) {
    case dfcUnknown: return u"dfcUnknown";
    case dfcString: return u"dfcString";
    case dfcNumeric: return u"dfcNumeric";
    case dfcDate: return u"dfcDate";
    case dfcTime: return u"dfcTime";
    case dfcBoolean: return u"dfcBoolean";
    }
    return u"";
}

// Dates and timestamps map to dfcDate and only ftTime maps to dfcTime; every storage type not
// listed, ftMemo included, falls to dfcUnknown.
TDataFieldCategory getDataFieldCategory(TFieldType fieldType)
{
    switch (fieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo: return dfcString;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftExtended:
    case ftSingle: return dfcNumeric;
    case ftBoolean: return dfcBoolean;
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
    case ftTimeStampOffset: return dfcDate;
    case ftTime: return dfcTime;
    default: return dfcUnknown;
    }
}

// The constructor relies on this to set every field; -1 in functionParamIndex marks a parameter
// that is not a function argument.
void TParamData::reset()
{
    paramStartPos = 0;
    paramEndPos = 0;
    paramname.clear();
    tableName.clear();
    fieldName.clear();
    relatedFieldStr.clear();
    TableNameAndFieldName.clear();
    FunctionName.clear();
    functionParamIndex = -1;
    functionParamDataType = dfcUnknown;
    DbFieldExists = false;
    DbFieldDomain.clear();
    DbFieldBaseType.clear();
    DbFieldSubType.clear();
    DbFieldFieldLength = 0;
    DbFieldFieldPrecision = 0;
}

// The function block appears only when FunctionName is not blank, and the column block only when
// DbFieldExists is set. The closing "---" line divides consecutive entries when several are
// joined.
UString TParamData::getForDisplay() const
{
    UString s = u"paramname = " + paramname + u"\r\n";
    if (!Trim(FunctionName).empty()) {
        s += u"functionName = " + FunctionName + u"\r\n";
        s += u"   functionParamIndex     = " + IntToStr(functionParamIndex) + u"\r\n";
        s += u"   functionParamDataType  = " + getDataFieldCategoryName(functionParamDataType) + u"\r\n";
    }
    s += u"tableNameAndFieldName = " + TableNameAndFieldName + u"\r\n";
    if (DbFieldExists) {
        s += u"   DbFieldDomain          = " + DbFieldDomain + u"\r\n";
        s += u"   DbFieldBaseType        = " + DbFieldBaseType + u"\r\n";
        s += u"   DbFieldSubType         = " + DbFieldSubType + u"\r\n";
        s += u"   DbFieldFieldLength     = " + IntToStr(DbFieldFieldLength) + u"\r\n";
        s += u"   DbFieldFieldPrecision  = " + IntToStr(DbFieldFieldPrecision) + u"\r\n";
    }
    s += u"---\r\n";
    return s;
}

}  // namespace qx
