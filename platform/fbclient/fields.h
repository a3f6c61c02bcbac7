// Datasets and their field objects.
//
// A dataset (the Firebird query, or any other row source) owns one field
// object per column. The field's class tells the column's kind the way the
// layer above expects it:
//
//   TField
//   +- TStringField            ftString (VARCHAR), ftFixedChar (CHAR)
//   |  +- TWideStringField     ftWideString, ftFixedWideChar (UTF8 columns)
//   +- TNumericField
//   |  +- TIntegerField        ftInteger (INTEGER)
//   |  |  +- TSmallintField    ftSmallint (SMALLINT)
//   |  +- TLargeintField       ftLargeint (BIGINT)
//   |  +- TFloatField          ftFloat (DOUBLE PRECISION)
//   |  |  +- TSingleField      ftSingle (FLOAT)
//   |  +- TBCDField            ftBCD (NUMERIC/DECIMAL, precision <= 18, scale <= 4)
//   |  +- TFMTBCDField         ftFMTBcd (other NUMERIC/DECIMAL)
//   +- TDateTimeField          ftDateTime
//   |  +- TDateField           ftDate (DATE)
//   |  +- TTimeField           ftTime (TIME)
//   +- TSQLTimeStampField      ftTimeStamp (TIMESTAMP)
//   +- TBooleanField           ftBoolean (BOOLEAN)
//   +- TBinaryField
//   |  +- TBytesField          ftBytes (CHAR ... CHARACTER SET OCTETS)
//   |  +- TVarBytesField       ftVarBytes (VARCHAR ... CHARACTER SET OCTETS)
//   +- TBlobField              ftBlob (BLOB SUB_TYPE BINARY)
//      +- TMemoField           ftMemo (BLOB SUB_TYPE TEXT)
//         +- TWideMemoField    ftWideMemo (text BLOB in UTF8)
//
// Test a field's class with dynamic_cast (a TWideStringField is a
// TStringField, a TSmallintField a TIntegerField, ...), its storage type
// with DataType().
//
// Values: every field keeps the current row's value as a Variant (null
// when the column is NULL). The typed getters convert by the field's class:
// text as the server sent it (CHAR keeps its padding blanks), integers and
// floats exact, NUMERIC values as exact decimal text, dates with the
// process-wide format settings. A getter the class cannot serve raises
// EDatabaseError "Cannot access field 'NAME' as type X".
#pragma once

#include <memory>
#include <vector>

#include "platform/fbclient/variant.h"
#include "platform/ustring.h"

namespace qx {

// Errors of datasets and the database client ("Field 'X' not found", ...).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// The storage types of fields and parameters, in the platform's order.
enum TFieldType : int {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle
};

// "ftString", "ftInteger", ... ("ftUnknown" for values outside the list).
UStringView FieldTypeName(TFieldType t);

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

class TDataSet;

class TField {
public:
    TField(TDataSet* dataSet, UString fieldName, TFieldType dataType);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // "TStringField", "TIntegerField", ... : the class's own name.
    virtual UStringView ClassName() const { return u"TField"; }

    TDataSet* DataSet() const { return fDataSet; }
    const UString& FieldName() const { return fFieldName; }
    TFieldType DataType() const { return fDataType; }
    int Index() const { return fIndex; }        // 0-based position in the dataset
    int FieldNo() const { return fIndex + 1; }  // 1-based
    // Characters for text fields, bytes for binary ones, the scale for BCD
    // fields, 0 for the others.
    int Size() const { return fSize; }
    // Where the column comes from, when the server tells (else empty).
    const UString& OriginTable() const { return fOriginTable; }
    const UString& OriginField() const { return fOriginField; }
    bool Required() const { return fRequired; }

    TFieldKind FieldKind() const { return fFieldKind; }
    void SetFieldKind(TFieldKind k) { fFieldKind = k; }
    bool Calculated() const { return fCalculated; }
    void SetCalculated(bool v) { fCalculated = v; }
    const UString& DefaultExpression() const { return fDefaultExpression; }
    void SetDefaultExpression(UString v) { fDefaultExpression = std::move(v); }

    bool IsNull() const { return fValue.IsNull(); }
    virtual UString AsString() const;
    virtual std::int32_t AsInteger() const;
    virtual std::int64_t AsLargeInt() const;
    virtual double AsFloat() const;
    virtual bool AsBoolean() const;
    virtual TDateTime AsDateTime() const;
    virtual Variant AsVariant() const { return fValue; }
    Variant Value() const { return AsVariant(); }
    // The current row's value as stored, without a copy.
    const Variant& Data() const { return fValue; }
    // The value as the platform's display text: AsString.
    UString Text() const { return AsString(); }

