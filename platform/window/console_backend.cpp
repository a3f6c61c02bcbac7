#include "platform/window/console_backend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>

#include "platform/run_stop.h"
#include "platform/stringlist.h"

namespace qx {

TConsoleBackend::TConsoleBackend(std::istream& in, std::ostream& out, int inputFd, std::ostream* result)
    : fIn(in), fOut(out), fResult(result ? *result : out), fInputFd(inputFd)
{}

namespace {

// The lines as the terminal and the journal take them: no control
// character but the line feed, and no line that starts with a priority.
UString outputText(UStringView text)
{
    UString out;
    out.reserve(text.size());
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(u'\n', start);
        if (end == UStringView::npos) end = text.size();
        out += PrintableText(text.substr(start, end - start));
        if (end < text.size()) out += u'\n';
        start = end + 1;
    }
    return JournalSafeText(out);
}

}  // namespace

void TConsoleBackend::writeText(UStringView text)
{
    fOut << ToUtf8(outputText(text));
    fOut.flush();
}

void TConsoleBackend::writeLine(UStringView text)
{
    fOut << ToUtf8(outputText(text)) << '\n';
    fOut.flush();
}

TConsoleBackend::ReadResult TConsoleBackend::readLine(UString& line)
{
    if (fInputFd >= 0) return readLineFromFd(line);
    if (stopWanted()) return ReadResult::Stopped;
    std::string raw;
    if (!std::getline(fIn, raw)) return ReadResult::End;
    line = FromUtf8(raw);
    return ReadResult::Line;
}

TConsoleBackend::ReadResult TConsoleBackend::readLineFromFd(UString& line)
{
    for (;;) {
        if (stopWanted()) return ReadResult::Stopped;
        if (std::size_t nl = fPending.find('\n'); nl != std::string::npos) {
            std::string raw = fPending.substr(0, nl);
            fPending.erase(0, nl + 1);
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            line = FromUtf8(raw);
            return ReadResult::Line;
        }
        if (fInputEnded) {
            if (fPending.empty()) return ReadResult::End;
            line = FromUtf8(fPending);
            fPending.clear();
            return ReadResult::Line;
        }
        // The answer, or the request to stop (a signal, which SA_RESTART
        // would not let end the read), whichever comes first; the query is
        // asked again every little while for the program's own requests.
        pollfd fds[2] = {{fInputFd, POLLIN, 0}, {StopRequestFd(), POLLIN, 0}};
        const int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, 200);
        if (n < 0 && errno != EINTR) {
            fInputEnded = true;
            continue;
        }
        if (n <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[512];
        const ssize_t got = ::read(fInputFd, buf, sizeof buf);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0)
            fInputEnded = true;
        else
            fPending.append(buf, static_cast<std::size_t>(got));
    }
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
        if (readLine(ignored) == ReadResult::Stopped) writeLine(u"");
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

std::optional<TModalResult> ConsoleAnswer(UStringView answer, TMsgDlgButtons buttons)
{
    const UString a = Trim(answer);
    if (buttons == TMsgDlgButtons::mbYesNoAll) {
        if (SameText(a, u"im") || SameText(a, u"igen, mindegyikre")) return TModalResult::mrYesToAll;
        if (SameText(a, u"nm") || SameText(a, u"nem, mindegyikre")) return TModalResult::mrNoToAll;
    }
    if (ConsoleAnswerIsYes(a)) return TModalResult::mrYes;
    if (a.empty() || SameText(a, u"n") || SameText(a, u"nem") || SameText(a, u"no")) return TModalResult::mrNo;
    return std::nullopt;
}

UString ConsolePrompt(TMsgDlgButtons buttons)
{
    if (buttons == TMsgDlgButtons::mbYesNoAll)
        return U("Igen (i) / Nem (n) / Igen, mindegyikre (im) / Nem, mindegyikre (nm)? [Enter: Nem] ");
    return U("Igen (i) / Nem (n)? [Enter: Nem] ");
}

namespace {

// "[title]", the heading line of a message or a result. Built by appending:
// a literal put in front of a string makes the optimizer see a copy that
// may overlap (a false -Wrestrict warning of GCC 12).
UString Heading(UStringView title)
{
    UString line(u"[");
    line.append(title);
    line.append(u"]");
    return line;
}

}  // namespace

TModalResult TConsoleBackend::MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                                         TModalResult defaultButton)
{
    writeLine(Heading(MsgDlgTypeTitle(type)));
    writeLine(ConsoleMessageText(text));
    if (buttons == TMsgDlgButtons::mbOK) return TModalResult::mrOk;
    // Yes overwrites data: only an explicit yes counts as Yes, and a typo
    // is asked again rather than taken for an answer.
    for (;;) {
        writeText(ConsolePrompt(buttons));
        UString answer;
        const ReadResult got = readLine(answer);
        if (got != ReadResult::Line) writeLine(u"");
        if (got == ReadResult::Stopped) return TModalResult::mrCancel;
        if (got != ReadResult::Line) return TModalResult::mrNo;
        if (const std::optional<TModalResult> result = ConsoleAnswer(answer, buttons)) return *result;
        writeLine(U("Ismeretlen válasz: ") + Trim(answer) + u".");
    }
}

void TConsoleBackend::ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid)
{
    // What the status lines said is out before the result.
    fOut.flush();
    fResult << ToUtf8(outputText(Heading(title))) << '\n';
    if (!line.empty()) fResult << ToUtf8(outputText(line)) << '\n';
    fResult << ToUtf8(outputText(ResultGridText(grid))) << ToUtf8(outputText(CellMarkLegend())) << '\n';
    fResult.flush();
}

void TConsoleBackend::ShowException(UStringView title, UStringView message)
{
    writeLine(Heading(title));
    writeLine(ConsoleMessageText(message));
}

std::unique_ptr<TWindowBackend> CreateConsoleBackend()
{
    return std::make_unique<TConsoleBackend>(std::cin, std::cerr, STDIN_FILENO, &std::cout);
}

}  // namespace qx
