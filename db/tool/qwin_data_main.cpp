// qwin-data: exports a SELECT of a firm database as CSV and imports a
// delimited text file by running an INSERT (or any command) once per line.
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "db/qx_admin_connect.h"
#include "db/qx_batch.h"
#include "db/qx_query.h"
#include "dbinfo/qx_db_structure_info.h"
#include "platform/error_handling.h"
#include "platform/files.h"

using namespace qx;

namespace {

constexpr std::string_view kUsage =
    "usage: qwin-data [--settings FILE] [--server NAME] DATABASE COMMAND ...\n"
    "  --server NAME: the server as tarvelo's fourth argument (host or host/port): it goes\n"
    "        in front of DATABASE and chooses the settings section\n"    "  export \"SELECT ...\" FILE.csv [--separator X]\n"
    "        writes the rows as UTF-8 CSV (default separator ;), prints the row count\n"
    "  import \"INSERT ... (:A, :B)\" FILE [--skip-titles] [--blanks-as-null]\n"
    "         [--col-delimiter X] [--row-delimiter X] [--blob-folder DIR]\n"
    "        runs the statement once per line (8-bit code page 1250 text; columns\n"
    "        TAB-separated and rows ended by CR LF, CR or LF unless told), all lines\n"
    "        in one transaction; prints the number of lines run\n"
    "  Delimiters may be written with \\t, \\r and \\n. Progress goes to standard\n"
    "  error when it is a terminal and the work takes longer than a second.\n"
    "Exit code: 0 done, 1 the operation failed, 2 usage or connection error.\n";

// A progress line on standard error: only for a terminal, only after a second.
class Progress {
public:
    explicit Progress(std::string what) : fWhat(std::move(what)), fShow(::isatty(STDERR_FILENO) == 1) {}
    ~Progress()
    {
        if (fShown) std::cerr << '\n';
    }
    void Step(long long count)
    {
        if (!fShow) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - fStart < std::chrono::seconds(1) || now - fLast < std::chrono::milliseconds(200)) return;
        fLast = now;
        fShown = true;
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
    return it == cl.options.end() ? def : it->second;
}

bool Flag(const TqxAdminCommandLine& cl, const UString& name) { return cl.options.count(name) > 0; }

void RequireOptions(const TqxAdminCommandLine& cl, std::initializer_list<const char16_t*> allowed, const UString& cmd)
{
    for (const auto& [name, value] : cl.options) {
        bool ok = false;
        for (const char16_t* a : allowed) ok = ok || name == a;
        if (!ok) throw EAdminUsageError(name + u" does not belong to " + cmd);
    }
}

int Export(TqxDatabase& db, const TqxAdminCommandLine& cl)
{
    const UString& sql = cl.args[2];
    if (!db.isSelectSql(sql)) throw EAdminUsageError(u"export needs a SELECT statement");
    TqxQuery q(&db, sql);
    Progress progress("rows");
    q.OnFetchProgress = [&](int rows) { progress.Step(rows); };
    q.open();
    const int rows = q.saveDataSetAsCSV(cl.args[3], Unescape(Option(cl, u"--separator", u";")));
    std::cout << rows << '\n';
    return 0;
}

// The INSERT's VALUES items that are exactly ":NAME", with their columns:
// a parameter for a BLOB column takes its value from the blob folder.
void TypeBlobParameters(TqxDatabase& db, TqxSQL& s, const UString& sql)
{
    const UString table = SelectTableName(StringReplaceAllText(sql, u"INTO", u"FROM"));
    const std::size_t open1 = sql.find(u'(');
    const std::size_t values = PosText(u"VALUES", sql);
    if (table.empty() || open1 == UString::npos || values == 0 || open1 > values) return;
    auto items = [](const UString& text, std::size_t from) {
        std::vector<UString> list;
        int depth = 0;
        UString cur;
        for (std::size_t i = from; i < text.size(); ++i) {
            const UChar c = text[i];
            if (c == u'(' && depth++ == 0) continue;
            if (c == u')' && --depth == 0) break;
            if (c == u',' && depth == 1) {
                list.push_back(Trim(cur));
                cur.clear();
            } else if (depth >= 1) {
                cur += c;
            }
        }
        list.push_back(Trim(cur));
        return list;
    };
    const auto columns = items(sql, open1);
    const auto vals = items(sql, sql.find(u'(', values - 1));
    for (std::size_t i = 0; i < columns.size() && i < vals.size(); ++i) {
        if (vals[i].size() < 2 || vals[i][0] != u':') continue;
        TFbParam* p = s.FindParam(vals[i].substr(1));
        UString domain, baseType, subType;
        std::int32_t length = 0, precision = 0;
        if (!p || !db.DbStructureInfo()->getFieldTypeStr(table, columns[i], domain, baseType, subType, length,
                                                          precision))
            continue;
        if (Trim(baseType) == u"BLOB") p->SetDataType(Trim(subType) == u"1" ? ftMemo : ftBlob);
    }
}

// Reports progress while the rows are read.
class ImportFile : public TQXInputDelimitedFile {
public:
    bool ReadParameters() override
    {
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
    if (db.isSelectSql(sql)) throw EAdminUsageError(u"import needs a statement that is not a SELECT");
    if (!FileExists(cl.args[3])) throw Exception(u"no such file: " + cl.args[3]);
    TqxSQL s(nullptr);
    s.SetDatabase(&db);
    s.setSqlText(sql);
    ImportFile in;
    in.SetFileName(cl.args[3]);
    in.SetSkipTitles(Flag(cl, u"--skip-titles"));
    in.SetReadBlanksAsNull(Flag(cl, u"--blanks-as-null"));
    in.SetColDelimiter(Unescape(Option(cl, u"--col-delimiter")));
    in.SetRowDelimiter(Unescape(Option(cl, u"--row-delimiter")));
    if (Flag(cl, u"--blob-folder")) {
        const UString folder = Option(cl, u"--blob-folder");
        if (!DirectoryExists(folder)) throw EAdminUsageError(u"no such folder: " + folder);
        in.SetReadBlobFromFolder(true);
        in.SetBlobFolder(IncludeTrailingPathDelimiter(folder));
        TypeBlobParameters(db, s, sql);
    }
    db.startTransaction(true, u"qwin-data import");
    int runs = 0;
    try {
        runs = s.batchinput(in);
        db.commit();
    } catch (const std::exception& e) {
        IgnoreErrors("the import failed already; its error is the one reported", [&] { db.rollback(); });
        throw Exception(u"line " + IntToStr(in.LineNumber()) + u": " + ExceptionMessage(e) + u" (nothing was imported)");
    }
    std::cout << runs << '\n';
    return 0;
}

int Run(const TqxAdminCommandLine& cl)
{
    if (cl.args.size() != 4) throw EAdminUsageError(u"a database, a command, a statement and a file are needed");
    const UString& command = cl.args[1];
    if (command == u"export") {
        RequireOptions(cl, {u"--separator"}, command);
    } else if (command == u"import") {
        RequireOptions(cl, {u"--skip-titles", u"--blanks-as-null", u"--col-delimiter", u"--row-delimiter",
                            u"--blob-folder"},
                       command);
    } else {
        throw EAdminUsageError(u"unknown command: " + command);
    }
    auto db = ConnectAdminDatabase(cl, cl.args[0]);
    return command == u"export" ? Export(*db, cl) : Import(*db, cl);
}

}  // namespace

int main(int argc, char** argv)
{
    return RunAdminCommand("qwin-data", kUsage, argc, argv, Run,
                           {{u"--separator", true},
                            {u"--skip-titles", false},
                            {u"--blanks-as-null", false},
                            {u"--col-delimiter", true},
                            {u"--row-delimiter", true},
                            {u"--blob-folder", true}});
}
