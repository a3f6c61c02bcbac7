#include "db/qx_admin_connect.h"

#include <algorithm>
#include <iostream>

#include "db/qx_quorvex_database.h"
#include "diag/diag_units.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "settings/app_version.h"
#include "settings/command_info.h"
#include "settings/qwin_settings.h"

namespace qx {

namespace {

// The library units a connection stands on, started for the command's
// lifetime and finished in reverse order.
class LibraryUnits {
public:
    LibraryUnits()
    {
        InitNoDbGlobals();
        InitDiagnosticsUnits();
    }
    ~LibraryUnits()
    {
        FinalizeDiagnosticsUnits();
        FinalizeNoDbGlobals();
    }
    LibraryUnits(const LibraryUnits&) = delete;
    LibraryUnits& operator=(const LibraryUnits&) = delete;
};

}  // namespace

TqxAdminCommandLine ParseAdminCommandLine(int argc, char** argv, const std::vector<TqxAdminOption>& commandOptions)
{
    TqxAdminCommandLine result;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const UString arg = FromUtf8(argv[i]);
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, u"--") != 0) {
            result.args.push_back(arg);
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        UString name = arg;
        UString value;
        bool hasValue = false;
        if (const auto eq = arg.find(u'='); eq != UString::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        if (name == u"--help" && !hasValue) {
            result.help = true;
            continue;
        }
        UString* target = name == u"--settings" ? &result.settingsFile
                          : name == u"--server" ? &result.serverName
                                                : nullptr;
        if (!target) {
            const auto own = std::find_if(commandOptions.begin(), commandOptions.end(),
                                          [&](const TqxAdminOption& o) { return o.name == name; });
            if (own == commandOptions.end()) throw EAdminUsageError(u"unknown option: " + arg);
            if (!own->takesValue) {
                if (hasValue) throw EAdminUsageError(u"no value expected for " + name);
                result.options[name] = UString();
                continue;
            }
            if (!hasValue) {
                if (i + 1 >= argc) throw EAdminUsageError(u"missing value after " + name);
                value = FromUtf8(argv[++i]);
            }
            if (value.empty()) throw EAdminUsageError(u"empty value for " + name);
            result.options[name] = value;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc) throw EAdminUsageError(u"missing value after " + name);
            value = FromUtf8(argv[++i]);
        }
        if (Trim(value).empty()) throw EAdminUsageError(u"empty value for " + name);
        *target = value;
    }
    return result;
}

UString AdminSettingsFileName(const TqxAdminCommandLine& commandLine)
{
    if (!commandLine.settingsFile.empty()) return commandLine.settingsFile;
    EnsureAppVersion();
    return IncludeTrailingPathDelimiter(ExtractFilePath(ExeName())) + u"qwin" + AppVersion->Progyear + u".ini";
}

UString ReadableAdminSettingsFile(const TqxAdminCommandLine& commandLine)
{
    const UString fn = AdminSettingsFileName(commandLine);
    // A settings file that cannot be read would read as empty and fail
    // later under another name.
    try {
        RequireReadableSettingsFile(fn);
    } catch (const Exception& e) {
        throw EAdminConnectError(e.Message());
    }
    return fn;
}

UString AdminDatabaseName(const TqxAdminCommandLine& commandLine, const UString& database)
{
    const UString server = Trim(commandLine.serverName);
    if (server.empty()) return database;
    // A name that reaches a server already ("host:path", "host/port:path")
    // stays; a drive letter is no server.
    const std::size_t colon = database.find(u':');
    if (colon != UString::npos && colon != 1) return database;
    return server + u":" + database;
}

std::unique_ptr<TqxDatabase> ConnectAdminDatabase(const TqxAdminCommandLine& commandLine, const UString& given)
{
    if (Trim(given).empty()) throw EAdminUsageError(u"no database named");
    ReadableAdminSettingsFile(commandLine);
    const UString database = AdminDatabaseName(commandLine, given);
    auto db = std::make_unique<TqxDatabase>();
    try {
        const UString iniFn = AdminSettingsFileName(commandLine);
        if (!FileExists(iniFn)) throw Exception(u"settings file not found: " + iniFn);
        ConfigureQuorvexDatabase(*db);
        InitQuorvexConnection(*db, iniFn, commandLine.serverName, database);
        db->SetConnected(true);
    } catch (const std::exception& e) {
        IgnoreErrors("the connect failed already; its error is the one reported", [&] { db->SetConnected(false); });
        throw EAdminConnectError(u"cannot connect to " + database + u": " + ExceptionMessage(e));
    }
    return db;
}

int RunAdminCommand(std::string_view commandName, std::string_view usage, int argc, char** argv,
                    const std::function<int(const TqxAdminCommandLine&)>& body,
                    const std::vector<TqxAdminOption>& commandOptions)
{
    if (AnswerHelpOrVersion(argc, argv, commandName, usage, TCommandLanguage::English)) return 0;
    SetCommandLine(argc, argv);
    const std::string name(commandName);
    auto fail = [&](const std::exception& e, int code, bool withUsage) {
        std::cerr << name << ": " << ToUtf8(ExceptionMessage(e)) << '\n';
        if (withUsage) std::cerr << usage;
        return code;
    };
    try {
        const TqxAdminCommandLine commandLine = ParseAdminCommandLine(argc, argv, commandOptions);
        if (commandLine.help) {
            PrintCommandHelp(std::cout, commandName, usage, TCommandLanguage::English);
            return 0;
        }
        LibraryUnits units;
        return body(commandLine);
    } catch (const EAdminUsageError& e) {
        return fail(e, 2, true);
    } catch (const EAdminConnectError& e) {
        return fail(e, 2, false);
    } catch (const std::exception& e) {
        return fail(e, 1, false);
    }
}

}  // namespace qx
