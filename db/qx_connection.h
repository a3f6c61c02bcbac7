// The suite's database connection: one-call configuration, per-driver
// helper objects (SQL parser, structure information, server utilities),
// transactions with a log stack and a shared internal read transaction,
// registration in the LOCKUSER table, and operation logging switched on by
// marker files beside the program.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "db/qx_connect_settings.h"
#include "dbinfo/qx_db_structure_info.h"
#include "platform/fbclient/fbclient.h"
#include "platform/stringlist.h"
#include "sql/sql_field_props.h"

namespace qx {

class TsqlParser;
class TqxLogger;
class TqxDurationMeter;
class TqxDbServerUtils;
class TqxSQL;
class TActivationListener;

enum TqxDbDriver { QxDbFirebird, qxDbMySQl };
enum TqxDbLogMode { qxDlmNone, qxDlmSqlPerformance, qxDlmSqlDebug, qxDlmManual };
enum TqxTransactionIsolationLevel {
    QxTrReadCommitted,
    QxTrRepeatableRead,
    QxTrDirtyRead,
    QxTrSerializable,
    QxTrCustom
};
enum TqxAutoCreateAndAddKeyFieldsMode { qxKfNone, qxKfAddKeyFields, qxKfCreateAndAddKeyFields };
enum TqxDurationMeterActivitie { dmValidateParameters };
using TqxDurationMeterActivities = std::set<TqxDurationMeterActivitie>;
enum TqxTransactionDatabaseRelation { QxSelfcopiedfromthis, qxSelfCopiedToThis };
enum TDebugDbOperationKind { dbopUnknown, dbopOpenSql, dbopExecSql };

// Shows the error message box of the lock-user registration. The program
// installs the window layer's message box here; without one the text goes
// to standard error. `cause` is the database error the text reports, when
// there is one (its error codes tell its kind); nullptr otherwise.
using TqxDbErrorMessageHandler = std::function<void(UStringView text, const std::exception* cause)>;
void SetDbErrorMessageHandler(TqxDbErrorMessageHandler handler);
// A handler that looks at the text alone.
void SetDbErrorMessageHandler(std::function<void(UStringView text)> handler);
void SetDbErrorMessageHandler(std::nullptr_t);
void ShowDbErrorMessage(UStringView text, const std::exception* cause = nullptr);

// Remembers one dataset record by the texts of its field values.
class TqxBookmark {
public:
    explicit TqxBookmark(TDataSet* ds) : DS(ds) {}
    // One "name=value" CR LF per field for an open dataset; empty otherwise.
    UString getDataValuesStr() const;

    TDataSet* DS;
    StringList dataValues;
};

class TqxConnection : public TFbConnection {
public:
    TqxConnection();
    ~TqxConnection() override;

    UStringView ClassName() const override { return u"TqxConnection"; }

    // Closes the connection and configures it for the driver; never opens it.
    void initConnection(TqxDbDriver databaseDriver, const UString& databaseFile, const UString& userName,
                        const UString& password, const UString& charSet,
                        TqxTransactionIsolationLevel TransactionIsolationLevel,
                        std::unique_ptr<TqxDbServerSpecificConnectSettings> iserverspeccon);

    void SetConnected(bool value) override;
    // After the component's properties are in place: the default settings.
    virtual void Loaded() { createDefaultConnectSettings(); }

