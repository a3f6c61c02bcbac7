/*
 * Keeps a provider's query result in memory as an editable, navigable set of rows and writes the
 * recorded changes back to one table as SQL. Opening takes the field layout from the source
 * dataset, or checks persistent fields against it, then fetches rows in packets into fData; fRows
 * gives their order, and each TRowRef points at the row's current values and, once modified, at a
 * saved original in fOrig. Edit, Insert and Append fill the buffer fBuf, and Post copies it into
 * the row and appends a TChange to fLog. CancelUpdates undoes fLog newest first, while
 * ApplyUpdates turns it into UPDATE, INSERT ... RETURNING and DELETE statements inside one
 * transaction. BCD values are stored as unscaled integers and rescaled only when loaded into
 * fields.
 */
#include "platform/clientdataset/clientdataset.h"

#include <algorithm>
#include <unordered_set>

#include "platform/error_handling.h"
#include "sql/sql_lexer.h"

namespace qx {

namespace {

// A BCD field's value as the rows keep it: its scaled integer, a 64-bit
// integer or, when wider (NUMERIC(38), INT128), an exact decimal of scale 0.
Variant StoredUnscaled(Int128 unscaled)
{
    // For example, 123.45 at scale 2 is stored as the long long 12345; only magnitudes beyond 64
    // bits keep the VarDecimal form, so no digit is lost either way.
    return FitsInt64(unscaled) ? Variant(static_cast<long long>(unscaled)) : Variant(VarDecimal{unscaled, 0});
}

// Reverses StoredUnscaled: a decimal gives its unscaled part as it stands, and the scale it
// carries is not applied; any other value is read as a 64-bit integer.
Int128 UnscaledOf(const Variant& v)
{
    if (const VarDecimal* d = v.Decimal()) return d->Unscaled;
    return v.AsInt64();
}

bool IsIdentChar(UChar c)
{
    // The characters of an unquoted name; SelectTableName stops reading a table name at the first
    // character outside this set.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
}

// Space and every control character count as blank.
bool IsBlank(UChar c) { return c <= u' '; }

// The exact decimal text of a scaled integer ("-12.05").
UString ScaledText(std::int64_t unscaled, int scale)
{
    // A negative value is negated as unsigned, so the magnitude of the smallest 64-bit integer
    // does not overflow.
    const bool neg = unscaled < 0;
    unsigned long long mag =
        neg ? 0ULL - static_cast<unsigned long long>(unscaled) : static_cast<unsigned long long>(unscaled);
    std::string digits = std::to_string(mag);
    if (scale > 0) {
        const auto places = static_cast<std::size_t>(scale);
        // Pads with zeros so a digit stays before the point: unscaled 5 at scale 2 gives "5",
        // padded to "005", split at 1 into "0.05"; -1205 at scale 2 gives "12.05", then "-12.05".
        if (digits.size() <= places) digits = std::string(places + 1 - digits.size(), '0') + digits;
        const std::size_t point = digits.size() - places;
        digits = digits.substr(0, point) + '.' + digits.substr(point);
    }
    return FromUtf8((neg ? "-" : "") + digits);
}

// An apply whose statement changed more rows than the one it was meant for:
// the whole apply is undone, whatever the number of errors allowed.
class EKeyNotUnique : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// Every kind read as a whole number, ftAutoInc included.
bool IsIntegerKind(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftLargeint || t == ftWord || t == ftShortint || t == ftByte ||
           t == ftLongWord || t == ftAutoInc;
}

// The largest magnitude of an integer kind, in decimal digits.
int IntegerDigits(TFieldType t)
{
    // The number of decimal digits any value of which fits the kind: a smallint holds every
    // 4-digit number up to 9999, though not every 5-digit one. Any kind not listed counts as 18
    // digits.
    switch (t) {
    case ftShortint:
    case ftByte: return 2;
    case ftSmallint:
    case ftWord: return 4;
    case ftInteger:
    case ftLongWord:
    case ftAutoInc: return 9;
    default: return 18;
    }
}

bool IsDateTimeKind(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp; }

bool IsTextKind(TFieldType t)
{
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftFixedWideChar || t == ftMemo ||
           t == ftWideMemo || t == ftFmtMemo;
}

bool IsBinaryKind(TFieldType t)
{
    return t == ftBytes || t == ftVarBytes || t == ftBlob || t == ftGraphic || t == ftTypedBinary;
}

// Whether a persistent field of its kind keeps every value of the column
// `s` stands for (a field that would round, cut or misread them does not).
bool FieldCanHold(const TField* f, const TField* s)
{
    // `f` is the persistent field and `s` the source field with the same name; OpenCursor refuses
    // to open when this returns false.
    const TFieldType ft = f->DataType(), st = s->DataType();
    const auto* sb = dynamic_cast<const TBCDField*>(s);
    if (IsIntegerKind(ft)) {
        // A Smallint source (4) fits an Integer field (9), but an Integer source does not fit a
        // Smallint field; a Largeint field takes every integer kind.
        if (IsIntegerKind(st)) return IntegerDigits(st) <= IntegerDigits(ft) || ft == ftLargeint;
        // A BCD source counts only with scale 0 and few enough digits: NUMERIC(9,0) fits
        // ftInteger, while NUMERIC(10,0) or NUMERIC(9,2) does not.
        return sb && sb->Scale() == 0 && sb->Precision() <= IntegerDigits(ft);
    }
    if (ft == ftBCD || ft == ftFMTBcd) return IsIntegerKind(st) || sb;  // takes the column's scale at open
    // A floating or currency field accepts any numeric source, including integers and BCD.
    if (ft == ftFloat || ft == ftSingle || ft == ftCurrency || ft == ftExtended)
        return st == ftFloat || st == ftSingle || st == ftCurrency || st == ftExtended || IsIntegerKind(st) || sb;
    if (ft == ftDate) return st == ftDate;
    if (ft == ftTime) return st == ftTime;
    // A date-time field also accepts a source holding only a date or only a time.
    if (ft == ftDateTime || ft == ftTimeStamp) return IsDateTimeKind(st);
    if (ft == ftBoolean) return st == ftBoolean;
    // A text field accepts every source kind that is not binary.
    if (IsTextKind(ft)) return !IsBinaryKind(st) || st == ftMemo;
    // A binary field accepts binary and text sources; the kinds not handled above must match
    // exactly.
    if (IsBinaryKind(ft)) return IsBinaryKind(st) || IsTextKind(st);
    return ft == st;
}

}  // namespace

// Returns the table named after the first FROM that is not inside brackets, or empty when there is
// none. A quoted name is returned as written, with its doubled quotes made single; an unquoted one
// is upper-cased: `select a from orders o` gives ORDERS, and `from "My""T"` gives My"T.
UString SelectTableName(UStringView sql)
{
    // The first FROM outside brackets, string constants, quoted names and
    // comments, read with Firebird's syntax.
    const TSqlLexerSyntax syntax;
    const std::size_t n = sql.size();
    // `after` equal to `n` means no FROM was found; a FROM that ends the text leaves nothing to
    // read and gives an empty result as well.
    std::size_t after = n;  // behind the FROM found
    int depth = 0;
    LexSql(sql, syntax, [&](const TSqlToken& t) {
        if (t.kind == TSqlTokenKind::Symbol && sql[t.begin] == u'(') ++depth;
        // A ')' with no open bracket is ignored, so depth never goes below zero and a stray
        // bracket cannot hide a later FROM.
        if (t.kind == TSqlTokenKind::Symbol && sql[t.begin] == u')' && depth > 0) --depth;
        // A FROM preceded by a word character is part of a longer word, not the keyword; the
        // callback returns false at the first match and true otherwise.
        if (depth == 0 && t.kind == TSqlTokenKind::Word && SameText(sql.substr(t.begin, t.end - t.begin), u"FROM") &&
            (t.begin == 0 || !sql_lexer_detail::isWordChar(sql[t.begin - 1]))) {
            after = t.end;
            return false;
        }
        return true;
    });
    if (after == n) return UString();
    std::size_t p = after;
    while (p < n && IsBlank(sql[p])) ++p;
    if (p < n && sql[p] == u'"') {
        UString name;
        ++p;
        while (p < n) {
            if (sql[p] == u'"') {
                // Two quotes in a row inside a quoted name stand for one quote; without a closing
                // quote, the rest of the text is taken as the name.
                if (p + 1 < n && sql[p + 1] == u'"') {
                    name += u'"';
                    p += 2;
                    continue;
                }
                break;
            }
            name += sql[p++];
        }
        return name;
    }
    // An unquoted name runs to the first character that cannot be part of it; if the first
    // character is already such, as '(' would be, the result is empty.
    std::size_t q = p;
    while (q < n && IsIdentChar(sql[q])) ++q;
    return UpperCase(sql.substr(p, q - p));
}

// ---- construction and opening -----------------------------------------------------

TClientDataSet::TClientDataSet() = default;

TClientDataSet::~TClientDataSet()
{
    // The qualified call closes through this class's SetActive, so a pending edit is cancelled and
    // the source statement closed; whatever error that raises is dropped.
    IgnoreErrors("a destructor cannot report; closing the source is the place to see its errors", [&] {
        if (Active()) TClientDataSet::SetActive(false);
    });
}

void TClientDataSet::SetActive(bool value)
{
    // Closing with an edit or insert pending discards it; it is not posted.
    if (!value && Active() && (fState == dsEdit || fState == dsInsert)) Cancel();
    TDataSet::SetActive(value);
    // The state is set inactive after the base close has run.
    if (!value) fState = dsInactive;
}

// Only while closed: the field must have been created for this dataset and its name must not
// already be used. The persistent count follows the total, so every field present is then treated
// as persistent at open.
TField* TClientDataSet::AddPersistentField(std::unique_ptr<TField> field)
{
    if (Active()) DatabaseError(u"Cannot perform this operation on an open dataset");
    if (field->DataSet() != this) DatabaseError(u"Field '" + field->FieldName() + u"' belongs to another dataset");
    if (FindField(field->FieldName())) DatabaseError(u"Duplicate field name '" + field->FieldName() + u"'");
    TField* added = AddField(std::move(field));
    SetPersistentFieldCount(FieldCount());
    return added;
}

void TClientDataSet::OpenCursor()
{
    // Both a provider and its dataset are needed before anything else is touched.
    if (!fProvider || !fProvider->DataSet) DatabaseError(u"Missing data provider or data packet");
    fState = dsOpening;
    try {
        TDataSet& src = fProvider->DataSet->PSDataSet();
        // The source statement is opened here if the caller has not opened it.
        if (!src.Active()) src.Open();
        const bool persistent = PersistentFieldCount() > 0;
        // With persistent fields, only those are read, each matched to a source field by name;
        // otherwise one field per source field is created with the source's type and size.
        fFieldCount = persistent ? PersistentFieldCount() : src.FieldCount();
        // Per field: whether it is stored as an unscaled BCD integer, and which source field it
        // reads from.
        fBcd.assign(static_cast<std::size_t>(fFieldCount), 0);
        fSourceIndex.assign(static_cast<std::size_t>(fFieldCount), 0);
        for (int i = 0; i < fFieldCount; ++i) {
            TField* f = nullptr;
            const TField* s = nullptr;
            if (persistent) {
                f = Fields(i);
                s = src.FindField(f->FieldName());
                if (!s) DatabaseError(u"Field '" + f->FieldName() + u"' not found");
                if (!FieldCanHold(f, s))
                    DatabaseError(u"Type mismatch for field '" + f->FieldName() + u"', expecting: " +
                                  UString(FieldTypeName(f->DataType()).substr(2)) + u" actual: " +
                                  UString(FieldTypeName(s->DataType()).substr(2)));
            } else {
                s = src.Fields(i);
                f = AddField(CreateField(this, s->FieldName(), s->DataType()));
                f->SetSize(s->Size());
            }
            // FetchRows reads each row through this map, so persistent fields may lie in any order
            // relative to the source.
            fSourceIndex[static_cast<std::size_t>(i)] = s->Index();
            f->SetOrigin(s->OriginTable(), s->OriginField());
            f->SetRequired(s->Required());
            auto* sb = dynamic_cast<const TBCDField*>(s);
            // Only when both sides are BCD fields is the value kept unscaled; precision and scale
            // are copied from the source so a stored integer means the same in both. A BCD field
            // over an integer source keeps flag 0 and stores the plain value.
            if (auto* b = dynamic_cast<TBCDField*>(f); sb && b) {
                b->SetPrecision(sb->Precision());
                b->SetScale(sb->Scale());
                fBcd[static_cast<std::size_t>(i)] = 1;
            }
        }
        // Both row stores are sized to the field count before the first row is read.
        fData.Reset(static_cast<std::size_t>(fFieldCount));
        fOrig.Reset(static_cast<std::size_t>(fFieldCount));
        fAllFetched = false;
        // The first packet; a packet size of zero or less fetches every row, as FetchRows reads
        // without limit for such a count.
        FetchRows(fPacketRecords);
    } catch (...) {
        // A failed open leaves the dataset closed with no rows and its source statement closed,
        // then raises the original error again.
        fState = dsInactive;
        fData.Clear();
        fRows.clear();
        IgnoreErrors("the opening failed already; its error is the one raised", [&] {
            TDataSet& src = fProvider->DataSet->PSDataSet();
            if (src.Active()) src.Close();
        });
        throw;
    }
    fState = dsBrowse;
    // The first row becomes current, or -1 when the result is empty.
    fCur = fRows.empty() ? -1 : 0;
    SetBof(true);
    SetEof(fRows.empty());
    LoadFields(fCur);
}

void TClientDataSet::CloseCursor()
{
    // Everything tied to the open result is released. fAllFetched is set so FetchRows does nothing
    // while the dataset is closed.
    fData.Clear();
    fOrig.Clear();
    fRows.clear();
    fLog.clear();
    fBuf.clear();
    fColumnNames.clear();
    fTable.clear();
    fHeldRows.clear();
    fHeldKeyFields.clear();
    fCur = -1;
    fAllFetched = true;
    fState = dsInactive;
    if (fProvider && fProvider->DataSet) {
        TDataSet& src = fProvider->DataSet->PSDataSet();
        if (src.Active()) src.Close();
    }
}

UString TClientDataSet::HeldKeyText(const Variant* values) const
{
    // Builds one comparable text from the key fields of a row: with keys 0 and 1 holding 7 and
    // NULL, the text is "7", \x02, \x01, \x02.
    UString key;
    for (int k : fHeldKeyFields) {
        const Variant& v = values[k];
        // NULL apart from every text; each value closed by a separator.
        key += v.IsNull() ? UString(u"\x01") : v.AsString();
        key += u'\x02';
    }
    return key;
}

// Reads up to `count` rows from the source (all remaining when `count` is 0 or less) and returns
// how many were added to fRows. Rows matching a held row's key are read but not added.
int TClientDataSet::FetchRows(int count)
{
    if (fAllFetched) return 0;
    TDataSet& src = fProvider->DataSet->PSDataSet();
    // The statement was closed before its last row (its connection ended):
    // the rows it did not give are not "no more rows".
    if (!src.Active())
        DatabaseError(
            u"Cannot fetch the remaining rows: the statement was closed before its last row "
            u"(the connection to the database has ended)");
    // Rows this dataset wrote while the result was open may come again from
    // the cursor; the dataset holds them already.
    std::unordered_set<UString> held;
    // The set of held keys is rebuilt on each call from held rows still in fRows; a held row
    // deleted since then no longer hides its key.
    for (std::uint32_t data : fHeldRows)
        if (PositionOfData(data) >= 0) held.insert(HeldKeyText(RowValues(data)));
    int taken = 0;
    const std::size_t nf = static_cast<std::size_t>(fFieldCount);
    while ((count <= 0 || taken < count) && !src.Eof()) {
        // Each source row is copied into a new fData row first; only rows that pass the held-key
        // check get an entry in fRows.
        const std::uint32_t data = fData.AppendRow();
        Variant* row = fData.Row(data);
        for (std::size_t i = 0; i < nf; ++i) {
            const TField* f = src.Fields(fSourceIndex[i]);
            // BCD values are copied unscaled, so no digit passes through a double.
            if (fBcd[i] && !f->IsNull())
                row[i] = StoredUnscaled(static_cast<const TBCDField*>(f)->Unscaled());
            else
                row[i] = f->AsVariant();
        }
        // A skipped row does not count toward `count`, so one packet may read more source rows
        // than it adds.
        if (held.empty() || !held.count(HeldKeyText(row))) {
            fRows.push_back(TRowRef{data, -1, usUnmodified});
            ++taken;
        }
        src.Next();
        // Rows added before the connection was lost stay in the dataset when this raises.
        if (!src.Active())
            DatabaseError(
                u"Cannot fetch the remaining rows: the statement was closed before its last row "
                u"(the connection to the database has ended)");
    }
    // Once the source is exhausted no row can come again, so the held rows are forgotten and the
    // statement is closed.
    if (src.Eof()) {
        fAllFetched = true;
        fHeldRows.clear();
        src.Close();
    }
    return taken;
}

void TClientDataSet::EnsureFetched(int position)
{
    // Fetches packets until `position` is a row or no rows remain; a packet that adds nothing also
    // stops the loop, leaving `position` beyond the end.
    while (!fAllFetched && position >= static_cast<int>(fRows.size())) {
        if (FetchRows(fPacketRecords) == 0) break;
    }
}

void TClientDataSet::FetchAll()
{
    // On a closed dataset this does nothing; otherwise every remaining row is read.
    if (!Active()) return;
    FetchRows(0);
}

// ---- values -------------------------------------------------------------------------

Variant TClientDataSet::StoredValue(const TField* f) const
{
    // The field's current value in the form rows keep: unscaled for BCD fields, the plain variant
    // otherwise.
    if (fBcd[static_cast<std::size_t>(f->Index())] && !f->IsNull())
        return StoredUnscaled(static_cast<const TBCDField*>(f)->Unscaled());
    return f->AsVariant();
}

void TClientDataSet::LoadValue(TField* f, const Variant& v) const
{
    // The reverse of StoredValue: an unscaled integer is handed to the BCD field, which applies
    // its own scale; NULL and all other kinds go in as they are.
    if (fBcd[static_cast<std::size_t>(f->Index())] && !v.IsNull())
        static_cast<TBCDField*>(f)->SetScaledData(UnscaledOf(v));
    else
        f->SetData(v);
}

Variant TClientDataSet::ToFieldKind(const TField* f, const Variant& v) const
{
    // Converts a value to the variant type rows keep for the field's kind, so a posted value
    // compares equal to an unchanged stored one in InternalPost and ApplyChange.
    if (v.IsNull()) return v;
    switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftShortint:
    case ftByte: return Variant(v.AsInteger());
    case ftLargeint: return Variant(static_cast<long long>(v.AsInt64()));
    case ftFloat:
    case ftSingle:
    case ftCurrency:
    case ftExtended: return Variant(v.AsFloat());
    case ftBCD:
    case ftFMTBcd:
        // Exact: through a double, 18 or 38 digits would not survive.
        return StoredUnscaled(v.AsDecimal(static_cast<const TBCDField*>(f)->Scale()).Unscaled);
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: return Variant::FromDate(v.AsDateTime());
    case ftBoolean: return Variant(v.AsBoolean());
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    // Text given to a binary field is stored as its UTF-8 bytes.
    case ftTypedBinary: return v.Type() == VarType::Bytes ? v : Variant::FromBytes(ToUtf8(v.AsString()));
    // Every kind not listed above, text included, is stored as a string.
    default: return v.Type() == VarType::String ? v : Variant(v.AsString());
    }
}

