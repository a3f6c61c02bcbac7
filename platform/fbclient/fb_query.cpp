#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>

#include "platform/error_handling.h"
#include "platform/fbclient/fb_internal.h"
#include "platform/fbclient/plain_param_text.h"
#include "platform/fbclient/sql_preprocess.h"

namespace qx {

using namespace Firebird;
using fbi::Status;

namespace {

constexpr int kDateOffset = 15018;  // days from 1858-11-17 (Firebird) to 1899-12-30
constexpr double kTimeUnitsPerDay = 86400.0 * 10000.0;
constexpr unsigned kDynamicCharset = 127;  // "the attachment's character set"
constexpr unsigned kOctets = 1;

struct Column {
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    // The field made for the column, described once per prepared statement.
    UString name;
    UString originTable;
    UString originField;
    TFieldType fieldType = ftUnknown;
    int size = 0;
    bool required = false;
    TField* field = nullptr;
};

// The server's description of one input parameter.
struct InputSlot {
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
};

// Raw: `bytes` is the value in the input's own type, as the message holds it.
enum class EncKind { Null, Text, I16, I32, I64, Dbl, Date, Time, Stamp, Bool, Blob, Raw };

struct Enc {
    EncKind kind = EncKind::Null;
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    std::string bytes;  // text and blob contents
    std::int64_t i = 0;
    double d = 0;
};

unsigned BytesPerChar(unsigned charset)
{
    switch (charset) {
    case 3: return 3;
    case 4: return 4;
    default: return 1;
    }
}

bool IsTextType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar; }

bool IsMemoType(TFieldType t) { return t == ftMemo || t == ftWideMemo || t == ftFmtMemo; }

bool IsBinaryType(TFieldType t)
{
    return t == ftBlob || t == ftGraphic || t == ftTypedBinary || t == ftBytes || t == ftVarBytes;
}

unsigned TextBucket(std::size_t n)
{
    std::size_t b = 32;
    while (b < n) b *= 2;
    return static_cast<unsigned>(std::min<std::size_t>(b, 32765));
}

// A date-time is days since 1899-12-30 with the time of day as the
// fraction; before that day the whole days count down and the fraction
// still counts forward (-1.25 is 1899-12-29 06:00).
void EncodeDate(TDateTime dt, ISC_DATE& date) { date = static_cast<ISC_DATE>(std::trunc(dt)) + kDateOffset; }

void EncodeTime(TDateTime dt, ISC_TIME& time)
{
    double frac = std::fabs(dt - std::trunc(dt));
    double units = std::floor(frac * kTimeUnitsPerDay + 0.5);
    if (units >= kTimeUnitsPerDay) units = kTimeUnitsPerDay - 1;
    time = static_cast<ISC_TIME>(units);
}

TDateTime DecodeStamp(ISC_DATE date, ISC_TIME time)
{
    const double days = static_cast<double>(date - kDateOffset);
    const double frac = static_cast<double>(time) / kTimeUnitsPerDay;
    return days < 0 ? days - frac : days + frac;
}

// A prepared statement with what was learnt of it and the input message
// built for it.
struct PreparedPart {
    std::string preparedSql;  // the text `stmt` was prepared from, as sent to the server
    // The connection's count of structure changes when `stmt` was prepared.
    unsigned long long preparedAt = 0;
    fbi::Ref<IStatement> stmt;
    unsigned stmtType = 0;
    bool hasCursor = false;
    fbi::Ref<IMessageMetadata> outMeta;
    unsigned outCount = 0;
    std::vector<unsigned char> outBuf;
    std::vector<Column> cols;

    fbi::Ref<IMessageMetadata> inServer;
    unsigned inCount = 0;
    std::vector<InputSlot> inSlots;
    fbi::Ref<IMessageMetadata> inMeta;
    std::vector<InputSlot> inShape;                        // the layout inMeta was built for
    std::vector<std::pair<unsigned, unsigned>> inOffsets;  // value and null offsets in inBuf
    std::vector<unsigned char> inBuf;
    bool serverLayout = false;  // inBuf and inOffsets follow inServer (inMeta unused)
    std::vector<Enc> plan;      // per position: how the value of the current run goes

    // The field objects of the last open, kept after closing for the next
    // open of this statement (one per column of `cols`, in order).
    std::vector<std::unique_ptr<TField>> spareFields;
};

}  // namespace

struct TFbQuery::Impl : PreparedPart {
    std::vector<int> paramIndex;  // per position, into the parameter list (-1: look up)
    // Per input position, the parameter whose value goes there (nullptr:
    // none), found for the parameter list of version `slotParamsVersion`.
    std::vector<const TFbParam*> slotParams;
    unsigned long long slotParamsVersion = 0;
    // The status vector of the query's own calls, reused run after run.
    fbi::Status status{fbi::Status::Own{}};
    fbi::Status& CleanStatus()
    {
        status.Clear();
        return status;
    }

    fbi::Ref<IResultSet> rs;
    bool singleton = false;  // one row of output values, already in the buffer
    TFbTransaction* cursorTx = nullptr;
    unsigned long long cursorSerial = 0;  // the Firebird transaction of cursorTx the cursor runs in
    TFbTransaction* autoTx = nullptr;

    // The transaction the cursor was opened in is still running.
    bool CursorTransactionAlive() const
    {
        return cursorTx && cursorTx->Active() && cursorTx->impl().serial == cursorSerial;
    }

    void CloseResultSet() { rs.EndQuietly(CleanStatus(), fbi::CloseCall); }
    // The input message the statement runs with.
    IMessageMetadata* InputMetadata() const { return inMeta ? inMeta.get() : inServer.get(); }

