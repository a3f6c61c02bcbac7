// The in-memory client dataset, its provider and the resolver that writes
// its changes back to the database.
//
// TClientDataSet   rows in memory with current and original values, a row
//                  status and a change log; bookmarks, RecNo, two-way
//                  navigation; Edit/Insert/Append/Post/Cancel/Delete.
// TDataSetProvider connects a client dataset to a source dataset through the
//                  source's provider-support hooks (IProviderSupport).
//
// Fetch on demand: the source dataset stays open and PacketRecords rows come
// per round as navigation passes the last fetched row; Last, FetchAll and
// Append fetch the rest, and the source closes at its end of data. A source
// closed before its end of data (its connection ended) makes every further
// fetch raise: the rows it did not give are never taken for the end. A row
// this dataset wrote while rows were still unfetched is not taken again when
// the cursor gives it (rows are compared by the key the write used).
//
// Resolving (ApplyUpdates) works by key only: UPDATE of the changed columns
// WHERE key = original key values, INSERT (RETURNING the key), DELETE WHERE
// key. Values always go as parameters; names are quoted by the provider's
// QuoteIdentifier. Key fields come from the source's PSGetKeyFields, else
// from the provider's OnGetTableKeyFields (the table's primary key, else a
// unique key of NOT NULL columns); without a key nothing is applied. A row
// whose key value is NULL is refused ("the row has no key value"). An
// UPDATE or DELETE that touches no row is an error ("Record not found or
// changed by another user"); one that touches more than one row undoes the
// whole apply and raises, whatever the number of errors allowed. Every
// written row is read again by its key. All statements of one apply run in
// one transaction of the source (PSStartTransaction / PSEndTransaction).
//
// Persistent fields must be able to hold their column: a field that would
// round or misread its values (an integer field for NUMERIC(9,2), a date
// field for a TIMESTAMP, ...) stops the open with "Type mismatch for field".
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clientdataset/row_store.h"
#include "platform/fbclient/fbclient.h"

namespace qx {

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };

// What a provider needs from the dataset it reads from and writes through.
class IProviderSupport {
public:
    virtual ~IProviderSupport() = default;
    // The dataset whose rows the client dataset takes.
    virtual TDataSet& PSDataSet() = 0;
    // The table that changes are written to (empty: none).
    virtual UString PSGetTableName() = 0;
    // Key field names separated by ";"; empty when the dataset does not say.
    virtual UString PSGetKeyFields() = 0;
    virtual void PSStartTransaction() = 0;
    virtual void PSEndTransaction(bool commit) = 0;
    // Runs a command with the parameters; answers the rows affected.
    virtual int PSExecuteStatement(const UString& sql, TFbParams& params) = 0;
    // Runs a statement that answers rows; the caller owns the result dataset.
    virtual int PSExecuteStatement(const UString& sql, TFbParams& params, std::unique_ptr<TDataSet>& resultSet) = 0;
};

// The first table named after FROM in a SELECT text (quotes kept off,
// unquoted names upper-cased); empty when there is none.
UString SelectTableName(UStringView sql);

class TDataSetProvider {
public:
    IProviderSupport* DataSet = nullptr;
    // Stored options; fetching is on demand and resolving by key in any case.
    bool FetchDetailsOnDemand = false;
    bool AutoRefresh = false;
    bool PropagateChanges = false;
    bool RetainServerOrder = false;
    TUpdateMode UpdateMode = upWhereKeyOnly;
    // Quotes a table or column name for the generated statements.
    std::function<UString(UStringView)> QuoteIdentifier;
    // The key columns of a table (its primary key, else a unique key whose
    // columns are all NOT NULL; none: empty) when the dataset names no key
    // fields.
    std::function<std::vector<UString>(const UString& table)> OnGetTableKeyFields;
    // An apply of one change failed: `message` is the error's text, `error`
    // the error itself (with the database's codes). Setting `abort` stops
    // the apply at once.
    std::function<void(const UString& message, const std::exception_ptr& error, TUpdateKind kind, bool& abort)>
        OnUpdateError;
};

