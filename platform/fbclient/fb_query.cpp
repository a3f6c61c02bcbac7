#include "platform/error_handling.h"
#include "platform/fbclient/fb_query_internal.h"
#include "platform/fbclient/sql_preprocess.h"

namespace qx {

using namespace Firebird;
using fbi::Column;
using fbi::InputSlot;
using fbi::Status;

namespace {

// Prepares `sql` in `tra`, or in a short read-only transaction of its own
// when `tra` is null.
fbi::Ref<IStatement> PrepareText(TFbConnection& con, ITransaction* tra, const std::string& sql)
{
    TFbConnection::Impl& ci = con.impl();
    fbi::Ref<ITransaction> own;
    Status st;
    if (!tra) {
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                            isc_tpb_nowait};
        own.reset(ci.att->startTransaction(&st, sizeof tpb, tpb));
        st.Check(&con);
        tra = own.get();
    }
    fbi::Ref<IStatement> stmt(ci.att->prepare(&st, tra, 0, sql.c_str(), static_cast<unsigned>(ci.dialect),
                                              IStatement::PREPARE_PREFETCH_METADATA));
    ++ci.prepares;
    own.EndQuietly(fbi::CommitCall);
    st.Check(&con);
    return stmt;
}

// Reads what the server tells of a statement just prepared: its kind, its
// output columns (and the fields they get) and its input positions.
void ReadDescription(TFbQuery::Impl& im, TFbConnection& con)
{
    Status st;
    im.stmtType = im.stmt->getType(&st);
    st.Check(&con);
    im.hasCursor = (im.stmt->getFlags(&st) & IStatement::FLAG_HAS_CURSOR) != 0;
    st.Check(&con);
    im.outMeta.reset(im.stmt->getOutputMetadata(&st));
    st.Check(&con);
    im.outCount = im.outMeta->getCount(&st);
    im.outBuf.assign(im.outMeta->getMessageLength(&st), 0);
    im.inServer.reset(im.stmt->getInputMetadata(&st));
    st.Check(&con);
    im.inCount = im.inServer->getCount(&st);
    st.Check(&con);
    im.cols.resize(im.outCount);
    for (unsigned i = 0; i < im.outCount; ++i) {
        Column& c = im.cols[i];
        static_cast<fbi::ValueShape&>(c) = fbi::ValueShape::Of(im.outMeta.get(), st, i);
        c.offset = im.outMeta->getOffset(&st, i);
        c.nullOffset = im.outMeta->getNullOffset(&st, i);
        st.Check(&con);
    }
    fbi::DescribeColumns(im, con);
    im.inSlots.resize(im.inCount);
    for (unsigned i = 0; i < im.inCount; ++i) {
        im.inSlots[i] = fbi::ValueShape::Of(im.inServer.get(), st, i);
        st.Check(&con);
    }
}

}  // namespace

TFbQuery::TFbQuery(TFbConnection* connection) : fImpl(std::make_unique<Impl>())
{
    fSql.SetOnChange([this]() { SqlChanged(); });
    if (connection) SetConnection(connection);
}

TFbQuery::~TFbQuery()
{
    if (Active()) {
        IgnoreErrors("a destructor must not raise", [&] { TFbQuery::CloseCursor(); });
        MarkClosed();
        ClearFields();
    }
    DropStatement();
    if (fImpl->autoTx) {
        IgnoreErrors("a destructor must not raise", [&] { EndAutoTransaction(false); });
    }
    if (fConnection) fConnection->DetachDataSet(this);
}

void TFbQuery::SetConnection(TFbConnection* connection)
{
    if (connection == fConnection) return;
    IgnoreErrors("the query moves to another connection; its cursor goes either way", [&] { Close(); });
    DropStatement();
    if (fConnection) fConnection->DetachDataSet(this);
    fConnection = connection;
    fTransaction = nullptr;
    fUpdateTransaction = nullptr;
    if (fConnection) fConnection->AttachDataSet(this);
}

