/*
 * TFbQuery runs one SQL text through a Firebird attachment and keeps the prepared statement, its
 * description and its cursor in the shared Impl. Each change of the text goes through SqlChanged,
 * which closes the query, sets the statement aside and rebuilds the parameter list from the
 * preprocessed text. SetPrepared prepares on demand, first trying a statement set aside earlier,
 * and ReadDescription fills in the column and input shapes. InternalOpen and ExecSQL get a
 * transaction from BeginRun, which may start it, then prepare, bind the parameters and open a
 * cursor or execute; FetchNext reads later rows and CloseCursor ends a transaction that the open
 * started. RowsAffected reads the rows a run changed lazily, before the statement is replaced or
 * dropped.
 */
#include <algorithm>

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
        // The own transaction is read-only, read committed with record versions and does not wait
        // on locks; it only has to exist while the statement is prepared.
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                            isc_tpb_nowait};
        own.reset(ci.att->startTransaction(&st, sizeof tpb, tpb));
        st.Check(&con);
        tra = own.get();
    }
    fbi::Ref<IStatement> stmt(ci.att->prepare(&st, tra, 0, sql.c_str(), static_cast<unsigned>(ci.dialect),
                                              IStatement::PREPARE_PREFETCH_METADATA));
    ++ci.prepares;
    // The own transaction is ended before the prepare's status is checked, so a failed prepare,
    // which throws on the next line, does not leave it running; with a caller's transaction `own`
    // holds nothing.
    own.EndQuietly(fbi::CommitCall);
    st.Check(&con);
    return stmt;
}

// Declared ahead because ReadDescription calls it and it is defined further down.
void LearnWideNumbers(TFbQuery::Impl& im, TFbConnection& con, ITransaction* tra);

// Reads what the server tells of a statement just prepared in `tra`: its
// kind, its output columns (and the fields they get) and its input
// positions.
void ReadDescription(TFbQuery::Impl& im, TFbConnection& con, ITransaction* tra)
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
        // Only the ValueShape part of the column is overwritten; offset, nullOffset and the field
        // link are set separately.
        static_cast<fbi::ValueShape&>(c) = fbi::ValueShape::Of(im.outMeta.get(), st, i);
        c.offset = im.outMeta->getOffset(&st, i);
        c.nullOffset = im.outMeta->getNullOffset(&st, i);
        st.Check(&con);
    }
    im.inSlots.resize(im.inCount);
    for (unsigned i = 0; i < im.inCount; ++i) {
        im.inSlots[i] = fbi::ValueShape::Of(im.inServer.get(), st, i);
        st.Check(&con);
    }
    // The second description runs after cols and inSlots are filled, so that it can mark them, and
    // before DescribeColumns, so the marks are already set when that runs.
    LearnWideNumbers(im, con, tra);
    fbi::DescribeColumns(im, con);
}

// Sets the session's hand-over of 128-bit numbers ("VARCHAR" or "LEGACY").
void BindWideNumbersAs(TFbConnection& con, const char* to)
{
    TFbConnection::Impl& ci = con.impl();
    Status st;
    const std::string text = std::string("SET BIND OF INT128 TO ") + to;
    ci.att->execute(&st, nullptr, 0, text.c_str(), static_cast<unsigned>(ci.dialect), nullptr, nullptr, nullptr,
                    nullptr);
    st.Check(&con);
}

