#include "app/unattended_backend.h"

#include <ostream>
#include <vector>

#include "platform/stringlist.h"
#include "platform/syslog_sender.h"

namespace qx {

namespace {

constexpr std::u16string_view LogIdent = u"tarvelo";

}  // namespace

TUnattendedBackend::TUnattendedBackend(std::unique_ptr<TWindowBackend> inner, std::ostream& out, std::ostream& err)
    : fInner(std::move(inner)), fOut(out), fErr(err)
{
    // A box of the inner layer closes when the run stops, as this one's.
    fInner->StopQuery = [this] { return StopQuery && StopQuery(); };
}

void TUnattendedBackend::tell(std::ostream& to, UStringView heading, UStringView text)
{
    to << ToUtf8(UString(u"[") + UString(heading) + u"]") << '\n';
    for (const UString& line : NonEmptyLines(text)) to << ToUtf8(JournalSafeText(PrintableText(line))) << '\n';
    to.flush();
}

TModalResult TUnattendedBackend::MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                                            TModalResult defaultButton)
{
    std::vector<UString> lines = NonEmptyLines(text);
    switch (type) {
    case TMsgDlgType::mtError:
        tell(fErr, U("Hiba"), text);
        SendToSyslog(LogIdent, TSyslogSeverity::Error, lines);
        break;
    case TMsgDlgType::mtConfirmation:
        // Nobody answers: the question and its answer are logged.
        tell(fOut, U("Kérdés, felügyelet nélkül: nem"), text);
        for (auto& line : lines) line = U("Kérdés (felügyelet nélkül nem): ") + line;
        SendToSyslog(LogIdent, TSyslogSeverity::Notice, lines);
        break;
    default:
        tell(fOut, U("Információ"), text);
        SendToSyslog(LogIdent, TSyslogSeverity::Notice, lines);
        break;
    }
    if (buttons == TMsgDlgButtons::mbOK) return TModalResult::mrOk;
    return TModalResult::mrNo;
}

void TUnattendedBackend::RunMainForm(TApplication& app, TForm& form)
{
    fMainForm = &form;
    fInner->RunMainForm(app, form);
    fMainForm = nullptr;
}

void TUnattendedBackend::ShowException(UStringView title, UStringView message)
{
    tell(fErr, title, message);
    SendToSyslog(LogIdent, TSyslogSeverity::Error, NonEmptyLines(message));
    // The error ended the run: the window is not left open for anyone.
    if (fMainForm) fMainForm->Close();
}

void TUnattendedBackend::ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid)
{
    fInner->ShowResultGrid(title, line, grid);
}

}  // namespace qx