    void Drop()
    {
        CloseResultSet();
        inMeta.reset();
        inServer.reset();
        outMeta.reset();
        inShape.clear();
        inSlots.clear();
        serverLayout = false;
        plan.clear();
        spareFields.clear();
        slotParams.clear();
        stmt.EndQuietly(fbi::FreeCall);
        cols.clear();
        outCount = inCount = 0;
        hasCursor = false;
        stmtType = 0;
    }

    // The statements of the last texts before the current one: a text that
    // comes back (cleared and added line by line, or a write after a lookup
    // on the same query) takes its statement up again instead of preparing
    // it anew, unless the structure may have changed since.
    struct Kept {
        PreparedPart part;
        ~Kept() { part.stmt.EndQuietly(fbi::FreeCall); }
    };
    static constexpr std::size_t MaxKept = 2;
    std::list<Kept> kept;  // the latest first

    void Exchange(Kept& k) { std::swap(static_cast<PreparedPart&>(*this), k.part); }
    // The text changed: the prepared statement is kept.
    void Keep(const TFbConnection::Impl& con)
    {
        if (!stmt) return;
        CloseResultSet();
        if (kept.size() == MaxKept) kept.pop_back();
        kept.emplace_front();
        Exchange(kept.front());
    }
    // Takes up the kept statement prepared from `sql`, if there is one.
    bool TakeKept(const std::string& sql, const TFbConnection::Impl& con)
    {
        // The structure a statement knows is the one it was prepared on.
        kept.remove_if([&](const Kept& k) { return k.part.preparedAt != con.structureChanges; });
        for (auto k = kept.begin(); k != kept.end(); ++k) {
            if (k->part.preparedSql != sql) continue;
            Exchange(*k);
            kept.erase(k);
            return true;
        }
        return false;
    }
};

