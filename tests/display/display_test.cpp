// The real program on a real X server: a private Xvfb and session bus, the
// program started as ROVA starts it, its boxes read through Qt's own
// accessibility (AT-SPI, as a screen reader reads them) and answered with
// the keyboard through xdotool, as a user would. Every external wait is
// bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/window/window.h"
#include "test_support/child_process.h"
#include "test_support/loopback_server.h"
#include "test_support/program_child.h"

using namespace qx_e2e;
using qx::U;
using qx::UString;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a command with a time limit; its standard output, or nullopt when it
// failed or ran out of time.
std::optional<std::string> Command(std::vector<std::string> args, const std::string& display, int seconds = 60,
                                   const std::string& bus = "")
{
    qx_test::ChildSetup setup;
    setup.program = "timeout";
    setup.searchPath = true;
    setup.args = {std::to_string(seconds)};
    setup.args.insert(setup.args.end(), args.begin(), args.end());
    setup.env = {{"DISPLAY", display}, {"LC_ALL", "C.UTF-8"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    if (!bus.empty()) setup.env.back().second = bus;
    setup.in = qx_test::ChildStream::Inherit;
    setup.out = qx_test::ChildStream::Pipe;
    setup.err = qx_test::ChildStream::Inherit;
    qx_test::ChildProcess child(std::move(setup));
    child.Wait();
    if (child.ExitCode() != 0) return std::nullopt;
    return child.OutText();
}

// A server process for one test that reports on a pipe, once it serves,
// what to reach it by (Xvfb its display number, dbus-daemon its address).
class Server {
public:
    // `fdArg` in an argument is replaced by the pipe's descriptor number.
    Server(std::vector<std::string> args, const std::string& fdArg)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        for (auto& a : args)
            if (auto at = a.find(fdArg); at != std::string::npos) a.replace(at, fdArg.size(), std::to_string(fds[1]));
        qx_test::ChildSetup setup;
        setup.program = args.front();
        setup.searchPath = true;
        setup.args.assign(args.begin() + 1, args.end());
        setup.in = setup.out = setup.err = qx_test::ChildStream::Inherit;
        setup.keepFds = {fds[1]};
        setup.stopSignal = SIGTERM;
        fChild = std::make_unique<qx_test::ChildProcess>(std::move(setup));
        ::close(fds[1]);
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
            if (::poll(&p, 1, 1000) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        if (line.find('\n') != std::string::npos) fReport = line.substr(0, line.find('\n'));
    }
    // The first line the server reported; empty when it did not start.
    const std::string& Report() const { return fReport; }

private:
    std::unique_ptr<qx_test::ChildProcess> fChild;
    std::string fReport;
};

// The window whose name matches the pattern, waited for (bounded).
std::string WaitForWindow(const std::string& display, const std::string& pattern)
{
    auto id = Command({"xdotool", "search", "--sync", "--onlyvisible", "--name", pattern}, display);
    if (!id) return {};
    return id->substr(0, id->find('\n'));
}

// What assistive technology reads of the box of that title (bounded).
std::string ReadBox(const std::string& display, const std::string& bus, const std::string& title,
                    const std::string& part)
{
    return Command({"/usr/bin/python3", std::string(TARVELO_SOURCE_DIR) + "/tests/display/read_box.py", title, part},
                   display, 90, bus)
        .value_or("");
}

// Gives the box the keyboard focus and presses the keys, as a user would.
bool Press(const std::string& display, const std::string& window, const std::string& keys)
{
    return Command({"xdotool", "windowfocus", "--sync", window}, display, 30) &&
           Command({"xdotool", "key", "--clearmodifiers", keys}, display, 30);
}

// The whole screen as a PNG file; with `window` (an X window id as xdotool
// prints it) only that window's part of the screen.
bool SaveScreenshot(const std::string& display, const std::string& file, const std::string& window = "")
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                                          screen->height_in_pixels, ~0u),
                            nullptr);
    bool saved = false;
    QRect part(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (!window.empty()) {
        const xcb_window_t id = static_cast<xcb_window_t>(std::stoul(window));
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, screen->root, 0, 0), nullptr);
        if (g && t) part = QRect(t->dst_x, t->dst_y, g->width, g->height);
        free(g);
        free(t);
    }
    if (reply && reply->depth == 24) {
        QImage image(xcb_get_image_data(reply), screen->width_in_pixels, screen->height_in_pixels,
                     QImage::Format_RGB32);
        fs::create_directories(fs::path(file).parent_path());
        saved = image.copy(part).save(QString::fromStdString(file), "PNG");
    }
    free(reply);
    xcb_disconnect(c);
    return saved;
}

