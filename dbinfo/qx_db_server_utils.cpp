#include "dbinfo/qx_db_server_utils.h"

#include "db/qx_connection.h"
#include "db/qx_field_helpers.h"
#include "db/qx_sql.h"
#include "dbinfo/qx_db_structure_info.h"

namespace qx {

namespace {
// The suite's programs by application number.
const char16_t* const kAppNames[8] = {u"Quorvex Menü",     u"Quorvex Vállalatirányítás", u"Quorvex Könyvelés",
                                      u"Quorvex Bérszámfejtés", u"Quorvex Számlázás", u"Quorvex Készlet",
                                      u"Quorvex Tárgyi eszköz", u"Quorvex Tarvelo"};
const char16_t* const kAppShortNames[8] = {u"QWIN", u"VELD", u"KONYV", u"BER", u"SZAMLA", u"KESZLET", u"TARGYI",
                                           u"TARVELO"};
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
        throw Exception(U("TqxFbServerUtils - A konstruktornak átadott objektum nem a TqxConnection osztályból "
                          "származik."));
}

TqxMySqlServerUtils::TqxMySqlServerUtils(TqxConnection* db) : fDatabase(db)
{
    if (!db)
        throw Exception(U("TqxMySqlServerUtils - A konstruktornak átadott objektum nem a TqxConnection osztályból "
                          "származik."));
}

void TqxFbServerUtils::Generate_Locks()
{
    StringList tables;
    fDatabase->GetTableNames(tables, false);
    TqxSQL q(nullptr);
    q.setDatabase(fDatabase);
    if (tables.IndexOf(u"LOCKUSER") < 0) {
        q.setSqlText(
            u"CREATE TABLE LOCKUSER (USERID INTEGER NOT NULL, USERNAME VARCHAR (25), APPID SMALLINT, REMOTEADDR "
            u"VARCHAR(255), PLOMEKUSERNAME VARCHAR(25), MONATTID INTEGER, CONSTRAINT PK_LOCKUSER PRIMARY KEY "
            u"(USERID))");
        q.ExecQuery();
    } else {
        struct Column {
            const char16_t* condition;
            const char16_t* command;
        };
        static const Column columns[] = {
            {u" where rf.RDB$RELATION_NAME = 'LOCKUSER' and rf.RDB$FIELD_NAME = 'APPID')) ",
             u" execute statement 'ALTER TABLE LOCKUSER ADD APPID SMALLINT';"},
            {u" where rf.RDB$RELATION_NAME = 'LOCKUSER' and rf.RDB$FIELD_NAME = 'REMOTEADDR ')) ",
             u" execute statement 'ALTER TABLE LOCKUSER ADD REMOTEADDR VARCHAR(255)';"},
            {u" where rf.RDB$RELATION_NAME = 'LOCKUSER' and rf.RDB$FIELD_NAME = 'PLOMEKUSERNAME ')) ",
             u" execute statement 'ALTER TABLE LOCKUSER ADD PLOMEKUSERNAME VARCHAR(25)';"},
            {u" where rf.RDB$RELATION_NAME = 'LOCKUSER' and rf.RDB$FIELD_NAME = 'MONATTID')) ",
             u" execute statement 'ALTER TABLE LOCKUSER ADD MONATTID INTEGER';"},
        };
        UString text = u"EXECUTE block as BEGIN ";
        for (const auto& c : columns) {
            text += u" if (not exists( ";
            text += u" select 1 from RDB$RELATION_FIELDS rf  ";
            text += c.condition;
            text += u" then ";
            text += c.command;
        }
        text += u" END ";
        q.setSqlText(text);
        q.ExecQuery();
    }
    if (tables.IndexOf(u"LOCK") < 0) {
        q.setSqlText(
            u"CREATE TABLE LOCK (TABLEID INTEGER NOT NULL, ROWID BIGINT NOT NULL, USERID INTEGER NOT NULL, PRIMARY "
            u"KEY (TABLEID, ROWID));");
        q.ExecQuery();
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
