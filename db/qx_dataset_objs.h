// The suite's client dataset: the platform client dataset with tracking of
// fields set to null (a required field set to null stops the post), a
// Hungarian-aware Locate and small helpers.
#pragma once

#include <bitset>
#include <vector>

#include "platform/clientdataset/clientdataset.h"
#include "platform/stringlist.h"

namespace qx {

class TqxConnection;

struct TLocateOptions {
    bool loCaseInsensitive = false;
    bool loPartialKey = false;
};

// Hungarian order of two texts: the upper-cased texts first, then the texts
// as given; two-letter letters (cs, gy, ly, ny, sz, ty, zs) sort after every
// word that continues with a single letter, an accented i after every plain
// i at the same position. Only the sign and zero mean anything.
int compareHungarianText(UStringView a, UStringView b);
int compareHungarianTextExact(UStringView a, UStringView b);

class TqxClientDataset : public TClientDataSet {
public:
    TqxClientDataset();

    UStringView ClassName() const override { return u"TqxClientDataset"; }

    virtual TqxConnection* getDatabase() const = 0;
    virtual void setDatabase(TqxConnection* db) = 0;
    TqxConnection* Database() const { return getDatabase(); }
    void SetDatabase(TqxConnection* db) { setDatabase(db); }
    int BufferChunks() const { return fBufferChunks; }
    void SetBufferChunks(int v) { fBufferChunks = v; }

    virtual int GetRecordCount() const { return RecordCount(); }
    // Values of the comma-separated fields (all fields when blank), each
    // followed by CR LF; errors give the text built so far.
    virtual UString getActiveRecordDataStr(const UString& fieldNames);
    // "dsInactive", "dsBrowse", ... ("UNKNOWN DATASET STATE" otherwise).
    virtual UString getStateStr() const;
    // Searches from the first row. `nearest` in: a nearest search; out: true
    // when the row found is not an exact match (the answer is then false and
    // the dataset stays on it), false when no row matched.
    virtual bool Locate(const UString& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options,
                        bool& nearest);
    bool Locate(const UString& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options = {})
    {
        bool nearest = false;
        return Locate(keyFields, keyValues, options, nearest);
    }
    bool Locate(const UString& keyFields, const Variant& keyValue, TLocateOptions options = {})
    {
        return Locate(keyFields, std::vector<Variant>{keyValue}, options);
    }
    bool LocateNearest(const UString& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options = {})
    {
        bool nearest = true;
        return Locate(keyFields, keyValues, options, nearest);
    }
    // The same search from the row after the current one.
    bool LocateNext(const UString& keyFields, const std::vector<Variant>& keyValues, TLocateOptions options = {});
    // The values of the result fields (";"-separated) of the first matching
    // row; empty when none matched. The position does not change.
    std::vector<Variant> Lookup(const UString& keyFields, const std::vector<Variant>& keyValues,
                                const UString& resultFields);
    // Fields of the table named in the comma-separated list that are not yet
    // fields of the (closed) dataset, made from the table's column types.
    virtual void addFieldsByStr(const UString& tableName, const UString& fieldEnumeration);

    // True when every name of the comma- or semicolon-separated list is a field.
    bool hasAllFields(const UString& fieldsStr) const;
    UString showFieldValues(const std::vector<UString>& fieldNames) const;

    void addfieldEmptyIsNotNull(const UString& name);
    void RemovefieldEmptyIsNotNull(const UString& name);
    bool IsFieldInEmptyIsNotNullList(const UString& name) const;
    bool IsfieldInNullList(const UString& name) const;
    const StringList& EmptyIsNotNullList() const { return fEmptyIsNotNullList; }
    const StringList& ActiveRecordNullSet() const { return fActiveRecordNullSet; }

protected:
    void SetFieldData(TField* field, const Variant* value) override;
    void InternalEdit() override { fActiveRecordNullSet.Clear(); }
    void InternalInsert() override { fActiveRecordNullSet.Clear(); }
    void InternalCancel() override { fActiveRecordNullSet.Clear(); }
    void InternalPost() override;
    // The ORDER BY items of the dataset's statement: name and DESC flag.
    struct TOrderItem {
        UString name;
        bool desc = false;
    };
    virtual std::vector<TOrderItem> orderByItems() const { return {}; }
    bool InternalLocate(const UString& keyFields, const std::vector<Variant>& keyValues, bool& nearest,
                        TLocateOptions options);

    std::bitset<256> backwardfields;

private:
    bool LocateFrom(bool fromFirst, const UString& keyFields, const std::vector<Variant>& keyValues,
                    TLocateOptions options, bool& nearest);

    int fBufferChunks = 0;
    StringList fEmptyIsNotNullList;
    StringList fActiveRecordNullSet;
};

}  // namespace qx
