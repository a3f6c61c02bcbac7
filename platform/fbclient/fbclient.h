// Firebird data access: connection, transactions and queries over the
// Firebird 3 client (libfbclient, OO API).
//
// TFbConnection   one attachment; a name=value parameter list reaches the
//                 client at connect.
// TFbTransaction  one Firebird transaction with nested levels as save points.
// TFbQuery        one SQL text with named parameters; opens a forward-only
//                 cursor or executes a command; keeps its prepared statement
//                 while the text does not change.
//
// Texts cross into the client in the connection's character set (the
// "CharacterSet" parameter, e.g. WIN1250) and come back as UTF-16.
// Every server error raises EFbError with the server's message lines.
//
// Objects refer to each other by plain pointers; nobody owns anybody.
// Destroying a connection disconnects it and detaches its transactions and
// datasets (their Connection() becomes nullptr). Destroying a query or a
// transaction detaches it from its connection. A transaction destroyed
// while active is rolled back.
//
// The virtual operations are the hooks a layer above overrides (connect and
// disconnect steps, opening and closing, moving, preparing); each override
// calls the base operation for the work itself. A derived connection should
// disconnect in its own destructor: the base destructor runs only the base
// DoDisconnect, and the datasets it closes then must not call back into the
// half-destroyed derived object.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/fbclient/fields.h"
#include "platform/fbclient/variant.h"
#include "platform/stringlist.h"

namespace qx {

class TFbConnection;
class TFbTransaction;
class TFbQuery;

// A failure reported by the Firebird client or server. Message(): the
// server's message lines joined by CR LF.
class EFbError : public EDatabaseError {
public:
    EFbError(UString message, long gdsCode, int sqlCode, std::string sqlState);
    // The first ISC error code of the status vector (e.g. 335544665 for a
    // unique key violation); 0 for errors of this library itself.
    long ErrorCode() const { return fGdsCode; }
    int SqlCode() const { return fSqlCode; }
    const std::string& SqlState() const { return fSqlState; }
    // Whether any code of the status vector equals `gdsCode`.
    bool HasCode(long gdsCode) const;
    std::vector<long>& Codes() { return fCodes; }
    const std::vector<long>& Codes() const { return fCodes; }
    // The operating system's error number the status vector names (errno,
    // e.g. ECONNREFUSED or ENOENT); 0 when it names none.
    int OsError() const { return fOsError; }
    void SetOsError(int code) { fOsError = code; }

private:
    long fGdsCode;
    int fOsError = 0;
    int fSqlCode;
    std::string fSqlState;
    std::vector<long> fCodes;
};

// The Firebird error `e` is, or carries as its nested cause (an error
// raised by std::throw_with_nested while handling it), looked for from
// the outside in; nullptr when there is none. The result lives as long as
// `e`.
const EFbError* FindFbError(const std::exception& e);

// ---- options ----------------------------------------------------------------

enum TFbIsolation {
    xiUnspecified,     // read committed
    xiDirtyRead,       // Firebird has none: read committed
    xiReadCommitted,   // read committed, record version
    xiRepeatableRead,  // snapshot (concurrency)
    xiSnapshot,        // snapshot (concurrency)
    xiSerializible     // snapshot table stability (consistency)
};

enum TFbDisconnectAction { xdNone, xdCommit, xdRollback };

// Transaction options. A transaction takes a copy of its connection's
// TxOptions when it is created on, or moved to, the connection; change them
// on the transaction afterwards.
struct TFbTxOptions {
    TFbIsolation Isolation = xiReadCommitted;
    bool ReadOnly = false;
    // StartTransaction on an active transaction opens a save point; without
    // it that raises.
    bool EnableNested = true;
    // A query whose transaction is not active starts it (AutoStart) and ends
    // it (AutoCommit: commit after a command / AutoStop: commit when the
    // cursor closes). With AutoStart off such a query raises instead.
    bool AutoStart = true;
    bool AutoStop = true;
    bool AutoCommit = true;
    // What disconnecting does with a transaction still active (xdNone
    // counts as xdCommit: the client cannot detach with open transactions).
    TFbDisconnectAction DisconnectAction = xdCommit;
};

// Lock handling of the connection's transactions. LockWait false: a lock
// conflict is reported at once (Firebird "no wait"); true: wait for it.
struct TFbUpdateOptions {
    bool LockWait = false;
    // Stored only (no live editing here).
    bool RequestLive = true;
    bool ReadOnly = false;
    bool UpdateModeKeyOnly = false;
    bool CountUpdatedRecords = true;
};

struct TFbResourceOptions {
    bool KeepConnection = true;  // stored only
    // Opening or executing on a closed connection connects it first
    // (through the virtual SetConnected); off: it raises.
    bool AutoConnect = true;
    // Turn ":NAME" into parameters (off: the text goes to the server as is).
    bool ParamCreate = true;
    // Stored only.
    bool MacroCreate = false;
    bool MacroExpand = false;
    bool EscapeExpand = false;
    bool DirectExecute = true;
};

enum TFbFetchMode { fmOnDemand, fmAll };

struct TFbFetchOptions {
    TFbFetchMode Mode = fmOnDemand;  // rows are always fetched on demand
    bool AutoClose = true;           // the server cursor closes at the end of data
    int RowsetSize = 50;             // stored only
    bool Unidirectional = true;      // always forward-only
};

struct TFbFormatOptions {
    bool DataSnapCompatibility = false;  // stored only
};

enum TFbParamBindMode { pbByName, pbByNumber };  // parameters always bind by name here

// The process-wide silent mode of the data access library (no wait cursor,
// no dialogs of its own). This library never shows anything: stored only.
void SetFbSilentMode(bool value);
bool FbSilentMode();

// ---- parameters -----------------------------------------------------------

// One named parameter. It has a storage type (ftUnknown until it gets one),
// a value and a bound flag.
//
// SetValue keeps a type once the parameter has one (the value is converted
// when the statement runs: a number given to an ftString parameter goes to
// the server as text; a text given to a numeric parameter goes as text and
// the server converts it, "conversion error from string" when it cannot);
// an untyped parameter takes the type of the value (Integer -> ftInteger,
// Int64 -> ftLargeint, Double -> ftFloat, Boolean -> ftBoolean, String ->
// ftString, Date -> ftDateTime, Bytes -> ftBlob, Decimal -> ftFMTBcd; null
// leaves it untyped). NUMERIC parameters go to the server scaled, never as a double.
// The typed setters (SetAsInteger, ...) set their own type. A parameter
// that never got a value goes to the server as NULL.
class TFbParam {
public:
    explicit TFbParam(UString name) : fName(std::move(name)) {}

