#include "settings/admin/admin_command.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>

#include "diag/diag_units.h"
#include "platform/error_handling.h"
#include "platform/files.h"
#include "settings/app_version.h"
#include "settings/command_info.h"
#include "settings/qwin_settings.h"

namespace qx {

namespace {

// The library units a command stands on, started for the command's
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

// The arguments of a command that reads no shared option, as given.
TqxAdminCommandLine PlainCommandLine(int argc, char** argv)
{
    TqxAdminCommandLine result;
    for (int i = 1; i < argc; ++i) result.args.push_back(FromUtf8(argv[i] ? argv[i] : ""));
    return result;
}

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

UString ReadAdminStandardInput()
{
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!data.empty() && data.back() == '\n') data.pop_back();
    if (!data.empty() && data.back() == '\r') data.pop_back();
    return FromUtf8(data);
}

int RunAdminCommand(const TqxAdminCommand& command, int argc, char** argv,
                    const std::function<int(const TqxAdminCommandLine&)>& body)
{
    if (AnswerHelpOrVersion(argc, argv, command.name, command.usage, TCommandLanguage::English)) return AdminExitDone;
    SetCommandLine(argc, argv);
    const std::string name(command.name);
    auto fail = [&](const std::exception& e, int code, bool withUsage) {
        std::cerr << name << ": " << ToUtf8(ExceptionMessage(e)) << '\n';
        if (withUsage) std::cerr << command.usage;
        return code;
    };
    try {
        const TqxAdminCommandLine commandLine =
            command.sharedOptions ? ParseAdminCommandLine(argc, argv, command.options) : PlainCommandLine(argc, argv);
        if (commandLine.help) {
            PrintCommandHelp(std::cout, command.name, command.usage, TCommandLanguage::English);
            return AdminExitDone;
        }
        LibraryUnits units;
        return body(commandLine);
    } catch (const EAdminUsageError& e) {
        return fail(e, AdminExitUsage, true);
    } catch (const EAdminConnectError& e) {
        return fail(e, AdminExitUsage, false);
    } catch (const std::exception& e) {
        return fail(e, command.failedExitCode, false);
    }
}

int RunAdminCommand(std::string_view commandName, std::string_view usage, int argc, char** argv,
                    const std::function<int(const TqxAdminCommandLine&)>& body,
                    const std::vector<TqxAdminOption>& commandOptions)
{
    return RunAdminCommand(TqxAdminCommand{.name = commandName, .usage = usage, .options = commandOptions}, argc, argv,
                           body);
}

}  // namespace qx
