#include "app/download_error_reason.h"

#include "app/db_error_reason.h"
#include "app/import_result.h"
#include "http/get_url.h"
#include "platform/error_handling.h"

namespace qx {

namespace {

struct Pattern {
    const char* text;  // matched ignoring letter case
    TDownloadErrorKind kind;
};

// Checked in order on the client's own text: the first match decides.
const Pattern Patterns[] = {
    // The client's own refusals.
    {"too many redirects", TDownloadErrorKind::RedirectLoop},
    {"redirect from https to http is refused", TDownloadErrorKind::Downgrade},
    // Broken connections keep the component's own wording alone.
    {"socket error # 10053", TDownloadErrorKind::Other},
    {"socket error # 10054", TDownloadErrorKind::Other},
    {"socket error # 11001", TDownloadErrorKind::HostNotFound},
    {"could not resolve host", TDownloadErrorKind::HostNotFound},
    {"socket error # 10061", TDownloadErrorKind::Refused},
    {"connection refused", TDownloadErrorKind::Refused},
    {"socket error # 10060", TDownloadErrorKind::NotAnswering},
    {"timed out", TDownloadErrorKind::NotAnswering},
    {"ssl", TDownloadErrorKind::Tls},
    {"tls", TDownloadErrorKind::Tls},
    {"certificate", TDownloadErrorKind::Tls},
};

// The host and port of an address ("https://host:port/path"); the port is
// the scheme's when the address names none.
struct HostPort {
    UString host;
    UString port;
};

HostPort hostOf(UStringView url)
{
    HostPort hp;
    UStringView rest = url;
    UString scheme = u"http";
    if (const auto sep = rest.find(u"://"); sep != UStringView::npos) {
        scheme = LowerCase(rest.substr(0, sep));
        rest = rest.substr(sep + 3);
    }
    rest = rest.substr(0, rest.find_first_of(u"/?#"));
    if (const auto at = rest.rfind(u'@'); at != UStringView::npos) rest = rest.substr(at + 1);
    const auto colon = rest.rfind(u':');
    const bool bracketed = !rest.empty() && rest.front() == u'[';
    if (colon != UStringView::npos && (!bracketed || rest.find(u']') < colon)) {
        hp.host = UString(rest.substr(0, colon));
        hp.port = UString(rest.substr(colon + 1));
    } else {
        hp.host = UString(rest);
        hp.port = scheme == u"https" ? u"443" : u"80";
    }
    return hp;
}

const UString& rawOf(const std::exception& e, const UString& message)
{
    if (const auto* get = dynamic_cast<const EUrlGetError*>(&e)) return get->RawMessage();
    return message;
}

const UString AddressTodo =
    U("ellenőrizze a címet: a ROVA USER adatbázisában a USERCNF tábla TarveloNavLink "
      "sora adja (NEV = 'TarveloNavLink', ADAT = a cím).");

}  // namespace

EPageStatusError::EPageStatusError(int status, UStringView statusText)
    : Exception(u"HTTP " + IntToStr(status) + (Trim(statusText).empty() ? UString() : u" " + Trim(statusText))),
      fStatus(status),
      fStatusText(Trim(statusText))
{}

TDownloadErrorKind ClassifyDownloadError(const std::exception& e)
{
    if (dynamic_cast<const EPageStatusError*>(&e)) return TDownloadErrorKind::Status;
    if (!dynamic_cast<const EUrlGetError*>(&e)) return TDownloadErrorKind::Other;
    const UString message = ExceptionMessage(e);
    const UString lower = LowerCase(rawOf(e, message));
    for (const Pattern& p : Patterns)
        if (lower.find(U(p.text)) != UString::npos) return p.kind;
    return TDownloadErrorKind::Other;
}

namespace {

UString downloadErrorText(UStringView url, const std::exception& e)
{
    const UString message = ExceptionMessage(e);
    const UString& raw = rawOf(e, message);
    const HostPort hp = hostOf(url);
    UString text;
    switch (ClassifyDownloadError(e)) {
    case TDownloadErrorKind::Other: return message;
    case TDownloadErrorKind::HostNotFound:
        text = ExplainError(U("A weboldal kiszolgálójának neve nem található (a névfeloldás nem adott címet): ") +
                                hp.host + u".",
                            u"",
                            U("ellenőrizze az internetkapcsolatot és a névfeloldást (DNS, proxy), majd ") + AddressTodo,
                            raw);
        break;
    case TDownloadErrorKind::Refused:
        text = ExplainError(U("A weboldal kiszolgálója elutasította a kapcsolatot: ") + hp.host + u":" + hp.port + u".",
                            u"",
                            U("később próbálja újra; ha a hiba megmarad, ") + AddressTodo +
                                U(" Tűzfal vagy proxy is tilthatja a kapcsolatot."),
                            raw);
        break;
    case TDownloadErrorKind::NotAnswering:
        text = ExplainError(U("A weboldal kiszolgálója nem válaszolt időben: ") + hp.host + u":" + hp.port + u".", u"",
                            U("ellenőrizze az internetkapcsolatot, és később próbálja újra."), raw);
        break;
    case TDownloadErrorKind::Tls:
        text = ExplainError(U("Nem sikerült biztonságos (TLS) kapcsolatot létesíteni a weboldal kiszolgálójával: ") +
                                hp.host + u":" + hp.port + u".",
                            u"",
                            U("ellenőrizze a számítógép dátumát és idejét és a tanúsítványokat (ca-certificates "
                              "csomag), és hogy nem egy proxy vagy víruskereső bontja-e meg a titkosított "
                              "kapcsolatot; ha a cím https helyett mást kíván, ") +
                                AddressTodo,
                            raw);
        break;
    case TDownloadErrorKind::RedirectLoop:
        text = ExplainError(U("A weboldal kiszolgálója körbe irányít át (túl sok átirányítás), az oldalhoz nem lehet "
                              "eljutni: ") +
                                AddressWithoutCredentials(url) + u".",
                            u"",
                            U("nyissa meg a címet egy böngészőben; ha ott is hibát kap, az oldal címe valószínűleg "
                              "megváltozott: ") +
                                AddressTodo,
                            raw);
        // The client's English wording is only the technical detail.
        return text;
    case TDownloadErrorKind::Downgrade: {
        // The client names the address it was sent to; a user name and
        // password in it stay out of sight.
        const std::size_t colon = raw.find(u": ");
        const UString target = colon == UString::npos ? UString() : AddressWithoutCredentials(raw.substr(colon + 2));
        text = ExplainError(U("A weboldal kiszolgálója a biztonságos (https) címről titkosítatlan (http) címre irányít "
                              "át, ezt a program biztonsági okból nem követi: ") +
                                (target.empty() ? AddressWithoutCredentials(url) : target) + u".",
                            u"", U("ha az oldal valóban csak http címen érhető el, írja át a címet: ") + AddressTodo,
                            colon == UString::npos ? raw : raw.substr(0, colon + 2) + target);
        // The client's English wording is only the technical detail.
        return text;
    }
    case TDownloadErrorKind::Status: {
        const auto& status = static_cast<const EPageStatusError&>(e);
        const UString reason = status.Status() == 404
                                   ? U("A weboldal nem található ezen a címen (a kiszolgáló válasza: HTTP 404): ") +
                                         AddressWithoutCredentials(url) + u"."
                                   : U("A weboldal kiszolgálója hibával válaszolt (HTTP ") + IntToStr(status.Status()) +
                                         U("): ") + AddressWithoutCredentials(url) + u".";
        const UString todo = status.Status() == 404
                                 ? U("az adóhatóság valószínűleg áthelyezte az oldalt. Keresse meg az üzemanyagárak "
                                     "oldalát a nav.gov.hu-n, és írja át a címet a USER adatbázis USERCNF táblájában "
                                     "(NEV = 'TarveloNavLink').")
                                 : U("később próbálja újra; ha a hiba megmarad, ") + AddressTodo;
        return ExplainError(reason, u"", todo, message);
    }
    }
    // The component's own wording, when it has one, stays in front.
    if (message != raw) text = message + u"\r\n" + text;
    return text;
}

}  // namespace

UString DownloadErrorMessage(UStringView url, const std::exception& e)
{
    // The client's texts may name the address (or a redirect's target) as
    // it was given, user name and password included.
    return WithoutAddressCredentials(downloadErrorText(url, e), url);
}

}  // namespace qx