    const UString& Name() const { return fName; }
    TFieldType DataType() const { return fDataType; }
    void SetDataType(TFieldType t) { fDataType = t; }
    bool Bound() const { return fBound; }
    void SetBound(bool v) { fBound = v; }
    bool IsNull() const { return fValue.IsNull(); }

    const Variant& Value() const { return fValue; }
    void SetValue(const Variant& v);
    void SetValue(Variant&& v);
    // SetValue(Variant(text)), reusing the room of a text held before.
    void SetText(UStringView v);
    // Value := null; the type stays.
    void Clear();

    // The value as text (empty for null).
    UString AsString() const { return fValue.AsString(); }
    UString Text() const { return fValue.AsString(); }
    std::int32_t AsInteger() const { return fValue.AsInteger(); }
    double AsFloat() const { return fValue.AsFloat(); }
    bool AsBoolean() const { return fValue.AsBoolean(); }
    TDateTime AsDateTime() const { return fValue.AsDateTime(); }

    // Each sets the type named (a string setter keeps ftFixedChar,
    // ftWideString, ftFixedWideChar and the memo types) and the value.
    void SetAsString(UStringView v);
    void SetAsWideString(UStringView v);
    void SetAsSmallInt(int v);
    void SetAsInteger(std::int32_t v);
    void SetAsLargeInt(std::int64_t v);
    void SetAsFloat(double v);
    void SetAsBCD(double v);
    void SetAsFMTBCD(double v);
    void SetAsBoolean(bool v);
    void SetAsDate(TDateTime v);
    void SetAsTime(TDateTime v);
    void SetAsDateTime(TDateTime v);
    void SetAsSQLTimeStamp(TDateTime v);
    void SetAsMemo(UStringView v);
    void SetAsBlob(std::string bytes);

private:
    // Sets the type, the value and the bound flag together.
    void Assign(TFieldType type, Variant value);