void TClientDataSet::LoadValues(const Variant* values)
{
    // `values` must hold fFieldCount entries in field order.
    for (int i = 0; i < fFieldCount; ++i) LoadValue(Fields(i), values[i]);
}

void TClientDataSet::LoadFields(int position)
{
    // A position outside the rows, such as -1 on an empty dataset, clears every field instead of
    // loading one.
    if (position < 0 || position >= static_cast<int>(fRows.size())) {
        ClearFieldValues();
        return;
    }
    LoadValues(RowValues(fRows[static_cast<std::size_t>(position)].data));
}

void TClientDataSet::ClearFieldValues()
{
    for (int i = 0; i < FieldCount(); ++i) Fields(i)->SetData(Variant());
}

// The value before this row's first modification, taken from fOrig while the row has an original
// and from the row itself otherwise. A BCD value comes back as a double at the field's scale:
// stored 1205 at scale 2 gives 12.05.
Variant TClientDataSet::OldValue(const TField* field) const
{
    if (fCur < 0) return Variant();
    const TRowRef& r = fRows[static_cast<std::size_t>(fCur)];
    const std::size_t i = static_cast<std::size_t>(field->Index());
    const Variant& v = r.orig >= 0 ? fOrig.Row(static_cast<std::uint32_t>(r.orig))[i] : fData.Row(r.data)[i];
    if (fBcd[i] && !v.IsNull())
        return Variant(DecimalToDouble(VarDecimal{UnscaledOf(v), static_cast<const TBCDField*>(field)->Scale()}));
    return v;
}

