/*
 * Wraps an inner backend so that an unattended run never waits. Each message goes to the system
 * log, and it is also written under a bracketed heading to standard output or standard error when
 * the log refused it or that stream is not the journal. A question is answered without asking. The
 * main form is remembered while it runs so that an exception can close it.
 */
#include "app/unattended_backend.h"

#include <ostream>
#include <vector>

#include "app/run_log.h"
#include "platform/stringlist.h"

namespace qx {

TUnattendedBackend::TUnattendedBackend(std::unique_ptr<TWindowBackend> inner, std::ostream& out, std::ostream& err,
                                       bool outIsJournal, bool errIsJournal)
    : TLoggedBackend(std::move(inner)), fOut(out), fErr(err), fOutIsJournal(outIsJournal), fErrIsJournal(errIsJournal)
{}

void TUnattendedBackend::tell(std::ostream& to, UStringView heading, UStringView text)
{
    to << ToUtf8(UString(u"[") + UString(heading) + u"]") << '\n';
    // Blank lines are dropped, and each kept line is made printable and journal-safe before it is
    // written on its own line.
    for (const UString& line : NonEmptyLines(text)) to << ToUtf8(JournalSafeText(PrintableText(line))) << '\n';
    to.flush();
}

TModalResult TUnattendedBackend::MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                                            TModalResult defaultButton)
{
    switch (type) {
    case TMsgDlgType::mtError:
        if (!LogRunMessage(TSyslogSeverity::Error, text) || !fErrIsJournal) tell(fErr, U("Hiba"), text);
        break;
    case TMsgDlgType::mtConfirmation:
        // Nobody answers: the question and its answer are logged.
        if (!LogRunMessage(TSyslogSeverity::Notice, U("Kérdés (felügyelet nélkül nem): ") + UString(text)) ||
            !fOutIsJournal)
            tell(fOut, U("Kérdés, felügyelet nélkül: nem"), text);
        break;
    default:
        if (!LogRunMessage(TSyslogSeverity::Notice, text) || !fOutIsJournal) tell(fOut, U("Információ"), text);
        break;
    }
    // Only an OK-only dialog gets mrOk. Any other button set gets mrNo, so a question is never
    // taken as yes.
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
    if (!LogRunMessage(TSyslogSeverity::Error, message) || !fErrIsJournal) tell(fErr, title, message);
    // The error ended the run: the window is not left open for anyone.
    if (fMainForm) fMainForm->Close();
}

}  // namespace qx
