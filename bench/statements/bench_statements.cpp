// The same database work through the layer's statement component and
// through the raw Firebird OO API, on one embedded database in one run:
//   select: 20 000 keyed single-row SELECTs (the raw side prepares once and
//           starts and commits a read-only read-committed transaction around
//           each query, as the layer does outside a connection transaction);
//   insert: 20 000 parameterised INSERTs inside one transaction (the raw
//           side prepares once); each side writes a table of its own, so
//           that both insert into tables of the same size in every round.
// Prints one line per workload and last "ratio: X.XX" for the worse of the
// two (layer time / raw time). Each side runs each workload five times,
// the sides taking turns at going first; the best time counts. The ratio is
// of wall-clock times; each line also shows the process's CPU times (the
// engine is embedded, so all the work is in this process), which other load
// on the machine disturbs less.
#include <firebird/Interface.h>
#include <sys/stat.h>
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

#include "db/qx_connection.h"
#include "diag/logged_user.h"

#include "bench/bench_firebird.h"
#include "bench/bench_layer.h"
#include "bench/bench_support.h"

namespace {

constexpr int kRows = 1000;
constexpr int kSelects = 20000;
constexpr int kInserts = 20000;
constexpr int kRounds = 5;

using qx::bench::fixed;
using qx::bench::timesOf;
using qx::bench::makeEmbeddedBenchFolder;

// ---- the raw OO API side ------------------------------------------------------------------

class RawSide : public qx::bench::RawAttachment {
public:
    using RawAttachment::RawAttachment;

    // Keyed single-row SELECTs, one read-only transaction each.
    std::size_t selects() { return keyedSelects(kSelects, kRows, true); }
    // Parameterised INSERTs inside one transaction.
    void inserts(int firstId) { preparedInserts("W_RAW", firstId, kInserts); }
};

}  // namespace

int main()
{
    namespace fs = std::filesystem;
    const std::string folder = makeEmbeddedBenchFolder("tarvelo-bench");
    if (folder.empty()) return 2;
    const std::string path = folder + "/bench.fdb";
    int rc = 0;
    try {
        qx::InitLoggedUserUnit();
        {
            qx::TFbConnection create;
            qx::bench::createDatabase(create, path);
            create.ExecSQL(u"create table T (ID integer not null primary key, NEV varchar(40))");
            for (const char16_t* table : {u"W_RAW", u"W_LAYER"})
                create.ExecSQL(u"create table " + qx::UString(table) +
                               u" (ID integer not null primary key, NEV varchar(40), AR double precision)");
            create.ExecSQL(u"execute block as declare i integer = 1; begin while (i <= " + qx::IntToStr(kRows) +
                           u") do begin insert into T values (:i, 'sor ' || :i); i = i + 1; end end");
            create.Close();
        }

        qx::TqxConnection con;
        con.initConnection(qx::QxDbFirebird, qx::FromUtf8(path), u"SYSDBA", u"masterkey", u"WIN1250",
                           qx::QxTrReadCommitted, nullptr);
        con.SetConnected(true);
        RawSide raw(path);

        // Best wall-clock and best CPU time of each side and workload.
        struct Best {
            double wall = 1e30, cpu = 1e30;
            void add(const qx::bench::Times& t)
            {
                wall = std::min(wall, t.wall);
                cpu = std::min(cpu, t.cpu);
            }
        };
        Best rawSelect, layerSelect, rawInsert, layerInsert;
        std::size_t rawChars = 0, layerChars = 0;
        int nextRawId = 1, nextLayerId = 1;
        for (int round = 0; round < kRounds; ++round) {
            auto rawSelectRun = [&] { rawSelect.add(timesOf([&] { rawChars = raw.selects(); })); };
            auto layerSelectRun = [&] { layerSelect.add(timesOf([&] { layerChars = qx::bench::layerKeyedSelects(con, kSelects, kRows, false); })); };
            auto rawInsertRun = [&] {
                rawInsert.add(timesOf([&] { raw.inserts(nextRawId); }));
                nextRawId += kInserts;
            };
            auto layerInsertRun = [&] {
                layerInsert.add(timesOf([&] { qx::bench::layerInserts(con, u"W_LAYER", nextLayerId, kInserts); }));
                nextLayerId += kInserts;
            };
            if (round % 2 == 0) {
                rawSelectRun();
                layerSelectRun();
                rawInsertRun();
                layerInsertRun();
            } else {
                layerSelectRun();
                rawSelectRun();
                layerInsertRun();
                rawInsertRun();
            }
        }
        if (rawChars != layerChars) {
            std::fprintf(stderr, "the two sides read different data (%zu / %zu characters)\n", rawChars, layerChars);
            rc = 1;
        }
        con.SetConnected(false);

        auto line = [](const std::string& what, const Best& layer, const Best& raw) {
            std::printf("%s: layer %s s, raw %s s, ratio %s (CPU time: layer %s s, raw %s s, ratio %s)\n",
                        what.c_str(), fixed(layer.wall, 3).c_str(), fixed(raw.wall, 3).c_str(),
                        fixed(layer.wall / raw.wall, 2).c_str(), fixed(layer.cpu, 3).c_str(),
                        fixed(raw.cpu, 3).c_str(), fixed(layer.cpu / raw.cpu, 2).c_str());
            return layer.wall / raw.wall;
        };
        const std::string selects = std::to_string(kSelects) + " keyed single-row SELECTs";
        const std::string inserts = std::to_string(kInserts) + " parameterised INSERTs in one transaction";
        const double selectRatio = line("select: " + selects, layerSelect, rawSelect);
        const double insertRatio = line("insert: " + inserts, layerInsert, rawInsert);
        std::printf("ratio: %s\n", fixed(std::max(selectRatio, insertRatio), 2).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_statements: %s\n", e.what());
        rc = 2;
    }
    qx::FinalizeLoggedUserUnit();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return rc;
}