TUpdateStatus TClientDataSet::UpdateStatus() const
{
    // A row being inserted is not in fRows yet, so its status comes from the state.
    if (fState == dsInsert) return usInserted;
    if (fCur < 0) return usUnmodified;
    return fRows[static_cast<std::size_t>(fCur)].status;
}

// A linear search by fData row number, which stays fixed while positions shift; bookmarks are
// these numbers.
int TClientDataSet::PositionOfData(std::uint32_t data) const
{
    for (std::size_t i = 0; i < fRows.size(); ++i)
        if (fRows[i].data == data) return static_cast<int>(i);
    return -1;
}

// ---- navigation -----------------------------------------------------------------------

void TClientDataSet::DoAfterScroll()
{
    if (AfterScroll) AfterScroll(*this);
}

int TClientDataSet::MoveBy(int distance)
{
    if (!Active()) DatabaseError(u"Cannot perform this operation on a closed dataset");
    // A pending edit or insert is posted before any move.
    if (fState == dsEdit || fState == dsInsert) Post();
    if (distance == 0) return 0;
    // An empty dataset may still have rows to fetch before it can move forward.
    if (fRows.empty() && distance > 0) EnsureFetched(0);
    if (fRows.empty()) {
        SetEof(true);
        SetBof(true);
        return 0;
    }
    int target = fCur + distance;
    if (distance > 0) {
        // Moving forward fetches as far as the target and stops at the last row: with 3 rows and
        // fCur 1, MoveBy(5) targets 6, sets Eof, moves to 2 and returns 1.
        EnsureFetched(target);
        const int last = static_cast<int>(fRows.size()) - 1;
        SetEof(target > last);
        SetBof(false);
        target = std::min(target, last);
    } else {
        SetBof(target < 0);
        SetEof(false);
        target = std::max(target, 0);
    }
    const int moved = target - fCur;
    fCur = target;
    // Fields are reloaded and AfterScroll fires only when the current row changed.
    if (moved != 0) {
        LoadFields(fCur);
        DoAfterScroll();
    }
    return moved;
}