    UString fName;
    TFieldType fDataType = ftUnknown;
    Variant fValue;
    bool fBound = false;
};

class TFbParams {
public:
    TFbParams() : fVersion(NewVersion()) {}
    TFbParams(TFbParams&& other) noexcept : fItems(std::move(other.fItems)), fVersion(NewVersion())
    {
        other.fVersion = NewVersion();
    }
    TFbParams& operator=(TFbParams&& other) noexcept
    {
        fItems = std::move(other.fItems);
        fVersion = NewVersion();
        other.fVersion = NewVersion();
        return *this;
    }

    int Count() const { return static_cast<int>(fItems.size()); }
    TFbParam& operator[](int index);  // raises for an index outside the list
    const TFbParam& operator[](int index) const;
    TFbParam& Items(int index) { return (*this)[index]; }
    // Name compared ignoring case; nullptr when none.
    TFbParam* FindParam(UStringView name);
    // FindParam, raising EDatabaseError "Parameter 'NAME' not found".
    TFbParam& ParamByName(UStringView name);
    TFbParam& Add(UString name);
    void Clear()
    {
        fItems.clear();
        fVersion = NewVersion();
    }
    // Changes whenever parameters join or leave the list (no two lists, and
    // no two states of one list, share a number): a statement that found
    // its parameters by name once looks again only when it changed.
    unsigned long long Version() const { return fVersion; }

private:
    static unsigned long long NewVersion();
    std::vector<std::unique_ptr<TFbParam>> fItems;
    unsigned long long fVersion;
};

// ---- transaction ------------------------------------------------------------

class TFbTransaction {
public:
    explicit TFbTransaction(TFbConnection* connection = nullptr);
    virtual ~TFbTransaction();
    TFbTransaction(const TFbTransaction&) = delete;
    TFbTransaction& operator=(const TFbTransaction&) = delete;

    const UString& Name() const { return fName; }
    void SetName(UString name) { fName = std::move(name); }

    TFbConnection* Connection() const { return fConnection; }
    // Moving an active transaction to another connection raises.
    void SetConnection(TFbConnection* connection);
    TFbTxOptions& Options() { return fOptions; }
    const TFbTxOptions& Options() const { return fOptions; }

    // Some level is open.
    bool Active() const { return fLevel > 0; }
    // 0 when not active, 1 for the transaction itself, 2 and more for save points.
    int NestingLevel() const { return fLevel; }

    // Starts the transaction; on an active one opens a save point (with
    // Options().EnableNested, else raises). Connects a closed connection
    // when its ResourceOptions().AutoConnect is on.
    void StartTransaction();
    // End the innermost level: a save point is released (commit) or undone
    // and released (rollback); the outer level commits or rolls back the
    // Firebird transaction. Nothing happens when not active.
    void Commit();
    void Rollback();
    // Like Commit/Rollback, but the outer level stays open with the same
    // Firebird transaction (commit/rollback retaining).
    void CommitRetaining();
    void RollbackRetaining();

    // Called once when this object is destroyed. `key` identifies the
    // listener for RemoveFreeNotification.
    void AddFreeNotification(const void* key, std::function<void(TFbTransaction*)> listener);
    void RemoveFreeNotification(const void* key);

    struct Impl;
    Impl& impl() { return *fImpl; }

private:
    friend class TFbConnection;
    void EndAll(bool commit);  // ends every level (disconnect)

