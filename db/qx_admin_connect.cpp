/*
 * Builds the connection an administrator command works with. AdminDatabaseName puts the "--server"
 * name in front of the given path. ConnectAdminDatabase first checks the name and the settings
 * file, then configures and connects a new database object, and turns any failure into
 * EAdminConnectError naming the target.
 */
#include "db/qx_admin_connect.h"

#include "db/qx_quorvex_database.h"
#include "platform/error_handling.h"
#include "platform/files.h"

namespace qx {

UString AdminDatabaseName(const TqxAdminCommandLine& commandLine, const UString& database)
{
    const UString server = Trim(commandLine.serverName);
    // With no server name the path is used as given, so "/srv/x.fdb" stays "/srv/x.fdb".
    if (server.empty()) return database;
    // A name that reaches a server already ("host:path", "host/port:path")
    // stays; a drive letter is no server.
    const std::size_t colon = database.find(u':');
    // A colon at index 1 is taken as a drive letter: with server "host", "C:\db.fdb" becomes
    // "host:C:\db.fdb", while "other:/db.fdb" is kept as it is.
    if (colon != UString::npos && colon != 1) return database;
    return server + u":" + database;
}

std::unique_ptr<TqxDatabase> ConnectAdminDatabase(const TqxAdminCommandLine& commandLine, const UString& given,
                                                  const std::vector<std::pair<UString, UString>>& params)
{
    // This is checked before the settings file, so a missing name is reported as a usage error,
    // not a connect error.
    if (Trim(given).empty()) throw EAdminUsageError(u"no database named");
    ReadableAdminSettingsFile(commandLine);
    const UString database = AdminDatabaseName(commandLine, given);
    auto db = std::make_unique<TqxDatabase>();
    try {
        const UString iniFn = AdminSettingsFileName(commandLine);
        if (!FileExists(iniFn)) throw Exception(u"settings file not found: " + iniFn);
        ConfigureQuorvexDatabase(*db);
        InitQuorvexConnection(*db, iniFn, commandLine.serverName, database);
        // The command's own parameters are set after InitQuorvexConnection, so they override any
        // earlier value of the same name.
        for (const auto& [name, value] : params) db->Params().SetValue(name, value);
        db->SetConnected(true);
    } catch (const std::exception& e) {
        // The error from this reset is swallowed, so the original failure is the one in the
        // message.
        IgnoreErrors("the connect failed already; its error is the one reported", [&] { db->SetConnected(false); });
        throw EAdminConnectError(u"cannot connect to " + database + u": " + ExceptionMessage(e));
    }
    return db;
}

}  // namespace qx