    // ---- properties ---------------------------------------------------------
    TqxTransactionIsolationLevel TransactionIsolationLevel() const { return fTransactionIsolationLevel; }
    void SetTransactionIsolationLevel(TqxTransactionIsolationLevel v) { fTransactionIsolationLevel = v; }
    UString databaseName() { return GetdatabaseName(); }
    void setDatabaseName(const UString& name) { SetdatabaseName(name); }
    UString DBName() { return GetdatabaseName(); }
    int sqldialect() const { return fSqlDialect; }
    void setSqldialect(int v) { fSqlDialect = v; }
    TqxDbStructureInfo* DbStructureInfo() const { return fDbStructureInfo.get(); }
    TqxDbServerUtils* ServerUtils() const { return fServerUtils.get(); }
    bool KeepConnection() const { return false; }
    void SetKeepConnection(bool v) { FKeepConnection = v; }
    TqxDbLogMode LogOperations() const { return fLogOperations; }
    UString LogFileName() { return GetLogFileName(); }
    void setLogFileName(const UString& fn) { SetLogFileName(fn); }
    TqxAutoCreateAndAddKeyFieldsMode AutoCreateAndAddKeyFieldsMode() const { return fAutoCreateAndAddKeyFieldsMode; }
    void SetAutoCreateAndAddKeyFieldsMode(TqxAutoCreateAndAddKeyFieldsMode v) { fAutoCreateAndAddKeyFieldsMode = v; }
    const TqxDurationMeterActivities& DurationMeterActivities() const { return fDurationMeterActivities; }
    void SetDurationMeterActivities(TqxDurationMeterActivities v) { fDurationMeterActivities = std::move(v); }
    bool DoNtLockDatabase() const { return FDoNtLockDatabase; }
    void SetDoNtLockDatabase(bool v) { FDoNtLockDatabase = v; }
    // Writing true starts a transaction; writing false does nothing.
    void SetInTransaction(bool value);
    std::int32_t lockUserId() const { return fLockUserId; }
    bool AutoDisableParamsCheckOnDatasets() const { return fAutoDisableParamsCheckOnDatasets; }
    void SetAutoDisableParamsCheckOnDatasets(bool v) { fAutoDisableParamsCheckOnDatasets = v; }
    std::function<void(const StringList&)> OnTransactionLogStackChange;
    TqxDbServerSpecificConnectSettings* ConnectSettings() const { return fConnectSettings.get(); }
    void SetConnectSettings(std::unique_ptr<TqxDbServerSpecificConnectSettings> value);
    TsqlParser* sqlParser() const { return parser.get(); }
    TqxDbDriver ActDatabaseDriver() const { return fActDatabaseDriver; }
    bool DatabaseIsCloned() const { return databaseisCloned; }
    TqxLogger* Logger() const { return fLogger.get(); }
    TqxDurationMeter* DurationMeter() const { return durationMeter.get(); }
    const TqxFieldStructures& fieldStructures() const { return ffieldstructures; }
    // The connection's temporary tables (and views, external and virtual
    // tables); nil while disconnected. Read from the catalogue when first
    // asked for after a connect: nothing of the connect itself needs it.
    Ttemptablelist* temporaryTables() const;
    std::int32_t internalReadTransactionDependencyCount() const { return finternalReadTransactionDependencyCount; }
    TFbTransaction* InternalReadTransaction() const { return internalReadTransaction; }

    // ---- virtual operations ---------------------------------------------------
    virtual void SetLogOperations(TqxDbLogMode value) { fLogOperations = value; }
    virtual UString GetLogFileName();
    virtual void SetLogFileName(const UString& value);
    virtual void createSqlParserForDriver();
    virtual void createDbStructureInfoForDriver();
    virtual void createServerUtilsForDriver();
    virtual UString GetdatabaseName();
    virtual void SetdatabaseName(const UString& value);
    virtual void saveDataSetPositions(std::vector<std::unique_ptr<TqxBookmark>>& bookmarks);
    virtual void restoreDataSetPositions(std::vector<std::unique_ptr<TqxBookmark>>& bookmarks);
    virtual TqxDbDriver getDbDriverByName(const UString& name);
    virtual TqxTransactionIsolationLevel getIsolationLevelByName(const UString& name);
    virtual bool needDebugLog();
    virtual bool validateParameters() { return true; }
    virtual bool needPerformanceLog();
    virtual void debugLog(const UString& logStr, const UString& senderName, TDebugDbOperationKind kind);
    virtual void performanceLog(std::int64_t deltaTicks, std::int64_t detaPerfCounter, const UString& logStr);
    virtual TqxConnection* CloneWithoutConnect(TqxConnection* iConnection);