void TClientDataSet::First()
{
    if (!Active()) DatabaseError(u"Cannot perform this operation on a closed dataset");
    if (fState == dsEdit || fState == dsInsert) Post();
    // Going to the first row fetches nothing; rows already read are enough.
    fCur = fRows.empty() ? -1 : 0;
    SetBof(true);
    SetEof(fRows.empty());
    LoadFields(fCur);
    DoAfterScroll();
}

void TClientDataSet::Last()
{
    if (!Active()) DatabaseError(u"Cannot perform this operation on a closed dataset");
    if (fState == dsEdit || fState == dsInsert) Post();
    // The last row is known only once every row has been fetched.
    FetchAll();
    fCur = static_cast<int>(fRows.size()) - 1;
    SetEof(true);
    SetBof(fRows.empty());
    LoadFields(fCur);
    DoAfterScroll();
}

int TClientDataSet::RecNo() const
{
    // Record numbers start at 1; 0 means closed, inserting or no current row.
    if (!Active() || fState == dsInsert || fCur < 0) return 0;
    return fCur + 1;
}

void TClientDataSet::SetRecNo(int value)
{
    if (!Active()) DatabaseError(u"Cannot perform this operation on a closed dataset");
    if (value < 1) DatabaseError(u"Record number out of range");
    // Fetches as far as the requested record before checking that it exists.
    EnsureFetched(value - 1);
    if (value > static_cast<int>(fRows.size())) DatabaseError(u"Cannot move beyond the end of the dataset");
    MoveBy(value - 1 - fCur);
}

TClientDataSet::TBookmark TClientDataSet::GetBookmark() const
{
    // The current row's fData number, or -1 when there is none; it stays valid while rows move
    // around it.
    if (!Active() || fCur < 0) return -1;
    return fRows[static_cast<std::size_t>(fCur)].data;
}

