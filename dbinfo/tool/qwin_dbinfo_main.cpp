// qwin-dbinfo: prints what the library knows of a firm database's catalogue
// and server, one answer per line, names trimmed.
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <map>

#include "db/qx_admin_connect.h"
#include "db/qx_quorvex_database.h"
#include "dbinfo/qx_db_server_utils.h"
#include "dbinfo/qx_db_structure_info.h"
#include "dbinfo/qx_import_rights.h"
#include "diag/logged_user.h"
#include "platform/error_handling.h"

using namespace qx;

namespace {

// This is the text given to RunAdminCommand. The commands and argument counts listed here must
// agree with commands() and with prepareImport.
constexpr std::string_view kUsage =
    "usage: qwin-dbinfo [--settings FILE] [--server NAME] DATABASE COMMAND [ARGUMENTS]\n"
    "       qwin-dbinfo [--server NAME] [--user NAME] DATABASE prepare-import ACCOUNT\n"
    "  --server NAME: the server as tarvelo's fourth argument (host or host/port): it goes\n"
    "        in front of DATABASE and chooses the settings section\n"
    "  prepare-import ACCOUNT          creates or completes the lock tables (LOCKUSER, LOCK) and\n"
    "                                  grants ACCOUNT what the import needs; connects as --user\n"
    "                                  (SYSDBA unless told; the owner will do) with the password\n"
    "                                  typed at the prompt or given on standard input, as the\n"
    "                                  server knows it (not the settings file's credentials)\n"
    "  tables                          user tables\n"
    "  TABLE is a name as in a statement: \"Name\" in double quotes exactly, a plain name\n"
    "  upper-cased; names are printed so too (double-quoted when not plain upper case).\n"
    "  fields TABLE                    columns: name, base type, sub type, length, precision, domain,\n"
    "                                  required, computed, scale (digits after the point;\n"
    "                                  tab-separated)\n"
    "  indexes TABLE                   indexes: name, fields in segment order\n"
    "  unique TABLE                    the fields of the preferred unique key\n"
    "  generators                      generators and their current values\n"
    "  triggers TABLE                  triggers of the table, active and inactive\n"
    "  attachments                     the other attachments of the database\n"
    "  server-time                     the server's clock\n"
    "  set-generator NAME VALUE        sets a generator\n"
    "  sync-generator NAME TABLE FIELD sets a generator to the column's maximum\n"
    "  app-lock APPID EVENT COUNTER    takes an application event (prints true/false)\n"
    "  app-unlock APPID EVENT          gives it back\n"
    "Exit code: 0 done, 1 the operation failed, 2 usage or connection error.\n";

// Each call writes one line, converted to UTF-8 and ended by '\n' only.
void out(UStringView line) { std::cout << ToUtf8(line) << '\n'; }

// The text is trimmed before parsing, but the error message quotes it as given. What names the
// value in the message, for example "VALUE".
std::int64_t number(const UString& text, UStringView what)
{
    long long v = 0;
    if (!TryStrToInt64(Trim(text), v)) throw EAdminUsageError(UString(what) + u" is not a number: " + text);
    return v;
}

// Accepts -32768 to 32767; for example, "40000" parses as a number but is rejected here as out of
// range.
std::int16_t smallNumber(const UString& text, UStringView what)
{
    const std::int64_t v = number(text, what);
    if (v < INT16_MIN || v > INT16_MAX) throw EAdminUsageError(UString(what) + u" is out of range: " + text);
    return static_cast<std::int16_t>(v);
}

using Args = std::vector<UString>;

// The parts of a text between the separators, each trimmed.
std::vector<UString> split(const UString& text, char16_t separator)
{
    std::vector<UString> parts;
    // The bound uses <= so that a trailing separator, or an empty text, still yields a final empty
    // part: "a;b;" gives "a", "b", "".
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(separator, start);
        if (end == UString::npos) end = text.size();
        parts.push_back(Trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// A catalogue name as it stands in a statement: plain, or double-quoted.
UString identifierOf(const UString& name)
{
    // A name is plain only if it starts with A to Z and holds only A to Z, digits, "_" and "$".
    // "ORDERS" stays as it is; "Orders", "1ABC" and the empty name are quoted, and any quote
    // inside is doubled.
    bool plain = !name.empty() && name[0] >= u'A' && name[0] <= u'Z';
    for (char16_t c : name)
        plain = plain && ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$');
    if (plain) return name;
    UString quoted(u"\"");
    quoted.append(StringReplaceAll(name, u"\"", u"\"\"")).append(u"\"");
    return quoted;
}

// A table name from the command line as the catalogue holds it: a name in
// double quotes exactly (a doubled quote inside stands for one), a plain
// name upper-cased, as the server itself reads both.
UString catalogueName(const UString& argument)
{
    const UString t = Trim(argument);
    // A quoted name loses its outer quotes and has each doubled quote made single: "A""B" gives
    // A"B. A lone quote is too short to count as quoted and is upper-cased like any plain name.
    if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"')
        return StringReplaceAll(t.substr(1, t.size() - 2), u"\"\"", u"\"");
    return UpperCase(t);
}

// The catalogue's name of the table named on the command line; a table the
// catalogue does not hold is an error, not an empty answer. The structure
// information then takes names exactly as given.
UString requireTable(TqxDbStructureInfo& info, const UString& argument)
{
    const UString name = catalogueName(argument);
    // A quoted empty name "" gives an empty catalogue name and fails here like an unknown table.
    if (name.empty() || !info.isTableExistsExact(name)) throw Exception(u"no such table: " + argument);
    // These settings apply to the same info object that the caller goes on to use, so later
    // look-ups take the name exactly as returned.
    info.setCaseSensitiveTableNames(true);
    info.setCaseSensitiveFieldNames(true);
    return name;
}

int tables(TqxDatabase& db, const Args&)
{
    TqxDbStructureInfo& info = *db.DbStructureInfo();
    info.setCaseSensitiveTableNames(true);
    StringList names;
    info.getTableNames(false, names);
    for (const UString& n : names) out(identifierOf(n));
    return 0;
}

int fields(TqxDatabase& db, const Args& a)
{
    TqxDbStructureInfo& info = *db.DbStructureInfo();
    const UString table = requireTable(info, a[0]);
    std::vector<TqxTableFieldDescription> columns;
    info.getTableFieldDescriptions(table, columns);
    for (const TqxTableFieldDescription& c : columns) {
        // Nine tab-separated columns per field. A field is "required" when either the column or
        // its domain is NOT NULL; empty columns stay as empty text between the tabs.
        out(identifierOf(c.name) + u"\t" + c.baseType + u"\t" + c.subType + u"\t" + IntToStr(c.fieldLength) + u"\t" +
            IntToStr(c.fieldPrecision) + u"\t" + c.domain + u"\t" +
            (c.columnNotNull || c.domainNotNull ? u"required" : u"") + u"\t" + (c.computed ? u"computed" : u"") +
            u"\t" + IntToStr(c.fieldScale));
    }
    return 0;
}

int indexes(TqxDatabase& db, const Args& a)
{
    TqxDbStructureInfo& info = *db.DbStructureInfo();
    const UString table = requireTable(info, a[0]);
    StringList names, segments, flags;
    if (!info.getIndexDetailedDatas(table, names, segments, flags)) throw Exception(u"cannot read the indexes");
    for (int i = 0; i < names.Count(); ++i) {
        StringList columns;
        // Each segment list is split at ";" with every part trimmed, and the parts are rejoined
        // with "," after quoting where needed.
        for (UString& c : split(segments[i], u';')) columns.Add(identifierOf(c));
        out(identifierOf(Trim(names[i])) + u"\t" + columns.Join(u","));
    }
    return 0;
}

int unique(TqxDatabase& db, const Args& a)
{
    TqxDbStructureInfo& info = *db.DbStructureInfo();
    const UString table = requireTable(info, a[0]);
    StringList keys;
    // When no key is found, nothing is printed and the command still exits with 0.
    if (!info.getUniqueIndexPreferPrimaryFields(table, keys)) return 0;
    // The first (preferred) key's fields.
    for (const UString& column : split(keys.ValueFromIndex(0), u',')) out(identifierOf(column));
    return 0;
}

int generators(TqxDatabase& db, const Args&)
{
    TqxDbStructureInfo& info = *db.DbStructureInfo();
    // The names as the catalogue holds them, so that each can be asked for.
    info.setCaseSensitiveTableNames(true);
    StringList names;
    info.getGeneratorNames(false, names);
    // The name is printed as the catalogue holds it, but it is passed to getGeneratorValue in
    // statement form.
    for (const UString& n : names) out(n + u"\t" + IntToStr(info.getGeneratorValue(identifierOf(n), 0)));
    return 0;
}

int triggers(TqxDatabase& db, const Args& a)
{
    TqxDbStructureInfo& info = *db.DbStructureInfo();
    const UString table = requireTable(info, a[0]);
    StringList names;
    info.getTriggerNamesForTable(table, names, false);
    for (const UString& n : names) out(identifierOf(n));
    return 0;
}

int attachments(TqxDatabase& db, const Args&)
{
    const UString text = db.ServerUtils()->GetOtherAttachmentsString(true);
    // Line ends are turned into plain newlines, and an empty answer prints nothing at all, not
    // even an empty line.
    if (!text.empty()) out(StringReplaceAll(text, u"\r\n", u"\n"));
    return 0;
}

int serverTime(TqxDatabase& db, const Args&)
{
    out(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", db.ServerUtils()->GetServerNow()));
    return 0;
}

int setGenerator(TqxDatabase& db, const Args& a)
{
    db.ServerUtils()->setGeneratorToValue(a[0], number(a[1], u"VALUE"));
    return 0;
}

int syncGenerator(TqxDatabase& db, const Args& a)
{
    // The arguments arrive as NAME, TABLE, FIELD and are passed in the order TABLE, FIELD, NAME.
    db.ServerUtils()->setGeneratorToFieldMaxValue(a[1], a[2], a[0]);
    return 0;
}

int appLock(TqxDatabase& db, const Args& a)
{
    // a[0] is the APPID, which run() has already handed to LoggedUser before connecting. Only
    // EVENT and COUNTER are passed here.
    const bool granted = db.ServerUtils()->LockAppEvent(smallNumber(a[1], u"EVENT"), smallNumber(a[2], u"COUNTER"));
    out(granted ? u"true" : u"false");
    // A refused lock prints "false" and exits with 1, the usage text's "operation failed" code.
    return granted ? 0 : 1;
}

int appUnlock(TqxDatabase& db, const Args& a)
{
    db.ServerUtils()->UnLockAppEvent(smallNumber(a[1], u"EVENT"));
    // Prints "true" whenever UnLockAppEvent returns without an exception.
    out(u"true");
    return 0;
}

// One row of the command table. run gets only the arguments that follow the command name, and
// their count has already been checked against argCount.
struct Command {
    std::size_t argCount;  // arguments after the command name
    int (*run)(TqxDatabase& db, const Args& a);
    bool appNumberFirst;  // the first argument is the application number to connect as
};

const std::map<UString, Command>& commands()
{
    // Built on the first call and shared by every later call.
    static const std::map<UString, Command> table = {
        {u"tables", {0, tables, false}},
        {u"fields", {1, fields, false}},
        {u"indexes", {1, indexes, false}},
        {u"unique", {1, unique, false}},
        {u"generators", {0, generators, false}},
        {u"triggers", {1, triggers, false}},
        {u"attachments", {0, attachments, false}},
        {u"server-time", {0, serverTime, false}},
        {u"set-generator", {2, setGenerator, false}},
        {u"sync-generator", {3, syncGenerator, false}},
        {u"app-lock", {3, appLock, true}},
        {u"app-unlock", {2, appUnlock, true}},
    };
    return table;
}

// The administrator's password: typed at the prompt without echo when
// standard input is a terminal, else standard input's first line.
UString typedPassword(const UString& user)
{
    // Echo is switched off only on a terminal, and the saved settings are restored after the read.
    // Piped input is read as it is.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::cerr << "Password of " << ToUtf8(user) << ": " << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    }
    // A trailing CR is dropped, so a CR LF line from a file gives the same password. End of input
    // and an empty line are both rejected.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!read || line.empty()) throw EAdminUsageError(u"no password given for " + user);
    return FromUtf8(line);
}

// prepare-import: connects with the credentials the administrator gives,
// not the settings file's (whose password the server knows only derived).
int prepareImport(const TqxAdminCommandLine& cl)
{
    // The three arguments are DATABASE, the command name and ACCOUNT, hence cl.args[2] below.
    if (cl.args.size() != 3) throw EAdminUsageError(u"wrong number of arguments for prepare-import");
    const auto given = cl.options.find(u"--user");
    // A missing or blank --user falls back to SYSDBA.
    const UString user =
        given == cl.options.end() || Trim(given->second).empty() ? UString(u"SYSDBA") : Trim(given->second);
    const UString password = typedPassword(user);
    const UString database = AdminDatabaseName(cl, cl.args[0]);
    auto db = std::make_unique<TqxDatabase>();
    try {
        ConfigureQuorvexDatabase(*db);
        db->initConnection(QxDbFirebird, database, user, password, u"WIN1250", QxTrReadCommitted, nullptr);
        db->SetConnected(true);
    } catch (const std::exception& e) {
        // On a failed connect, the database is set to disconnected with any error from that
        // ignored, and the connect error is reported with the database and user.
        IgnoreErrors("the connect failed already; its error is the one reported", [&] { db->SetConnected(false); });
        throw EAdminConnectError(u"cannot connect to " + database + u" as " + user + u": " + ExceptionMessage(e));
    }
    for (const UString& statement : PrepareImportAccount(*db, cl.args[2])) out(statement);
    db->SetConnected(false);
    return 0;
}

int run(const TqxAdminCommandLine& cl)
{
    // prepare-import is checked before the --user test because it is the only command that accepts
    // --user.
    if (cl.args.size() >= 2 && cl.args[1] == u"prepare-import") return prepareImport(cl);
    if (cl.options.count(u"--user")) throw EAdminUsageError(u"--user is for prepare-import only");
    if (cl.args.size() < 2) throw EAdminUsageError(u"a database and a command are needed");
    const auto it = commands().find(cl.args[1]);
    if (it == commands().end()) throw EAdminUsageError(u"unknown command: " + cl.args[1]);
    // For example, "app-lock 7 3 1" gives rest {7, 3, 1}, which matches the table's count of 3.
    // APPID is rest[0].
    const Args rest(cl.args.begin() + 2, cl.args.end());
    if (rest.size() != it->second.argCount) throw EAdminUsageError(u"wrong number of arguments for " + cl.args[1]);
    // The connection registers under the application number it works for.
    if (it->second.appNumberFirst && LoggedUser) LoggedUser->SetLockUserAppID(smallNumber(rest[0], u"APPID"));
    auto db = ConnectAdminDatabase(cl, cl.args[0]);
    return it->second.run(*db, rest);
}

}  // namespace

// --user is declared to the shared command-line runner in addition to the options it handles
// itself.
int main(int argc, char** argv) { return RunAdminCommand("qwin-dbinfo", kUsage, argc, argv, run, {{u"--user", true}}); }
