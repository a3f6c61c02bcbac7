/*
 * Wraps a connection with one internal statement for quick queries and a list of owned components
 * that the destructor frees. The helpers each open a fresh statement and read column 0 of the
 * first row, or of every row. Each statement is freed when its helper returns, so the helpers do
 * not disturb the internal statement that openSql and sqlExecute reuse.
 */
#include "db/qx_database.h"

#include <exception>

#include "db/qx_field_helpers.h"
#include "platform/error_handling.h"

namespace qx {

TqxDatabase::TqxDatabase()
{
    try {
        // The internal statement has no owner, runs on this database and starts with empty text.
        // Any failure is rethrown as a nested Exception that carries the original message.
        fqxSQL = std::make_unique<TqxSQL>(nullptr, this, UString());
    } catch (const std::exception& e) {
        std::throw_with_nested(Exception(u"error during Construction of TqxDatabase: " + ExceptionMessage(e)));
    }
}

TqxDatabase* TqxDatabase::createby(TqxDatabase* sameAs)
{
    auto* db = new TqxDatabase();
    if (sameAs) sameAs->InsertComponent(db);
    return db;
}

TqxDatabase::~TqxDatabase()
{
    // The internal statement is freed before any owned component.
    fqxSQL.reset();
    while (!fComponents.empty()) {
        // Taken out first: a component's destructor may look at the list.
        auto first = std::move(fComponents.front());
        fComponents.erase(fComponents.begin());
        first.reset();
    }
}

TqxSQL* TqxDatabase::createOwnedQxSQL(const UString& sqlStr)
{
    auto statement = std::make_unique<TqxSQL>(nullptr, this, sqlStr);
    // release hands the raw pointer to InsertComponent, which takes ownership and gives the same
    // pointer back.
    return InsertComponent(statement.release());
}

TqxDatabase* TqxDatabase::CloneWithoutConnect(TqxDatabase* iConnection)
{
    // Without a target, the copy goes into a new database owned by this one, so this database's
    // destructor frees it. The connection's own copy step then fills it.
    TqxDatabase* target = iConnection ? iConnection : createby(this);
    TqxConnection::CloneWithoutConnect(target);
    return target;
}

bool TqxDatabase::openSql(const UString& sqlStr) { return fqxSQL->openSql(sqlStr); }

int TqxDatabase::sqlExecute(const UString& sqlStr)
{
    fqxSQL->setSqlText(sqlStr);
    fqxSQL->ExecSQL();
    // The answer is 0 whatever the statement did; an error from ExecSQL is not caught here.
    return 0;
}

std::unique_ptr<TqxSQL> TqxDatabase::createQxSQL(const void*, const UString& sqlStr)
{
    return std::make_unique<TqxSQL>(nullptr, this, sqlStr);
}

std::unique_ptr<TqxSQL> TqxDatabase::createQxSQLAndOpen(const void*, const UString& sqlStr)
{
    return TqxSQL::createAndOpen(nullptr, this, sqlStr);
}

std::int32_t TqxDatabase::getInteger(const UString& sqlStr, std::int32_t def)
{
    std::int32_t value = def;
    IgnoreErrors("a failed query gives the default, as no row does", [&] {
        std::unique_ptr<TqxSQL> q(createQxSQLAndOpen(nullptr, sqlStr));
        // Only the first row is read. A field that is not numeric goes through getFieldAsInteger's
        // lenient text reading.
        if (!q->Eof()) value = getFieldAsInteger(q->Fields(0));
    });
    return value;
}

UString TqxDatabase::getString(const UString& sqlStr, const UString& def)
{
    std::unique_ptr<TqxSQL> q(createQxSQLAndOpen(nullptr, sqlStr));
    return q->Eof() ? def : getFieldAsString(q->Fields(0));
}

Variant TqxDatabase::getValue(const UString& sqlStr)
{
    Variant value;
    IgnoreErrors("a failed query gives null, as no row does", [&] {
        std::unique_ptr<TqxSQL> q(createQxSQLAndOpen(nullptr, sqlStr));
        if (!q->Eof()) value = getFieldAsVariant(q->Fields(0));
    });
    return value;
}

std::unique_ptr<StringList> TqxDatabase::getStringList(const UString& sqlStr)
{
    auto list = std::make_unique<StringList>();
    std::unique_ptr<TqxSQL> q(createQxSQLAndOpen(nullptr, sqlStr));
    // Reads column 0 of each row until Eof. An empty result gives an empty list, not a null
    // pointer.
    while (!q->Eof()) {
        list->Add(getFieldAsString(q->Fields(0)));
        q->Next();
    }
    return list;
}

UString TqxDatabase::getStringListText(const UString& sqlStr) { return getStringList(sqlStr)->Text(); }

}  // namespace qx
