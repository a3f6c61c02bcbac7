// Structure information: questions about the database's catalogue, answered
// per driver. Every connection owns one while it is connected; it works on
// the connection and on the connection's field-structure cache.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/stringlist.h"
#include "platform/ustring.h"
#include "sql/sql_field_props.h"

namespace qx {

class TqxConnection;
class TClientDataSet;
class TField;

// One column's type as the catalogue holds it.
struct Tqxfieldstructure {
    UString domain;    // RDB$FIELD_SOURCE
    UString baseType;  // RDB$TYPES name of RDB$FIELD_TYPE ("LONG", "VARYING", ...)
    UString subType;   // RDB$FIELD_SUB_TYPE as text, empty when null
    std::int32_t fieldLength = 0;
    std::int32_t fieldPrecision = 0;
};

// The connection's cache of column types: table + "." + column -> record.
using TqxFieldStructures = std::unordered_map<UString, std::unique_ptr<Tqxfieldstructure>>;

// A relation whose type is not persistent.
struct Ttemptable {
    UString nev;        // relation name
    UString typename_;  // relation type name
};

class Ttemptablelist {
public:
    void Add(UString nev, UString typeName);
    // An entry's name, trimmed and upper-cased, equals the name so treated.
    bool Contain(UStringView name) const;
    int Count() const { return static_cast<int>(fItems.size()); }
    const Ttemptable& operator[](int index) const { return fItems.at(static_cast<std::size_t>(index)); }

private:
    std::vector<Ttemptable> fItems;
};

enum TqxDbFieldDataTypeCategory { dtcUnknown, dtcNumber, dtcText, dtcBlob };

// One index of a table.
struct TqxIndexInfo {
    UString INDEXNAME;
    UString FIELDS;           // column names in segment order joined with ";"
    bool PRIMARYKEY = false;  // backs the primary-key constraint
    bool UNIQUE = false;      // RDB$UNIQUE_FLAG is 1
};
using TqxIndexInfoList = std::vector<TqxIndexInfo>;

// One column of a table as the catalogue describes it.
struct TqxTableFieldDescription {
    UString name;  // as the catalogue holds it, trimmed
    UString domain, baseType, subType;
    std::int32_t fieldLength = 0;
    std::int32_t fieldPrecision = 0;
    std::int32_t fieldScale = 0;  // digits after the point (NUMERIC(15,2): 2)
    bool columnNotNull = false;   // the column's own NOT NULL
    bool domainNotNull = false;   // the NOT NULL of its domain
    bool computed = false;
};

// Raised by catalogue operations that a kind does not provide.
class EAbstractError : public Exception {
public:
    using Exception::Exception;
};

class TqxDbStructureInfo {
public:
    TqxDbStructureInfo(TqxConnection* db, TqxFieldStructures* ifieldstructures);
    virtual ~TqxDbStructureInfo() = default;