    // ---- for dataset implementations ----------------------------------
    // Sets the current row's value (null Variant for NULL). Subclasses
    // store it in their own kind (a TIntegerField keeps an Integer, ...).
    virtual void SetData(const Variant& value) { fValue = value; }
    // The same, taking the value over.
    virtual void SetData(Variant&& value) { fValue = std::move(value); }
    void SetIndex(int i) { fIndex = i; }
    void SetSize(int n) { fSize = n; }
    void SetOrigin(UString table, UString field);
    void SetRequired(bool v) { fRequired = v; }

protected:
    [[noreturn]] void AccessError(UStringView typeName) const;

    Variant fValue;

private:
    TDataSet* fDataSet;
    UString fFieldName;
    TFieldType fDataType;
    int fIndex = -1;
    int fSize = 0;
    UString fOriginTable;
    UString fOriginField;
    bool fRequired = false;
    TFieldKind fFieldKind = fkData;
    bool fCalculated = false;
    UString fDefaultExpression;
};

// CHAR and VARCHAR in the connection's 8-bit character set. AsString is the
// text as stored, CHAR padding included. AsInteger/AsFloat read the text
// (blanks around it allowed), AsBoolean its first letter (T/Y true, F/N false).
class TStringField : public TField {
public:
    TStringField(TDataSet* ds, UString name, TFieldType type = ftString) : TField(ds, std::move(name), type) {}
    UStringView ClassName() const override { return u"TStringField"; }
    bool FixedChar() const { return DataType() == ftFixedChar || DataType() == ftFixedWideChar; }
    UString AsString() const override;
    std::int32_t AsInteger() const override;
    std::int64_t AsLargeInt() const override;
    double AsFloat() const override;
    bool AsBoolean() const override;
    TDateTime AsDateTime() const override;
};

// CHAR and VARCHAR in a Unicode character set (UTF8 connections).
class TWideStringField : public TStringField {
public:
    TWideStringField(TDataSet* ds, UString name, TFieldType type = ftWideString)
        : TStringField(ds, std::move(name), type)
    {}
    UStringView ClassName() const override { return u"TWideStringField"; }
};

class TNumericField : public TField {
public:
    using TField::TField;
    UStringView ClassName() const override { return u"TNumericField"; }
    UString AsString() const override;
    std::int32_t AsInteger() const override;
    std::int64_t AsLargeInt() const override;
    double AsFloat() const override;
    bool AsBoolean() const override;  // not zero
};

class TIntegerField : public TNumericField {
public:
    TIntegerField(TDataSet* ds, UString name, TFieldType type = ftInteger) : TNumericField(ds, std::move(name), type) {}
    UStringView ClassName() const override { return u"TIntegerField"; }
};

class TSmallintField : public TIntegerField {
public:
    TSmallintField(TDataSet* ds, UString name) : TIntegerField(ds, std::move(name), ftSmallint) {}
    UStringView ClassName() const override { return u"TSmallintField"; }
};

class TLargeintField : public TNumericField {
public:
    TLargeintField(TDataSet* ds, UString name) : TNumericField(ds, std::move(name), ftLargeint) {}
    UStringView ClassName() const override { return u"TLargeintField"; }
    // Values outside 32 bits raise EDatabaseError "... is not a valid integer value".
    std::int32_t AsInteger() const override;
};

// DOUBLE PRECISION. AsString: FloatToStr (15 significant digits);
// AsInteger rounds halves to even.
class TFloatField : public TNumericField {
public:
    TFloatField(TDataSet* ds, UString name, TFieldType type = ftFloat) : TNumericField(ds, std::move(name), type) {}
    UStringView ClassName() const override { return u"TFloatField"; }
    UString AsString() const override;
};

// FLOAT (single precision): AsString shows the shortest text that reads
// back as the same single value (1.1, not 1.10000002384186).
class TSingleField : public TFloatField {
public:
    TSingleField(TDataSet* ds, UString name) : TFloatField(ds, std::move(name), ftSingle) {}
    UStringView ClassName() const override { return u"TSingleField"; }
    UString AsString() const override;
};

// NUMERIC/DECIMAL (up to 38 digits) and INT128: the exact scaled integer
// and its scale. AsString is the
// exact decimal text without trailing zeros of the fraction ("12.5" for
// 12.50) and with the process-wide decimal separator; AsVariant is the
// exact decimal; AsFloat the nearest double; AsInteger rounds halves to even.
class TBCDField : public TNumericField {
public:
    TBCDField(TDataSet* ds, UString name, TFieldType type = ftBCD) : TNumericField(ds, std::move(name), type) {}
    UStringView ClassName() const override { return u"TBCDField"; }
    int Precision() const { return fPrecision; }
    int Scale() const { return fScale; }
    void SetPrecision(int p) { fPrecision = p; }
    void SetScale(int s)
    {
        fScale = s;
        SetSize(s);
    }
    Int128 Unscaled() const { return fUnscaled; }
    // Sets a non-null value from its scaled integer (value = unscaled / 10^Scale).
    void SetScaledData(Int128 unscaled);
    void SetData(const Variant& value) override;
    void SetData(Variant&& value) override { SetData(static_cast<const Variant&>(value)); }

