/*
 * Presents the system's forms and dialogs through Qt. Each TForm gets a FormWindow whose labels
 * and push buttons are kept in a map keyed by their TControl, so later caption and visibility
 * changes reach the right widget. RunMainForm runs a local event loop that ends when the window
 * closes, and the form's work starts from inside that loop. MessageDlg, ShowException and
 * ShowResultGrid are modal; a timer closes each of them once StopQuery reports a stop. The
 * constructor creates a QApplication only when none exists, and only then resets the C library's
 * locale categories.
 */
#include "platform/window/qt/gui_backend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <clocale>

namespace qx {

namespace {

// Passes the explicit length of the view, so the UTF-16 text need not be NUL-terminated.
QString qs(UStringView s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// The form's window: closing it (window manager, Escape or the program)
// marks the form closed and ends the loop that waits for it.
class FormWindow : public QWidget {
public:
    // A dialog whose title bar has no standard buttons; CreateFormWindow replaces these flags with
    // plain Qt::Dialog when the form asks for title-bar buttons.
    explicit FormWindow(TForm& form)
        : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), fForm(form)
    {}

    // Set by RunMainForm to quit its loop and cleared after it; while empty, a close only marks
    // the form closed.
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        // The form is marked closed before the callback runs, so the code that continues after the
        // loop already sees it closed.
        fForm.MarkClosed();
        if (onClosed) onClosed();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            // Escape goes through close(), so it takes the same closeEvent path as the window
            // manager's close.
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    TForm& fForm;
};

// Closes a waiting box or window at once when the program asks to stop (a
// signal, the main window's close or cancel button).
void closeOnStop(QDialog& dialog, const std::function<bool()>& stopQuery)
{
    if (!stopQuery) return;
    // The timer is a child of the dialog and is deleted with it, so the lambda's reference to the
    // dialog cannot outlive it; done(Rejected) ends the dialog's exec().
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, &dialog, [&dialog, stopQuery] {
        if (stopQuery()) dialog.done(QDialog::Rejected);
    });
    timer->start(100);
}

// Counts the result window's seconds down on its OK button and closes it
// at zero; a key pressed or a click in the window stops the count (the
// window then waits for OK).
class CloseCountdown : public QObject {
public:
    CloseCountdown(QDialog& dialog, QPushButton& ok, int seconds) : fDialog(dialog), fOk(ok), fLeft(seconds)
    {
        // With zero or fewer seconds there is no timer and no filter: the button keeps its plain
        // caption and the window waits for OK.
        if (fLeft <= 0) return;
        showLeft();
        QObject::connect(&fTimer, &QTimer::timeout, this, [this] {
            // With 3 seconds, the button shows 3 at once, then 2 after one second and 1 after two;
            // at the third tick fLeft reaches 0 and the dialog is accepted.
            if (--fLeft > 0) {
                showLeft();
                return;
            }
            stop();
            fDialog.accept();
        });
        fTimer.start(1000);
        // An application-wide filter sees input meant for any child widget before that widget
        // does; the destructor removes it, and the countdown object outlives exec() in
        // ShowResultGrid.
        qApp->installEventFilter(this);
    }
    ~CloseCountdown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool userInput = type == QEvent::KeyPress || type == QEvent::MouseButtonPress ||
                               type == QEvent::MouseButtonDblClick || type == QEvent::Wheel;
        if (userInput && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Only input to the dialog or its descendants stops the count. Returning false lets
            // every event go on to its target.
            if (widget == &fDialog || fDialog.isAncestorOf(widget)) stop();
        }
        return false;
    }

private:
    void showLeft() { fOk.setText(QStringLiteral("OK (%1 mp)").arg(fLeft)); }
    void stop()
    {
        // Repeated input after the first stop changes nothing.
        if (!fTimer.isActive()) return;
        fTimer.stop();
        fOk.setText(QStringLiteral("OK"));
    }

    QDialog& fDialog;
    QPushButton& fOk;
    int fLeft;
    QTimer fTimer;
};

void centre(QWidget& w)
{
    // Falls back to the primary screen for a widget not yet on one; with no screen at all the
    // position is left alone. The available geometry leaves out the desktop's panels.
    QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QSize size = w.frameGeometry().size();
    w.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

}  // namespace

// The controls' widgets are children of the FormWindow, so erasing a Window deletes them together
// with it.
struct TGuiBackend::Window {
    std::unique_ptr<FormWindow> widget;
    std::map<const TControl*, QWidget*> controls;
};

TGuiBackend::TGuiBackend(int& argc, char** argv)
{
    // A QApplication made by the host is used as it is and never reset here.
    if (!QApplication::instance()) {
        fOwnApp = std::make_unique<QApplication>(argc, argv);
        // Creating the application switches the C library to the user's
        // locale; the system formats numbers and dates by its own settings,
        // so the C library's number and time conventions go back to "C".
        std::setlocale(LC_NUMERIC, "C");
        std::setlocale(LC_TIME, "C");
        std::setlocale(LC_MONETARY, "C");
        std::setlocale(LC_COLLATE, "C");
    }
    // Closing a form or a dialog must not end the application; RunMainForm ends its own loop
    // instead.
    QApplication::setQuitOnLastWindowClosed(false);
}