class TClientDataSet : public TDataSet {
public:
    TClientDataSet();
    ~TClientDataSet() override;

    UStringView ClassName() const override { return u"TClientDataSet"; }

    TDataSetProvider* Provider() const { return fProvider; }
    void SetProvider(TDataSetProvider* p) { fProvider = p; }
    // Rows per fetch round; 0 or less: all rows at once.
    int PacketRecords() const { return fPacketRecords; }
    virtual void SetPacketRecords(int n) { fPacketRecords = n; }
    // Keep trailing blanks of strings (stored; values are kept as fetched).
    bool DisableStringTrim() const { return fDisableStringTrim; }
    void SetDisableStringTrim(bool v) { fDisableStringTrim = v; }

    TDataSetState State() const { return fState; }
    void SetActive(bool value) override;

    // Adds a field that stays while the dataset is closed; only while it is
    // closed. A dataset with such fields shows only them when open, each
    // taking the source column of its name ("Field 'X' not found" when the
    // source has none). The field's DataSet must be this dataset.
    TField* AddPersistentField(std::unique_ptr<TField> field);

    // ---- navigation -------------------------------------------------------
    int MoveBy(int distance) override;
    void First() override;
    void Last();
    void Prior() { MoveBy(-1); }
    // Rows held in memory (fetched, not deleted).
    int RecordCount() const { return static_cast<int>(fRows.size()); }
    // 1-based position of the current row; 0 without one (and while inserting a new row).
    int RecNo() const;
    virtual void SetRecNo(int value);
    bool AllFetched() const { return fAllFetched; }
    // Fetches every remaining row of the source.
    void FetchAll();
    // Fetches the next PacketRecords rows; answers how many came.
    int FetchPacket() { return Active() ? FetchRows(fPacketRecords) : 0; }
    bool IsEmpty() const { return fRows.empty(); }

    using TBookmark = std::int64_t;  // -1: none
    TBookmark GetBookmark() const;
    void GotoBookmark(TBookmark b);
    // A bookmark is valid only while the dataset has rows and holds that row.
    bool BookmarkValid(TBookmark b) const;

    void DisableControls() { ++fDisableCount; }
    void EnableControls()
    {
        if (fDisableCount > 0) --fDisableCount;
    }
    bool ControlsDisabled() const { return fDisableCount > 0; }

    // ---- editing ---------------------------------------------------------------
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    void Cancel();
    virtual void Delete();
    // Writes a field of the row being edited or inserted; the value is
    // converted to the field's kind (EVariantError when it cannot be).
    void SetFieldValue(TField* field, const Variant& value);
    void SetFieldValue(UStringView fieldName, const Variant& value) { SetFieldValue(FieldByName(fieldName), value); }
    void SetFieldNull(TField* field) { SetFieldData(field, nullptr); }
    // The value a field had when the row was fetched or last applied.
    Variant OldValue(const TField* field) const;
    TUpdateStatus UpdateStatus() const;

    // ---- the change log ----------------------------------------------------------
    int ChangeCount() const { return static_cast<int>(fLog.size()); }
    // Writes the pending changes through the provider; answers the number of
    // failed changes. More failures than maxErrors (-1: no limit) roll the
    // whole apply back and keep every change pending.
    int ApplyUpdates(int maxErrors);
    // Drops every pending change and restores the rows as fetched.
    void CancelUpdates();

    // ---- events -----------------------------------------------------------------
    std::function<void(TClientDataSet&)> BeforePost;
    std::function<void(TClientDataSet&)> OnNewRecord;
    std::function<void(TClientDataSet&)> AfterInsert;
    std::function<void(TClientDataSet&)> AfterScroll;
    std::function<void(TClientDataSet&)> OnPostError;  // assigned or not: see the query

protected:
    void OpenCursor() override;
    void CloseCursor() override;
    bool FetchNext() override { return false; }

