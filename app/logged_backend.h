// A window layer that puts the run's errors in the system log, one record
// per message with the database, and leaves showing them to the layer it
// wraps (the window or the console of a run somebody watches).
#pragma once

#include <memory>

#include "platform/window/window.h"

namespace qx {

class TLoggedBackend : public TWindowBackend {
public:
    explicit TLoggedBackend(std::unique_ptr<TWindowBackend> inner);

    UString Name() const override { return fInner->Name(); }
    void CreateFormWindow(TForm& form) override { fInner->CreateFormWindow(form); }
    void DestroyFormWindow(TForm& form) override { fInner->DestroyFormWindow(form); }
    void ControlChanged(TForm& form, TControl& control) override { fInner->ControlChanged(form, control); }
    void SetCursor(TForm& form, TCursor cursor) override { fInner->SetCursor(form, cursor); }
    void CloseForm(TForm& form) override { fInner->CloseForm(form); }
    void RunMainForm(TApplication& app, TForm& form) override { fInner->RunMainForm(app, form); }
    void ProcessMessages() override { fInner->ProcessMessages(); }
    void PumpWhileBusy() override { fInner->PumpWhileBusy(); }
    void ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid) override;

    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TModalResult defaultButton) override;
    void ShowException(UStringView title, UStringView message) override;

protected:
    std::unique_ptr<TWindowBackend> fInner;
};

}  // namespace qx