void TFbQuery::SetTransaction(TFbTransaction* t) { fTransaction = t; }

void TFbQuery::SetUpdateTransaction(TFbTransaction* t) { fUpdateTransaction = t; }

TFbTransaction* TFbQuery::EffectiveTransaction() const
{
    if (fTransaction) return fTransaction;
    return fConnection ? fConnection->DefaultTransaction() : nullptr;
}

void TFbQuery::TransactionGone(TFbTransaction* t)
{
    if (fImpl->cursorTx == t) {
        fImpl->CloseResultSet();
        fImpl->cursorTx = nullptr;
    }
    if (fImpl->autoTx == t) fImpl->autoTx = nullptr;
    if (fTransaction == t) fTransaction = nullptr;
    if (fUpdateTransaction == t) fUpdateTransaction = nullptr;
}

void TFbQuery::SqlChanged()
{
    if (Active()) Close();
    RowsAffected();  // the count of the last run outlives its statement
    if (fConnection && fConnection->Connected())
        fImpl->Keep(fConnection->impl());
    else
        fImpl->Drop();
    UString text = fSql.Text();
    TFbParams rebuilt;
    fImpl->paramIndex.clear();
    fImpl->slotParams.clear();
    if (fResourceOptions.ParamCreate) {
        TSqlParamText r = PreprocessSqlParams(text);
        fProcessed = std::move(r.Sql);
        fPositions = std::move(r.Positions);
        for (const UString& name : r.Names) {
            TFbParam& np = rebuilt.Add(name);
            if (TFbParam* old = fParams.FindParam(name)) np = *old;
        }
        for (const UString& name : fPositions) {
            if (!name.empty()) {
                int found = -1;
                for (int k = 0; k < rebuilt.Count() && found < 0; ++k)
                    if (SameText(rebuilt[k].Name(), name)) found = k;
                fImpl->paramIndex.push_back(found);
            } else {
                fImpl->paramIndex.push_back(rebuilt.Count());
                rebuilt.Add(UString());
            }
        }
    } else {
        fProcessed = std::move(text);
        fPositions.clear();
    }
    fParams = std::move(rebuilt);
}

void TFbQuery::DropStatement()
{
    RowsAffected();  // the count of the last run outlives its statement
    fImpl->Drop();
    fImpl->kept.clear();
}

int TFbQuery::RowsAffected() const
{
    if (fRowsAffectedPending) {
        fRowsAffectedPending = false;
        Status st;
        if (fImpl->stmt) fRowsAffected = static_cast<int>(fImpl->stmt->getAffectedRecords(&st));
    }
    return fRowsAffected;
}

bool TFbQuery::Prepared() const { return static_cast<bool>(fImpl->stmt); }

std::vector<TFieldType> TFbQuery::DescribedParamTypes()
{
    TFbQuery::SetPrepared(true);
    std::vector<TFieldType> types(static_cast<std::size_t>(fParams.Count()), ftUnknown);
    const Impl& im = *fImpl;
    for (std::size_t i = 0; i < im.inSlots.size() && i < fPositions.size(); ++i) {
        int idx = i < im.paramIndex.size() ? im.paramIndex[i] : -1;
        if (idx < 0 || idx >= fParams.Count()) {
            idx = -1;
            for (int k = 0; k < fParams.Count() && idx < 0; ++k)
                if (!fPositions[i].empty() && SameText(fParams[k].Name(), fPositions[i])) idx = k;
        }
        if (idx < 0 || types[static_cast<std::size_t>(idx)] != ftUnknown) continue;
        const InputSlot& s = im.inSlots[i];
        int size = 0;
        types[static_cast<std::size_t>(idx)] = fbi::FieldTypeOfDescription(s, size);
    }
    return types;
}

