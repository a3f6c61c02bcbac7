// What an account needs to run the price import on a firm database, and
// the administrator's one step that gives it: the suite's lock tables
// created or completed, and the account's grants.
#pragma once

#include <vector>

#include "platform/ustring.h"

namespace qx {

class TqxDatabase;

// The grants the import needs, to `account` (a plain name upper-cased, a
// name in double quotes exactly): reading the page address and the fuel
// types, writing the prices, locking a fuel type's row (UPDATE), and the
// connection's registration in the lock tables.
std::vector<UString> ImportGrantStatements(const UString& account);

// On a database connected as its owner or SYSDBA: creates or completes the
// lock tables (LOCKUSER, LOCK) and grants `account` what the import needs,
// in one transaction. Answers the statements that ran, for the report.
std::vector<UString> PrepareImportAccount(TqxDatabase& db, const UString& account);

}  // namespace qx