    UString fName;
    TFbConnection* fConnection = nullptr;
    TFbTxOptions fOptions;
    int fLevel = 0;
    std::unique_ptr<Impl> fImpl;
    std::vector<std::pair<const void*, std::function<void(TFbTransaction*)>>> fFreeListeners;
};

// ---- connection -------------------------------------------------------------

// Connection parameters (names compare ignoring case):
//   DriverID / driver name   "FB" (Firebird). "MySQL" is accepted here and
//                            fails at connect: this system has no MySQL client.
//   Database       file path, or "host:path", "host/port:path". A path without
//                  a host opens the file in-process with the embedded engine
//                  (see tests/test_support/firebird_test_db.h for the setup).
//   Server, Port   put in front of Database as "Server/Port:" when given.
//   User_Name, Password, RoleName
//   CharacterSet   the connection's character set (e.g. WIN1250, UTF8);
//                  empty: NONE (texts cross as code page 1250 bytes).
//   SQLDialect     1 or 3 (default 3)
//   OpenMode       "Open" (default), "Create" (makes a new database file),
//                  "OpenOrCreate"
//   PageSize       page size when creating
//   ForcedWrites   "False" when creating: the new database writes without
//                  waiting for the disk (for throw-away databases)
//   SessionTimeZone  the time zone of the session on a 4.0 or newer server
//                  (see SessionTimeZone below); empty: the machine's zone
//   IBAdvanced     ";"-separated name=value entries; "Config=<firebird.conf
//                  lines>" passes per-connection configuration to the client
//                  (e.g. "Config=WireCompression=false"). Other names raise at
//                  connect.
// Other entries (such as "Protocol") are ignored.
class TFbConnection {
public:
    TFbConnection();
    virtual ~TFbConnection();
    TFbConnection(const TFbConnection&) = delete;
    TFbConnection& operator=(const TFbConnection&) = delete;

    virtual UStringView ClassName() const { return u"TFbConnection"; }
    const UString& Name() const { return fName; }
    void SetName(UString name) { fName = std::move(name); }

    StringList& Params() { return fParams; }
    const StringList& Params() const { return fParams; }
    const UString& DriverName() const { return fDriverName; }
    void SetDriverName(UString name) { fDriverName = std::move(name); }
    bool LoginPrompt() const { return fLoginPrompt; }  // stored only: never prompts
    void SetLoginPrompt(bool v) { fLoginPrompt = v; }
    // Named connection definitions are not supported: stored only, empty by default.
    const UString& ConnectionDefName() const { return fConnectionDefName; }
    void SetConnectionDefName(UString v) { fConnectionDefName = std::move(v); }

    TFbTxOptions& TxOptions() { return fTxOptions; }
    TFbUpdateOptions& UpdateOptions() { return fUpdateOptions; }
    TFbResourceOptions& ResourceOptions() { return fResourceOptions; }
    const TFbTxOptions& TxOptions() const { return fTxOptions; }
    const TFbUpdateOptions& UpdateOptions() const { return fUpdateOptions; }
    const TFbResourceOptions& ResourceOptions() const { return fResourceOptions; }

    // ---- connecting ------------------------------------------------------
    bool Connected() const;
    // true: DoConnect when not connected; false: DoDisconnect when connected.
    virtual void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    // The character set in effect ("CharacterSet", upper-cased; "NONE" when empty).
    UString CharacterSet() const;
    // The attachment's SQL dialect (from "SQLDialect").
    int SqlDialect() const;

