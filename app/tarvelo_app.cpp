#include "app/tarvelo_app.h"

#include <iostream>

#include "app/main_frm.h"
#include "diag/diag_units.h"
#include "platform/files.h"
#include "platform/window/window.h"
#include "settings/app_version.h"
#include "ui/internationalize.h"

namespace qx {

namespace {

void reportToConsole(const UString& message) { std::cerr << ToUtf8(message) << '\n'; }

// Start-up of the library units, in their order: the program version and
// globals, the diagnostics units (logged-in user, activity listeners,
// profilers), the localization dictionary. A dictionary that cannot be
// created is reported and the program goes on without it.
void InitLibraryUnits()
{
    InitNoDbGlobals();
    InitDiagnosticsUnits();
    InitInternationalize(reportToConsole);
}

// Shut-down of the library units, in reverse order.
void FinalizeLibraryUnits()
{
    FinalizeInternationalize(reportToConsole);
    FinalizeDiagnosticsUnits();
    FinalizeNoDbGlobals();
}

}  // namespace

int RunTarvelo(int argc, char** argv)
{
    SetCommandLine(argc, argv);
    // The password must not stay readable in the process list.
    ScrubArgument(3);

    try {
        InitLibraryUnits();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 0;
    }
    // The application unit's own start-up step.
    SetHungarianFormatSettings();

    int exitCode = 0;
    {
        TApplication app(CreateWindowBackend(argc, argv));
        app.Initialize();
        // The process-wide firm paths for no firm are created here once the
        // installation settings provide them.
        app.MainFormOnTaskBar = true;
        app.Title = U("NAV üzemanyagár netupdate");
        {
            TMainFrm mainFrm(app);
            app.CreateForm(mainFrm);
            app.Run(mainFrm);
        }
        exitCode = app.ExitCode;
    }
    FinalizeLibraryUnits();
    return exitCode;
}

}  // namespace qx