void TFbQuery::SetPrepared(bool value)
{
    if (!value) {
        if (Active()) Close();
        DropStatement();
        return;
    }
    if (fImpl->stmt) return;
    if (!fConnection) DatabaseError(u"The query has no connection");
    fConnection->EnsureConnected();
    TFbConnection::Impl& ci = fConnection->impl();
    if (Trim(fProcessed).empty()) DatabaseError(u"The SQL text is empty");
    std::string sql = fConnection->EncodeText(fProcessed);
    if (fImpl->TakeKept(sql, ci)) return;

    TFbTransaction* tx = EffectiveTransaction();
    Impl& im = *fImpl;
    im.stmt = PrepareText(*fConnection, (tx && tx->Active()) ? tx->impl().tra.get() : nullptr, sql);
    im.preparedSql = std::move(sql);
    im.preparedAt = ci.structureChanges;
    try {
        ReadDescription(im, *fConnection);
    } catch (...) {
        im.Drop();
        throw;
    }
}

void TFbQuery::EndAutoTransaction(bool commit)
{
    TFbTransaction* t = fImpl->autoTx;
    fImpl->autoTx = nullptr;
    if (!t || !t->Active()) return;
    if (commit)
        t->Commit();
    else
        t->Rollback();
}

TFbTransaction* TFbQuery::BeginRun(UStringView action, bool& started)
{
    if (!fConnection) DatabaseError(u"The query has no connection");
    fConnection->EnsureConnected();
    TFbTransaction* tx = EffectiveTransaction();
    if (!tx) DatabaseError(u"The query has no transaction");
    started = false;
    if (!tx->Active()) {
        if (!tx->Options().AutoStart) DatabaseError(u"Cannot " + UString(action) + u": the transaction is not active");
        tx->StartTransaction();
        started = true;
    }
    return tx;
}

void TFbQuery::OpenCursor() { InternalOpen(); }

void TFbQuery::InternalOpen()
{
    Impl& im = *fImpl;
    bool started = false;
    TFbTransaction* tx = BeginRun(u"open", started);
    try {
        SetPrepared(true);
        if (!im.hasCursor && im.outCount == 0) DatabaseError(u"Cannot open a statement that returns no result set");
        ITransaction* tra = tx->impl().tra.get();
        fbi::BindParams(im, *fConnection, tra, fPositions, fParams);
        im.cursorTx = tx;
        im.cursorSerial = tx->impl().serial;
        Status& st = im.CleanStatus();
        fRowsAffected = 0;
        fRowsAffectedPending = false;
        ClearFields();
        if (!fbi::ReuseFields(im, [this](std::unique_ptr<TField> f) { return AddField(std::move(f)); }))
            fbi::MakeFields(im, this, [this](std::unique_ptr<TField> f) { return AddField(std::move(f)); });
        if (im.hasCursor) {
            im.singleton = false;
            im.rs.reset(im.stmt->openCursor(&st, tra, im.InputMetadata(), im.inBuf.empty() ? nullptr : im.inBuf.data(),
                                            im.outMeta.get(), 0));
            st.Check(fConnection);
            int rc = im.rs->fetchNext(&st, im.outBuf.data());
            if (st.Failed()) fbi::RaiseFetchError(st, im, *fConnection, tra);
            if (rc == IStatus::RESULT_OK) {
                fbi::ReadRow(im, *fConnection);
                SetEof(false);
            } else {
                for (int i = 0; i < FieldCount(); ++i) Fields(i)->SetData(Variant());
                if (fFetchOptions.AutoClose) im.CloseResultSet();
                SetEof(true);
            }
        } else {
            im.stmt->execute(&st, tra, im.InputMetadata(), im.inBuf.empty() ? nullptr : im.inBuf.data(),
                             im.outMeta.get(), im.outBuf.data());
            if (st.Failed()) fbi::RaiseFetchError(st, im, *fConnection, tra);
            fRowsAffectedPending = true;
            fbi::ReadRow(im, *fConnection);
            im.singleton = true;
            SetEof(false);
        }
        SetBof(true);
        if (started) im.autoTx = tx;
    } catch (...) {
        im.CloseResultSet();
        im.cursorTx = nullptr;
        ClearFields();
        if (started && tx->Active()) {
            IgnoreErrors("the run failed already; its error is the one raised", [&] { tx->Rollback(); });
        }
        throw;
    }
}