    // ---- the server ------------------------------------------------------------
    // Learnt at connect: the server's version text (e.g. "LI-V4.0.7.3271
    // Firebird 4.0") and its major and minor number (0 while not connected).
    const UString& ServerVersion() const { return fServerVersion; }
    int ServerMajorVersion() const { return fServerMajor; }
    int ServerMinorVersion() const { return fServerMinor; }
    // How many statements were prepared on the server through this
    // connection's queries since it was made (a statement a query takes up
    // again from its kept ones does not count).
    unsigned long long PreparedStatements() const;
    // A server of version 4.0 or newer has data types this client (3.0) does
    // not know. The attach asks the session to hand them over in types the
    // client knows, and to use a deliberately chosen time zone (attach
    // parameters that older servers and the 3.0 engine pass over):
    //   NUMERIC/DECIMAL(19..38, s), INT128  -> VARCHAR: the value's exact
    //       digits as text; a query tells such columns and parameters from
    //       text ones when it is prepared, and gives them exact-decimal fields
    //       and parameter kinds of all 38 digits (and INT128's 39)
    //   DECFLOAT(16), DECFLOAT(34)          -> VARCHAR: the value's exact digits
    //       as text (e.g. "1.234567890123456", "1E+300"); parameters as text
    //   TIME / TIMESTAMP WITH TIME ZONE     -> TIME / TIMESTAMP: the local time
    //       of the session's time zone
    // The session's time zone is the "SessionTimeZone" parameter when given,
    // else the machine's zone (MachineTimeZoneName). Empty for older servers.
    // A zone the server does not know fails the connect with an error that
    // names it (the server's error nested).
    const UString& SessionTimeZone() const { return fSessionTimeZone; }
    // With the parameter "ZonedTimesAsText" = 1, times with a time zone are
    // handed over instead as the server's text of the value with its own
    // offset or zone ("2026-10-25 02:30:00.0000 +02:00", "10:00:00.0000
    // UTC"), and parameters of those types are sent as such text: a value
    // keeps its instant also in the hour that repeats when daylight saving
    // ends.
    bool ZonedTimesAsText() const;
    // The statements that set the session's bindings in effect (without the
    // time zone); empty for older servers.
    std::vector<UString> BindingStatementsInEffect() const;
    // The machine's time zone by its IANA name: TZ when it names a zone (a
    // leading ":" or a zoneinfo path allowed), else /etc/localtime's link
    // target or /etc/timezone, "UTC" when the machine has none. Raises
    // EDatabaseError for a TZ that is no zone name (a POSIX rule text).
    static UString MachineTimeZoneName();

    // Closes every dataset of the connection (through its virtual SetActive;
    // errors of one dataset do not stop the others and are raised after).
    void ReleaseClients();

    // ---- transactions ------------------------------------------------------
    // The connection's default transaction: the one set with SetTransaction,
    // or an internal one. Queries without a transaction of their own use it.
    TFbTransaction* Transaction() const { return fTransaction; }
    void SetTransaction(TFbTransaction* t) { fTransaction = t; }
    TFbTransaction* UpdateTransaction() const { return fUpdateTransaction; }  // stored only
    void SetUpdateTransaction(TFbTransaction* t) { fUpdateTransaction = t; }
    TFbTransaction* DefaultTransaction() const;
    // The default transaction is active.
    bool InTransaction() const;
    // On the default transaction: a nested level when one is active.
    void StartTransaction();
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();

    // ---- cancelling -----------------------------------------------------------
    // Cancels the call another thread has under way on this attachment
    // (Firebird's cancel-operation call; safe from any thread). `abort`
    // also closes the client's side of the connection, which ends a call
    // that waits for a server that no longer answers; the attachment is
    // unusable after it. Answers false when there was nothing to cancel or
    // the request could not be sent; a disconnect under way is not
    // cancelled (false at once).
    bool CancelOperation(bool abort);

    // ---- direct execution ----------------------------------------------------
    // Runs one statement without parameters in the default transaction when
    // it is active, else in a transaction of its own that is committed at
    // once (rolled back on error). Answers the rows affected.
    int ExecSQL(UStringView sql);
    // The same with positional values for ":NAME" parameters in order of
    // first appearance.
    int ExecSQL(UStringView sql, const std::vector<Variant>& values);

    // ---- clients -------------------------------------------------------------
    int DataSetCount() const { return static_cast<int>(fDataSets.size()); }
    TFbQuery* DataSets(int index) const { return fDataSets.at(static_cast<std::size_t>(index)); }
    const std::vector<TFbTransaction*>& Transactions() const { return fTransactions; }

    // ---- text conversion in the connection's character set ------------------
    std::string EncodeText(UStringView text) const;
    UString DecodeText(std::string_view bytes) const;

