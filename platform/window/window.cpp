/*
 * Implements the toolkit-independent half of the window layer: controls and forms pass every
 * visible change to the application's backend, and the application runs form events through
 * Dispatch so that a std::exception becomes the backend's error report. ResultGridText renders a
 * result grid as aligned text for backends without a grid window of their own. CreateWindowBackend
 * reads the environment through ChooseWindowBackendKind, tries the GUI module and falls back to
 * the console backend. The order of calls matters: CreateForm makes the window before the creation
 * event runs, and a form's destructor calls the backend through its application, so the
 * application must outlive its forms.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "platform/error_handling.h"

namespace qx {

UString MsgDlgTypeTitle(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtError: return U("Hiba");
    case TMsgDlgType::mtInformation: return U("Információ");
    case TMsgDlgType::mtConfirmation: return U("Megerősítés");
    }
    // A value outside the listed kinds gets an empty title.
    return {};
}

// ---- result grid ------------------------------------------------------------

UString CellMarkSign(TCellMark mark)
{
    switch (mark) {
    case TCellMark::New: return u"+";
    case TCellMark::Replaced: return u"*";
    case TCellMark::KeptDiffering: return u"!";
    case TCellMark::None: break;
    }
    return {};
}

UString CellMarkLegend() { return U("+ új ár, * lecserélt ár, ! megtartott eltérő ár"); }

// Example: corner "", columns {"A", "Price"}, one row "x" with cell "5" marked New gives the lines
// "    A  Price" and "x  5+". A row with fewer cells than columns just ends early, and cell rows
// beyond rowHeadings are never read.
UString ResultGridText(const TResultGrid& grid)
{
    // Column 0 holds the row headings; a cell's text is followed by its
    // sign, or by a blank so that the numbers stay aligned.
    std::vector<std::vector<UString>> table;
    table.push_back({grid.corner});
    for (const auto& c : grid.columns) table.back().push_back(c);
    for (std::size_t r = 0; r < grid.rowHeadings.size(); ++r) {
        table.push_back({grid.rowHeadings[r]});
        if (r < grid.cells.size())
            for (const auto& cell : grid.cells[r]) {
                const UString sign = CellMarkSign(cell.mark);
                // An unmarked cell gets a trailing blank, so it takes as much room as a marked one
                // and the digits of both stay in line.
                table.back().push_back(cell.text + (sign.empty() ? u" " : sign));
            }
    }
    std::vector<std::size_t> width;
    for (const auto& row : table)
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Rows may differ in length, so the width list grows to the longest row.
            if (width.size() <= c) width.push_back(0);
            width[c] = std::max(width[c], row[c].size());
        }
    UString text;
    for (const auto& row : table) {
        UString line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c == 0) {
                // The heading column is padded on the right, so it is left-aligned.
                line += row[c] + UString(width[c] - row[c].size(), u' ');
            } else {
                // Numbers to the right; a heading wider than them stays whole.
                line += u"  " + UString(width[c] - row[c].size(), u' ') + row[c];
            }
        }
        while (!line.empty() && line.back() == u' ') line.pop_back();
        // The loop just above has trimmed trailing blanks, which the padding of column 0 leaves on
        // a row that has no cells.
        text += line + u"\n";
    }
    return text;
}

void TWindowBackend::ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid)
{
    // ResultGridText ends with "\n", so the legend starts on a line of its own below the grid.
    MessageDlg(UString(line) + u"\n\n" + ResultGridText(grid) + CellMarkLegend(), TMsgDlgType::mtInformation,
               TMsgDlgButtons::mbOK, TModalResult::mrOk);
}

// ---- controls -------------------------------------------------------------

TControl::TControl(TForm& owner, Kind kind, UString name, int left, int top, int width, int height, bool autoSize)
    : fOwner(owner),
      fKind(kind),
      fName(std::move(name)),
      fLeft(left),
      fTop(top),
      fWidth(width),
      fHeight(height),
      fAutoSize(autoSize)
{}

void TControl::SetCaption(UStringView caption)
{
    // An unchanged caption returns early, so the backend hears only of real changes.
    if (fCaption == caption) return;
    fCaption = UString(caption);
    fOwner.NotifyControlChanged(*this);
}

void TControl::SetVisible(bool visible)
{
    if (fVisible == visible) return;
    fVisible = visible;
    fOwner.NotifyControlChanged(*this);
}

// ---- forms ----------------------------------------------------------------

TForm::TForm(TApplication& app) : fApp(app) {}

// The backend frees the window while the form's members still exist.
TForm::~TForm() { fApp.Backend().DestroyFormWindow(*this); }

TControl* TForm::FindControl(UStringView name) const
{
    // Names are compared with SameText; when two controls share a name, the first one added wins.
    for (const auto& c : fControls)
        if (SameText(c->Name(), name)) return c.get();
    return nullptr;
}

void TForm::SetCursor(TCursor cursor)
{
    fCursor = cursor;
    fApp.Backend().SetCursor(*this, cursor);
}

void TForm::Close()
{
    // A second or later Close does nothing, so the backend's CloseForm runs at most once per form.
    if (fClosed) return;
    fApp.Backend().CloseForm(*this);
    fClosed = true;
}

void TForm::NotifyControlChanged(TControl& control) { fApp.Backend().ControlChanged(*this, control); }

void TForm::DispatchCreate()
{
    fApp.Dispatch([this] { FormCreate(); });
}

void TForm::DispatchActivate()
{
    // Activation can be signalled many times, but FormActivate runs only the first time.
    if (fActivated) return;
    fActivated = true;
    fApp.Dispatch([this] { FormActivate(); });
}

// ---- application ----------------------------------------------------------

TApplication::TApplication(std::unique_ptr<TWindowBackend> backend) : fBackend(std::move(backend)) {}

TApplication::~TApplication() = default;

void TApplication::CreateForm(TForm& form)
{
    // The window exists first, so FormCreate may change captions, and those changes reach a
    // window.
    fBackend->CreateFormWindow(form);
    form.DispatchCreate();
}

void TApplication::Run(TForm& mainForm) { fBackend->RunMainForm(*this, mainForm); }

void TApplication::Dispatch(const std::function<void()>& event)
{
    // Only std::exception is turned into a report; anything else thrown goes on to the caller.
    try {
        event();
    } catch (const std::exception& e) {
        HandleException(e);
    }
}

void TApplication::HandleException(const std::exception& error)
{
    fBackend->ShowException(Title, ExceptionMessage(error));
}

TModalResult TApplication::MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                                      TModalResult defaultButton)
{
    return fBackend->MessageDlg(text, type, buttons, defaultButton);
}

// ---- backend choice -------------------------------------------------------

namespace {

bool envSet(const char* name)
{
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v;
}

}  // namespace

TWindowBackendKind ChooseWindowBackendKind()
{
    // Surrounding blanks and letter case are ignored: " Console " chooses the console. Any other
    // value, such as "tty", falls through to the display check.
    if (const char* ui = std::getenv("TARVELO_UI")) {
        UString choice = Trim(FromUtf8(ui));
        if (SameText(choice, u"gui")) return TWindowBackendKind::Gui;
        if (SameText(choice, u"console")) return TWindowBackendKind::Console;
    }
    return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") ? TWindowBackendKind::Gui : TWindowBackendKind::Console;
}

std::unique_ptr<TWindowBackend> CreateWindowBackend(int& argc, char** argv)
{
    // When LoadGuiBackend returns null, why holds the reason, which goes into the note on standard
    // error.
    if (ChooseWindowBackendKind() == TWindowBackendKind::Gui) {
        UString why;
        if (auto gui = LoadGuiBackend(argc, argv, why)) return gui;
        // The host program understands only the exit codes 0 and 1: the run
        // goes on in the console rather than end abnormally.
        std::cerr << ToUtf8(U("A grafikus felület nem indítható (") + why + U("); a program a konzolon fut.")) << '\n';
    }
    return CreateConsoleBackend();
}

}  // namespace qx