namespace {

// The field type of a value the server describes so; `size` receives
// the length in characters of a text.
TFieldType FieldTypeOfDescription(unsigned type, int subType, unsigned length, int scale, unsigned charset, int& size)
{
    const bool wide = charset == 3 || charset == 4;
    size = 0;
    switch (type) {
    case SQL_TEXT:
        size = static_cast<int>(length / BytesPerChar(charset));
        return charset == kOctets ? ftBytes : (wide ? ftFixedWideChar : ftFixedChar);
    case SQL_VARYING:
        size = static_cast<int>(length / BytesPerChar(charset));
        return charset == kOctets ? ftVarBytes : (wide ? ftWideString : ftString);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (scale < 0 || subType == 1 || subType == 2) return (type == SQL_INT64 && -scale > 4) ? ftFMTBcd : ftBCD;
        return type == SQL_SHORT ? ftSmallint : (type == SQL_LONG ? ftInteger : ftLargeint);
    case SQL_FLOAT: return ftSingle;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return ftFloat;
    case SQL_TYPE_DATE: return ftDate;
    case SQL_TYPE_TIME: return ftTime;
    case SQL_TIMESTAMP: return ftTimeStamp;
    case SQL_BOOLEAN: return ftBoolean;
    case SQL_BLOB: return subType == 1 ? (wide ? ftWideMemo : ftMemo) : ftBlob;
    default: return ftBytes;
    }
}

// Works out once per prepared statement which field each column gets.
void DescribeColumns(TFbQuery::Impl& im, TFbConnection& con)
{
    Status st;
    std::vector<UString> names;
    for (unsigned i = 0; i < im.outCount; ++i) {
        Column& c = im.cols[i];
        const char* alias = im.outMeta->getAlias(&st, i);
        const char* fieldName = im.outMeta->getField(&st, i);
        const char* relation = im.outMeta->getRelation(&st, i);
        bool nullable = im.outMeta->isNullable(&st, i);
        st.Check(&con);
        UString name = con.DecodeText(alias && *alias ? alias : (fieldName ? fieldName : ""));
        if (name.empty()) name = u"COLUMN" + IntToStr(i + 1);
        UString unique = name;
        for (int n = 1;; ++n) {
            bool clash = false;
            for (const auto& other : names)
                if (SameText(other, unique)) clash = true;
            if (!clash) break;
            unique = name + u"_" + IntToStr(n);
        }
        names.push_back(unique);

        int size = 0;
        const TFieldType type = FieldTypeOfDescription(c.type, c.subType, c.length, c.scale, c.charset, size);
        c.name = std::move(unique);
        c.fieldType = type;
        c.size = size;
        c.required = !nullable;
        c.originTable = con.DecodeText(relation ? relation : "");
        c.originField = con.DecodeText(fieldName ? fieldName : "");
    }
}

// Makes the field objects of the statement's output columns.
void MakeFields(TFbQuery::Impl& im, TDataSet* ds, const std::function<TField*(std::unique_ptr<TField>)>& add)
{
    for (Column& c : im.cols) {
        auto f = CreateField(ds, c.name, c.fieldType);
        f->SetSize(c.size);
        f->SetRequired(c.required);
        f->SetOrigin(c.originTable, c.originField);
        if (auto* bcd = dynamic_cast<TBCDField*>(f.get())) {
            bcd->SetScale(-c.scale);
            bcd->SetPrecision(c.type == SQL_SHORT ? 4 : (c.type == SQL_LONG ? 9 : 18));
        }
        c.field = add(std::move(f));
    }
}

// Takes up the field objects kept from the last open of the statement:
// the description is the same, so only what a user of a field may have
// changed on it is set back. Answers false (nothing taken) when there are
// none.
bool ReuseFields(TFbQuery::Impl& im, const std::function<TField*(std::unique_ptr<TField>)>& add)
{
    if (im.spareFields.empty() || im.spareFields.size() != im.cols.size()) {
        im.spareFields.clear();
        return false;
    }
    for (std::size_t i = 0; i < im.cols.size(); ++i) {
        Column& c = im.cols[i];
        TField* f = im.spareFields[i].get();
        f->SetSize(c.size);
        f->SetRequired(c.required);
        if (f->OriginTable() != c.originTable || f->OriginField() != c.originField)
            f->SetOrigin(c.originTable, c.originField);
        f->SetFieldKind(fkData);
        f->SetCalculated(false);
        if (!f->DefaultExpression().empty()) f->SetDefaultExpression(UString());
        if (c.fieldType == ftBCD || c.fieldType == ftFMTBcd) {
            auto* bcd = static_cast<TBCDField*>(f);
            bcd->SetScale(-c.scale);
            bcd->SetPrecision(c.type == SQL_SHORT ? 4 : (c.type == SQL_LONG ? 9 : 18));
        }
        c.field = add(std::move(im.spareFields[i]));
    }
    im.spareFields.clear();
    return true;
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
        types[static_cast<std::size_t>(idx)] =
            FieldTypeOfDescription(s.type, s.subType, s.length, s.scale, s.charset, size);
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
    ITransaction* tra = (tx && tx->Active()) ? tx->impl().tra.get() : nullptr;
    fbi::Ref<ITransaction> own;
    Status st;
    if (!tra) {
        // A short read-only transaction just for preparing.
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                            isc_tpb_nowait};
        own.reset(ci.att->startTransaction(&st, sizeof tpb, tpb));
        st.Check(fConnection);
        tra = own.get();
    }
    fbi::Ref<IStatement> stmt(ci.att->prepare(&st, tra, 0, sql.c_str(), static_cast<unsigned>(ci.dialect),
                                              IStatement::PREPARE_PREFETCH_METADATA));
    own.EndQuietly(fbi::CommitCall);
    st.Check(fConnection);
    Impl& im = *fImpl;
    im.stmt = std::move(stmt);
    im.preparedSql = std::move(sql);
    im.preparedAt = ci.structureChanges;
    try {
        im.stmtType = im.stmt->getType(&st);
        st.Check(fConnection);
        im.hasCursor = (im.stmt->getFlags(&st) & IStatement::FLAG_HAS_CURSOR) != 0;
        st.Check(fConnection);
        im.outMeta.reset(im.stmt->getOutputMetadata(&st));
        st.Check(fConnection);
        im.outCount = im.outMeta->getCount(&st);
        im.outBuf.assign(im.outMeta->getMessageLength(&st), 0);
        im.inServer.reset(im.stmt->getInputMetadata(&st));
        st.Check(fConnection);
        im.inCount = im.inServer->getCount(&st);
        st.Check(fConnection);
        im.cols.resize(im.outCount);
        for (unsigned i = 0; i < im.outCount; ++i) {
            Column& c = im.cols[i];
            c.type = im.outMeta->getType(&st, i) & ~1u;
            c.subType = im.outMeta->getSubType(&st, i);
            c.length = im.outMeta->getLength(&st, i);
            c.scale = im.outMeta->getScale(&st, i);
            c.charset = im.outMeta->getCharSet(&st, i);
            c.offset = im.outMeta->getOffset(&st, i);
            c.nullOffset = im.outMeta->getNullOffset(&st, i);
            st.Check(fConnection);
        }
        DescribeColumns(im, *fConnection);
        im.inSlots.resize(im.inCount);
        for (unsigned i = 0; i < im.inCount; ++i) {
            InputSlot& in = im.inSlots[i];
            in.type = im.inServer->getType(&st, i) & ~1u;
            in.subType = im.inServer->getSubType(&st, i);
            in.length = im.inServer->getLength(&st, i);
            in.scale = im.inServer->getScale(&st, i);
            in.charset = im.inServer->getCharSet(&st, i);
            st.Check(fConnection);
        }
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

namespace {

// A text longer than its CHAR or VARCHAR parameter (beyond trailing blanks,
// which the server drops) is refused here with its real length: the
// server's own message names the declared length twice.
void CheckTextFits(const std::string& bytes, unsigned attachmentCharset, const InputSlot& slot, const UString& name)
{
    const std::size_t room = slot.length / BytesPerChar(slot.charset);
    const bool utf8 = attachmentCharset == 3 || attachmentCharset == 4;
    auto chars = [&](std::size_t end) {
        if (!utf8) return end;
        std::size_t n = 0;
        for (std::size_t i = 0; i < end; ++i)
            if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) ++n;
        return n;
    };
    if (bytes.size() <= room) return;  // never more characters than bytes
    const std::size_t length = chars(bytes.size());
    if (length <= room) return;
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == ' ') --end;
    if (chars(end) <= room) return;
    // The server's error for it, with the server's codes.
    EFbError e(
        u"arithmetic exception, numeric overflow, or string truncation\r\n"
        u"string right truncation\r\nexpected length " +
            IntToStr(static_cast<long long>(room)) + u", actual " + IntToStr(static_cast<long long>(length)) +
            u" (parameter " + name + u")",
        isc_arith_except, -802, "22001");
    e.Codes().push_back(isc_string_truncation);
    throw e;
}

// Chooses how one parameter value goes to the server.
void PlanParam(Enc& e, const TFbParam* p, const TFbConnection& con, const InputSlot& slot)
{
    e.kind = EncKind::Null;
    e.type = e.length = e.charset = 0;
    e.subType = e.scale = 0;
    e.bytes.clear();
    if (!p || p->IsNull()) return;
    const Variant& v = p->Value();
    TFieldType dt = p->DataType() == ftUnknown ? fbi::FieldTypeOf(v.Type()) : p->DataType();
    const unsigned serverType = slot.type;
    const int serverSubType = slot.subType;
    const bool serverBlob = serverType == SQL_BLOB;
    auto text = [&](std::string bytes, unsigned charset) {
        if (serverBlob) {
            e.kind = EncKind::Blob;
            e.type = SQL_BLOB;
            e.subType = serverSubType;
            e.length = 8;
            e.charset = serverSubType == 1 ? kDynamicCharset : 0;
            e.bytes = std::move(bytes);
            return;
        }
        if (bytes.size() > 32765)
            throw EDatabaseError(u"The value of parameter '" + p->Name() + u"' is too long (" +
                                 IntToStr(static_cast<long long>(bytes.size())) + u" bytes)");
        if ((serverType == SQL_VARYING || serverType == SQL_TEXT) && charset == kDynamicCharset)
            CheckTextFits(bytes, con.impl().charsetId, slot, p->Name());
        e.kind = EncKind::Text;
        e.type = SQL_VARYING;
        e.length = TextBucket(bytes.size());
        e.charset = charset;
        e.bytes = std::move(bytes);
    };
    if (v.Type() == VarType::Bytes) {
        text(v.AsBytes(), kOctets);
        return;
    }
    if (v.Type() == VarType::String && !IsMemoType(dt) && !IsBinaryType(dt) &&
        fbi::PlainTextToSlot(*v.Text(), serverType, slot.scale, e.bytes)) {
        // Plain number or date text: the value the server would make of it.
        e.kind = EncKind::Raw, e.type = serverType, e.subType = serverSubType, e.length = slot.length;
        e.scale = slot.scale, e.charset = slot.charset;
        return;
    }
    if (v.Type() == VarType::String && !IsTextType(dt) && !IsMemoType(dt) && !IsBinaryType(dt)) {
        // The server converts the text to the parameter's own type.
        text(con.EncodeText(*v.Text()), kDynamicCharset);
        return;
    }
    switch (dt) {
    case ftSmallint: e.kind = EncKind::I16, e.type = SQL_SHORT, e.length = 2, e.i = v.AsInteger(); break;
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
        e.kind = EncKind::I32, e.type = SQL_LONG, e.length = 4;
        e.i = v.Int32() ? *v.Int32() : v.AsInteger();
        break;
    case ftLongWord:
    case ftLargeint: e.kind = EncKind::I64, e.type = SQL_INT64, e.length = 8, e.i = v.AsInt64(); break;
    case ftBCD:
    case ftFMTBcd:
        if (const VarDecimal* d = v.Decimal()) {
            // Exact: the scaled integer with its scale.
            e.kind = EncKind::I64, e.type = SQL_INT64, e.length = 8, e.scale = -d->Scale, e.i = d->Unscaled;
        } else if (v.Type() == VarType::Integer || v.Type() == VarType::Int64 || v.Type() == VarType::Boolean) {
            e.kind = EncKind::I64, e.type = SQL_INT64, e.length = 8, e.i = v.AsInt64();
        } else if (serverType == SQL_SHORT || serverType == SQL_LONG || serverType == SQL_INT64) {
            // A number of another kind goes scaled to the server's own scale.
            const int scale = slot.scale < 0 ? -slot.scale : 0;
            e.kind = EncKind::I64, e.type = SQL_INT64, e.length = 8, e.scale = -scale,
            e.i = v.AsDecimal(scale).Unscaled;
        } else {
            e.kind = EncKind::Dbl, e.type = SQL_DOUBLE, e.length = 8, e.d = v.AsFloat();
        }
        break;
    case ftFloat:
    case ftCurrency:
    case ftExtended:
    case ftSingle:
        e.kind = EncKind::Dbl, e.type = SQL_DOUBLE, e.length = 8;
        e.d = v.Double() ? *v.Double() : v.AsFloat();
        break;
    case ftDate: e.kind = EncKind::Date, e.type = SQL_TYPE_DATE, e.length = 4, e.d = v.AsDateTime(); break;
    case ftTime: e.kind = EncKind::Time, e.type = SQL_TYPE_TIME, e.length = 4, e.d = v.AsDateTime(); break;
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp: e.kind = EncKind::Stamp, e.type = SQL_TIMESTAMP, e.length = 8, e.d = v.AsDateTime(); break;
    case ftBoolean: e.kind = EncKind::Bool, e.type = SQL_BOOLEAN, e.length = 1, e.i = v.AsBoolean() ? 1 : 0; break;
    default:
        if (IsBinaryType(dt))
            text(v.AsBytes(), kOctets);
        else if (const UString* t = v.Text())
            text(con.EncodeText(*t), kDynamicCharset);
        else
            text(con.EncodeText(v.AsString()), kDynamicCharset);
        break;
    }
}

// Gives a planned value the server's own description of its parameter when
// the value can go in that form unchanged: the statement then runs with the
// server's message layout and nothing is converted on the way. Answers
// whether that is so.
bool FitServerSlot(Enc& e, const InputSlot& slot, unsigned attachmentCharset)
{
    switch (e.kind) {
    case EncKind::Null: break;
    case EncKind::Text:
        // Text in the attachment's character set fits a VARCHAR described
        // in that set or as NONE (which takes the bytes as they are); raw
        // bytes fit an OCTETS VARCHAR.
        if (slot.type != SQL_VARYING || e.bytes.size() > slot.length) return false;
        if (e.charset == kOctets ? slot.charset != kOctets : slot.charset != 0 && slot.charset != attachmentCharset)
            return false;
        break;
    case EncKind::I16:
    case EncKind::I32:
    case EncKind::I64:
        // A whole number fits any integer column that can hold it.
        if (e.scale == 0 && slot.scale == 0) {
            if (slot.type == SQL_SHORT && e.i >= INT16_MIN && e.i <= INT16_MAX)
                e.kind = EncKind::I16;
            else if (slot.type == SQL_LONG && e.i >= INT32_MIN && e.i <= INT32_MAX)
                e.kind = EncKind::I32;
            else if (slot.type == SQL_INT64)
                e.kind = EncKind::I64;
            else
                return false;
            break;
        }
        [[fallthrough]];
    default:
        if (e.type != slot.type || e.scale != slot.scale) return false;
        if (e.kind == EncKind::Blob && (e.subType != slot.subType || e.charset != slot.charset)) return false;
        break;
    }
    e.type = slot.type;
    e.subType = slot.subType;
    e.length = slot.length;
    e.scale = slot.scale;
    e.charset = slot.charset;
    return true;
}

}  // namespace

