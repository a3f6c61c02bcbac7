#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "platform/window/console_backend.h"

namespace qx {
namespace {

// A form whose activation runs a scripted body.
class ScriptForm : public TForm {
public:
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
    void FormActivate() override
    {
        ++activations;
        fBody(*this);
    }

private:
    std::function<void(ScriptForm&)> fBody;
};

struct ConsoleRun {
    std::istringstream in;
    std::ostringstream out;
    TApplication app;
    explicit ConsoleRun(const std::string& input)
        : in(input), app(std::make_unique<TConsoleBackend>(in, out))
    {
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
    const Case cases[] = {
        {"i\n", TModalResult::mrYes},       {"igen\n", TModalResult::mrYes},  {"Y\n", TModalResult::mrYes},
        {"YES\n", TModalResult::mrYes},     {" Igen \n", TModalResult::mrYes}, {"n\n", TModalResult::mrNo},
        {"nem\n", TModalResult::mrNo},      {"no\n", TModalResult::mrNo},     {"\n", TModalResult::mrNo},
        {"igenis\n", TModalResult::mrNo},   {"x\n", TModalResult::mrNo},      {"", TModalResult::mrNo},
    };
    for (const auto& c : cases) {
        ConsoleRun run(c.input);
        auto result = run.app.MessageDlg(U("Kívánja?"), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                                         TModalResult::mrYes);
        EXPECT_EQ(result, c.expected) << "input: '" << c.input << "'";
        EXPECT_EQ(run.out.str().rfind("[Megerősítés]\nKívánja?\n", 0), 0u) << run.out.str();
    }
}

TEST(ConsoleBackend, QuestionsReadOneLineEach)
{
    ConsoleRun run("i\nn\n");
    EXPECT_EQ(run.app.MessageDlg(u"1", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo), TModalResult::mrYes);
    EXPECT_EQ(run.app.MessageDlg(u"2", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo), TModalResult::mrNo);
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
