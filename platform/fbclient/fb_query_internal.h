// The pieces of a query that its parts share: preparing and running
// (fb_query.cpp), binding the parameters (fb_query_bind.cpp), reading the
// rows into fields (fb_query_fetch.cpp) and blobs (fb_query_blob.cpp).
// Not a public header.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fbclient/fb_internal.h"

namespace qx::fbi {

inline constexpr int kDateOffset = 15018;  // days from 1858-11-17 (Firebird) to 1899-12-30
inline constexpr double kTimeUnitsPerDay = 86400.0 * 10000.0;
inline constexpr unsigned kDynamicCharset = 127;  // "the attachment's character set"
inline constexpr unsigned kOctets = 1;

// How the server describes a value of a message: its type (without the
// null bit), sub-type, length in bytes, scale and character set.
struct ValueShape {
    unsigned type = 0;
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    // A NUMERIC/DECIMAL(19..38) or INT128 value, which the session hands
    // over as text (type, length and character set above are the text's):
    // the number's own scale (0 or negative, as Firebird gives scales).
    bool wideNumber = false;
    int numberScale = 0;
    bool operator==(const ValueShape&) const = default;
    // The description of value `i` of `meta`; `st` tells of a failure.
    static ValueShape Of(Firebird::IMessageMetadata* meta, Status& st, unsigned i)
    {
        ValueShape v;
        v.type = meta->getType(&st, i) & ~1u;
        v.subType = meta->getSubType(&st, i);
        v.length = meta->getLength(&st, i);
        v.scale = meta->getScale(&st, i);
        v.charset = meta->getCharSet(&st, i);
        return v;
    }
};

// Whether the session may have handed a value of this description over as
// the text of a 128-bit number: a 4.0 or newer server makes a VARCHAR(47)
// of NUMERIC/DECIMAL(19..38) and INT128, in the attachment's character set
// (up to 4 bytes a character).
inline bool MayBeWideNumberText(const ValueShape& v)
{
    return v.type == SQL_VARYING && v.length % 47 == 0 && v.length / 47 >= 1 && v.length / 47 <= 4 &&
           v.charset != kOctets;
}

// One output column of a prepared statement.
struct Column : ValueShape {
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
using InputSlot = ValueShape;

// Raw: `bytes` is the value in the input's own type, as the message holds it.
enum class EncKind { Null, Text, I16, I32, I64, Dbl, Date, Time, Stamp, Bool, Blob, Raw };

// How one parameter value goes to the server: its kind and the shape it
// is sent in.
struct Enc : ValueShape {
    EncKind kind = EncKind::Null;
    std::string bytes;  // text and blob contents
    std::int64_t i = 0;
    double d = 0;
};

inline unsigned BytesPerChar(unsigned charset)
{
    switch (charset) {
    case 3: return 3;
    case 4: return 4;
    default: return 1;
    }
}

inline bool IsTextType(TFieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar;
}

inline bool IsMemoType(TFieldType t) { return t == ftMemo || t == ftWideMemo || t == ftFmtMemo; }

inline bool IsBinaryType(TFieldType t)
{
    return t == ftBlob || t == ftGraphic || t == ftTypedBinary || t == ftBytes || t == ftVarBytes;
}

inline unsigned TextBucket(std::size_t n)
{
    std::size_t b = 32;
    while (b < n) b *= 2;
    return static_cast<unsigned>(std::min<std::size_t>(b, 32765));
}

// A date-time is days since 1899-12-30 with the time of day as the
// fraction; before that day the whole days count down and the fraction
// still counts forward (-1.25 is 1899-12-29 06:00).
inline void EncodeDate(TDateTime dt, ISC_DATE& date) { date = static_cast<ISC_DATE>(std::trunc(dt)) + kDateOffset; }

inline void EncodeTime(TDateTime dt, ISC_TIME& time)
{
    double frac = std::fabs(dt - std::trunc(dt));
    double units = std::floor(frac * kTimeUnitsPerDay + 0.5);
    if (units >= kTimeUnitsPerDay) units = kTimeUnitsPerDay - 1;
    time = static_cast<ISC_TIME>(units);
}

inline TDateTime DecodeStamp(ISC_DATE date, ISC_TIME time)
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
    fbi::Ref<Firebird::IStatement> stmt;
    unsigned stmtType = 0;
    bool hasCursor = false;
    fbi::Ref<Firebird::IMessageMetadata> outMeta;
    unsigned outCount = 0;
    std::vector<unsigned char> outBuf;
    std::vector<Column> cols;

    fbi::Ref<Firebird::IMessageMetadata> inServer;
    unsigned inCount = 0;
    std::vector<InputSlot> inSlots;
    fbi::Ref<Firebird::IMessageMetadata> inMeta;
    std::vector<InputSlot> inShape;                        // the layout inMeta was built for
    std::vector<std::pair<unsigned, unsigned>> inOffsets;  // value and null offsets in inBuf
    std::vector<unsigned char> inBuf;
    bool serverLayout = false;  // inBuf and inOffsets follow inServer (inMeta unused)
    std::vector<Enc> plan;      // per position: how the value of the current run goes