// A 4.0 or newer server hands NUMERIC/DECIMAL(19..38) and INT128 over as
// text, which looks like a VARCHAR(47) of no character set. When a just
// prepared statement has a column or parameter of that look, it is
// described once more with those numbers handed over as 64-bit integers:
// the ones that then are integers are numbers, and that description gives
// their scale. Other statements pay nothing for it.
void LearnWideNumbers(TFbQuery::Impl& im, TFbConnection& con, ITransaction* tra)
{
    // Servers below 4.0 have no such hand-over, so nothing is probed.
    if (con.ServerMajorVersion() < 4) return;
    bool any = false;
    for (const Column& c : im.cols) any = any || fbi::MayBeWideNumberText(c);
    for (const InputSlot& s : im.inSlots) any = any || fbi::MayBeWideNumberText(s);
    if (!any) return;
    // The session's binding is switched only for the extra prepare. It is set back to VARCHAR on
    // both paths, so the query's own statement and later ones keep seeing the numbers as text.
    BindWideNumbersAs(con, "LEGACY");
    fbi::Ref<IStatement> legacy;
    try {
        legacy = PrepareText(con, tra, im.preparedSql);
    } catch (...) {
        BindWideNumbersAs(con, "VARCHAR");
        throw;
    }
    BindWideNumbersAs(con, "VARCHAR");
    Status st;
    auto learn = [&](IMessageMetadata* meta, fbi::ValueShape& v, unsigned i) {
        // The low bit of a type marks a nullable value; masking it lets nullable and non-nullable
        // INT64 compare equal. A value that is text-like under VARCHAR but INT64 under LEGACY is
        // taken as a wide number.
        if (!fbi::MayBeWideNumberText(v) || (meta->getType(&st, i) & ~1u) != SQL_INT64) return;
        v.wideNumber = true;
        v.numberScale = meta->getScale(&st, i);
        v.subType = meta->getSubType(&st, i);
    };
    fbi::Ref<IMessageMetadata> out(legacy->getOutputMetadata(&st));
    st.Check(&con);
    // Both loops stop at the shorter of the two counts in case the two descriptions differ; the
    // status of getCount is checked once each loop ends.
    for (unsigned i = 0; i < im.cols.size() && i < out->getCount(&st); ++i) learn(out.get(), im.cols[i], i);
    st.Check(&con);
    fbi::Ref<IMessageMetadata> in(legacy->getInputMetadata(&st));
    st.Check(&con);
    for (unsigned i = 0; i < im.inSlots.size() && i < in->getCount(&st); ++i) learn(in.get(), im.inSlots[i], i);
    st.Check(&con);
    legacy.EndQuietly(fbi::FreeCall);
}

// An unsigned count of `len` bytes, least significant first (as the
// server's information items carry their numbers).
long long LittleEndianCount(const unsigned char* p, int len)
{
    unsigned long long value = 0;
    // The bytes are read from the last to the first, each one shifted in lower. E.g. len 2 with
    // bytes {0x34, 0x12} gives 0x12 and then 0x1234 (4660). A len over 8 uses only the first 8
    // bytes.
    for (int i = std::min(len, 8) - 1; i >= 0; --i) value = (value << 8) | p[i];
    return static_cast<long long>(value);
}

// The rows the last run of `stmt` inserted, updated and deleted, from the
// server's record counts of the statement (whatever its form: a command, a
// cursor, a RETURNING of one row or of many); 0 when the server tells none.
int ChangedRecords(IStatement& stmt, Status& st)
{
    static const unsigned char items[] = {isc_info_sql_records, isc_info_end};
    unsigned char buf[64] = {};
    stmt.getInfo(&st, sizeof items, items, sizeof buf, buf);
    // A failed call or a first byte other than the records item means no count was given, and 0 is
    // returned.
    if (st.Failed() || buf[0] != isc_info_sql_records) return 0;
    const unsigned char* const end = buf + sizeof buf;
    // buf[0] is the records item and buf[1..2] its total length; the sub-items start at buf[3],
    // each one a tag, a two-byte little-endian length and that many bytes of count.
    const unsigned char* p = buf + 3;
    long long count = 0;
    // The walk ends at isc_info_end or when fewer than the 3 bytes of a sub-item header remain in
    // the buffer.
    while (p + 3 <= end && *p != isc_info_end) {
        const unsigned char item = *p;
        const int len = static_cast<int>(p[1] | (p[2] << 8));
        p += 3;
        // A sub-item that claims more bytes than the buffer holds ends the walk; counts read so
        // far still count.
        if (len < 0 || p + len > end) break;
        // Insert, update and delete counts are summed; any other item, such as the select count,
        // is skipped.
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count || item == isc_info_req_delete_count)
            count += LittleEndianCount(p, len);
        p += len;
    }
    return static_cast<int>(count);
}

// The parameter of Params() whose value goes to input position `i`; -1: none.
int ParamOfPosition(const TFbQuery::Impl& im, const TFbParams& params, const std::vector<UString>& positions,
                    std::size_t i)
{
    // The index SqlChanged stored for the position is used while it is within the list. Otherwise
    // a named position is searched by name, and an unnamed one with a stale index gives -1.
    const int idx = i < im.paramIndex.size() ? im.paramIndex[i] : -1;
    if (idx >= 0 && idx < params.Count()) return idx;
    for (int k = 0; k < params.Count(); ++k)
        if (!positions[i].empty() && SameText(params[k].Name(), positions[i])) return k;
    return -1;
}

}  // namespace

