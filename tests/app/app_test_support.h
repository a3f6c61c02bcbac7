// Helpers of the import's tests: the scripted user of the window layer, a
// command line, sample pages and whole-file access.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/main_frm.h"
#include "platform/files.h"
#include "platform/window/window.h"

namespace qx::testing {

struct ShownMessage {
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    TModalResult defaultButton;
    UString text;
};

// Plays the user: notes what the window shows and answers questions from a
// script (No when the script has run out).
class ScriptedUser : public TWindowBackend {
public:
    std::vector<ShownMessage> messages;
    std::vector<UString> errorReports;  // "title|message"
    // Everything in order: "Label4=...", "pump", "cursor=busy", "cursor=default",
    // "message", "close".
    std::vector<UString> events;
    std::deque<TModalResult> answers;
    // The result windows shown: "line" and the grid as text.
    struct ShownResult {
        UString line;
        UString grid;
    };
    std::vector<ShownResult> results;
    bool stayedOpen = false;
    TCursor cursor = TCursor::crDefault;

    UString Name() const override { return u"scripted"; }
    void CreateFormWindow(TForm&) override { fWindowCreated = true; }
    void DestroyFormWindow(TForm&) override {}
    void ControlChanged(TForm&, TControl& control) override
    {
        // Captions set while the form is being built are no status changes.
        if (fWindowCreated) events.push_back(control.Name() + u"=" + control.Caption());
    }
    void SetCursor(TForm&, TCursor c) override
    {
        cursor = c;
        events.push_back(c == TCursor::crHourGlass ? u"cursor=busy" : u"cursor=default");
    }
    void CloseForm(TForm&) override { events.push_back(u"close"); }
    void RunMainForm(TApplication&, TForm& form) override
    {
        form.DispatchActivate();
        if (!form.Closed()) {
            stayedOpen = true;
            form.MarkClosed();
        }
    }
    void ProcessMessages() override { events.push_back(u"pump"); }
    TModalResult MessageDlg(UStringView text, TMsgDlgType type, TMsgDlgButtons buttons,
                            TModalResult defaultButton) override
    {
        messages.push_back({type, buttons, defaultButton, UString(text)});
        events.push_back(u"message");
        if (buttons == TMsgDlgButtons::mbOK) return TModalResult::mrOk;
        if (answers.empty()) return TModalResult::mrNo;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowResultGrid(UStringView, UStringView line, const TResultGrid& grid) override
    {
        results.push_back({UString(line), ResultGridText(grid)});
    }
    void ShowException(UStringView title, UStringView message) override
    {
        errorReports.push_back(UString(title) + u"|" + UString(message));
        events.push_back(u"error report");
    }

private:
    bool fWindowCreated = false;
};

// Sets the process's command line for one test.
class CommandLineGuard {
public:
    explicit CommandLineGuard(std::vector<std::string> args) : fArgs(std::move(args))
    {
        fArgs.insert(fArgs.begin(), "tarvelo");
        for (auto& a : fArgs) fArgv.push_back(a.data());
        fArgv.push_back(nullptr);
        SetCommandLine(static_cast<int>(fArgs.size()), fArgv.data());
    }
    ~CommandLineGuard() { SetCommandLine(0, nullptr); }

private:
    std::vector<std::string> fArgs;
    std::vector<char*> fArgv;
};

inline std::string DataFile(const char* name)
{
    return ReadFileBytes(FromUtf8(std::string(TARVELO_SOURCE_DIR) + "/tests/app/data/" + name));
}

inline UString ReadUtf8(UStringView path) { return FromUtf8(ReadFileBytes(path)); }

// The grid of the sample pages (rows January to December).
inline THaviArak SampleGrid()
{
    return THaviArak{{{633, 0, 684, 645, 0, 386},
                      {638, 0, 689, 658, 0, 399},
                      {645, 0, 696, 656, 0, 396},
                      {631, 0, 682, 645, 0, 391},
                      {619, 0, 671, 628, 0, 390},
                      {601, 0, 653, 610, 0, 383},
                      {599, 0, 651, 593, 0, 366},
                      {603, 0, 655, 607, 0, 355},
                      {597, 0, 649, 617, 0, 352},
                      {600, 0, 652, 604, 0, 341},
                      {598, 0, 650, 603, 0, 338},
                      {587, 0, 639, 594, 0, 335}}};
}

// A page of the older layout: the table's lines between its start tag and
// "</table>", padded to at least `minLines` lines.
inline std::string StyledPage(const std::vector<std::string>& tableLines, int minLines = 60)
{
    std::vector<std::string> lines = {"<!DOCTYPE html>", "<html>", "<body>",
                                      "<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">"};
    lines.insert(lines.end(), tableLines.begin(), tableLines.end());
    lines.push_back("</table>");
    while (static_cast<int>(lines.size()) < minLines - 1) lines.push_back("<p>-</p>");
    lines.push_back("</body></html>");
    std::string page;
    for (const auto& l : lines) page += l + "\r\n";
    return page;
}

// A page of the newer layout: a script block, then the whole table on one
// line, then a script that starts with "(function".
inline std::string ScriptPage(const std::string& tableLine)
{
    return "<!DOCTYPE html>\n<html>\n<head>\n<script>\nvar dataLayer = [];\n</script>\n<div class=\"content\">" +
           tableLine + "</div>\n<script>(function(){ })();</script>\n</body>\n</html>\n";
}

}  // namespace qx::testing
