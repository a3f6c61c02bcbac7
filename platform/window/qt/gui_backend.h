// The Qt Widgets backend of the window layer.
#pragma once

#include <map>
#include <memory>

#include "platform/window/window.h"

class QApplication;
class QWidget;

namespace qx {

class TGuiBackend : public TWindowBackend {
public:
    // Uses the process's QApplication, creating it (with argc and argv,
    // which must outlive the backend) when there is none.
    TGuiBackend(int& argc, char** argv);
    ~TGuiBackend() override;

    UString Name() const override { return u"gui"; }
    void CreateFormWindow(TForm& form) override;
    void DestroyFormWindow(TForm& form) override;
    void ControlChanged(TForm& form, TControl& control) override;
    void SetCursor(TForm& form, TCursor cursor) override;
    void CloseForm(TForm& form) override;
    void RunMainForm(TApplication& app, TForm& form) override;
    void ProcessMessages() override;
    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TModalResult defaultButton) override;
    void ShowException(UStringView title, UStringView message) override;
    void PumpWhileBusy() override;
    void ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid) override;

    // The window of a form, or null (for tests and diagnostics).
    QWidget* FormWidget(const TForm& form) const;

private:
    std::unique_ptr<QApplication> fOwnApp;
    struct Window;
    std::map<const TForm*, std::unique_ptr<Window>> fWindows;
};

}  // namespace qx