bool TClientDataSet::BookmarkValid(TBookmark b) const
{
    // A bookmark is valid only while its row is still in fRows.
    return Active() && !fRows.empty() && b >= 0 && PositionOfData(static_cast<std::uint32_t>(b)) >= 0;
}

void TClientDataSet::GotoBookmark(TBookmark b)
{
    if (!BookmarkValid(b)) DatabaseError(u"Record not found");
    if (fState == dsEdit || fState == dsInsert) Post();
    fCur = PositionOfData(static_cast<std::uint32_t>(b));
    SetBof(false);
    SetEof(false);
    LoadFields(fCur);
    DoAfterScroll();
}

// ---- editing ----------------------------------------------------------------------------

void TClientDataSet::CheckBrowse(UStringView)
{
    // Checks that the dataset is open and posts any pending edit or insert.
    if (!Active()) DatabaseError(u"Cannot perform this operation on a closed dataset");
    if (fState == dsEdit || fState == dsInsert) Post();
}

void TClientDataSet::CheckEditing()
{
    if (fState != dsEdit && fState != dsInsert) DatabaseError(u"Dataset not in edit or insert mode");
}

void TClientDataSet::Edit()
{
    // Calling Edit again while editing or inserting keeps the buffer as it is.
    if (fState == dsEdit || fState == dsInsert) return;
    CheckBrowse(u"Edit");
    // Editing an empty dataset starts an insert instead.
    if (fRows.empty()) {
        Insert();
        return;
    }
    const Variant* row = RowValues(fRows[static_cast<std::size_t>(fCur)].data);
    // The buffer starts as a copy of the stored row; the row itself changes only at Post.
    fBuf.assign(row, row + fFieldCount);
    InternalEdit();
    fState = dsEdit;
}

void TClientDataSet::Insert()
{
    CheckBrowse(u"Insert");
    // The new row goes before the current one, or first when there is none.
    BeginInsert(fCur < 0 ? 0 : fCur);
}

void TClientDataSet::Append()
{
    CheckBrowse(u"Append");
    // All rows are fetched first so the new row lands after the last source row.
    FetchAll();
    BeginInsert(static_cast<int>(fRows.size()));
}

void TClientDataSet::BeginInsert(int position)
{
    fInsertPos = position;
    // The buffer is sized to the fields with every value NULL, and the state is set before
    // OnNewRecord runs, so the handler can set values through SetFieldValue.
    fBuf.assign(static_cast<std::size_t>(fFieldCount), Variant());
    fState = dsInsert;
    InternalInsert();
    ClearFieldValues();
    if (OnNewRecord) OnNewRecord(*this);
    if (AfterInsert) AfterInsert(*this);
}

void TClientDataSet::SetFieldValue(TField* field, const Variant& value)
{
    // A NULL value is passed on as no value.
    SetFieldData(field, value.IsNull() ? nullptr : &value);
}

void TClientDataSet::SetFieldData(TField* field, const Variant* value)
{
    CheckEditing();
    if (!field || field->DataSet() != this) DatabaseError(u"Field does not belong to this dataset");
    // The converted value goes both into the field and into the buffer slot at the field's index.
    Variant v = value ? ToFieldKind(field, *value) : Variant();
    LoadValue(field, v);
    fBuf[static_cast<std::size_t>(field->Index())] = std::move(v);
}

void TClientDataSet::Post()
{
    if (fState != dsEdit && fState != dsInsert) return;
    // An exception from BeforePost leaves the edit or insert pending.
    if (BeforePost) BeforePost(*this);
    InternalPost();
    fState = dsBrowse;
    LoadFields(fCur);
}

void TClientDataSet::InternalPost()
{
    if (fState == dsEdit) {
        TRowRef& r = fRows[static_cast<std::size_t>(fCur)];
        Variant* row = RowValues(r.data);
        // An edit that changed nothing logs nothing.
        if (std::equal(fBuf.begin(), fBuf.end(), row)) return;
        // Only the first modification of an unmodified row saves an original and logs one
        // ukModify; later edits of a modified or inserted row overwrite it in place, and its
        // single log entry then writes the latest values.
        if (r.status == usUnmodified) {
            r.orig = static_cast<std::int32_t>(fOrig.AppendRow(row));
            r.status = usModified;
            fLog.push_back(TChange{ukModify, r.data, r.orig, fCur});
        }
        std::copy(fBuf.begin(), fBuf.end(), row);
        return;
    }
    // An insert creates a new fData row, places it at the position recorded by BeginInsert and
    // makes it current.
    const std::uint32_t data = fData.AppendRow(fBuf.data());
    fRows.insert(fRows.begin() + fInsertPos, TRowRef{data, -1, usInserted});
    fCur = fInsertPos;
    fLog.push_back(TChange{ukInsert, data, -1, fCur});
}

void TClientDataSet::Cancel()
{
    if (fState != dsEdit && fState != dsInsert) return;
    // The buffer is dropped and the fields reloaded from the row, which editing never touched.
    InternalCancel();
    fState = dsBrowse;
    fBuf.clear();
    LoadFields(fCur);
}

void TClientDataSet::Delete()
{
    if (!Active()) DatabaseError(u"Cannot perform this operation on a closed dataset");
    // A pending insert is only discarded; a pending edit is cancelled before the row is deleted.
    if (fState == dsInsert) {
        Cancel();
        return;
    }
    if (fState == dsEdit) Cancel();
    if (fRows.empty()) DatabaseError(u"Cannot perform this operation on an empty dataset");
    const TRowRef r = fRows[static_cast<std::size_t>(fCur)];
    bool pendingInsert = false;
    // Deleting a row whose insert is still in the log removes that entry and logs no delete, so
    // the row never reaches the database.
    if (r.status == usInserted) {
        auto it = std::find_if(fLog.begin(), fLog.end(),
                               [&](const TChange& c) { return c.kind == ukInsert && c.data == r.data; });
        if (it != fLog.end()) {
            fLog.erase(it);
            pendingInsert = true;
        }
    }
    if (!pendingInsert) fLog.push_back(TChange{ukDelete, r.data, r.orig, fCur});
    fRows.erase(fRows.begin() + fCur);
    // The following row is fetched if needed, so the cursor lands on it at the same position, or
    // on the new last row.
    EnsureFetched(fCur);
    if (fCur >= static_cast<int>(fRows.size())) fCur = static_cast<int>(fRows.size()) - 1;
    SetEof(fRows.empty());
    SetBof(fCur <= 0);
    LoadFields(fCur);
    DoAfterScroll();
}

