#include "dbinfo/qx_db_server_utils.h"

#include <algorithm>
#include <vector>

#include "db/qx_connection.h"
#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"
#include "dbinfo/qx_db_structure_info.h"

namespace qx {

namespace {
// The suite's programs by application number.
const char16_t* const kAppNames[8] = {u"Quorvex Menü",          u"Quorvex Vállalatirányítás",
                                      u"Quorvex Könyvelés",     u"Quorvex Bérszámfejtés",
                                      u"Quorvex Számlázás",     u"Quorvex Készlet",
                                      u"Quorvex Tárgyi eszköz", u"Quorvex Tarvelo"};
const char16_t* const kAppShortNames[8] = {u"QWIN",   u"VELD",    u"KONYV",  u"BER",
                                           u"SZAMLA", u"KESZLET", u"TARGYI", u"TARVELO"};
}  // namespace

void TqxDbServerUtils::abstractCall(const char* operation)
{
    throw EAbstractError(std::string("Abstract error: ") + operation);
}

UString TqxDbServerUtils::GetApp(std::int16_t id)
{
    if (id >= 1 && id <= 8) return kAppNames[id - 1];
    return u"Ismeretlen";
}

UString TqxDbServerUtils::GetAppShort(std::int16_t id)
{
    if (id >= 1 && id <= 8) return kAppShortNames[id - 1];
    return u"Ismeretlen";
}

// ---- Firebird -------------------------------------------------------------------

TqxFbServerUtils::TqxFbServerUtils(TqxConnection* db) : fDatabase(db)
{
    if (!db)
        throw Exception(
            U("TqxFbServerUtils - A konstruktornak átadott objektum nem a TqxConnection osztályból "
              "származik."));
}

TqxMySqlServerUtils::TqxMySqlServerUtils(TqxConnection* db) : fDatabase(db)
{
    if (!db)
        throw Exception(
            U("TqxMySqlServerUtils - A konstruktornak átadott objektum nem a TqxConnection osztályból "
              "származik."));
}

void TqxFbServerUtils::Generate_Locks()
{
    TqxSQL q(nullptr);
    q.setDatabase(fDatabase);
    // Nearly always both tables are there with every column: a query that
    // names them all says so without a catalogue read (and loads the
    // tables' descriptions, which the registration needs next anyway).
    try {
        q.setSqlText(
            u"select first 0 u.USERID, u.USERNAME, u.APPID, u.REMOTEADDR, u.PLOMEKUSERNAME, u.MONATTID, "
            u"l.TABLEID, l.ROWID, l.USERID from LOCKUSER u cross join LOCK l");
        q.ExecQuery();
        q.Close();
        return;
    } catch (const std::exception&) {
        // Something is missing (or the connection fails, which the
        // catalogue read below reports).
    }
    // One catalogue read tells which of the tables and of LOCKUSER's later
    // columns are there; a statement runs only for what is missing.
    q.setSqlText(
        u"select trim(r.RDB$RELATION_NAME), trim(rf.RDB$FIELD_NAME) from RDB$RELATIONS r "
        u"left join RDB$RELATION_FIELDS rf on rf.RDB$RELATION_NAME = r.RDB$RELATION_NAME "
        u"where r.RDB$RELATION_NAME in ('LOCKUSER', 'LOCK') and coalesce(r.RDB$SYSTEM_FLAG, 0) = 0");
    bool hasLockUser = false, hasLock = false;
    std::vector<UString> lockUserColumns;
    q.ExecQuery();
    while (!q.Eof()) {
        const UString table = getFieldAsString(q.Fields(0));
        if (table == u"LOCK") hasLock = true;
        if (table == u"LOCKUSER") {
            hasLockUser = true;
            lockUserColumns.push_back(getFieldAsString(q.Fields(1)));
        }
        q.Next();
    }
    q.Close();
    auto run = [&q](UStringView sql) {
        q.setSqlText(UString(sql));
        q.ExecQuery();
    };
    if (!hasLockUser) {
        run(u"CREATE TABLE LOCKUSER (USERID INTEGER NOT NULL, USERNAME VARCHAR (25), APPID SMALLINT, REMOTEADDR "
            u"VARCHAR(255), PLOMEKUSERNAME VARCHAR(25), MONATTID INTEGER, CONSTRAINT PK_LOCKUSER PRIMARY KEY "
            u"(USERID))");
    } else {
        // The columns later versions added, in the order they came.
        struct Column {
            const char16_t* name;
            const char16_t* command;
        };
        static const Column columns[] = {
            {u"APPID", u"ALTER TABLE LOCKUSER ADD APPID SMALLINT"},
            {u"REMOTEADDR", u"ALTER TABLE LOCKUSER ADD REMOTEADDR VARCHAR(255)"},
            {u"PLOMEKUSERNAME", u"ALTER TABLE LOCKUSER ADD PLOMEKUSERNAME VARCHAR(25)"},
            {u"MONATTID", u"ALTER TABLE LOCKUSER ADD MONATTID INTEGER"},
        };
        for (const Column& c : columns)
            if (std::find(lockUserColumns.begin(), lockUserColumns.end(), c.name) == lockUserColumns.end())
                run(c.command);
    }
    if (!hasLock) {
        run(u"CREATE TABLE LOCK (TABLEID INTEGER NOT NULL, ROWID BIGINT NOT NULL, USERID INTEGER NOT NULL, PRIMARY "
            u"KEY (TABLEID, ROWID));");
    }
}

bool TqxFbServerUtils::HasMonitoringTables(bool raiseIfMissing)
{
    if (!fDatabase->Connected()) throw Exception(fDatabase->databaseName() + U(" adatbázishoz nincs kapcsolódás"));
    TqxSQL q(nullptr);
    q.setDatabase(fDatabase);
    StringList l{u"select RDB$RELATION_NAME", u"from RDB$RELATIONS", u"where RDB$RELATION_NAME=:name"};
    q.setSqlText(l.Text());
    setParamAsString(q.ParamByName(u"name"), u"MON$ATTACHMENTS");
    q.ExecQuery();
    const bool has = !q.Eof();
    q.Close();
    if (!has && raiseIfMissing)
        throw Exception(U("A ") + fDatabase->databaseName() +
                        U(" adatbázis még nem Firebird 2.1 támogatott ODS verzióval rendelkezik."));
    return has;
}

UString TqxFbServerUtils::getServerVersionStr()
{
    return HasMonitoringTables(false) ? u"2.1 or above" : u"2.0 or lower";
}

std::int32_t TqxFbServerUtils::UserCount()
{
    // Counts the registered connections. Rows of other connections are not
    // deleted: nothing locks the row of a live connection, so a delete would
    // remove live registrations too.
    TqxSQL q(nullptr);
    q.setDatabase(fDatabase);
    q.setSqlText(u"SELECT COUNT(*) FROM LOCKUSER");
    q.ExecQuery();
    const std::int32_t n = q.Eof() ? 0 : getFieldAsInteger(q.Fields(0));
    q.Close();
    return n;
}

}  // namespace qx