TFbQuery::TFbQuery(TFbConnection* connection) : fImpl(std::make_unique<Impl>())
{
    // Every change of the SQL text calls SqlChanged, which rebuilds the parameters and sets the
    // statement aside.
    fSql.SetOnChange([this]() { SqlChanged(); });
    if (connection) SetConnection(connection);
}

TFbQuery::~TFbQuery()
{
    if (Active()) {
        // Close errors are swallowed here. The statement is dropped before a transaction this
        // query started is rolled back, and the query leaves its connection last.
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
    // Close errors are ignored because the cursor ends either way; the statement belongs to the
    // old attachment and is dropped before the connection changes.
    IgnoreErrors("the query moves to another connection; its cursor goes either way", [&] { Close(); });
    DropStatement();
    if (fConnection) fConnection->DetachDataSet(this);
    fConnection = connection;
    // Both transaction links are cleared with the move; the new connection's default applies until
    // new ones are set.
    fTransaction = nullptr;
    fUpdateTransaction = nullptr;
    if (fConnection) fConnection->AttachDataSet(this);
}

void TFbQuery::SetTransaction(TFbTransaction* t) { fTransaction = t; }

void TFbQuery::SetUpdateTransaction(TFbTransaction* t) { fUpdateTransaction = t; }

TFbTransaction* TFbQuery::EffectiveTransaction() const
{
    if (fTransaction) return fTransaction;
    // Without its own transaction the query uses the connection's default one; with no connection
    // there is none.
    return fConnection ? fConnection->DefaultTransaction() : nullptr;
}

void TFbQuery::TransactionGone(TFbTransaction* t)
{
    // Called when transaction `t` goes: a result set read in it is closed first, then each of the
    // four links the query holds to `t` is cleared.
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
    // The pending count has to be read now, while the statement that ran is still there, because
    // Keep or Drop takes it away.
    RowsAffected();  // the count of the last run outlives its statement
    // On a live connection the statement is handed to Keep rather than freed; SetPrepared's
    // TakeKept looks for it again by encoded text.
    if (fConnection && fConnection->Connected())
        fImpl->Keep(fConnection->impl());
    else
        fImpl->Drop();
    UString text = fSql.Text();
    TFbParams rebuilt;
    // With Names {a} and Positions {a, empty, a} this gives paramIndex {0, 1, 0} and parameters
    // "a" and one unnamed one; the unnamed position gets its own parameter.
    fImpl->paramIndex.clear();
    fImpl->slotParams.clear();
    if (fResourceOptions.ParamCreate) {
        TSqlParamText r = PreprocessSqlParams(text);
        fProcessed = std::move(r.Sql);
        fPositions = std::move(r.Positions);
        for (const UString& name : r.Names) {
            TFbParam& np = rebuilt.Add(name);
            // A parameter whose name survives the edit keeps its old value and type.
            if (TFbParam* old = fParams.FindParam(name)) np = *old;
        }
        for (const UString& name : fPositions) {
            if (!name.empty()) {
                int found = -1;
                for (int k = 0; k < rebuilt.Count() && found < 0; ++k)
                    if (SameText(rebuilt[k].Name(), name)) found = k;
                fImpl->paramIndex.push_back(found);
            } else {
                // Each unnamed position gets a new unnamed parameter, appended at the index equal
                // to the count before the Add.
                fImpl->paramIndex.push_back(rebuilt.Count());
                rebuilt.Add(UString());
            }
        }
    } else {
        // Without ParamCreate the text goes unchanged and no positions exist, so the parameter
        // list below ends up empty.
        fProcessed = std::move(text);
        fPositions.clear();
    }
    fParams = std::move(rebuilt);
}

void TFbQuery::DropStatement()
{
    RowsAffected();  // the count of the last run outlives its statement
    fImpl->Drop();
    // Statements set aside by Keep are discarded too, so a later prepare starts afresh.
    fImpl->kept.clear();
}

int TFbQuery::RowsAffected() const
{
    // The count is read once per run and only when asked for; a run sets the pending flag after
    // the statement has executed.
    if (fRowsAffectedPending) {
        fRowsAffectedPending = false;
        Status st;
        // The status is not checked: a failed read gives 0 through ChangedRecords. With no
        // statement the last value stays.
        if (fImpl->stmt) fRowsAffected = ChangedRecords(*fImpl->stmt.get(), st);
    }
    return fRowsAffected;
}

bool TFbQuery::Prepared() const { return static_cast<bool>(fImpl->stmt); }

std::vector<TFieldType> TFbQuery::DescribedParamTypes(std::vector<int>* scales)
{
    // Prepares if needed. Each parameter gets the type of its first position only, and a negative
    // scale is reported as a count of digits, e.g. -2 becomes 2.
    TFbQuery::SetPrepared(true);
    std::vector<TFieldType> types(static_cast<std::size_t>(fParams.Count()), ftUnknown);
    if (scales) scales->assign(types.size(), 0);
    const Impl& im = *fImpl;
    for (std::size_t i = 0; i < im.inSlots.size() && i < fPositions.size(); ++i) {
        const int idx = ParamOfPosition(im, fParams, fPositions, i);
        if (idx < 0 || types[static_cast<std::size_t>(idx)] != ftUnknown) continue;
        const InputSlot& s = im.inSlots[i];
        int size = 0;
        types[static_cast<std::size_t>(idx)] = fbi::FieldTypeOfDescription(s, size);
        // A 128-bit number handed over as text has its own scale.
        const int scale = s.wideNumber ? s.numberScale : s.scale;
        if (scales && scale < 0) (*scales)[static_cast<std::size_t>(idx)] = -scale;
    }
    return types;
}

TFbQuery::THiddenTypes TFbQuery::HiddenTypes()
{
    TFbQuery::SetPrepared(true);
    THiddenTypes hidden;
    hidden.params.assign(static_cast<std::size_t>(fParams.Count()), THiddenType::kNone);
    hidden.columns.assign(fImpl->cols.size(), THiddenType::kNone);
    // The binding statements the connection is running with, replayed after the probe to restore
    // the session. When there are none, every entry stays kNone and nothing is probed.
    const std::vector<UString> restore = fConnection->BindingStatementsInEffect();
    if (restore.empty()) return hidden;
    TFbConnection::Impl& ci = fConnection->impl();
    auto run = [&](std::initializer_list<const char16_t*> statements) {
        for (const char16_t* statement : statements) {
            Status st;
            // Statements are encoded in the attachment's text encoding before they are executed.
            const std::string text = fConnection->EncodeText(statement);
            ci.att->execute(&st, nullptr, 0, text.c_str(), static_cast<unsigned>(ci.dialect), nullptr, nullptr, nullptr,
                            nullptr);
            st.Check(fConnection);
        }
    };
    // The types of each value under a binding.
    struct Described {
        std::vector<unsigned> in, out;
    };
    TFbTransaction* tx = EffectiveTransaction();
    auto describe = [&] {
        fbi::Ref<IStatement> stmt =
            PrepareText(*fConnection, (tx && tx->Active()) ? tx->impl().tra.get() : nullptr, fImpl->preparedSql);
        Described d;
        Status st;
        for (const bool input : {true, false}) {
            fbi::Ref<IMessageMetadata> meta(input ? stmt->getInputMetadata(&st) : stmt->getOutputMetadata(&st));
            st.Check(fConnection);
            const unsigned count = meta->getCount(&st);
            // The nullable bit is masked so only the type is compared.
            for (unsigned i = 0; i < count; ++i) (input ? d.in : d.out).push_back(meta->getType(&st, i) & ~1u);
            st.Check(fConnection);
        }
        stmt.EndQuietly(fbi::FreeCall);
        return d;
    };
    Described legacy, text;
    try {
        // The statement is described twice: with DECFLOAT and time zone values handed over in
        // their legacy form, then as text.
        run({u"SET BIND OF DECFLOAT TO LEGACY", u"SET BIND OF TIME ZONE TO LEGACY"});
        legacy = describe();
        run({u"SET BIND OF DECFLOAT TO VARCHAR", u"SET BIND OF TIME ZONE TO VARCHAR"});
        text = describe();
    } catch (...) {
        // On failure the session's bindings are restored as far as possible and the probe's own
        // error is rethrown.
        IgnoreErrors("the probe's own error is the one raised", [&] {
            for (const UString& s : restore) run({s.c_str()});
        });
        throw;
    }
    for (const UString& s : restore) run({s.c_str()});
    // A value that is text under the one binding and a double, a time or a
    // time stamp under the other is of a type those bindings stand for.
    auto kind = [](const Described& a, const Described& b, bool input, std::size_t i) {
        const std::vector<unsigned>& x = input ? a.in : a.out;
        const std::vector<unsigned>& y = input ? b.in : b.out;
        // Only a value that is VARYING under the text binding qualifies; its legacy type then
        // tells which kind it is.
        if (i >= x.size() || i >= y.size() || y[i] != SQL_VARYING) return THiddenType::kNone;
        switch (x[i]) {
        case SQL_DOUBLE: return THiddenType::kDecFloat;
        case SQL_TYPE_TIME: return THiddenType::kTimeWithZone;
        case SQL_TIMESTAMP: return THiddenType::kTimestampWithZone;
        default: return THiddenType::kNone;
        }
    };
    for (std::size_t i = 0; i < hidden.columns.size(); ++i) hidden.columns[i] = kind(legacy, text, false, i);
    const Impl& im = *fImpl;
    for (std::size_t i = 0; i < im.inSlots.size() && i < fPositions.size(); ++i) {
        const int idx = ParamOfPosition(im, fParams, fPositions, i);
        if (idx < 0) continue;
        auto& h = hidden.params[static_cast<std::size_t>(idx)];
        // Each parameter takes the kind of its first position that gives one.
        if (h == THiddenType::kNone) h = kind(legacy, text, true, i);
    }
    return hidden;
}

void TFbQuery::SetPrepared(bool value)
{
    if (!value) {
        if (Active()) Close();
        DropStatement();
        return;
    }
    // An existing statement is used as it is; false closes and drops it.
    if (fImpl->stmt) return;
    if (!fConnection) DatabaseError(u"The query has no connection");
    fConnection->EnsureConnected();
    TFbConnection::Impl& ci = fConnection->impl();
    if (Trim(fProcessed).empty()) DatabaseError(u"The SQL text is empty");
    std::string sql = fConnection->EncodeText(fProcessed);
    // A statement set aside with the same encoded text is taken back without a new prepare.
    if (fImpl->TakeKept(sql, ci)) return;

    TFbTransaction* tx = EffectiveTransaction();
    Impl& im = *fImpl;
    // A null transaction makes PrepareText prepare in its own short read-only one.
    ITransaction* tra = (tx && tx->Active()) ? tx->impl().tra.get() : nullptr;
    im.stmt = PrepareText(*fConnection, tra, sql);
    im.preparedSql = std::move(sql);
    // The connection's count of structure changes at prepare time; ExecSQL raises it after any
    // statement that is not DML or a select.
    im.preparedAt = ci.structureChanges;
    try {
        ReadDescription(im, *fConnection, tra);
    } catch (...) {
        // A statement whose description failed is dropped, so the next SetPrepared(true) prepares
        // again instead of using a half-read description.
        im.Drop();
        throw;
    }
}

void TFbQuery::EndAutoTransaction(bool commit)
{
    TFbTransaction* t = fImpl->autoTx;
    // autoTx is cleared before commit or rollback, so a failed end leaves no stale link; a null or
    // inactive transaction is left alone.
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
    // `started` tells the caller that this call started the transaction, so only such a
    // transaction is later rolled back on failure or committed. An inactive transaction without
    // AutoStart is refused.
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
        // A statement with neither a cursor nor output columns has nothing to open.
        if (!im.hasCursor && im.outCount == 0) DatabaseError(u"Cannot open a statement that returns no result set");
        ITransaction* tra = tx->impl().tra.get();
        fbi::BindParams(im, *fConnection, tra, fPositions, fParams);
        // The cursor's transaction and its serial are recorded so that FetchNext can check through
        // CursorTransactionAlive that it has not ended.
        im.cursorTx = tx;
        im.cursorSerial = tx->impl().serial;
        Status& st = im.CleanStatus();
        fRowsAffected = 0;
        fRowsAffectedPending = false;
        ClearFields();
        // Fields kept by ReleaseFields for this same statement are reused; otherwise new ones are
        // made.
        if (!fbi::ReuseFields(im, [this](std::unique_ptr<TField> f) { return AddField(std::move(f)); }))
            fbi::MakeFields(im, this, [this](std::unique_ptr<TField> f) { return AddField(std::move(f)); });
        if (im.hasCursor) {
            im.singleton = false;
            im.rs.reset(im.stmt->openCursor(&st, tra, im.InputMetadata(), im.inBuf.empty() ? nullptr : im.inBuf.data(),
                                            im.outMeta.get(), 0));
            st.Check(fConnection);
            // The first row is fetched at open. An empty result empties every field, sets Eof and,
            // with AutoClose, closes the result set.
            int rc = im.rs->fetchNext(&st, im.outBuf.data());
            if (st.Failed()) fbi::RaiseFetchError(st, im, *fConnection, tra);
            fRowsAffectedPending = true;
            if (rc == IStatus::RESULT_OK) {
                fbi::ReadRow(im, *fConnection);
                SetEof(false);
            } else {
                for (int i = 0; i < FieldCount(); ++i) Fields(i)->SetData(Variant());
                if (fFetchOptions.AutoClose) im.CloseResultSet();
                SetEof(true);
            }
        } else {
            // Without a cursor the statement runs once and its single row is already in the output
            // buffer.
            im.stmt->execute(&st, tra, im.InputMetadata(), im.inBuf.empty() ? nullptr : im.inBuf.data(),
                             im.outMeta.get(), im.outBuf.data());
            if (st.Failed()) fbi::RaiseFetchError(st, im, *fConnection, tra);
            fRowsAffectedPending = true;
            fbi::ReadRow(im, *fConnection);
            // Marks the row as read, so the first FetchNext answers false.
            im.singleton = true;
            SetEof(false);
        }
        SetBof(true);
        // Only a transaction this open started becomes autoTx, which CloseCursor may commit.
        if (started) im.autoTx = tx;
    } catch (...) {
        // On failure nothing of the half-open state is left, and a transaction started here is
        // rolled back, with errors of the rollback ignored.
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
    // The singleton row was read at open; the first call only clears the flag.
    if (im.singleton) {
        im.singleton = false;
        return false;
    }
    if (!im.rs) return false;
    // A cursor whose transaction has ended is closed and the read is refused.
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
    // At the end of the rows the result set is closed only with AutoClose.
    if (fFetchOptions.AutoClose) im.CloseResultSet();
    return false;
}

void TFbQuery::ReleaseFields()
{
    // The fields go with the statement they were made for: kept only while
    // that statement is the query's.
    Impl& im = *fImpl;
    // TakeFields moves the dataset's fields into spareFields.
    TakeFields(im.spareFields);
    // The fields are kept only while they match the current statement's columns one by one,
    // pointer for pointer.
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
        // With AutoStop a transaction the open started is committed; otherwise the query only
        // forgets it and it stays active.
        bool stop = im.autoTx->Options().AutoStop;
        if (stop)
            EndAutoTransaction(true);
        else
            im.autoTx = nullptr;
    }
}