    UString AsString() const override;
    std::int32_t AsInteger() const override;
    std::int64_t AsLargeInt() const override;
    double AsFloat() const override;

private:
    int fPrecision = 18;
    int fScale = 0;
    Int128 fUnscaled = 0;
};

class TFMTBCDField : public TBCDField {
public:
    TFMTBCDField(TDataSet* ds, UString name) : TBCDField(ds, std::move(name), ftFMTBcd) {}
    UStringView ClassName() const override { return u"TFMTBCDField"; }
};

// Date and time values as TDateTime. AsString: TDateField the short date
// format, TTimeField the long time format, TDateTimeField both (the time
// left out when it is 00:00:00). AsFloat is the day count.
class TDateTimeField : public TField {
public:
    TDateTimeField(TDataSet* ds, UString name, TFieldType type = ftDateTime) : TField(ds, std::move(name), type) {}
    UStringView ClassName() const override { return u"TDateTimeField"; }
    UString AsString() const override;
    double AsFloat() const override;
    TDateTime AsDateTime() const override;
    Variant AsVariant() const override;  // a Date variant
};

class TDateField : public TDateTimeField {
public:
    TDateField(TDataSet* ds, UString name) : TDateTimeField(ds, std::move(name), ftDate) {}
    UStringView ClassName() const override { return u"TDateField"; }
    UString AsString() const override;
};

class TTimeField : public TDateTimeField {
public:
    TTimeField(TDataSet* ds, UString name) : TDateTimeField(ds, std::move(name), ftTime) {}
    UStringView ClassName() const override { return u"TTimeField"; }
    UString AsString() const override;
};

// TIMESTAMP. AsString: short date, a blank and the long time, always both.
class TSQLTimeStampField : public TField {
public:
    TSQLTimeStampField(TDataSet* ds, UString name) : TField(ds, std::move(name), ftTimeStamp) {}
    UStringView ClassName() const override { return u"TSQLTimeStampField"; }
    UString AsString() const override;
    double AsFloat() const override;
    TDateTime AsDateTime() const override;
    Variant AsVariant() const override;  // a Date variant
};

// BOOLEAN. AsString "True"/"False" (empty for NULL); AsInteger 1/0.
class TBooleanField : public TField {
public:
    TBooleanField(TDataSet* ds, UString name) : TField(ds, std::move(name), ftBoolean) {}
    UStringView ClassName() const override { return u"TBooleanField"; }
    UString AsString() const override;
    std::int32_t AsInteger() const override;
    bool AsBoolean() const override;
};

// Raw bytes. AsString maps each byte to the character of the same code.
class TBinaryField : public TField {
public:
    using TField::TField;
    UStringView ClassName() const override { return u"TBinaryField"; }
    std::string AsBytes() const { return fValue.IsNull() ? std::string() : fValue.AsBytes(); }
};

class TBytesField : public TBinaryField {
public:
    TBytesField(TDataSet* ds, UString name) : TBinaryField(ds, std::move(name), ftBytes) {}
    UStringView ClassName() const override { return u"TBytesField"; }
};

class TVarBytesField : public TBinaryField {
public:
    TVarBytesField(TDataSet* ds, UString name) : TBinaryField(ds, std::move(name), ftVarBytes) {}
    UStringView ClassName() const override { return u"TVarBytesField"; }
};

// BLOB SUB_TYPE BINARY: the whole blob is read with its row.
class TBlobField : public TField {
public:
    TBlobField(TDataSet* ds, UString name, TFieldType type = ftBlob) : TField(ds, std::move(name), type) {}
    UStringView ClassName() const override { return u"TBlobField"; }
    // The blob's bytes (text blobs: the text in UTF-8).
    virtual std::string AsBytes() const;
};

// BLOB SUB_TYPE TEXT: the text decoded from the connection's character set.
// AsString is the whole text as stored (no trimming).
class TMemoField : public TBlobField {
public:
    TMemoField(TDataSet* ds, UString name, TFieldType type = ftMemo) : TBlobField(ds, std::move(name), type) {}
    UStringView ClassName() const override { return u"TMemoField"; }
    std::string AsBytes() const override;
};

class TWideMemoField : public TMemoField {
public:
    TWideMemoField(TDataSet* ds, UString name) : TMemoField(ds, std::move(name), ftWideMemo) {}
    UStringView ClassName() const override { return u"TWideMemoField"; }
};

// Makes the field object of a storage type (TStringField for ftString, ...).
std::unique_ptr<TField> CreateField(TDataSet* ds, UString name, TFieldType type);

// A row source: an ordered set of fields and a cursor that moves forward.
// TFbQuery is the database kind; other datasets may derive from it too.
class TDataSet {
public:
    TDataSet() = default;
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    virtual UStringView ClassName() const { return u"TDataSet"; }
    // The component name: error texts of the dataset begin with it.
    const UString& Name() const { return fName; }
    void SetName(UString name) { fName = std::move(name); }