    // ---- SQL text analysis ----------------------------------------------------
    bool isSelectSql(const UString& sqlStr);
    bool isDDLSql(const UString& sqlStr);
    bool isDDLSqlWithoutComments(const UString& sqlStr);
    UString removeConstantsAndComments(const UString& sqlStr);
    UString removeCommentsAndStringConstantsFromSql(const UString& sqlStr);
    // Clears the list, then the parameter-parser commands of the text.
    void fillParamParserCommandsBySqlStr(const UString& sqlStr, StringList& paramParserCommands);
    // The display texts of the descriptions, each followed by CR LF.
    UString getParamDatasForDisplay(const TParamDataList& paramDatas);
    // Parses the text, copies its result fields into the list and answers
    // the text for the database product; empty without a parser.
    UString getSqlForDbPlatform(const UString& sqlStr, TstructList& parsedFields);
    // The clause fragments of a SELECT; all empty without a parser.
    void getSelectSqlFragments(const UString& sqlStr, UString& selectFields, UString& fromAndJoin, UString& where,
                               UString& groupBy, UString& orderBy);
    // The parser's result-field text of the last parse.
    UString getParsedFieldsStr();

    // ---- information -----------------------------------------------------------
    void GetTableNames(StringList& list, bool includeSystemTables);
    void GetDatabaseVersions(std::int32_t& ODSmajor, std::int32_t& ODSminor);
    double GetDatabaseVersions();
    std::int32_t getMaxRecordCountOfSql(const UString& sqlStr);
    UString getConnectionDatas();
    TqxConnection* GetReadOrWriteDatabaseFromSql(const UString&, bool) { return this; }

    // ---- copies, scripts and direct statements ---------------------------------
    TqxConnection* Clone(TqxConnection* iConnection = nullptr);
    bool executeScript(UString sqlStr, UChar commandTerminator, bool ContinueOnError,
                       bool useTransactionForEachCommand);
    void Execute(const UString& isql) { ExecuteDirect(isql); }
    void ExecuteDirect(const UString& isql);

    // ---- transactions -------------------------------------------------------------
    int startTransaction(bool noexit, const UString& logItem);
    int startTransaction(const UString& PositionlogItem) { return startTransaction(true, PositionlogItem); }
    int startTransactionQx(bool noexit, const UString& logItem) { return startTransaction(noexit, logItem); }
    int startTransactionQx(const UString& PositionlogItem) { return startTransactionQx(true, PositionlogItem); }
    int startTransactionQxIfNotInTransaction(bool noexit, const UString& logItem);
    int startTransactionQxIfNotInTransaction(const UString& PositionlogItem)
    {
        return startTransactionQxIfNotInTransaction(true, PositionlogItem);
    }
    void commit();
    void commitAllTransactions();
    void commitRetaining();
    void commitRetainingQx() { commitRetaining(); }
    void rollback();
    void rollbackRetaining();
    void rollbackRetainingQx() { rollback(); }
    void CommitXE4benNemCsinalSemmit() {}
    void RollbackRetainingXE4benNemCsinalSemmit() {}
    UString getTransactionLogStackAsString() const;
    const StringList& transactionLogStack() const { return fTransactionLogStack; }
    // A new transaction owned by the connection, not started.
    TFbTransaction* CreateAndGetTransaction(bool readonly);
    // Frees a transaction made by CreateAndGetTransaction.
    void FreeTransaction(TFbTransaction* t);
    void IncreaseInteralCursorDepCount() { ++finternalReadTransactionDependencyCount; }
    void DecreaseInteralCursorDepCount();
    void addTransactionDatabase(TqxConnection* iTransactionDatabase);
    bool ThisDatabaseCopiedFromSelf(TqxConnection* idatabase) const;
    bool SelfCopiedFromThisDatabase(TqxConnection* iDatabase) const;
    // The internal read transaction: uses it (made and started when missing).
    TFbTransaction* AcquireInternalReadTransaction();
    // Forgets a transaction database that is going away.
    void RemoveTransactionDatabase(TqxConnection* t);

