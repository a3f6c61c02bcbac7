// The administrator commands that open a database (qwin-dbinfo, qwin-data):
// a connection made exactly as tarvelo makes it, on top of the commands'
// shared start (admin/admin_command.h: options, settings file, exit codes),
// which this header brings along.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "db/qx_database.h"
#include "settings/admin/admin_command.h"

namespace qx {

// The database name a command connects to, as tarvelo makes it from its
// fourth argument: "--server NAME" goes in front of the path ("NAME:path";
// a port in it, "host/port", is honoured by the settings' rules for the
// server version) besides choosing the settings section. A name that
// reaches a server already ("host:path") stays as given.
UString AdminDatabaseName(const TqxAdminCommandLine& commandLine, const UString& database);

// A database component connected to `database` (through AdminDatabaseName)
// with the credentials and server of the settings file (checked first:
// ReadableAdminSettingsFile; a section with "Embedded=1" opens a local path
// in-process), configured as tarvelo's. Any failure raises
// EAdminConnectError with the reason. `params` are further connection
// parameters of the command's own (e.g. "ZonedTimesAsText").
std::unique_ptr<TqxDatabase> ConnectAdminDatabase(const TqxAdminCommandLine& commandLine, const UString& database,
                                                  const std::vector<std::pair<UString, UString>>& params = {});

}  // namespace qx