    bool Active() const { return fActive; }
    // Opening runs OpenCursor; closing runs CloseCursor. Both do nothing
    // when the state is already the wanted one.
    virtual void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    // True when the cursor has moved past the last row (at once for an
    // empty result) and while the dataset is closed. At the end the fields
    // still show the last row.
    bool Eof() const { return !fActive || fEof; }
    bool Bof() const { return fBof; }
    // MoveBy(1).
    void Next() { MoveBy(1); }
    // Moves forward `distance` rows; answers how many it moved (fewer at the
    // end). A negative distance raises: the cursor moves forward only.
    virtual int MoveBy(int distance);
    // Stays on the first row; raises when the cursor has left it.
    virtual void First();

    int FieldCount() const { return static_cast<int>(fFields.size()); }
    TField* Fields(int index) const;  // raises for an index outside the list
    // First field whose name equals `name` ignoring case; nullptr when none.
    TField* FindField(UStringView name) const;
    // FindField, raising EDatabaseError "Field 'NAME' not found" (with
    // "<dataset name>: " in front when the dataset has a name).
    TField* FieldByName(UStringView name) const;

protected:
    // Makes the cursor and the fields; stands on the first row.
    virtual void OpenCursor() = 0;
    // Ends the cursor; the fields are dropped after it returns (through
    // ReleaseFields).
    virtual void CloseCursor() = 0;
    // Drops the fields made at open once the cursor has closed; a dataset
    // that keeps them for its next open takes them with TakeFields.
    virtual void ReleaseFields() { ClearFields(); }
    // Fetches the next row into the fields; false at the end.
    virtual bool FetchNext() = 0;

    // ---- for implementations -----------------------------------------
    TField* AddField(std::unique_ptr<TField> field);
    // Drops the fields made at open; persistent fields stay.
    void ClearFields();
    // Moves the fields made at open into `into`, which is emptied first
    // (persistent fields stay).
    void TakeFields(std::vector<std::unique_ptr<TField>>& into);
    // The first `n` fields are persistent: they stay while the dataset is closed.
    void SetPersistentFieldCount(int n) { fPersistentFields = n; }
    int PersistentFieldCount() const { return fPersistentFields; }
    void SetEof(bool v) { fEof = v; }
    void SetBof(bool v) { fBof = v; }
    // A failed open can call this to end up closed without CloseCursor.
    void MarkClosed()
    {
        fActive = false;
        fEof = true;
    }
    // Raises the dataset's error with "<name>: " in front when it has a name.
    [[noreturn]] void DatabaseError(UStringView message) const;

private:
    UString fName;
    bool fActive = false;
    bool fEof = true;
    bool fBof = true;
    std::vector<std::unique_ptr<TField>> fFields;
    int fPersistentFields = 0;
};

}  // namespace qx
