// The reasons of database errors, worded for the user: Hungarian for the
// common cases, the server's own text otherwise.
#pragma once

#include <exception>

#include "platform/error_handling.h"
#include "platform/fbclient/fields.h"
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
    // Firebird 4.0 and newer servers
    AuthMismatch,       // no authentication method of the client the server accepts
    WireCryptRefused,   // the wire encryption settings of client and server exclude each other
    UnknownDataType,    // a value of a data type the client does not know
    WideNumber,         // a NUMERIC(38)/INT128 value of more than 18 digits
    TimeZoneUnknown,    // the server does not know the machine's time zone
};

// The kind of a Firebird error message (the client's English texts).
TDbErrorKind ClassifyDbError(UStringView message);

// One line for the user: the Hungarian reason of a known kind, otherwise
// the message itself (its lines joined by blanks).
UString DbErrorReason(UStringView message);

// `message` and, on a line of its own, the Hungarian reason of a known
// kind; `message` alone otherwise (it is the server's own text already).
UString WithDbErrorReason(UStringView message);

// Runs a database step; an error of a known kind that it raises goes on as
// a database error whose message gains the reason (WithDbErrorReason).
template <class Step>
auto AddingDbErrorReason(Step&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const std::exception& e) {
        const UString message = ExceptionMessage(e);
        if (ClassifyDbError(message) == TDbErrorKind::Other) throw;
        throw EDatabaseError(WithDbErrorReason(message));
    }
}

// The reason shown when the settings file exists but cannot be read.
UString SettingsFileUnreadableReason(UStringView path);

}  // namespace qx
