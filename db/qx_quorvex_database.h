// The user database component as the suite's programs set it up, and its
// connection configured from the installation settings file.
#pragma once

#include "db/qx_database.h"

namespace qx {

// Name "Quorvex", no login prompt, read-committed isolation, dialect 3, the
// connection kept, operation logging off.
void ConfigureQuorvexDatabase(TqxDatabase& db);

// Loads the settings file `iniFn` for `server` into DbServerSettings (an
// error when the file is missing), notes its Firebird version in
// MaxFirebirdVersionInUse and configures `db` for `database` with the
// settings' credentials, WIN1250, read-committed isolation and the
// installation's connect settings. Does not connect.
void InitQuorvexConnection(TqxDatabase& db, const UString& iniFn, const UString& server, const UString& database);

}  // namespace qx
