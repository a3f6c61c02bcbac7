// The whole import of the 2026 sample page into an embedded database, as the
// program runs it (connect with the installation's settings file, the page
// address from USERCNF, the page served on 127.0.0.1, extraction, parsing,
// storing 48 prices, disconnect) without its two fixed one-second pauses,
// against a raw floor: the same download, then the same database work with
// the raw Firebird OO API (attach, the same SELECTs and INSERTs in one
// transaction, detach). Both in one run on one database without forced
// writes, taking turns at going first, fifteen rounds each (so that a loaded
// moment of the machine decides neither side's best); the best time counts.
// Prints the CPU time ratio (the process's, the engine's threads included)
// and "ratio: X.XX" last (import time / floor time).
//
// The settings file must lie beside the executable, so the benchmark copies
// itself into a temporary folder, writes the settings there and runs the
// copy.
#include <firebird/Interface.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_frm.h"
#include "diag/diag_units.h"
#include "http/get_url.h"
#include "platform/files.h"
#include "settings/app_version.h"
#include "settings/firm_paths.h"
#include "settings/qwin_settings.h"
#include "test_support/embedded_settings.h"
#include "test_support/loopback_server.h"

#include "bench/bench_demo.h"
#include "bench/bench_support.h"

namespace {

// Rounds per side; each round runs both sides once.
constexpr int kRounds = 15;
using qx::bench::Clock;
using qx::bench::demoSchema;
using qx::bench::fixed;
namespace fs = std::filesystem;

// Opens, or with create makes, the database as SYSDBA in WIN1250, the same character set the raw
// floor attaches with.
void openDb(qx::TFbConnection& con, const std::string& path, bool create = false)
{
    con.SetDriverName(u"FB");
    con.Params().SetValue(u"Database", qx::FromUtf8(path));
    con.Params().SetValue(u"User_Name", u"SYSDBA");
    con.Params().SetValue(u"Password", u"masterkey");
    con.Params().SetValue(u"CharacterSet", u"WIN1250");
    if (create) con.Params().SetValue(u"OpenMode", u"Create");
    con.Open();
}

// ---- the program's side ------------------------------------------------------------------

// Plays a user who is never asked anything; any message is an error.
class SilentUser : public qx::TWindowBackend {
public:
    std::vector<qx::UString> messages;
    qx::UString Name() const override { return u"bench"; }
    void CreateFormWindow(qx::TForm&) override {}
    void DestroyFormWindow(qx::TForm&) override {}
    void ControlChanged(qx::TForm&, qx::TControl&) override {}
    void SetCursor(qx::TForm&, qx::TCursor) override {}
    void CloseForm(qx::TForm&) override {}
    // No event loop: running the main form only dispatches its activation, so app.Run returns when
    // that handling is done.
    void RunMainForm(qx::TApplication&, qx::TForm& form) override { form.DispatchActivate(); }
    void ProcessMessages() override {}
    qx::TModalResult MessageDlg(qx::UStringView text, qx::TMsgDlgType, qx::TMsgDlgButtons, qx::TModalResult) override
    {
        messages.emplace_back(text);
        // Every question is answered with mrNo.
        return qx::TModalResult::mrNo;
    }
    void ShowException(qx::UStringView, qx::UStringView message) override { messages.emplace_back(message); }
};

class BenchFrm : public qx::TMainFrm {
public:
    // PauseMilliseconds at zero removes the main form's waits from the timing.
    explicit BenchFrm(qx::TApplication& app) : TMainFrm(app) { PauseMilliseconds = 0; }
};

// One run of the program's window; the exit code it sets.
int programImport(const std::string& dbPath)
{
    // The window reads the database path and two more arguments from this command line, whose
    // strings live in this frame.
    std::string a0 = "tarvelo", a1 = dbPath, a2 = "ROVA", a3 = "x";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    qx::SetCommandLine(4, argv);
    // app takes ownership of user through the unique_ptr, so user is not deleted here and must not
    // be touched once app is gone.
    auto* user = new SilentUser;
    int exitCode = 0;
    {
        qx::TApplication app{std::unique_ptr<qx::TWindowBackend>(user)};
        BenchFrm frm(app);
        app.CreateForm(frm);
        app.Run(frm);
        exitCode = app.ExitCode;
        // Printed inside the block, while app and so user still exist.
        for (const auto& m : user->messages) std::fprintf(stderr, "message: %s\n", qx::ToUtf8(m).c_str());
    }
    // Cleared before returning, because the command line points into a0 to a3, which end with this
    // frame.
    qx::SetCommandLine(0, nullptr);
    return exitCode;
}

// ---- the raw floor --------------------------------------------------------------------------

using namespace Firebird;

class RawImport {
public:
    // The status wrapper throws on any failed call, so no call below checks a result.
    RawImport() : fMaster(fb_get_master_interface()), fStatus(fMaster->getStatus()) {}
    ~RawImport() { fStatus.dispose(); }

