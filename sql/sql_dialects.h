// The dialects of the SQL parser: Firebird (TfbParser) and a MySQL stub.
//
// A dialect fills the syntax lists and reads table field lists through the
// connection. The parser never talks to the database itself: the connection
// hands it a TsqlQueryFunc that runs one SELECT and gives back its rows.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "sql/sql_parser.h"

namespace qx {

class TqxConnection;  // the database connection (db/); only passed through here

// Named parameter values of one query: (name without ":", value).
using TsqlQueryParams = std::vector<std::pair<UString, UString>>;
// Rows of one result set; each row holds the texts of its columns.
using TsqlRows = std::vector<std::vector<UString>>;
// Runs a SELECT on the connection and answers its rows; errors propagate.
using TsqlQueryFunc = std::function<TsqlRows(const UString& sql, const TsqlQueryParams& params)>;

class TfbParser : public TsqlParser {
public:
    // `query` runs the catalogue queries on `sqlConnection`; without one the
    // parser knows no table fields.
    explicit TfbParser(TqxConnection* sqlConnection = nullptr, TsqlQueryFunc query = {});
    ~TfbParser() override;

    UString getConnectionDriverName() const override { return u"FB"; }
    UString getSqlForDbPlatform() override;
    UString getTableFieldList(const UString& tableName) override;
    void addParsedFieldsFromTable(const UString& tableName) override;
    void collectSigns(StringList& list, TsqlSignCategories categories) const override;
    std::unique_ptr<TSqlFunctionAdapter> createSqlAdapterByFunction(TintegratedSqlFunction functionKind,
                                                                    TqxConnection* connection) const override;
    std::unique_ptr<TsqlParser> cloneParser() const override;

    TqxConnection* connection() const { return _connection; }
    // Does not change where the queries run.
    void setConnection(TqxConnection* c) { _connection = c; }
    const TsqlQueryFunc& queryFunc() const { return _query; }

    // Runs `sql` and answers its record count.
    int openSql(const UString& sql);

protected:
    void initSyntax() override;

private:
    TqxConnection* _connection;
    TsqlQueryFunc _query;
};

// MySQL: no syntax lists, no field lists, no function adapters.
class TMySqlParser : public TsqlParser {
public:
    explicit TMySqlParser(TqxConnection* sqlConnection = nullptr, TsqlQueryFunc query = {});
    ~TMySqlParser() override;

    UString getConnectionDriverName() const override { return u"MYSQL"; }
    UString getSqlForDbPlatform() override;
    UString getTableFieldList(const UString&) override { return UString(); }
    void addParsedFieldsFromTable(const UString&) override {}
    void collectSigns(StringList&, TsqlSignCategories) const override {}
    std::unique_ptr<TSqlFunctionAdapter> createSqlAdapterByFunction(TintegratedSqlFunction,
                                                                    TqxConnection*) const override
    {
        return nullptr;
    }
    std::unique_ptr<TsqlParser> cloneParser() const override;

    TqxConnection* connection() const { return _connection; }
    void setConnection(TqxConnection* c) { _connection = c; }
    const TsqlQueryFunc& queryFunc() const { return _query; }

    int openSql(const UString& sql);

protected:
    void initSyntax() override {}

private:
    TqxConnection* _connection;
    TsqlQueryFunc _query;
};

// Firebird's integrated functions.
class TUpperAdapter : public TSqlFunctionAdapter {
public:
    using TSqlFunctionAdapter::TSqlFunctionAdapter;
    TSqlFunctionInputParams getInputParamDataTypes() const override;
};
class TLowerAdapter : public TSqlFunctionAdapter {
public:
    using TSqlFunctionAdapter::TSqlFunctionAdapter;
    TSqlFunctionInputParams getInputParamDataTypes() const override;
};
class TStrLenAdapter : public TSqlFunctionAdapter {
public:
    using TSqlFunctionAdapter::TSqlFunctionAdapter;
    TSqlFunctionInputParams getInputParamDataTypes() const override;
};
class TSubStringAdapter : public TSqlFunctionAdapter {
public:
    using TSqlFunctionAdapter::TSqlFunctionAdapter;
    TSqlFunctionInputParams getInputParamDataTypes() const override;
};
class TCastAdapter : public TSqlFunctionAdapter {
public:
    using TSqlFunctionAdapter::TSqlFunctionAdapter;
    TSqlFunctionInputParams getInputParamDataTypes() const override;
};
class TExtractAdapter : public TSqlFunctionAdapter {
public:
    using TSqlFunctionAdapter::TSqlFunctionAdapter;
    TSqlFunctionInputParams getInputParamDataTypes() const override;
};
class TRoundAdapter : public TSqlFunctionAdapter {
public:
    using TSqlFunctionAdapter::TSqlFunctionAdapter;
    TSqlFunctionInputParams getInputParamDataTypes() const override;
};

}  // namespace qx
