/*
 * Implements TqHttpCommunication, a component that wraps one THTTPClient and runs one request per
 * HttpCall. HttpCall applies the protocol settings, builds the address from urlParams, picks the
 * body source for the method, sends, stores the response and writes the request log. Any exception
 * is turned into a user-worded error text instead of propagating. Request headers live in
 * TRequestCustomParams and are emptied after every call. TResponseCustomParams reads through the
 * owner's last response. The free functions provide form URL encoding, shell quoting for the
 * logged curl line, and the Hungarian wording of socket and status errors.
 */
#include "http/qhttp_communication.h"

#include <cmath>

#include "diag/logger.h"
#include "platform/error_handling.h"
#include "text/text_utils.h"

namespace qx {

namespace {

const UString CrLf = u"\r\n";

// TDateTime counts days as a double, so multiplying by 86400000 and rounding gives milliseconds;
// for example, 0.5 gives 43200000.
long long toMs(TDateTime dt) { return std::llround(dt * 86400000.0); }

// The name goes only into the logged curl line; a value outside the enum falls back to GET.
UString methodName(Tqhttpmethod m)
{
    switch (m) {
    case qhM_get: return u"GET";
    case qhM_post: return u"POST";
    case qhM_delete: return u"DELETE";
    case qhM_Patch: return u"PATCH";
    case qhM_Options: return u"OPTIONS";
    case qhM_head: return u"HEAD";
    }
    return u"GET";
}

// Compares case-insensitively after trimming; the curl line shows these headers' values as ***.
bool maskedHeader(UStringView name)
{
    UString n = Trim(name);
    return SameText(n, u"Authorization") || SameText(n, u"Proxy-Authorization") || SameText(n, u"Cookie");
}

// The text of a raw body for the log.
UString streamLogText(TMemoryStream* stream)
{
    // Only a string stream's content is logged as text; any other stream is logged just by its
    // size.
    if (auto* text = dynamic_cast<TStringStream*>(stream)) return text->DataString();
    return U("[postDataOnlyStream küldés történik, ahol a stream tartalmát nem naplózzuk. A stream mérete: ") +
           IntToStr(stream->Size()) + u"]";
}

// Clears the caller's field at the end of the call when it points to a
// stream made for this call only.
class TemporaryStream {
public:
    // Holds a reference to the caller's pointer field. Make points the field at an owned
    // URL-encoded stream, and the destructor then sets the field to null. Without Make the field
    // is left as it was.
    TemporaryStream(TMemoryStream*& field) : fField(field) {}
    ~TemporaryStream()
    {
        if (fOwned) fField = fPrevious;
    }
    void Make(const StringList& fields)
    {
        // UrlEncodedBody yields only ASCII bytes, so decoding them as UTF-8 and storing them as
        // us-ascii keeps the same bytes.
        fOwned = std::make_unique<TStringStream>(FromUtf8(UrlEncodedBody(fields)), "us-ascii");
        fPrevious = nullptr;
        fField = fOwned.get();
    }

private:
    TMemoryStream*& fField;
    TMemoryStream* fPrevious = nullptr;
    std::unique_ptr<TStringStream> fOwned;
};

}  // namespace

// ---- request and response access ------------------------------------------

UString TRequestCustomParams::Get(UStringView name) const
{
    // The first header whose name matches case-insensitively wins; an absent name gives an empty
    // text.
    for (const auto& h : FCustomHeaders)
        if (SameText(h.Name, name)) return h.Value;
    return {};
}

void TRequestCustomParams::Set(UStringView name, UStringView value)
{
    for (auto& h : FCustomHeaders) {
        if (SameText(h.Name, name)) {
            h.Value = UString(value);
            return;
        }
    }
    // No header of that name exists yet, so a new pair goes to the end.
    FCustomHeaders.push_back({UString(name), UString(value)});
}

std::int64_t TRequestCustomParams::ContentLength() const
{
    long long v = 0;
    // Gives -1 both when the header is absent and when its text does not parse as a 64-bit
    // integer.
    return TryStrToInt64(Get(u"Content-Length"), v) ? v : -1;
}

bool TRequestCustomParams::FoldLines() const
{
    UString v = Trim(Get(u"FoldLines"));
    // Only "-1", "1" and "true" in any case, after trimming, read as true; everything else is
    // false.
    if (v == u"-1" || SameText(v, u"true") || v == u"1") return true;
    return false;
}

TMemoryStream& TResponseCustomParams::ContentStream()
{
    // Each response accessor goes through the owner's last response and raises when no call has
    // produced one yet.
    auto r = FOwner->lastresponse();
    if (!r) throw Exception(u"Error Message");
    return r->ContentStream();
}

const TNetHeaders& TResponseCustomParams::Headers()
{
    auto r = FOwner->lastresponse();
    if (!r) throw Exception(u"Error Message");
    return r->Headers();
}

UString TResponseCustomParams::ContentType()
{
    auto r = FOwner->lastresponse();
    if (!r) throw Exception(u"Error Message");
    return r->HeaderValue(u"Content-Type");
}

// ---- the component --------------------------------------------------------

TqHttpCommunication::TqHttpCommunication() { init(); }

TqHttpCommunication::TqHttpCommunication(bool proxyServerEnable, bool iBasicAuthenticatio,
                                         UStringView iproxyServerAddress, UStringView iProxyUserName,
                                         UStringView iProxyPassword, int iProxyPort)
{
    init();
    // Without proxyServerEnable the client's proxy settings are left untouched; with it, the
    // scheme is cleared.
    if (proxyServerEnable) {
        fHTTP->ProxySettings.Host = UString(iproxyServerAddress);
        fHTTP->ProxySettings.Port = iProxyPort;
        fHTTP->ProxySettings.UserName = UString(iProxyUserName);
        fHTTP->ProxySettings.Password = UString(iProxyPassword);
        fHTTP->ProxySettings.Scheme.clear();
    }
}

void TqHttpCommunication::init()
{
    // The client is created first because the protocol set starts from its default. The added TLS
    // versions are applied to the client only at the next HttpCall.
    fHTTP = std::make_unique<THTTPClient>();
    fHTTP->HandleRedirects = true;
    FSecureProtocols = fHTTP->SecureProtocols();
    FSecureProtocols.insert(THTTPSecureProtocol::TLS1);
    FSecureProtocols.insert(THTTPSecureProtocol::TLS11);
    FSecureProtocols.insert(THTTPSecureProtocol::TLS12);
    FprotocolVersion = THTTPProtocolVersion::HTTP_1_1;
    fHTTP->ConnectionTimeout = 60000;
    fHTTP->ResponseTimeout = 60000;
    fHTTP->SendTimeout = 60000;
    FRequest = std::make_unique<TRequestCustomParams>(this);
    FResponse = std::make_unique<TResponseCustomParams>(this);
    fLastrequestTs = Now();
}

TqHttpCommunication::~TqHttpCommunication() = default;

void TqHttpCommunication::SetBasicAuthentication(UStringView AUsername, UStringView APassword)
{
    // The client keeps only a raw pointer. It is repointed before the old storage is released by
    // the move assignment, so it never points at a freed storage.
    auto storage = std::make_unique<TCredentialsStorage>();
    storage->AddCredential({u"", u"", UString(AUsername), UString(APassword)});
    fHTTP->CredentialsStorage = storage.get();
    CredentialsStorage = std::move(storage);
}

void TqHttpCommunication::SetOnlyTl13()
{
    // Replaces the whole set rather than adding to it; it takes effect at the next HttpCall.
    FSecureProtocols = {THTTPSecureProtocol::TLS13};
    FprotocolVersion = THTTPProtocolVersion::HTTP_1_1;
}

void TqHttpCommunication::SetMethodGetisInStreamMode(bool value)
{
    // Releasing first means that switching on always starts with an empty stream, and switching
    // off leaves none.
    fMethodGetDataStream.reset();
    FMethodGetisInStreamMode = value;
    if (value) fMethodGetDataStream = std::make_unique<TMemoryStream>();
}

void TqHttpCommunication::SetPostResponseEncoding(std::string charset)
{
    FPostResponseEncoding = std::move(charset);
    // The flag, not the field's default text, decides whether POST answers are decoded with this
    // character set.
    FHasPostResponsEncoding = true;
}

TResponseCustomParams& TqHttpCommunication::Response()
{
    // flastResponse is set only by a request inside HttpCall, so before the first call this
    // raises.
    if (!flastResponse) throw Exception(u"Error Message");
    return *FResponse;
}

// ---- request log ----------------------------------------------------------

void TqHttpCommunication::logLine(UStringView text)
{
    // A blank file name writes nothing; write errors are swallowed.
    IgnoreErrors("the request log is a diagnostic; a log that cannot be written must not fail the request", [&] {
        if (!Trim(fLogFileName).empty()) appendLineToFile(text, fLogFileName);
    });
}

UString TqHttpCommunication::logText(UStringView text) const
{
    // Without a masking object the text goes to the log unchanged.
    return fLogMasking ? fLogMasking->MaskLog(text) : UString(text);
}

UString TqHttpCommunication::logAddress(UStringView address) const
{
    // Only the part after the first '?' is masked. For example, "h/p?a=1&b=2" becomes "h/p?"
    // followed by MaskQuery("a=1&b=2"); an address without '?' is logged as it is.
    const std::size_t query = address.find(u'?');
    if (!fLogMasking || query == UStringView::npos) return UString(address);
    return UString(address.substr(0, query + 1)) + fLogMasking->MaskQuery(address.substr(query + 1));
}

void TqHttpCommunication::logRequest(UStringView address)
{
    if (Trim(fLogFileName).empty()) return;
    logLine(DiagTimeStamp(Now()) + u"\tRequest:   (url before event handler: " + logAddress(address) + u")" + CrLf);
    // logResponse measures the logged duration from this time stamp.
    fLastrequestTs = Now();
}

UString TqHttpCommunication::curlCommand(UStringView method, UStringView address, UStringView bodyText) const
{
    UString cmd = u"curl ";
    for (const auto& h : FRequest->CustomHeaders()) {
        // The header is first written as name=value, then every '=' in the line is replaced with
        // ':', which gives -H 'Name:Value'.
        UString line = h.Name + u"=" + (maskedHeader(h.Name) ? UString(u"***") : h.Value);
        if (Trim(line).empty()) continue;
        cmd += u" -H " + ShellQuote(StringReplaceAll(line, u"=", u":")) + u" ";
    }
    // The body is added only when it is not blank, and then masked and trimmed.
    if (!Trim(bodyText).empty()) cmd += u" -d " + ShellQuote(Trim(logText(bodyText))) + u" ";
    cmd += u" -X " + ShellQuote(AnsiUpperAscii(method)) + u" " + ShellQuote(logAddress(address));
    return cmd;
}

void TqHttpCommunication::logResponse(UStringView method, UStringView address, UStringView bodyText)
{
    if (Trim(fLogFileName).empty()) return;
    IgnoreErrors("the request log is a diagnostic; a log that cannot be written must not fail the request", [&] {
        UString summary;
        if (flastResponse) {
            // The summary needs a response; after a failed request only the curl line and the time
            // stamp are logged.
            summary = u"[SC:" + IntToStr(flastResponse->StatusCode()) + u"][ST: " + flastResponse->StatusText() +
                      u"][Length:" + IntToStr(flastResponse->ContentLength()) + u"] Content:" +
                      logText(flastResponse->ContentAsString());
        }
        logLine(CrLf + curlCommand(method, address, bodyText) + CrLf + CrLf + DiagTimeStamp(Now()) + u"  (" +
                IntToStr(toMs(Now()) - toMs(fLastrequestTs)) + u" ms)\tResponse:" + CrLf + CrLf + summary + CrLf +
                CrLf);
    });
}

void TqHttpCommunication::logError(UStringView text, UStringView raw)
{
    if (Trim(fLogFileName).empty()) return;
    logLine(DiagTimeStamp(Now()) + u"\tError:" + CrLf + UString(text) + CrLf + UString(raw) + CrLf + CrLf);
}

// ---- the call -------------------------------------------------------------

UString TqHttpCommunication::HttpCall(UStringView aURL, UString& error, Tqhttpmethod Method)
{
    // Its destructor runs on every way out of HttpCall, early returns and caught errors included,
    // so custom headers always apply to exactly one call.
    struct ClearHeaders {
        TRequestCustomParams& r;
        ~ClearHeaders() { r.CustomHeaders().clear(); }
    } clearHeaders{*FRequest};

    UString result;
    lastrawerror.clear();
    try {
        // Protocol settings are pushed to the client on every call, so setters take effect at the
        // next call. If they fail, the call returns before any request is sent.
        fHTTP->SetSecureProtocols(FSecureProtocols);
        fHTTP->SetProtocolVersion(FprotocolVersion);
    } catch (const std::exception& e) {
        // Never send with settings other than the ones asked for.
        error = TranslateHttpErrorMessage(ExceptionMessage(e));
        logError(error, ExceptionMessage(e));
        lasterror = error;
        lastrawerror = ExceptionMessage(e);
        return {};
    }

    try {
        UString address(aURL);
        if (!urlParams.Empty()) {
            address = UString(aURL) + u"?" + urlParams.Join(u"&");
            address = Trim(address);
            if (address.find(u"://") == UString::npos) address = u"http://" + address;
            if (!address.empty() && address.back() == u'/') address.pop_back();
        }
        if ((Method == qhM_delete || Method == qhM_Patch) && postdataAsUrlEncodedStream)
            fHTTP->ContentType = u"application/x-www-form-urlencoded";

        const TNetHeaders& headers = FRequest->CustomHeaders();
        const UString method = methodName(Method);
        switch (Method) {
        case qhM_get:
            if (FMethodGetisInStreamMode) {
                // Returns the error text without sending any request.
                if (!fMethodGetDataStream) {
                    error = u"\"qhttpcommunication.getDataStream\" is null, set it before get data!";
                    return {};
                }
                logRequest(address);
                // In stream mode the body is written into the component's stream, and the returned
                // text stays empty.
                flastResponse = fHTTP->Get(address, fMethodGetDataStream.get(), headers);
                logResponse(method, address, u"");
            } else {
                logRequest(address);
                flastResponse = fHTTP->Get(address, nullptr, headers);
                result = flastResponse->ContentAsString();
                logResponse(method, address, u"");
            }
            break;
        case qhM_post: {
            // The caller's stream is rewound so that the whole body is sent again on a repeated
            // call.
            if (postDataOnlyStream) postDataOnlyStream->SetPosition(0);
            TemporaryStream tempBody(postDataOnlyStream);
            // For POST, form fields win: Make replaces postDataOnlyStream for this call, and the
            // field is null afterwards.
            if (postdataAsUrlEncodedStream) tempBody.Make(*postdataAsUrlEncodedStream);
            std::unique_ptr<TMultipartFormData> tempForm;
            TMultipartFormData* form = postDatas;
            // With neither a stream nor a form, an empty multipart form is sent.
            if (!postDataOnlyStream && !form) {
                tempForm = std::make_unique<TMultipartFormData>();
                form = tempForm.get();
            }
            // The logged body text is taken before sending, while the stream is still at its
            // start.
            UString bodyText = postDataOnlyStream ? streamLogText(postDataOnlyStream) : FromUtf8(form->Body());
            logRequest(address);
            if (postDataOnlyStream)
                flastResponse = fHTTP->Post(address, postDataOnlyStream, nullptr, headers);
            else
                flastResponse = fHTTP->Post(address, *form, nullptr, headers);
            // The configured character set is used only after SetPostResponseEncoding; otherwise
            // the response's own decoding applies.
            result = FHasPostResponsEncoding ? flastResponse->ContentAsString(FPostResponseEncoding)
                                             : flastResponse->ContentAsString();
            logResponse(method, address, bodyText);
            break;
        }
        case qhM_delete: {
            // DELETE carries a body only with form fields, which are sent through Execute;
            // otherwise it is a plain DELETE without a body.
            if (postdataAsUrlEncodedStream) {
                TemporaryStream tempBody(postDataOnlyStream);
                tempBody.Make(*postdataAsUrlEncodedStream);
                UString bodyText = streamLogText(postDataOnlyStream);
                logRequest(address);
                flastResponse = fHTTP->Execute(u"DELETE", address, postDataOnlyStream, nullptr, headers);
                logResponse(method, address, bodyText);
            } else {
                logRequest(address);
                flastResponse = fHTTP->Delete(address, nullptr, headers);
                logResponse(method, address, u"");
            }
            result = flastResponse->ContentAsString();
            break;
        }
        case qhM_Patch: {
            TemporaryStream tempBody(postDataOnlyStream);
            // Unlike POST, for PATCH a raw stream set by the caller wins over form fields; with
            // neither, a null stream is passed.
            if (!postDataOnlyStream && postdataAsUrlEncodedStream) tempBody.Make(*postdataAsUrlEncodedStream);
            if (postDataOnlyStream) postDataOnlyStream->SetPosition(0);
            UString bodyText = postDataOnlyStream ? streamLogText(postDataOnlyStream) : UString();
            logRequest(address);
            flastResponse = fHTTP->Patch(address, postDataOnlyStream, nullptr, headers);
            result = flastResponse->ContentAsString();
            logResponse(method, address, bodyText);
            break;
        }
        case qhM_Options:
            logRequest(address);
            flastResponse = fHTTP->Options(address, nullptr, headers);
            result = flastResponse->ContentAsString();
            // The request has already been sent and logged, so the throw below is caught at the
            // end. The call then reports an error while the result keeps the response body.
            logResponse(method, address, u"");
            // OPTIONS carries no body: a body given for it was not sent.
            if (postDataOnlyStream || postDatas)
                throw Exception(u"No multipart sending available on \"Options\" method");
            break;
        case qhM_head:
            logRequest(address);
            flastResponse = fHTTP->Head(address, headers);
            result = flastResponse->ContentAsString();
            logResponse(method, address, u"");
            break;
        }
    } catch (const std::exception& e) {
        // Any std::exception from the request is worded, logged and kept raw. Whatever result was
        // already set is still returned.
        UString raw = ExceptionMessage(e);
        error = TranslateHttpErrorMessage(raw);
        logError(error, raw);
        lastrawerror = raw;
    }
    lasterror = error;
    return result;
}

// ---- free functions -------------------------------------------------------

std::string UrlEncodedBody(const StringList& fields)
{
    // Works on UTF-8 bytes. A–Z, a–z, 0–9, '*', '-', '.' and '_' are kept, a space becomes '+',
    // and every other byte becomes %XX in upper-case hex. For example, "a b&é" becomes
    // "a+b%26%C3%A9".
    auto encode = [](UStringView s) {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : ToUtf8(s)) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    std::string body;
    for (const UString& entry : fields) {
        // Splits at the first '=', so the value may contain '='. For example, "q=a=b" becomes
        // "q=a%3Db".
        std::size_t eq = entry.find(u'=');
        if (eq == UString::npos) continue;
        if (!body.empty()) body += '&';
        body += encode(UStringView(entry).substr(0, eq)) + "=" + encode(UStringView(entry).substr(eq + 1));
    }
    return body;
}

// For example, it's becomes 'it'\''s'.
UString ShellQuote(UStringView arg) { return u"'" + StringReplaceAll(arg, u"'", u"'\\''") + u"'"; }

UString TranslateHttpErrorMessage(UStringView msg)
{
    const UString proxyLine =
        U("A számítógépe proxy-kiszolgálón keresztül csatlakozik az internethez ( Ellenőrizze a Quorvex főmenüben a "
          "\"Beállítások\" - \"Internetkapcsolat\" adatait )");
    const UString retry = U("Egyedi hiba történt a kommunikáció során (próbálja újra)");
    const UString noInternet = U("Nincs internetkapcsolata");
    const UString firewall = U("A tűzfala nem enged internethozzáférést a programunknak");
    auto join = [](std::initializer_list<UString> lines) {
        UString out;
        bool first = true;
        for (const UString& l : lines) {
            if (!first) out += CrLf;
            out += l;
            first = false;
        }
        return out;
    };

    UString result(msg);
    StringList lines;
    lines.SetText(Trim(msg));
    // Every trimmed line is checked in upper case, and a later matching line overrides the result
    // of an earlier one.
    for (const UString& line : lines) {
        UString upper = UpperCase(Trim(line));
        UString first, second;
        // A line such as "Socket Error # 10060" splits at its first '#'. The trimmed left part
        // must equal "SOCKET ERROR", and the digits of the right part give the code.
        SplitAtFirst(upper, u"#", first, second);
        if (Trim(first) == u"SOCKET ERROR") {
            UString digits = KeepDigits(second);
            int code = 0;
            // No digits leave the code 0, and digits that do not fit an int give -1; both fall to
            // the default branch and change nothing.
            if (!digits.empty() && !TryStrToInt(digits, code)) code = -1;
            switch (code) {
            case 10053:
                result = join({U("A kapcsolatot az Ön hálózata megszakította. Lehetséges okai:"),
                               U("A tűzfala vagy víruskereső programja megszakította az adatátvitelt"), retry});
                break;
            case 10054:
                result = join({U("A kapcsolatot az Ön hálózata megszakította. Lehetséges okai:"), noInternet, firewall,
                               proxyLine, retry});
                break;
            case 10060:
                result = join({U("Nem sikerült kapcsolatba lépni a szerverrel a megadott határidőn belül ( time out ). "
                                 "Lehetséges okai:"),
                               noInternet, firewall, proxyLine});
                break;
            case 11001:
                result =
                    U("Nem sikerült kapcsolatba lépni a szerverrel, lehetséges, hogy a hálózati kártya le van "
                      "tiltva.");
                break;
            case 11002:
                result = join({U("Az Ön számítógépe DNS- vagy Proxy szerver hibát érzékelt. Lehetséges okai:"), u"",
                               proxyLine,
                               U("A számítógépén beállított DNS kiszolgáló nem érhető el. ( Ellenőrizze, hogy "
                                 "internetböngészőjébe egy beírt weboldal megjelenik-e )"),
                               retry});
                break;
            default: break;
            }
        }
        // A status line is one starting with "HTTP/" that contains a space. A 500 or 404 returns
        // at once; "404" counts anywhere in the line.
        if (upper.rfind(u"HTTP/", 0) == 0 && upper.find(u' ') != UString::npos) {
            if (upper.find(u"INTERNAL SERVER ERROR") != UString::npos)
                return U("Szerver nem elérhető, próbálja később! (internal server error 500)");
            if (upper.find(u"404") != UString::npos)
                return U("A szerver nem elérhető! Kérjük próbálja később. Eredeti hibaüzenet:") + UString(msg);
            // Any other status line puts the original message back, undoing a socket wording found
            // on an earlier line.
            result = UString(msg);
        }
    }
    return result;
}

}  // namespace qx