// Asks the window to close as a window manager's close button does (the
// WM_DELETE_WINDOW message of the window's protocols).
bool SendCloseRequest(const std::string& display, const std::string& window)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    const xcb_window_t id = static_cast<xcb_window_t>(std::stoul(window));
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    xcb_disconnect(c);
    return true;
}

const std::string kArtifacts = std::string(TARVELO_BINARY_DIR) + "/test-artifacts/display/";

class RealDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fX.Report().empty()) << "Xvfb did not start (scripts/install-deps.sh installs it)";
        ASSERT_FALSE(fBus.Report().empty()) << "dbus-daemon did not start";
        fDisplay = ":" + fX.Report();
        // The accessibility registry runs before the program starts.
        ASSERT_TRUE(
            Command({"/usr/bin/python3", std::string(TARVELO_SOURCE_DIR) + "/tests/display/read_box.py", "start"},
                    fDisplay, 60, fBus.Report()))
            << "no accessibility registry (scripts/install-deps.sh installs at-spi2-core and python3-pyatspi)";
        fs::copy_file(std::string(TARVELO_BINARY_DIR) + "/bin/" + qx::GuiModuleFileName,
                      fs::path(fProgram.ExePath()).parent_path() / qx::GuiModuleFileName);
    }

    // `env`: further environment entries of the run.
    std::unique_ptr<ProgramChild> Start(std::vector<std::string> args,
                                        std::vector<std::pair<std::string, const char*>> env = {})
    {
        env.insert(env.begin(), {{"DISPLAY", fDisplay.c_str()},
                                 {"DBUS_SESSION_BUS_ADDRESS", fBus.Report().c_str()},
                                 {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                 {"TARVELO_UI", nullptr},
                                 {"WAYLAND_DISPLAY", nullptr},
                                 {"QT_QPA_PLATFORM", nullptr},
                                 {"XDG_CONFIG_HOME", fProgram.WorkDir().c_str()}});
        return std::make_unique<ProgramChild>(fProgram.ExePath(), std::move(args), fProgram.WorkDir(), env);
    }

    Server fX{{"Xvfb", "-displayfd", "FD", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"}, "FD"};
    Server fBus{{"dbus-daemon", "--session", "--nofork", "--print-address=FD"}, "FD"};
    std::string fDisplay;
    ProgramFolder fProgram;
};

TEST_F(RealDisplay, StartUpErrorBoxClosesOnOkWithExitCodeZero)
{
    auto program = Start({});
    const std::string message = "A program csak az ROVA programból indítható!";
    EXPECT_EQ(ReadBox(fDisplay, fBus.Report(), "Hiba", message), "title: Hiba\ntext: " + message + "\nbutton: OK\n");
    const std::string box = WaitForWindow(fDisplay, "^Hiba$");
    ASSERT_FALSE(box.empty()) << "no box titled Hiba";
    EXPECT_EQ(Command({"xdotool", "getwindowname", box}, fDisplay), "Hiba\n");
    EXPECT_TRUE(SaveScreenshot(fDisplay, kArtifacts + "startup_error_box.png"));
    ASSERT_TRUE(Press(fDisplay, box, "Return"));
    EXPECT_EQ(program->Finish(), 0) << program->Output();
    EXPECT_EQ(program->Output().find("A grafikus"), std::string::npos) << program->Output();
}

// Two differing prices: March petrol is answered Nem, May LPG Igen (the
// default button, with Enter); only the second reaches the database.
TEST_F(RealDisplay, ReplaceQuestionShowsIgenNemAndTheAnswerReachesTheDatabase)
{
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    LoopbackServer server([&page](const HttpRequest&) {
        HttpAnswer answer;
        answer.body = page;
        answer.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
        return answer;
    });
    qx_test::FirebirdTestDb db;
    auto exec = [&db](const std::vector<UString>& statements) {
        qx::TFbConnection con;
        db.Apply(con);
        con.Open();
        ExecAll(con, statements);
        con.Close();
    };
    exec(DemoSchemaStatements());
    exec({u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(server.Url("/arak.html")) +
              u"')",
          U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, '2026-03-01', 640.5, 'KZ', "
            "'kézi', 'régi')"),
          U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (4, '2026-05-01', 380, 'KZ', 'kézi', "
            "'régi')")});
    fProgram.WriteSettings(EmbeddedLocalSettings());

    auto program = Start({qx::ToUtf8(db.DatabasePath()), "ROVA", "nem-ez-a-jelszo"});
    const std::string title = "Megerősítés";
    const std::string first = ReadBox(fDisplay, fBus.Report(), title, "Ólmozatlan Benzin ESZ-95 a 2026.03.01");
    EXPECT_NE(first.find("title: Megerősítés\ntext: Az alábbi üzemanyag típusnál: Ólmozatlan Benzin ESZ-95 a "
                         "2026.03.01 dátumhoz rögzített ár: 640.50 eltér a NAV által megadott ártól: 645.00"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Kívánja az NAV által megadott árat rögzíteni?"), std::string::npos) << first;
    // Two differing prices: the answers for all are offered beside Igen and Nem.
    for (const char* button :
         {"\nbutton: Igen\n", "\nbutton: Nem\n", "\nbutton: Igen, mindegyikre\n", "\nbutton: Nem, mindegyikre\n"})
        EXPECT_NE(first.find(button), std::string::npos) << button << first;
    std::string box = WaitForWindow(fDisplay, "^Meger.*s$");
    ASSERT_FALSE(box.empty()) << "no question box";
    EXPECT_TRUE(SaveScreenshot(fDisplay, kArtifacts + "replace_question_box.png"));
    EXPECT_TRUE(SaveScreenshot(fDisplay, kArtifacts + "question-box.png", box));
    ASSERT_TRUE(Press(fDisplay, box, "alt+n"));

    const std::string second = ReadBox(fDisplay, fBus.Report(), title, "LPG autógáz a 2026.05.01");
    EXPECT_NE(second.find("rögzített ár: 380.00 eltér a NAV által megadott ártól: 390.00"), std::string::npos)
        << second;
    box = WaitForWindow(fDisplay, "^Meger.*s$");
    ASSERT_FALSE(box.empty()) << "no second question box";
    ASSERT_TRUE(Press(fDisplay, box, "Return"));

    // The result window: the line over the year's grid; Enter closes it.
    const std::string result = ReadBox(fDisplay, fBus.Report(), "Eredmény", "Rögzített új árak");
    EXPECT_NE(result.find("text: Rögzített új árak: 46, lecserélt árak: 1, megtartott eltérő árak: 1.\n"),
              std::string::npos)
        << result;
    EXPECT_NE(result.find("button: OK"), std::string::npos) << result;
    const std::string resultWindow = WaitForWindow(fDisplay, "^Eredm.*ny$");
    ASSERT_FALSE(resultWindow.empty()) << "no result window";
    EXPECT_TRUE(SaveScreenshot(fDisplay, kArtifacts + "result_window.png"));
    EXPECT_TRUE(SaveScreenshot(fDisplay, kArtifacts + "result-window.png", resultWindow));
    ASSERT_TRUE(Press(fDisplay, resultWindow, "Return"));
    EXPECT_EQ(program->Finish(), 1) << program->Output();

    qx::TFbConnection con;
    db.Apply(con);
    con.Open();
    const auto rows = StoredPrices(con);
    con.Close();
    std::string march, may;
    for (const auto& row : rows) {
        if (row.uzaid == 1 && row.datum == "2026-03-01") march += row.uzaar + ";";
        if (row.uzaid == 4 && row.datum == "2026-05-01") may += row.uzaar + ";";
    }
    EXPECT_EQ(march, "640.50;");
    EXPECT_EQ(may, "390.00;");
}

// SIGTERM while the question is on screen, after the missing prices were
// committed: nobody may be at the screen, so no window waits; the result of
// what was committed goes to standard error before the stop message.
TEST_F(RealDisplay, ASignalAtTheQuestionPutsTheCommittedPricesOnRecordWithoutAWindow)
{
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    LoopbackServer server([&page](const HttpRequest&) {
        HttpAnswer answer;
        answer.body = page;
        return answer;
    });
    qx_test::FirebirdTestDb db;
    auto exec = [&db](const std::vector<UString>& statements) {
        qx::TFbConnection con;
        db.Apply(con);
        con.Open();
        ExecAll(con, statements);
        con.Close();
    };
    exec(DemoSchemaStatements());
    exec({u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(server.Url("/arak.html")) +
              u"')",
          U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, '2026-03-01', 640.5, 'KZ', "
            "'kézi', 'régi')")});
    fProgram.WriteSettings(EmbeddedLocalSettings());

    auto program = Start({qx::ToUtf8(db.DatabasePath()), "ROVA", "nem-ez-a-jelszo"});
    const std::string box = WaitForWindow(fDisplay, "^Meger.*s$");
    ASSERT_FALSE(box.empty()) << "no question box";
    ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
    EXPECT_EQ(program->Finish(), 0) << program->Output();
    const std::string& out = program->Output();
    const std::size_t result = out.find("Rögzített új árak: 47, lecserélt árak: 0, megtartott eltérő árak: 0.");
    ASSERT_NE(result, std::string::npos) << out;
    EXPECT_LT(result, out.find("A futás megszakadt; a már rögzített árak megmaradtak.")) << out;

    qx::TFbConnection con;
    db.Apply(con);
    con.Open();
    EXPECT_EQ(StoredPrices(con).size(), 48u);
    con.Close();
}

// The status window while the page is on its way: the address and the
// current step (the server holds its answer until the picture is taken).
TEST_F(RealDisplay, StatusWindowShowsTheAddressAndTheStep)
{
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LoopbackServer server([&page, released](const HttpRequest&) {
        released.wait_for(std::chrono::seconds(60));
        HttpAnswer answer;
        answer.body = page;
        answer.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
        return answer;
    });
    qx_test::FirebirdTestDb db;
    qx::TFbConnection con;
    db.Apply(con);
    con.Open();
    ExecAll(con, DemoSchemaStatements());
    ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" +
                  qx::FromUtf8(server.Url("/nav_arak_2026.html")) + u"')"});
    con.Close();
    fProgram.WriteSettings(EmbeddedLocalSettings());

    auto program = Start({qx::ToUtf8(db.DatabasePath()), "ROVA", "nem-ez-a-jelszo"});
    const std::string window = WaitForWindow(fDisplay, "^NAV .*let.*$");
    ASSERT_FALSE(window.empty()) << "no status window";
    // The download has begun once the server holds the request.
    for (int i = 0; i < 600 && server.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.Requests().size(), 1u);
    // Time for the window to paint its new step.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(SaveScreenshot(fDisplay, kArtifacts + "status-window.png", window));
    release.set_value();
    // The run ends with its result window; Enter closes it.
    const std::string resultWindow = WaitForWindow(fDisplay, "^Eredm.*ny$");
    ASSERT_FALSE(resultWindow.empty()) << "no result window";
    ASSERT_TRUE(Press(fDisplay, resultWindow, "Return"));
    EXPECT_EQ(program->Finish(), 1) << program->Output();
}

