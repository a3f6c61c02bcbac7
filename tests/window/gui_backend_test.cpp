// The Qt backend on Qt's offscreen platform; the user's clicks are scripted.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "platform/window/qt/gui_backend.h"

namespace qx {
namespace {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Waits for the next modal message box, notes what it shows and presses a
// button: the one `choose` returns (null: the default button).
void ScriptNextBox(SeenBox& seen, std::function<QAbstractButton*(QMessageBox&)> choose = {})
{
    // The timer is started before the caller opens the modal box. Each 5 ms tick checks from
    // inside the box's own modal loop whether the box is up yet.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, choose] {
        // Another modal widget, or a box not yet shown, is skipped so the next tick looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Polling stops before the click so no later tick inspects the same box again. The timer
        // has no parent and is disposed of with deleteLater.
        timer->stop();
        timer->deleteLater();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // Buttons are recorded in the order QMessageBox lists them, which is what the exact list
        // comparisons in the tests check.
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text();
        // `seen` is captured by reference, so it must outlive the box; each test keeps it on its
        // stack until Run returns.
        QAbstractButton* pressed = choose ? choose(*box) : nullptr;
        if (!pressed) pressed = box->defaultButton();
        pressed->click();
    });
    timer->start();
}

// Builds a TApplication on a TGuiBackend and sets the application title that the uncaught-error
// report is expected to show.
class GuiBackendTest : public ::testing::Test {
protected:
    // Runs before any fixture is constructed, so the Qt platform is chosen before the backend
    // creates its application object.
    static void SetUpTestSuite() { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }

    // Members are initialised in declaration order, so argc and argv exist before `app` receives
    // them.
    GuiBackendTest() : app(std::make_unique<TGuiBackend>(argc, argv)) { app.Title = U("NAV üzemanyagár netupdate"); }
    // The cast relies on app.Backend() being the TGuiBackend handed to the constructor.
    TGuiBackend& gui() { return static_cast<TGuiBackend&>(app.Backend()); }

    int argc = 1;
    // A writable array, because argv entries must be char* rather than string literals.
    char arg0[16] = "test_window";
    char* argv[2] = {arg0, nullptr};
    TApplication app;
};

// A 542×105 form with one label and one hidden button. The test body is run from the FormActivate
// override.
class StatusForm : public TForm {
public:
    StatusForm(TApplication& app, std::function<void(StatusForm&)> body) : TForm(app), fBody(std::move(body))
    {
        Caption = U("NAV üzemanyagár letöltő");
        ClientWidth = 542;
        ClientHeight = 105;
        step = AddControl<TLabel>(u"Label4", 8, 76, 516, 14, false);
        hidden = AddControl<TButton>(u"Button1", 192, 48, 75, 25);
        // Hidden after creation, so the test can check that visibility reaches the widget.
        hidden->SetVisible(false);
    }
    TLabel* step;
    TButton* hidden;

protected:
    // The body runs when TForm calls FormActivate, which the tests expect to happen during Run,
    // inside its event loop.
    void FormActivate() override { fBody(*this); }

private:
    std::function<void(StatusForm&)> fBody;
};

TEST_F(GuiBackendTest, StatusWindowShowsItsLabelsAndCursorAndCloses)
{
    bool busyCursorSeen = false;
    QString shownStep;
    QSize size;
    QString title;
    bool buttonHidden = false;
    StatusForm form(app, [&](StatusForm& f) {
        f.SetCursor(TCursor::crHourGlass);
        f.step->SetCaption(U("Adatok letöltése..."));
        // Lets pending events reach the widget before its cursor, label and size are read.
        app.ProcessMessages();
        QWidget* w = gui().FormWidget(f);
        busyCursorSeen = w->cursor().shape() == Qt::WaitCursor;
        // The form holds one label, so the last label text found is the step caption.
        for (auto* label : w->findChildren<QLabel*>()) shownStep = label->text();
        // findChild returns the form's only push button, the hidden one.
        buttonHidden = !w->findChild<QPushButton*>()->isVisible();
        size = w->size();
        title = w->windowTitle();
        f.SetCursor(TCursor::crDefault);
        f.Close();
    });
    app.CreateForm(form);
    app.Run(form);
    EXPECT_TRUE(form.Closed());
    EXPECT_TRUE(busyCursorSeen);
    EXPECT_EQ(shownStep, QString::fromUtf8("Adatok letöltése..."));
    EXPECT_TRUE(buttonHidden);
    EXPECT_EQ(size, QSize(542, 105));
    EXPECT_EQ(title, QString::fromUtf8("NAV üzemanyagár letöltő"));
}

