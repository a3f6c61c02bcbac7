// The console backend of the window layer: what a window would show goes to
// standard error, the result to standard output, and a question is answered
// with one line of standard input.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/window/window.h"

namespace qx {

class TConsoleBackend : public TWindowBackend {
public:
    // Reads answers from `in` and writes to `out` (UTF-8), the result to
    // `result` (nullptr: to `out`). With `inputFd` (the descriptor under
    // `in`, which is then not read through `in`), a wait for an answer also
    // ends when the run is asked to stop.
    TConsoleBackend(std::istream& in, std::ostream& out, int inputFd = -1, std::ostream* result = nullptr);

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
    void ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid) override;

private:
    enum class ReadResult { Line, End, Stopped };
    void writeLine(UStringView text);
    void writeText(UStringView text);
    // One line of input.
    ReadResult readLine(UString& line);
    ReadResult readLineFromFd(UString& line);
    bool stopWanted() const { return StopQuery && StopQuery(); }

    std::istream& fIn;
    std::ostream& fOut;
    std::ostream& fResult;
    bool fShown = false;
    int fInputFd = -1;
    std::string fPending;  // read from fInputFd, not yet taken as lines
    bool fInputEnded = false;
};

// How a Yes/No question reads a typed answer: "i", "igen", "y", "yes" are
// Yes (any letter case, blanks around ignored).
bool ConsoleAnswerIsYes(UStringView answer);
// The same for a question that also offers the answers for all: "im",
// "igen, mindegyikre" are Yes to all, "nm", "nem, mindegyikre" No to all;
// "n", "nem", "no" and an empty line (Enter) are No; any other answer is
// none (the question is asked again).
std::optional<TModalResult> ConsoleAnswer(UStringView answer, TMsgDlgButtons buttons);
// The prompt of a question, naming the answer Enter gives (No).
UString ConsolePrompt(TMsgDlgButtons buttons);

// A message text as the console shows it: every CR LF, lone CR or lone LF
// becomes one line break ("\n").
UString ConsoleMessageText(UStringView text);

}  // namespace qx
