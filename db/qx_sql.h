// The suite's SQL statement component: one text with its parameters that
// ExecQuery opens as a forward-only result set when the text is a SELECT
// and executes as a command otherwise. Every command runs in a short
// transaction of its own, every cursor in the connection's shared read-only
// transaction, unless the connection already has a transaction open.
#pragma once

#include <functional>
#include <memory>

#include "db/qx_connection.h"
#include "platform/clientdataset/clientdataset.h"
#include "platform/fbclient/fbclient.h"

namespace qx {

// Who owns a statement's transaction layer.
enum TqxTrLayer { qxtrl_none, qxtrl_con, qxtrl_own, qxtrl_internalRead, qxtrl_outer };

class TQXInputDelimitedFile;
class TQXBatchOutput;

// The statement is also the source and the writer of a client-dataset query
// (its provider-support side: db/qx_sql_provider.cpp).
class TqxSQL : public TFbQuery, public IProviderSupport {
public:
    // A connection given as owner becomes the statement's database.
    explicit TqxSQL(TqxConnection* owner = nullptr);
    TqxSQL(TqxConnection* owner, bool iParamsCheck);
    // No owner; the database given.
    static std::unique_ptr<TqxSQL> create2(TqxConnection* idatabase);
    TqxSQL(TqxConnection* owner, TqxConnection* database, const UString& sql);
    static std::unique_ptr<TqxSQL> createAndOpen(TqxConnection* owner, TqxConnection* database, const UString& sql);
    ~TqxSQL() override;

    UStringView ClassName() const override { return u"TqxSQL"; }

    // ---- running ------------------------------------------------------------------
    // Opens a SELECT (cursor on the first row), executes anything else.
    int ExecQuery() { return ExecSQL(false); }
    int ExecSQL(bool ExecDirect = false);
    // Sets the text and runs it; true when the statement stands on a row.
    bool openSql(const UString& sqlStr);
    // Sets the text and runs it; false when any error was raised.
    bool silentExecSql(const UString& sqlStr);

    void SetActive(bool value) override;
    void SetPrepared(bool value) override;
    int MoveBy(int Distance) override;

    // ---- transaction layer --------------------------------------------------------
    void CreateTransactionLayerIfNotExists(bool iexecute);
    void CommitAndFreeTR(bool Onfree);
    TqxTrLayer transactionLayerOwner() const { return ftransactionLayerOwner; }
    TFbTransaction* transactionLayer() const { return fTransactonLayer; }

    // ---- database and transaction database -----------------------------------------
    TqxConnection* Database() const { return fDatabase; }
    void SetDatabase(TqxConnection* value);
    void setDatabase(TqxConnection* value) { SetDatabase(value); }
    // The transaction database: the database unless set otherwise.
    TqxConnection* Transaction() const { return fTransaction ? fTransaction : fDatabase; }
    void SetTransaction(TqxConnection* value) { fTransaction = value ? value : fDatabase; }
    // The platform transaction given by the caller; the layers then stay off.
    TFbTransaction* Enginetransaction() const { return TFbQuery::Transaction(); }
    void SetEnginetransaction(TFbTransaction* t);
    TqxConnection* OldTransactionalDatabase() const { return oldTransactionalDatabase; }
    // Points the statement at its transaction database when that differs.
    void switchToTransactionDatabase();

    // ---- text, counters, names -----------------------------------------------------
    const UString& sqlText() const { return SQL().Text(); }
    void setSqlText(const UString& text) { SQL().SetText(text); }
    int recordCount() const;
    int RowsAffected() const;
    int RecNo() const { return fRecNo; }
    bool isSelect() const { return fisselect; }
    bool isReturning() const { return fisReturning; }
    // Owner chain of the statement for log texts ("MainFrm" for a statement
    // of the main window); the statement's own name comes after it.
    void SetOwnerName(UString ownerName) { fOwnerName = std::move(ownerName); }
    UString getSenderName() const;
    UString getSqlAndParams();
    int getParameterIndexByName(const UString& paramName);
    int fieldIndex(const UString& name) const;
    // Writes the rows as tab-separated UTF-8 text; answers the row count.
    int saveToTsvFile(const UString& tsvFn);

