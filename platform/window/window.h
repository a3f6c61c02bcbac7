// The window layer: forms with labels and buttons, the application object
// with its message loop, message boxes, the busy cursor and the default
// error report.
//
// One interface (TWindowBackend) with two backends: Qt Widgets for a desktop
// session and a console backend that writes to standard error and reads
// answers from standard input. TARVELO_UI ("gui" or "console") chooses; when
// it is not set, the GUI is used when DISPLAY or WAYLAND_DISPLAY is set.
//
// The Qt backend is a module of its own, "tarvelo-gui.so", opened only when
// the GUI is chosen: a console run maps no Qt library and runs where Qt is
// not installed. The module is looked for beside the executable, then in
// ../lib/tarvelo/ relative to the executable's folder. When it is missing,
// or no display can be opened, the console backend is used.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ustring.h"

namespace qx {

enum class TMsgDlgType { mtError, mtInformation, mtConfirmation };
// mbYesNoAll: Yes and No, and beside them "Igen, mindegyikre" (mrYesToAll)
// and "Nem, mindegyikre" (mrNoToAll).
enum class TMsgDlgButtons { mbOK, mbYesNo, mbYesNoAll };
// mrCancel: the box was closed because the run is stopping (see
// TWindowBackend::StopQuery).
enum class TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrNoToAll = 9, mrYesToAll = 10 };
enum class TCursor { crDefault, crHourGlass };

// The title a message box of the kind carries ("Hiba", "Információ",
// "Megerősítés"); the console writes it in brackets before the text.
UString MsgDlgTypeTitle(TMsgDlgType type);

class TForm;

// A small table shown in a result window: column headings, and per row a
// heading and its cells; a cell may carry a mark that the window shows
// (colour in the GUI, the mark's sign in text).
enum class TCellMark { None, New, Replaced, KeptDiffering };
struct TResultCell {
    UString text;
    TCellMark mark = TCellMark::None;
};
struct TResultGrid {
    UString corner;  // the heading over the row headings
    std::vector<UString> columns;
    std::vector<UString> rowHeadings;
    std::vector<std::vector<TResultCell>> cells;  // [row][column]
};
// The sign a mark gets in text ("+", "*", "!"; empty for none).
UString CellMarkSign(TCellMark mark);
// What the signs mean, one line.
UString CellMarkLegend();
// The grid as a text table: one line per row, columns padded with blanks,
// each marked cell followed by its sign; lines end with "\n".
UString ResultGridText(const TResultGrid& grid);

// A control placed on a form at a fixed position.
class TControl {
public:
    enum class Kind { Label, Button };

    TControl(TForm& owner, Kind kind, UString name, int left, int top, int width, int height, bool autoSize);
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    Kind ControlKind() const { return fKind; }
    const UString& Name() const { return fName; }
    int Left() const { return fLeft; }
    int Top() const { return fTop; }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    // Sized by its caption (width and height then are only a hint).
    bool AutoSize() const { return fAutoSize; }

    const UString& Caption() const { return fCaption; }
    void SetCaption(UStringView caption);
    bool Visible() const { return fVisible; }
    void SetVisible(bool visible);

    // What a click does (buttons).
    std::function<void()> OnClick;

private:
    TForm& fOwner;
    Kind fKind;
    UString fName;
    int fLeft, fTop, fWidth, fHeight;
    bool fAutoSize;
    UString fCaption;
    bool fVisible = true;
};

class TLabel : public TControl {
public:
    TLabel(TForm& owner, UString name, int left, int top, int width = 0, int height = 0, bool autoSize = true)
        : TControl(owner, Kind::Label, std::move(name), left, top, width, height, autoSize)
    {}
};

class TButton : public TControl {
public:
    TButton(TForm& owner, UString name, int left, int top, int width, int height)
        : TControl(owner, Kind::Button, std::move(name), left, top, width, height, false)
    {}
};

class TApplication;

// A fixed-size dialog window. Derived forms create their controls in the
// constructor and do their work in the creation and activation events.
class TForm {
public:
    explicit TForm(TApplication& app);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    TApplication& Application() const { return fApp; }

    UString Caption;
    int ClientWidth = 400;
    int ClientHeight = 300;
    UString FontName = u"Tahoma";
    int FontHeight = 12;  // pixels
    bool CenterOnScreen = true;
    bool TitleBarButtons = false;

    const std::vector<std::unique_ptr<TControl>>& Controls() const { return fControls; }
    TControl* FindControl(UStringView name) const;

    // The window's mouse cursor.
    void SetCursor(TCursor cursor);
    TCursor Cursor() const { return fCursor; }

    // Asks the window to close; the message loop ends when the main form
    // has closed. Safe to call from inside an event.
    void Close();
    bool Closed() const { return fClosed; }

    // Called by the application and the backends.
    void NotifyControlChanged(TControl& control);
    void DispatchCreate();
    void DispatchActivate();
    void MarkClosed() { fClosed = true; }
    bool Activated() const { return fActivated; }

protected:
    template <class C, class... Args>
    C* AddControl(Args&&... args)
    {
        auto c = std::make_unique<C>(*this, std::forward<Args>(args)...);
        C* raw = c.get();
        fControls.push_back(std::move(c));
        return raw;
    }

