// Helpers of the import's end-to-end tests: the demo firm's database, a
// copy of the program with its settings file, a run of it with scripted
// answers, and the stored prices read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/fbclient/fbclient.h"
#include "platform/files.h"
#include "settings/qwin_settings.h"
#include "test_support/child_process.h"
#include "test_support/embedded_settings.h"
#include "test_support/firebird_test_db.h"
#include "test_support/loopback_server.h"
#include "test_support/temp_dir.h"

namespace qx_e2e {

using qx::UString;

inline std::string SourceFile(const std::string& relative) { return std::string(TARVELO_SOURCE_DIR) + "/" + relative; }

// The price page's server of the run tests: `page` at /arak.html (after
// `delayMs`), 404 for any other address.
inline HttpAnswer PricePageAnswer(const HttpRequest& request, const std::string& page, int delayMs = 0)
{
    HttpAnswer answer;
    if (request.target == "/arak.html") {
        answer.body = page;
        answer.delayMs = delayMs;
        answer.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    } else {
        answer.status = 404;
        answer.reason = "Not Found";
    }
    return answer;
}

// The statements of the demo database script, without its CREATE DATABASE,
// SET and COMMIT lines (the fixture makes the database itself).
inline std::vector<UString> DemoSchemaStatements()
{
    const UString script = qx::FromUtf8(qx::ReadFileBytes(qx::FromUtf8(SourceFile("data/demo/create_demo_db.sql"))));
    std::vector<UString> statements;
    UString current;
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t end = script.find(u'\n', start);
        UString line = qx::Trim(script.substr(start, end == UString::npos ? UString::npos : end - start));
        start = end == UString::npos ? script.size() + 1 : end + 1;
        if (line.empty() || line.starts_with(u"--")) continue;
        current += (current.empty() ? u"" : u"\n") + line;
        if (line.back() != u';') continue;
        current.pop_back();
        const UString upper = qx::UpperCase(current);
        if (!upper.starts_with(u"SET ") && !upper.starts_with(u"CREATE DATABASE") && upper != u"COMMIT")
            statements.push_back(current);
        current.clear();
    }
    return statements;
}

// Runs statements one by one, each committed, on an open connection.
inline void ExecAll(qx::TFbConnection& con, const std::vector<UString>& statements)
{
    for (const auto& s : statements) con.ExecSQL(s);
}

// One stored price row, as text for comparison.
struct PriceRow {
    int uzaid;
    std::string datum;  // yyyy-mm-dd
    std::string uzaar;  // two decimals
    std::string jelleg, uzanev, megj;
    bool operator==(const PriceRow&) const = default;
};

inline void PrintTo(const PriceRow& r, std::ostream* os)
{
    *os << r.uzaid << " " << r.datum << " " << r.uzaar << " '" << r.jelleg << "' '" << r.uzanev << "' '" << r.megj
        << "'";
}

// Every UZAAR row, ordered by fuel type, date and price.
inline std::vector<PriceRow> StoredPrices(qx::TFbConnection& con)
{
    std::vector<PriceRow> rows;
    qx::TFbQuery q(&con);
    q.SQL().SetText(
        u"SELECT UZAID, EXTRACT(YEAR FROM DATUM), EXTRACT(MONTH FROM DATUM), EXTRACT(DAY FROM DATUM), "
        u"CAST(UZAAR AS VARCHAR(20)), JELLEG, UZANEV, MEGJ FROM UZAAR ORDER BY UZAID, DATUM, UZAAR");
    q.Open();
    while (!q.Eof()) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", q.Fields(1)->AsInteger(), q.Fields(2)->AsInteger(),
                      q.Fields(3)->AsInteger());
        rows.push_back({q.Fields(0)->AsInteger(), date, qx::ToUtf8(q.Fields(4)->AsString()),
                        qx::ToUtf8(q.Fields(5)->AsString()), qx::ToUtf8(q.Fields(6)->AsString()),
                        qx::ToUtf8(q.Fields(7)->AsString())});
        q.Next();
    }
    q.Close();
    return rows;
}

inline int CountOf(qx::TFbConnection& con, qx::UStringView sql)
{
    qx::TFbQuery q(&con);
    q.SQL().SetText(sql);
    q.Open();
    const int n = q.Fields(0)->AsInteger();
    q.Close();
    return n;
}

// The grid of the sample pages, January first: petrol, mixture, diesel, LPG.
struct MonthPrices {
    int petrol, mixture, diesel, lpg;
};
inline const MonthPrices SampleMonths[12] = {
    {633, 684, 645, 386}, {638, 689, 658, 399}, {645, 696, 656, 396}, {631, 682, 645, 391},
    {619, 671, 628, 390}, {601, 653, 610, 383}, {599, 651, 593, 366}, {603, 655, 607, 355},
    {597, 649, 617, 352}, {600, 652, 604, 341}, {598, 650, 603, 338}, {587, 639, 594, 335},
};

