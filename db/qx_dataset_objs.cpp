/*
 * Builds the suite's client dataset on top of the platform one: a Hungarian text order used by
 * searches, a null set for the current record, and a forward-scanning Locate. SetFieldData fills
 * the null set of fields written as null; InternalEdit, InternalInsert and InternalCancel clear
 * it; InternalPost checks it for required fields and then clears it. Locate, LocateNext and Lookup
 * all run InternalLocate under a QuietScroll guard, which silences controls and AfterScroll while
 * the cursor moves. InternalLocate compares the keys in the order of the statement's ORDER BY
 * items.
 */
#include "db/qx_dataset_objs.h"

#include <algorithm>

#include "db/qx_connection.h"
#include "db/qx_field_helpers.h"
#include "dbinfo/qx_db_structure_info.h"
#include "platform/error_handling.h"
#include "platform/locale_compare.h"
#include "text/text_utils.h"

namespace qx {

// ---- Hungarian comparison ------------------------------------------------------------

namespace {

// Replaces the second letter of a two-letter letter, so the pair takes its first letter's position
// followed by this mark.
constexpr UChar kDigraphMark = u'\u017D';
// Inserted right after an accented i once that i has been turned into a plain one.
constexpr UChar kAccentMark = u'\u02D9';

bool IsDigraph(UChar a, UChar b)
{
    // Only the lower, title and all-caps forms are listed, so a pair such as "sZ" is not treated
    // as one letter.
    static constexpr std::u16string_view kPairs[] = {u"cs", u"Cs", u"gy", u"Gy", u"ly", u"Ly", u"ny",
                                                     u"Ny", u"sz", u"Sz", u"ty", u"Ty", u"zs", u"Zs",
                                                     u"CS", u"GY", u"LY", u"NY", u"SZ", u"TY", u"ZS"};
    for (auto p : kPairs)
        if (p[0] == a && p[1] == b) return true;
    return false;
}

// Step 1 at position p of one text: marks a two-letter letter, turns an
// accented i into i + mark (answers whether it did).
bool PrepareAt(UString& s, std::size_t p)
{
    // The marked letter is in no pair, so of overlapping pairs only the first counts: "zsz"
    // becomes z, mark, z.
    if (p + 1 < s.size() && IsDigraph(s[p], s[p + 1])) s[p + 1] = kDigraphMark;
    if (s[p] == u'\u00CD' || s[p] == u'\u00ED') {
        s[p] = s[p] == u'\u00CD' ? u'I' : u'i';
        // The text grows by one character, which is why the caller takes the length again.
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(p) + 1, kAccentMark);
        return true;
    }
    return false;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The names of a separated list, trimmed, blanks dropped.
StringList Names(UStringView s, UStringView sep)
{
    StringList l;
    SplitToList(s, l, sep, true, false, true);
    return l;
}

}  // namespace

int compareHungarianTextExact(UStringView a0, UStringView b0)
{
    UString a(a0), b(b0);
    std::size_t len = std::min(a.size(), b.size());
    for (std::size_t p = 0; p < len; ++p) {
        const bool va = PrepareAt(a, p);
        const bool vb = PrepareAt(b, p);
        if (va != vb) {
            UString& other = va ? b : a;
            // The text without an accented i gets a space at the same place. This keeps the later
            // letters of both texts aligned and puts the plain i first.
            other.insert(other.begin() + static_cast<std::ptrdiff_t>(p) + 1, u' ');
        }
        // Insertions lengthen the texts, so the loop bound is recomputed.
        if (va || vb) len = std::min(a.size(), b.size());
        const UChar ca = a[p], cb = b[p];
        if (ca == cb) continue;
        // The answer's size is the 1-based position of the first difference, and its sign gives
        // the order.
        const int pos = static_cast<int>(p) + 1;
        int order;
        // A space sorts before everything, and + and _ sort by code unit. Any other pair is
        // compared one character each by the user locale.
        if (ca == u' ')
            order = -1;
        else if (cb == u' ')
            order = 1;
        else if (ca == u'+' || ca == u'_' || cb == u'+' || cb == u'_')
            order = ca < cb ? -1 : 1;
        else
            order = Sign(CompareStringUserLocale(UStringView(&ca, 1), UStringView(&cb, 1)));
        if (order != 0) return order * pos;
    }
    // Here one prepared text is a prefix of the other. The shorter comes first, and the size is
    // one past the common length: "ab" against "abc" gives -3.
    if (a.size() != b.size()) return a.size() < b.size() ? -static_cast<int>(len + 1) : static_cast<int>(len + 1);
    // Texts equal after preparation are decided by the locale on the original texts, and that
    // result may have any size.
    return CompareStringUserLocale(a0, b0);
}

int compareHungarianText(UStringView a, UStringView b)
{
    // Case is ignored in the first pass, and only a tie falls back to the case-sensitive pass.
    const int r = compareHungarianTextExact(UpperCase(a), UpperCase(b));
    return r != 0 ? r : compareHungarianTextExact(a, b);
}

// ---- the dataset ------------------------------------------------------------------------

TqxClientDataset::TqxClientDataset() { SetPacketRecords(5); }

UString TqxClientDataset::getStateStr() const
{
    static constexpr std::u16string_view kNames[] = {u"dsInactive", u"dsBrowse",     u"dsEdit",      u"dsInsert",
                                                     u"dsSetKey",   u"dsCalcFields", u"dsFilter",    u"dsNewValue",
                                                     u"dsOldValue", u"dsCurValue",   u"dsBlockRead", u"dsInternalCalc",
                                                     u"dsOpening"};
    const int s = static_cast<int>(State());
    // The name is taken from the table by the numeric state value, so the table must follow the
    // state enumeration's order.
    if (s < 0 || s >= static_cast<int>(std::size(kNames))) return u"UNKNOWN DATASET STATE";
    return UString(kNames[s]);
}

UString TqxClientDataset::getActiveRecordDataStr(const UString& fieldNames)
{
    UString r;
    IgnoreErrors("a text for the log: the values read until an unknown field are all it gives", [&] {
        // A blank list means every field, in index order.
        if (Trim(fieldNames).empty()) {
            for (int i = 0; i < FieldCount(); ++i) r += getFieldAsString(Fields(i)) + u"\r\n";
        } else {
            for (const UString& n : Names(fieldNames, u","))
                r += getFieldAsString(getFieldByName(this, Trim(n))) + u"\r\n";
        }
    });
    return r;
}

bool TqxClientDataset::hasAllFields(const UString& fieldsStr) const
{
    // A dataset without fields answers false, even for an empty list.
    if (FieldCount() == 0) return false;
    UString list = fieldsStr;
    std::replace(list.begin(), list.end(), u';', u',');
    bool any = false;
    for (const UString& n : Names(list, u",")) {
        const UString name = UpperCase(Trim(n));
        // Blank entries are skipped, and a list holding only blanks answers false through `any`.
        if (name.empty()) continue;
        any = true;
        bool found = false;
        // Names match after trimming and without regard to case.
        for (int i = 0; i < FieldCount() && !found; ++i) found = UpperCase(Trim(Fields(i)->FieldName())) == name;
        if (!found) return false;
    }
    return any;
}

UString TqxClientDataset::showFieldValues(const std::vector<UString>& fieldNames) const
{
    UString r;
    // Each line reads "name = value". An unknown name throws from getFieldByName, and the lines
    // built so far are not returned.
    for (const UString& n : fieldNames) r += n + u" = " + getFieldAsString(getFieldByName(this, n)) + u"\r\n";
    return r;
}

void TqxClientDataset::addfieldEmptyIsNotNull(const UString& name)
{
    // Stored trimmed, upper-cased and only once; the lookups below normalise names the same way.
    if (!IsFieldInEmptyIsNotNullList(name)) fEmptyIsNotNullList.Add(UpperCase(Trim(name)));
}

void TqxClientDataset::RemovefieldEmptyIsNotNull(const UString& name)
{
    const int i = fEmptyIsNotNullList.IndexOf(UpperCase(Trim(name)));
    if (i >= 0) fEmptyIsNotNullList.Delete(i);
}

bool TqxClientDataset::IsFieldInEmptyIsNotNullList(const UString& name) const
{
    return fEmptyIsNotNullList.IndexOf(UpperCase(Trim(name))) >= 0;
}

bool TqxClientDataset::IsfieldInNullList(const UString& name) const
{
    return fActiveRecordNullSet.IndexOf(UpperCase(Trim(name))) >= 0;
}

void TqxClientDataset::SetFieldData(TField* field, const Variant* value)
{
    // Only string-class fields turn an empty text into null.
    const bool isString = dynamic_cast<const TStringField*>(field) != nullptr;
    const bool emptyIsValue = IsFieldInEmptyIsNotNullList(field->FieldName());
    bool isNull = !value || value->IsNull();
    if (!isNull && isString && value->AsString().empty()) isNull = !emptyIsValue;
    // An empty text is the null value of a string field unless the field is
    // listed as keeping empty texts.
    TClientDataSet::SetFieldData(field, isNull ? nullptr : value);
    // Fields that keep empty texts are never tracked, so InternalPost never checks a null written
    // to them.
    if (emptyIsValue) return;
    const UString key = UpperCase(Trim(field->FieldName()));
    const int i = fActiveRecordNullSet.IndexOf(key);
    // Each field is listed at most once: it is added on its first null write and removed when a
    // value replaces it.
    if (isNull && i < 0) fActiveRecordNullSet.Add(key);
    if (!isNull && i >= 0) fActiveRecordNullSet.Delete(i);
}

void TqxClientDataset::InternalPost()
{
    // Checked before the row enters the change log, so that a rejected row
    // is never written by a later post.
    for (const UString& name : fActiveRecordNullSet) {
        // Names that no longer find a field are skipped. Only required data fields that are still
        // null stop the post.
        const TField* f = FindField(name);
        if (f && f->Required() && f->FieldKind() == fkData && isFieldNull(f))
            throw EDatabaseError(u"Field '" + f->FieldName() + u"' must have a value");
    }
    // Reached only when every check passed, so a rejected post keeps the set for the next attempt.
    fActiveRecordNullSet.Clear();
    TClientDataSet::InternalPost();
}

void TqxClientDataset::addFieldsByStr(const UString& tableName, const UString& fieldEnumeration)
{
    // A blank table name or a blank list does nothing and raises no error.
    if (Trim(tableName).empty() || Trim(fieldEnumeration).empty()) return;
    TqxConnection* db = getDatabase();
    if (!db) DatabaseError(u"addFieldsByStr: the dataset has no database");
    // Structure information is created for the connection's driver the first time it is needed.
    if (!db->DbStructureInfo()) db->createDbStructureInfoForDriver();
    TqxDbStructureInfo* info = db->DbStructureInfo();
    if (!info) DatabaseError(u"addFieldsByStr: no structure information for driver " + db->DriverName());
    for (const UString& n : Names(fieldEnumeration, u",")) {
        const UString name = Trim(n);
        // Names that are already fields are skipped, and names that are not columns of the table
        // are skipped silently.
        if (name.empty() || FindField(name)) continue;
        if (info->isTableFieldExists(tableName, name)) info->createTField(*this, tableName, name);
    }
}

// ---- searching ----------------------------------------------------------------------------

namespace {

// The field's value in the key's variant type (an exact decimal keeps its
// own scale; another number becomes one at the key's); false when it does
// not convert.
bool ConvertToKeyType(const Variant& v, const Variant& key, Variant& out)
{
    // The result of IgnoreErrors is returned, and it is false when a conversion threw.
    return IgnoreErrors("a value that does not convert matches no key; the search goes on", [&] {
        switch (key.Type()) {
        case VarType::Boolean: out = Variant(v.AsBoolean()); break;
        case VarType::Integer: out = Variant(v.AsInteger()); break;
        case VarType::Int64: out = Variant(static_cast<long long>(v.AsInt64())); break;
        case VarType::Double: out = Variant(v.AsFloat()); break;
        case VarType::Date: out = Variant::FromDate(v.AsDateTime()); break;
        case VarType::String: out = Variant(v.AsString()); break;
        case VarType::Bytes: out = Variant::FromBytes(v.AsBytes()); break;
        // A field that is already decimal keeps its own scale, and CompareDecimals aligns the
        // scales later. Any other value is converted at the key's scale.
        case VarType::Decimal: out = v.Decimal() ? v : Variant(v.AsDecimal(key.Decimal()->Scale)); break;
        case VarType::Null: out = v; break;
        }
    });
}

// Compares two exact decimals of any scales by value: the whole parts
// first, then the fractions at the longer scale (below 10^38, so that
// nothing overflows at 38 digits).
int CompareDecimals(const VarDecimal& a, const VarDecimal& b)
{
    // Example: 1.5 (15, scale 1) against 1.25 (125, scale 2). The whole parts are 1 and 1, and the
    // fractions at scale 2 are 50 and 25, so the answer is 1.
    const Int128 pa = Pow10Wide(a.Scale), pb = Pow10Wide(b.Scale);
    const Int128 wa = a.Unscaled / pa, wb = b.Unscaled / pb;
    if (wa != wb) return wa < wb ? -1 : 1;
    const int scale = std::max(a.Scale, b.Scale);
    const Int128 fa = (a.Unscaled % pa) * Pow10Wide(scale - a.Scale),
                 fb = (b.Unscaled % pb) * Pow10Wide(scale - b.Scale);
    return fa < fb ? -1 : (fa == fb ? 0 : 1);
}

int CompareSameType(const Variant& a, const Variant& b)
{
    switch (a.Type()) {
    case VarType::String: return Sign(compareHungarianText(a.AsString(), b.AsString()));
    case VarType::Bytes: return a.AsBytes() < b.AsBytes() ? -1 : (a.AsBytes() == b.AsBytes() ? 0 : 1);
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Boolean: {
        // Booleans and both integer widths all compare as 64-bit integers.
        const auto x = a.AsInt64(), y = b.AsInt64();
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    case VarType::Decimal: return CompareDecimals(*a.Decimal(), *b.Decimal());
    default: {
        // Dates, doubles and every other type compare as floating-point values.
        const double x = a.AsFloat(), y = b.AsFloat();
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    }
}

// The column name of an ORDER BY item or a key: alias, quotes and blanks off.
UString BareName(UStringView s)
{
    // Only the part after the last dot counts. A quoted name keeps its case and an unquoted one is
    // upper-cased: t."Name" gives Name and t.name gives NAME.
    UString t = Trim(s);
    const std::size_t dot = t.rfind(u'.');
    if (dot != UString::npos) t = t.substr(dot + 1);
    if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') return t.substr(1, t.size() - 2);
    return UpperCase(t);
}

}  // namespace

bool TqxClientDataset::InternalLocate(const UString& keyFields, const std::vector<Variant>& keyValues, bool& nearest,
                                      TLocateOptions options)
{
    std::vector<TField*> fields;
    for (const UString& n : Names(keyFields, u";"))
        if (!Trim(n).empty()) fields.push_back(FieldByName(Trim(n)));
    std::vector<Variant> keys;
    // When there are fewer values than fields, the remaining keys are null and match only null
    // fields.
    for (std::size_t i = 0; i < fields.size(); ++i) keys.push_back(i < keyValues.size() ? keyValues[i] : Variant());
    // Keys are matched to the ORDER BY items by name: a DESC item marks its key.
    const std::vector<TOrderItem> order = orderByItems();
    // The bitset holds 256 flags, so keys past the 256th are never treated as descending.
    backwardfields.reset();
    for (std::size_t k = 0; k < fields.size() && k < backwardfields.size(); ++k)
        for (const TOrderItem& item : order)
            if (SameText(BareName(item.name), BareName(fields[k]->FieldName())) && item.desc) backwardfields.set(k);
    // Keys are compared in the order of their ORDER BY items; keys the
    // ORDER BY does not name come after them in their own order.
    std::vector<std::size_t> seq(fields.size());
    // Keys the ORDER BY does not name get rank order.size(), after every named key. Example: keys
    // B;A with ORDER BY A, C give the sequence A, then B.
    std::vector<std::size_t> rank(fields.size(), order.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
        seq[k] = k;
        for (std::size_t j = 0; j < order.size(); ++j)
            if (SameText(BareName(order[j].name), BareName(fields[k]->FieldName()))) {
                rank[k] = j;
                break;
            }
    }
    std::stable_sort(seq.begin(), seq.end(), [&](std::size_t x, std::size_t y) { return rank[x] < rank[y]; });
    std::vector<bool> isText(fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
        isText[k] = dynamic_cast<const TStringField*>(fields[k]) != nullptr;
        // Only text keys on string fields are upper-cased here; the field's text is upper-cased
        // per row below.
        if (options.loCaseInsensitive && isText[k] && keys[k].IsText())
            keys[k] = Variant(UpperCase(keys[k].AsString()));
    }
    // The caller's flag is read once, because `nearest` is reused as part of the answer.
    const bool wantNearest = nearest;
    bool found = false;
    // The scan starts at the current row and only moves forward. When nothing matches, it ends at
    // Eof.
    while (!Eof()) {
        // -1: the row is before the key, 0: exact, 1: past the key in the sort order.
        int rowOrder = 0;
        for (std::size_t i = 0; i < seq.size() && rowOrder == 0; ++i) {
            const std::size_t k = seq[i];
            const TField* f = fields[k];
            const Variant& key = keys[k];
            int c;
            if (f->IsNull() || key.IsNull()) {
                // Two nulls are equal. A single null skips the row in a nearest search and rejects
                // it otherwise.
                c = f->IsNull() && key.IsNull() ? 0 : (wantNearest ? -1 : 2);
            } else if (isText[k]) {
                UString text = getFieldAsString(f);
                if (options.loCaseInsensitive) text = UpperCase(text);
                const UString keyText = key.AsString();
                // A partial key compares only the field's first key-length characters: field
                // "Kovacs" with key "Kov" compares "Kov".
                if (options.loPartialKey && text.size() > keyText.size()) text.resize(keyText.size());
                c = Sign(compareHungarianText(text, keyText));
                // For a DESC item the sign is flipped, so 1 always means further along the sort
                // order.
                if (wantNearest && backwardfields.test(k)) c = -c;
            } else {
                Variant v;
                if (!ConvertToKeyType(getFieldAsVariant(f), key, v)) {
                    // A value that does not convert neither matches nor ends a nearest search.
                    c = 2;
                } else if (!wantNearest) {
                    // Decimal keys compare by value, so 1.5 and 1.50 match despite their different
                    // scales.
                    c = (key.Decimal() ? CompareDecimals(*v.Decimal(), *key.Decimal()) == 0 : v == key) ? 0 : 2;
                } else {
                    c = CompareSameType(v, key);
                    if (backwardfields.test(k)) c = -c;
                }
            }
            // An exact search only distinguishes match from no match.
            if (!wantNearest && c != 0) c = 2;  // no match
            rowOrder = c;
        }
        if (rowOrder == 0) {
            found = true;
            break;
        }
        // A row before the key (-1) or a row that cannot be compared (2) is passed over.
        if (wantNearest && rowOrder == 1) {
            // The first row past the key: stay on it, not an exact match.
            backwardfields.reset();
            nearest = true;
            return false;
        }
        Next();
    }
    backwardfields.reset();
    // When no row matched, the nearest flag is cleared as well.
    if (!found) nearest = false;
    return found;
}

namespace {

// While a search moves the cursor: the controls disabled and AfterScroll
// held back; both given back when the search ends, also by an error.
class QuietScroll {
public:
    // The destructor undoes both steps in reverse order.
    explicit QuietScroll(TClientDataSet& ds) : fDs(ds)
    {
        fDs.DisableControls();
        // The handler is moved out and its slot set to nullptr, so no scroll during the search
        // calls it.
        fAfterScroll = std::move(fDs.AfterScroll);
        fDs.AfterScroll = nullptr;
    }
    ~QuietScroll()
    {
        fDs.AfterScroll = std::move(fAfterScroll);
        fDs.EnableControls();
    }
    QuietScroll(const QuietScroll&) = delete;
    QuietScroll& operator=(const QuietScroll&) = delete;

private:
    TClientDataSet& fDs;
    std::function<void(TClientDataSet&)> fAfterScroll;
};

}  // namespace

bool TqxClientDataset::LocateFrom(bool fromFirst, const UString& keyFields, const std::vector<Variant>& keyValues,
                                  TLocateOptions options, bool& nearest)
{
    // An inactive dataset answers false and leaves `nearest` as it was given.
    if (!Active()) return false;
    // A pending edit or insert is posted before the cursor moves.
    if (State() == dsEdit || State() == dsInsert) Post();
    bool result = false;
    {
        QuietScroll quiet(*this);
        const TBookmark here = GetBookmark();
        bool moved = true;
        if (fromFirst)
            First();
        else
            moved = MoveBy(1) == 1;
        result = moved && InternalLocate(keyFields, keyValues, nearest, options);
        if (!moved) nearest = false;
        // The old row is restored unless a row matched or a nearest search stopped on a row.
        if (!result && !nearest && BookmarkValid(here)) GotoBookmark(here);
    }
    // The guard has already restored the handler here, so it is called once, whatever the outcome.
    if (AfterScroll) AfterScroll(*this);
    return result;
}

bool TqxClientDataset::Locate(const UString& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options,
                              bool& nearest)
{
    return LocateFrom(true, keyFields, keyValues, options, nearest);
}

bool TqxClientDataset::LocateNext(const UString& keyFields, const std::vector<Variant>& keyValues,
                                  TLocateOptions options)
{
    // This is always an exact search, starting at the row after the current one.
    bool nearest = false;
    return LocateFrom(false, keyFields, keyValues, options, nearest);
}

std::vector<Variant> TqxClientDataset::Lookup(const UString& keyFields, const std::vector<Variant>& keyValues,
                                              const UString& resultFields)
{
    std::vector<Variant> result;
    if (!Active()) return result;
    const TBookmark here = GetBookmark();
    // Declared after the bookmark is taken, so its destructor runs at return, after GotoBookmark;
    // no AfterScroll call follows.
    QuietScroll quiet(*this);
    First();
    bool nearest = false;
    // Default options give an exact, case-sensitive, whole-key search.
    if (InternalLocate(keyFields, keyValues, nearest, {})) {
        for (const UString& n : Names(resultFields, u";"))
            if (!Trim(n).empty()) result.push_back(getFieldAsVariant(FieldByName(Trim(n))));
    }
    // The position is restored whether a row was found or not.
    if (BookmarkValid(here)) GotoBookmark(here);
    return result;
}

}  // namespace qx
