/*
 * Wraps a Firebird query component so that each run finds its own transaction layer. ExecSQL and
 * OpenCursor first move the statement to its transaction database when one differs.
 * CreateTransactionLayerIfNotExists then borrows the connection's open transaction, starts a write
 * transaction of the statement's own or takes the database's internal read transaction.
 * CommitAndFreeTR or releaseOwnLayerAfterFailure ends the layer according to
 * ftransactionLayerOwner. The statement registers with every database it uses, so disconnects and
 * destruction reach it through DatabaseDisconnecting, DatabaseDestroyed and EndLayerAtDisconnect.
 */
#include "db/qx_sql.h"

#include <cstdlib>
#include <exception>

#include "db/qx_field_helpers.h"
#include "diag/ticks.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "text/text_utils.h"

namespace qx {

namespace {

// Firebird's "conversion error from string".
constexpr long GdsConvertError = 335544334;

}  // namespace

// ---- construction ---------------------------------------------------------------

TqxSQL::TqxSQL(TqxConnection* owner)
{
    try {
        initStatement(owner);
    } catch (const std::exception& e) {
        // The setup error stays reachable as the nested cause of the general error raised.
        std::throw_with_nested(Exception(U("error during Construction of TqxSql: ") + ExceptionMessage(e)));
    }
}

// The delegated constructor's SetDatabase has already set FParamsCheck from the owner; the flag
// given here overrides that value.
TqxSQL::TqxSQL(TqxConnection* owner, bool iParamsCheck) : TqxSQL(owner) { FParamsCheck = iParamsCheck; }

TqxSQL::TqxSQL(TqxConnection* owner, TqxConnection* database, const UString& sql)
{
    try {
        initStatement(owner);
        SetDatabase(database);
        setSqlText(sql);
        // Set after the database and the text, so a statement built this way never has its text
        // rewritten for the database platform in InternalOpen.
        fProvideDbPlatformIndependency = false;
    } catch (const std::exception& e) {
        std::throw_with_nested(Exception(U("error during Construction of TqxSql: ") + ExceptionMessage(e)));
    }
}

std::unique_ptr<TqxSQL> TqxSQL::create2(TqxConnection* idatabase)
{
    // Built without an owner, so no database is set or registered until the next line.
    auto s = std::make_unique<TqxSQL>(nullptr);
    s->SetDatabase(idatabase);
    return s;
}

std::unique_ptr<TqxSQL> TqxSQL::createAndOpen(TqxConnection* owner, TqxConnection* database, const UString& sql)
{
    auto s = std::make_unique<TqxSQL>(owner, database, sql);
    try {
        s->ExecQuery();
    } catch (const std::exception& e) {
        // The statement built above is destroyed by its unique_ptr as this error leaves.
        std::throw_with_nested(Exception(U("error during Construction of TqxSql: ") + ExceptionMessage(e)));
    }
    return s;
}

void TqxSQL::initStatement(TqxConnection* owner)
{
    // The text list's earlier change handler is kept and called from sqlStrChanged, so replacing
    // it here does not lose it.
    FInheritedSqlOnChangeEvent = SQL().OnChange();
    SQL().SetOnChange([this] { sqlStrChanged(); });
    ResourceOptions().MacroCreate = false;
    ResourceOptions().MacroExpand = false;
    ResourceOptions().EscapeExpand = false;
    ResourceOptions().DirectExecute = true;
    // Rows come on demand, five at a time and forward only, and the cursor closes itself once the
    // result is exhausted.
    FetchOptions().Mode = fmOnDemand;
    FetchOptions().AutoClose = true;
    FetchOptions().RowsetSize = 5;
    FetchOptions().Unidirectional = true;
    if (owner) SetDatabase(owner);
}

TqxSQL::~TqxSQL()
{
    // Set first, so that a SetPrepared(false) reached during teardown does not end the layer
    // itself; the CommitAndFreeTR(true) below ends it.
    fDestroying = true;
    IgnoreErrors("a destructor must not raise", [&] {
        if (Active()) Close();
    });
    // With Onfree true, a failed commit falls back to a rollback, and a failure of both is
    // swallowed.
    IgnoreErrors("a destructor must not raise", [&] { CommitAndFreeTR(true); });
    if (fDatabase) fDatabase->UnregisterStatement(this);
    // switchToTransactionDatabase left the statement registered with its earlier database as well,
    // so it unregisters there too.
    if (oldTransactionalDatabase && oldTransactionalDatabase != fDatabase)
        oldTransactionalDatabase->UnregisterStatement(this);
}

void TqxSQL::sqlStrChanged()
{
    // Makes the next ExecSQL ask the database again whether the new text is a SELECT.
    fTextClassified = false;
    // A plain, case-sensitive substring test: upper-case RETURNING anywhere in the text, even in a
    // comment or a literal, counts, and it makes every later layer a write layer.
    fisReturning = sqlText().find(u"RETURNING") != UString::npos;
    if (FInheritedSqlOnChangeEvent) FInheritedSqlOnChangeEvent();
}

// ---- database -------------------------------------------------------------------

void TqxSQL::SetDatabase(TqxConnection* value)
{
    IgnoreErrors("the statement moves to another database; its old cursor goes either way", [&] {
        if (Active()) Close();
    });
    IgnoreErrors("the statement moves to another database; its old statement goes either way", [&] {
        if (Prepared()) SetPrepared(false);
    });
    // Registration changes only when the database itself changes; a database left by
    // switchToTransactionDatabase keeps its registration.
    if (fDatabase != value) {
        if (fDatabase && fDatabase != oldTransactionalDatabase) fDatabase->UnregisterStatement(this);
        if (value) value->RegisterStatement(this);
    }
    fDatabase = value;
    // The transaction database follows the database, so switchToTransactionDatabase has nothing to
    // switch until a different one is set.
    fTransaction = value;
    SetConnection(value);
    // Parameter checking is on unless the database asks for it to be switched off on datasets.
    if (value) FParamsCheck = !value->AutoDisableParamsCheckOnDatasets();
}

void TqxSQL::SetEnginetransaction(TFbTransaction* t)
{
    if (fTransactonLayer && t && ftransactionLayerOwner == qxtrl_none && Active())
        throw Exception(u"TQxSql.setEnginetransaction Close or commit sql before change transaction!");
    TFbQuery::SetTransaction(t);
    // A caller's transaction marks the layer qxtrl_outer, which CreateTransactionLayerIfNotExists
    // and CommitAndFreeTR leave alone; passing null lets the statement choose its layers again.
    ftransactionLayerOwner = t ? qxtrl_outer : qxtrl_none;
}

void TqxSQL::DatabaseDisconnecting()
{
    // false tells the handler that the database is only disconnecting; DatabaseDestroyed passes
    // true.
    if (OnDatabaseGone) OnDatabaseGone(false);
}

void TqxSQL::DatabaseDestroyed(TqxConnection* db)
{
    // Read before forgetDatabase, which clears fDatabase.
    const bool current = db == fDatabase;
    forgetDatabase(db);
    if (current && OnDatabaseGone) OnDatabaseGone(true);
}

void TqxSQL::forgetDatabase(TqxConnection* db)
{
    if (db == fDatabase) {
        // A transaction set by the caller survives; only layers the statement chose itself are
        // dropped.
        if (ftransactionLayerOwner != qxtrl_outer) {
            fTransactonLayer = nullptr;
            ftransactionLayerOwner = qxtrl_none;
        }
        TFbQuery::SetTransaction(nullptr);
        // Example: a statement moved from database A to transaction database T holds fDatabase T,
        // fTransaction T and old A; when T is destroyed it falls back to A and reconnects its
        // component there.
        TqxConnection* back = (fTransaction == db) ? oldTransactionalDatabase : nullptr;
        oldTransactionalDatabase = nullptr;
        fDatabase = nullptr;
        fTransaction = nullptr;
        if (back && back != db) {
            // The transaction database goes away: back to the database the
            // statement had before.
            fDatabase = back;
            fTransaction = back;
            SetConnection(back);
        } else {
            SetConnection(nullptr);
        }
        return;
    }
    // Any other database only loses its links here, and the transaction database falls back to the
    // current one.
    if (db == oldTransactionalDatabase) oldTransactionalDatabase = nullptr;
    if (db == fTransaction) fTransaction = fDatabase;
}

void TqxSQL::EndLayerAtDisconnect()
{
    if (ftransactionLayerOwner == qxtrl_own && fTransactonLayer) {
        // A layer of the statement's own still open (a prepared statement):
        // committed, or rolled back when the commit fails.
        CommitAndFreeTR(true);
    } else if (ftransactionLayerOwner == qxtrl_internalRead || ftransactionLayerOwner == qxtrl_con) {
        // Borrowed layers are only let go; they are not committed or rolled back here.
        TFbQuery::SetTransaction(nullptr);
        fTransactonLayer = nullptr;
        ftransactionLayerOwner = qxtrl_none;
    }
}

void TqxSQL::switchToTransactionDatabase()
{
    TqxConnection* t = fTransaction;
    TqxConnection* d = fDatabase;
    // Nothing to do without both databases, or when the transaction database is already current.
    if (!t || !d || t == d) return;
    if (!t->Connected()) {
        // An unconnected transaction database is first set up from the current one through Clone
        // and recorded among its transaction databases.
        d->Clone(t);
        d->addTransactionDatabase(t);
    }
    oldTransactionalDatabase = d;
    SetDatabase(t);
    // SetDatabase unregistered the statement from d; stay known to it so
    // that its destruction reaches this statement.
    d->RegisterStatement(this);
}

// ---- transaction layer ------------------------------------------------------------

void TqxSQL::CreateTransactionLayerIfNotExists(bool iexecute)
{
    // A command wants a write layer; a stored procedure follows its read-only flag instead, and a
    // RETURNING text always writes. Example: ExecSQL passes true, yet a stored procedure with
    // FStoredProcReadOnlyTrans set gets the internal read transaction.
    bool w = iexecute;
    if (FIsStoredProc) w = !FStoredProcReadOnlyTrans;
    if (fisReturning) w = true;
    if (ftransactionLayerOwner == qxtrl_outer) return;
    // A caller's transaction that the caller has ended since is no layer any more.
    if (ftransactionLayerOwner == qxtrl_con && fTransactonLayer && !fTransactonLayer->Active()) CommitAndFreeTR(false);
    // A layer already held is reused, and a statement without a database gets none.
    if (fTransactonLayer || !fDatabase) return;
    // A transaction the connection already has open is borrowed rather than started anew.
    if (fDatabase->InTransaction()) {
        fTransactonLayer = fDatabase->Transaction();
        ftransactionLayerOwner = qxtrl_con;
        return;
    }
    if (w) {
        TFbTransaction* layer = fDatabase->CreateAndGetTransaction(false);
        fTransactonLayer = layer;
        TFbQuery::SetTransaction(layer);
        ftransactionLayerOwner = qxtrl_own;
        // A transaction handed back already active is used as it is; only an inactive one is
        // started.
        if (!layer->Active()) layer->StartTransaction();
    } else {
        TFbTransaction* layer = fDatabase->AcquireInternalReadTransaction();
        fTransactonLayer = layer;
        ftransactionLayerOwner = qxtrl_internalRead;
        TFbQuery::SetTransaction(layer);
    }
}

// With Onfree false a failed commit propagates with the layer still held, so a later call can try
// again.
void TqxSQL::CommitAndFreeTR(bool Onfree)
{
    switch (ftransactionLayerOwner) {
    case qxtrl_con:
        TFbQuery::SetTransaction(nullptr);
        fTransactonLayer = nullptr;
        ftransactionLayerOwner = qxtrl_none;
        break;
    case qxtrl_own:
        if (fTransactonLayer) {
            TFbTransaction* layer = fTransactonLayer;
            if (layer->Active()) {
                if (Onfree) {
                    IgnoreErrors(
                        "the statement is going away; a layer that can neither commit nor roll back goes with it",
                        [&] { layer->Commit(); }, [&] { layer->Rollback(); });
                } else {
                    layer->Commit();  // a failure leaves the layer for the next run
                }
            }
            TFbQuery::SetTransaction(nullptr);
            fTransactonLayer = nullptr;
            ftransactionLayerOwner = qxtrl_none;
            if (fDatabase) fDatabase->FreeTransaction(layer);
        }
        break;
    case qxtrl_internalRead:
        if (fTransactonLayer) {
            TFbQuery::SetTransaction(nullptr);
            fTransactonLayer = nullptr;
            ftransactionLayerOwner = qxtrl_none;
            // Releasing an internal read layer lowers the database's count of cursors that use it.
            if (fDatabase) fDatabase->DecreaseInteralCursorDepCount();
        }
        break;
    case qxtrl_none:
    case qxtrl_outer: break;
    }
}

void TqxSQL::releaseOwnLayerAfterFailure()
{
    if (ftransactionLayerOwner == qxtrl_con) {
        // The caller's transaction stays the caller's to end; the statement
        // only lets go of it, so that its next run looks for a layer afresh.
        CommitAndFreeTR(false);
        return;
    }
    // The server has undone the failed statement already; an open layer
    // would only hold back the detach and the garbage collection.
    if (ftransactionLayerOwner != qxtrl_own || !fTransactonLayer) return;
    TFbTransaction* layer = fTransactonLayer;
    IgnoreErrors("the statement failed already; its error is the one raised", [&] {
        if (layer->Active()) layer->Rollback();
    });
    TFbQuery::SetTransaction(nullptr);
    fTransactonLayer = nullptr;
    ftransactionLayerOwner = qxtrl_none;
    if (fDatabase) fDatabase->FreeTransaction(layer);
}

// ---- running ----------------------------------------------------------------------

int TqxSQL::ExecSQL(bool)
{
    // fRecNo stays -1 while the statement runs and on failure, and becomes 0 only after success.
    fRecNo = -1;
    if (!fDatabase) throw Exception(U("TqxSql : database missing! ") + u"\r" + sqlText());
    switchToTransactionDatabase();
    // The classification is cached per database and kept only when made while connected; on an
    // unconnected database every text counts as not a SELECT and is classified again on the next
    // run.
    if (!fTextClassified || fClassifiedFor != fDatabase) {
        const bool connected = fDatabase->Connected();
        fTextIsSelect = connected && !sqlText().empty() && fDatabase->isSelectSql(sqlText());
        fTextClassified = connected;  // the parser comes with the connection
        fClassifiedFor = fDatabase;
    }
    fisselect = fTextIsSelect && fDatabase->Connected();
    const bool logging = fDatabase->LogOperations() != qxDlmNone;
    UString l;
    if (logging) l = getSqlAndParams();
    const std::int32_t startTicks = logging ? GetTickCount() : 0;
    const std::int64_t startCounter = logging ? QueryPerformanceCounter() : 0;
    // perfLog is reached only after success, so a failing statement logs no timing.
    auto perfLog = [&] {
        if (!logging) return;
        IgnoreErrors("the log must never fail the statement it records", [&] {
            const std::int64_t counter = QueryPerformanceCounter();
            fDatabase->performanceLog(std::llabs(static_cast<long long>(TickDiff(GetTickCount(), startTicks))),
                                      std::llabs(counter - startCounter), l);
        });
    };
    if (logging) {
        IgnoreErrors("the log must never fail the statement it records",
                     [&] { fDatabase->debugLog(l, getSenderName(), dbopExecSql); });
    }
    if (fisselect) {
        SetActive(true);
        perfLog();
    } else {
        // A cursor still open ends with its own layer before the command
        // gets its layer.
        if (Active()) Close();
        // A command always gets a write layer unless the stored-procedure read-only rule applies.
        CreateTransactionLayerIfNotExists(true);
        try {
            TFbQuery::ExecSQL();
        } catch (...) {
            // The layer is released before the error goes on to the caller.
            releaseOwnLayerAfterFailure();
            throw;
        }
        // Success commits a layer of the statement's own; a commit failure propagates even though
        // the command itself ran.
        CommitAndFreeTR(false);
        perfLog();
    }
    fRecNo = 0;
    return 0;
}

bool TqxSQL::openSql(const UString& sqlStr)
{
    setSqlText(sqlStr);
    ExecQuery();
    // True when the opened result has at least one row.
    return !Eof();
}

bool TqxSQL::silentExecSql(const UString& sqlStr)
{
    // Any error is swallowed, and the answer is whatever IgnoreErrors reports for the run.
    return IgnoreErrors("the caller asked for the outcome alone, not the error", [&] {
        setSqlText(sqlStr);
        ExecSQL(false);
    });
}

void TqxSQL::SetActive(bool value)
{
    if (value) {
        resetFieldDefaults(this);
        // An open RETURNING statement is closed first, so that the open below runs it anew.
        if (Active() && fisReturning) Close();
        fisselect = true;
    }
    TFbQuery::SetActive(value);
}

void TqxSQL::OpenCursor()
{
    switchToTransactionDatabase();
    // Both row counters start over for each cursor.
    fNumberOfRecords = 0;
    fRecNo = -1;
    if (fDatabase && fDatabase->LogOperations() != qxDlmNone) {
        IgnoreErrors("the log must never fail the statement it records",
                     [&] { fDatabase->debugLog(getSqlAndParams(), getSenderName(), dbopOpenSql); });
    }
    // A cursor gets a read layer unless the stored-procedure or RETURNING rule asks for writing.
    CreateTransactionLayerIfNotExists(false);
    try {
        TFbQuery::OpenCursor();
    } catch (...) {
        releaseOwnLayerAfterFailure();
        throw;
    }
    fRecNo = 0;
}

void TqxSQL::InternalOpen()
{
    // The platform-specific parse fills parsedFields and the parsed field text before the
    // inherited open.
    if (fProvideDbPlatformIndependency && fDatabase) {
        parsedFields.clear();
        fDatabase->getSqlForDbPlatform(sqlText(), parsedFields);
        fLastParsedFieldsStr = fDatabase->getParsedFieldsStr();
    }
    try {
        TFbQuery::InternalOpen();
    } catch (const std::exception& e) {
        const UString msg = ExceptionMessage(e);
        const EFbError* fb = FindFbError(e);
        // On a string conversion error, each parameter whose string form is empty is set to 0 and
        // the open runs once more. Example: an empty parameter bound to an integer column becomes
        // 0. When no parameter was empty, the wrapped error is raised; a failure of the retry
        // propagates as the client's own error, unwrapped.
        if (fb && fb->HasCode(GdsConvertError) && Params().Count() > 0) {
            bool changed = false;
            for (int i = 0; i < Params().Count(); ++i) {
                if (Params()[i].AsString().empty()) {
                    Params()[i].SetValue(Variant(0));
                    changed = true;
                }
            }
            if (changed) {
                TFbQuery::InternalOpen();
                return;
            }
        }
        // A general error with the same message; the client's error (its
        // error codes) stays reachable as the nested cause.
        std::throw_with_nested(Exception(msg));
    }
}

void TqxSQL::CloseCursor()
{
    TFbQuery::CloseCursor();
    // Closing a cursor ends its layer as well, committing a layer of the statement's own.
    CommitAndFreeTR(false);
}

void TqxSQL::SetPrepared(bool value)
{
    // Preparing takes a write layer ahead of the run; unpreparing commits it, except during
    // destruction.
    if (value && !Prepared())
        CreateTransactionLayerIfNotExists(true);
    else if (!value && Prepared() && !fDestroying)
        CommitAndFreeTR(false);
    TFbQuery::SetPrepared(value);
}

int TqxSQL::MoveBy(int Distance)
{
    if (OnBeforeDataRowChange) {
        bool abort = false;
        OnBeforeDataRowChange(*this, abort);
        // A handler that sets abort leaves the position and both counters unchanged and answers 0.
        if (abort) return 0;
    }
    const int moved = TFbQuery::MoveBy(Distance);
    // Both counters add the requested Distance rather than the moved count.
    fNumberOfRecords += Distance;
    fRecNo += Distance;
    if (OnAfterDataRowChange) OnAfterDataRowChange(*this);
    return moved;
}

// ---- counters and texts -------------------------------------------------------------

int TqxSQL::recordCount() const
{
    // Before any MoveBy, an open result that is not at its end counts as one row.
    if (fNumberOfRecords == 0 && !Eof()) return 1;
    return fNumberOfRecords;
}

int TqxSQL::RowsAffected() const
{
    const int n = TFbQuery::RowsAffected();
    // For a SELECT whose client count is 0, the rows counted while moving are answered instead.
    if (n == 0 && fisselect) return recordCount();
    return n;
}

UString TqxSQL::getSenderName() const
{
    UString s = Name();
    // Example: owner "frm" and name "qry" give "frm.qry"; leading and trailing dots are then
    // trimmed, so owner ".x." with no name gives "x".
    if (!fOwnerName.empty()) s = s.empty() ? fOwnerName : fOwnerName + u"." + s;
    while (!s.empty() && s.front() == u'.') s.erase(0, 1);
    while (!s.empty() && s.back() == u'.') s.pop_back();
    return s;
}

UString TqxSQL::getSqlAndParams()
{
    // A log text: the parameter count, each parameter as a string, then the SQL text.
    UString s = u"Params.count = " + IntToStr(Params().Count()) + u"\r\n";
    for (int i = 0; i < Params().Count(); ++i)
        s += u"Params[" + IntToStr(i) + u"] = " + Params()[i].AsString() + u"\r\n";
    s += u"sql.text:\r\n" + sqlText();
    return s;
}

void TqxSQL::autoFillParams(const TDataSet* DS)
{
    if (!DS) return;
    for (int i = 0; i < Params().Count(); ++i) {
        // Parameters are matched to fields by name; a parameter with no field of that name keeps
        // its value.
        const TField* f = DS->FindField(Params()[i].Name());
        if (f) Params()[i].SetValue(getFieldAsVariant(f));
    }
}

int TqxSQL::getParameterIndexByName(const UString& paramName) { return getParamIndexByName(Params(), paramName); }

int TqxSQL::fieldIndex(const UString& name) const { return getFieldIndexIfActive(this, name); }

int TqxSQL::saveToTsvFile(const UString& tsvFn)
{
    const UString fn = Trim(tsvFn);
    // A blank file name writes nothing and answers 0; missing folders are created first.
    if (fn.empty()) return 0;
    const UString dir = ExtractFilePath(fn);
    if (!dir.empty() && !DirectoryExists(dir)) ForceDirectories(dir);
    First();
    UString text;
    // Every header and value, the last one included, ends with a tab, and nothing is quoted here,
    // so a tab or line break in a value goes into the file as it is.
    for (int i = 0; i < FieldCount(); ++i) text += Fields(i)->FieldName() + u"\t";
    text += u"\r\n";
    int rows = 0;
    while (!Eof()) {
        for (int i = 0; i < FieldCount(); ++i) text += getFieldAsString(Fields(i)) + u"\t";
        text += u"\r\n";
        ++rows;
        Next();
    }
    // The whole text is built in memory and written to the file in one call.
    SaveTextToFileUtf8(text, fn, false);
    return rows;
}

}  // namespace qx
