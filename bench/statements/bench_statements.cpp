// The same database work through the layer's statement component and
// through the raw Firebird OO API, on one embedded database in one run:
//   select: keyed single-row SELECTs (the raw side prepares once and starts
//           and commits a read-only read-committed transaction around each
//           query, as the layer does outside a connection transaction);
//   insert: parameterised INSERTs inside one transaction (the raw side
//           prepares once); each side writes a table of its own, so that
//           both insert into tables of the same size in every round.
// Prints one line per workload and last "ratio: X.XX (CPU time: Y.YY)" for
// the worse of the two (layer time / raw time). Each side runs each workload
// several times, the sides taking turns at going first; the best time
// counts. The first ratio is of wall-clock times; the CPU times are of the
// whole process (the engine is embedded, so all the work is in this
// process), which other load on the machine disturbs less.
//
//   --count N   statements per workload (20 000)
//   --rounds N  runs of each workload per side (5)
//   --side S    runs only side S ("layer" or "raw") and prints its times:
//               for counting one side's instructions with callgrind, which
//               can collect inside measuredWork alone (see the README)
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

using qx::bench::fixed;
using qx::bench::makeEmbeddedBenchFolder;
using qx::bench::timesOf;

// ---- the raw OO API side ------------------------------------------------------------------

class RawSide : public qx::bench::RawAttachment {
public:
    using RawAttachment::RawAttachment;

    // Keyed single-row SELECTs, one read-only transaction each.
    std::size_t selects(int count) { return keyedSelects(count, kRows, true); }
    // Parameterised INSERTs inside one transaction.
    void inserts(int firstId, int count) { preparedInserts("W_RAW", firstId, count); }
};

// Runs one timed piece of work. Kept out of line under a name of its own:
// callgrind's --toggle-collect can count the instructions spent inside it
// and nothing of the set-up around it.
[[gnu::noinline]] qx::bench::Times measuredWork(const std::function<void()>& work) { return timesOf(work); }

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    qx::bench::RunSize size;
    if (!qx::bench::parseRunSize(argc, argv, size, {"layer", "raw"})) return 2;
    const int count = size.count;
    const bool runRaw = size.side != "layer", runLayer = size.side != "raw";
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
        for (int round = 0; round < size.rounds; ++round) {
            auto rawSelectRun = [&] {
                if (runRaw) rawSelect.add(measuredWork([&] { rawChars = raw.selects(count); }));
            };
            auto layerSelectRun = [&] {
                if (runLayer)
                    layerSelect.add(
                        measuredWork([&] { layerChars = qx::bench::layerKeyedSelects(con, count, kRows, false); }));
            };
            auto rawInsertRun = [&] {
                if (!runRaw) return;
                rawInsert.add(measuredWork([&] { raw.inserts(nextRawId, count); }));
                nextRawId += count;
            };
            auto layerInsertRun = [&] {
                if (!runLayer) return;
                layerInsert.add(measuredWork([&] { qx::bench::layerInserts(con, u"W_LAYER", nextLayerId, count); }));
                nextLayerId += count;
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
        if (runRaw && runLayer && rawChars != layerChars) {
            std::fprintf(stderr, "the two sides read different data (%zu / %zu characters)\n", rawChars, layerChars);
            rc = 1;
        }
        con.SetConnected(false);

        const std::string selects = std::to_string(count) + " keyed single-row SELECTs";
        const std::string inserts = std::to_string(count) + " parameterised INSERTs in one transaction";
        if (!size.side.empty()) {
            // One side alone: its own times, no ratio.
            const Best& select = runLayer ? layerSelect : rawSelect;
            const Best& insert = runLayer ? layerInsert : rawInsert;
            std::printf("select: %s: %s %s s (CPU time %s s)\n", selects.c_str(), size.side.c_str(),
                        fixed(select.wall, 3).c_str(), fixed(select.cpu, 3).c_str());
            std::printf("insert: %s: %s %s s (CPU time %s s)\n", inserts.c_str(), size.side.c_str(),
                        fixed(insert.wall, 3).c_str(), fixed(insert.cpu, 3).c_str());
            std::printf("side: %s\n", size.side.c_str());
        } else {
            struct Ratios {
                double wall, cpu;
            };
            auto line = [](const std::string& what, const Best& layer, const Best& raw) {
                std::printf("%s: layer %s s, raw %s s, ratio %s (CPU time: layer %s s, raw %s s, ratio %s)\n",
                            what.c_str(), fixed(layer.wall, 3).c_str(), fixed(raw.wall, 3).c_str(),
                            fixed(layer.wall / raw.wall, 2).c_str(), fixed(layer.cpu, 3).c_str(),
                            fixed(raw.cpu, 3).c_str(), fixed(layer.cpu / raw.cpu, 2).c_str());
                return Ratios{layer.wall / raw.wall, layer.cpu / raw.cpu};
            };
            const Ratios select = line("select: " + selects, layerSelect, rawSelect);
            const Ratios insert = line("insert: " + inserts, layerInsert, rawInsert);
            std::printf("ratio: %s (CPU time: %s)\n", fixed(std::max(select.wall, insert.wall), 2).c_str(),
                        fixed(std::max(select.cpu, insert.cpu), 2).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_statements: %s\n", e.what());
        rc = 2;
    }
    qx::FinalizeLoggedUserUnit();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return rc;
}