// The values of a run written straight into the server's own message
// layout, when the statement has that layout already and every value is of
// a kind that goes unchanged into its position: NULL, a 32-bit integer into
// INTEGER or BIGINT, a double into DOUBLE PRECISION, text into a VARCHAR of
// the attachment's character set that holds it. Gives exactly the message
// (and the errors) of the general way below; answers false, having written
// part of the message perhaps, as soon as a value is of another kind.
static bool BindServerLayoutDirectly(TFbQuery::Impl& im, const TFbConnection& con)
{
    if (!im.serverLayout || im.slotParams.size() != im.inCount || im.inOffsets.size() != im.inCount) return false;
    unsigned char* buf = im.inBuf.data();
    const unsigned attachmentCharset = con.impl().charsetId;
    for (unsigned i = 0; i < im.inCount; ++i) {
        const InputSlot& slot = im.inSlots[i];
        const TFbParam* p = im.slotParams[i];
        unsigned char* d = buf + im.inOffsets[i].first;
        short nullFlag = 0;
        if (!p || p->IsNull()) {
            nullFlag = -1;
        } else if (slot.scale != 0) {
            return false;
        } else if (const std::int32_t* n = p->Value().Int32()) {
            if (p->DataType() != ftInteger) return false;
            if (slot.type == SQL_LONG) {
                const ISC_LONG v = *n;
                std::memcpy(d, &v, sizeof v);
            } else if (slot.type == SQL_INT64) {
                const ISC_INT64 v = *n;
                std::memcpy(d, &v, sizeof v);
            } else {
                return false;
            }
        } else if (const double* x = p->Value().Double()) {
            const TFieldType dt = p->DataType();
            if (slot.type != SQL_DOUBLE || (dt != ftFloat && dt != ftCurrency && dt != ftExtended && dt != ftSingle))
                return false;
            std::memcpy(d, x, sizeof *x);
        } else if (const UString* t = p->Value().Text()) {
            if (!IsTextType(p->DataType()) || slot.type != SQL_VARYING ||
                (slot.charset != 0 && slot.charset != attachmentCharset))
                return false;
            const std::string bytes = con.EncodeText(*t);
            if (bytes.size() > slot.length) return false;
            CheckTextFits(bytes, attachmentCharset, slot, p->Name());
            const auto len = static_cast<ISC_USHORT>(bytes.size());
            std::memcpy(d, &len, sizeof len);
            std::memcpy(d + sizeof len, bytes.data(), bytes.size());
        } else {
            return false;
        }
        std::memcpy(buf + im.inOffsets[i].second, &nullFlag, sizeof nullFlag);
    }
    return true;
}