// ROVA waits for the exit code: the result window closes by itself when its
// countdown (the time left on its OK button; shortened for the test) runs
// out. A key pressed in it stops the countdown; OK then closes it.
TEST_F(RealDisplay, TheResultWindowClosesByItselfUnlessAKeyStopsTheCountdown)
{
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    LoopbackServer server([&page](const HttpRequest&) {
        HttpAnswer answer;
        answer.body = page;
        answer.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
        return answer;
    });
    qx_test::FirebirdTestDb db;
    qx::TFbConnection con;
    db.Apply(con);
    con.Open();
    ExecAll(con, DemoSchemaStatements());
    ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" +
                  qx::FromUtf8(server.Url("/arak.html")) + u"')"});
    con.Close();
    fProgram.WriteSettings(EmbeddedLocalSettings());
    const std::vector<std::string> args = {qx::ToUtf8(db.DatabasePath()), "ROVA", "nem-ez-a-jelszo"};

    // Nobody at the screen: the window counts down and closes, the run ends
    // with its exit code.
    auto program = Start(args, {{"TARVELO_RESULT_WINDOW_SECONDS", "8"}});
    const std::string counting = ReadBox(fDisplay, fBus.Report(), "Eredmény", "Rögzített új árak");
    ASSERT_NE(counting.find("\nbutton: OK ("), std::string::npos) << counting;
    EXPECT_NE(counting.find(" mp)\n"), std::string::npos) << counting;
    EXPECT_EQ(program->Finish(), 1) << program->Output();

    // A key stops the countdown: the button shows OK alone and the window
    // stays past the countdown's end until OK closes it.
    program = Start(args, {{"TARVELO_RESULT_WINDOW_SECONDS", "8"}});
    const std::string window = WaitForWindow(fDisplay, "^Eredm.*ny$");
    ASSERT_FALSE(window.empty()) << "no result window";
    ASSERT_TRUE(Press(fDisplay, window, "shift"));
    const std::string stopped = ReadBox(fDisplay, fBus.Report(), "Eredmény", "Minden ár naprakész");
    EXPECT_NE(stopped.find("\nbutton: OK\n"), std::string::npos) << stopped;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_TRUE(Command({"xdotool", "search", "--onlyvisible", "--name", "^Eredm.*ny$"}, fDisplay))
        << "the result window closed although a key stopped its countdown";
    ASSERT_TRUE(Press(fDisplay, window, "Return"));
    EXPECT_EQ(program->Finish(), 1) << program->Output();
}

