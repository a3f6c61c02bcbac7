// The window layer of an unattended run (--unattended): nobody is at the
// machine, so nothing is asked and nothing waits for a key. Errors go to
// standard error and the system log, other messages to standard output and
// the log; the status lines and the result go where the console puts them.
#pragma once

#include <iosfwd>
#include <memory>

#include "platform/window/window.h"

namespace qx {

class TUnattendedBackend : public TWindowBackend {
public:
    // `inner` shows the status and the result (the console).
    TUnattendedBackend(std::unique_ptr<TWindowBackend> inner, std::ostream& out, std::ostream& err);

    UString Name() const override { return fInner->Name(); }
    void CreateFormWindow(TForm& form) override { fInner->CreateFormWindow(form); }
    void DestroyFormWindow(TForm& form) override { fInner->DestroyFormWindow(form); }
    void ControlChanged(TForm& form, TControl& control) override { fInner->ControlChanged(form, control); }
    void SetCursor(TForm& form, TCursor cursor) override { fInner->SetCursor(form, cursor); }
    void CloseForm(TForm& form) override { fInner->CloseForm(form); }
    // The window closes when the run sequence ends, also after an error:
    // nobody is there to close it.
    void RunMainForm(TApplication& app, TForm& form) override;
    void ProcessMessages() override { fInner->ProcessMessages(); }
    void PumpWhileBusy() override { fInner->PumpWhileBusy(); }
    void ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid) override;

    // Written and logged, never asked: a question is answered No (keep
    // what is stored), whatever its default.
    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TModalResult defaultButton) override;
    void ShowException(UStringView title, UStringView message) override;

private:
    void tell(std::ostream& to, UStringView heading, UStringView text);

    std::unique_ptr<TWindowBackend> fInner;
    TForm* fMainForm = nullptr;
    std::ostream& fOut;
    std::ostream& fErr;
};

}  // namespace qx