    virtual UString getConnectionDriverName();
    virtual bool isTableExists(const UString& itablename);
    // A user table or view of exactly this name (letter case as given)
    // exists; a name longer than the catalogue's names exists nowhere.
    virtual bool isTableExistsExact(const UString& exactName);
    // Every column of the table named exactly so, in position order, read
    // with one statement.
    virtual void getTableFieldDescriptions(const UString& exactTableName,
                                           std::vector<TqxTableFieldDescription>& results);
    virtual void getTableNames(bool includeSystemTables, StringList& results);
    virtual void getWritableTableNames(StringList& results);
    virtual bool isTableFieldExists(const UString& tableName, const UString& fieldName);
    virtual void getTableFieldNames(const UString& tableName, StringList& results, bool includeComputedFields);
    virtual bool isProcedureExists(const UString& procname);
    virtual bool getStoredProcedureDDL(const UString& procname, StringList& ddlLines);
    virtual bool isGeneratorExists(const UString& generatorName);
    virtual bool isGeneratorExistsinList(const StringList& l, const UString& generatorName);
    virtual void getGeneratorNames(bool includeSystemGenerators, StringList& results);
    // The generator's current value; defaultValue (and no statement) while
    // the connection is not connected.
    virtual std::int64_t getGeneratorValue(const UString& generatorName, std::int64_t defaultValue);
    virtual bool isIndexExists(const UString& IndexName);
    virtual bool isIndexExistsinList(const StringList& l, const UString& indexName);
    virtual void getIndexNames(bool includeSystemIndices, StringList& indexNames);
    virtual bool getIndexFields(const UString& indexName, StringList& fieldList);
    virtual bool isIndexedField(const UString& indexName);
    virtual void getIndexnamesForTable(const UString& tableName, StringList& indexNames);
    virtual bool getFieldTypeStr(const UString& tableName, const UString& fieldName, UString& domain, UString& baseType,
                                 UString& subType, std::int32_t& fieldLength, std::int32_t& fieldPrecision);
    virtual bool isStringField(const UString& tableName, const UString& fieldName, std::int32_t& fieldLength);
    virtual bool getCharacterSetName(const UString& tableName, const UString& fieldName, UString& charsetId,
                                     UString& charsetName);
    virtual bool getDomainData(const UString& domainName, UString& baseType, UString& subType,
                               std::int32_t& fieldLength, std::int32_t& fieldPrecision);
    // Column types through the shared cache: "table=field" lines in, a map
    // from key to cached record out (the cache owns the records).
    virtual std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructure(
        const StringList& iFieldAndTableNames);
    virtual std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructureByParams(
        const TParamDataList& iparams);
    virtual TqxDbFieldDataTypeCategory convertFieldTypeToDbFieldDataTypeCategory(const UString& tableName,
                                                                                 const UString& fieldName,
                                                                                 bool MemoBlobIsText);
    // The column's own NOT NULL flag is set, or its domain is NOT NULL.
    virtual bool isFieldRequired(const UString& tablename, const UString& FieldName);
    virtual bool isCalculatedField(const UString& tablename, const UString& FieldName);
    virtual UString getCalculatedFieldDDL(const UString& tablename, const UString& FieldName);
    virtual bool isValidatedField(const UString& tablename, const UString& FieldName);
    virtual bool isBlobField(const UString& tablename, const UString& FieldName, std::int32_t& mayBlobSubType);
    virtual UString convertFieldDataTypeStrToSqlFieldDml(const UString& BaseType, const UString& SubType,
                                                         std::int32_t FieldLength, std::int32_t FieldPrecision);
    virtual bool convertSqlFieldDmlDataTypeToFieldTypeStr(const UString& SqlFieldDmlDataType, UString& dmlDomain,
                                                          UString& dmlBaseType, UString& dmlSubType,
                                                          std::int32_t& dmlFieldLength,
                                                          std::int32_t& dmlFieldPrecision);
    virtual bool IsEqualFieldTypes(const UString& baseType1, const UString& subType1, std::int32_t fieldLength1,
                                   std::int32_t fieldPrecision1, const UString& BaseType2, const UString& SubType2,
                                   std::int32_t FieldLength2, std::int32_t FieldPrecision2, UString& WiderBaseType,
                                   UString& WiderSubType, std::int32_t& WiderFieldLength,
                                   std::int32_t& WiderFieldPrecision);
    // "INDEX=FIELD,FIELD" lines, one per unique index.
    virtual bool getUniqueIndexFields(const UString& tablename, StringList& fieldList);
    // The same lines, of the primary/unique-key constraint indexes when the
    // table has any (the primary key first, the others in name order),
    // otherwise of its other unique indexes.
    virtual bool getUniqueIndexPreferPrimaryFields(const UString& tablename, StringList& fieldList);
    virtual bool onlyNumbersAccepted(const UString& tableName, const UString& fieldName);
    virtual bool getIndexDetailedDatas(const UString& tableName, StringList& indexName, StringList& fields,
                                       StringList& flags);
    // Null when the statement could not be opened.
    virtual std::unique_ptr<TqxIndexInfoList> getIndexDetailedDataset(const UString& tableName,
                                                                      bool onlyPrimaryKeyOrUniqueIndicesAccepted);
    // A new persistent field of the (closed) dataset, of the class that suits
    // the column's type (an exact-decimal TFMTBCDField with the column's
    // precision and scale for every scaled integer column); owned by the
    // dataset. Raises "TIpus nemtalálható:" with the base type for a type it
    // cannot map (or a column not found).
    virtual TField* createTField(TClientDataSet& DataSet, const UString& tableName, const UString& fieldName);
    virtual UString getNewFieldNameForTable(const UString& tableName, const UString& defaultValue);
    virtual UString getNewGeneratorName(const UString& defaultValue);
    virtual UString getNewIndexName(const UString& defaultValue);
    virtual void fillTypeValueRangeList(StringList& lTypeValueRangeList);
    virtual UString getNonExistFielName(const UString& TableName, const UString& fieldPrefix);
    // A new list of every relation whose type is not persistent, or null.
    virtual std::unique_ptr<Ttemptablelist> getTemporaryTableList();
    virtual void getTriggerNamesForTable(const UString& tableName, StringList& results, bool onlyActiveTriggers);
    virtual int getSqlInternalVariables(const UString& sqlStr, StringList& internalVariableList);

