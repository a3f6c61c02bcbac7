// Result records of the SQL parser: statement items (TSqlFieldProps), named
// parameters (TParamData) and result fields (Tstruct).
#pragma once

#include <vector>

#include "platform/ustring.h"

namespace qx {

enum tSqlFragmentType : int { sftUnknown, sftFieldName, sftTableName, sftJoin };

// One item of a statement: a select-list field, a table or a joined table.
class TSqlFieldProps {
public:
    TSqlFieldProps(tSqlFragmentType fragmentType, const UString& sqlFragment, int sqlFragmentStartPos,
                   const UString& itemPrefix);

    const UString& dbFieldName() const { return _dbFieldName; }
    void setDbFieldName(const UString& v) { _dbFieldName = v; }
    const UString& sql() const { return _sqlFragment; }
    void setSql(const UString& v) { _sqlFragment = v; }
    const UString& firstFunctionName() const { return _firstFunctionName; }
    void setFirstFunctionName(const UString& v) { _firstFunctionName = v; }
    bool hasAritmeticOperator() const { return _hasAritmeticOperator; }
    void setHasAritmeticOperator(bool v) { _hasAritmeticOperator = v; }
    tSqlFragmentType fragmentType() const { return _fragmentType; }
    void setFragmentType(tSqlFragmentType v) { _fragmentType = v; }
    const UString& alias() const { return _alias; }
    void setAlias(const UString& v) { _alias = v; }
    const UString& tableAlias() const { return _tableAlias; }
    void setTableAlias(const UString& v) { _tableAlias = v; }
    int sqlStartPositionOnOriginalSql() const { return _sqlFragmentStartPos; }
    void setSqlStartPositionOnOriginalSql(int v) { _sqlFragmentStartPos = v; }
    const UString& command() const { return _command; }
    void setCommand(const UString& v) { _command = v; }
    const UString& commandParam() const { return _commandParam; }
    void setCommandParam(const UString& v) { _commandParam = v; }

    // A multi-line description (lines joined by CR LF).
    UString getText() const;
    UString getFragmentTypeStr() const;
    // Splits "alias.field" (or a plain field) into tableAlias and dbFieldName,
    // both trimmed and upper-cased; answers dbFieldName.
    UString CheckAndSetTableNameAndFieldNameByCompoundFieldStr(const UString& mayCompondFieldStr);

private:
    UString _dbFieldName;
    UString _sqlFragment;
    UString _firstFunctionName;
    bool _hasAritmeticOperator = false;
    tSqlFragmentType _fragmentType = sftUnknown;
    UString _alias;
    UString _tableAlias;
    int _sqlFragmentStartPos = 0;
    UString _command;
    UString _commandParam;
};

enum TDataFieldCategory : int { dfcUnknown, dfcString, dfcNumeric, dfcDate, dfcTime, dfcBoolean };

UString getDataFieldCategoryName(TDataFieldCategory category);

enum TFieldType : int;  // the data-access layer's field storage types (platform/fbclient/fields.h)
// The data kind of a field storage type; dfcUnknown for the types without one.
TDataFieldCategory getDataFieldCategory(TFieldType fieldType);

// One named parameter of a statement and the column it relates to.
class TParamData {
public:
    TParamData() { reset(); }

    int paramStartPos = 0;
    int paramEndPos = 0;
    UString paramname;
    UString relatedFieldStr;
    UString tableName;
    UString fieldName;
    UString TableNameAndFieldName;
    UString FunctionName;
    int functionParamIndex = -1;
    TDataFieldCategory functionParamDataType = dfcUnknown;
    // Completed by the connection from the database structure.
    bool DbFieldExists = false;
    UString DbFieldDomain;
    UString DbFieldBaseType;
    UString DbFieldSubType;
    int DbFieldFieldLength = 0;
    int DbFieldFieldPrecision = 0;

    void reset();
    // A multi-line description, CR LF after every line.
    UString getForDisplay() const;
};

using TParamDataList = std::vector<TParamData>;

// One result field of a parsed SELECT.
struct Tstruct {
    UString Tablename;
    UString fieldname;
    UString ID;
    UString aliasname;

    bool operator==(const Tstruct&) const = default;
};

using TstructList = std::vector<Tstruct>;

}  // namespace qx