    bool ParamsCheck() const { return FParamsCheck; }
    void SetParamsCheck(bool v) { FParamsCheck = v; }
    bool directParamsCheck() const { return FdirectParamsCheck; }
    void SetdirectParamsCheck(bool) { FdirectParamsCheck = false; }
    bool ProvideDbPlatformIndependency() const { return fProvideDbPlatformIndependency; }
    void SetProvideDbPlatformIndependency(bool v) { fProvideDbPlatformIndependency = v; }
    bool IsStoredProc() const { return FIsStoredProc; }
    void SetIsStoredProc(bool v) { FIsStoredProc = v; }
    bool StoredProcReadOnlyTrans() const { return FStoredProcReadOnlyTrans; }
    void SetStoredProcReadOnlyTrans(bool v) { FStoredProcReadOnlyTrans = v; }
    int MaxBlobSize() const { return 0; }
    void SetMaxBlobSize(int) {}
    // Stored only.
    int bufferchunks() const { return fBufferChunks; }
    void SetBufferchunks(int v) { fBufferChunks = v; }
    bool qoAutoCommit() const { return fqoAutoCommit; }
    void SetqoAutoCommit(bool v) { fqoAutoCommit = v; }
    bool qoStartTransaction() const { return fqoStartTransaction; }
    void SetqoStartTransaction(bool v) { fqoStartTransaction = v; }
    // Result fields of the last open with ProvideDbPlatformIndependency.
    const TstructList& ParsedFields() const { return parsedFields; }
    const UString& LastParsedFieldsStr() const { return fLastParsedFieldsStr; }
    // Each parameter named like a field of the dataset takes its value.
    void autoFillParams(const TDataSet* DS);

    // Called before and after every move; setting the flag stops the move.
    std::function<void(TqxSQL& sender, bool& abort)> OnBeforeDataRowChange;
    std::function<void(TqxSQL& sender)> OnAfterDataRowChange;

    // ---- batch input and output (db/qx_batch.cpp) -----------------------------------
    // Runs the statement once per row of the file; answers the executions.
    int batchinput(TQXInputDelimitedFile& InputObject);
    // Opens the statement and hands every row to the output object.
    void BatchOutput(TQXBatchOutput& OutputObject);

    // ---- provider support ----------------------------------------------------------
    // Key fields answered to the provider when not empty (";"-separated).
    void SetPSGetKeyFieldsValue(const UString& text) { fPSGetKeyFieldsValue = text; }
    bool paramscleared() const { return fparamscleared; }
    void setParamscleared(bool v) { fparamscleared = v; }
    TDataSet& PSDataSet() override { return *this; }
    UString PSGetTableName() override;
    UString PSGetKeyFields() override;
    void PSStartTransaction() override;
    void PSEndTransaction(bool commit) override;
    int PSExecuteStatement(const UString& sql, TFbParams& params) override;
    int PSExecuteStatement(const UString& sql, TFbParams& params, std::unique_ptr<TDataSet>& resultSet) override;
    // The execution itself inside a write layer (run on a temporary statement).
    int PSExecuteStatementProc(const UString& sql, TFbParams& params);
    int PSExecuteStatementProc(const UString& sql, TFbParams& params, bool openResult);

    // ---- for the connection --------------------------------------------------------
    // The database is going away: forget it and every layer on it (back to
    // the database the statement had before a transaction database took
    // over), then OnDatabaseGone(true) when it was the statement's database.
    void DatabaseDestroyed(TqxConnection* db);
    // The database disconnects: OnDatabaseGone(false), before the statement closes.
    void DatabaseDisconnecting();
    // Told when a database of the statement disconnects (false) or is
    // destroyed (true); the query holding the statement closes.
    std::function<void(bool destroyed)> OnDatabaseGone;
    // The connection disconnects: end this statement's layer.
    void EndLayerAtDisconnect();

protected:
    void OpenCursor() override;
    void InternalOpen() override;
    void CloseCursor() override;
    virtual void sqlStrChanged();

private:
    void releaseOwnLayerAfterFailure();
    void forgetDatabase(TqxConnection* db);
    void initStatement(TqxConnection* owner);

    int fNumberOfRecords = 0;
    int fBufferChunks = 0;
    bool fqoAutoCommit = false;
    bool fqoStartTransaction = false;
    bool fparamscleared = false;
    bool fisselect = false;
    bool fisReturning = false;
    int fRecNo = -1;
    bool FParamsCheck = false;
    bool FdirectParamsCheck = false;
    TqxTrLayer ftransactionLayerOwner = qxtrl_none;
    TFbTransaction* fTransactonLayer = nullptr;
    bool FIsStoredProc = false;
    bool FStoredProcReadOnlyTrans = false;
    TqxConnection* fDatabase = nullptr;
    TFbSqlStrings::ChangeEvent FInheritedSqlOnChangeEvent;
    TqxConnection* fTransaction = nullptr;
    TstructList parsedFields;
    UString fLastParsedFieldsStr;
    UString fLastSqlStr;
    bool fProvideDbPlatformIndependency = false;
    TqxConnection* oldTransactionalDatabase = nullptr;
    UString fOwnerName;
    bool fDestroying = false;
    UString fPSGetKeyFieldsValue;
    // The text's kind, worked out once per text change (and database).
    bool fTextClassified = false;
    bool fTextIsSelect = false;
    TqxConnection* fClassifiedFor = nullptr;
};

}  // namespace qx