TGuiBackend::~TGuiBackend()
{
    // The widgets go before the QApplication they belong to.
    fWindows.clear();
    fOwnApp.reset();
}

QWidget* TGuiBackend::FormWidget(const TForm& form) const
{
    auto it = fWindows.find(&form);
    return it == fWindows.end() ? nullptr : it->second->widget.get();
}

void TGuiBackend::CreateFormWindow(TForm& form)
{
    auto win = std::make_unique<Window>();
    win->widget = std::make_unique<FormWindow>(form);
    QWidget& w = *win->widget;
    w.setWindowTitle(qs(form.Caption));
    QFont font(qs(form.FontName));
    font.setPixelSize(form.FontHeight);
    w.setFont(font);
    w.setFixedSize(form.ClientWidth, form.ClientHeight);
    // Must come before the window is shown, because setWindowFlags hides a visible widget.
    if (form.TitleBarButtons) w.setWindowFlags(Qt::Dialog);
    for (const auto& c : form.Controls()) {
        QWidget* cw = nullptr;
        // Every kind other than Label becomes a push button.
        if (c->ControlKind() == TControl::Kind::Label) {
            auto* label = new QLabel(&w);
            label->setTextFormat(Qt::PlainText);
            label->setText(qs(c->Caption()));
            cw = label;
        } else {
            auto* button = new QPushButton(qs(c->Caption()), &w);
            TControl* control = c.get();
            TApplication* app = &form.Application();
            // The lambda keeps raw pointers, so the control and the application must outlive the
            // window. OnClick is read at click time, so a handler assigned later still counts.
            QObject::connect(button, &QPushButton::clicked, [app, control] {
                if (control->OnClick) app->Dispatch(control->OnClick);
            });
            cw = button;
        }
        cw->move(c->Left(), c->Top());
        // AutoSize fits the widget to its caption; otherwise the control's own width and height
        // are fixed.
        if (c->AutoSize())
            cw->adjustSize();
        else
            cw->setFixedSize(c->Width(), c->Height());
        cw->setVisible(c->Visible());
        win->controls[c.get()] = cw;
    }
    fWindows[&form] = std::move(win);
}

void TGuiBackend::DestroyFormWindow(TForm& form) { fWindows.erase(&form); }

void TGuiBackend::ControlChanged(TForm& form, TControl& control)
{
    auto it = fWindows.find(&form);
    // Nothing happens for a form without a window, or for a control added after CreateFormWindow
    // built the map; the position is not updated.
    if (it == fWindows.end()) return;
    auto ct = it->second->controls.find(&control);
    if (ct == it->second->controls.end()) return;
    QWidget* cw = ct->second;
    if (auto* label = dynamic_cast<QLabel*>(cw))
        label->setText(qs(control.Caption()));
    else if (auto* button = dynamic_cast<QPushButton*>(cw))
        button->setText(qs(control.Caption()));
    if (control.AutoSize()) cw->adjustSize();
    cw->setVisible(control.Visible());
}

void TGuiBackend::SetCursor(TForm& form, TCursor cursor)
{
    QWidget* w = FormWidget(form);
    if (!w) return;
    // Only the hourglass maps to a cursor; any other value returns the window to its inherited
    // cursor.
    if (cursor == TCursor::crHourGlass)
        w->setCursor(Qt::WaitCursor);
    else
        w->unsetCursor();
}

void TGuiBackend::CloseForm(TForm& form)
{
    // Runs through closeEvent, which marks the form closed and ends RunMainForm's loop.
    if (QWidget* w = FormWidget(form)) w->close();
}

void TGuiBackend::RunMainForm(TApplication& app, TForm& form)
{
    auto it = fWindows.find(&form);
    if (it == fWindows.end()) CreateFormWindow(form);
    FormWindow& w = *fWindows[&form]->widget;
    // A form closed before it is shown gets no window and no activation.
    if (form.Closed()) return;
    QEventLoop loop;
    // The loop is captured by reference, which is why the callback is cleared after exec()
    // returns.
    w.onClosed = [&loop] { loop.quit(); };
    w.show();
    centre(w);
    w.activateWindow();
    // The first activation starts the form's work, from inside the loop.
    QTimer::singleShot(0, &w, [&form] { form.DispatchActivate(); });
    loop.exec();
    w.onClosed = nullptr;
}

