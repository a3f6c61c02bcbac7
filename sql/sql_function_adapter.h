// Integrated SQL functions whose arguments the parameter analysis knows.
#pragma once

#include <vector>

#include "platform/ustring.h"
#include "sql/sql_field_props.h"

namespace qx {

class TqxConnection;

enum TintegratedSqlFunction { isfUnknown, isfUpper, isfLower, isfStrLen, isfSubString, isfCast, isfExtract, isfRound };

// "UPPER", "LOWER", "STRLEN", "SUBSTRING", "CAST", "EXTRACT" (trimmed, any
// case); isfUnknown for every other name.
TintegratedSqlFunction getIntegratedSqlFunctionByName(const UString& functionName);

// One argument of a function: its data kind and the word or sign that ends
// it (empty: ",").
struct TSqlFunctionInputParam {
    TDataFieldCategory dataKind = dfcUnknown;
    UString dataTypeSqlStr;
    UString paramTerminator;

    void init(TDataFieldCategory aDataKind, const UString& aDataTypeSqlStr, const UString& aParamTerminator)
    {
        dataKind = aDataKind;
        dataTypeSqlStr = aDataTypeSqlStr;
        paramTerminator = aParamTerminator;
    }
};

using TSqlFunctionInputParams = std::vector<TSqlFunctionInputParam>;

// Describes the arguments of one integrated function.
class TSqlFunctionAdapter {
public:
    explicit TSqlFunctionAdapter(TqxConnection* connection) : _connection(connection) {}
    virtual ~TSqlFunctionAdapter() = default;
    // The function's arguments, in order.
    virtual TSqlFunctionInputParams getInputParamDataTypes() const = 0;
    TqxConnection* connection() const { return _connection; }

protected:
    TqxConnection* _connection;
};

}  // namespace qx
