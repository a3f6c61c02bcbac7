// qwin-data: exports a SELECT of a firm database as CSV and imports a
// delimited text file by running an INSERT (or any command) once per line.
#include <unistd.h>

#include <chrono>
#include <exception>
#include <iostream>

#include "db/qx_admin_connect.h"
#include "db/qx_batch.h"
#include "db/qx_csv_export.h"
#include "db/qx_query.h"
#include "dbinfo/qx_db_structure_info.h"
#include "platform/error_handling.h"
#include "platform/files.h"

using namespace qx;

namespace {

// Connects to the database named on the command line and runs one of two commands: export streams
// a SELECT's rows into a CSV file through the statement's batch output, and import runs a
// non-SELECT statement once per line of a delimited file through batch input. Run checks the
// argument count, the command and its options before connecting. Each command prints one count to
// standard output, and Progress writes a throttled counter to standard error. The import runs
// every line in one transaction and rolls back on any failure.
constexpr std::string_view kUsage =
    "usage: qwin-data [--settings FILE] [--server NAME] DATABASE COMMAND ...\n"
    "  --server NAME: the server as tarvelo's fourth argument (host or host/port): it goes\n"
    "        in front of DATABASE and chooses the settings section\n"
    "  export \"SELECT ...\" FILE.csv [--separator X] [--iso] [--bom | --no-bom]\n"
    "        writes the rows as UTF-8 CSV (default separator ;) as they are read, prints\n"
    "        the row count; the file is replaced only when every row was written, in\n"
    "        a folder that exists. Values in the Hungarian form (2026.03.15.,\n"
    "        2026.03.15. 08:30:00, 2,50), with a byte-order mark for spreadsheets\n"
    "        unless --no-bom; --iso: 2026-03-15, 2026-03-15 08:30:00, 2.50, no mark\n"
    "        unless --bom. A null is an empty item, an empty text \"\"; a text\n"
    "        starting with = + - @ TAB CR or ' gets a ' before it\n"
    "  import \"INSERT ... (:A, :B)\" FILE [--skip-titles] [--blanks-as-null]\n"
    "         [--col-delimiter X] [--row-delimiter X] [--blob-folder DIR] [--csv]\n"
    "         [--encoding UTF8|WIN1250]\n"
    "        runs the statement once per line (8-bit code page 1250 text; columns\n"
    "        TAB-separated and rows ended by CR LF, CR or LF unless told), all lines\n"
    "        in one transaction; prints the number of lines run. Numbers and dates\n"
    "        may be in either form the export writes. --csv reads the export's own\n"
    "        files: UTF-8 unless --encoding WIN1250, a title line, separator ;\n"
    "        unless told, quoted items, the export's nulls and apostrophes. A line\n"
    "        with more columns than parameters, a number with more decimals than\n"
    "        its column and a text that is not in the encoding fail, naming the\n"
    "        line and the column\n"
    "  Delimiters may be written with \\t, \\r and \\n. Progress goes to standard\n"
    "  error when it is a terminal and the work takes longer than a second.\n"
    "Exit code: 0 done, 1 the operation failed, 2 usage or connection error.\n";

// A progress line on standard error: only for a terminal, only after a second.
class Progress {
public:
    // fShow is fixed here: isatty answers 1 only for a terminal, so a redirected standard error
    // never gets progress text.
    explicit Progress(std::string what) : fWhat(std::move(what)), fShow(::isatty(STDERR_FILENO) == 1) {}
    ~Progress()
    {
        // A line ends only if a counter was written, so later output starts on a fresh line rather
        // than after the counter.
        if (fShown) std::cerr << '\n';
    }
    void Step(long long count)
    {
        if (!fShow) return;
        const auto now = std::chrono::steady_clock::now();
        // Nothing is printed in the first second, then at most once per 200 ms. With steps at 0.5
        // s, 1.1 s and 1.2 s only 1.1 s prints. fLast starts at fStart, so the 200 ms gate never
        // holds back the first print.
        if (now - fStart < std::chrono::seconds(1) || now - fLast < std::chrono::milliseconds(200)) return;
        fLast = now;
        fShown = true;
        // The leading carriage return puts each count over the previous one on the same line.
        std::cerr << '\r' << fWhat << ": " << count << std::flush;
    }

private:
    std::string fWhat;
    bool fShow;
    bool fShown = false;
    std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point fLast = fStart;
};

UString Unescape(const UString& s)
{
    UString r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const UChar c = s[i + 1];
            if (c == u't' || c == u'r' || c == u'n' || c == u'\\') {
                r += c == u't' ? u'\t' : c == u'r' ? u'\r' : c == u'n' ? u'\n' : u'\\';
                ++i;
                continue;
            }
        }
        r += s[i];
    }
    return r;
}

