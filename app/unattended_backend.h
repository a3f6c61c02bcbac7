// The window layer of an unattended run (--unattended): nobody is at the
// machine, so nothing is asked and nothing waits for a key. Errors go to
// standard error and the system log, other messages to standard output and
// the log; the status lines and the result go where the console puts them.
// A stream that is the service's journal (`outIsJournal`, `errIsJournal`)
// does not get a message the log took: the journal has it once.
#pragma once

#include <iosfwd>
#include <memory>

#include "app/logged_backend.h"

namespace qx {

class TUnattendedBackend : public TLoggedBackend {
public:
    // `inner` shows the status and the result (the console).
    TUnattendedBackend(std::unique_ptr<TWindowBackend> inner, std::ostream& out, std::ostream& err,
                       bool outIsJournal = false, bool errIsJournal = false);

    // The window closes when the run sequence ends, also after an error:
    // nobody is there to close it.
    void RunMainForm(TApplication& app, TForm& form) override;

    // Written and logged, never asked: a question is answered No (keep
    // what is stored), whatever its default.
    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TModalResult defaultButton) override;
    void ShowException(UStringView title, UStringView message) override;

private:
    void tell(std::ostream& to, UStringView heading, UStringView text);

    TForm* fMainForm = nullptr;
    std::ostream& fOut;
    std::ostream& fErr;
    bool fOutIsJournal;
    bool fErrIsJournal;
};

}  // namespace qx
