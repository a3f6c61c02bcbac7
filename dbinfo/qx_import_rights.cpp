#include "dbinfo/qx_import_rights.h"

#include "db/qx_database.h"
#include "db/qx_sql.h"
#include "dbinfo/qx_db_server_utils.h"
#include "platform/error_handling.h"
#include "text/text_utils.h"

namespace qx {

namespace {

// The account as it stands in a statement: a plain name as it is, any
// other in double quotes.
UString accountIdentifier(const UString& account)
{
    const UString t = Trim(account);
    if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') return t;
    bool plain = !t.empty() && ((t[0] >= u'A' && t[0] <= u'Z') || (t[0] >= u'a' && t[0] <= u'z'));
    for (char16_t c : t)
        plain = plain && ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'$');
    if (!plain) throw Exception(u"not an account name: " + account);
    return UpperCase(t);
}

}  // namespace

std::vector<UString> ImportGrantStatements(const UString& account)
{
    const UString to = u" TO USER " + accountIdentifier(account);
    return {
        u"GRANT SELECT ON USERCNF" + to,
        u"GRANT SELECT ON UZA_APEH" + to,
        u"GRANT SELECT, UPDATE ON UZA" + to,
        u"GRANT SELECT, INSERT, UPDATE, DELETE ON UZAAR" + to,
        u"GRANT SELECT, INSERT, UPDATE, DELETE ON LOCKUSER" + to,
        u"GRANT SELECT, DELETE ON LOCK" + to,
    };
}

std::vector<UString> PrepareImportAccount(TqxDatabase& db, const UString& account)
{
    const std::vector<UString> grants = ImportGrantStatements(account);
    // The connect made or completed the lock tables already; once more
    // makes sure for a connection that did not.
    db.ServerUtils()->Generate_Locks();
    db.startTransaction(u"qwin-dbinfo prepare-import");
    try {
        TqxSQL q(nullptr);
        q.SetDatabase(&db);
        for (const UString& sql : grants) {
            q.setSqlText(sql);
            q.ExecQuery();
        }
        db.commit();
    } catch (...) {
        IgnoreErrors("the grant's own error is the one reported", [&] { db.rollback(); });
        throw;
    }
    return grants;
}

}  // namespace qx