// Builds the input message of the current parameter values.
static void BindParams(TFbQuery& q, TFbQuery::Impl& im, TFbConnection& con, ITransaction* tra,
                       const std::vector<UString>& positions, TFbParams& params)
{
    if (im.inCount == 0) return;
    std::vector<Enc>& plan = im.plan;
    plan.resize(im.inCount);
    if (im.slotParams.size() != im.inCount || im.slotParamsVersion != params.Version()) {
        // Which parameter goes to each position: looked up once for each
        // state of the parameter list.
        im.slotParams.assign(im.inCount, nullptr);
        int unnamedSeen = 0;
        for (unsigned i = 0; i < im.inCount && i < positions.size(); ++i) {
            const TFbParam* p = nullptr;
            int idx = i < im.paramIndex.size() ? im.paramIndex[i] : -1;
            if (idx >= 0 && idx < params.Count() && params[idx].Name() == positions[i]) {
                p = &params[idx];
            } else if (!positions[i].empty()) {
                p = params.FindParam(positions[i]);
            } else {
                int seen = 0;
                for (int k = 0; k < params.Count(); ++k)
                    if (params[k].Name().empty() && seen++ == unnamedSeen) {
                        p = &params[k];
                        break;
                    }
            }
            if (positions[i].empty()) ++unnamedSeen;
            im.slotParams[i] = p;
        }
        im.slotParamsVersion = params.Version();
    }
    if (BindServerLayoutDirectly(im, con)) return;
    bool serverFits = true;
    bool sameShape = !im.serverLayout && im.inMeta && im.inShape.size() == im.inCount;
    for (unsigned i = 0; i < im.inCount; ++i) {
        const InputSlot& slot = im.inSlots[i];
        const TFbParam* p = im.slotParams[i];
        Enc& e = plan[i];
        PlanParam(e, p, con, slot);
        if (serverFits) serverFits = FitServerSlot(e, slot, con.impl().charsetId);
        if (e.kind == EncKind::Null) {
            e.type = slot.type;
            e.subType = slot.subType;
            e.length = slot.length;
            e.scale = slot.scale;
            e.charset = slot.charset;
        }
    }
    // The message buffer and the value and null offsets of a layout.
    auto takeLayout = [&](IMessageMetadata* meta) {
        Status st;
        im.inBuf.assign(meta->getMessageLength(&st), 0);
        st.Check(&con);
        im.inOffsets.resize(im.inCount);
        for (unsigned i = 0; i < im.inCount; ++i) {
            im.inOffsets[i].first = meta->getOffset(&st, i);
            im.inOffsets[i].second = meta->getNullOffset(&st, i);
            st.Check(&con);
        }
    };
    if (serverFits) {
        if (!im.serverLayout) {
            // The server's own layout, as long as the values keep fitting it.
            im.inMeta.reset();
            im.inShape.clear();
            takeLayout(im.inServer.get());
            im.serverLayout = true;
        }
    } else {
        for (unsigned i = 0; i < im.inCount && sameShape; ++i) {
            const InputSlot& was = im.inShape[i];
            const Enc& e = plan[i];
            sameShape = was.type == e.type && was.subType == e.subType && was.length == e.length &&
                        was.scale == e.scale && was.charset == e.charset;
        }
    }
    if (!serverFits && !sameShape) {
        im.serverLayout = false;
        im.inMeta.reset();
        im.inShape.clear();
        Status st;
        fbi::Ref<IMetadataBuilder> b(im.inServer->getBuilder(&st));
        st.Check(&con);
        for (unsigned i = 0; i < im.inCount; ++i) {
            const Enc& e = plan[i];
            b->setType(&st, i, e.type | 1u);
            b->setSubType(&st, i, e.subType);
            b->setLength(&st, i, e.length);
            b->setScale(&st, i, e.scale);
            b->setCharSet(&st, i, e.charset);
        }
        fbi::Ref<IMessageMetadata> m(st.Failed() ? nullptr : b->getMetadata(&st));
        st.Check(&con);
        im.inMeta = std::move(m);
        takeLayout(im.inMeta.get());
        for (const Enc& e : plan) im.inShape.push_back(InputSlot{e.type, e.subType, e.length, e.scale, e.charset});
    }
    unsigned char* buf = im.inBuf.data();
    for (unsigned i = 0; i < im.inCount; ++i) {
        const Enc& e = plan[i];
        unsigned off = im.inOffsets[i].first;
        unsigned nullOff = im.inOffsets[i].second;
        short nullFlag = e.kind == EncKind::Null ? -1 : 0;
        std::memcpy(buf + nullOff, &nullFlag, sizeof nullFlag);
        unsigned char* d = buf + off;
        switch (e.kind) {
        case EncKind::Null: break;
        case EncKind::Raw: std::memcpy(d, e.bytes.data(), e.bytes.size()); break;
        case EncKind::Text: {
            auto len = static_cast<ISC_USHORT>(e.bytes.size());
            std::memcpy(d, &len, sizeof len);
            std::memcpy(d + sizeof len, e.bytes.data(), e.bytes.size());
            break;
        }
        case EncKind::I16: {
            auto v = static_cast<ISC_SHORT>(e.i);
            if (e.i < -32768 || e.i > 32767)
                throw EDatabaseError(u"Value " + IntToStr(e.i) + u" does not fit a SMALLINT parameter");
            std::memcpy(d, &v, sizeof v);
            break;
        }
        case EncKind::I32: {
            auto v = static_cast<ISC_LONG>(e.i);
            std::memcpy(d, &v, sizeof v);
            break;
        }
        case EncKind::I64: {
            auto v = static_cast<ISC_INT64>(e.i);
            std::memcpy(d, &v, sizeof v);
            break;
        }
        case EncKind::Dbl: std::memcpy(d, &e.d, sizeof e.d); break;
        case EncKind::Date: {
            ISC_DATE v;
            EncodeDate(e.d, v);
            std::memcpy(d, &v, sizeof v);
            break;
        }
        case EncKind::Time: {
            ISC_TIME v;
            EncodeTime(e.d, v);
            std::memcpy(d, &v, sizeof v);
            break;
        }
        case EncKind::Stamp: {
            ISC_TIMESTAMP v;
            EncodeDate(e.d, v.timestamp_date);
            EncodeTime(e.d, v.timestamp_time);
            std::memcpy(d, &v, sizeof v);
            break;
        }
        case EncKind::Bool: {
            unsigned char v = e.i ? 1 : 0;
            std::memcpy(d, &v, 1);
            break;
        }
        case EncKind::Blob: {
            ISC_QUAD id{};
            Status st;
            fbi::Ref<IBlob> blob(con.impl().att->createBlob(&st, tra, &id, 0, nullptr));
            st.Check(&con);
            std::size_t pos = 0;
            while (pos < e.bytes.size() && !st.Failed()) {
                unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(32768, e.bytes.size() - pos));
                blob->putSegment(&st, chunk, e.bytes.data() + pos);
                pos += chunk;
            }
            if (st.Failed()) {
                blob.EndQuietly(fbi::CancelBlobCall);
                st.Raise(&con);
            }
            if (!blob.End(st, fbi::CloseBlobCall)) st.Raise(&con);
            std::memcpy(d, &id, sizeof id);
            break;
        }
        }
    }
    (void)q;
}