UString Option(const TqxAdminCommandLine& cl, const UString& name, const UString& def = {})
{
    const auto it = cl.options.find(name);
    // An absent option answers def; a present one answers its value even when that is empty.
    return it == cl.options.end() ? def : it->second;
}

// Flags count by presence only; any value given with them is not looked at.
bool Flag(const TqxAdminCommandLine& cl, const UString& name) { return cl.options.count(name) > 0; }

// Any option outside allowed raises a usage error naming it, so --csv given to export fails before
// any connection is made.
void RequireOptions(const TqxAdminCommandLine& cl, std::initializer_list<const char16_t*> allowed, const UString& cmd)
{
    for (const auto& [name, value] : cl.options) {
        bool ok = false;
        for (const char16_t* a : allowed) ok = ok || name == a;
        if (!ok) throw EAdminUsageError(name + u" does not belong to " + cmd);
    }
}

// Streams the rows into the file as they are fetched through the
// forward-only statement; the file is put in place only after the last row,
// so an export that stops (an error, a lost connection) leaves the previous
// file and fails.
int Export(TqxDatabase& db, const TqxAdminCommandLine& cl)
{
    // Run guarantees four arguments: database, command, statement and file.
    const UString& sql = cl.args[2];
    if (!db.isSelectSql(sql)) throw EAdminUsageError(u"export needs a SELECT statement");
    const UString file = Trim(cl.args[3]);
    // A folder that is not there is a mistyped path, not one to make.
    const UString dir = ExtractFilePath(file);
    // A bare file name has an empty path and is written to the current folder.
    if (!dir.empty() && !DirectoryExists(dir)) throw Exception(u"no such folder: " + dir);
    TqxExportFormat format;
    format.iso = Flag(cl, u"--iso");
    if (Flag(cl, u"--bom") && Flag(cl, u"--no-bom")) throw EAdminUsageError(u"--bom and --no-bom exclude each other");
    // The Hungarian form is for spreadsheets, which read UTF-8 only after
    // a byte-order mark; the ISO form is for programs, many of which take
    // the mark for data.
    format.bom = Flag(cl, u"--bom") || (!format.iso && !Flag(cl, u"--no-bom"));
    // The separator defaults to ";", and Unescape lets "\t" give a TAB separator.
    TQXOutputCsvFile out(Unescape(Option(cl, u"--separator", u";")), format);
    out.SetFileName(file);
    Progress progress("rows");
    out.OnRow = [&](long long rows) { progress.Step(rows); };
    TqxSQL s(nullptr);
    s.SetDatabase(&db);
    s.setSqlText(sql);
    out.HiddenColumns = s.HiddenTypes().columns;
    s.BatchOutput(out);
    // Finish answers the row count, which is the only line written to standard output.
    std::cout << out.Finish() << '\n';
    return 0;
}

// Reports progress while the rows are read.
class ImportFile : public TQXInputDelimitedFile {
public:
    bool ReadParameters() override
    {
        // Only a read that yields a row is counted, so the read that finds the end of the file
        // adds nothing.
        const bool row = TQXInputDelimitedFile::ReadParameters();
        if (row) fProgress.Step(++fRows);
        return row;
    }

private:
    Progress fProgress{"lines"};
    long long fRows = 0;
};

