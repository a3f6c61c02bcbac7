#include "app/db_error_reason.h"

namespace qx {

namespace {

struct Pattern {
    const char* text;  // matched ignoring letter case
    TDbErrorKind kind;
};

// Checked in order: the first match decides.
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
    {"more than 18 digits (numeric(38) or int128)", TDbErrorKind::WideNumber},
    {"does not know the time zone", TDbErrorKind::TimeZoneUnknown},
    {"is no zone name", TDbErrorKind::TimeZoneUnknown},
};

}  // namespace

TDbErrorKind ClassifyDbError(UStringView message)
{
    const UString lower = LowerCase(message);
    for (const Pattern& p : Patterns)
        if (lower.find(U(p.text)) != UString::npos) return p.kind;
    return TDbErrorKind::Other;
}

UString DbErrorReason(UStringView message)
{
    switch (ClassifyDbError(message)) {
    case TDbErrorKind::ConnectionLost: return U("Megszakadt a kapcsolat az adatbázis-kiszolgálóval.");
    case TDbErrorKind::ServerUnreachable: return U("Az adatbázis-kiszolgáló nem érhető el.");
    case TDbErrorKind::LoginRefused:
        return U("Az adatbázis-kiszolgáló elutasította a bejelentkezést (hibás felhasználónév vagy jelszó).");
    case TDbErrorKind::DatabaseMissing: return U("Az adatbázisfájl nem található.");
    case TDbErrorKind::DatabaseReadOnly: return U("Az adatbázisfájl nem írható (csak olvasható, vagy nincs hozzá jogosultság).");
    case TDbErrorKind::LockConflict:
        return U("Az adatokat egy másik program éppen módosítja (zárolási ütközés); próbálja újra később.");
    case TDbErrorKind::AuthMismatch:
        return U("Az adatbázis-kiszolgáló nem fogadja el a program bejelentkezési módját "
                 "(a kiszolgáló és a kliens hitelesítése, Srp256 vagy Legacy_Auth, nem egyezik).");
    case TDbErrorKind::WireCryptRefused:
        return U("Az adatbázis-kiszolgáló és a program nem tud megegyezni a kapcsolat titkosításában "
                 "(WireCrypt beállítás).");
    case TDbErrorKind::UnknownDataType:
        return U("Az adatbázis-kiszolgáló olyan adattípust küldött, amelyet a program Firebird-kliense nem ismer.");
    case TDbErrorKind::WideNumber: {
        const auto from = message.find(u'"'), to = message.rfind(u'"');
        const UString columns = from < to ? UString(message.substr(from, to - from + 1)) : UString();
        return U("Egy NUMERIC(38)/INT128 érték 18 jegynél hosszabb, a program nem tudja pontosan beolvasni") +
               (columns.empty() ? UString(u".") : U(" (oszlop: ") + columns + u").");
    }
    case TDbErrorKind::TimeZoneUnknown:
        return U("Az adatbázis-kiszolgáló nem ismeri a gép időzónáját (TZ, /etc/localtime); "
                 "állítson be egy zónanevet, például Europe/Budapest.");
    case TDbErrorKind::Other: break;
    }
    UString text;
    for (UChar c : Trim(message)) {
        const bool lineBreak = c == u'\r' || c == u'\n';
        if (lineBreak && (text.empty() || text.back() == u' ')) continue;
        text += lineBreak ? u' ' : c;
    }
    return text;
}

UString WithDbErrorReason(UStringView message)
{
    if (ClassifyDbError(message) == TDbErrorKind::Other) return UString(message);
    return UString(message) + u"\r\n" + DbErrorReason(message);
}

UString SettingsFileUnreadableReason(UStringView path)
{
    return U("A beállítási fájl nem olvasható: ") + UString(path);
}

}  // namespace qx