// The first box is answered with its default button and the second with No. This checks both the
// returned result and the localized title, icon and buttons.
TEST_F(GuiBackendTest, YesNoBoxHasYesAsDefaultAndReturnsThePressedButton)
{
    SeenBox first, second;
    TModalResult byDefault = TModalResult::mrNone, byNo = TModalResult::mrNone;
    StatusForm form(app, [&](StatusForm& f) {
        // Scripting must precede MessageDlg, which does not return until a button is pressed.
        ScriptNextBox(first);
        byDefault = app.MessageDlg(U("Kívánja az NAV által megadott árat rögzíteni?"), TMsgDlgType::mtConfirmation,
                                   TMsgDlgButtons::mbYesNo, TModalResult::mrYes);
        ScriptNextBox(second, [](QMessageBox& box) { return box.button(QMessageBox::No); });
        byNo = app.MessageDlg(u"?", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo, TModalResult::mrYes);
        f.Close();
    });
    app.CreateForm(form);
    app.Run(form);
    EXPECT_EQ(byDefault, TModalResult::mrYes);
    EXPECT_EQ(byNo, TModalResult::mrNo);
    EXPECT_EQ(first.icon, QMessageBox::Question);
    EXPECT_EQ(first.title, QString::fromUtf8("Megerősítés"));
    EXPECT_EQ(first.text, QString::fromUtf8("Kívánja az NAV által megadott árat rögzíteni?"));
    EXPECT_EQ(first.buttons, (QStringList{QStringLiteral("&Igen"), QStringLiteral("&Nem")}));
    EXPECT_EQ(first.defaultButton, QStringLiteral("&Igen"));
}

// The body throws instead of closing. Run is expected to report the error in a critical box under
// the application title and to leave the form open.
TEST_F(GuiBackendTest, UncaughtErrorIsReportedUnderTheTitleAndTheWindowStaysOpen)
{
    SeenBox report;
    bool closedByRun = false;
    StatusForm form(app, [&](StatusForm& f) {
        ScriptNextBox(report);
        throw Exception(U("Hibás fájl"));
    });
    app.CreateForm(form);
    // After the report the window is still open; the user closes it with Escape.
    QTimer::singleShot(0, [&] {
        // The poll waits for two things: the report has been recorded, and no modal widget
        // remains, meaning the box is closed.
        QTimer* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (report.text.isEmpty() || QApplication::activeModalWidget()) return;
            poll->stop();
            poll->deleteLater();
            // The form's state right after the report is saved before Escape closes it.
            closedByRun = form.Closed();
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers the key synchronously to the form's widget.
            QCoreApplication::sendEvent(gui().FormWidget(form), &esc);
        });
        poll->start();
    });
    app.Run(form);
    EXPECT_EQ(report.title, QString::fromUtf8("NAV üzemanyagár netupdate"));
    EXPECT_EQ(report.text, QString::fromUtf8("Hibás fájl"));
    EXPECT_EQ(report.icon, QMessageBox::Critical);
    EXPECT_FALSE(closedByRun);
    EXPECT_TRUE(form.Closed());
}

// MessageDlg with only text and type gives an OK-only box, and pressing its default button returns
// mrOk.
TEST_F(GuiBackendTest, ErrorBoxHasOnlyOk)
{
    SeenBox seen;
    StatusForm form(app, [&](StatusForm& f) {
        ScriptNextBox(seen);
        EXPECT_EQ(app.MessageDlg(U("A program nem megfelő paraméterekkel lett indítva!"), TMsgDlgType::mtError),
                  TModalResult::mrOk);
        f.Close();
    });
    app.CreateForm(form);
    app.Run(form);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons.size(), 1);
    EXPECT_EQ(seen.title, QString::fromUtf8("Hiba"));
}

}  // namespace
}  // namespace qx