void TGuiBackend::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TModalResult TGuiBackend::MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                                     TModalResult defaultButton)
{
    QMessageBox box;
    box.setWindowTitle(qs(MsgDlgTypeTitle(type)));
    box.setTextFormat(Qt::PlainText);
    box.setText(qs(text));
    switch (type) {
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    }
    closeOnStop(box, StopQuery);
    if (buttons == TMsgDlgButtons::mbOK) {
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.exec();
        // A box closed by the stop timer, or closed in any way while a stop is wanted, reports
        // Cancel.
        return StopQuery && StopQuery() ? TModalResult::mrCancel : TModalResult::mrOk;
    }
    // Qt's own captions are English; the program speaks Hungarian.
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    yes->setText(QStringLiteral("&Igen"));
    QPushButton* no = box.addButton(QMessageBox::No);
    no->setText(QStringLiteral("&Nem"));
    QPushButton* yesToAll = nullptr;
    QPushButton* noToAll = nullptr;
    if (buttons == TMsgDlgButtons::mbYesNoAll) {
        yesToAll = box.addButton(QStringLiteral("Igen, &mindegyikre"), QMessageBox::YesRole);
        noToAll = box.addButton(QStringLiteral("Nem, mind&egyikre"), QMessageBox::NoRole);
    }
    // No is the default only for mrNo; any other defaultButton value makes Yes the default. Escape
    // always answers No.
    box.setDefaultButton(defaultButton == TModalResult::mrNo ? no : yes);
    box.setEscapeButton(no);
    box.exec();
    if (StopQuery && StopQuery()) return TModalResult::mrCancel;
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == yes) return TModalResult::mrYes;
    if (yesToAll && clicked == yesToAll) return TModalResult::mrYesToAll;
    if (noToAll && clicked == noToAll) return TModalResult::mrNoToAll;
    // Any other outcome, including a close without a clicked button, is No.
    return TModalResult::mrNo;
}

// Handles events for at most 50 ms per call, keeping the window responsive during long work.
void TGuiBackend::PumpWhileBusy() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

void TGuiBackend::ShowResultGrid(UStringView title, UStringView line, const TResultGrid& grid)
{
    QDialog dialog;
    dialog.setWindowTitle(qs(title));
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(qs(line), &dialog);
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);

    // The size comes from the headings; surplus cells are ignored and missing ones stay empty.
    const int rows = static_cast<int>(grid.rowHeadings.size());
    const int cols = static_cast<int>(grid.columns.size());
    auto* table = new QTableWidget(rows, cols, &dialog);
    table->setObjectName(QStringLiteral("resultGrid"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    QStringList columnHeadings;
    for (const auto& c : grid.columns) columnHeadings << qs(c);
    table->setHorizontalHeaderLabels(columnHeadings);
    QStringList rowHeadings;
    for (const auto& r : grid.rowHeadings) rowHeadings << qs(r);
    table->setVerticalHeaderLabels(rowHeadings);
    for (int r = 0; r < rows && r < static_cast<int>(grid.cells.size()); ++r) {
        const auto& row = grid.cells[static_cast<std::size_t>(r)];
        for (int c = 0; c < cols && c < static_cast<int>(row.size()); ++c) {
            const TResultCell& cell = row[static_cast<std::size_t>(c)];
            // The mark's sign follows the text, and the background colour repeats the mark.
            auto* item = new QTableWidgetItem(qs(cell.text + CellMarkSign(cell.mark)));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            switch (cell.mark) {
            case TCellMark::New: item->setBackground(QColor(0xc8, 0xf0, 0xc8)); break;
            case TCellMark::Replaced: item->setBackground(QColor(0xc8, 0xdc, 0xf8)); break;
            case TCellMark::KeptDiffering: item->setBackground(QColor(0xf8, 0xe0, 0xa8)); break;
            case TCellMark::None: break;
            }
            table->setItem(r, c, item);
        }
    }
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // Fixed only after the resize, so the widths measured from the content are kept.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The whole year at a glance: the table as large as its content (the
    // headers are not laid out before the dialog shows, so their size hints
    // count), no scroll bars.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a 40-pixel row header, a frame of 1 and three 50-pixel columns, the width is 40 + 2 +
    // 150 = 192.
    int width = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth();
    for (int c = 0; c < cols; ++c) width += table->columnWidth(c);
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < rows; ++r) height += table->rowHeight(r);
    table->setFixedSize(width, height);
    layout->addWidget(table);
    auto* legend = new QLabel(qs(CellMarkLegend()), &dialog);
    legend->setTextFormat(Qt::PlainText);
    layout->addWidget(legend);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    ok->setFocus();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    closeOnStop(dialog, StopQuery);
    // The host program waits for the exit code: nobody at the screen holds
    // the run's end for longer than the countdown.
    CloseCountdown countdown(dialog, *ok, ResultWindowSeconds);
    dialog.adjustSize();
    centre(dialog);
    // Ends with OK, the countdown, a stop or the window's close; the countdown is destroyed when
    // the function returns, removing its filter.
    dialog.exec();
}

void TGuiBackend::ShowException(UStringView title, UStringView message)
{
    QMessageBox box;
    box.setWindowTitle(qs(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(qs(message));
    box.setIcon(QMessageBox::Critical);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // OK is both default and escape, and a stop closes the box as well; nothing is reported back.
    closeOnStop(box, StopQuery);
    box.exec();
}

}  // namespace qx
