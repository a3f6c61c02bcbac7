// bench_run: the whole console run of tarvelo on the demo case (the demo
// firm's database with five fuel types, the demo page of 2026 served on
// 127.0.0.1, 60 prices stored into an empty table, embedded engine, the
// installation's settings file beside the program) against a raw floor: a
// process of its own that does the same download (libcurl), the same parse
// of the price table (the program's table reader) and the same keyed reads
// and writes through the raw Firebird OO API (the page address, the fuel
// types, each month's stored price per fuel type, the missing prices
// inserted in one transaction).
//
// Each side runs `--rounds` times (5), taking turns at going first; the best
// wall and CPU time count. When valgrind is installed, each side is run once
// more under callgrind and its instructions counted (the whole process, from
// its first instruction to its exit). Prints the times, the counts and last
// "ratio: X.XX": instructions program / floor (CPU time when valgrind is not
// there). `--profiles FOLDER` keeps the two callgrind profiles there
// (program.callgrind, floor.callgrind).
#include <curl/curl.h>
#include <firebird/Interface.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/price_table.h"
#include "platform/fbclient/fbclient.h"
#include "platform/files.h"
#include "settings/qwin_settings.h"
#include "test_support/embedded_settings.h"
#include "test_support/loopback_server.h"

#include "bench/bench_demo.h"
#include "bench/bench_firebird.h"
#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;
using qx::bench::demoSchema;
using qx::bench::fixed;

// Prices each side must store for a run to count: 12 months of five fuel types.
constexpr int kPrices = 60;

// ---- the raw floor (run as "bench_run --floor DATABASE PAGEFILE") -----------------------------

using namespace Firebird;