bool TFbQuery::FetchNext()
{
    Impl& im = *fImpl;
    if (im.singleton) {
        im.singleton = false;
        return false;
    }
    if (!im.rs) return false;
    if (!im.CursorTransactionAlive()) {
        im.CloseResultSet();
        DatabaseError(u"Cannot read the next row: the transaction of the cursor has ended");
    }
    Status& st = im.CleanStatus();
    int rc = im.rs->fetchNext(&st, im.outBuf.data());
    if (st.Failed()) fbi::RaiseFetchError(st, im, *fConnection, im.cursorTx->impl().tra.get());
    if (rc == IStatus::RESULT_OK) {
        fbi::ReadRow(im, *fConnection);
        return true;
    }
    if (fFetchOptions.AutoClose) im.CloseResultSet();
    return false;
}

void TFbQuery::ReleaseFields()
{
    // The fields go with the statement they were made for: kept only while
    // that statement is the query's.
    Impl& im = *fImpl;
    TakeFields(im.spareFields);
    bool ours = im.stmt && im.spareFields.size() == im.cols.size();
    for (std::size_t i = 0; ours && i < im.cols.size(); ++i) ours = im.spareFields[i].get() == im.cols[i].field;
    if (!ours) im.spareFields.clear();
    for (Column& c : im.cols) c.field = nullptr;
}

void TFbQuery::CloseCursor()
{
    Impl& im = *fImpl;
    im.CloseResultSet();
    im.singleton = false;
    im.cursorTx = nullptr;
    if (im.autoTx) {
        bool stop = im.autoTx->Options().AutoStop;
        if (stop)
            EndAutoTransaction(true);
        else
            im.autoTx = nullptr;
    }
}

void TFbQuery::ExecSQL()
{
    if (Active()) Close();
    Impl& im = *fImpl;
    bool started = false;
    TFbTransaction* tx = BeginRun(u"execute", started);
    try {
        SetPrepared(true);
        ITransaction* tra = tx->impl().tra.get();
        fbi::BindParams(im, *fConnection, tra, fPositions, fParams);
        Status& st = im.CleanStatus();
        fRowsAffected = 0;
        fRowsAffectedPending = false;
        IMessageMetadata* in = im.InputMetadata();
        void* inBuf = im.inBuf.empty() ? nullptr : im.inBuf.data();
        if (im.hasCursor) {
            fbi::Ref<IResultSet> rs(im.stmt->openCursor(&st, tra, in, inBuf, im.outMeta.get(), 0));
            st.Check(fConnection);
            rs.EndQuietly(st, fbi::CloseCall);
        } else {
            im.stmt->execute(&st, tra, in, inBuf, im.outCount ? im.outMeta.get() : nullptr,
                             im.outCount ? im.outBuf.data() : nullptr);
            st.Check(fConnection);
            switch (im.stmtType) {
            case isc_info_sql_stmt_insert:
            case isc_info_sql_stmt_update:
            case isc_info_sql_stmt_delete: fRowsAffectedPending = true; break;
            case isc_info_sql_stmt_exec_procedure:
                // A procedure or block may change the structure through
                // EXECUTE STATEMENT.
                fRowsAffectedPending = true;
                ++fConnection->impl().structureChanges;
                break;
            default: ++fConnection->impl().structureChanges; break;
            }
        }
    } catch (...) {
        if (started && tx->Active()) {
            IgnoreErrors("the run failed already; its error is the one raised", [&] {
                if (tx->Options().AutoCommit) tx->Rollback();
            });
        }
        throw;
    }
    if (started && tx->Options().AutoCommit) tx->Commit();
}

}  // namespace qx