// ---- the change log ----------------------------------------------------------------------

void TClientDataSet::RevertChange(const TChange& c)
{
    // Undoes one logged change on the rows: a modify copies the original values back, an insert
    // removes its row, and a delete puts its row back.
    const std::size_t nf = static_cast<std::size_t>(fFieldCount);
    switch (c.kind) {
    case ukModify: {
        const int pos = PositionOfData(c.data);
        if (c.orig >= 0) std::copy_n(fOrig.Row(static_cast<std::uint32_t>(c.orig)), nf, RowValues(c.data));
        if (pos >= 0) {
            fRows[static_cast<std::size_t>(pos)].orig = -1;
            fRows[static_cast<std::size_t>(pos)].status = usUnmodified;
        }
        break;
    }
    case ukInsert: {
        const int pos = PositionOfData(c.data);
        if (pos >= 0) {
            fRows.erase(fRows.begin() + pos);
            // The cursor stays on the same row when an earlier row is removed, and stays in range
            // when the last row goes: with rows 0..4 and fCur 4, removing 4 leaves 4 rows and fCur
            // 3.
            if (fCur > pos || fCur >= static_cast<int>(fRows.size())) --fCur;
        }
        break;
    }
    case ukDelete: {
        // The row returns to its old position, or to the end when fewer rows remain; it is marked
        // modified when it still has an original.
        const int pos = std::min(c.position, static_cast<int>(fRows.size()));
        fRows.insert(fRows.begin() + pos, TRowRef{c.data, c.orig, c.orig >= 0 ? usModified : usUnmodified});
        fCur = pos;
        break;
    }
    }
}

void TClientDataSet::CancelUpdates()
{
    if (fState == dsEdit || fState == dsInsert) Cancel();
    // Newest first, so each change is undone on the state it was made on: a deleted row is put
    // back before a modify logged earlier restores its values.
    for (auto it = fLog.rbegin(); it != fLog.rend(); ++it) RevertChange(*it);
    fLog.clear();
    // Each original belongs to a logged change, so none is needed once the log is empty.
    fOrig.Clear();
    if (fCur < 0 && !fRows.empty()) fCur = 0;
    SetEof(fRows.empty());
    LoadFields(fCur);
}

void TClientDataSet::ReenterAfterFailedApply()
{
    // Takes the last logged change, undoes every change, then reopens that modify or insert with
    // its posted values in the buffer, so they can be corrected and posted again; a last delete is
    // only undone.
    if (fLog.empty()) return;
    const TChange last = fLog.back();
    const std::size_t nf = static_cast<std::size_t>(fFieldCount);
    // The posted values are copied before CancelUpdates overwrites the row with its original.
    std::vector<Variant> posted(RowValues(last.data), RowValues(last.data) + nf);
    // The position is taken before the undo removes or moves the row.
    const int pos = PositionOfData(last.data);
    CancelUpdates();
    switch (last.kind) {
    case ukModify:
        fCur = pos;
        fBuf = std::move(posted);
        fState = dsEdit;
        LoadValues(fBuf.data());
        break;
    case ukInsert:
        // The insert position is clamped to the rows left after the undo.
        fInsertPos = std::max(0, std::min(pos, static_cast<int>(fRows.size())));
        fCur = fRows.empty() ? -1 : std::min(fInsertPos, static_cast<int>(fRows.size()) - 1);
        fBuf = std::move(posted);
        fState = dsInsert;
        LoadValues(fBuf.data());
        break;
    case ukDelete: break;
    }
}

// Wraps a name in double quotes and doubles any quote inside it: a"b becomes "a""b".
UString QuoteDefault(UStringView name)
{
    UString r = u"\"";
    for (UChar c : name) {
        if (c == u'"') r += u'"';
        r += c;
    }
    return r + u"\"";
}

void TClientDataSet::PrepareColumns()
{
    // Every statement this dataset writes targets this table.
    fTable = Trim(fProvider->DataSet->PSGetTableName());
    if (fTable.empty()) DatabaseError(u"Unable to resolve changes: the statement names no table to update");
    fColumnNames.assign(static_cast<std::size_t>(fFieldCount), UString());
    for (int i = 0; i < fFieldCount; ++i) {
        const TField* f = Fields(i);
        // Only data fields whose origin table matches the target, ignoring case, get a column
        // name; the others stay empty and are never written or read back.
        if (f->FieldKind() == fkData && !f->OriginField().empty() && SameText(Trim(f->OriginTable()), fTable))
            fColumnNames[static_cast<std::size_t>(i)] = Trim(f->OriginField());
    }
}

// Returns the indexes of the key fields used in WHERE clauses. Names given by the provider come
// first, separated by ';' or ','; failing those, the table's key columns from OnGetTableKeyFields
// are used, and only when every one of them is a field.
std::vector<int> TClientDataSet::KeyFieldIndexes()
{
    std::vector<int> keys;
    const UString named = fProvider->DataSet->PSGetKeyFields();
    UString part;
    auto takeNamed = [&](const UString& n) {
        const UString name = Trim(n);
        if (name.empty()) return;
        const TField* f = FieldByName(name);
        // A named key field must be a column of the target table.
        if (fColumnNames[static_cast<std::size_t>(f->Index())].empty())
            DatabaseError(u"Key field '" + name + u"' is not a column of table " + fTable);
        keys.push_back(f->Index());
    };
    for (UChar c : named) {
        if (c == u';' || c == u',') {
            takeNamed(part);
            part.clear();
        } else {
            part += c;
        }
    }
    takeNamed(part);
    bool tableHasKey = !keys.empty();
    if (keys.empty() && fProvider->OnGetTableKeyFields) {
        const std::vector<UString> columns = fProvider->OnGetTableKeyFields(fTable);
        tableHasKey = !columns.empty();
        for (const UString& col : columns) {
            int found = -1;
            for (int i = 0; i < fFieldCount; ++i)
                if (SameText(fColumnNames[static_cast<std::size_t>(i)], Trim(col))) found = i;
            if (found < 0) {
                // One missing key column discards the whole key, so a partial key is never used.
                keys.clear();
                break;
            }
            keys.push_back(found);
        }
    }
    // The two errors tell a table with no usable key apart from a key whose columns are not all
    // among the fields.
    if (keys.empty() && !tableHasKey)
        DatabaseError(u"Cannot apply changes to table " + fTable +
                      u": the table has no primary or unique key whose columns are all NOT NULL");
    if (keys.empty())
        DatabaseError(u"Cannot apply changes to table " + fTable +
                      u": no primary or unique key of the table is among the dataset's fields");
    return keys;
}