inline std::string MonthDate(int month)
{
    char date[32];  // room for any int, so the compiler sees no truncation
    std::snprintf(date, sizeof date, "2026-%02d-01", month);
    return date;
}

// The rows a first import of a sample page stores for the demo firm's fuel
// types in use (petrol 1, diesel 2, mixture 3, LPG 4; the market-priced
// ones get nothing from a classic page).
inline std::vector<PriceRow> SampleImportRows()
{
    std::vector<PriceRow> rows;
    const std::pair<int, const char*> fuels[] = {{1, "Benzin 95"}, {2, "Dízel"}, {3, "Keverék"}, {4, "Autógáz"}};
    for (const auto& [id, name] : fuels) {
        for (int m = 1; m <= 12; ++m) {
            const MonthPrices& p = SampleMonths[m - 1];
            const int price = id == 1 ? p.petrol : id == 2 ? p.diesel : id == 3 ? p.mixture : p.lpg;
            rows.push_back({id, MonthDate(m), std::to_string(price) + ".00", "AA", name, "NAV ÁR"});
        }
    }
    return rows;
}

// A finished run of the program.
struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together (apart: standard output)
    std::string errors;  // apart: standard error
};

// A folder with a copy of the program (bin/tarvelo) and a working folder
// (work/) that is the run's current directory.
class ProgramFolder {
public:
    ProgramFolder()
    {
        std::filesystem::create_directories(fDir.Native() + "/bin");
        std::filesystem::create_directories(fDir.Native() + "/work");
        std::filesystem::copy_file(std::string(TARVELO_BINARY_DIR) + "/bin/tarvelo", ExePath());
    }

    std::string ExePath() const { return fDir.Native() + "/bin/tarvelo"; }
    std::string WorkDir() const { return fDir.Native() + "/work"; }
    UString IniPath() const { return fDir.Dir() + u"/bin/qwin2026.ini"; }

    // Writes the settings file beside the program: one connection section
    // (the local one, or the default remote one), credentials protected.
    void WriteSettings(const qx::TConnectionSettings& connection) const
    {
        qx::TConnectionSettings copy = connection;
        copy.WriteToIni(IniPath());
    }

    // Environment entries of the program's runs (name, value), beside
    // TARVELO_UI=console.
    std::vector<std::pair<std::string, std::string>> Env;

    // Runs the program with the arguments; `answers` is its standard input.
    RunResult Run(const std::vector<std::string>& args, const std::string& answers = "") const
    {
        return Wait(Start(args, answers));
    }
    // The same with standard output and standard error apart.
    RunResult RunApart(const std::vector<std::string>& args, const std::string& answers = "") const
    {
        auto run = Start(args, answers, true);
        run->Wait();
        return {run->ExitCode(), run->OutText(), run->ErrText()};
    }

    // Starts the program; Wait collects it.
    std::unique_ptr<qx_test::ChildProcess> Start(const std::vector<std::string>& args, const std::string& answers = "",
                                                 bool apart = false) const
    {
        qx_test::ChildSetup setup;
        setup.program = ExePath();
        setup.args = args;
        setup.cwd = WorkDir();
        setup.env.emplace_back("TARVELO_UI", "console");
        for (const auto& [name, value] : Env) setup.env.emplace_back(name, value);
        setup.input = answers;
        setup.err = apart ? qx_test::ChildStream::File : qx_test::ChildStream::AsOutput;
        return std::make_unique<qx_test::ChildProcess>(std::move(setup));
    }

    RunResult Wait(const std::unique_ptr<qx_test::ChildProcess>& run) const
    {
        run->Wait();
        return {run->ExitCode(), run->OutText(), {}};
    }

private:
    TempDir fDir;
};

// Listens on a unix datagram socket of its own, as the system log does.
class SyslogListener {
public:
    explicit SyslogListener(const std::string& path) : fPath(path)
    {
        fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        if (fFd < 0 || ::bind(fFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot bind " + path);
    }
    ~SyslogListener()
    {
        ::close(fFd);
        ::unlink(fPath.c_str());
    }
    // Every datagram that arrived so far.
    std::vector<std::string> Lines()
    {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::recv(fFd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) break;
            fLines.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return fLines;
    }

private:
    std::string fPath;
    int fFd = -1;
    std::vector<std::string> fLines;
};

using qx_test::EmbeddedLocalSettings;

}  // namespace qx_e2e