    // The text with every quoted stretch blanked out; the length stays.
    UString getSQlStrWithoutStringConstants(const UString& sqlStr) const;
    // A printable listing of the table's columns.
    UString getSimpleTableStructure(const UString& tableName);

    bool caseSensitiveTableNames() const { return fCaseSensitiveTableNames; }
    void setCaseSensitiveTableNames(bool v) { fCaseSensitiveTableNames = v; }
    bool caseSensitiveFieldNames() const { return fCaseSensitiveFieldNames; }
    void setCaseSensitiveFieldNames(bool v) { fCaseSensitiveFieldNames = v; }
    bool caseSensitiveGeneratorNames() const { return fCaseSensitiveGeneratorNames; }
    void setCaseSensitiveGeneratorNames(bool v) { fCaseSensitiveGeneratorNames = v; }
    const UString& StringDelimiterCharacters() const { return fStringDelimiterCharacters; }
    void setStringDelimiterCharacters(UString v) { fStringDelimiterCharacters = std::move(v); }

    TqxConnection* dbConnection() const { return fDbConnection; }
    TqxFieldStructures* fieldStructures() const { return fdatabasefieldstructures; }

protected:
    UString tableForm(const UString& name) const;
    UString fieldForm(const UString& name) const;
    UString generatorForm(const UString& name) const;
    [[noreturn]] void abstractCall(const char* operation) const;
    // The number of decimals of an integer column stored scaled (NUMERIC(9,2): 2); 0 otherwise.
    virtual int fieldScale(const UString& tableName, const UString& fieldName);

    TqxConnection* fDbConnection;
    bool fCaseSensitiveTableNames = false;
    bool fCaseSensitiveFieldNames = false;
    bool fCaseSensitiveGeneratorNames = false;
    UString fStringDelimiterCharacters = u"'\"";
    TqxFieldStructures* fdatabasefieldstructures;
};

class TqxFbStructureInfo : public TqxDbStructureInfo {
public:
    using TqxDbStructureInfo::TqxDbStructureInfo;

