#include "platform/window/console_backend.h"

#include <iostream>
#include <string>

namespace qx {

TConsoleBackend::TConsoleBackend(std::istream& in, std::ostream& out) : fIn(in), fOut(out) {}

void TConsoleBackend::writeText(UStringView text)
{
    fOut << ToUtf8(text);
    fOut.flush();
}

void TConsoleBackend::writeLine(UStringView text)
{
    fOut << ToUtf8(text) << '\n';
    fOut.flush();
}

bool TConsoleBackend::readLine(UString& line)
{
    std::string raw;
    if (!std::getline(fIn, raw)) return false;
    line = FromUtf8(raw);
    return true;
}

void TConsoleBackend::ControlChanged(TForm& form, TControl& control)
{
    // Only what a visible window would show, and only once it is shown.
    if (!fShown || !control.Visible() || control.ControlKind() != TControl::Kind::Label) return;
    writeLine(control.Caption());
}

void TConsoleBackend::RunMainForm(TApplication& app, TForm& form)
{
    fShown = true;
    if (!form.Closed()) {
        writeLine(form.Caption);
        for (const auto& c : form.Controls())
            if (c->Visible() && c->ControlKind() == TControl::Kind::Label && !c->Caption().empty())
                writeLine(c->Caption());
    }
    form.DispatchActivate();
    if (!form.Closed()) {
        // The window stays open until its user closes it: here with a line
        // of input or the end of input.
        writeLine(U("[Az ablak nyitva marad; bezárásához nyomja meg az Enter billentyűt.]"));
        UString ignored;
        readLine(ignored);
        form.MarkClosed();
    }
    fShown = false;
}

void TConsoleBackend::ProcessMessages() { fOut.flush(); }

UString ConsoleMessageText(UStringView text)
{
    UString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        UChar c = text[i];
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

bool ConsoleAnswerIsYes(UStringView answer)
{
    UString a = Trim(answer);
    return SameText(a, u"i") || SameText(a, u"igen") || SameText(a, u"y") || SameText(a, u"yes");
}

TModalResult TConsoleBackend::MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                                         TModalResult defaultButton)
{
    writeLine(u"[" + MsgDlgTypeTitle(type) + u"]");
    writeLine(ConsoleMessageText(text));
    if (buttons == TMsgDlgButtons::mbOK) return TModalResult::mrOk;
    // Yes overwrites data: only an explicit yes counts as Yes.
    writeText(U("Igen (i) / Nem (n)? "));
    UString answer;
    bool got = readLine(answer);
    if (!got) writeLine(u"");
    return got && ConsoleAnswerIsYes(answer) ? TModalResult::mrYes : TModalResult::mrNo;
}

void TConsoleBackend::ShowException(UStringView title, UStringView message)
{
    writeLine(u"[" + UString(title) + u"]");
    writeLine(ConsoleMessageText(message));
}

std::unique_ptr<TWindowBackend> CreateConsoleBackend()
{
    return std::make_unique<TConsoleBackend>(std::cin, std::cerr);
}

}  // namespace qx