    // The field objects of the last open, kept after closing for the next
    // open of this statement (one per column of `cols`, in order).
    std::vector<std::unique_ptr<TField>> spareFields;
};

}  // namespace qx::fbi

namespace qx {

struct TFbQuery::Impl : fbi::PreparedPart {
    std::vector<int> paramIndex;  // per position, into the parameter list (-1: look up)
    // Per input position, the parameter whose value goes there (nullptr:
    // none), found for the parameter list of version `slotParamsVersion`.
    std::vector<const TFbParam*> slotParams;
    unsigned long long slotParamsVersion = 0;
    // The status vector of the query's own calls, reused run after run;
    // made at the first call (a query that never runs needs no client).
    std::optional<fbi::Status> status;
    fbi::Status& CleanStatus()
    {
        if (!status) status.emplace(fbi::Status::Own{});
        status->Clear();
        return *status;
    }

    fbi::Ref<Firebird::IResultSet> rs;
    bool singleton = false;  // one row of output values, already in the buffer
    TFbTransaction* cursorTx = nullptr;
    unsigned long long cursorSerial = 0;  // the Firebird transaction of cursorTx the cursor runs in
    TFbTransaction* autoTx = nullptr;

    // The transaction the cursor was opened in is still running.
    bool CursorTransactionAlive() const
    {
        return cursorTx && cursorTx->Active() && cursorTx->impl().serial == cursorSerial;
    }

    void CloseResultSet()
    {
        if (rs) rs.EndQuietly(CleanStatus(), fbi::CloseCall);
    }
    // The input message the statement runs with.
    Firebird::IMessageMetadata* InputMetadata() const { return inMeta ? inMeta.get() : inServer.get(); }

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
    // comes back (cleared and added line by line, or a query cycling through
    // a few texts, such as lock, read and insert per fuel type) takes its
    // statement up again instead of preparing it anew, unless the structure
    // may have changed since. The text that comes is looked up before the
    // oldest kept statement goes, so a cycle through MaxKept + 1 texts
    // prepares each of them once.
    struct Kept {
        PreparedPart part;
        ~Kept() { part.stmt.EndQuietly(fbi::FreeCall); }
    };
    static constexpr std::size_t MaxKept = 2;
    std::list<Kept> kept;  // the latest first

    void Exchange(Kept& k) { std::swap(static_cast<PreparedPart&>(*this), k.part); }
    void TrimKept(std::size_t most)
    {
        while (kept.size() > most) kept.pop_back();
    }
    // The text changed: the prepared statement is kept. Until the next text
    // is looked up, one more than MaxKept may be kept.
    void Keep(const TFbConnection::Impl&)
    {
        if (!stmt) return;
        CloseResultSet();
        TrimKept(MaxKept);
        kept.emplace_front();
        Exchange(kept.front());
    }
    // Takes up the kept statement prepared from `sql`, if there is one;
    // otherwise the oldest goes beyond MaxKept, making room for the one
    // about to be prepared.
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
        TrimKept(MaxKept);
        return false;
    }
};

}  // namespace qx

namespace qx::fbi {

// Preparing: the field type of a value the server describes so; `size`
// receives the length in characters of a text.
TFieldType FieldTypeOfDescription(const ValueShape& v, int& size);
// Works out once per prepared statement which field each column gets.
void DescribeColumns(TFbQuery::Impl& im, TFbConnection& con);

// Binding: builds the input message of the current parameter values;
// `positions` names the parameter of each "?" of the text (empty: the next
// unnamed one). Blob values are written in `tra`.
void BindParams(TFbQuery::Impl& im, TFbConnection& con, Firebird::ITransaction* tra,
                const std::vector<UString>& positions, TFbParams& params);

// Fetching.
using FieldAdder = std::function<TField*(std::unique_ptr<TField>)>;
// Makes the field objects of the statement's output columns.
void MakeFields(TFbQuery::Impl& im, TDataSet* ds, const FieldAdder& add);
// Takes up the field objects kept from the last open of the statement:
// the description is the same, so only what a user of a field may have
// changed on it is set back. Answers false (nothing taken) when there are
// none.
bool ReuseFields(TFbQuery::Impl& im, const FieldAdder& add);
// Reads the output buffer into the fields.
void ReadRow(TFbQuery::Impl& im, TFbConnection& con);
// A fetch or run failed: raises the error of `st`.
[[noreturn]] void RaiseFetchError(Status& st, PreparedPart& im, TFbConnection& con, Firebird::ITransaction* tra);

// Blobs: writes `bytes` as a new blob in `tra` and answers its id.
ISC_QUAD WriteBlob(TFbConnection& con, Firebird::ITransaction* tra, std::string_view bytes);
// The whole contents of blob `id`, read in `tra`.
std::string ReadBlob(TFbConnection& con, Firebird::ITransaction* tra, const ISC_QUAD& id);

}  // namespace qx::fbi
