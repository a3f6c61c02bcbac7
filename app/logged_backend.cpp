#include "app/logged_backend.h"

#include "app/run_log.h"

namespace qx {

TLoggedBackend::TLoggedBackend(std::unique_ptr<TWindowBackend> inner) : fInner(std::move(inner))
{
    ResultWindowSeconds = fInner->ResultWindowSeconds;
    // A box of the inner layer closes when the run stops, as this one's.
    fInner->StopQuery = [this] { return StopQuery && StopQuery(); };
}

void TLoggedBackend::ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid)
{
    fInner->ResultWindowSeconds = ResultWindowSeconds;
    fInner->ShowResultGrid(title, line, grid);
}

TModalResult TLoggedBackend::MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                                        TModalResult defaultButton)
{
    if (type == TMsgDlgType::mtError) LogRunMessage(TSyslogSeverity::Error, text);
    return fInner->MessageDlg(text, type, buttons, defaultButton);
}

void TLoggedBackend::ShowException(UStringView title, UStringView message)
{
    LogRunMessage(TSyslogSeverity::Error, message);
    fInner->ShowException(title, message);
}

}  // namespace qx