void TFbQuery::ExecSQL()
{
    // An open cursor is closed first, so the run does not use the statement while its result set
    // is still open.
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
            // A statement the server runs as a cursor (a selectable block or
            // procedure, an UPDATE ... RETURNING of a 5.0 server) does its
            // work row by row as it is fetched: run as a command it is
            // fetched to its end, its rows dropped.
            fbi::Ref<IResultSet> rs(im.stmt->openCursor(&st, tra, in, inBuf, im.outMeta.get(), 0));
            st.Check(fConnection);
            // fetchNext answers not OK both at the end of the rows and on error, so the status is
            // checked after the loop.
            while (rs->fetchNext(&st, im.outBuf.data()) == IStatus::RESULT_OK) {
            }
            if (st.Failed()) fbi::RaiseFetchError(st, im, *fConnection, tra);
            rs.End(st, fbi::CloseCall);
            st.Check(fConnection);
        } else {
            // Output metadata and a buffer are passed only when the statement has output columns.
            im.stmt->execute(&st, tra, in, inBuf, im.outCount ? im.outMeta.get() : nullptr,
                             im.outCount ? im.outBuf.data() : nullptr);
            st.Check(fConnection);
        }
        fRowsAffectedPending = true;
        // DML and selects leave the structure count alone; any other kind of statement raises it.
        switch (im.stmtType) {
        case isc_info_sql_stmt_insert:
        case isc_info_sql_stmt_update:
        case isc_info_sql_stmt_delete:
        case isc_info_sql_stmt_select:
        case isc_info_sql_stmt_select_for_upd: break;
        default:
            // A procedure or block may change the structure through
            // EXECUTE STATEMENT, as any other statement may.
            ++fConnection->impl().structureChanges;
            break;
        }
    } catch (...) {
        // A transaction started here is rolled back on failure only with AutoCommit; without it,
        // it stays active.
        if (started && tx->Active()) {
            IgnoreErrors("the run failed already; its error is the one raised", [&] {
                if (tx->Options().AutoCommit) tx->Rollback();
            });
        }
        throw;
    }
    // Only a transaction this run started is committed, and only with AutoCommit; one that was
    // already active is left to its owner.
    if (started && tx->Options().AutoCommit) tx->Commit();
}

}  // namespace qx