    UString getConnectionDriverName() override { return u"FB"; }
    bool isTableExists(const UString& itablename) override;
    bool isTableExistsExact(const UString& exactName) override;
    void getTableFieldDescriptions(const UString& exactTableName,
                                   std::vector<TqxTableFieldDescription>& results) override;
    void getTableNames(bool includeSystemTables, StringList& results) override;
    void getWritableTableNames(StringList& results) override;
    void getTableFieldNames(const UString& tableName, StringList& results, bool includeComputedFields) override;
    bool isProcedureExists(const UString& procname) override;
    bool getStoredProcedureDDL(const UString& procname, StringList& ddlLines) override;
    void getGeneratorNames(bool includeSystemGenerators, StringList& results) override;
    std::int64_t getGeneratorValue(const UString& generatorName, std::int64_t defaultValue) override;
    void getIndexNames(bool includeSystemIndices, StringList& indexNames) override;
    bool getIndexFields(const UString& indexName, StringList& fieldList) override;
    void getIndexnamesForTable(const UString& tableName, StringList& indexNames) override;
    bool getFieldTypeStr(const UString& tableName, const UString& fieldName, UString& domain, UString& baseType,
                         UString& subType, std::int32_t& fieldLength, std::int32_t& fieldPrecision) override;
    bool isStringField(const UString& tableName, const UString& fieldName, std::int32_t& fieldLength) override;
    bool getCharacterSetName(const UString& tableName, const UString& fieldName, UString& charsetId,
                             UString& charsetName) override;
    bool getDomainData(const UString& domainName, UString& baseType, UString& subType, std::int32_t& fieldLength,
                       std::int32_t& fieldPrecision) override;
    std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructure(
        const StringList& iFieldAndTableNames) override;
    std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructureByParams(
        const TParamDataList& iparams) override;
    TqxDbFieldDataTypeCategory convertFieldTypeToDbFieldDataTypeCategory(const UString& tableName,
                                                                         const UString& fieldName,
                                                                         bool MemoBlobIsText) override;
    bool isFieldRequired(const UString& tablename, const UString& FieldName) override;
    bool isCalculatedField(const UString& tablename, const UString& FieldName) override;
    UString getCalculatedFieldDDL(const UString& tablename, const UString& FieldName) override;
    bool isValidatedField(const UString& tablename, const UString& FieldName) override;
    bool isBlobField(const UString& tablename, const UString& FieldName, std::int32_t& mayBlobSubType) override;
    UString convertFieldDataTypeStrToSqlFieldDml(const UString& BaseType, const UString& SubType,
                                                 std::int32_t FieldLength, std::int32_t FieldPrecision) override;
    bool convertSqlFieldDmlDataTypeToFieldTypeStr(const UString& SqlFieldDmlDataType, UString& dmlDomain,
                                                  UString& dmlBaseType, UString& dmlSubType,
                                                  std::int32_t& dmlFieldLength,
                                                  std::int32_t& dmlFieldPrecision) override;
    bool IsEqualFieldTypes(const UString& baseType1, const UString& subType1, std::int32_t fieldLength1,
                           std::int32_t fieldPrecision1, const UString& BaseType2, const UString& SubType2,
                           std::int32_t FieldLength2, std::int32_t FieldPrecision2, UString& WiderBaseType,
                           UString& WiderSubType, std::int32_t& WiderFieldLength,
                           std::int32_t& WiderFieldPrecision) override;
    bool getUniqueIndexFields(const UString& tablename, StringList& fieldList) override;
    bool getUniqueIndexPreferPrimaryFields(const UString& tablename, StringList& fieldList) override;
    bool onlyNumbersAccepted(const UString& tableName, const UString& fieldName) override;
    bool getIndexDetailedDatas(const UString& tableName, StringList& indexName, StringList& fields,
                               StringList& flags) override;
    std::unique_ptr<TqxIndexInfoList> getIndexDetailedDataset(const UString& tableName,
                                                              bool onlyPrimaryKeyOrUniqueIndicesAccepted) override;
    void fillTypeValueRangeList(StringList& lTypeValueRangeList) override;
    std::unique_ptr<Ttemptablelist> getTemporaryTableList() override;
    void getTriggerNamesForTable(const UString& tableName, StringList& results, bool onlyActiveTriggers) override;
    int getSqlInternalVariables(const UString& sqlStr, StringList& internalVariableList) override;

protected:
    int fieldScale(const UString& tableName, const UString& fieldName) override;

private:
    void ensureConnected();
};

// A skeleton whose catalogue answers nothing.
class TqxMySqlStructureInfo : public TqxDbStructureInfo {
public:
    using TqxDbStructureInfo::TqxDbStructureInfo;