    // ---- lock users and operation log ----------------------------------------------
    void UpdateLockUserPlomekUsername();
    void Log(const UString& logStr);
    void Log(const UString& logStr, std::int64_t deltaTicks, std::int64_t detaPerfCounter);
    void logCheckPoint(TqxDbLogMode newLogOperationMode, const UString& logStr);
    void LogTransactionLogStack();
    void SaveDurationMeterToFile(const UString& fn);
    // Marker files beside the program that switch logging on.
    static UString ReplaceExtension(const UString& fileName, const UString& newExt);

    // The statements attached to this connection (the layer's own kind).
    void RegisterStatement(TqxSQL* s);
    void UnregisterStatement(TqxSQL* s);

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    void createDefaultConnectSettings();

    // Creates or completes the lock tables; another connection doing the
    // same at the same moment is no failure.
    void prepareLockTables();
    // This connection's LOCKUSER row.
    void registerLockUser();
    void removeLockUser();
    // Removes the LOCKUSER rows (and their LOCK rows) that connections of
    // this program on this computer left behind when their process ended
    // without disconnecting: rows whose attachment (MONATTID) the server no
    // longer has.
    void removeDeadLockUsers();
    void switchLogByMarkerFiles();
    UString debugItem(const UString& text) const;
    UString performanceItem(std::int64_t deltaTicks, std::int64_t detaPerfCounter, const UString& text) const;
    void pushLogStack(const UString& logItem);
    void popLogStack();

    std::unique_ptr<TsqlParser> parser;
    std::unique_ptr<TqxDurationMeter> durationMeter;
    int fSqlDialect = 3;
    TqxTransactionIsolationLevel fTransactionIsolationLevel = QxTrReadCommitted;
    std::map<TqxConnection*, TqxTransactionDatabaseRelation> fdatabasetransactions;
    bool FDoNtLockDatabase = false;
    bool FKeepConnection = true;
    bool ffirstconnect = true;
    std::int32_t fLockUserId = 0;
    // This connection's own INSERT of its LOCKUSER row succeeded.
    bool fLockUserRowInserted = false;
    std::unique_ptr<TqxDbStructureInfo> fDbStructureInfo;
    std::unique_ptr<TqxDbServerUtils> fServerUtils;
    std::unique_ptr<TqxDbServerSpecificConnectSettings> fConnectSettings;
    TqxAutoCreateAndAddKeyFieldsMode fAutoCreateAndAddKeyFieldsMode = qxKfCreateAndAddKeyFields;
    TqxDurationMeterActivities fDurationMeterActivities;
    TqxDbLogMode fLogOperations = qxDlmNone;
    std::unique_ptr<TqxLogger> fLogger;
    StringList fTransactionLogStack;
    TqxDbDriver fActDatabaseDriver = QxDbFirebird;
    bool fAutoDisableParamsCheckOnDatasets = false;
    bool fAutoMadeConnectionSettings = false;
    bool MyAppWasFirst = true;
    bool MyAppWasFirstorNot = true;
    std::unordered_map<UString, StringList> paramContainer;
    TqxFieldStructures ffieldstructures;
    mutable std::unique_ptr<Ttemptablelist> gtemporarytables;
    mutable bool fTemporaryTablesDue = false;  // connected, the list not read yet
    bool databaseisCloned = false;
    std::int32_t finternalReadTransactionDependencyCount = 0;
    TFbTransaction* internalReadTransaction = nullptr;

private:
    std::vector<std::unique_ptr<TFbTransaction>> fOwnedTransactions;
    std::vector<std::unique_ptr<TqxConnection>> fOwnedCopies;
    std::vector<TqxSQL*> fStatements;
    TqxConnection* fCopiedFrom = nullptr;
    bool fDestroying = false;
    // The internal read transaction object between two uses (not started).
    TFbTransaction* fSpareReadTransaction = nullptr;
    // A level was still open when the connection disconnected.
    bool fLeftInTransactionAtDisconnect = false;
};

}  // namespace qx
