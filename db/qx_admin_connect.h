// The shared start of the administrator commands (qwin-dbinfo, qwin-data...):
// the common options, the installation settings file and a connection made
// exactly as tarvelo makes it. Exit codes: 0 done, 1 the operation failed,
// 2 a usage or connection error; every error goes to standard error.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "db/qx_database.h"

namespace qx {

// A wrong command line: the command prints its message and usage, exit 2.
class EAdminUsageError : public Exception {
public:
    using Exception::Exception;
};

// The database could not be reached: exit 2.
class EAdminConnectError : public Exception {
public:
    using Exception::Exception;
};

// An option of one command: "--name VALUE" when it takes a value, else a flag.
struct TqxAdminOption {
    UString name;  // with its leading "--"
    bool takesValue = false;
};

struct TqxAdminCommandLine {
    UString settingsFile;       // --settings FILE; empty: qwin<year>.ini beside the executable
    UString serverName;         // --server NAME; empty: the settings file's local connection
    bool help = false;          // --help
    std::vector<UString> args;  // every other argument, in order
    // The command's own options that were given: name -> value (flags: empty).
    std::map<UString, UString> options;
};

// Reads "--settings FILE", "--server NAME" (also as "--name=value") and
// "--help" anywhere on the line, and the command's own options; "--" ends
// the options. An unknown option or one without its value raises
// EAdminUsageError.
TqxAdminCommandLine ParseAdminCommandLine(int argc, char** argv,
                                          const std::vector<TqxAdminOption>& commandOptions = {});

// The settings file the command reads: the named one, else the program
// year's settings file beside the executable.
UString AdminSettingsFileName(const TqxAdminCommandLine& commandLine);

// The settings file the command reads (AdminSettingsFileName), checked
// before anything reads it: one that does not exist or cannot be read
// raises EAdminConnectError "A beállítási fájl nem olvasható: FILE: reason"
// (RequireReadableSettingsFile), since it would otherwise read as empty.
UString ReadableAdminSettingsFile(const TqxAdminCommandLine& commandLine);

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
// EAdminConnectError with the reason.
std::unique_ptr<TqxDatabase> ConnectAdminDatabase(const TqxAdminCommandLine& commandLine, const UString& database);

// Runs a command body with the library units started: answers "--help" and
// "--version" given alone (settings/command_info.h), parses the line,
// answers --help with the usage on standard output (exit 0), and maps what
// the body raises to standard error: EAdminUsageError (with the usage) and
// EAdminConnectError to 2, any other error to 1. The body's answer is the
// exit code otherwise.
int RunAdminCommand(std::string_view commandName, std::string_view usage, int argc, char** argv,
                    const std::function<int(const TqxAdminCommandLine&)>& body,
                    const std::vector<TqxAdminOption>& commandOptions = {});

}  // namespace qx
