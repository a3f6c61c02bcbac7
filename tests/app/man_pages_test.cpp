// The manual pages of the commands (English and Hungarian) against the
// commands themselves: every option a command's --help names is in its
// page's synopsis and the synopsis names no option the command lacks. The
// commands come from the pages' folder and the options from the built
// programs, so a new option or command is checked without touching this
// test. The administrator's parts of tarvelo(1): its environment, logging
// and troubleshooting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/db_error_reason.h"
#include "platform/fbclient/fbclient.h"
#include "test_support/run_command.h"

namespace {

namespace fs = std::filesystem;

std::string ManDir() { return std::string(TARVELO_SOURCE_DIR) + "/packaging/man"; }
std::string Binary(const std::string& name) { return std::string(TARVELO_BINARY_DIR) + "/bin/" + name; }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The page's text with the escaped hyphens plain.
std::string PlainHyphens(std::string text)
{
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
    return text;
}

// One section of a page: from its ".SH" line to the next.
std::string Section(const std::string& page, const std::string& heading)
{
    const std::size_t start = page.find(".SH " + heading + "\n");
    if (start == std::string::npos) return {};
    const std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The long options named in the text, but --help and --version, which are
// told apart by the command-information tests.
std::set<std::string> Options(const std::string& text)
{
    static const std::regex option(R"((^|[^A-Za-z0-9-])(--[a-z0-9][a-z0-9-]*))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        if (name != "--help" && name != "--version") found.insert(name);
    }
    return found;
}

std::string Listed(const std::set<std::string>& names)
{
    std::string all;
    for (const std::string& n : names) all += n + " ";
    return all;
}

std::vector<std::string> Commands()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ManDir()))
        if (entry.path().extension() == ".1") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ManPages, EachSynopsisNamesTheOptionsOfItsCommand)
{
    const std::vector<std::string> commands = Commands();
    ASSERT_GE(commands.size(), 5u);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(fs::exists(Binary(command)));
        const auto help = qx_test::RunCommand(Binary(command), {"--help"}, "");
        const std::set<std::string> options = Options(help.out + help.err);
        for (const auto& [page, heading] :
             {std::pair<std::string, std::string>{ManDir() + "/" + command + ".1", "SYNOPSIS"},
              {ManDir() + "/hu/" + command + ".1", "ÁTTEKINTÉS"}}) {
            SCOPED_TRACE(page);
            const std::string synopsis = Section(PlainHyphens(ReadAll(page)), heading);
            ASSERT_FALSE(synopsis.empty());
            const std::set<std::string> named = Options(synopsis);
            std::set<std::string> missing, extra;
            for (const std::string& o : options)
                if (!named.contains(o)) missing.insert(o);
            for (const std::string& o : named)
                if (!options.contains(o)) extra.insert(o);
            EXPECT_TRUE(missing.empty()) << "not in the synopsis: " << Listed(missing);
            EXPECT_TRUE(extra.empty()) << "not an option of the command: " << Listed(extra);
        }
    }
}

// What an administrator looks up in tarvelo(1): the environment the
// program reads, where and how it logs, what its unattended exit codes
// mean, and the troubleshooting table the error boxes point to.
TEST(ManPages, TarveloTellsTheAdministratorsParts)
{
    struct Page {
        std::string path;
        std::string environment, logging, exitStatus, troubleshooting;
    };
    const Page pages[] = {
        {ManDir() + "/tarvelo.1", "ENVIRONMENT", "LOGGING", "EXIT STATUS", "TROUBLESHOOTING"},
        {ManDir() + "/hu/tarvelo.1", "KÖRNYEZET", "NAPLÓZÁS", "KILÉPÉSI KÓD", "HIBAELHÁRÍTÁS"},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.path);
        const std::string page = PlainHyphens(ReadAll(p.path));
        const std::string environment = Section(page, p.environment);
        for (const char* name : {"TARVELO_UI", "TARVELO_DB_ANSWER_TIMEOUT", "TARVELO_SYSLOG_SOCKET", "TMPDIR",
                                 "TARVELO_RESULT_WINDOW_SECONDS", "JOURNAL_STREAM"})
            EXPECT_NE(environment.find(name), std::string::npos) << name;
        const std::string logging = Section(page, p.logging);
        EXPECT_NE(logging.find("/dev/log"), std::string::npos);
        EXPECT_NE(logging.find("JOURNAL_STREAM"), std::string::npos);
        const std::string exitStatus = Section(page, p.exitStatus);
        EXPECT_NE(exitStatus.find("--unattended"), std::string::npos);
        for (const char* code : {".B 2\n", ".B 8\n", ".B 12\n"}) EXPECT_NE(exitStatus.find(code), std::string::npos);
        EXPECT_FALSE(Section(page, p.troubleshooting).empty());
        // The work files are in the run's own folder, not the current one.
        EXPECT_EQ(page.find("current folder"), std::string::npos);
        EXPECT_EQ(page.find("aktuális mappa"), std::string::npos);
    }
}

// The box of a missing right sends the administrator to the troubleshooting
// part of the manual page, and that part lists the rights the import needs.
TEST(ManPages, TheMissingRightBoxNamesAPartThatIsShipped)
{
    qx::EFbError e(u"no permission for SELECT access to TABLE UZAAR", 335544352, 0, "");
    e.Codes().assign({335544352});
    const std::string box =
        qx::ToUtf8(qx::DbErrorExplanation(e, {u"/adat/user.fdb", u"TARVELO", u"/etc/tarvelo/qwin2026.ini", false}));
    ASSERT_NE(box.find("„man tarvelo” kézikönyvoldal HIBAELHÁRÍTÁS része"), std::string::npos) << box;
    const std::string part = Section(PlainHyphens(ReadAll(ManDir() + "/hu/tarvelo.1")), "HIBAELHÁRÍTÁS");
    for (const char* grant :
         {"GRANT SELECT ON USERCNF TO USER", "GRANT SELECT ON UZA_APEH TO USER", "GRANT SELECT, UPDATE ON UZA TO USER",
          "GRANT SELECT, INSERT, UPDATE, DELETE ON UZAAR TO USER",
          "GRANT SELECT, INSERT, UPDATE, DELETE ON LOCKUSER TO USER", "GRANT SELECT, DELETE ON LOCK TO USER"})
        EXPECT_NE(part.find(grant), std::string::npos) << grant;
}

}  // namespace
