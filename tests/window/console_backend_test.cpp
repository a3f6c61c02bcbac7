/*
 * Checks TConsoleBackend, which runs TApplication dialogs and forms on text streams or a file
 * descriptor instead of windows. Message dialogs print "[kind]" and the text; questions print a
 * prompt and read one line per answer, asking again after an unknown answer. Run prints the form's
 * caption and visible captions, then waits for one line or the end of input. The tests also cover
 * backend choice by environment, stop requests and signals that end a wait, and the result grid's
 * text table.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/run_stop.h"
#include "platform/window/console_backend.h"

namespace qx {
namespace {

// A form whose activation runs a scripted body.
class ScriptForm : public TForm {
public:
    // Adds a visible label and a hidden button; the expected output shows only visible captions
    // being printed.
    ScriptForm(TApplication& app, std::function<void(ScriptForm&)> body) : TForm(app), fBody(std::move(body))
    {
        Caption = u"Ablak";
        status = AddControl<TLabel>(u"Status", 8, 8);
        status->SetCaption(u"Kezdet");
        hidden = AddControl<TButton>(u"Hidden", 8, 30, 75, 25);
        hidden->SetCaption(u"Rejtett");
        hidden->SetVisible(false);
    }
    TLabel* status;
    TButton* hidden;
    int activations = 0;

protected:
    // Counts activations so a test can check that the body ran only once.
    void FormActivate() override
    {
        ++activations;
        fBody(*this);
    }

private:
    std::function<void(ScriptForm&)> fBody;
};

// in and out are declared before app, so they are built before the backend takes them and outlive
// app on destruction.
struct ConsoleRun {
    std::istringstream in;
    std::ostringstream out;
    TApplication app;
    explicit ConsoleRun(const std::string& input) : in(input), app(std::make_unique<TConsoleBackend>(in, out))
    {
        // The title heads the report of an uncaught error.
        app.Title = U("Próba");
    }
};

TEST(ConsoleBackend, MessageBoxWritesItsKindThenTextWithLineBreaks)
{
    struct Case {
        TMsgDlgType type;
        const char* text;
        const char* expected;
    };
    // CRLF gives one line break, and a lone CR gives one too, so "\r\r" becomes two.
    const Case cases[] = {
        {TMsgDlgType::mtError, "A program csak az ROVA programból indítható!",
         "[Hiba]\nA program csak az ROVA programból indítható!\n"},
        {TMsgDlgType::mtInformation, "egy\r\n\r\nkettő", "[Információ]\negy\n\nkettő\n"},
        {TMsgDlgType::mtError, "egy\r\rkettő\nhárom", "[Hiba]\negy\n\nkettő\nhárom\n"},
    };
    for (const auto& c : cases) {
        ConsoleRun run("");
        EXPECT_EQ(run.app.MessageDlg(U(c.text), c.type), TModalResult::mrOk);
        EXPECT_EQ(run.out.str(), c.expected) << c.text;
    }
}

TEST(ConsoleBackend, YesNoQuestionIsYesOnlyForAnExplicitYes)
{
    struct Case {
        std::string input;
        TModalResult expected;
    };
    // Yes answers are matched whole, ignoring case and surrounding spaces; "igenis", an unknown
    // word, an empty line and the end of input all give No.
    const Case cases[] = {
        {"i\n", TModalResult::mrYes},     {"igen\n", TModalResult::mrYes},   {"Y\n", TModalResult::mrYes},
        {"YES\n", TModalResult::mrYes},   {" Igen \n", TModalResult::mrYes}, {"n\n", TModalResult::mrNo},
        {"nem\n", TModalResult::mrNo},    {"no\n", TModalResult::mrNo},      {"\n", TModalResult::mrNo},
        {"igenis\n", TModalResult::mrNo}, {"x\n", TModalResult::mrNo},       {"", TModalResult::mrNo},
    };
    for (const auto& c : cases) {
        ConsoleRun run(c.input);
        auto result = run.app.MessageDlg(U("Kívánja?"), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                                         TModalResult::mrYes);
        EXPECT_EQ(result, c.expected) << "input: '" << c.input << "'";
        // rfind at position 0 only checks that the output starts with the header.
        EXPECT_EQ(run.out.str().rfind("[Megerősítés]\nKívánja?\n", 0), 0u) << run.out.str();
    }
}

TEST(ConsoleBackend, QuestionsReadOneLineEach)
{
    ConsoleRun run("i\nn\n");
    EXPECT_EQ(run.app.MessageDlg(u"1", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo), TModalResult::mrYes);
    EXPECT_EQ(run.app.MessageDlg(u"2", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo), TModalResult::mrNo);
    // Each question uses one line, so the third reaches the end of input and gets No.
    EXPECT_EQ(run.app.MessageDlg(u"3", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo), TModalResult::mrNo);
}

TEST(ConsoleBackend, FormThatClosesItselfEndsWithoutReadingInput)
{
    ConsoleRun run("megmarad\n");
    ScriptForm form(run.app, [](ScriptForm& f) {
        f.status->SetCaption(U("Munka folyik..."));
        f.Close();
    });
    run.app.CreateForm(form);
    run.app.Run(form);
    EXPECT_TRUE(form.Closed());
    // The caption, the label, then its new caption; the form closed itself, so no line is read and
    // "megmarad" remains.
    EXPECT_EQ(run.out.str(), "Ablak\nKezdet\nMunka folyik...\n");
    std::string rest;
    std::getline(run.in, rest);
    EXPECT_EQ(rest, "megmarad");
}

TEST(ConsoleBackend, FormLeftOpenWaitsForOneLine)
{
    ConsoleRun run("\nmegmarad\n");
    ScriptForm form(run.app, [](ScriptForm&) {});
    run.app.CreateForm(form);
    // A form left open takes exactly one line, here an empty one, then closes without activating
    // again.
    run.app.Run(form);
    EXPECT_TRUE(form.Closed());
    EXPECT_EQ(form.activations, 1);
    std::string rest;
    std::getline(run.in, rest);
    EXPECT_EQ(rest, "megmarad");
}

TEST(ConsoleBackend, FormLeftOpenClosesAtEndOfInput)
{
    ConsoleRun run("");
    ScriptForm form(run.app, [](ScriptForm&) {});
    run.app.CreateForm(form);
    // With no input, reaching the end closes the form.
    run.app.Run(form);
    EXPECT_TRUE(form.Closed());
}

TEST(ConsoleBackend, UncaughtErrorGoesToTheDefaultReportAndTheWindowStaysOpen)
{
    ConsoleRun run("");
    bool after = false;
    ScriptForm form(run.app, [&](ScriptForm&) {
        throw Exception(U("Nem olvasható fájl"));
        after = true;
    });
    run.app.CreateForm(form);
    // Run catches the exception, prints it under the application title in brackets, keeps the
    // window open, and only the end of input closes it.
    run.app.Run(form);
    EXPECT_FALSE(after);
    const std::string out = run.out.str();
    EXPECT_NE(out.find("[Próba]\nNem olvasható fájl\n"), std::string::npos) << out;
    // The run did not close the window: the user did, by ending the input.
    EXPECT_NE(out.find("[Az ablak nyitva marad"), std::string::npos) << out;
}

// ---- backend choice -------------------------------------------------------

class EnvGuard {
public:
    // Only records the previous value; nothing changes until Set is called.
    explicit EnvGuard(const char* name) : fName(name)
    {
        if (const char* v = std::getenv(name)) fOld = v;
    }
    ~EnvGuard()
    {
        if (fOld)
            ::setenv(fName, fOld->c_str(), 1);
        else
            ::unsetenv(fName);
    }
    // nullptr unsets the variable, so absent and empty can be tested separately.
    void Set(const char* value)
    {
        if (value)
            ::setenv(fName, value, 1);
        else
            ::unsetenv(fName);
    }

private:
    const char* fName;
    std::optional<std::string> fOld;
};

TEST(WindowBackendChoice, FollowsTarveloUiThenTheDisplay)
{
    struct Case {
        const char* ui;
        const char* display;
        const char* wayland;
        TWindowBackendKind expected;
    };
    // "console" wins over DISPLAY, and "gui" in any case wins over everything; otherwise a
    // non-empty DISPLAY or WAYLAND_DISPLAY gives Gui, and empty strings count as absent.
    const Case cases[] = {
        {"console", ":0", nullptr, TWindowBackendKind::Console},
        {"GUI", nullptr, nullptr, TWindowBackendKind::Gui},
        {"gui", nullptr, nullptr, TWindowBackendKind::Gui},
        {nullptr, ":0", nullptr, TWindowBackendKind::Gui},
        {nullptr, nullptr, "wayland-0", TWindowBackendKind::Gui},
        {nullptr, "", "", TWindowBackendKind::Console},
        {nullptr, nullptr, nullptr, TWindowBackendKind::Console},
        {"other", nullptr, nullptr, TWindowBackendKind::Console},
        {"other", ":1", nullptr, TWindowBackendKind::Gui},
    };
    // Created before the loop, so all three variables are restored once the test ends.
    EnvGuard ui("TARVELO_UI"), display("DISPLAY"), wayland("WAYLAND_DISPLAY");
    for (const auto& c : cases) {
        ui.Set(c.ui);
        display.Set(c.display);
        wayland.Set(c.wayland);
        EXPECT_EQ(ChooseWindowBackendKind(), c.expected)
            << (c.ui ? c.ui : "-") << " " << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
    }
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// The prompt names the answer Enter gives; the answers for all come only
// with the buttons that offer them.
TEST(ConsoleBackend, QuestionPromptNamesTheEnterAnswerAndReadsTheAnswersForAll)
{
    struct Case {
        TMsgDlgButtons buttons;
        std::string input;
        TModalResult expected;
    };
    // Enter gives No even though mrYes is passed; the answers for all ("im", "nm" or the long
    // forms) are matched ignoring case and spaces.
    const Case cases[] = {
        {TMsgDlgButtons::mbYesNo, "\n", TModalResult::mrNo},
        {TMsgDlgButtons::mbYesNoAll, "\n", TModalResult::mrNo},
        {TMsgDlgButtons::mbYesNoAll, "i\n", TModalResult::mrYes},
        {TMsgDlgButtons::mbYesNoAll, "IM\n", TModalResult::mrYesToAll},
        {TMsgDlgButtons::mbYesNoAll, " igen, mindegyikre \n", TModalResult::mrYesToAll},
        {TMsgDlgButtons::mbYesNoAll, "nm\n", TModalResult::mrNoToAll},
        {TMsgDlgButtons::mbYesNoAll, "Nem, mindegyikre\n", TModalResult::mrNoToAll},
    };
    for (const auto& c : cases) {
        ConsoleRun run(c.input);
        EXPECT_EQ(run.app.MessageDlg(u"Kérdés", TMsgDlgType::mtConfirmation, c.buttons, TModalResult::mrYes),
                  c.expected)
            << c.input;
        // The prompt has no trailing newline and lists the answers for all only with mbYesNoAll.
        const std::string prompt =
            c.buttons == TMsgDlgButtons::mbYesNo
                ? "Igen (i) / Nem (n)? [Enter: Nem] "
                : "Igen (i) / Nem (n) / Igen, mindegyikre (im) / Nem, mindegyikre (nm)? [Enter: Nem] ";
        EXPECT_EQ(run.out.str(), "[Megerősítés]\nKérdés\n" + prompt) << c.input;
    }
}

TEST(ConsoleBackend, AnUnknownAnswerAsksAgain)
{
    struct Case {
        TMsgDlgButtons buttons;
        std::string input;
        TModalResult expected;
        int prompts;
    };
    // An unknown answer prints a notice with the line and prompts again; "im" is unknown without
    // mbYesNoAll, and the end of input after an unknown answer gives No.
    const Case cases[] = {
        {TMsgDlgButtons::mbYesNo, "x\ni\n", TModalResult::mrYes, 2},
        {TMsgDlgButtons::mbYesNo, "igenis\nx\nn\n", TModalResult::mrNo, 3},
        {TMsgDlgButtons::mbYesNo, "im\n\n", TModalResult::mrNo, 2},  // no answer for all here
        {TMsgDlgButtons::mbYesNoAll, "mindegyikre\nnm\n", TModalResult::mrNoToAll, 2},
        {TMsgDlgButtons::mbYesNo, "x\n", TModalResult::mrNo, 2},  // the end of input: No
    };
    for (const auto& c : cases) {
        ConsoleRun run(c.input);
        EXPECT_EQ(run.app.MessageDlg(u"Kérdés", TMsgDlgType::mtConfirmation, c.buttons, TModalResult::mrYes),
                  c.expected)
            << c.input;
        const std::string out = run.out.str();
        int prompts = 0;
        // ++at moves past each match so the same prompt is not counted twice.
        for (std::size_t at = 0; (at = out.find("[Enter: Nem] ", at)) != std::string::npos; ++at) ++prompts;
        EXPECT_EQ(prompts, c.prompts) << out;
        EXPECT_NE(out.find("[Enter: Nem] Ismeretlen válasz: " + c.input.substr(0, c.input.find('\n')) + ".\n"),
                  std::string::npos)
            << out;
    }
}

// Reading from a descriptor, a question waits for its line and ends at once
// when the run is asked to stop, the input still open.
TEST(ConsoleBackend, AStopRequestEndsTheWaitForAnAnswer)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::istringstream unused;
    std::ostringstream out;
    // With a descriptor given, answers are read from fds[0] and the stream is not used.
    TApplication app(std::make_unique<TConsoleBackend>(unused, out, fds[0]));
    bool stop = false;
    app.Backend().StopQuery = [&stop] { return stop; };
    // A line that arrives in two pieces is one answer.
    ASSERT_EQ(::write(fds[1], "ig", 2), 2);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        [[maybe_unused]] ssize_t n = ::write(fds[1], "en\n", 3);
    });
    EXPECT_EQ(app.MessageDlg(u"Első", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo), TModalResult::mrYes);
    writer.join();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    // StopQuery turns true while the wait is in progress, so the question ends with mrCancel even
    // though the pipe stays open.
    EXPECT_EQ(app.MessageDlg(u"Második", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo), TModalResult::mrCancel);
    stopper.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

// The signals' request reaches the wait through its descriptor.
TEST(ConsoleBackend, ASignalEndsTheWaitForAnAnswer)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::istringstream unused;
    std::ostringstream out;
    TApplication app(std::make_unique<TConsoleBackend>(unused, out, fds[0]));
    app.Backend().StopQuery = [] { return StopRequested(); };
    // Installed before the signal is sent, so SIGTERM sets the stop request instead of ending the
    // process.
    InstallStopSignals();
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(::getpid(), SIGTERM);
    });
    EXPECT_EQ(app.MessageDlg(u"Kérdés", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo), TModalResult::mrCancel);
    signaller.join();
    // The handled signal is recorded; clearing the request and uninstalling the handlers keep
    // later tests unaffected.
    EXPECT_EQ(StopSignal(), SIGTERM);
    ClearStopRequest();
    UninstallStopSignals();
    EXPECT_FALSE(StopRequested());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ConsoleBackend, ResultGridIsATextTableWithMarks)
{
    TResultGrid grid;
    grid.corner = u"2026";
    grid.columns = {u"Benzin 95", u"LPG"};
    grid.rowHeadings = {U("január"), U("február")};
    // Marks as traced in the expected table: New adds "+", Replaced "*", KeptDiffering "!", None
    // nothing; a legend line closes the table.
    grid.cells = {{{u"633", TCellMark::New}, {u"386", TCellMark::None}},
                  {{u"640.50", TCellMark::KeptDiffering}, {u"-", TCellMark::Replaced}}};
    ConsoleRun run("");
    run.app.Backend().ShowResultGrid(u"Ablak", U("Rögzített új árak: 1"), grid);
    EXPECT_EQ(run.out.str(), std::string("[Ablak]\nRögzített új árak: 1\n"
                                         "2026     Benzin 95   LPG\n"
                                         "január        633+  386\n"
                                         "február    640.50!    -*\n"
                                         "+ új ár, * lecserélt ár, ! megtartott eltérő ár\n"));
}

}  // namespace
}  // namespace qx