void TClientDataSet::SetParamFromValue(TFbParam& p, int field, const Variant& v) const
{
    // NULL clears the parameter whatever the field's kind.
    if (v.IsNull()) {
        p.Clear();
        return;
    }
    const TField* f = Fields(field);
    switch (f->DataType()) {
    case ftBCD:
    // A BCD value is stored unscaled, so it is sent as exact decimal text: 1205 at scale 2 becomes
    // "12.05".
    case ftFMTBcd: p.SetAsString(ScaledText(v.AsInt64(), static_cast<const TBCDField*>(f)->Scale())); break;
    case ftDate: p.SetAsDate(v.AsDateTime()); break;
    case ftTime: p.SetAsTime(v.AsDateTime()); break;
    case ftDateTime:
    case ftTimeStamp: p.SetAsSQLTimeStamp(v.AsDateTime()); break;
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo: p.SetAsMemo(v.AsString()); break;
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary: p.SetAsBlob(v.AsBytes()); break;
    default: p.SetValue(v); break;
    }
}

// Builds `"COL" = :QXK0 AND ...` for the key fields and adds their values as parameters. `n` is
// shared with the caller's own parameters so every name in one statement is unique.
UString TClientDataSet::KeyWhere(const std::vector<int>& keys, const Variant* values, TFbParams& params, int& n) const
{
    const auto& quote = fProvider->QuoteIdentifier;
    UString w;
    for (int k : keys) {
        if (!w.empty()) w += u" AND ";
        const UString col = quote ? quote(fColumnNames[static_cast<std::size_t>(k)])
                                  : QuoteDefault(fColumnNames[static_cast<std::size_t>(k)]);
        // NULL equals nothing: a key of NULL would name no row or several.
        if (values[k].IsNull())
            throw EDatabaseError(u"Cannot apply changes to table " + fTable + u": the row has no key value");
        const UString name = u"QXK" + IntToStr(n++);
        w += col + u" = :" + name;
        SetParamFromValue(params.Add(name), k, values[k]);
    }
    return w;
}

// Selects every mapped column of the row with the given key and writes the values into `out` at
// their field positions. Returns false when no row comes back, leaving `out` unchanged; unmapped
// fields are never touched.
bool TClientDataSet::RereadRow(const std::vector<int>& keys, const Variant* keyValues, std::vector<Variant>& out)
{
    const auto& quote = fProvider->QuoteIdentifier;
    auto q = [&](const UString& s) { return quote ? quote(s) : QuoteDefault(s); };
    UString cols;
    std::vector<int> idx;
    for (int i = 0; i < fFieldCount; ++i) {
        const UString& c = fColumnNames[static_cast<std::size_t>(i)];
        if (c.empty()) continue;
        if (!cols.empty()) cols += u", ";
        cols += q(c);
        idx.push_back(i);
    }
    TFbParams params;
    int n = 0;
    const UString sql = u"SELECT " + cols + u" FROM " + q(fTable) + u" WHERE " + KeyWhere(keys, keyValues, params, n);
    std::unique_ptr<TDataSet> rs;
    fProvider->DataSet->PSExecuteStatement(sql, params, rs);
    if (!rs || !rs->Active() || rs->Eof()) return false;
    for (std::size_t j = 0; j < idx.size(); ++j) {
        const TField* f = rs->Fields(static_cast<int>(j));
        const std::size_t i = static_cast<std::size_t>(idx[j]);
        if (fBcd[i] && !f->IsNull()) {
            // The same column type, so the same scale.
            const auto* b = dynamic_cast<const TBCDField*>(f);
            // When the result field is not a BCD field, the value is converted through ToFieldKind
            // instead.
            out[i] = b ? StoredUnscaled(b->Unscaled()) : ToFieldKind(Fields(idx[j]), f->AsVariant());
        } else {
            out[i] = ToFieldKind(Fields(idx[j]), f->AsVariant());
        }
    }
    rs->Close();
    return true;
}

void TClientDataSet::CheckOneRow(int rows) const
{
    // No matching row is an ordinary error that ApplyUpdates counts; more than one row raises
    // EKeyNotUnique, which ends the whole apply.
    if (rows == 0) throw EDatabaseError(u"Record not found or changed by another user");
    if (rows != 1)
        throw EKeyNotUnique(u"Cannot apply changes to table " + fTable + u": the key matched " + IntToStr(rows) +
                            u" rows instead of one; nothing was written");
}