    // The creation event (the window exists, not yet shown).
    virtual void FormCreate() {}
    // The activation event; runs once, when the window first becomes active.
    virtual void FormActivate() {}

private:
    TApplication& fApp;
    std::vector<std::unique_ptr<TControl>> fControls;
    TCursor fCursor = TCursor::crDefault;
    bool fClosed = false;
    bool fActivated = false;
};

// What a window toolkit does for the application. A backend shows at most
// one main form at a time.
class TWindowBackend {
public:
    virtual ~TWindowBackend() = default;

    // "gui" or "console".
    virtual UString Name() const = 0;

    // The form's window is created (hidden).
    virtual void CreateFormWindow(TForm& form) = 0;
    // The form's window is released; called before the form goes away.
    virtual void DestroyFormWindow(TForm& form) = 0;
    // A control's caption or visibility changed.
    virtual void ControlChanged(TForm& form, TControl& control) = 0;
    virtual void SetCursor(TForm& form, TCursor cursor) = 0;
    // The form asked to close.
    virtual void CloseForm(TForm& form) = 0;

    // Shows the main form, activates it once and runs until it has closed.
    virtual void RunMainForm(TApplication& app, TForm& form) = 0;

    // Lets pending window messages through once, without waiting.
    virtual void ProcessMessages() = 0;

    // A modal message box, centred; returns the pressed button.
    virtual TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                                    TModalResult defaultButton) = 0;

    // The default error report: the message under the application's title.
    virtual void ShowException(UStringView title, UStringView message) = 0;

    // While the program waits for work of another thread: lets the window
    // repaint and take clicks (the close button, a cancel button). The
    // console has nothing to do.
    virtual void PumpWhileBusy() {}

    // A result window: the line over the grid and an OK button, closed by
    // OK or Enter, or by itself after ResultWindowSeconds (the time left
    // shown on its button) unless a key or a click in it stopped the
    // countdown. Without a window of its own: a message box with the line
    // and the grid as text.
    virtual void ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid);
    // How long the result window waits before it closes by itself; 0: it
    // waits for OK.
    int ResultWindowSeconds = 60;

    // Asked while a message box or a result window waits for its user:
    // true closes it at once (MessageDlg answers mrCancel). Set by the
    // program; may be empty.
    std::function<bool()> StopQuery;
};

// The process's application object: title, main form, exit code and the
// default handling of errors that no step caught.
class TApplication {
public:
    explicit TApplication(std::unique_ptr<TWindowBackend> backend);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    TWindowBackend& Backend() { return *fBackend; }

    void Initialize() {}
    UString Title;
    // The main window owns the task-bar button (kept for the record; the
    // backends show one window anyway).
    bool MainFormOnTaskBar = false;
    // The process exit code the run sets.
    int ExitCode = 0;

    // Creates the form's window and runs its creation event.
    void CreateForm(TForm& form);
    // Shows the main form and runs the message loop until it has closed.
    void Run(TForm& mainForm);

    // Runs an event of a form; an error it raises goes to HandleException.
    void Dispatch(const std::function<void()>& event);
    // The default error report for an error that nothing caught.
    void HandleException(const std::exception& error);

    void ProcessMessages() { fBackend->ProcessMessages(); }
    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons = TMsgDlgButtons::mbOK,
                            TModalResult defaultButton = TModalResult::mrNone);

private:
    std::unique_ptr<TWindowBackend> fBackend;
};

enum class TWindowBackendKind { Gui, Console };

// The backend the environment asks for: TARVELO_UI = "gui" or "console"
// (any letter case); otherwise GUI when DISPLAY or WAYLAND_DISPLAY is set
// and not empty, else console.
TWindowBackendKind ChooseWindowBackendKind();

// The console backend on standard input and standard error.
std::unique_ptr<TWindowBackend> CreateConsoleBackend();

// The GUI module's file name and its entry points (C linkage):
//   int tarvelo_gui_interface();   GuiModuleInterface of the module's build
//   int tarvelo_gui_display_usable();   1 when a display can be opened
//   TWindowBackend* tarvelo_gui_create(int* argc, char** argv);
inline constexpr const char* GuiModuleFileName = "tarvelo-gui.so";
inline constexpr int GuiModuleInterface = 3;
// Where the module is looked for, in order, for an executable in `exeDir`.
std::vector<UString> GuiModuleCandidates(UStringView exeDir);
// The Qt Widgets backend from the module (argc and argv must outlive it), or
// null with the reason in `why`: no module, a module of another build, or no
// display that can be opened.
std::unique_ptr<TWindowBackend> LoadGuiBackend(int& argc, char** argv, UString& why);
// The backend ChooseWindowBackendKind names; when the GUI cannot start, the
// console backend, after a note on standard error.
std::unique_ptr<TWindowBackend> CreateWindowBackend(int& argc, char** argv);

}  // namespace qx
