// The client-dataset query and batch input against the raw Firebird OO API,
// on one embedded database with 100 000 rows of six mixed columns, in one run:
//   fetch:  TqxQuery open + fetchAll, against a prepared SELECT whose rows
//           the raw side decodes into a vector (texts to UTF-16, as the
//           layer does);
//   import: batchinput of a 100 000-line tab-separated file in one
//           connection transaction, against a raw prepared INSERT loop in
//           one transaction that reads and splits the same file.
// Each side runs each workload three times, the sides taking turns at going
// first; the best time counts. Prints one line per workload, the dataset's
// resident bytes per row beside the raw row size (the server's row message),
// and last "ratio: X.XX" for the worse of the two (layer time / raw time).
#include <firebird/Interface.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/qx_batch.h"
#include "db/qx_database.h"
#include "db/qx_query.h"
#include "diag/logged_user.h"
#include "platform/files.h"

#include "bench/bench_firebird.h"
#include "bench/bench_support.h"

namespace {

// Rows seeded into D and lines written to the import file; main treats any other raw row count as
// a failed run.
constexpr int kRows = 100000;
// Each side runs each workload this many times, and only the shortest time is kept.
constexpr int kRounds = 3;

using qx::bench::Clock;
using qx::bench::fixed;
using qx::bench::makeEmbeddedBenchFolder;
using qx::bench::secondsOf;

// Bytes the malloc heap currently has handed out, from glibc's mallinfo2. The heap growth across a
// fetch, divided by its row count, gives the bytes per row printed at the end.
std::size_t heapInUse() { return mallinfo2().uordblks; }

// The six columns come in the order that RawSide::fetch decodes by index 0..5, so reordering them
// here breaks the decoder.
const char* kSelect = "SELECT ID, AR, NEV, NAP, IDO, MEGJ FROM D";
// Its positional parameters 0..5 are the indices RawSide::import fills through off[] and nul[].
const char* kInsert = "INSERT INTO E (ID, AR, NEV, NAP, IDO, MEGJ) VALUES (?, ?, ?, ?, ?, ?)";

// ---- the raw OO API side ------------------------------------------------------------------

using namespace Firebird;

// One decoded row. ar keeps the NUMERIC(15,2) value as its scaled integer (123.45 as 12345), megj
// is left empty for SQL NULL, and both texts are turned from WIN1250 into UTF-16 so the raw side
// pays the conversion the layer pays.
struct RawRow {
    ISC_LONG id;
    ISC_INT64 ar;
    std::u16string nev;
    ISC_DATE nap;
    ISC_TIMESTAMP ido;
    std::optional<std::u16string> megj;
};

class RawSide : public qx::bench::RawAttachment {
public:
    using RawAttachment::RawAttachment;