// Whether an integer written as text ("-12345678901234567890.45") is wider
// than a 64-bit integer once its decimal point is dropped.
static bool WiderThan64Bits(std::string_view text)
{
    bool negative = false;
    std::string digits;
    for (char c : text) {
        if (c == '-')
            negative = true;
        else if (c >= '0' && c <= '9' && !(digits.empty() && c == '0'))
            digits += c;
    }
    const std::string limit = negative ? "9223372036854775808" : "9223372036854775807";
    return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// The columns of a failed run that a 128-bit integer too wide for the
// session's 64-bit binding can come from: the statement is prepared once
// more with such integers handed over as text, and those of its columns
// that became text are the candidates. With several, a query is run again
// that way in the same transaction up to the first row with a too wide
// value, to tell which of them it is. `exact` tells whether that worked.
static std::vector<UString> WideIntegerColumns(PreparedPart& im, TFbConnection& con, ITransaction* tra, bool& exact)
{
    exact = false;
    std::vector<UString> names;
    TFbConnection::Impl& ci = con.impl();
    auto bind = [&](const char* to) {
        Status st;
        const std::string text = std::string("SET BIND OF INT128 TO ") + to;
        ci.att->execute(&st, nullptr, 0, text.c_str(), static_cast<unsigned>(ci.dialect), nullptr, nullptr, nullptr,
                        nullptr);
        return !st.Failed();
    };
    if (!bind("VARCHAR")) return names;
    IgnoreErrors("the run's own error is the one raised; this only adds to it", [&] {
        Status st;
        fbi::Ref<IStatement> stmt(ci.att->prepare(&st, tra, 0, im.preparedSql.c_str(),
                                                  static_cast<unsigned>(ci.dialect),
                                                  IStatement::PREPARE_PREFETCH_METADATA));
        st.Check(&con);
        fbi::Ref<IMessageMetadata> meta(stmt->getOutputMetadata(&st));
        st.Check(&con);
        std::vector<unsigned> candidates;
        for (unsigned i = 0; i < im.cols.size() && i < meta->getCount(&st); ++i)
            if (im.cols[i].type == SQL_INT64 && (meta->getType(&st, i) & ~1u) == SQL_VARYING) candidates.push_back(i);
        st.Check(&con);
        for (unsigned i : candidates) names.push_back(im.cols[i].name);
        if (candidates.size() < 2 || im.stmtType != isc_info_sql_stmt_select) {
            exact = candidates.size() == 1;
            stmt.EndQuietly(fbi::FreeCall);
            return;
        }
        std::vector<unsigned char> row(meta->getMessageLength(&st));
        st.Check(&con);
        IMessageMetadata* in = im.inMeta ? im.inMeta.get() : im.inServer.get();
        fbi::Ref<IResultSet> rs(
            stmt->openCursor(&st, tra, in, im.inBuf.empty() ? nullptr : im.inBuf.data(), meta.get(), 0));
        st.Check(&con);
        while (rs->fetchNext(&st, row.data()) == IStatus::RESULT_OK) {
            std::vector<UString> wide;
            for (unsigned i : candidates) {
                short isNull = 0;
                std::memcpy(&isNull, row.data() + meta->getNullOffset(&st, i), sizeof isNull);
                if (isNull) continue;
                const unsigned char* d = row.data() + meta->getOffset(&st, i);
                ISC_USHORT len = 0;
                std::memcpy(&len, d, sizeof len);
                if (WiderThan64Bits(std::string_view(reinterpret_cast<const char*>(d + sizeof len), len)))
                    wide.push_back(im.cols[i].name);
            }
            if (!wide.empty()) {
                names = std::move(wide);
                exact = true;
                break;
            }
        }
        rs.EndQuietly(fbi::CloseCall);
        stmt.EndQuietly(fbi::FreeCall);
    });
    bind("LEGACY");
    return names;
}

// A fetch or run failed. On a server of version 4.0 or newer a value too
// wide for the 64-bit integer that the session hands 128-bit integers over
// as fails as an arithmetic overflow: the error then also names the column
// the value is in.
[[noreturn]] static void RaiseFetchError(Status& st, PreparedPart& im, TFbConnection& con, ITransaction* tra)
{
    try {
        st.Raise(&con);
    } catch (EFbError& e) {
        if (con.ServerMajorVersion() < 4 || !e.HasCode(isc_arith_except)) throw;
        bool exact = false;
        const std::vector<UString> columns = WideIntegerColumns(im, con, tra, exact);
        if (columns.empty()) throw;
        UString names;
        for (const UString& n : columns) names += (names.empty() ? u"\"" : u", \"") + n + u"\"";
        const bool one = exact && columns.size() == 1;
        e.SetMessage(
            e.Message() + u"\r\n" +
            (one     ? u"The column "
             : exact ? u"The columns "
                     : u"One of the columns ") +
            names + (one || !exact ? u" holds" : u" hold") +
            u" a number of more than 18 digits (NUMERIC(38) or INT128), which this client cannot read exactly");
        throw;
    }
}

// Reads the output buffer into the fields.
static void ReadRow(TFbQuery::Impl& im, TFbConnection& con)
{
    const unsigned char* buf = im.outBuf.data();
    const TFbConnection::Impl& ci = con.impl();
    for (Column& c : im.cols) {
        TField* f = c.field;
        if (!f) continue;
        short nullFlag = 0;
        std::memcpy(&nullFlag, buf + c.nullOffset, sizeof nullFlag);
        if (nullFlag) {
            f->SetData(Variant());
            continue;
        }
        const unsigned char* d = buf + c.offset;
        switch (c.type) {
        case SQL_TEXT: {
            std::string_view bytes(reinterpret_cast<const char*>(d), c.length);
            if (c.charset == kOctets) {
                f->SetData(Variant::FromBytes(std::string(bytes)));
                break;
            }
            UString s = ci.DecodeById(c.charset, bytes);
            // Multi-byte sets pad to the byte length: keep the column's width in characters.
            std::size_t width = static_cast<std::size_t>(f->Size());
            while (s.size() > width && !s.empty() && s.back() == u' ') s.pop_back();
            f->SetData(Variant(std::move(s)));
            break;
        }
        case SQL_VARYING: {
            ISC_USHORT len = 0;
            std::memcpy(&len, d, sizeof len);
            std::string_view bytes(reinterpret_cast<const char*>(d + sizeof len), len);
            if (c.charset == kOctets)
                f->SetData(Variant::FromBytes(std::string(bytes)));
            else
                f->SetData(Variant(ci.DecodeById(c.charset, bytes)));
            break;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            std::int64_t v = 0;
            if (c.type == SQL_SHORT) {
                ISC_SHORT x;
                std::memcpy(&x, d, sizeof x);
                v = x;
            } else if (c.type == SQL_LONG) {
                ISC_LONG x;
                std::memcpy(&x, d, sizeof x);
                v = x;
            } else {
                ISC_INT64 x;
                std::memcpy(&x, d, sizeof x);
                v = x;
            }
            if (auto* bcd = dynamic_cast<TBCDField*>(f))
                bcd->SetScaledData(v);
            else if (c.type == SQL_INT64)
                f->SetData(Variant(static_cast<long long>(v)));
            else
                f->SetData(Variant(static_cast<int>(v)));
            break;
        }
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, d, sizeof x);
            f->SetData(Variant(static_cast<double>(x)));
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double x;
            std::memcpy(&x, d, sizeof x);
            f->SetData(Variant(x));
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE x;
            std::memcpy(&x, d, sizeof x);
            f->SetData(Variant::FromDate(DecodeStamp(x, 0)));
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME x;
            std::memcpy(&x, d, sizeof x);
            f->SetData(Variant::FromDate(static_cast<double>(x) / kTimeUnitsPerDay));
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP x;
            std::memcpy(&x, d, sizeof x);
            f->SetData(Variant::FromDate(DecodeStamp(x.timestamp_date, x.timestamp_time)));
            break;
        }
        case SQL_BOOLEAN: f->SetData(Variant(*d != 0)); break;
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, d, sizeof id);
            if (!im.CursorTransactionAlive())
                throw EDatabaseError(u"Cannot read the blob of field '" + f->FieldName() +
                                     u"': its transaction has ended");
            Status st;
            fbi::Ref<IBlob> blob(ci.att->openBlob(&st, im.cursorTx->impl().tra.get(), &id, 0, nullptr));
            st.Check(&con);
            std::string data;
            char chunk[32768];
            while (true) {
                unsigned got = 0;
                int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
                if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT) {
                    data.append(chunk, got);
                    continue;
                }
                break;
            }
            if (st.Failed()) st.Raise(&con);
            blob.EndQuietly(fbi::CloseBlobCall);
            if (c.subType == 1)
                f->SetData(Variant(ci.DecodeById(c.charset, data)));
            else
                f->SetData(Variant::FromBytes(std::move(data)));
            break;
        }
        default: f->SetData(Variant()); break;
        }
    }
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
        BindParams(*this, im, *fConnection, tra, fPositions, fParams);
        im.cursorTx = tx;
        im.cursorSerial = tx->impl().serial;
        Status& st = im.CleanStatus();
        fRowsAffected = 0;
        fRowsAffectedPending = false;
        ClearFields();
        if (!ReuseFields(im, [this](std::unique_ptr<TField> f) { return AddField(std::move(f)); }))
            MakeFields(im, this, [this](std::unique_ptr<TField> f) { return AddField(std::move(f)); });
        if (im.hasCursor) {
            im.singleton = false;
            im.rs.reset(im.stmt->openCursor(&st, tra, im.InputMetadata(), im.inBuf.empty() ? nullptr : im.inBuf.data(),
                                            im.outMeta.get(), 0));
            st.Check(fConnection);
            int rc = im.rs->fetchNext(&st, im.outBuf.data());
            if (st.Failed()) RaiseFetchError(st, im, *fConnection, tra);
            if (rc == IStatus::RESULT_OK) {
                ReadRow(im, *fConnection);
                SetEof(false);
            } else {
                for (int i = 0; i < FieldCount(); ++i) Fields(i)->SetData(Variant());
                if (fFetchOptions.AutoClose) im.CloseResultSet();
                SetEof(true);
            }
        } else {
            im.stmt->execute(&st, tra, im.InputMetadata(), im.inBuf.empty() ? nullptr : im.inBuf.data(),
                             im.outMeta.get(), im.outBuf.data());
            if (st.Failed()) RaiseFetchError(st, im, *fConnection, tra);
            fRowsAffectedPending = true;
            ReadRow(im, *fConnection);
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
    if (st.Failed()) RaiseFetchError(st, im, *fConnection, im.cursorTx->impl().tra.get());
    if (rc == IStatus::RESULT_OK) {
        ReadRow(im, *fConnection);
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
        BindParams(*this, im, *fConnection, tra, fPositions, fParams);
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
