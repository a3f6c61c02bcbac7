// The database component: a connection with an internal statement and
// one-call helpers that run a SELECT and hand back its first value, its first
// column, or a ready statement. Components given to it are freed with it.
#pragma once

#include <memory>
#include <vector>

#include "db/qx_connection.h"
#include "db/qx_sql.h"
#include "platform/fbclient/variant.h"
#include "platform/stringlist.h"

namespace qx {

class TqxQuery;

class TqxDatabase : public TqxConnection {
public:
    TqxDatabase();
    // A new database owned by `sameAs` (freed with it); without one the
    // caller owns it.
    static TqxDatabase* createby(TqxDatabase* sameAs);
    // Frees the internal statement, then every component the database owns
    // (always the first, until none is left), then the connection.
    ~TqxDatabase() override;

    UStringView ClassName() const override { return u"TqxDatabase"; }

    // The internal statement.
    TqxSQL* qxSQL() const { return fqxSQL.get(); }
    // The connection is in a transaction (not: connected).
    bool active() const { return InTransaction(); }

    // ---- owned components ----------------------------------------------------
    // Takes ownership of a component made on the heap; answers it.
    template <class T>
    T* InsertComponent(T* component)
    {
        fComponents.push_back(
            std::unique_ptr<void, void (*)(void*)>(component, [](void* p) { delete static_cast<T*>(p); }));
        return component;
    }
    int ComponentCount() const { return static_cast<int>(fComponents.size()); }
    // A new statement owned by the database, on the database.
    TqxSQL* createOwnedQxSQL(const UString& sqlStr = {});

    // A configured, unconnected copy: into `iConnection`, or into a new
    // database owned by this one when nullptr. (A separate operation: the
    // connection's own CloneWithoutConnect stays as it is.)
    TqxDatabase* CloneWithoutConnect(TqxDatabase* iConnection);

    // ---- statements and helpers ----------------------------------------------
    // The internal statement's openSql: true when the query returned a row.
    bool openSql(const UString& sqlStr);
    // Runs the text on the internal statement; answers 0.
    int sqlExecute(const UString& sqlStr);
    // A new statement without owner on this database. The owner argument is
    // not used.
    std::unique_ptr<TqxSQL> createQxSQL(const void* owner, const UString& sqlStr);
    // The same, opened.
    std::unique_ptr<TqxSQL> createQxSQLAndOpen(const void* owner, const UString& sqlStr);

    // A new client-dataset query without owner on this database with the
    // text (db/qx_query.cpp). The owner is not used.
    std::unique_ptr<TqxQuery> createQxQuery(const void* owner, const UString& sqlStr);
    // The same, opened.
    std::unique_ptr<TqxQuery> createQxQueryAndOpen(const void* owner, const UString& sqlStr);

    // First column of the first row; `def` without a row or on any error.
    std::int32_t getInteger(const UString& sqlStr, std::int32_t def);
    // First column of the first row as text; `def` without a row; errors pass on.
    UString getString(const UString& sqlStr, const UString& def);
    // First column of the first row; null without a row or on any error.
    Variant getValue(const UString& sqlStr);
    // First column of every row, in row order; the caller owns the list.
    std::unique_ptr<StringList> getStringList(const UString& sqlStr);
    // Those values, each followed by CR LF.
    UString getStringListText(const UString& sqlStr);

private:
    std::unique_ptr<TqxSQL> fqxSQL;
    std::vector<std::unique_ptr<void, void (*)(void*)>> fComponents;
};

}  // namespace qx