    // Every row into a vector; answers the row message length.
    unsigned fetch(std::vector<RawRow>& rows)
    {
        // The caller's vector is reused across rounds, so it is emptied first and its row count
        // stays one fetch's worth.
        rows.clear();
        ITransaction* tra = start(true);
        IStatement* stmt = fAttachment->prepare(&fStatus, tra, 0, kSelect, 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* out = stmt->getOutputMetadata(&fStatus);
        // One buffer the size of the output message. Each fetchNext overwrites it, so every field
        // is copied out before the next fetch.
        std::string buf(out->getMessageLength(&fStatus), '\0');
        unsigned off[6], nul[6];
        // Offsets and null offsets are asked for once here, not once per row.
        for (unsigned i = 0; i < 6; ++i) off[i] = out->getOffset(&fStatus, i), nul[i] = out->getNullOffset(&fStatus, i);
        // A VARCHAR in the message is a 2-byte length followed by that many bytes. With length 27
        // it reads the 27 bytes after the prefix and converts them from WIN1250.
        auto text = [&](unsigned i) {
            unsigned short len = 0;
            std::memcpy(&len, &buf[off[i]], sizeof len);
            return qx::FromCp1250(std::string_view(&buf[off[i] + 2], len));
        };
        // The null indicator is a short, and any non-zero value means NULL. Only MEGJ is checked,
        // because the seeding block sets NULL only there.
        auto isNull = [&](unsigned i) {
            short n = 0;
            std::memcpy(&n, &buf[nul[i]], sizeof n);
            return n != 0;
        };
        IResultSet* rs = stmt->openCursor(&fStatus, tra, nullptr, nullptr, out, 0);
        while (rs->fetchNext(&fStatus, buf.data()) == IStatus::RESULT_OK) {
            // Value-initialised so that megj starts empty and stays so for a NULL.
            RawRow r{};
            std::memcpy(&r.id, &buf[off[0]], sizeof r.id);
            std::memcpy(&r.ar, &buf[off[1]], sizeof r.ar);
            r.nev = text(2);
            std::memcpy(&r.nap, &buf[off[3]], sizeof r.nap);
            std::memcpy(&r.ido, &buf[off[4]], sizeof r.ido);
            if (!isNull(5)) r.megj = text(5);
            rows.push_back(std::move(r));
        }
        rs->close(&fStatus);
        // The server's row size in bytes, returned so that main can print it beside the layer's
        // resident bytes per row.
        const unsigned length = out->getMessageLength(&fStatus);
        out->release();
        stmt->free(&fStatus);
        tra->commit(&fStatus);
        return length;
    }

    // The file's lines through one prepared INSERT in one transaction.
    int import(const std::string& file)
    {
        // Opened in binary mode, so the CR of each CR LF survives and is stripped by hand below.
        std::ifstream in(file, std::ios::binary);
        ITransaction* tra = start(false);
        IStatement* stmt = fAttachment->prepare(&fStatus, tra, 0, kInsert, 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* meta = stmt->getInputMetadata(&fStatus);
        // One input buffer for every line. All six values and all six null indicators are
        // rewritten each time, so nothing carries over from the previous line.
        std::string buf(meta->getMessageLength(&fStatus), '\0');
        unsigned off[6], nul[6];
        for (unsigned i = 0; i < 6; ++i)
            off[i] = meta->getOffset(&fStatus, i), nul[i] = meta->getNullOffset(&fStatus, i);
        IUtil* util = fMaster->getUtilInterface();
        std::string line;
        int runs = 0;
        // runs counts only executed lines; blank lines are skipped and not counted.
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            std::string_view cols[6];
            std::size_t start = 0;
            // Splits the line at tabs; the last column runs to the end of the line.
            for (int c = 0; c < 6; ++c) {
                const std::size_t tab = line.find('\t', start);
                const std::size_t end = tab == std::string::npos ? line.size() : tab;
                cols[c] = std::string_view(line).substr(start, end - start);
                start = end + 1;
            }
            auto setNull = [&](int c, bool v) {
                const short n = v ? -1 : 0;
                std::memcpy(&buf[nul[c]], &n, sizeof n);
            };
            ISC_LONG id = 0;
            std::from_chars(cols[0].data(), cols[0].data() + cols[0].size(), id);
            std::memcpy(&buf[off[0]], &id, sizeof id);
            // NUMERIC(15,2): "123.45" as the scaled integer 12345.
            const std::size_t dot = cols[1].find('.');
            long long whole = 0, cents = 0;
            // The digits before the dot give whole and those after give cents, so "1.25" becomes 1
            // * 100 + 25 = 125. The file always writes two decimals (%02d), which keeps cents in
            // 0..99.
            std::from_chars(cols[1].data(), cols[1].data() + dot, whole);
            std::from_chars(cols[1].data() + dot + 1, cols[1].data() + cols[1].size(), cents);
            const ISC_INT64 ar = whole * 100 + cents;
            std::memcpy(&buf[off[1]], &ar, sizeof ar);
            auto setText = [&](int c, std::string_view v) {
                // The bytes go in as read from the file, which is already WIN1250, the
                // connection's character set, so no conversion is needed.
                const unsigned short len = static_cast<unsigned short>(v.size());
                std::memcpy(&buf[off[c]], &len, sizeof len);
                std::memcpy(&buf[off[c] + 2], v.data(), len);
            };
            setText(2, cols[2]);
            int y = 0, m = 0, d = 0, hh = 0, mi = 0, ss = 0;
            // sscanf needs a NUL-terminated string, hence the copy out of the string_view.
            std::sscanf(std::string(cols[3]).c_str(), "%d-%d-%d", &y, &m, &d);
            const ISC_DATE nap =
                util->encodeDate(static_cast<unsigned>(y), static_cast<unsigned>(m), static_cast<unsigned>(d));
            std::memcpy(&buf[off[3]], &nap, sizeof nap);
            std::sscanf(std::string(cols[4]).c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mi, &ss);
            ISC_TIMESTAMP ido;
            ido.timestamp_date =
                util->encodeDate(static_cast<unsigned>(y), static_cast<unsigned>(m), static_cast<unsigned>(d));
            ido.timestamp_time =
                util->encodeTime(static_cast<unsigned>(hh), static_cast<unsigned>(mi), static_cast<unsigned>(ss), 0);
            std::memcpy(&buf[off[4]], &ido, sizeof ido);
            setText(5, cols[5]);
            for (int c = 0; c < 5; ++c) setNull(c, false);
            // An empty MEGJ is sent as NULL, matching the layer's SetReadBlanksAsNull(true), so
            // both sides store the same rows.
            setNull(5, cols[5].empty());
            stmt->execute(&fStatus, tra, meta, buf.data(), nullptr, nullptr);
            ++runs;
        }
        meta->release();
        stmt->free(&fStatus);
        tra->commit(&fStatus);
        return runs;
    }
};

// ---- the layer side --------------------------------------------------------------------------

int layerFetch(qx::TqxDatabase& db, std::size_t* bytesPerRow)
{
    // Taken before the query object exists, so the growth includes the dataset and all of its
    // rows.
    const std::size_t before = heapInUse();
    auto q = db.createQxQuery(nullptr, qx::FromUtf8(kSelect));
    q->open();
    q->fetchAll();
    const int rows = q->RecordCount();
    // Measured while q is still alive, since it is destroyed on return. Integer division; with no
    // rows *bytesPerRow is left untouched. The timed rounds pass nullptr and skip this.
    if (bytesPerRow && rows > 0) *bytesPerRow = (heapInUse() - before) / static_cast<std::size_t>(rows);
    return rows;
}

int layerImport(qx::TqxDatabase& db, const std::string& file)
{
    qx::TqxSQL s(nullptr);
    s.SetDatabase(&db);
    s.setSqlText(u"INSERT INTO E (ID, AR, NEV, NAP, IDO, MEGJ) VALUES (:ID, :AR, :NEV, :NAP, :IDO, :MEGJ)");
    qx::TQXInputDelimitedFile in;
    in.SetFileName(qx::FromUtf8(file));
    in.SetReadBlanksAsNull(true);
    // The connection transaction wraps the whole batchinput, so all lines commit together, as on
    // the raw side.
    db.startTransaction(u"bench");
    const int runs = s.batchinput(in);
    db.commit();
    return runs;
}

}  // namespace

int main()
{
    namespace fs = std::filesystem;
    const std::string folder = makeEmbeddedBenchFolder("tarvelo-bench");
    if (folder.empty()) return 2;
    const std::string path = folder + "/bench.fdb";
    const std::string file = folder + "/rows.txt";
    int rc = 0;
    try {
        qx::InitLoggedUserUnit();
        {
            qx::TFbConnection create;
            qx::bench::createDatabase(create, path, false);
            // D is seeded and E receives the imports; they share one column list so that the
            // import writes rows of the fetched shape.
            const char16_t* columns =
                u"(ID integer not null, AR numeric(15,2), NEV varchar(40), NAP date, "
                u"IDO timestamp, MEGJ varchar(20))";
            create.ExecSQL(u"create table D " + qx::UString(columns));
            create.ExecSQL(u"create table E " + qx::UString(columns));
            // A single execute block seeds all kRows rows on the server. AR is i * 1.25, and MEGJ
            // is NULL for even i.
            create.ExecSQL(u"execute block as declare i integer = 1; begin while (i <= " + qx::IntToStr(kRows) +
                           u") do begin insert into D values (:i, :i * 1.25, 'Árvíztűrő tükörfúrógép ' || :i, "
                           u"date '2026-01-01' + mod(:i, 365), timestamp '2026-01-01 08:00:00' + :i / 1000.0, "
                           u"iif(mod(:i, 2) = 0, null, 'megjegyzés ' || :i)); i = i + 1; end end");
            create.Close();
        }
        // The import file: the same rows as text, tab-separated, CR LF.
        {
            std::string text;
            // Each line carries the seeded values as text. i * 125 / 100 and i * 125 % 100 write i
            // * 1.25 with two decimals: i = 7 gives 875, so "8.75". Even lines leave MEGJ blank,
            // which imports as NULL.
            for (int i = 1; i <= kRows; ++i) {
                char line[160];
                const int n =
                    std::snprintf(line, sizeof line,
                                  "%d\t%d.%02d\t%s %d\t2026-%02d-%02d\t2026-01-01 08:%02d:%02d\t%s\r\n", i,
                                  i * 125 / 100, i * 125 % 100, qx::ToCp1250(qx::U("Árvíztűrő tükörfúrógép")).c_str(),
                                  i, 1 + i % 12, 1 + i % 28, (i / 60) % 60, i % 60, i % 2 == 0 ? "" : "megjegyz\xE9s");
                text.append(line, static_cast<std::size_t>(n));
            }
            // The name is converted to WIN1250 above, so the file holds the bytes both import
            // paths send straight to the server.
            qx::WriteFileBytes(qx::FromUtf8(file), text);
        }

        qx::TqxDatabase db;
        db.initConnection(qx::QxDbFirebird, qx::FromUtf8(path), u"SYSDBA", u"masterkey", u"WIN1250",
                          qx::QxTrReadCommitted, nullptr);
        db.SetConnected(true);
        // The raw attachment opens the same database file while db is connected to it.
        RawSide raw(path);

        // 1e30 only seeds std::min, so the first timed run always replaces it.
        double rawFetch = 1e30, layerFetchT = 1e30, rawImport = 1e30, layerImportT = 1e30;
        int rawRows = 0, layerRows = 0, rawRuns = 0, layerRuns = 0;
        unsigned rawRowSize = 0;
        std::size_t rawBytesPerRow = 0, layerBytesPerRow = 0;
        for (int round = 0; round < kRounds; ++round) {
            auto rawFetchRun = [&] {
                std::vector<RawRow> rows;
                // Taken around the timed fetch while rows is alive, so it counts the vector's
                // storage and every string it holds.
                const std::size_t before = heapInUse();
                rawFetch = std::min(rawFetch, secondsOf([&] { rawRowSize = raw.fetch(rows); }));
                rawRows = static_cast<int>(rows.size());
                if (rawRows > 0) rawBytesPerRow = (heapInUse() - before) / static_cast<std::size_t>(rawRows);
            };
            auto layerFetchRun = [&] {
                layerFetchT = std::min(layerFetchT, secondsOf([&] { layerRows = layerFetch(db, nullptr); }));
            };
            auto rawImportRun = [&] {
                // E is emptied outside the timing so that every import starts from an empty table.
                raw.exec("delete from E");
                rawImport = std::min(rawImport, secondsOf([&] { rawRuns = raw.import(file); }));
            };
            auto layerImportRun = [&] {
                raw.exec("delete from E");
                layerImportT = std::min(layerImportT, secondsOf([&] { layerRuns = layerImport(db, file); }));
            };
            // Even rounds run raw first and odd rounds run the layer first, so neither side always
            // goes first.
            if (round % 2 == 0) {
                rawFetchRun();
                layerFetchRun();
                rawImportRun();
                layerImportRun();
            } else {
                layerFetchRun();
                rawFetchRun();
                layerImportRun();
                rawImportRun();
            }
        }
        // One more fetch, outside the timing, only to measure the layer's bytes per row.
        layerFetch(db, &layerBytesPerRow);
        // Both sides must have read and imported the same number of rows, and raw must have read
        // every seeded row.
        if (rawRows != layerRows || rawRuns != layerRuns || rawRows != kRows) {
            std::fprintf(stderr, "the two sides did different work (rows %d / %d, lines %d / %d)\n", rawRows, layerRows,
                         rawRuns, layerRuns);
            rc = 1;
        }
        db.SetConnected(false);

        const double fetchRatio = layerFetchT / rawFetch;
        const double importRatio = layerImportT / rawImport;
        std::printf("fetch: TqxQuery open + fetchAll of %d rows: layer %s s, raw %s s, ratio %s\n", kRows,
                    fixed(layerFetchT, 3).c_str(), fixed(rawFetch, 3).c_str(), fixed(fetchRatio, 2).c_str());
        std::printf("import: batchinput of a %d-line file in one transaction: layer %s s, raw %s s, ratio %s\n", kRows,
                    fixed(layerImportT, 3).c_str(), fixed(rawImport, 3).c_str(), fixed(importRatio, 2).c_str());
        std::printf("raw vector: %zu bytes per row\n", rawBytesPerRow);
        std::printf("bytes_per_row: %zu raw: %u\n", layerBytesPerRow, rawRowSize);
        // The worse of the two ratios, which is the figure the run is judged by.
        std::printf("ratio: %s\n", fixed(std::max(fetchRatio, importRatio), 2).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_query: %s\n", e.what());
        rc = 2;
    }
    qx::FinalizeLoggedUserUnit();
    std::error_code ec;
    // The error code keeps a failed removal from throwing at exit.
    fs::remove_all(folder, ec);
    return rc;
}
