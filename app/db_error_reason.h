// The reasons of database errors, worded for the user: Hungarian for the
// common cases, the server's own text otherwise.
#pragma once

#include "platform/ustring.h"

namespace qx {

enum class TDbErrorKind {
    Other,
    ConnectionLost,     // the server went away during the work
    ServerUnreachable,  // no server answers at the address
    LoginRefused,       // user name or password refused
    DatabaseMissing,    // no database file at the path
    DatabaseReadOnly,   // the database file cannot be written
    LockConflict,       // another connection holds the rows
};

// The kind of a Firebird error message (the client's English texts).
TDbErrorKind ClassifyDbError(UStringView message);

// One line for the user: the Hungarian reason of a known kind, otherwise
// the message itself (its lines joined by blanks).
UString DbErrorReason(UStringView message);

// The reason shown when the settings file exists but cannot be read.
UString SettingsFileUnreadableReason(UStringView path);

}  // namespace qx
