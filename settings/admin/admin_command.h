// The shared start of the administrator commands (qwin-settings, qwin-sign,
// qwin-dbinfo, qwin-data): the common options, "--help" and "--version",
// the installation settings file, standard input for secrets, and the exit
// codes: 0 done, 1 the operation failed, 2 a usage, settings or connection
// error; every error goes to standard error. Nothing here opens a database,
// so a command that opens none loads no Firebird client: the database
// connect helper (db/qx_admin_connect.h) stands on top of this.
#pragma once

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "platform/ustring.h"

namespace qx {

// The exit codes of every administrator command.
inline constexpr int AdminExitDone = 0;
inline constexpr int AdminExitFailed = 1;
inline constexpr int AdminExitUsage = 2;  // also a settings file or server that cannot be reached

// A wrong command line: the command prints its message and usage, exit 2.
class EAdminUsageError : public Exception {
public:
    using Exception::Exception;
};

// The settings file cannot be read, or the database or service it names
// cannot be reached: exit 2.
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

// How one command takes its command line.
struct TqxAdminCommand {
    std::string_view name;                     // e.g. "qwin-dbinfo"
    std::string_view usage;                    // printed for --help and after a usage error
    std::vector<TqxAdminOption> options = {};  // the command's own options
    // False: the command reads none of the shared options; every argument
    // reaches it as given (one beginning with "--" too), and only a lone
    // "--help" or "--version" is answered.
    bool sharedOptions = true;
    // The exit code of an error that is neither EAdminUsageError nor
    // EAdminConnectError.
    int failedExitCode = AdminExitFailed;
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

// All of standard input without its final line break ("\n" or "\r\n"): the
// way a secret reaches a command, never its command line.
UString ReadAdminStandardInput();

// A value the administrator types: when standard input is a terminal, the
// prompt goes to standard error and one line is read, for a secret without
// echo (the echo comes back however the command ends); otherwise
// ReadAdminStandardInput.
UString ReadAdminInputLine(UStringView prompt, bool secret);

// Runs a command body with the library units started: answers "--help" and
// "--version" given alone (settings/command_info.h), parses the line,
// answers --help with the usage on standard output (exit 0), and maps what
// the body raises to standard error as "NAME: message": EAdminUsageError
// (followed by the usage) and EAdminConnectError to 2, any other error to
// the command's failedExitCode. The body's answer is the exit code otherwise.
int RunAdminCommand(const TqxAdminCommand& command, int argc, char** argv,
                    const std::function<int(const TqxAdminCommandLine&)>& body);

// The same for a command that reads the shared options and fails with 1.
int RunAdminCommand(std::string_view commandName, std::string_view usage, int argc, char** argv,
                    const std::function<int(const TqxAdminCommandLine&)>& body,
                    const std::vector<TqxAdminOption>& commandOptions = {});

}  // namespace qx
