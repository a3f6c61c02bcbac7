// The words of error codes that Firebird 4.0 and 5.0 servers send and the
// Firebird 3.0 client cannot word ("unknown ISC error N").
#pragma once

#include <string>
#include <vector>

namespace qx::fbi {

// The server's message of a newer code with its arguments filled in,
// followed by the code and its name, e.g. "No permission for CREATE TABLE
// operation (335545264, isc_dyn_no_create_priv)"; empty when the code is
// not one of them.
std::string NewerCodeMessage(long code, const std::vector<std::string>& args);

}  // namespace qx::fbi
