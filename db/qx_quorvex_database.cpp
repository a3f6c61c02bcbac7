/*
 * Sets up the user database component in two steps: ConfigureQuorvexDatabase gives it fixed
 * component options, and InitQuorvexConnection loads the installation settings into the shared
 * DbServerSettings and passes them to the connection setup, together with new connect settings
 * over that same object.
 */
#include "db/qx_quorvex_database.h"

#include "db/qx_quorvex_connect_settings.h"
#include "settings/app_version.h"
#include "settings/db_server_settings.h"
#include "settings/firebird_server_type.h"

namespace qx {

void ConfigureQuorvexDatabase(TqxDatabase& db)
{
    db.SetName(u"Quorvex");
    db.SetLoginPrompt(false);
    db.SetTransactionIsolationLevel(QxTrReadCommitted);
    db.setSqldialect(3);
    db.SetKeepConnection(true);
    db.SetLogOperations(qxDlmNone);
}

void InitQuorvexConnection(TqxDatabase& db, const UString& iniFn, const UString& server, const UString& database)
{
    EnsureAppVersion();
    // Must run before createDefaultQuorvexConnectSettings below, which reads the DbServerSettings
    // filled here.
    GetQuorvexDefaultFirebirdServerSpecificConnectionSettingsByQWinIniFn(iniFn, server, AppVersion->CoProgYear,
                                                                         DbServerSettings, true);
    // MaxFirebirdVersionInUse only ever rises here, so loading a file with an older version keeps
    // the higher value; the connect settings check it before choosing 4.0.
    if (DbServerSettings->FBPrior() > MaxFirebirdVersionInUse) MaxFirebirdVersionInUse = DbServerSettings->FBPrior();
    db.setDatabaseName(database);
    db.initConnection(QxDbFirebird, database, DbServerSettings->username(), DbServerSettings->PassWord(), u"WIN1250",
                      QxTrReadCommitted, createDefaultQuorvexConnectSettings());
}

}  // namespace qx
