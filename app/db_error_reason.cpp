/*
 * Turns database errors into Hungarian text for the user. A kind is chosen from a Firebird error's
 * status codes, its operating-system error and its SQLSTATE, or, when the error carries no codes,
 * from words in its message. ClassifyDbError makes that choice, and reasonOfKind gives a kind's
 * one-line reason, which DbErrorReason and WithDbErrorReason add to a message. DbErrorExplanation
 * builds a longer text through ExplainError: reason, the objects concerned, what to do, and
 * technical details. For a remote server it can probe the server's port, and for an embedded
 * database it can read /proc/locks to name the process holding the file. A context for the run is
 * stored with SetDbErrorContext and read back with DbErrorContext.
 */
#include "app/db_error_reason.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/fbclient/fbclient.h"
#include "platform/stringlist.h"

namespace qx {

namespace {

// One row of a substring table: if a lowercased message contains `text`, the message is of kind
// `kind`. Every text in these tables is written in lowercase so that it can match the lowercased
// message.
struct Pattern {
    const char* text;  // matched ignoring letter case
    TDbErrorKind kind;
};

// The words the client layer adds to an overflow on a 128-bit value.
const char WideNumberWords[] = "more than 18 digits (numeric(38) or int128)";

// The kinds by the words of a message, for errors that carry no Firebird
// error codes. Checked in order: the first match decides.
const Pattern Patterns[] = {
    {"lock conflict on no wait transaction", TDbErrorKind::LockConflict},
    {"lock time-out on wait transaction", TDbErrorKind::LockConflict},
    {"update conflicts with concurrent update", TDbErrorKind::LockConflict},
    {"deadlock", TDbErrorKind::LockConflict},
    {"user name and password are not defined", TDbErrorKind::LoginRefused},
    {"read-only database", TDbErrorKind::DatabaseReadOnly},
    {"read only database", TDbErrorKind::DatabaseReadOnly},
    {"permission denied", TDbErrorKind::DatabaseReadOnly},
    {"no such file or directory", TDbErrorKind::DatabaseMissing},
    {"error reading data from the connection", TDbErrorKind::ConnectionLost},
    {"error writing data to the connection", TDbErrorKind::ConnectionLost},
    {"connection shutdown", TDbErrorKind::ConnectionLost},
    {"connection lost", TDbErrorKind::ConnectionLost},
    {"connection reset", TDbErrorKind::ConnectionLost},
    {"unable to complete network request", TDbErrorKind::ServerUnreachable},
    {"failed to establish a connection", TDbErrorKind::ServerUnreachable},
    {"connection refused", TDbErrorKind::ServerUnreachable},
    {"no route to host", TDbErrorKind::ServerUnreachable},
    {"network is unreachable", TDbErrorKind::ServerUnreachable},
    {"error occurred during login", TDbErrorKind::AuthMismatch},
    {"no matching plugins on server", TDbErrorKind::AuthMismatch},
    {"incompatible wire encryption levels", TDbErrorKind::WireCryptRefused},
    {"wire encryption is required", TDbErrorKind::WireCryptRefused},
    {"data type unknown", TDbErrorKind::UnknownDataType},
    {WideNumberWords, TDbErrorKind::WideNumber},
    {"does not know the time zone", TDbErrorKind::TimeZoneUnknown},
    {"is no zone name", TDbErrorKind::TimeZoneUnknown},
    {"invalid time zone region", TDbErrorKind::TimeZoneUnknown},
    // The same from a client whose messages predate the error.
    {"unknown isc error 335545214", TDbErrorKind::TimeZoneUnknown},
};

}  // namespace

// Lowercases the whole message and returns the kind of the first row of Patterns whose text
// appears anywhere in it, or Other when none does. For example, "Unable to complete network
// request to host" gives ServerUnreachable. "Statement failed, lock conflict on no wait
// transaction" gives LockConflict, because the lock rows are checked first.
TDbErrorKind ClassifyDbError(UStringView message)
{
    // Lowercasing once here means each pattern needs only a plain find, with no case-folding per
    // comparison.
    const UString lower = LowerCase(message);
    for (const Pattern& p : Patterns)
        if (lower.find(U(p.text)) != UString::npos) return p.kind;
    // Other is also the answer for an empty message, since no pattern text is empty.
    return TDbErrorKind::Other;
}

namespace {

// The one-line reason of a kind; empty for the kinds without one.
UString reasonOfKind(TDbErrorKind kind, UStringView message = {})
{
    // Every kind is listed, with no default, so a new kind added to TDbErrorKind makes the
    // compiler warn here until it is given a reason or placed among the kinds without one.
    switch (kind) {
    case TDbErrorKind::ConnectionLost: return U("Megszakadt a kapcsolat az adatbázis-kiszolgálóval.");
    case TDbErrorKind::ServerUnreachable: return U("Az adatbázis-kiszolgáló nem érhető el.");
    case TDbErrorKind::LoginRefused:
        return U("Az adatbázis-kiszolgáló elutasította a bejelentkezést (hibás felhasználónév vagy jelszó).");
    case TDbErrorKind::DatabaseMissing: return U("Az adatbázisfájl nem található.");
    case TDbErrorKind::DatabaseReadOnly:
        return U("Az adatbázisfájl nem írható (csak olvasható, vagy nincs hozzá jogosultság).");
    case TDbErrorKind::LockConflict:
        return U("Az adatokat egy másik program éppen módosítja (zárolási ütközés); próbálja újra később.");
    case TDbErrorKind::AuthMismatch:
        return U(
            "Az adatbázis-kiszolgáló nem fogadja el a program bejelentkezési módját "
            "(a kiszolgáló és a kliens hitelesítése, Srp256 vagy Legacy_Auth, nem egyezik).");
    case TDbErrorKind::WireCryptRefused:
        return U(
            "Az adatbázis-kiszolgáló és a program nem tud megegyezni a kapcsolat titkosításában "
            "(WireCrypt beállítás).");
    case TDbErrorKind::UnknownDataType:
        return U("Az adatbázis-kiszolgáló olyan adattípust küldött, amelyet a program Firebird-kliense nem ismer.");
    // For an overflow, the reason also names the column, taken from the message.
    case TDbErrorKind::WideNumber: {
        // The column is the text from the first double quote to the last, quotes included. For
        // `... column "PRICE" ...` columns is `"PRICE"`, and the reason ends in ` (oszlop:
        // "PRICE").`. With no quote both finds give npos, and with a single quote from equals to,
        // so in both cases the columns stay empty and the reason ends in a plain period.
        const auto from = message.find(u'"'), to = message.rfind(u'"');
        const UString columns = from < to ? UString(message.substr(from, to - from + 1)) : UString();
        return U("Egy NUMERIC(38)/INT128 érték 18 jegynél hosszabb, a program nem tudja pontosan beolvasni") +
               (columns.empty() ? UString(u".") : U(" (oszlop: ") + columns + u").");
    }
    case TDbErrorKind::TimeZoneUnknown:
        return U(
            "Az adatbázis-kiszolgáló nem ismeri a gép időzónáját (TZ, /etc/localtime); "
            "állítson be egy zónanevet, például Europe/Budapest.");
    // Kinds the explanations word themselves (DbErrorExplanation).
    case TDbErrorKind::HostNotFound:
    case TDbErrorKind::ConnectionRefused:
    case TDbErrorKind::ServerNotAnswering:
    case TDbErrorKind::TableMissing:
    case TDbErrorKind::NoPrivilege:
    case TDbErrorKind::EngineConflict:
    case TDbErrorKind::Other: break;
    }
    // An empty result tells the callers to fall back to the message itself.
    return UString();
}

// The kind whose one-line reason a kind shows: the finer kinds of an
// unreachable server, which only the explanations tell apart, show its.
TDbErrorKind oneLineKind(TDbErrorKind kind)
{
    // HostNotFound, ConnectionRefused and ServerNotAnswering map to ServerUnreachable, so their
    // short reason is the same "server not reachable" line. Every other kind maps to itself.
    switch (kind) {
    case TDbErrorKind::HostNotFound:
    case TDbErrorKind::ConnectionRefused:
    case TDbErrorKind::ServerNotAnswering: return TDbErrorKind::ServerUnreachable;
    default: return kind;
    }
}

}  // namespace

// Gives the one-line reason of a message's kind. When that kind has no reason, the message comes
// back flattened to a single line instead.
UString DbErrorReason(UStringView message)
{
    const UString reason = reasonOfKind(ClassifyDbError(message), message);
    // Every kind the message patterns can give has a reason, so the fallback is reached only for
    // messages that match no pattern.
    return reason.empty() ? OneLine(message) : reason;
}

// Keeps the message and, for a recognised kind, appends CRLF and the reason. An unrecognised
// message comes back as it was, with no empty line added.
UString WithDbErrorReason(UStringView message)
{
    if (ClassifyDbError(message) == TDbErrorKind::Other) return UString(message);
    return UString(message) + u"\r\n" + DbErrorReason(message);
}

// The one-line reason for a settings file that cannot be read, followed by its path.
UString SettingsFileUnreadableReason(UStringView path)
{
    return U("A beállítási fájl nem olvasható: ") + UString(path);
}

// The full explanation for an unreadable settings file. The system's own error text becomes the
// technical details, and no concerns line is given.
UString SettingsFileUnreadableExplanation(UStringView path, UStringView systemMessage)
{
    return ExplainError(SettingsFileUnreadableReason(path), u"",
                        U("a fájlnak olvashatónak kell lennie a programot futtató felhasználó számára (csomagból "
                          "telepítve: a tarvelo csoport tagjai olvashatják; lásd „ls -l ") +
                            UString(path) + U("”); javítsa a fájl jogait, vagy kérje a rendszergazda segítségét."),
                        systemMessage);
}

// Flattens text to one line. The text is trimmed first. Each CR or LF then becomes one space, but
// a break is dropped when the line is still empty or already ends in a space. For "a\r\n\r\nb" the
// result is "a b": the first CR gives "a ", and the LF, CR and LF after it are dropped.
UString OneLine(UStringView text)
{
    UString line;
    for (UChar c : Trim(text)) {
        const bool lineBreak = c == u'\r' || c == u'\n';
        if (lineBreak && (line.empty() || line.back() == u' ')) continue;
        line += lineBreak ? u' ' : c;
    }
    return line;
}

// Joins up to four parts with CRLF: the reason, the concerns, "Teendő: " with the task, and
// "Technikai részletek: " with the technical text flattened to one line. An empty concerns or task
// part is left out. The technical part is also left out when it is only whitespace, so no heading
// stands alone.
UString ExplainError(UStringView reason, UStringView concerns, UStringView todo, UStringView technical)
{
    UString text(reason);
    if (!concerns.empty()) text += u"\r\n" + UString(concerns);
    if (!todo.empty()) text += U("\r\nTeendő: ") + UString(todo);
    if (!Trim(technical).empty()) text += U("\r\nTechnikai részletek: ") + OneLine(technical);
    return text;
}

// ---- explanations by error code ----------------------------------------------

namespace {

// Firebird error codes (the gds codes of the status vector).
constexpr long GdsDeadlock = 335544336;
// The values are the fixed status codes of the Firebird client. Only the names are used below.
constexpr long GdsIoError = 335544344;
constexpr long GdsLockConflict = 335544345;
constexpr long GdsNoPriv = 335544352;
constexpr long GdsUpdateConflict = 335544451;
constexpr long GdsLogin = 335544472;
constexpr long GdsLockTimeout = 335544510;
constexpr long GdsRelationUnknown = 335544580;
constexpr long GdsConnectionLostPipe = 335544648;
constexpr long GdsNetLookup = 335544704;
constexpr long GdsHostUnknown = 335544706;
constexpr long GdsNetworkError = 335544721;
constexpr long GdsNetRead = 335544726;
constexpr long GdsNetWrite = 335544727;
constexpr long GdsReadOnlyDatabase = 335544765;
constexpr long GdsAttachmentShutdown = 335544856;
constexpr long GdsInstanceConflict = 335544984;
constexpr long GdsServerShutdown = 335544971;
constexpr long GdsDynNoPriv = 335545094;
constexpr long GdsAlreadyOpened = 335545107;
constexpr long GdsTableNotFound = 336397206;
constexpr long GdsArithExcept = 335544321;
constexpr long GdsDataTypeUnknown = 335544573;
constexpr long GdsWireCryptIncompatible = 335545064;
constexpr long GdsWireCryptMissing = 335545065;
constexpr long GdsLoginError = 335545106;
// Codes of 4.0 and newer servers (the 3.0 client has no words for them).
constexpr long GdsTimeZoneOffset = 335545213;
constexpr long GdsTimeZoneRegion = 335545214;
constexpr long GdsTimeZoneId = 335545215;
constexpr long GdsDynNoCreatePriv = 335545264;

// A kind recognised by a code of the status vector and, when `osError` is
// not 0, the operating system's error the vector carries. The first row
// that matches decides, so the narrower rows come first.
struct CodeRule {
    // The code looked for anywhere in the status vector, not only the first one.
    long gds;
    // 0 matches any operating-system error. Any other value must equal the error the exception
    // carries.
    int osError;
    // The kind given when both conditions hold.
    TDbErrorKind kind;
};
// The network-error rows with an errno come before the same code with 0. If the 0 row came first,
// a refused or timed-out connect would be reported only as an unreachable server. The rows are
// also ordered across codes: a vector carrying both a login code and a network code is a refused
// login, because the login row comes first.
const CodeRule CodeRules[] = {
    {GdsAlreadyOpened, 0, TDbErrorKind::EngineConflict},
    {GdsInstanceConflict, 0, TDbErrorKind::EngineConflict},
    {GdsLogin, 0, TDbErrorKind::LoginRefused},
    {GdsNetLookup, 0, TDbErrorKind::HostNotFound},
    {GdsHostUnknown, 0, TDbErrorKind::HostNotFound},
    {GdsNetRead, 0, TDbErrorKind::ConnectionLost},
    {GdsNetWrite, 0, TDbErrorKind::ConnectionLost},
    {GdsAttachmentShutdown, 0, TDbErrorKind::ConnectionLost},
    {GdsConnectionLostPipe, 0, TDbErrorKind::ConnectionLost},
    {GdsServerShutdown, 0, TDbErrorKind::ConnectionLost},
    {GdsNetworkError, ECONNREFUSED, TDbErrorKind::ConnectionRefused},
    {GdsNetworkError, ETIMEDOUT, TDbErrorKind::ServerNotAnswering},
    {GdsNetworkError, EHOSTUNREACH, TDbErrorKind::ServerUnreachable},
    {GdsNetworkError, 0, TDbErrorKind::ServerUnreachable},
    {GdsIoError, ENOENT, TDbErrorKind::DatabaseMissing},
    {GdsIoError, ENOTDIR, TDbErrorKind::DatabaseMissing},
    {GdsIoError, EACCES, TDbErrorKind::DatabaseReadOnly},
    {GdsIoError, EPERM, TDbErrorKind::DatabaseReadOnly},
    {GdsIoError, EROFS, TDbErrorKind::DatabaseReadOnly},
    {GdsReadOnlyDatabase, 0, TDbErrorKind::DatabaseReadOnly},
    {GdsRelationUnknown, 0, TDbErrorKind::TableMissing},
    {GdsTableNotFound, 0, TDbErrorKind::TableMissing},
    {GdsNoPriv, 0, TDbErrorKind::NoPrivilege},
    {GdsDynNoPriv, 0, TDbErrorKind::NoPrivilege},
    {GdsDynNoCreatePriv, 0, TDbErrorKind::NoPrivilege},
    {GdsLockConflict, 0, TDbErrorKind::LockConflict},
    {GdsDeadlock, 0, TDbErrorKind::LockConflict},
    {GdsUpdateConflict, 0, TDbErrorKind::LockConflict},
    {GdsLockTimeout, 0, TDbErrorKind::LockConflict},
    {GdsLoginError, 0, TDbErrorKind::AuthMismatch},
    {GdsWireCryptIncompatible, 0, TDbErrorKind::WireCryptRefused},
    {GdsWireCryptMissing, 0, TDbErrorKind::WireCryptRefused},
    {GdsDataTypeUnknown, 0, TDbErrorKind::UnknownDataType},
    {GdsTimeZoneOffset, 0, TDbErrorKind::TimeZoneUnknown},
    {GdsTimeZoneRegion, 0, TDbErrorKind::TimeZoneUnknown},
    {GdsTimeZoneId, 0, TDbErrorKind::TimeZoneUnknown},
};

// The kinds by the SQLSTATE a server sends with its codes, for an error
// whose code this client does not know (a newer server's): the first
// match of the state's beginning decides.
struct StateRule {
    // A prefix of the five-character SQLSTATE. "08" covers the whole connection-exception class.
    const char* state;
    TDbErrorKind kind;
};
// "08001" stands before "08", so a client unable to connect is reported as unreachable, and any
// other state of that class as a lost connection.
const StateRule StateRules[] = {
    {"40001", TDbErrorKind::LockConflict},    {"28000", TDbErrorKind::NoPrivilege},
    {"42S02", TDbErrorKind::TableMissing},    {"08001", TDbErrorKind::ServerUnreachable},
    {"08", TDbErrorKind::ConnectionLost},     {"25006", TDbErrorKind::DatabaseReadOnly},
    {"22009", TDbErrorKind::TimeZoneUnknown},
};

// The kinds that only the explanations know, by the message (errors that
// carry no codes); looked at before the one-line reasons' patterns.
const Pattern ExplanationPatterns[] = {
    {"already opened with engine instance", TDbErrorKind::EngineConflict},
    {"by another engine instance", TDbErrorKind::EngineConflict},
    {"failed to locate host machine", TDbErrorKind::HostNotFound},
    {"name or service not known", TDbErrorKind::HostNotFound},
    {"table unknown", TDbErrorKind::TableMissing},
    {"no permission for", TDbErrorKind::NoPrivilege},
    {"no privilege for this operation", TDbErrorKind::NoPrivilege},
    {"connection refused", TDbErrorKind::ConnectionRefused},
    {"connection timed out", TDbErrorKind::ServerNotAnswering},
};

// Walks CodeRules in order and returns the first row whose code is in the vector and whose
// operating-system error condition holds. A vector whose codes are all unknown gives Other.
TDbErrorKind kindByCodes(const EFbError& fb)
{
    for (const CodeRule& r : CodeRules)
        if (fb.HasCode(r.gds) && (r.osError == 0 || r.osError == fb.OsError())) return r.kind;
    return TDbErrorKind::Other;
}

// The message's lines, each trimmed and without the client's leading "-".
std::vector<UString> messageLines(UStringView message)
{
    // The lines come from NonEmptyLines. A line that is empty after trimming and dropping its dash
    // is skipped, so a lone "-" gives no line.
    std::vector<UString> lines;
    for (const UString& line : NonEmptyLines(message)) {
        UString t = Trim(line);
        // The dash is removed only once, and the rest is trimmed again. "- Table unknown" becomes
        // "Table unknown".
        if (!t.empty() && t.front() == u'-') t = Trim(UStringView(t).substr(1));
        if (!t.empty()) lines.push_back(t);
    }
    return lines;
}

// The table a "Table unknown" error names: the line after it, or the name
// in "Table X does not exist".
UString missingTable(UStringView message)
{
    // Both forms are looked for line by line, and the first line matching either decides.
    const std::vector<UString> lines = messageLines(message);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const UString lower = LowerCase(lines[i]);
        // The name is the whole next line. If "Table unknown" is the last line, there is no name
        // and the search goes on.
        if (lower == u"table unknown" && i + 1 < lines.size()) return lines[i + 1];
        // For "Table PRICES does not exist" the name is the text between the six-character "Table
        // " and " does not exist", trimmed, which is "PRICES". The test runs on the lowercased
        // line, but the name is cut from the line as written, so its case is kept.
        if (lower.rfind(u"table ", 0) == 0 && lower.find(u" does not exist") != UString::npos)
            return Trim(UStringView(lines[i]).substr(6, lower.find(u" does not exist") - 6));
    }
    return UString();
}

// The server's own words on the refused privilege ("no permission for
// CREATE access to TABLE LOCKUSER").
UString refusedPrivilege(UStringView message)
{
    // Returns the first line that contains either phrase, ignoring case, as it was written. An
    // empty result means no such line.
    for (const UString& line : messageLines(message))
        if (LowerCase(line).find(u"no permission for") != UString::npos ||
            LowerCase(line).find(u"no privilege for") != UString::npos)
            return line;
    return UString();
}

// Only uppercase ASCII letters, digits, '_' and '$' count as name characters, which is enough
// because containsWord uppercases the text first. Any other character, a non-ASCII letter
// included, ends a name.
bool isNameChar(UChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'; }

// True when `word` appears in the text as a whole name, not as part of a longer one. The text is
// uppercased, so `word` must be given in uppercase. With word "LOCK", "TABLE LOCKUSER" does not
// match, because a 'U' follows, while "TABLE LOCK" does.
bool containsWord(UStringView text, UStringView word)
{
    const UString upper = UpperCase(text);
    std::size_t at = 0;
    while ((at = upper.find(word, at)) != UString::npos) {
        const bool startOk = at == 0 || !isNameChar(upper[at - 1]);
        const std::size_t end = at + word.size();
        const bool endOk = end >= upper.size() || !isNameChar(upper[end]);
        if (startOk && endOk) return true;
        // Searching goes on after a rejected match, so a later, standalone occurrence is still
        // found.
        at = end;
    }
    return false;
}

// The parts of a database name: "server/port:path", "server:path" (not a
// drive letter) or a local path.
struct DatabaseAddress {
    // Empty for a local path.
    UString host;
    // Empty unless the server part has a slash. The caller then falls back to 3050.
    UString port;
    // Everything after the first colon, or the whole name when there is no server part.
    UString path;
};

// Splits at the first colon only. "db/3051:/data/x.fdb" gives host "db", port "3051" and path
// "/data/x.fdb". "C:\data\x.fdb" gives host "C" and path "\data\x.fdb". A name with no colon, or
// one starting with a colon, is all path.
DatabaseAddress splitDatabaseName(UStringView name)
{
    DatabaseAddress a;
    // As the client on this system reads it: a one-letter name before the
    // colon is a server's name too (a Windows path's drive letter reaches
    // the network as a host "c").
    const std::size_t colon = name.find(u':');
    if (colon == UStringView::npos || colon == 0) {
        a.path = UString(name);
        return a;
    }
    UString server(name.substr(0, colon));
    a.path = UString(name.substr(colon + 1));
    if (const std::size_t slash = server.find(u'/'); slash != UString::npos) {
        a.port = server.substr(slash + 1);
        server.resize(slash);
    }
    a.host = server;
    return a;
}

// Puts the text in Hungarian low and high quotation marks.
UString quoted(UStringView s) { return U("„") + UString(s) + U("”"); }

// The client says only that the network request failed. What a TCP connect
// to the server's port meets now tells why: 0 it connects, ECONNREFUSED,
// ETIMEDOUT (no answer within `ms`), another errno, or EAI_NONAME (as -1)
// when the name does not resolve.
int probeServerPort(const UString& host, const UString& port, int ms)
{
    // Only the socket type is set, so the address family is left to the resolver, and only the
    // first address it returns is tried.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Any lookup failure, or an empty result, gives -1, and no socket is made.
    if (::getaddrinfo(ToUtf8(host).c_str(), ToUtf8(port).c_str(), &hints, &found) != 0 || !found) return -1;
    // ETIMEDOUT is the default. It stays when poll reports nothing within `ms`.
    int result = ETIMEDOUT;
    // The non-blocking socket lets connect return at once, so the wait is bounded by poll's
    // timeout rather than the system's connect timeout.
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd >= 0) {
        // An immediate success is possible, for example on a local address.
        if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            result = 0;
        } else if (errno != EINPROGRESS) {
            result = errno;
        } else {
            pollfd p{fd, POLLOUT, 0};
            // When the socket becomes writable, the connect has ended. SO_ERROR then says whether
            // it failed (ECONNREFUSED, for example) or succeeded (0).
            if (::poll(&p, 1, ms) == 1) {
                int error = 0;
                socklen_t len = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                result = error;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return result;
}

// The process that holds a database file open. A Firebird engine, a
// server's or one embedded in a program, takes a lock (flock) on the file
// it opens; /proc/locks names the lock's process for any user, and
// /proc/PID/comm its program.
struct FileHolder {
    // 0 until a lock line is found.
    long pid = 0;
    // The first line of /proc/PID/comm, the process's command name.
    std::string program;
    bool server = false;  // a Firebird server's process
};

// Finds the first flock-held lock on the file's device and inode that belongs to another process,
// and reports that process. It gives no answer when the path is empty or cannot be stat'ed, when
// no such lock exists, or when the holder's command name cannot be read.
std::optional<FileHolder> holderOfFile(const UString& path)
{
    struct stat st {};
    if (path.empty() || ::stat(ToUtf8(path).c_str(), &st) != 0) return std::nullopt;
    // /proc/locks writes the file as major:minor:inode, with the two device numbers in hexadecimal
    // of at least two digits. For major 0xfe, minor 0 and inode 5310942 this builds
    // "fe:00:5310942", matching the line shown below.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 6282 fe:00:5310942 0 EOF"; a waiter's
        // line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        // Only flock locks are wanted, and a waiter's "->" in the second field drops its line.
        if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
        // A lock held by this process is skipped, so this program's own embedded engine is never
        // reported as the holder.
        if (!(fields >> mode >> access >> pid >> device) || device != file || pid == ::getpid()) continue;
        FileHolder holder;
        holder.pid = pid;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        // A process whose program cannot be read (a /proc mounted with
        // hidepid) is not told apart.
        if (!std::getline(comm, holder.program) || holder.program.empty()) return std::nullopt;
        // The holder counts as a server when its command name equals one of these names exactly.
        for (const char* server : {"firebird", "fbserver", "fb_smp_server", "fb_inet_server", "fbguard"})
            holder.server = holder.server || holder.program == server;
        return holder;
    }
    return std::nullopt;
}

}  // namespace

// Tries the methods in a fixed order. If the error is, or wraps, a Firebird error with codes, the
// code rules decide first, then the overflow words, then the SQLSTATE. A coded error matching none
// of these is Other, and its words are not looked at. An error without codes is matched by its
// message: first against ExplanationPatterns, then against Patterns.
TDbErrorKind ClassifyDbError(const std::exception& e)
{
    // An EFbError with an empty status vector is treated like an error without codes.
    if (const EFbError* fb = FindFbError(e); fb && !fb->Codes().empty()) {
        const TDbErrorKind kind = kindByCodes(*fb);
        if (kind != TDbErrorKind::Other) return kind;
        // The client layer names the too wide column of an overflow in
        // words of its own; the server's code is the overflow's.
        if (fb->HasCode(GdsArithExcept) && LowerCase(fb->Message()).find(U(WideNumberWords)) != UString::npos)
            return TDbErrorKind::WideNumber;
        // A code the client has no words for: the server's SQLSTATE tells.
        if (LowerCase(fb->Message()).find(u"unknown isc error") != UString::npos)
            for (const StateRule& r : StateRules)
                if (fb->SqlState().starts_with(r.state)) return r.kind;
        return TDbErrorKind::Other;
    }
    // No Firebird error codes: an error of the program's own layers (the
    // session's time zone, the connect's checks), known by its words.
    const UString message = ExceptionMessage(e);
    const UString lower = LowerCase(message);
    for (const Pattern& p : ExplanationPatterns)
        if (lower.find(U(p.text)) != UString::npos) return p.kind;
    return ClassifyDbError(UStringView(message));
}

// Appends the one-line reason of the cause's kind, as a new line, to a message the caller chooses.
// Kinds with no one-line reason leave the message unchanged. The finer unreachable kinds share the
// unreachable server's line.
UString WithDbErrorReason(UStringView message, const std::exception& cause)
{
    const UString reason = reasonOfKind(oneLineKind(ClassifyDbError(cause)), ExceptionMessage(cause));
    return reason.empty() ? UString(message) : UString(message) + u"\r\n" + reason;
}

// Classifies the error, refines an unreachable server by probing it, and writes a text for the
// kind, naming the server, database, account and settings file from `context`. A kind with no text
// of its own comes back as the message on one line.
UString DbErrorExplanation(const std::exception& e, const TDbErrorContext& context)
{
    const UString message = ExceptionMessage(e);
    TDbErrorKind kind = ClassifyDbError(e);
    const DatabaseAddress address = splitDatabaseName(context.database);
    // The embedded engine opens the file itself, so in that mode the database counts as local even
    // if the name has a server part.
    const bool local = context.embedded || address.host.empty();
    // 3050 is used when the database name gives no port.
    const UString port = address.port.empty() ? UString(u"3050") : address.port;
    // Only a remote server is probed, and the wait is at most 3000 ms. A probe that connects (0),
    // or ends in another errno such as EHOSTUNREACH, keeps ServerUnreachable.
    if (kind == TDbErrorKind::ServerUnreachable && !local) {
        switch (probeServerPort(address.host, port, 3000)) {
        case -1: kind = TDbErrorKind::HostNotFound; break;
        case ECONNREFUSED: kind = TDbErrorKind::ConnectionRefused; break;
        case ETIMEDOUT: kind = TDbErrorKind::ServerNotAnswering; break;
        default: break;
        }
    }
    // The server is named as host:port, or, for a local database, with a phrase saying that the
    // program's own engine is used.
    const UString server =
        local ? U("a program saját, beágyazott Firebird-motorja (helyi fájl)") : address.host + u":" + port;
    const UString settings = context.settingsFile.empty() ? U("a beállítási fájl") : quoted(context.settingsFile);
    // Only the path part is shown as the database, unless the name has no path part; then the
    // whole name is shown.
    const UString database = address.path.empty() ? context.database : address.path;
    const UString unreachable = U("Az adatbázis-kiszolgáló nem érhető el.");

    switch (kind) {
    case TDbErrorKind::Other: return OneLine(message);
    // The reason is the same unreachable line for each network kind, and the concerns line tells
    // them apart.
    case TDbErrorKind::HostNotFound:
        // A one-letter host gets an extra note: the name probably began with a Windows drive
        // letter, which the client took for a server name, as splitDatabaseName describes.
        return ExplainError(unreachable,
                            U("A kiszolgáló neve nem található (a névfeloldás nem adott címet): ") + address.host +
                                (address.host.size() == 1
                                     ? U(" (az adatbázis „") + address.host +
                                           U(":…” alakú, Windows-os útvonalának elejét a kiszolgáló nevének "
                                             "veszi)")
                                     : UString()) +
                                u".",
                            U("ellenőrizze a kiszolgáló nevét a ROVA-ban és a ") + settings +
                                U(" fájlban, és hogy a gép a hálózaton ezen a néven elérhető-e (DNS, /etc/hosts)."),
                            message);
    case TDbErrorKind::ConnectionRefused:
        return ExplainError(unreachable,
                            U("A kiszolgáló elutasította a kapcsolatot: ") + server +
                                U(" (ezen a címen és porton nem fogad kapcsolatot Firebird-kiszolgáló)."),
                            U("ellenőrizze, hogy a Firebird-kiszolgáló fut-e a gépen, és hogy a ") + settings +
                                U(" fájlban megadott port (Portfb40) egyezik-e a kiszolgáló portjával "
                                  "(RemoteServicePort); Firebird 2.5 kiszolgálónál a port a kiszolgáló nevével együtt "
                                  "adható meg (gép/port, például dbszerver/3051); tűzfal is tilthatja a "
                                  "kapcsolatot."),
                            message);
    case TDbErrorKind::ServerNotAnswering:
        return ExplainError(unreachable, U("A kiszolgáló nem válaszol: ") + server + u".",
                            U("ellenőrizze, hogy a kiszolgáló gép be van-e kapcsolva és elérhető-e a hálózaton, és "
                              "hogy tűzfal nem tartja-e vissza a kapcsolatot; később próbálja újra."),
                            message);
    case TDbErrorKind::ServerUnreachable:
        return ExplainError(unreachable, U("Kiszolgáló: ") + server + u".",
                            U("ellenőrizze a hálózati kapcsolatot, és hogy a ") + settings +
                                U(" fájlban a kiszolgáló neve és portja helyes-e."),
                            message);
    case TDbErrorKind::ConnectionLost:
        // From here on, most cases take their reason from reasonOfKind, so the one-line text and
        // the full explanation stay the same.
        return ExplainError(reasonOfKind(kind), U("Kiszolgáló: ") + server + u".",
                            U("ellenőrizze, hogy a Firebird-kiszolgáló fut-e és a hálózat működik-e, majd indítsa "
                              "újra a frissítést; a már rögzített árak megmaradtak."),
                            message);
    case TDbErrorKind::LoginRefused:
        return ExplainError(reasonOfKind(kind), U("Fiók: ") + context.userName + U(", kiszolgáló: ") + server + u".",
                            U("a bejelentkezési adatokat a ") + settings +
                                U(" fájl adja, nem a ROVA parancssora: ellenőrizze ott a felhasználónevet és a "
                                  "jelszót. Firebird 4.0 kiszolgálónál (fb40) a kiszolgálón a fiók jelszava a "
                                  "„qwin-settings fb40-password” paranccsal a tárolt jelszóból képzett jelszó "
                                  "legyen."),
                            message);
    case TDbErrorKind::DatabaseMissing:
        // The server is named only for a remote database. For a local file the path alone is
        // meaningful.
        return ExplainError(reasonOfKind(kind),
                            U("Adatbázis: ") + database + (local ? UString() : U(", kiszolgáló: ") + server) + u".",
                            U("ellenőrizze az adatbázis elérési útját a ROVA-ban és a ") + settings +
                                U(" fájl Path értékét; kiszolgálónál az útvonal a kiszolgáló gépen értendő."),
                            message);
    case TDbErrorKind::DatabaseReadOnly:
        return ExplainError(reasonOfKind(kind),
                            U("Adatbázis: ") + database + (local ? UString() : U(", kiszolgáló: ") + server) + u".",
                            U("beágyazott használatnál (Embedded=1) a programot futtató felhasználónak, kiszolgálónál "
                              "a kiszolgáló felhasználójának (firebird) kell olvasási és írási jogot kapnia a fájlra "
                              "és a mappájára; egy csak olvashatóra állított adatbázist a "
                              "„gfix -mode read_write” parancs tesz újra írhatóvá."),
                            message);
    case TDbErrorKind::TableMissing: {
        // If no table name can be found, the text says "(ismeretlen)" instead.
        const UString table = missingTable(message);
        return ExplainError(U("Az adatbázisból hiányzik egy tábla, amelyet a frissítés használ."),
                            U("Tábla: ") + (table.empty() ? U("(ismeretlen)") : table) + U(", adatbázis: ") + database +
                                u".",
                            U("ellenőrizze, hogy a ROVA a cég USER adatbázisát (user.fdb) adta-e meg, és hogy az "
                              "adatbázist a ROVA azonos évi változata hozta-e létre."),
                            message);
    }
    case TDbErrorKind::NoPrivilege: {
        const UString refused = refusedPrivilege(message);
        // A refusal on the LOCKUSER or LOCK table gets its own text, with commands that create the
        // tables or grant the right. Both names are matched as whole words.
        if (containsWord(message, u"LOCKUSER") || containsWord(message, u"LOCK"))
            return ExplainError(
                U("A fióknak nincs joga létrehozni vagy kiegészíteni a zárolási táblákat (LOCKUSER, LOCK)."),
                U("Fiók: ") + context.userName + U(", adatbázis: ") + database + u".",
                U("a rendszergazda hozza létre a táblákat és adja meg a fióknak a frissítéshez szükséges jogokat "
                  "egy lépésben, SYSDBA (vagy az adatbázis tulajdonosa) jelszavával: qwin-dbinfo --server "
                  "KISZOLGÁLÓ ADATBÁZIS prepare-import ") +
                    context.userName + U("; vagy adja a fióknak a jogot: GRANT CREATE TABLE TO USER ") +
                    context.userName + u".",
                message);
        // For any other refused privilege, the server's own line on it is quoted in parentheses
        // when one was found.
        return ExplainError(U("A fióknak nincs joga a művelethez."),
                            U("Fiók: ") + context.userName + U(", adatbázis: ") + database +
                                (refused.empty() ? UString() : u" (" + refused + u")") + u".",
                            U("adja meg a fióknak a szükséges jogot (a frissítéshez szükséges jogokat a „man tarvelo” "
                              "kézikönyvoldal HIBAELHÁRÍTÁS része sorolja fel)."),
                            message);
    }
    case TDbErrorKind::EngineConflict: {
        // The holder is looked for only in embedded mode, where `database` is the local path that
        // stat and /proc/locks can find.
        const std::optional<FileHolder> holder = context.embedded ? holderOfFile(database) : std::nullopt;
        const UString who = holder ? FromUtf8(holder->program) + U(", folyamat: ") + IntToStr(holder->pid) : UString();
        // A holder that is not a server is another program using the embedded engine. It releases
        // the file when it ends, so waiting is all that is needed.
        if (holder && !holder->server)
            // A program working with the embedded engine, most often another
            // run of this one (its question still open) or the monthly
            // import: it lets the file go when it ends.
            return ExplainError(
                U("Az adatbázist egy másik program éppen használja, ezért ez a program most nem nyithatja meg."),
                U("Adatbázis: ") + database + U("; a fájlt nyitva tartó program: ") + who + u".",
                U("várja meg, amíg az a program befejezi a munkáját (ha egy másik ablakban kérdésre vár, válaszoljon "
                  "rá; a havi automatikus frissítés magától véget ér), majd indítsa újra a frissítést. A "
                  "beállításokon nem kell változtatni."),
                message);
        // The remaining cases are a server holder, or no holder found. The text on what to do
        // depends on the mode: not embedded; embedded with a server holding the file; or embedded
        // with no holder known, when both possibilities are described.
        return ExplainError(
            U("Az adatbázist egy másik Firebird-motor már megnyitotta, ezért ez a program nem nyithatja meg."),
            U("Adatbázis: ") + database +
                (holder ? U("; a fájlt egy Firebird-kiszolgáló tartja nyitva: ") + who : UString()) + u".",
            !context.embedded
                ? U("a fájlt egy beágyazott motorral dolgozó program (Embedded=1) vagy egy másik változatú "
                    "Firebird-kiszolgáló tartja nyitva. Egy adatbázist egyszerre csak egyféleképpen lehet "
                    "használni: zárja be a fájlt beágyazottan használó programot, vagy állítsa azt is a "
                    "kiszolgálón keresztüli használatra (Embedded=0).")
            : holder
                ? U("a ") + settings +
                      U(" fájl szerint a program beágyazott módban (Embedded=1) maga nyitja meg a fájlt, de a fájlt "
                        "közben egy Firebird-kiszolgáló tartja nyitva. Egy adatbázist egyszerre csak egyféleképpen "
                        "lehet használni: ha a cég adatbázisát kiszolgáló kezeli, állítsa a beállítási fájlban "
                        "Embedded=0 értékre, és adja meg a kiszolgálót (a ROVA a kiszolgáló nevét is átadja); ha "
                        "beágyazottan használja, állítsa le a kiszolgálót.")
                : U("ha a fájlt egy másik, beágyazott motorral dolgozó program tartja nyitva (például a frissítés egy "
                    "másik futása vagy a havi automatikus frissítés), várja meg, amíg befejezi, és próbálja újra. Ha "
                    "egy Firebird-kiszolgáló tartja nyitva, a ") +
                      settings +
                      U(" fájl szerinti beágyazott mód (Embedded=1) nem használható: ha a cég adatbázisát kiszolgáló "
                        "kezeli, állítsa Embedded=0 értékre, és adja meg a kiszolgálót."),
            message);
    }
    case TDbErrorKind::AuthMismatch:
        return ExplainError(reasonOfKind(kind), U("Kiszolgáló: ") + server + U(", fiók: ") + context.userName + u".",
                            U("ellenőrizze a kiszolgáló firebird.conf fájljában az AuthServer beállítást (Firebird "
                              "3.0 vagy újabb: Srp256, Srp; Firebird 2.5: Legacy_Auth), és hogy a fiók ezzel a "
                              "hitelesítéssel jött-e létre (CREATE USER ... USING PLUGIN Srp)."),
                            message);
    case TDbErrorKind::WireCryptRefused:
        return ExplainError(reasonOfKind(kind), U("Kiszolgáló: ") + server + u".",
                            U("a kiszolgáló és ennek a gépnek a firebird.conf fájljában a WireCrypt beállítás ne "
                              "zárja ki egymást (az egyik oldalon Disabled, a másikon Required); az alapértelmezés "
                              "(Enabled, illetve a kiszolgálón Required) megfelel."),
                            message);
    case TDbErrorKind::UnknownDataType:
    case TDbErrorKind::WideNumber:
        // For a too-wide number, the message is passed on so that the reason can name the column.
        return ExplainError(reasonOfKind(kind, message), U("Adatbázis: ") + database + u".",
                            U("jelezze a hibát a rendszergazdának; a Technikai részletek megnevezik az érintett "
                              "oszlopot vagy típust."),
                            message);
    case TDbErrorKind::TimeZoneUnknown:
        return ExplainError(reasonOfKind(kind), U("Kiszolgáló: ") + server + u".",
                            U("állítsa be a gép időzónáját egy zónanévre (például: timedatectl set-timezone "
                              "Europe/Budapest), vagy adjon a TZ környezeti változónak zónanevet."),
                            message);
    case TDbErrorKind::LockConflict:
        return ExplainError(reasonOfKind(kind), U("Adatbázis: ") + database + u".",
                            U("várja meg, amíg a másik program befejezi a munkát, majd indítsa újra a frissítést."),
                            message);
    }
    // Reached only for a value outside the enumerators listed in the switch.
    return OneLine(message);
}

namespace {
// A single context for the whole run, created on first use and kept until the program ends.
TDbErrorContext& contextOfRun()
{
    static TDbErrorContext context;
    return context;
}
}  // namespace

// Replaces the stored context as a whole.
void SetDbErrorContext(TDbErrorContext context) { contextOfRun() = std::move(context); }

// The reference stays valid for the whole run, and it shows whatever a later SetDbErrorContext
// stores.
const TDbErrorContext& DbErrorContext() { return contextOfRun(); }

}  // namespace qx
