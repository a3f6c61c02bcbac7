#include "app/tarvelo_app.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/db_error_reason.h"
#include "app/logged_backend.h"
#include "app/main_frm.h"
#include "app/run_log.h"
#include "app/run_options.h"
#include "app/run_outcome.h"
#include "app/unattended_backend.h"
#include "db/qx_connection.h"
#include "diag/diag_units.h"
#include "diag/logger.h"
#include "platform/files.h"
#include "platform/run_stop.h"
#include "platform/syslog_sender.h"
#include "platform/window/console_backend.h"
#include "platform/window/window.h"
#include "settings/app_version.h"
#include "settings/firm_paths.h"
#include "ui/internationalize.h"

namespace qx {

namespace {

void reportToConsole(const UString& message) { std::cerr << ToUtf8(message) << '\n'; }

// The dictionary's start-up failure, told once the window layer is there.
UString& dictionaryFailure()
{
    static UString failure;
    return failure;
}

void keepDictionaryFailure(const UString& message)
{
    UString reason = message;
    if (reason.starts_with(InternationalizeInitErrorPrefix)) reason.erase(0, InternationalizeInitErrorPrefix.size());
    dictionaryFailure() = reason;
}

// The thread the windows belong to.
const std::thread::id kMainThread = std::this_thread::get_id();

// Start-up of the library units, in their order: the program version with
// the globals and the default database server settings, the firm paths
// unit, the diagnostics units (logged-in user, activity listeners,
// profilers), the localization dictionary. A dictionary that cannot be
// created is told the user in the window (or on standard error) once the
// window layer is there, and the program goes on without it.
void InitLibraryUnits()
{
    InitNoDbGlobals();
    InitFirmPathsUnit();
    InitDiagnosticsUnits();
    InitInternationalize(keepDictionaryFailure);
}

// Shut-down of the library units, in reverse order.
void FinalizeLibraryUnits()
{
    FinalizeInternationalize(reportToConsole);
    FinalizeDiagnosticsUnits();
    FinalizeFirmPathsUnit();
    FinalizeNoDbGlobals();
}

}  // namespace

int RunTarvelo(int argc, char** argv)
{
    // The options go; the positional arguments keep their numbers.
    const TParsedOptions parsed = ParseRunOptions(argc, argv);
    if (!parsed.error.empty()) {
        std::cerr << ToUtf8(parsed.error) << '\n' << ToUtf8(RunOptionsUsage()) << '\n';
        // A usage error, as command-line tools tell it; an unattended run
        // keeps its own code for it (2 tells there that the page is not
        // out yet).
        if (!parsed.options.unattended) return UsageErrorExitCode;
        return RunExitCode(true, false, TRunOutcome::Usage);
    }
    RunOptions() = parsed.options;
    std::vector<char*> positional = {argv[0]};
    for (int i = parsed.firstPositional; i < argc; ++i) positional.push_back(argv[i]);
    positional.push_back(nullptr);
    argc = static_cast<int>(positional.size()) - 1;
    argv = positional.data();
    // SIGINT, SIGTERM and SIGHUP stop the run at its next step, cleanly.
    InstallStopSignals();
    SetCommandLine(argc, argv);
    // The password must not stay readable in the process list.
    ScrubArgument(3);

    try {
        InitLibraryUnits();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return RunExitCode(RunOptions().unattended, false, TRunOutcome::OtherError);
    }
    // The application unit's own start-up step.
    SetHungarianFormatSettings();

    int exitCode = 0;
    {
        // An unattended run opens no window and reads no answer.
        if (RunOptions().unattended) ::setenv("TARVELO_UI", "console", 1);
        std::unique_ptr<TWindowBackend> backend;
        if (RunOptions().unattended) {
            // The console shows the steps and the result; standard input is
            // never read, whatever it is (the console's input is empty).
            static std::istringstream noInput;
            backend =
                std::make_unique<TUnattendedBackend>(std::make_unique<TConsoleBackend>(noInput, std::cerr, -1,
                                                                                       &std::cout),
                                                     std::cout, std::cerr, IsJournalStream(1), IsJournalStream(2));
        } else {
            // The errors of a run somebody watches are on record as well.
            backend = std::make_unique<TLoggedBackend>(CreateWindowBackend(argc, argv));
        }
        backend->ResultWindowSeconds = ResultWindowSecondsFromEnvironment();
        TApplication app(std::move(backend));
        app.Title = U("NAV üzemanyagár netupdate");
        // The library's own error boxes (the logger's, the lock users') are
        // the window layer's message boxes while the application lives.
        // A box belongs to the windows' thread; the database's work runs
        // beside it and has its boxes shown there.
        auto errorBox = [&app](UStringView text) {
            if (std::this_thread::get_id() == kMainThread)
                app.MessageDlg(text, TMsgDlgType::mtError);
            else
                PostToMainThread([&app, shown = UString(text)] { app.MessageDlg(shown, TMsgDlgType::mtError); });
        };
        SetErrorDialogHandler(errorBox);
        // A database error's box carries its reason as well: by the error's
        // codes when the error is at hand, else by the text.
        SetDbErrorMessageHandler([errorBox](UStringView text, const std::exception* cause) {
            errorBox(cause ? WithDbErrorReason(text, *cause) : WithDbErrorReason(text));
        });
        if (!dictionaryFailure().empty())
            app.MessageDlg(U("A program nyelvi szótára nem tölthető be, a program nélküle fut tovább.") + u"\r\n" +
                               dictionaryFailure() + u"\r\n" +
                               U("Teendő: a program mappájában a Language mappát a programot futtató felhasználónak "
                                 "létre kell tudnia hozni (vagy hozza létre előre, olvashatóan)."),
                           TMsgDlgType::mtError);
        try {
            app.Initialize();
            // The firm paths for no firm (this creates the program's
            // temporary folder); nothing in the run reads them.
            FirmPaths = std::make_unique<TqxFirmPaths>(u"", ftNormal, 0, true);
            app.MainFormOnTaskBar = true;
            TMainFrm mainFrm(app);
            app.CreateForm(mainFrm);
            app.Run(mainFrm);
        } catch (const std::exception& e) {
            app.HandleException(e);
        }
        exitCode = RunExitCode(RunOptions().unattended, app.ExitCode == 1, RunOutcome());
        LogRunEnd(RunOutcome(), exitCode);
        SetDbErrorMessageHandler(nullptr);
        SetErrorDialogHandler(nullptr);
    }
    FinalizeLibraryUnits();
    // Lines the system log did not take are told once, at the end.
    ReportUndeliveredSyslogLines(std::cerr);
    return exitCode;
}

}  // namespace qx