int Import(TqxDatabase& db, const TqxAdminCommandLine& cl)
{
    const UString& sql = cl.args[2];
    // batchinput executes the statement once per line, so a SELECT is refused before the file is
    // checked.
    if (db.isSelectSql(sql)) throw EAdminUsageError(u"import needs a statement that is not a SELECT");
    if (!FileExists(cl.args[3])) throw Exception(u"no such file: " + cl.args[3]);
    TqxSQL s(nullptr);
    s.SetDatabase(&db);
    s.setSqlText(sql);
    ImportFile in;
    in.SetFileName(cl.args[3]);
    in.SetSkipTitles(Flag(cl, u"--skip-titles"));
    in.SetReadBlanksAsNull(Flag(cl, u"--blanks-as-null"));
    const bool csv = Flag(cl, u"--csv");
    // The default encoding depends on --csv: UTF8 for the export's own files, WIN1250 otherwise.
    // "UTF-8" is also accepted, and anything that passes the check other than WIN1250 means UTF-8.
    const UString encoding = UpperCase(Option(cl, u"--encoding", csv ? u"UTF8" : u"WIN1250"));
    if (encoding != u"UTF8" && encoding != u"UTF-8" && encoding != u"WIN1250")
        throw EAdminUsageError(u"--encoding takes UTF8 or WIN1250: " + encoding);
    in.SetUtf8(encoding != u"WIN1250");
    in.SetQuotedColumns(csv);
    in.SetExportTexts(csv);
    in.SetStrict(true);
    // --csv implies --skip-titles because the export writes a title line.
    if (csv) in.SetSkipTitles(true);
    // Without --csv and without the option an empty delimiter is passed, leaving the choice to the
    // reader.
    in.SetColDelimiter(Unescape(Option(cl, u"--col-delimiter", csv ? u";" : u"")));
    in.SetRowDelimiter(Unescape(Option(cl, u"--row-delimiter")));
    if (Flag(cl, u"--blob-folder")) {
        const UString folder = Option(cl, u"--blob-folder");
        if (!DirectoryExists(folder)) throw EAdminUsageError(u"no such folder: " + folder);
        in.SetReadBlobFromFolder(true);
        in.SetBlobFolder(IncludeTrailingPathDelimiter(folder));
    }
    // batchinput runs inside this one transaction, and the commit comes only after it has
    // returned.
    db.startTransaction(true, u"qwin-data import");
    int runs = 0;
    try {
        runs = s.batchinput(in);
        db.commit();
    } catch (const std::exception& e) {
        // A rollback error is swallowed so that the error reported is the one that stopped the
        // import.
        IgnoreErrors("the import failed already; its error is the one reported", [&] { db.rollback(); });
        // Before the first row (the statement itself failed) there is no line to name.
        UString where;
        if (in.ColumnNumber() > 0)
            where = u"line " + IntToStr(in.ColumnLineNumber()) + u", column " + IntToStr(in.ColumnNumber()) + u": ";
        else if (in.LineNumber() > 0)
            where = u"line " + IntToStr(in.LineNumber()) + u": ";
        // The original exception stays nested under the new message, so its details remain
        // reachable.
        std::throw_with_nested(Exception(where + ExceptionMessage(e) + u" (nothing was imported)"));
    }
    std::cout << runs << '\n';
    return 0;
}

int Run(const TqxAdminCommandLine& cl)
{
    // Every command takes exactly four positional arguments; more or fewer is a usage error,
    // answered with exit code 2.
    if (cl.args.size() != 4) throw EAdminUsageError(u"a database, a command, a statement and a file are needed");
    const UString& command = cl.args[1];
    if (command == u"export") {
        RequireOptions(cl, {u"--separator", u"--iso", u"--bom", u"--no-bom"}, command);
    } else if (command == u"import") {
        RequireOptions(cl,
                       {u"--skip-titles", u"--blanks-as-null", u"--col-delimiter", u"--row-delimiter", u"--blob-folder",
                        u"--csv", u"--encoding"},
                       command);
    } else {
        throw EAdminUsageError(u"unknown command: " + command);
    }
    // Times with a time zone go with their offset or zone both ways, so that
    // each keeps its instant (also in the hour that repeats in autumn).
    auto db = ConnectAdminDatabase(cl, cl.args[0], {{u"ZonedTimesAsText", u"1"}});
    // The command has already been checked above, so anything that is not export is import.
    return command == u"export" ? Export(*db, cl) : Import(*db, cl);
}

}  // namespace

int main(int argc, char** argv)
{
    // Each option is declared with whether it takes a value (true) or is a bare flag (false).
    // Which options each command allows is checked later in Run.
    return RunAdminCommand("qwin-data", kUsage, argc, argv, Run,
                           {{u"--separator", true},
                            {u"--iso", false},
                            {u"--bom", false},
                            {u"--no-bom", false},
                            {u"--encoding", true},
                            {u"--skip-titles", false},
                            {u"--csv", false},
                            {u"--blanks-as-null", false},
                            {u"--col-delimiter", true},
                            {u"--row-delimiter", true},
                            {u"--blob-folder", true}});
}
