// The statement as the source and writer of a client-dataset query: the
// provider reads its rows and runs the resolver's statements through it.
#include <memory>

#include "db/qx_sql.h"

namespace qx {

UString TqxSQL::PSGetTableName() { return SelectTableName(sqlText()); }

UString TqxSQL::PSGetKeyFields() { return fPSGetKeyFieldsValue; }

void TqxSQL::PSStartTransaction()
{
    if (!fDatabase) throw Exception(u"Qxsql psexecute statement!");
    switchToTransactionDatabase();
    fDatabase->startTransaction(true, u"TqxSQL.PSStartTransaction " + getSenderName());
}

void TqxSQL::PSEndTransaction(bool commit)
{
    if (!fDatabase) return;
    if (commit)
        fDatabase->commit();
    else
        fDatabase->rollback();
}

namespace {

// A temporary statement on the same database with the given parameter values.
std::unique_ptr<TqxSQL> TemporaryStatement(TqxConnection* db, const UString& sql, TFbParams& params)
{
    auto s = std::make_unique<TqxSQL>(nullptr);
    s->SetDatabase(db);
    s->setSqlText(sql);
    for (int i = 0; i < params.Count(); ++i) {
        TFbParam* p = s->FindParam(params[i].Name());
        if (!p) continue;
        p->SetDataType(params[i].DataType());
        p->SetValue(params[i].Value());
        p->SetBound(true);
    }
    return s;
}

}  // namespace

int TqxSQL::PSExecuteStatement(const UString& sql, TFbParams& params)
{
    if (!fDatabase) throw Exception(u"Qxsql psexecute statement!");
    switchToTransactionDatabase();
    auto s = TemporaryStatement(fDatabase, sql, params);
    s->SetOwnerName(getSenderName());
    return s->PSExecuteStatementProc(sql, params);
}

int TqxSQL::PSExecuteStatement(const UString& sql, TFbParams& params, std::unique_ptr<TDataSet>& resultSet)
{
    if (!fDatabase) throw Exception(u"Qxsql psexecute statement!");
    switchToTransactionDatabase();
    auto s = TemporaryStatement(fDatabase, sql, params);
    s->SetOwnerName(getSenderName());
    const int rows = s->PSExecuteStatementProc(sql, params, true);
    // The caller reads the rows: the temporary statement passes to it.
    resultSet = std::move(s);
    return rows;
}

int TqxSQL::PSExecuteStatementProc(const UString&, TFbParams&)
{
    CreateTransactionLayerIfNotExists(true);
    try {
        TFbQuery::ExecSQL();
    } catch (...) {
        CommitAndFreeTR(true);
        throw;
    }
    const int rows = TFbQuery::RowsAffected();
    CommitAndFreeTR(false);
    return rows;
}

int TqxSQL::PSExecuteStatementProc(const UString& sql, TFbParams& params, bool openResult)
{
    if (!openResult) return PSExecuteStatementProc(sql, params);
    fisReturning = true;  // a write layer (or the connection's transaction)
    CreateTransactionLayerIfNotExists(true);
    TFbQuery::SetActive(true);
    return Eof() ? 0 : 1;
}

}  // namespace qx
