// Structure information: questions about the database's catalogue, answered
// per driver. Every connection owns one while it is connected; it works on
// the connection and on the connection's field-structure cache.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/stringlist.h"
#include "platform/ustring.h"

namespace qx {

class TqxConnection;

// One column's type as the catalogue holds it.
struct Tqxfieldstructure {
    UString domain;     // RDB$FIELD_SOURCE
    UString baseType;   // RDB$TYPES name of RDB$FIELD_TYPE ("LONG", "VARYING", ...)
    UString subType;    // RDB$FIELD_SUB_TYPE as text, empty when null
    std::int32_t fieldLength = 0;
    std::int32_t fieldPrecision = 0;
};

// The connection's cache of column types: table + "." + column -> record.
using TqxFieldStructures = std::unordered_map<UString, std::unique_ptr<Tqxfieldstructure>>;

// A relation whose type is not persistent.
struct Ttemptable {
    UString nev;       // relation name
    UString typename_; // relation type name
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
    virtual void getTableNames(bool includeSystemTables, StringList& results);
    virtual bool isTableFieldExists(const UString& tableName, const UString& fieldName);
    virtual void getTableFieldNames(const UString& tableName, StringList& results, bool includeComputedFields);
    virtual bool getFieldTypeStr(const UString& tableName, const UString& fieldName, UString& domain,
                                 UString& baseType, UString& subType, std::int32_t& fieldLength,
                                 std::int32_t& fieldPrecision);
    // Column types through the shared cache: "table=field" lines in, a map
    // from key to cached record out (the cache owns the records).
    virtual std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructure(
        const StringList& iFieldAndTableNames);
    // A new list of every relation whose type is not persistent, or null.
    virtual Ttemptablelist* getTemporaryTableList();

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
    [[noreturn]] void abstractCall(const char* operation) const;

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
    void getTableNames(bool includeSystemTables, StringList& results) override;
    void getTableFieldNames(const UString& tableName, StringList& results, bool includeComputedFields) override;
    bool getFieldTypeStr(const UString& tableName, const UString& fieldName, UString& domain, UString& baseType,
                         UString& subType, std::int32_t& fieldLength, std::int32_t& fieldPrecision) override;
    std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructure(
        const StringList& iFieldAndTableNames) override;
    Ttemptablelist* getTemporaryTableList() override;

private:
    void ensureConnected();
};

// A skeleton whose catalogue answers nothing.
class TqxMySqlStructureInfo : public TqxDbStructureInfo {
public:
    using TqxDbStructureInfo::TqxDbStructureInfo;

    UString getConnectionDriverName() override { return u"MYSQL"; }
    void getTableNames(bool, StringList&) override {}
    void getTableFieldNames(const UString&, StringList&, bool) override {}
    bool getFieldTypeStr(const UString&, const UString&, UString&, UString&, UString&, std::int32_t&,
                         std::int32_t&) override
    {
        return false;
    }
    std::unordered_map<UString, Tqxfieldstructure*> getFieldsTypeStructure(const StringList&) override
    {
        return {};
    }
    Ttemptablelist* getTemporaryTableList() override { return new Ttemptablelist(); }
};

// Apostrophes around the name, every apostrophe inside doubled.
UString QuoteSqlName(UStringView name);

}  // namespace qx
