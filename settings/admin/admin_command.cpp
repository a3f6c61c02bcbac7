/*
 * Provides the common frame for the admin commands. RunAdminCommand answers help and version,
 * parses the arguments (the shared options --settings, --server and --help plus the command's own
 * options, or the plain arguments as given), keeps the library units started while the body runs,
 * and turns exceptions into a message on standard error and an exit code. The helpers find and
 * check the settings file and read input from standard input or from a terminal line with echo
 * off. During a secret read, a stop signal puts the terminal back before the process ends.
 */
#include "settings/admin/admin_command.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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
    // Diagnostics start after the globals and stop before them, in the destructor's reverse order.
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
    // argv[0] is skipped, and a null entry becomes an empty argument.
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
        // Anything not starting with "--" is positional, including "-x" and "-", and so is every
        // argument after a bare "--".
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
        // The split is at the first '=', so "--server=a=b" gives the name "--server" and the value
        // "a=b".
        if (const auto eq = arg.find(u'='); eq != UString::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // "--help=x" is not help; it goes on to the option lookup below.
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
            // A flag is stored with an empty value, and a repeated flag just stores it again.
            if (!own->takesValue) {
                if (hasValue) throw EAdminUsageError(u"no value expected for " + name);
                result.options[name] = UString();
                continue;
            }
            if (!hasValue) {
                // The next argument is taken as the value even when it starts with "--": "--limit
                // --x" gives "--x".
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
        // Only the shared options reject a value made of blanks; the value is stored untrimmed,
        // and a later occurrence overwrites an earlier one.
        if (Trim(value).empty()) throw EAdminUsageError(u"empty value for " + name);
        *target = value;
    }
    return result;
}

UString AdminSettingsFileName(const TqxAdminCommandLine& commandLine)
{
    if (!commandLine.settingsFile.empty()) return commandLine.settingsFile;
    EnsureAppVersion();
    // The default is qwin<Progyear>.ini in the executable's folder; EnsureAppVersion must run
    // before AppVersion is read.
    return IncludeTrailingPathDelimiter(ExtractFilePath(ExeName())) + u"qwin" + AppVersion->Progyear + u".ini";
}

UString ReadableAdminSettingsFile(const TqxAdminCommandLine& commandLine)
{
    const UString fn = AdminSettingsFileName(commandLine);
    // A settings file that cannot be read would read as empty and fail
    // later under another name.
    try {
        // The error is rethrown as EAdminConnectError, so RunAdminCommand gives the usage exit
        // code without printing the usage text.
        RequireReadableSettingsFile(fn);
    } catch (const Exception& e) {
        throw EAdminConnectError(e.Message());
    }
    return fn;
}

UString ReadAdminStandardInput()
{
    // Reads to end of input, then strips one "\n" and then one "\r": "pw\r\n" gives "pw", but
    // "pw\n\n" gives "pw\n".
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!data.empty() && data.back() == '\n') data.pop_back();
    if (!data.empty() && data.back() == '\r') data.pop_back();
    return FromUtf8(data);
}

namespace {

// The terminal's settings while echo is off, put back by a signal that ends
// the command during the read.
struct termios gSavedTerminal;
// The handler reads this flag, so it is a volatile sig_atomic_t; it is nonzero only while echo is
// off.
volatile sig_atomic_t gEchoOff = 0;

void restoreTerminalAndDie(int signo)
{
    // The handler puts the terminal back, then restores the default action and re-raises, so the
    // process ends with the signal's usual status.
    if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

}  // namespace

UString ReadAdminInputLine(UStringView prompt, bool secret)
{
    // When standard input is not a terminal, no prompt is written and the whole input is returned.
    if (::isatty(STDIN_FILENO) != 1) return ReadAdminStandardInput();
    const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous[std::size(stopSignals)]{};
    struct termios quiet {};
    // Echo is turned off only for a secret read whose terminal settings could be fetched;
    // otherwise the line is read with echo.
    const bool echoOff = secret && ::tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0;
    if (echoOff) {
        struct sigaction restore {};
        restore.sa_handler = restoreTerminalAndDie;
        sigemptyset(&restore.sa_mask);
        // The previous handlers are kept, to be put back once the line is read.
        for (std::size_t i = 0; i < std::size(stopSignals); ++i) ::sigaction(stopSignals[i], &restore, &previous[i]);
        quiet = gSavedTerminal;
        // ECHONL is cleared too, so not even the Enter is echoed.
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        // The flag is set before echo goes off, so a signal arriving from then on restores the
        // terminal.
        gEchoOff = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // The prompt goes to standard error, which keeps standard output free for the command's
    // results.
    std::cerr << ToUtf8(prompt) << std::flush;
    // One line, read byte by byte: nothing after it is taken from the terminal.
    std::string line;
    char c = 0;
    for (;;) {
        // A read interrupted by a signal is retried; end of input or an error ends the line and
        // keeps what was read so far.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    if (echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
        gEchoOff = 0;
        // The handlers go back only after the terminal is restored and the flag is cleared.
        for (std::size_t i = 0; i < std::size(stopSignals); ++i) ::sigaction(stopSignals[i], &previous[i], nullptr);
        std::cerr << '\n';  // the Enter that was not echoed
    }
    // A line typed with CRLF loses its "\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return FromUtf8(line);
}

int RunAdminCommand(const TqxAdminCommand& command, int argc, char** argv,
                    const std::function<int(const TqxAdminCommandLine&)>& body)
{
    // Help and version are answered before anything is parsed or started.
    if (AnswerHelpOrVersion(argc, argv, command.name, command.usage, TCommandLanguage::English)) return AdminExitDone;
    SetCommandLine(argc, argv);
    const std::string name(command.name);
    // Prints "name: message", and the usage text when asked, and returns the given exit code.
    auto fail = [&](const std::exception& e, int code, bool withUsage) {
        std::cerr << name << ": " << ToUtf8(ExceptionMessage(e)) << '\n';
        if (withUsage) std::cerr << command.usage;
        return code;
    };
    try {
        // Without shared options, the arguments are taken as given, and --help is never recognized
        // there.
        const TqxAdminCommandLine commandLine =
            command.sharedOptions ? ParseAdminCommandLine(argc, argv, command.options) : PlainCommandLine(argc, argv);
        if (commandLine.help) {
            PrintCommandHelp(std::cout, command.name, command.usage, TCommandLanguage::English);
            return AdminExitDone;
        }
        // The units are destroyed when the try block is left, so they are already finished when a
        // catch handler runs.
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
    // The other fields keep their defaults from TqxAdminCommand.
    return RunAdminCommand(TqxAdminCommand{.name = commandName, .usage = usage, .options = commandOptions}, argc, argv,
                           body);
}

}  // namespace qx