    struct Impl;
    Impl& impl() const { return *fImpl; }

protected:
    // The physical connect: reads the parameters, attaches (or creates the
    // database). Raises EFbError (or EDatabaseError for a driver name other
    // than "FB"), leaving the connection closed.
    virtual void DoConnect();
    // The physical disconnect: closes the datasets still open, releases their
    // prepared statements, ends every active transaction by its
    // DisconnectAction (commit, or rollback when the commit fails), detaches.
    // The connection is closed afterwards even when a step failed; the first
    // error is raised at the end.
    virtual void DoDisconnect();

private:
    friend class TFbTransaction;
    friend class TFbQuery;
    void AttachDataSet(TFbQuery* q);
    void DetachDataSet(TFbQuery* q);
    void AttachTransaction(TFbTransaction* t);
    void DetachTransaction(TFbTransaction* t);
    void EnsureConnected();
    void ExecuteOn(TFbTransaction* t, UStringView sql);  // one statement, no parameters

    UString fName;
    StringList fParams;
    UString fDriverName = u"FB";
    bool fLoginPrompt = false;
    UString fConnectionDefName;
    TFbTxOptions fTxOptions;
    TFbUpdateOptions fUpdateOptions;
    TFbResourceOptions fResourceOptions;
    TFbTransaction* fTransaction = nullptr;
    TFbTransaction* fUpdateTransaction = nullptr;
    UString fServerVersion;
    int fServerMajor = 0;
    int fServerMinor = 0;
    UString fSessionTimeZone;
    void LearnServer(const UString& zone, const std::exception_ptr& zoneError);
    std::vector<TFbQuery*> fDataSets;
    std::vector<TFbTransaction*> fTransactions;
    std::unique_ptr<Impl> fImpl;
    std::unique_ptr<TFbTransaction> fInternalTransaction;
};

// ---- query ------------------------------------------------------------------

// The SQL text as a line list. Every change calls OnChange (the query
// installs its own handler at construction: it closes the query, drops the
// prepared statement and rebuilds the parameters from the text -- a
// parameter whose name is still there keeps its type, value and bound flag;
// a layer above may save the handler and chain it behind its own).
class TFbSqlStrings {
public:
    using ChangeEvent = std::function<void()>;

    // Lines joined by CR LF with one after the last line (joined once per change).
    const UString& Text() const;
    void SetText(UStringView text);
    void Clear();
    void Add(UString line);
    int Count() const { return fLines.Count(); }
    const UString& operator[](int index) const { return fLines[index]; }
    const StringList& Lines() const { return fLines; }

    const ChangeEvent& OnChange() const { return fOnChange; }
    void SetOnChange(ChangeEvent e) { fOnChange = std::move(e); }
    // Changes between Begin and EndUpdate call OnChange once, at the end.
    void BeginUpdate() { ++fUpdating; }
    void EndUpdate();

private:
    void Changed();
    StringList fLines;
    mutable UString fText;
    mutable bool fTextValid = false;
    ChangeEvent fOnChange;
    int fUpdating = 0;
    bool fPending = false;
};

class TFbQuery : public TDataSet {
public:
    explicit TFbQuery(TFbConnection* connection = nullptr);
    ~TFbQuery() override;

    UStringView ClassName() const override { return u"TFbQuery"; }

    TFbConnection* Connection() const { return fConnection; }
    // Closes and unprepares first (errors ignored).
    void SetConnection(TFbConnection* connection);
    // The query's own transaction; nullptr: the connection's default one.
    TFbTransaction* Transaction() const { return fTransaction; }
    void SetTransaction(TFbTransaction* t);
    TFbTransaction* UpdateTransaction() const { return fUpdateTransaction; }  // stored only
    void SetUpdateTransaction(TFbTransaction* t);
    // The transaction the next run uses.
    TFbTransaction* EffectiveTransaction() const;

    TFbSqlStrings& SQL() { return fSql; }
    const TFbSqlStrings& SQL() const { return fSql; }
    TFbParams& Params() { return fParams; }
    TFbParam& ParamByName(UStringView name) { return fParams.ParamByName(name); }
    TFbParam* FindParam(UStringView name) { return fParams.FindParam(name); }
    // The text sent to the server (parameters as "?").
    const UString& ProcessedSql() const { return fProcessed; }

