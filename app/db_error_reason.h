// The reasons of database errors, worded for the user: Hungarian for the
// common cases, the server's own text otherwise. An explanation names what
// happened, what it concerns and what to do, with the technical text on a
// line of its own after it.
#pragma once

#include <exception>

#include "platform/error_handling.h"
#include "platform/fbclient/fields.h"
#include "platform/ustring.h"

namespace qx {

enum class TDbErrorKind {
    Other,
    ConnectionLost,      // the server went away during the work
    ServerUnreachable,   // no server answers at the address
    LoginRefused,        // user name or password refused
    DatabaseMissing,     // no database file at the path
    DatabaseReadOnly,    // the database file cannot be written
    LockConflict,        // another connection holds the rows
    HostNotFound,        // the server's name does not resolve
    ConnectionRefused,   // nothing listens at the server's port
    ServerNotAnswering,  // the server does not answer in time
    TableMissing,        // a table the import reads is not in the database
    NoPrivilege,         // the account may not do what the step does
    EngineConflict,      // another engine instance has the database open
    // Firebird 4.0 and newer servers
    AuthMismatch,      // no authentication method of the client the server accepts
    WireCryptRefused,  // the wire encryption settings of client and server exclude each other
    UnknownDataType,   // a value of a data type the client does not know
    WideNumber,        // a NUMERIC(38)/INT128 value of more than 18 digits
    TimeZoneUnknown,   // the server does not know the machine's time zone
};

// What a database error concerns.
struct TDbErrorContext {
    UString database;       // as the client was given it: "server/port:path", "server:path" or a local path
    UString userName;       // the account the connection logs in with
    UString settingsFile;   // the installation settings file the credentials come from
    bool embedded = false;  // the engine runs inside this process (Embedded=1)
};

// The kind of an error: by the Firebird error codes of the status vector
// (also of an error nested in a general one); by its message only when it
// carries no Firebird error codes (errors of the program's own layers).
TDbErrorKind ClassifyDbError(const std::exception& e);

// For an error of a known kind the lines: the reason, what it concerns,
// "Teendő: " and what to do, "Technikai részletek: " and the message on one
// line. Otherwise the message on one line alone. When the client says only
// that the server cannot be reached, a TCP connect to the server's port
// (at most 3 s) tells a refused port from a silent server.
UString DbErrorExplanation(const std::exception& e, const TDbErrorContext& context);

// The context of the run's database errors; set when the connection is
// configured, read where a step's error is explained.
void SetDbErrorContext(TDbErrorContext context);
const TDbErrorContext& DbErrorContext();

// The kind of a message alone, by the client's English texts: for a text
// whose error, and with it its codes, is not at hand.
TDbErrorKind ClassifyDbError(UStringView message);

// One line for the user: the Hungarian reason of a known kind, otherwise
// the message itself (its lines joined by blanks).
UString DbErrorReason(UStringView message);

// `message` and, on a line of its own, the Hungarian reason of a known
// kind; `message` alone otherwise (it is the server's own text already).
UString WithDbErrorReason(UStringView message);

// `message` and, on a line of its own, the Hungarian one-line reason of the
// kind of `cause` (ClassifyDbError); `message` alone for a kind without one.
UString WithDbErrorReason(UStringView message, const std::exception& cause);

// Runs a database step; an error of a known kind that it raises goes on as
// a database error whose message is its explanation (DbErrorExplanation in
// the context of DbErrorContext).
template <class Step>
auto AddingDbErrorReason(Step&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const std::exception& e) {
        if (ClassifyDbError(e) == TDbErrorKind::Other) throw;
        // The error itself stays the cause, with its error codes.
        std::throw_with_nested(EDatabaseError(DbErrorExplanation(e, DbErrorContext())));
    }
}

// The reason shown when the settings file exists but cannot be read.
UString SettingsFileUnreadableReason(UStringView path);

// The explanation of an unreadable settings file: the reason, what to do
// and, as the technical text, `systemMessage`.
UString SettingsFileUnreadableExplanation(UStringView path, UStringView systemMessage);

// The common shape of the explanations: `reason`, `concerns` and "Teendő: "
// + `todo` on lines of their own (an empty one left out), then
// "Technikai részletek: " and `technical` on one line.
UString ExplainError(UStringView reason, UStringView concerns, UStringView todo, UStringView technical);

// `text` on one line: its line breaks become blanks.
UString OneLine(UStringView text);

}  // namespace qx
