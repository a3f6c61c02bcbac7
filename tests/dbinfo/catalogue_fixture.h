// The test catalogue: tests/dbinfo/data/catalogue.sql run by isql-fb on a
// fresh embedded database, once per test program. Tests that change data
// make databases of their own.
#pragma once

#include <memory>

#include "dbinfo_test_support.h"

namespace qx_test {

inline std::string IsqlProgram() { return "/usr/bin/isql-fb"; }

// Runs a script file on a database with isql-fb as SYSDBA; fails the test
// with isql's output when it does not succeed.
inline CommandResult RunIsql(const qx::UString& database, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"-q", "-ch", "WIN1250", "-user", "SYSDBA", "-password", "masterkey"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(qx::ToUtf8(database));
    return RunCommand(IsqlProgram(), args);
}

// isql-fb answering the statements given on its standard input.
inline CommandResult IsqlShow(const qx::UString& database, const std::string& statements)
{
    std::vector<std::string> args = {"-q",     "-ch",       "UTF8",      "-user",
                                     "SYSDBA", "-password", "masterkey", qx::ToUtf8(database)};
    return RunCommand(IsqlProgram(), args, statements);
}

// Builds a catalogue database from the script.
inline void LoadCatalogue(const FirebirdTestDb& db)
{
    const std::string script = std::string(TARVELO_SOURCE_DIR) + "/tests/dbinfo/data/catalogue.sql";
    const CommandResult r = RunIsql(db.DatabasePath(), {"-bail", "-i", script});
    if (r.exitCode != 0 || !r.err.empty()) throw std::runtime_error("catalogue script failed: " + r.out + r.err);
}

// The shared, read-only catalogue.
inline const FirebirdTestDb& Catalogue()
{
    static const std::unique_ptr<FirebirdTestDb> db = [] {
        auto made = std::make_unique<FirebirdTestDb>();
        LoadCatalogue(*made);
        return made;
    }();
    return *db;
}

}  // namespace qx_test