    TFbFetchOptions& FetchOptions() { return fFetchOptions; }
    TFbResourceOptions& ResourceOptions() { return fResourceOptions; }
    TFbUpdateOptions& UpdateOptions() { return fUpdateOptions; }
    TFbFormatOptions& FormatOptions() { return fFormatOptions; }
    TFbParamBindMode ParamBindMode() const { return fParamBindMode; }
    void SetParamBindMode(TFbParamBindMode m) { fParamBindMode = m; }

    // Runs a statement as a command. One that the server runs as a cursor
    // (a SELECT, a selectable block or procedure, a RETURNING of several
    // rows) is fetched to its end, so that all of its work is done, and its
    // rows are dropped. The query stays closed.
    void ExecSQL();
    // Rows inserted, updated or deleted by the last run or open, from the
    // server's record counts of the statement, whatever its form (0 for a
    // plain SELECT). Asked from the server only when read.
    int RowsAffected() const;

    bool Prepared() const;
    // The type the statement itself gives each parameter of Params(), in
    // the order of Params(): the type a column of the same description
    // would get as a field (ftString for CHAR and VARCHAR, ftBlob or ftMemo
    // for a blob, ftBCD or ftFMTBcd for a scaled number, ...); ftUnknown
    // for a parameter without a place in the statement. Prepares the text
    // when it is not prepared yet. `scales`, when given, gets each
    // parameter's number of digits after the point (0 for all but scaled
    // numbers).
    std::vector<TFieldType> DescribedParamTypes(std::vector<int>* scales = nullptr);
    // What a parameter or an output column really is where a server of
    // version 4.0 or newer hands it over as a type of another kind (see
    // TFbConnection::BindingStatementsInEffect): DECFLOAT as text, times
    // with a time zone as local times or text. Found by preparing the text
    // twice more under other bindings, the session's put back after; all
    // kNone for older servers.
    enum class THiddenType { kNone, kDecFloat, kTimeWithZone, kTimestampWithZone };
    struct THiddenTypes {
        std::vector<THiddenType> params;   // in the order of Params()
        std::vector<THiddenType> columns;  // in the order of the output columns
    };
    THiddenTypes HiddenTypes();
    // true: prepares the text (in the effective transaction when it is
    // active, else in a short read-only one); false: releases the statement.
    virtual void SetPrepared(bool value);
    void Prepare() { SetPrepared(true); }
    void Unprepare() { SetPrepared(false); }

    struct Impl;

protected:
    // Opening: OpenCursor calls InternalOpen, which prepares (or reuses the
    // prepared statement), binds the parameters, runs the statement and
    // fetches the first row. A statement without a cursor but with output
    // values (INSERT ... RETURNING, EXECUTE PROCEDURE) gives one row; one
    // without output raises "Cannot open a statement that returns no
    // result set". InternalOpen leaves nothing open when it raises, so it
    // may be called again.
    void OpenCursor() override;
    virtual void InternalOpen();
    // Closes the server cursor and ends an auto-started transaction.
    void CloseCursor() override;
    bool FetchNext() override;
    // Keeps the fields for the next open of the same prepared statement.
    void ReleaseFields() override;

private:
    // The transaction a run uses, started when it is not active (`action`
    // names the run in the error when it may not be started).
    TFbTransaction* BeginRun(UStringView action, bool& started);
    void SqlChanged();
    void DropStatement();                     // called by the connection at disconnect
    void TransactionGone(TFbTransaction* t);  // a transaction object is being destroyed
    void EndAutoTransaction(bool commit);
    friend class TFbConnection;

    TFbConnection* fConnection = nullptr;
    TFbTransaction* fTransaction = nullptr;
    TFbTransaction* fUpdateTransaction = nullptr;
    TFbSqlStrings fSql;
    TFbParams fParams;
    UString fProcessed;
    std::vector<UString> fPositions;
    TFbFetchOptions fFetchOptions;
    TFbResourceOptions fResourceOptions;
    TFbUpdateOptions fUpdateOptions;
    TFbFormatOptions fFormatOptions;
    TFbParamBindMode fParamBindMode = pbByName;
    mutable int fRowsAffected = 0;
    // The last run changed rows and nobody has asked how many yet.
    mutable bool fRowsAffectedPending = false;
    std::unique_ptr<Impl> fImpl;
};

}  // namespace qx
