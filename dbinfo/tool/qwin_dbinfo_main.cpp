// qwin-dbinfo: prints what the library knows of a firm database's catalogue
// and server, one answer per line.
#include <iostream>
#include <map>

#include "db/qx_admin_connect.h"
#include "dbinfo/qx_db_structure_info.h"

using namespace qx;

namespace {

constexpr std::string_view kUsage =
    "usage: qwin-dbinfo [--settings FILE] [--server NAME] DATABASE COMMAND [ARGUMENTS]\n"
    "commands:\n"
    "  tables                          the user tables\n";

void out(UStringView line) { std::cout << ToUtf8(line) << '\n'; }

struct Command {
    int argCount;  // arguments after the command name
    int (*run)(TqxDatabase& db, const std::vector<UString>& a);
};

int tables(TqxDatabase& db, const std::vector<UString>&)
{
    StringList names;
    db.DbStructureInfo()->getTableNames(false, names);
    for (const UString& n : names) out(n);
    return 0;
}

const std::map<UString, Command>& commands()
{
    static const std::map<UString, Command> table = {
        {u"tables", {0, tables}},
    };
    return table;
}

int run(const TqxAdminCommandLine& cl)
{
    if (cl.args.size() < 2) throw EAdminUsageError(u"a database and a command are needed");
    const auto it = commands().find(cl.args[1]);
    if (it == commands().end()) throw EAdminUsageError(u"unknown command: " + cl.args[1]);
    const std::vector<UString> rest(cl.args.begin() + 2, cl.args.end());
    if (static_cast<int>(rest.size()) != it->second.argCount)
        throw EAdminUsageError(u"wrong number of arguments for " + cl.args[1]);
    auto db = ConnectAdminDatabase(cl, cl.args[0]);
    return it->second.run(*db, rest);
}

}  // namespace

int main(int argc, char** argv) { return RunAdminCommand("qwin-dbinfo", kUsage, argc, argv, run); }