    // Switches the database's forced writes off.
    void asyncWrites(const std::string& path)
    {
        // Attaching with isc_dpb_force_write 0 changes the database's write mode; the attachment
        // is dropped at once.
        IXpbBuilder* dpb = fMaster->getUtilInterface()->getXpbBuilder(&fStatus, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&fStatus, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&fStatus, isc_dpb_password, "masterkey");
        dpb->insertInt(&fStatus, isc_dpb_force_write, 0);
        IProvider* provider = fMaster->getDispatcher();
        IAttachment* att =
            provider->attachDatabase(&fStatus, path.c_str(), dpb->getBufferLength(&fStatus), dpb->getBuffer(&fStatus));
        dpb->dispose();
        att->detach(&fStatus);
        provider->release();
    }

    // The same database work as the import, in one transaction; the number
    // of rows inserted.
    int run(const std::string& path, const qx::THaviArak& grid)
    {
        IUtil* util = fMaster->getUtilInterface();
        IXpbBuilder* dpb = util->getXpbBuilder(&fStatus, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&fStatus, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&fStatus, isc_dpb_password, "masterkey");
        dpb->insertString(&fStatus, isc_dpb_lc_ctype, "WIN1250");
        IProvider* provider = fMaster->getDispatcher();
        IAttachment* att =
            provider->attachDatabase(&fStatus, path.c_str(), dpb->getBufferLength(&fStatus), dpb->getBuffer(&fStatus));
        dpb->dispose();
        // Read-committed, record-version, no-wait writing transaction.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_nowait};
        ITransaction* tra = att->startTransaction(&fStatus, sizeof tpb, tpb);

        // The page address.
        selectAll(att, tra, "SELECT ADAT FROM USERCNF WHERE NEV = 'TarveloNavLink'");
        // The fuel types in use.
        struct Fuel {
            // UZA_ID of the fuel type.
            int id;
            // Column of the price grid, or -1 when the name matches no rule.
            int slot;
        };
        std::vector<Fuel> fuels;
        {
            IStatement* st = att->prepare(&fStatus, tra, 0,
                                          "SELECT UZA_ID, UZA_MEGNEV, COALESCE(UZA.PIACI_ARAS, 0) FROM UZA_APEH "
                                          "INNER JOIN UZA ON (UZA_APEH.UZA_ID = UZA.UZAID) WHERE (UZA_ID > 0)",
                                          3, IStatement::PREPARE_PREFETCH_METADATA);
            IMessageMetadata* out = st->getOutputMetadata(&fStatus);
            std::string buf(out->getMessageLength(&fStatus), '\0');
            IResultSet* rs = st->openCursor(&fStatus, tra, nullptr, nullptr, out, 0);
            while (rs->fetchNext(&fStatus, buf.data()) == IStatus::RESULT_OK) {
                ISC_LONG id = 0;
                std::memcpy(&id, &buf[out->getOffset(&fStatus, 0)], sizeof id);
                unsigned short len = 0;
                std::memcpy(&len, &buf[out->getOffset(&fStatus, 1)], sizeof len);
                // A VARCHAR: 16-bit length, then the bytes.
                const std::string name(&buf[out->getOffset(&fStatus, 1) + 2], len);
                ISC_LONG market = 0;
                std::memcpy(&market, &buf[out->getOffset(&fStatus, 2)], sizeof market);
                const qx::UString megnev = qx::FromCp1250(name);
                int slot = -1;
                // Later rules override earlier ones; for the two names checked by substring, a
                // non-zero market value picks the next column (1 instead of 0, 4 instead of 3).
                if (megnev.find(u"Benzin ESZ-95") != qx::UString::npos) slot = market ? 1 : 0;
                if (megnev == qx::U("Keverék")) slot = 2;
                if (megnev.find(qx::U("Gázolaj")) != qx::UString::npos) slot = market ? 4 : 3;
                if (megnev == qx::U("LPG autógáz")) slot = 5;
                fuels.push_back({id, slot});
            }
            rs->close(&fStatus);
            out->release();
            st->free(&fStatus);
        }
        // Per month and fuel type: the stored price, then the insert.
        IStatement* sel = att->prepare(&fStatus, tra, 0, "SELECT UZAAR FROM UZAAR WHERE UZAID = ? AND DATUM = ?", 3,
                                       IStatement::PREPARE_PREFETCH_METADATA);
        IStatement* ins = att->prepare(&fStatus, tra, 0,
                                       "INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) "
                                       "VALUES (?, ?, ?, 'AA', 'x', 'NAV ÁR')",
                                       3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* selIn = sel->getInputMetadata(&fStatus);
        IMessageMetadata* selOut = sel->getOutputMetadata(&fStatus);
        IMessageMetadata* insIn = ins->getInputMetadata(&fStatus);
        // Each buffer holds one message and is reused for every month and fuel.
        std::string selBuf(selIn->getMessageLength(&fStatus), '\0'), outBuf(selOut->getMessageLength(&fStatus), '\0');
        std::string insBuf(insIn->getMessageLength(&fStatus), '\0');
        int inserted = 0;
        for (int month = 1; month <= 12; ++month) {
            for (const Fuel& f : fuels) {
                // The first day of each month.
                ISC_DATE date = util->encodeDate(2026, static_cast<unsigned>(month), 1);
                const ISC_LONG id = f.id;
                std::memcpy(&selBuf[selIn->getOffset(&fStatus, 0)], &id, sizeof id);
                std::memcpy(&selBuf[selIn->getOffset(&fStatus, 1)], &date, sizeof date);
                IResultSet* rs = sel->openCursor(&fStatus, tra, selIn, selBuf.data(), selOut, 0);
                double stored = 0;
                // Any existing row for that fuel and month marks the price as stored.
                if (rs->fetchNext(&fStatus, outBuf.data()) == IStatus::RESULT_OK) stored = 1;
                rs->close(&fStatus);
                // An unmapped fuel gets 0 and is skipped below.
                const float price =
                    f.slot >= 0 ? grid[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(f.slot)] : 0.0f;
                // Only a positive price that is not yet stored is inserted.
                if (price <= 0 || stored > 0) continue;
                std::memcpy(&insBuf[insIn->getOffset(&fStatus, 0)], &id, sizeof id);
                std::memcpy(&insBuf[insIn->getOffset(&fStatus, 1)], &date, sizeof date);
                // UZAAR is NUMERIC(15, 2): a scaled 64-bit integer.
                const ISC_INT64 scaled = static_cast<ISC_INT64>(static_cast<double>(price) * 100 + 0.5);
                // A price of 633 becomes 63300.5 and is truncated to 63300; the 0.5 rounds to the
                // nearest cent.
                std::memcpy(&insBuf[insIn->getOffset(&fStatus, 2)], &scaled, sizeof scaled);
                ins->execute(&fStatus, tra, insIn, insBuf.data(), nullptr, nullptr);
                ++inserted;
            }
        }
        selIn->release();
        selOut->release();
        insIn->release();
        sel->free(&fStatus);
        ins->free(&fStatus);
        // One commit for all the inserts.
        tra->commit(&fStatus);
        att->detach(&fStatus);
        provider->release();
        return inserted;
    }

private:
    // Fetches every row and throws them away, so the floor pays for the whole query.
    void selectAll(IAttachment* att, ITransaction* tra, const char* sql)
    {
        IStatement* st = att->prepare(&fStatus, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* out = st->getOutputMetadata(&fStatus);
        std::string buf(out->getMessageLength(&fStatus), '\0');
        IResultSet* rs = st->openCursor(&fStatus, tra, nullptr, nullptr, out, 0);
        while (rs->fetchNext(&fStatus, buf.data()) == IStatus::RESULT_OK) {
        }
        rs->close(&fStatus);
        out->release();
        st->free(&fStatus);
    }

    IMaster* fMaster;
    ThrowStatusWrapper fStatus;
};

// The floor's parsing stand-in: the grid the page gives.
qx::THaviArak sampleGrid()
{
    // Values go to columns 0, 2, 3 and 5; columns 1 and 4 stay zero, so fuels mapped there are
    // never inserted. The 48 that measure expects is 12 months times these four filled columns,
    // when each matches one fuel.
    const float rows[12][4] = {{633, 684, 645, 386}, {638, 689, 658, 399}, {645, 696, 656, 396}, {631, 682, 645, 391},
                               {619, 671, 628, 390}, {601, 653, 610, 383}, {599, 651, 593, 366}, {603, 655, 607, 355},
                               {597, 649, 617, 352}, {600, 652, 604, 341}, {598, 650, 603, 338}, {587, 639, 594, 335}};
    qx::THaviArak g{};
    for (int m = 0; m < 12; ++m)
        g[static_cast<std::size_t>(m)] = {rows[m][0], 0, rows[m][1], rows[m][2], 0, rows[m][3]};
    return g;
}

int measure(const std::string& folder)
{
    const std::string path = folder + "/db/2026/user/user.fdb";
    fs::create_directories(folder + "/db/2026/user");
    fs::create_directories(folder + "/work");
    // Read once and served for every request, so both sides download the same bytes.
    const std::string page =
        qx::ReadFileBytes(qx::FromUtf8(std::string(TARVELO_SOURCE_DIR) + "/tests/app/data/classic_2026_new.html"));
    LoopbackServer server([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        a.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
        return a;
    });
    {
        // Closed at the end of the block, before anything is timed.
        qx::TFbConnection con;
        openDb(con, path, true);
        for (const auto& s : demoSchema()) con.ExecSQL(s);
        // Stores the server's address as the page address the import reads.
        con.ExecSQL(u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" +
                    qx::FromUtf8(server.Url("/arak.html")) + u"')");
        con.Close();
    }
    // Counts the prices, then deletes them all, so every run starts with none stored; otherwise
    // the stored check would skip every insert and the counts would add up.
    auto countPrices = [&] {
        qx::TFbConnection con;
        openDb(con, path);
        qx::TFbQuery q(&con);
        q.SQL().SetText(u"SELECT COUNT(*) FROM UZAAR");
        q.Open();
        const int n = q.Fields(0)->AsInteger();
        q.Close();
        con.ExecSQL(u"DELETE FROM UZAAR");
        con.Close();
        return n;
    };
    // A working folder inside the temporary folder.
    fs::current_path(folder + "/work");
    RawImport raw;
    // Without forced writes: each commit costs the disk's flush otherwise,
    // and the library's lock-user registration adds commits of its own that
    // the floor does not make; the comparison is of the work, not of the
    // disk.
    raw.asyncWrites(path);
    const qx::THaviArak grid = sampleGrid();
    // Minimums start high so that the first run replaces them.
    double program = 1e30, floor = 1e30, programCpu = 1e30, floorCpu = 1e30;
    int rc = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto programRun = [&] {
            int exitCode = 0;
            const auto t = qx::bench::timesOf([&] { exitCode = programImport(path); });
            program = std::min(program, t.wall);
            programCpu = std::min(programCpu, t.cpu);
            const int stored = countPrices();
            // A run counts as correct only with exit code 1 and 48 stored prices.
            if (exitCode != 1 || stored != 48) {
                std::fprintf(stderr, "the import ended with %d and stored %d prices\n", exitCode, stored);
                rc = 1;
            }
        };
        auto floorRun = [&] {
            int inserted = 0;
            const auto t = qx::bench::timesOf([&] {
                // The body is unused; only the download is timed.
                auto body = qx::GetURLAsStream(qx::FromUtf8(server.Url("/arak.html")), false, true, u"", u"", u"", 0);
                inserted = raw.run(path, grid);
            });
            floor = std::min(floor, t.wall);
            floorCpu = std::min(floorCpu, t.cpu);
            const int stored = countPrices();
            if (inserted != 48 || stored != 48) {
                std::fprintf(stderr, "the floor stored %d prices\n", stored);
                rc = 1;
            }
        };
        // Even rounds start with the program, odd rounds with the floor.
        if (round % 2 == 0) {
            programRun();
            floorRun();
        } else {
            floorRun();
            programRun();
        }
    }
    std::printf("import of the 2026 page (48 prices, embedded): program %s s, raw floor %s s\n",
                fixed(program, 3).c_str(), fixed(floor, 3).c_str());
    // The process's CPU time (the embedded engine's threads included) swings
    // less than the wall clock on a shared machine.
    std::printf("CPU time: program %s s, raw floor %s s, CPU ratio: %s\n", fixed(programCpu, 3).c_str(),
                fixed(floorCpu, 3).c_str(), fixed(programCpu / floorCpu, 2).c_str());
    // Above 1 means the import took longer than the floor.
    std::printf("ratio: %s\n", fixed(program / floor, 2).c_str());
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    // First run: a folder with a copy of this program and its settings
    // file; the copy measures.
    if (argc < 3 || std::string(argv[1]) != "--in") {
        // mkdtemp replaces the X characters in place, giving a fresh folder.
        std::string tmpl = (fs::temp_directory_path() / "tarvelo-bench-import-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            return 2;
        }
        const std::string folder = tmpl;
        int rc = 2;
        try {
            fs::create_directories(folder + "/bin");
            // Copies the running executable so that its settings file can lie beside it.
            fs::copy_file("/proc/self/exe", folder + "/bin/bench_import");
            fs::permissions(folder + "/bin/bench_import", fs::perms::owner_all);
            qx::TConnectionSettings local = qx_test::EmbeddedLocalSettings();
            // The settings go beside the copy, where the copy looks for them.
            local.WriteToIni(qx::FromUtf8(folder + "/bin/qwin2026.ini"));
            // Emptied before fork so that buffered output is not printed twice.
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) {
                const std::string exe = folder + "/bin/bench_import";
                ::execl(exe.c_str(), exe.c_str(), "--in", folder.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            int status = 0;
            // rc stays 2 when fork fails or the child does not exit normally.
            if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) rc = WEXITSTATUS(status);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_import: %s\n", e.what());
        }
        std::error_code ec;
        // The whole folder goes, copy and database included, whatever the outcome.
        fs::remove_all(folder, ec);
        return rc;
    }

    // The folder the first run made, passed after --in.
    const std::string folder = argv[2];
    // Unless set already, the engine's lock files go into the temporary folder, which is removed
    // at the end.
    if (const char* set = std::getenv("FIREBIRD_LOCK"); !set || !*set) {
        const std::string lock = folder + "/lock";
        ::mkdir(lock.c_str(), 0700);
        ::setenv("FIREBIRD_LOCK", lock.c_str(), 1);
    }
    int rc = 0;
    try {
        // Units are initialised before measuring and finalised in reverse order.
        qx::InitNoDbGlobals();
        qx::InitFirmPathsUnit();
        qx::InitDiagnosticsUnits();
        qx::SetHungarianFormatSettings();
        rc = measure(folder);
        qx::FinalizeDiagnosticsUnits();
        qx::FinalizeFirmPathsUnit();
        qx::FinalizeNoDbGlobals();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        rc = 2;
    }
    return rc;
}