    // The field-write hook: every write of field data passes here (nullptr: null).
    virtual void SetFieldData(TField* field, const Variant* value);
    // Steps of the editing operations for derived classes.
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    // Writes the edit buffer into the rows and the change log.
    virtual void InternalPost();
    virtual void DoAfterScroll();
    // Sets the state (and lets a failed apply put the dataset back in edit).
    void SetState(TDataSetState s) { fState = s; }
    // Makes the change log empty again by restoring the rows it changed, and
    // puts the last change's row back into the state it was posted from
    // with the posted values in its fields.
    void ReenterAfterFailedApply();

private:
    struct TRowRef {
        std::uint32_t data;      // first value in fData
        std::int32_t orig = -1;  // first value in fOrig, -1: none
        TUpdateStatus status = usUnmodified;
    };
    struct TChange {
        TUpdateKind kind;
        std::uint32_t data;  // the row's values
        std::int32_t orig;   // original values (modify, delete of a modified row)
        int position;        // row position (delete: where it stood)
    };
    struct TColumn;

    int FetchRows(int count);          // from the source; answers rows taken
    void EnsureFetched(int position);  // rows up to `position` (0-based)
    void LoadFields(int position);     // current row into the fields
    void LoadValues(const Variant* values);
    void ClearFieldValues();
    void CheckBrowse(UStringView op);
    void CheckEditing();
    // A new row to be placed at `position`, in the edit buffer.
    void BeginInsert(int position);
    Variant StoredValue(const TField* f) const;
    void LoadValue(TField* f, const Variant& v) const;
    Variant ToFieldKind(const TField* f, const Variant& v) const;
    int PositionOfData(std::uint32_t data) const;
    Variant* RowValues(std::uint32_t data) { return fData.Row(data); }

    // resolving
    void PrepareColumns();
    std::vector<int> KeyFieldIndexes();
    void SetParamFromValue(TFbParam& p, int field, const Variant& v) const;
    void ApplyChange(const TChange& c, const std::vector<int>& keys,
                     std::vector<std::pair<std::uint32_t, std::vector<Variant>>>& refreshed);
    UString KeyWhere(const std::vector<int>& keys, const Variant* values, TFbParams& params, int& n) const;
    bool RereadRow(const std::vector<int>& keys, const Variant* keyValues, std::vector<Variant>& out);
    // Raises unless a write touched exactly one row.
    void CheckOneRow(int rows) const;
    // The key of a row as one text, for finding rows the dataset holds.
    UString HeldKeyText(const Variant* values) const;
    void RevertChange(const TChange& c);

    TDataSetProvider* fProvider = nullptr;
    int fPacketRecords = -1;
    bool fDisableStringTrim = false;
    TDataSetState fState = dsInactive;
    bool fAllFetched = true;
    int fFieldCount = 0;
    TRowStore fData;
    TRowStore fOrig;
    std::vector<TRowRef> fRows;
    std::vector<TChange> fLog;
    int fCur = -1;              // current row position, -1: none
    std::vector<Variant> fBuf;  // edit buffer (stored form)
    int fInsertPos = -1;        // where a new row goes
    int fDisableCount = 0;
    UString fTable;
    std::vector<UString> fColumnNames;  // per field: column of fTable, empty when not written
    std::vector<char> fBcd;             // per field: kept as its scaled integer
    std::vector<int> fSourceIndex;      // per field: the source field it takes its values from
    // Rows written (inserted or changed) while the result was not yet fully
    // fetched, and the key fields that name them: the cursor may give them
    // again, and they are not taken twice.
    std::vector<std::uint32_t> fHeldRows;
    std::vector<int> fHeldKeyFields;
    // The last change whose apply failed: restored into the edit state.
    struct TFailed {
        TDataSetState state = dsInactive;
        int position = -1;
        std::vector<Variant> values;
    } fFailed;
};

}  // namespace qx