void TClientDataSet::ApplyChange(const TChange& c, const std::vector<int>& keys,
                                 std::vector<std::pair<std::uint32_t, std::vector<Variant>>>& refreshed)
{
    // Executes one logged change. Rows read back after an insert or modify are collected in
    // `refreshed`, and ApplyUpdates copies them into the rows only after the commit.
    const std::size_t nf = static_cast<std::size_t>(fFieldCount);
    const auto& quote = fProvider->QuoteIdentifier;
    auto q = [&](const UString& s) { return quote ? quote(s) : QuoteDefault(s); };
    IProviderSupport& ps = *fProvider->DataSet;
    Variant* cur = RowValues(c.data);
    TFbParams params;
    int n = 0;
    switch (c.kind) {
    case ukModify: {
        const Variant* orig = fOrig.Row(static_cast<std::uint32_t>(c.orig));
        UString set;
        for (std::size_t i = 0; i < nf; ++i) {
            // Only mapped columns whose value differs from the original go into SET; with none,
            // nothing is executed and nothing is read back.
            if (fColumnNames[i].empty() || cur[i] == orig[i]) continue;
            if (!set.empty()) set += u", ";
            const UString name = u"QXV" + IntToStr(n++);
            set += q(fColumnNames[i]) + u" = :" + name;
            SetParamFromValue(params.Add(name), static_cast<int>(i), cur[i]);
        }
        if (set.empty()) return;
        // The key comes from the original values, so a modify that changed the key still finds its
        // row.
        const UString sql = u"UPDATE " + q(fTable) + u" SET " + set + u" WHERE " + KeyWhere(keys, orig, params, n);
        CheckOneRow(ps.PSExecuteStatement(sql, params));
        break;
    }
    case ukInsert: {
        UString cols, vals;
        for (std::size_t i = 0; i < nf; ++i) {
            // NULL values are left out, so the table's defaults apply to those columns.
            if (fColumnNames[i].empty() || cur[i].IsNull()) continue;
            if (!cols.empty()) {
                cols += u", ";
                vals += u", ";
            }
            const UString name = u"QXV" + IntToStr(n++);
            cols += q(fColumnNames[i]);
            vals += u":" + name;
            SetParamFromValue(params.Add(name), static_cast<int>(i), cur[i]);
        }
        UString ret;
        for (int k : keys) ret += (ret.empty() ? u"" : u", ") + q(fColumnNames[static_cast<std::size_t>(k)]);
        UString sql = u"INSERT INTO " + q(fTable);
        sql += cols.empty() ? UString(u" DEFAULT VALUES") : u" (" + cols + u") VALUES (" + vals + u")";
        // The key columns are returned, so a key the database generated is known for the read
        // back.
        sql += u" RETURNING " + ret;
        std::unique_ptr<TDataSet> rs;
        ps.PSExecuteStatement(sql, params, rs);
        std::vector<Variant> row(cur, cur + nf);
        if (rs && rs->Active() && !rs->Eof()) {
            for (std::size_t j = 0; j < keys.size(); ++j) {
                const TField* f = rs->Fields(static_cast<int>(j));
                const std::size_t i = static_cast<std::size_t>(keys[j]);
                const auto* b = fBcd[i] ? dynamic_cast<const TBCDField*>(f) : nullptr;
                // Each returned key value replaces the posted one in the copy of the row.
                row[i] =
                    b && !f->IsNull() ? StoredUnscaled(b->Unscaled()) : ToFieldKind(Fields(keys[j]), f->AsVariant());
            }
            rs->Close();
        }
        rs.reset();
        // The row is read back by its key to take defaults and values set by the database; if no
        // row is found, the copy keeps the posted and returned values.
        RereadRow(keys, row.data(), row);
        refreshed.emplace_back(c.data, std::move(row));
        return;
    }
    case ukDelete: {
        // A deleted row that was modified first is found by its original key values.
        const Variant* vals = c.orig >= 0 ? fOrig.Row(static_cast<std::uint32_t>(c.orig)) : cur;
        const UString sql = u"DELETE FROM " + q(fTable) + u" WHERE " + KeyWhere(keys, vals, params, n);
        CheckOneRow(ps.PSExecuteStatement(sql, params));
        return;
    }
    }
    // A modify that ran is read back the same way as an insert.
    std::vector<Variant> row(cur, cur + nf);
    RereadRow(keys, row.data(), row);
    refreshed.emplace_back(c.data, std::move(row));
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    // Pending edits are posted first; with nothing logged, nothing is sent.
    if (fState == dsEdit || fState == dsInsert) TClientDataSet::Post();
    if (fLog.empty()) return 0;
    if (!fProvider || !fProvider->DataSet) DatabaseError(u"Missing data provider or data packet");
    PrepareColumns();
    const std::vector<int> keys = KeyFieldIndexes();
    IProviderSupport& ps = *fProvider->DataSet;
    // Every change of one apply runs inside a single transaction.
    ps.PSStartTransaction();
    int errors = 0;
    std::vector<bool> done(fLog.size(), false);
    std::vector<std::pair<std::uint32_t, std::vector<Variant>>> refreshed;
    try {
        // Changes run in log order. A failed one is counted and reported to OnUpdateError, which
        // may set `abort`; an abort, or more errors than `maxErrors` allows, rolls back and
        // returns with the log and rows unchanged. A negative `maxErrors` allows any number.
        for (std::size_t i = 0; i < fLog.size(); ++i) {
            UString message;
            std::exception_ptr error;
            try {
                ApplyChange(fLog[i], keys, refreshed);
                done[i] = true;
                continue;
            } catch (const EKeyNotUnique&) {
                // Rows other than the one meant were changed: none of this
                // apply may stay, whatever the number of errors allowed.
                throw;
            } catch (const Exception& e) {
                message = e.Message();
                error = std::current_exception();
            } catch (const std::exception& e) {
                message = FromUtf8(e.what());
                error = std::current_exception();
            }
            ++errors;
            bool abort = false;
            if (fProvider->OnUpdateError) fProvider->OnUpdateError(message, error, fLog[i].kind, abort);
            // With maxErrors 0 the first error rolls back; with 1, a second error does.
            if (abort || (maxErrors >= 0 && errors > maxErrors)) {
                ps.PSEndTransaction(false);
                return errors;
            }
        }
        ps.PSEndTransaction(true);
    } catch (...) {
        // EKeyNotUnique and any other error escaping the loop roll back and are raised again.
        IgnoreErrors("the writing failed already; its error is the one raised", [&] { ps.PSEndTransaction(false); });
        throw;
    }
    // Written: the rows take the values read back and lose their originals.
    const std::size_t nf = static_cast<std::size_t>(fFieldCount);
    // After the commit, each written row takes the values read back.
    for (auto& [data, values] : refreshed) std::copy_n(values.begin(), nf, RowValues(data));
    std::vector<TChange> pending;
    for (std::size_t i = 0; i < fLog.size(); ++i) {
        if (!done[i]) {
            pending.push_back(fLog[i]);
            continue;
        }
        const int pos = PositionOfData(fLog[i].data);
        // Applied inserts and modifies become unmodified rows; an applied delete's row is already
        // gone from fRows.
        if (fLog[i].kind != ukDelete && pos >= 0) {
            fRows[static_cast<std::size_t>(pos)].orig = -1;
            fRows[static_cast<std::size_t>(pos)].status = usUnmodified;
            // While the source still has rows, written rows are held so FetchRows skips them
            // should the cursor deliver them again.
            if (!fAllFetched) {
                // Held rows are compared by the key of the latest apply.
                fHeldKeyFields = keys;
                if (std::find(fHeldRows.begin(), fHeldRows.end(), fLog[i].data) == fHeldRows.end())
                    fHeldRows.push_back(fLog[i].data);
            }
        }
    }
    // Failed changes stay in the log for a later apply or undo.
    fLog = std::move(pending);
    // Originals are freed only when no change remains, since pending changes still refer to them.
    if (fLog.empty()) fOrig.Clear();
    LoadFields(fCur);
    return errors;
}

}  // namespace qx