// libcurl write callback. It appends the chunk to the std::string given as CURLOPT_WRITEDATA and
// returns the full byte count, since a shorter return makes curl abort the transfer.
std::size_t toString(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The page at `url`, or empty.
std::string download(const std::string& url)
{
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // A failed transfer yields an empty page. The grid then stays all zero, nothing counts as
    // missing, and floorMain exits with 3.
    return rc == CURLE_OK ? body : std::string();
}

// Per month (0..11) and grid slot, the page's price.
using Grid = std::array<std::array<float, 6>, 12>;

Grid parse(const std::string& pageFile)
{
    Grid grid{};
    const qx::UString file = qx::FromUtf8(pageFile);
    // First asks whether the page's markup is styled, then reads the table with that answer.
    const bool styled = qx::PriceTableMarkup(file, true).has_value();
    const std::optional<qx::TPriceTable> table = qx::ReadPriceTable(file, styled);
    // With no table or no header row the grid stays all zero, so no price is inserted.
    if (!table || table->headerRow < 0) return grid;
    for (int m = 0; m < 12; ++m) {
        // Month m sits on the m-th row after the header; the loop stops early if the table has
        // fewer rows.
        const std::size_t r = static_cast<std::size_t>(table->headerRow + 1 + m);
        if (r >= table->rows.size()) break;
        const auto& cells = table->rows[r];
        // Cells are read from column 1 on, and only columns that columnSlots maps to a slot of 0
        // or more are used.
        for (std::size_t c = 1; c < cells.size() && c < table->columnSlots.size(); ++c) {
            const int slot = table->columnSlots[c];
            if (slot < 0) continue;
            const qx::TCellPrice p = qx::ReadCellPrice(cells[c]);
            float& cell = grid[static_cast<std::size_t>(m)][static_cast<std::size_t>(slot)];
            // Only the first price found for a slot is kept; a later column mapped to the same
            // slot does not overwrite it.
            if (p.kind == qx::TCellPrice::Price && cell == 0) cell = p.value;
        }
    }
    // A month with only the protected or only the market price gives it to both.
    for (auto& row : grid)
        for (auto [ordinary, market] : {std::pair{0, 1}, std::pair{3, 4}}) {
            // Slot pairs (0,1) and (3,4): ordinary 0 with market 612.5 becomes 612.5 in both. When
            // both are zero, both stay zero.
            if (row[ordinary] == 0) row[ordinary] = row[market];
            if (row[market] == 0) row[market] = row[ordinary];
        }
    return grid;
}

// The floor's whole job in one attachment. ThrowStatusWrapper turns any failing Firebird call into
// an FbException, which floorMain catches.
class Floor {
public:
    Floor() : fMaster(fb_get_master_interface()), fStatus(fMaster->getStatus()) {}
    ~Floor() { fStatus.dispose(); }

    int run(const std::string& path, const std::string& pageFile)
    {
        IUtil* util = fMaster->getUtilInterface();
        IXpbBuilder* dpb = util->getXpbBuilder(&fStatus, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&fStatus, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&fStatus, isc_dpb_password, "masterkey");
        // WIN1250 makes text columns arrive as WIN1250 bytes, hence FromCp1250 on reads and
        // ToCp1250 for the INSERT text.
        dpb->insertString(&fStatus, isc_dpb_lc_ctype, "WIN1250");
        IProvider* provider = fMaster->getDispatcher();
        IAttachment* att =
            provider->attachDatabase(&fStatus, path.c_str(), dpb->getBufferLength(&fStatus), dpb->getBuffer(&fStatus));
        dpb->dispose();
        // Read committed, record version, no wait. The read TPB serves every lookup and the write
        // TPB serves the inserts.
        const unsigned char readTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                         isc_tpb_nowait};
        const unsigned char writeTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                          isc_tpb_nowait};

        // The page address, then the page.
        ITransaction* tra = att->startTransaction(&fStatus, sizeof readTpb, readTpb);
        std::string url;
        // The page address is read from USERCNF, which measure fills. With no matching row, url
        // stays empty.
        forEachRow(att, tra, "SELECT ADAT FROM USERCNF WHERE NEV = 'TarveloNavLink'",
                   [&](IMessageMetadata* out, const char* buf) { url = text(out, buf, 0); });
        const std::string page = download(url);
        // The page goes to a file because the table reader takes a file name; floorMain removes
        // the file after a normal run.
        qx::WriteFileBytes(qx::FromUtf8(pageFile), page);
        const Grid grid = parse(pageFile);

        // The fuel types in use and their grid slots.
        struct Fuel {
            ISC_LONG id;
            int slot;
            std::string name;
        };
        std::vector<Fuel> fuels;
        forEachRow(att, tra,
                   "SELECT UZA_ID, UZA_MEGNEV, UZA.UZANEV, COALESCE(UZA.PIACI_ARAS, 0) FROM UZA_APEH "
                   "INNER JOIN UZA ON (UZA_APEH.UZA_ID = UZA.UZAID) WHERE (UZA_ID > 0)",
                   [&](IMessageMetadata* out, const char* buf) {
                       ISC_LONG id = 0, market = 0;
                       std::memcpy(&id, buf + out->getOffset(&fStatus, 0), sizeof id);
                       std::memcpy(&market, buf + out->getOffset(&fStatus, 3), sizeof market);
                       const qx::UString megnev = qx::FromCp1250(text(out, buf, 1));
                       // The slot follows the name and, for the two fuels with both prices, the
                       // market flag (1 or 4 when set). An unmatched name keeps -1, gets price 0
                       // and is never inserted.
                       int slot = -1;
                       if (megnev.find(u"Benzin ESZ-95") != qx::UString::npos) slot = market ? 1 : 0;
                       if (megnev == qx::U("Keverék")) slot = 2;
                       if (megnev.find(qx::U("Gázolaj")) != qx::UString::npos) slot = market ? 4 : 3;
                       if (megnev == qx::U("LPG autógáz")) slot = 5;
                       // The name is kept in its stored bytes and written back unchanged into
                       // UZANEV.
                       fuels.push_back({id, slot, text(out, buf, 2)});
                   });

        // Each month's stored price per fuel type.
        IStatement* sel = att->prepare(&fStatus, tra, 0, "SELECT UZAAR FROM UZAAR WHERE UZAID = ? AND DATUM = ?", 3,
                                       IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* selIn = sel->getInputMetadata(&fStatus);
        IMessageMetadata* selOut = sel->getOutputMetadata(&fStatus);
        // One input buffer and one output buffer, reused by every lookup.
        std::string selBuf(selIn->getMessageLength(&fStatus), '\0'), outBuf(selOut->getMessageLength(&fStatus), '\0');
        struct Missing {
            std::size_t fuel;
            ISC_DATE date;
            float price;
        };
        std::vector<Missing> missing;
        // One keyed lookup per month and fuel type, all inside the read transaction.
        for (unsigned month = 1; month <= 12; ++month) {
            // The first day of each month is the DATUM a stored price is looked up and inserted
            // under.
            const ISC_DATE date = util->encodeDate(2026, month, 1);
            for (std::size_t f = 0; f < fuels.size(); ++f) {
                std::memcpy(&selBuf[selIn->getOffset(&fStatus, 0)], &fuels[f].id, sizeof(ISC_LONG));
                std::memcpy(&selBuf[selIn->getOffset(&fStatus, 1)], &date, sizeof date);
                IResultSet* rs = sel->openCursor(&fStatus, tra, selIn, selBuf.data(), selOut, 0);
                bool stored = false;
                while (rs->fetchNext(&fStatus, outBuf.data()) == IStatus::RESULT_OK) stored = true;
                rs->close(&fStatus);
                // A fuel with no slot gets 0. A price is missing only when no row is stored and
                // the page gave a price above zero.
                const float price = fuels[f].slot >= 0 ? grid[month - 1][static_cast<std::size_t>(fuels[f].slot)] : 0;
                if (!stored && price > 0) missing.push_back({f, date, price});
            }
        }
        selIn->release();
        selOut->release();
        sel->free(&fStatus);
        // The read transaction commits before the write transaction starts.
        tra->commit(&fStatus);

        // The missing prices in one transaction.
        tra = att->startTransaction(&fStatus, sizeof writeTpb, writeTpb);
        // The statement's text in the connection's character set.
        const std::string insert = qx::ToCp1250(
            qx::U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (?, ?, ?, 'AA', ?, 'NAV ÁR')"));
        IStatement* ins = att->prepare(&fStatus, tra, 0, insert.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* insIn = ins->getInputMetadata(&fStatus);
        std::string insBuf(insIn->getMessageLength(&fStatus), '\0');
        for (const Missing& m : missing) {
            std::memcpy(&insBuf[insIn->getOffset(&fStatus, 0)], &fuels[m.fuel].id, sizeof(ISC_LONG));
            std::memcpy(&insBuf[insIn->getOffset(&fStatus, 1)], &m.date, sizeof m.date);
            // UZAAR is NUMERIC(15, 2): a scaled 64-bit integer.
            const ISC_INT64 scaled = static_cast<ISC_INT64>(static_cast<double>(m.price) * 100 + 0.5);
            std::memcpy(&insBuf[insIn->getOffset(&fStatus, 2)], &scaled, sizeof scaled);
            const std::string& name = fuels[m.fuel].name;
            const unsigned short len =
                static_cast<unsigned short>(std::min<std::size_t>(name.size(), insIn->getLength(&fStatus, 3)));
            std::memcpy(&insBuf[insIn->getOffset(&fStatus, 3)], &len, sizeof len);
            std::memcpy(&insBuf[insIn->getOffset(&fStatus, 3) + 2], name.data(), len);
            ins->execute(&fStatus, tra, insIn, insBuf.data(), nullptr, nullptr);
        }
        insIn->release();
        ins->free(&fStatus);
        tra->commit(&fStatus);
        att->detach(&fStatus);
        provider->release();
        // The number of rows inserted, which floorMain compares with kPrices.
        return static_cast<int>(missing.size());
    }

private:
    template <class Row>
    void forEachRow(IAttachment* att, ITransaction* tra, const char* sql, Row row)
    {
        // Prepared without input parameters, and all rows are fetched through one buffer. row gets
        // (metadata, buffer) per row and must copy out what it needs, because the next fetch
        // overwrites the buffer.
        IStatement* st = att->prepare(&fStatus, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* out = st->getOutputMetadata(&fStatus);
        std::string buf(out->getMessageLength(&fStatus), '\0');
        IResultSet* rs = st->openCursor(&fStatus, tra, nullptr, nullptr, out, 0);
        while (rs->fetchNext(&fStatus, buf.data()) == IStatus::RESULT_OK) row(out, buf.data());
        rs->close(&fStatus);
        out->release();
        st->free(&fStatus);
    }
    // A VARCHAR value of the row (its bytes as stored).
    std::string text(IMessageMetadata* out, const char* buf, unsigned i)
    {
        // The same layout as in bench_query's decoder: a 2-byte length, then the bytes.
        unsigned short len = 0;
        std::memcpy(&len, buf + out->getOffset(&fStatus, i), sizeof len);
        return std::string(buf + out->getOffset(&fStatus, i) + 2, len);
    }

    IMaster* fMaster;
    ThrowStatusWrapper fStatus;
};

// Exit codes: 1 when exactly kPrices rows were inserted, 3 for any other count, 2 on an exception.
// measure's check accepts only 1.
int floorMain(const std::string& path, const std::string& pageFile)
{
    try {
        Floor floor;
        const int inserted = floor.run(path, pageFile);
        std::remove(pageFile.c_str());
        return inserted == kPrices ? 1 : 3;
    } catch (const FbException& e) {
        char text[512];
        // Formats the Firebird status vector into readable text, up to the buffer's 512 bytes.
        fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "floor: %s\n", text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor: %s\n", e.what());
    }
    return 2;
}

// ---- the measurement ---------------------------------------------------------------------------

struct Best {
    // Starts at 1e30 so that the first take() always sets a real time.
    double wall = 1e30;
    double cpu = 1e30;
    void take(const qx::bench::ChildRun& r)
    {
        wall = std::min(wall, r.wall);
        cpu = std::min(cpu, r.cpu);
    }
};

int measure(const std::string& folder, int rounds, const std::string& profiles)
{
    // The database sits under db/2026/user, and the program goes into bin with its settings file
    // written beside it.
    const std::string db = folder + "/db/2026/user/user.fdb";
    const std::string work = folder + "/work";
    fs::create_directories(folder + "/db/2026/user");
    fs::create_directories(folder + "/bin");
    fs::create_directories(work);
    // The program and its settings file (credentials stored protected).
    const std::string program = folder + "/bin/tarvelo";
    // The folder is fresh, so the copy finds no existing file to clash with.
    fs::copy_file(TARVELO_EXE, program);
    qx_test::EmbeddedLocalSettings().WriteToIni(qx::FromUtf8(folder + "/bin/qwin2026.ini"));

    const std::string page =
        qx::ReadFileBytes(qx::FromUtf8(std::string(TARVELO_SOURCE_DIR) + "/data/demo/nav_arak_2026.html"));
    // Every request gets the same page, whatever its path.
    LoopbackServer server([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        a.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
        return a;
    });
    {
        qx::TFbConnection con;
        // Without forced writes: the comparison is of the work, not of the disk.
        qx::bench::createDatabase(con, db, false);
        for (const auto& s : demoSchema()) con.ExecSQL(s);
        // The page address goes into USERCNF; both the program and the floor read it from there.
        con.ExecSQL(u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" +
                    qx::FromUtf8(server.Url("/nav_arak_2026.html")) + u"')");
        con.Close();
    }
    // Counts UZAAR rows and then deletes them all, so every run starts from an empty table and its
    // own count is checked.
    auto storedAndCleared = [&] {
        qx::TFbConnection con;
        con.SetDriverName(u"FB");
        con.Params().SetValue(u"Database", qx::FromUtf8(db));
        con.Params().SetValue(u"User_Name", u"SYSDBA");
        con.Params().SetValue(u"Password", u"masterkey");
        con.Open();
        qx::TFbQuery q(&con);
        q.SQL().SetText(u"SELECT COUNT(*) FROM UZAAR");
        q.Open();
        const int n = q.Fields(0)->AsInteger();
        q.Close();
        con.ExecSQL(u"DELETE FROM UZAAR");
        con.Close();
        return n;
    };

    const std::vector<std::string> programArgs = {program, db, "ROVA", "x"};
    const std::vector<std::string> programEnv = {"TARVELO_UI=console"};
    // The floor is this binary, copied into bin by main, started in --floor mode with a page file
    // in the work folder.
    const std::vector<std::string> floorArgs = {folder + "/bin/bench_run", "--floor", db, work + "/page.html"};
    int rc = 0;
    // Called after every run, the callgrind runs included. A run passes only with exit code 1 and
    // exactly kPrices stored rows.
    auto check = [&](const char* side, int exitCode) {
        const int stored = storedAndCleared();
        if (exitCode != 1 || stored != kPrices) {
            std::fprintf(stderr, "%s ended with %d and stored %d prices\n", side, exitCode, stored);
            rc = 1;
        }
    };
    Best programBest, floorBest;
    for (int round = 0; round < rounds; ++round) {
        auto programRun = [&] {
            const auto r = qx::bench::runChild(programArgs, programEnv, work);
            programBest.take(r);
            check("the program", r.exitCode);
        };
        auto floorRun = [&] {
            const auto r = qx::bench::runChild(floorArgs, {}, work);
            floorBest.take(r);
            check("the floor", r.exitCode);
        };
        // Even rounds start the program first and odd rounds start the floor first, spreading
        // machine load over both sides.
        if (round % 2 == 0) {
            programRun();
            floorRun();
        } else {
            floorRun();
            programRun();
        }
    }
    std::printf(
        "console run of the demo case (%d prices, embedded), best of %d: program %s s wall, %s s CPU; "
        "floor %s s wall, %s s CPU\n",
        kPrices, rounds, fixed(programBest.wall, 3).c_str(), fixed(programBest.cpu, 3).c_str(),
        fixed(floorBest.wall, 3).c_str(), fixed(floorBest.cpu, 3).c_str());
    // Kept for the final ratio in case instructions cannot be counted.
    const double cpuRatio = programBest.cpu / floorBest.cpu;
    std::printf("wall ratio: %s, CPU ratio: %s\n", fixed(programBest.wall / floorBest.wall, 2).c_str(),
                fixed(cpuRatio, 2).c_str());

    int programExit = 0, floorExit = 0;
    auto keep = [&](const char* side) {
        // An empty string is passed when no --profiles folder was given.
        return profiles.empty() ? std::string() : profiles + "/" + side + ".callgrind";
    };
    const long long programIns = qx::bench::instructionsOf(programArgs, programEnv, work, programExit, keep("program"));
    check("the program under callgrind", programExit);
    const long long floorIns = qx::bench::instructionsOf(floorArgs, {}, work, floorExit, keep("floor"));
    check("the floor under callgrind", floorExit);
    // A count of 0 or less on either side means valgrind was not there, and the final ratio falls
    // back to CPU time.
    if (programIns > 0 && floorIns > 0) {
        std::printf("instructions: program %s M, floor %s M\n", fixed(static_cast<double>(programIns) / 1e6, 1).c_str(),
                    fixed(static_cast<double>(floorIns) / 1e6, 1).c_str());
        std::printf("ratio: %s\n", fixed(static_cast<double>(programIns) / static_cast<double>(floorIns), 2).c_str());
    } else {
        std::printf("instructions: not counted (valgrind is not installed)\n");
        std::printf("ratio: %s\n", fixed(cpuRatio, 2).c_str());
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    // Child mode: exactly the four arguments that floorArgs builds.
    if (argc == 4 && std::string(argv[1]) == "--floor") return floorMain(argv[2], argv[3]);
    int rounds = 5;
    std::string profiles;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            // atoi gives 0 for non-numbers, and std::max lifts that, or any negative value, to 1.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--profiles" && i + 1 < argc) {
            // Made absolute against the folder the bench was started in.
            profiles = fs::absolute(argv[++i]).string();
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--profiles FOLDER]\n", argv[0]);
            return 2;
        }
    }
    const std::string folder = qx::bench::makeEmbeddedBenchFolder("tarvelo-bench-run");
    if (folder.empty()) return 2;
    // Stays 2 when measure throws.
    int rc = 2;
    try {
        fs::create_directories(folder + "/bin");
        // The running executable is copied into bin, so that the floor child starts from the bench
        // folder; owner_all makes the copy executable.
        fs::copy_file("/proc/self/exe", folder + "/bin/bench_run");
        fs::permissions(folder + "/bin/bench_run", fs::perms::owner_all);
        rc = measure(folder, rounds, profiles);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_run: %s\n", e.what());
    }
    std::error_code ec;
    // The whole bench folder goes, with errors ignored through ec.
    fs::remove_all(folder, ec);
    return rc;
}