// While the page's server says nothing, the status window stays responsive:
// its "Mégse" button, its close button (the window manager's close request)
// and SIGTERM each stop the run; the program tells so and ends with exit
// code 0.
TEST_F(RealDisplay, AStalledDownloadIsStoppedByMegseTheCloseButtonOrASignal)
{
    qx_test::FirebirdTestDb db;
    {
        qx::TFbConnection con;
        db.Apply(con);
        con.Open();
        ExecAll(con, DemoSchemaStatements());
        con.Close();
    }
    fProgram.WriteSettings(EmbeddedLocalSettings());
    const std::string message = "A futás megszakadt; a már rögzített árak megmaradtak.";
    for (const std::string how : {"Mégse", "close", "SIGTERM"}) {
        SCOPED_TRACE(how);
        // A server of its own for each run: it serves one connection at a
        // time, and the stalled one of the run before may still be open.
        LoopbackServer server([](const HttpRequest&) {
            HttpAnswer answer;
            answer.hang = true;
            return answer;
        });
        {
            qx::TFbConnection con;
            db.Apply(con);
            con.Open();
            ExecAll(con, {u"UPDATE OR INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" +
                          qx::FromUtf8(server.Url("/arak.html")) + u"') MATCHING (NEV)"});
            con.Close();
        }
        auto program = Start({qx::ToUtf8(db.DatabasePath()), "ROVA", "nem-ez-a-jelszo"});
        const std::string window = WaitForWindow(fDisplay, "^NAV .*zemanyag.*let");
        ASSERT_FALSE(window.empty()) << "no status window";
        // The download is under way once the server holds the request (a
        // stop before it, during the connect, ends the run without a box).
        for (int i = 0; i < 600 && server.Requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_FALSE(server.Requests().empty()) << "the download did not start";
        // Time for the window to paint its step.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (how == "Mégse") {
            EXPECT_TRUE(SaveScreenshot(fDisplay, kArtifacts + "status_window.png"));
            ASSERT_TRUE(Command({"xdotool", "mousemove", "--window", window, "496", "62", "click", "1"}, fDisplay, 30));
        } else if (how == "close") {
            // The request again while no box shows: under load the first
            // may reach the window before it listens for it.
            bool boxShown = false;
            for (int i = 0; i < 6 && !boxShown; ++i) {
                ASSERT_TRUE(SendCloseRequest(fDisplay, window));
                for (int j = 0; j < 20 && !boxShown; ++j) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    boxShown =
                        Command({"xdotool", "search", "--onlyvisible", "--name", "^Inform"}, fDisplay, 5).has_value();
                }
            }
        } else {
            ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
        }
        if (how != "SIGTERM") {
            // The user who stopped it reads why in a box.
            const std::string box = ReadBox(fDisplay, fBus.Report(), "Információ", message);
            EXPECT_NE(box.find("text: " + message), std::string::npos) << box;
            const std::string boxWindow = WaitForWindow(fDisplay, "^Inform");
            ASSERT_FALSE(boxWindow.empty()) << "no box";
            ASSERT_TRUE(Press(fDisplay, boxWindow, "Return"));
        }
        EXPECT_EQ(program->Finish(), 0) << program->Output();
        if (how == "SIGTERM") {
            EXPECT_NE(program->Output().find(message), std::string::npos) << program->Output();
        }
    }
}

}  // namespace