    UString getConnectionDriverName() override { return u"MYSQL"; }
    void getTableNames(bool, StringList&) override {}
    void getTableFieldDescriptions(const UString&, std::vector<TqxTableFieldDescription>& results) override
    {
        results.clear();
    }
    void getTableFieldNames(const UString&, StringList&, bool) override {}
    bool isProcedureExists(const UString&) override { return false; }
    bool getStoredProcedureDDL(const UString&, StringList&) override { return false; }
    void getGeneratorNames(bool, StringList&) override {}
    std::int64_t getGeneratorValue(const UString&, std::int64_t defaultValue) override { return defaultValue; }
    void getIndexNames(bool, StringList&) override {}
    bool getIndexFields(const UString&, StringList&) override { return false; }
    void getIndexnamesForTable(const UString&, StringList&) override {}
    bool getFieldTypeStr(const UString&, const UString&, UString&, UString&, UString&, std::int32_t&,
                         std::int32_t&) override
    {
        return false;
    }
    bool isStringField(const UString&, const UString&, std::int32_t&) override { return false; }
    std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructure(const StringList&) override { return {}; }
    std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructureByParams(const TParamDataList&) override
    {
        return {};
    }
    TqxDbFieldDataTypeCategory convertFieldTypeToDbFieldDataTypeCategory(const UString&, const UString&, bool) override
    {
        return dtcUnknown;
    }
    bool isFieldRequired(const UString&, const UString&) override { return false; }
    bool isCalculatedField(const UString&, const UString&) override { return false; }
    bool isValidatedField(const UString&, const UString&) override { return false; }
    bool isBlobField(const UString&, const UString&, std::int32_t&) override { return false; }
    // As the Firebird kind, except that "INT64" always gives a NUMERIC with two decimals.
    UString convertFieldDataTypeStrToSqlFieldDml(const UString& BaseType, const UString& SubType,
                                                 std::int32_t FieldLength, std::int32_t FieldPrecision) override;
    bool convertSqlFieldDmlDataTypeToFieldTypeStr(const UString& SqlFieldDmlDataType, UString& dmlDomain,
                                                  UString& dmlBaseType, UString& dmlSubType,
                                                  std::int32_t& dmlFieldLength,
                                                  std::int32_t& dmlFieldPrecision) override;
    // Raises "Undefinied".
    bool IsEqualFieldTypes(const UString&, const UString&, std::int32_t, std::int32_t, const UString&, const UString&,
                           std::int32_t, std::int32_t, UString&, UString&, std::int32_t&, std::int32_t&) override;
    bool getUniqueIndexFields(const UString&, StringList&) override { return false; }
    bool onlyNumbersAccepted(const UString& tableName, const UString& fieldName) override;
    bool getIndexDetailedDatas(const UString&, StringList&, StringList&, StringList&) override { return false; }
    std::unique_ptr<TqxIndexInfoList> getIndexDetailedDataset(const UString&, bool) override { return nullptr; }
    void fillTypeValueRangeList(StringList& lTypeValueRangeList) override;
    std::unique_ptr<Ttemptablelist> getTemporaryTableList() override { return std::make_unique<Ttemptablelist>(); }
    void getTriggerNamesForTable(const UString&, StringList&, bool) override {}
    int getSqlInternalVariables(const UString&, StringList&) override { return 0; }
};

// Apostrophes around the name, every apostrophe inside doubled.
UString QuoteSqlName(UStringView name);

// The name when it can stand as an identifier in a statement's text: a plain
// identifier ([A-Za-z][A-Za-z0-9_$]*) or a double-quoted one (inner quotes
// doubled); anything else raises, naming `what`.
const UString& CheckSqlIdentifier(const UString& name, UStringView what);

}  // namespace qx
