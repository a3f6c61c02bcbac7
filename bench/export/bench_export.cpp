// qwin-data's export path (TqxSQL::BatchOutput into a TQXOutputCsvFile)
// against a raw streaming loop on the Firebird OO API, both writing the
// same CSV (Hungarian forms, ";" separator, UTF-8) of 1 000 000 rows of six
// mixed columns from one embedded database into a temporary file renamed at
// the end. Each run is a child process of its own, so that its CPU time
// (every thread, the embedded engine's included) and its peak resident
// memory are its own; the sides take turns, each runs three times, the best
// CPU time and the highest peak count. Prints one line per side and last
// "ratio: X.XX" (layer CPU / raw CPU).
#include <firebird/Interface.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/qx_csv_export.h"
#include "db/qx_database.h"
#include "db/qx_sql.h"
#include "diag/logged_user.h"
#include "platform/files.h"

#include "bench/bench_firebird.h"
#include "bench/bench_support.h"

// The environment of this process, passed unchanged to every child that runSide spawns.
extern char** environ;

namespace {

// A child exits with 0 only when its export counted exactly this many rows, and the generating
// block inserts this many.
constexpr int kRows = 1000000;
// Runs per side; main keeps the lowest CPU time and the highest peak memory among them.
constexpr int kRounds = 3;
// Both sides run this one query, so the six column offsets the raw side reads follow the same
// column order the layer side writes.
const char* kSelect = "SELECT ID, AR, NEV, NAP, IDO, MEGJ FROM D";

using qx::bench::fixed;

// ---- the raw side ----------------------------------------------------------------------------

using namespace Firebird;

// Appends the decimal digits of v, left-padded with zeros to at least width characters: 7 with
// width 2 gives 07, 123 with width 1 gives 123. No sign handling, so the amount column writes its
// own minus sign and passes a non-negative value.
void appendDigits(std::string& out, long long v, int width)
{
    // 24 bytes hold every digit and the sign of any 64-bit value.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out.push_back('0');
    out.append(buf, r.ptr);
}

// A text in UTF-8, quoted when it holds ";", a quote or a line break.
void appendText(std::string& out, const char* bytes, unsigned length)
{
    // Decodes the bytes as CP1250 and re-encodes them as UTF-8 before the test, so the check looks
    // at the bytes that end up in the file.
    const std::string utf8 = qx::ToUtf8(qx::FromCp1250(std::string_view(bytes, length)));
    if (utf8.find_first_of(";\"\r\n") == std::string::npos) {
        out += utf8;
        return;
    }
    // The whole field is quoted and each inner quote doubled: a;"b is written as "a;""b".
    out.push_back('"');
    for (char c : utf8) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// Builds each CSV row by hand into one text buffer, reading the attachment and status that
// RawAttachment supplies.
class RawSide : public qx::bench::RawAttachment {
public:
    using RawAttachment::RawAttachment;

    // Writes into a temporary sibling of target and renames it onto target only after the last
    // write and fsync; answers the number of data rows, or -1 when a write falls short.
    long long exportTo(const std::string& target)
    {
        IUtil* util = fMaster->getUtilInterface();
        std::string tmp = target + ".XXXXXX";
        const int fd = ::mkstemp(tmp.data());
        ITransaction* tra = start(true);
        IStatement* stmt = fAttachment->prepare(&fStatus, tra, 0, kSelect, 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* out = stmt->getOutputMetadata(&fStatus);
        // One buffer holds a whole output message; fetchNext overwrites it for each row, and the
        // offsets below index into it.
        std::string buf(out->getMessageLength(&fStatus), '\0');
        unsigned off[6], nul[6];
        // Offsets are read once, before the loop, because the message layout stays the same for
        // every row.
        for (unsigned i = 0; i < 6; ++i) off[i] = out->getOffset(&fStatus, i), nul[i] = out->getNullOffset(&fStatus, i);
        // A column's null indicator is a 16-bit value at its null offset, non-zero for NULL; a
        // NULL column leaves its field empty between the separators.
        auto isNull = [&](unsigned i) {
            short n = 0;
            std::memcpy(&n, &buf[nul[i]], sizeof n);
            return n != 0;
        };
        // Writes year.month.day with a trailing dot, zero-padded: year 5, month 3, day 7 gives
        // 0005.03.07.
        auto date = [&](std::string& s, ISC_DATE d) {
            unsigned y = 0, m = 0, day = 0;
            util->decodeDate(d, &y, &m, &day);
            appendDigits(s, y, 4);
            s.push_back('.');
            appendDigits(s, m, 2);
            s.push_back('.');
            appendDigits(s, day, 2);
            s.push_back('.');
        };
        // The header and every row end in CRLF.
        std::string text = "ID;AR;NEV;NAP;IDO;MEGJ\r\n";
        long long rows = 0;
        IResultSet* rs = stmt->openCursor(&fStatus, tra, nullptr, nullptr, out, 0);
        while (rs->fetchNext(&fStatus, buf.data()) == IStatus::RESULT_OK) {
            ISC_LONG id = 0;
            // ID is declared not null in the generated table, so its indicator is not checked.
            std::memcpy(&id, &buf[off[0]], sizeof id);
            appendDigits(text, id, 1);
            text.push_back(';');
            if (!isNull(1)) {
                ISC_INT64 ar = 0;
                std::memcpy(&ar, &buf[off[1]], sizeof ar);
                // The NUMERIC(15,2) value arrives as an integer scaled by 100; the sign goes out
                // first so the digits stay non-negative: -1250 gives -12,50, and 5 gives 0,05.
                if (ar < 0) text.push_back('-'), ar = -ar;
                appendDigits(text, ar / 100, 1);
                text.push_back(',');
                appendDigits(text, ar % 100, 2);
            }
            text.push_back(';');
            unsigned short len = 0;
            if (!isNull(2)) {
                // A VARCHAR value is a 16-bit length followed by that many bytes, hence the +2 for
                // the text.
                std::memcpy(&len, &buf[off[2]], sizeof len);
                appendText(text, &buf[off[2] + 2], len);
            }
            text.push_back(';');
            if (!isNull(3)) {
                ISC_DATE d = 0;
                std::memcpy(&d, &buf[off[3]], sizeof d);
                date(text, d);
            }
            text.push_back(';');
            if (!isNull(4)) {
                ISC_TIMESTAMP ts{};
                std::memcpy(&ts, &buf[off[4]], sizeof ts);
                date(text, ts.timestamp_date);
                text.push_back(' ');
                unsigned h = 0, mi = 0, s = 0, frac = 0;
                util->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
                appendDigits(text, h, 2);
                text.push_back(':');
                appendDigits(text, mi, 2);
                text.push_back(':');
                appendDigits(text, s, 2);
                // The fraction counts ten-thousandths of a second; trailing zeros are dropped and
                // the width shrunk with them, so 5000 gives ,5 and 250 gives ,025; a zero fraction
                // prints nothing.
                if (frac) {
                    int width = 4;
                    while (frac % 10 == 0) frac /= 10, --width;
                    text.push_back(',');
                    appendDigits(text, frac, width);
                }
            }
            text.push_back(';');
            if (!isNull(5)) {
                std::memcpy(&len, &buf[off[5]], sizeof len);
                appendText(text, &buf[off[5] + 2], len);
            }
            text += "\r\n";
            ++rows;
            // The buffer goes to the file each time it reaches 256 KiB, so memory does not grow
            // with the number of rows.
            if (text.size() >= 256 * 1024) {
                if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
                text.clear();
            }
        }
        // Cursor, metadata, statement and transaction are let go before the remainder of the text
        // is written.
        rs->close(&fStatus);
        out->release();
        stmt->free(&fStatus);
        tra->commit(&fStatus);
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
        ::fsync(fd);
        ::close(fd);
        ::rename(tmp.c_str(), target.c_str());
        return rows;
    }
};

// ---- the layer side: what qwin-data export runs ------------------------------------------------

long long layerExport(const std::string& path, const std::string& target)
{
    // Connects with the WIN1250 character set and read-committed transactions.
    qx::TqxDatabase db;
    db.initConnection(qx::QxDbFirebird, qx::FromUtf8(path), u"SYSDBA", u"masterkey", u"WIN1250", qx::QxTrReadCommitted,
                      nullptr);
    db.SetConnected(true);
    // Separator ";" and a default-constructed export format.
    qx::TQXOutputCsvFile out(u";", qx::TqxExportFormat{});
    out.SetFileName(qx::FromUtf8(target));
    qx::TqxSQL s(nullptr);
    s.SetDatabase(&db);
    s.setSqlText(qx::FromUtf8(kSelect));
    s.BatchOutput(out);
    // Finish answers the row count, which the child checks against kRows exactly as for the raw
    // side.
    const long long rows = out.Finish();
    db.SetConnected(false);
    return rows;
}

// One side in a child process of its own: CPU seconds and peak resident kB.
struct Run {
    double cpu = 0;
    // Kilobytes, as ru_maxrss reports them on Linux.
    long maxRssKb = 0;
    // True only when the child exited normally with code 0, that is, exported exactly kRows rows.
    bool ok = false;
};

// Starts this same executable with --side, side, path and target, five arguments in all, which
// main takes as a child run; its rusage then holds that export alone.
Run runSide(const char* side, const std::string& path, const std::string& target)
{
    std::string self = qx::ToUtf8(qx::ExeName());
    std::vector<std::string> args = {self, "--side", side, path, target};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Run r;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return r;
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid) return r;
    // User plus system time of the child, read by wait4.
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    r.maxRssKb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    qx::SetCommandLine(argc, argv);
    // The child branch: exactly five arguments with --side first; any other command line measures.
    if (argc == 5 && std::strcmp(argv[1], "--side") == 0) {
        // A child: one export; the row count must be all of them.
        try {
            qx::InitLoggedUserUnit();
            const bool raw = std::strcmp(argv[2], "raw") == 0;
            long long rows = 0;
            if (raw) {
                RawSide side(argv[3]);
                rows = side.exportTo(argv[4]);
            } else {
                rows = layerExport(argv[3], argv[4]);
            }
            qx::FinalizeLoggedUserUnit();
            // Exit code 0 for a complete export, 1 for a wrong row count, 2 when an exception
            // escaped.
            return rows == kRows ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_export %s: %s\n", argv[2], e.what());
            return 2;
        }
    }
    namespace fs = std::filesystem;
    // An empty folder name means it could not be made.
    const std::string folder = qx::bench::makeEmbeddedBenchFolder("tarvelo-bench-export");
    if (folder.empty()) return 2;
    const std::string path = folder + "/bench.fdb";
    int rc = 0;
    try {
        {
            // The connection is closed at the end of this block, before any child attaches.
            qx::TFbConnection create;
            qx::bench::createDatabase(create, path, false);
            create.ExecSQL(
                u"create table D (ID integer not null, AR numeric(15,2), NEV varchar(40), NAP date, "
                u"IDO timestamp, MEGJ varchar(20))");
            // Half the rows get a NULL MEGJ and the rest hold "; ", so quoting runs on every other
            // row; timestamps step by thousandths of a day, so time fractions appear.
            create.ExecSQL(u"execute block as declare i integer = 1; begin while (i <= " + qx::IntToStr(kRows) +
                           u") do begin insert into D values (:i, :i * 1.25, 'Árvíztűrő tükörfúrógép ' || :i, "
                           u"date '2026-01-01' + mod(:i, 365), timestamp '2026-01-01 08:00:00' + :i / 1000.0, "
                           u"iif(mod(:i, 2) = 0, null, 'megjegyzés; ' || :i)); i = i + 1; end end");
            create.Close();
        }
        Run raw, layer;
        // Starts the minimum high so that the first run's CPU time replaces it.
        raw.cpu = layer.cpu = 1e30;
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                // Round 0 runs raw then layer, round 1 layer then raw, round 2 raw then layer
                // again.
                const bool rawNow = (round + k) % 2 == 0;
                const Run r = runSide(rawNow ? "raw" : "layer", path, folder + (rawNow ? "/raw.csv" : "/layer.csv"));
                if (!r.ok) {
                    std::fprintf(stderr, "the %s side failed\n", rawNow ? "raw" : "layer");
                    rc = 1;
                }
                Run& best = rawNow ? raw : layer;
                best.cpu = std::min(best.cpu, r.cpu);
                best.maxRssKb = std::max(best.maxRssKb, r.maxRssKb);
            }
        }
        // Compares the files left by the last run of each side, byte for byte.
        if (qx::ReadFileBytes(qx::FromUtf8(folder + "/raw.csv")) !=
            qx::ReadFileBytes(qx::FromUtf8(folder + "/layer.csv"))) {
            std::fprintf(stderr, "the two sides wrote different files\n");
            rc = 1;
        }
        // Above 1 means the layer side used more CPU than the raw loop.
        const double ratio = layer.cpu / raw.cpu;
        std::printf("raw streaming loop: %d rows, CPU %s s, peak memory %s MB\n", kRows, fixed(raw.cpu, 3).c_str(),
                    fixed(static_cast<double>(raw.maxRssKb) / 1024.0, 1).c_str());
        std::printf(
            "qwin-data export (TqxSQL::BatchOutput into TQXOutputCsvFile): %d rows, CPU %s s, peak memory %s MB\n",
            kRows, fixed(layer.cpu, 3).c_str(), fixed(static_cast<double>(layer.maxRssKb) / 1024.0, 1).c_str());
        std::printf("ratio: %s\n", fixed(ratio, 2).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        rc = 2;
    }
    std::error_code ec;
    // The folder is removed on every path; ec keeps a failure from throwing.
    fs::remove_all(folder, ec);
    return rc;
}
