// The console backend of the window layer: what a window would show goes to
// standard error, and a question is answered with one line of standard input.
#pragma once

#include <iosfwd>

#include "platform/window/window.h"

namespace qx {

class TConsoleBackend : public TWindowBackend {
public:
    // Reads answers from `in` and writes to `out` (UTF-8).
    TConsoleBackend(std::istream& in, std::ostream& out);

    UString Name() const override { return u"console"; }
    void CreateFormWindow(TForm& form) override {}
    void DestroyFormWindow(TForm& form) override {}
    void ControlChanged(TForm& form, TControl& control) override;
    void SetCursor(TForm& form, TCursor cursor) override {}
    void CloseForm(TForm& form) override {}
    void RunMainForm(TApplication& app, TForm& form) override;
    void ProcessMessages() override;
    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TModalResult defaultButton) override;
    void ShowException(UStringView title, UStringView message) override;

private:
    void writeLine(UStringView text);
    void writeText(UStringView text);
    // One line of input; false at the end of input.
    bool readLine(UString& line);

    std::istream& fIn;
    std::ostream& fOut;
    bool fShown = false;
};

// How a Yes/No question reads a typed answer: "i", "igen", "y", "yes" are
// Yes (any letter case, blanks around ignored); everything else is No.
bool ConsoleAnswerIsYes(UStringView answer);

// A message text as the console shows it: every CR LF, lone CR or lone LF
// becomes one line break ("\n").
UString ConsoleMessageText(UStringView text);

}  // namespace qx
