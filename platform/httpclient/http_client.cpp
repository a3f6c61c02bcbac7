/*
 * Sends HTTP requests through one reusable libcurl easy handle per client and turns the answers
 * into response objects. `perform` drives every verb: each pass of its loop configures the handle,
 * runs one transfer while the `Transfer` record collects the status, headers and body through the
 * callbacks, and then either follows a redirect itself or builds the `THTTPResponse`. The URL
 * helpers parse and resolve addresses so that only http and https are fetched and https never
 * falls back to http. `failureMessage` turns a library error, or the reason a callback stopped the
 * transfer, into the exception text. `TMultipartFormData` builds a form body whose boundary is
 * fixed when it is constructed.
 */
#include "platform/httpclient/http_client.h"

#include <curl/curl.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <random>

namespace qx {

namespace {

// A request's header list, freed with its holder.
struct HeaderListFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// Appends `line` to `list` (a copy of it); raises when the library cannot.
void AppendHeader(HeaderList& list, const char* line)
{
    // For a non-empty list, libcurl appends to it and returns the same head, so the new list still
    // uses the old nodes.
    curl_slist* longer = curl_slist_append(list.get(), line);
    if (!longer) throw std::bad_alloc();
    // Ownership is released before reset; resetting directly would free nodes that `longer` still
    // links to.
    list.release();
    list.reset(longer);
}

// The library's global setup runs at most once per process, before the first easy handle or
// version query.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Every byte up to 32 (space and the control characters) counts as blank, so tabs and CR/LF at the
// ends of header lines are dropped too.
std::string trimAscii(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

// The scheme and host are lower-cased by `partsOf`, so same-origin and downgrade checks can
// compare them as plain strings.
struct UrlParts {
    std::string url;  // normalised by the parser
    std::string scheme;
    std::string host;
    std::string port;
};

// Returns an empty string when the part is absent or cannot be read, so callers never see a null.
std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0)
{
    char* value = nullptr;
    std::string out;
    if (curl_url_get(u, part, &value, flags) == CURLUE_OK && value) out = value;
    curl_free(value);
    return out;
}

UrlParts partsOf(CURLU* u)
{
    UrlParts p;
    p.url = urlPart(u, CURLUPART_URL);
    p.scheme = lowerAscii(urlPart(u, CURLUPART_SCHEME));
    p.host = lowerAscii(urlPart(u, CURLUPART_HOST));
    p.port = urlPart(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return p;
}

void requireHttpScheme(const UrlParts& p, const std::string& original)
{
    if (p.scheme != "http" && p.scheme != "https")
        throw ENetHTTPClientException("Only http and https addresses are fetched: " + original);
}

// Parses an absolute address.
UrlParts parseUrl(const std::string& url)
{
    CURLU* u = curl_url();
    // CURLU_NON_SUPPORT_SCHEME lets other schemes parse, so `requireHttpScheme` can reject them
    // with its own message and not a parse error.
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        std::string msg = std::string("Invalid address (") + curl_url_strerror(rc) + "): " + url;
        curl_url_cleanup(u);
        throw ENetHTTPClientException(msg);
    }
    UrlParts p = partsOf(u);
    curl_url_cleanup(u);
    requireHttpScheme(p, url);
    return p;
}

// Resolves a Location value against the address that sent it.
UrlParts resolveLocation(const std::string& base, const std::string& location)
{
    // The base is set first so that a relative Location such as "/next" is resolved against it by
    // the second set.
    CURLU* u = curl_url();
    curl_url_set(u, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        curl_url_cleanup(u);
        throw ENetHTTPClientException("Invalid redirect address: " + location);
    }
    UrlParts p = partsOf(u);
    curl_url_cleanup(u);
    requireHttpScheme(p, location);
    return p;
}

bool isRedirect(long status)
{
    // Only these five codes are followed; 300 and 304 are returned to the caller as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

UString headerValue(const TNetHeaders& headers, UStringView name)
{
    // Returns the value of the first header whose name `SameText` matches, or an empty string when
    // none does.
    for (const auto& h : headers)
        if (SameText(h.Name, name)) return h.Value;
    return {};
}

std::string charsetOf(UStringView contentType)
{
    // Example: `text/html; Charset="UTF-8"` is lower-cased, the text after `charset=` is cut at
    // `;`, trimmed and unquoted, giving `utf-8`.
    std::string ct = lowerAscii(ToUtf8(contentType));
    std::size_t p = ct.find("charset=");
    if (p == std::string::npos) return {};
    std::string cs = ct.substr(p + 8);
    std::size_t end = cs.find(';');
    if (end != std::string::npos) cs.resize(end);
    cs = trimAscii(cs);
    if (cs.size() >= 2 && (cs.front() == '"' || cs.front() == '\'')) cs = cs.substr(1, cs.size() - 2);
    return cs;
}

// Records why a callback stopped the transfer, so the failure message can name the reason and not
// the library's generic abort error.
enum class Abort { None, SendTimeout, ResponseTimeout, TooLarge, ByHandler, Cancelled };

// Per-transfer state shared by the three callbacks through their user pointer; a fresh one is made
// for every hop.
struct Transfer {
    THTTPClient* client = nullptr;
    CURL* handle = nullptr;
    int status = 0;
    UString statusText;
    TNetHeaders headers;
    std::string body;
    Abort abort = Abort::None;
    // Stays false until the connection is up; until then the send and answer idle limits are not
    // checked.
    bool started = false;
    std::chrono::steady_clock::time_point lastActivity;
    // -1 until the first check after connecting, so that check always counts as activity.
    curl_off_t lastUl = -1, lastDl = -1;
};

// Example: with MaxResponseSize 1000, a body of 900 and a chunk of 200 gives 1100 > 1000, so the
// chunk is refused.
std::size_t onWrite(char* data, std::size_t size, std::size_t n, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    if (t->client->MaxResponseSize > 0 &&
        static_cast<std::int64_t>(t->body.size() + len) > t->client->MaxResponseSize) {
        t->abort = Abort::TooLarge;
        // Returning less than `len` makes libcurl stop the transfer with a write error; `abort`
        // keeps the real reason.
        return 0;
    }
    t->body.append(data, len);
    return len;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    // Example: "HTTP/1.1 404 Not Found" gives status 404 and text "Not Found"; "HTTP/2 200" has no
    // second space, so the status is 200 and the text stays empty.
    std::string line = trimAscii(std::string_view(data, len));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after an interim answer or a proxy's).
        t->headers.clear();
        t->statusText.clear();
        std::size_t sp = line.find(' ');
        if (sp != std::string::npos) {
            std::size_t sp2 = line.find(' ', sp + 1);
            t->status =
                std::atoi(line.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1).c_str());
            if (sp2 != std::string::npos) t->statusText = FromUtf8(trimAscii(line.substr(sp2 + 1)));
        }
    } else if (std::size_t colon = line.find(':'); colon != std::string::npos && colon > 0) {
        // Lines without a colon, or starting with one, such as the blank line that ends the
        // headers, are skipped.
        t->headers.push_back({FromUtf8(trimAscii(line.substr(0, colon))), FromUtf8(trimAscii(line.substr(colon + 1)))});
    }
    return len;
}

// Called by libcurl from time to time during the transfer; any non-zero return stops it.
int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* t = static_cast<Transfer*>(user);
    // Cancellation is checked before the connection is up, so a transfer can be cancelled while
    // still connecting.
    if (t->client->Cancel && t->client->Cancel->load()) {
        t->abort = Abort::Cancelled;
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    if (!t->started) {
        // The time-outs of sending and answering start once connected.
        curl_off_t pre = 0;
        curl_easy_getinfo(t->handle, CURLINFO_PRETRANSFER_TIME_T, &pre);
        if (pre <= 0) return 0;
        t->started = true;
        t->lastActivity = now;
        t->lastUl = ulnow;
        t->lastDl = dlnow;
    }
    // Any change in the byte counts is activity and restarts the idle clock; the receive handler
    // only hears about new downloaded bytes.
    if (ulnow != t->lastUl || dlnow != t->lastDl) {
        if (dlnow != t->lastDl && t->client->OnReceiveData) {
            bool stop = false;
            // An unknown total (0 from libcurl) is passed on as -1.
            t->client->OnReceiveData(dltotal > 0 ? dltotal : -1, dlnow, stop);
            if (stop) {
                t->abort = Abort::ByHandler;
                return 1;
            }
        }
        t->lastActivity = now;
        t->lastUl = ulnow;
        t->lastDl = dlnow;
    }
    // While request bytes remain to be sent the send limit applies, after that the answer limit.
    // Example: ResponseTimeout 5000 and no new bytes for 5000 ms aborts with ResponseTimeout.
    bool sending = ultotal > 0 && ulnow < ultotal;
    int limit = sending ? t->client->SendTimeout : t->client->ResponseTimeout;
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity).count();
    if (limit > 0 && idle >= limit) {
        t->abort = sending ? Abort::SendTimeout : Abort::ResponseTimeout;
        return 1;
    }
    return 0;
}

UString errorText(CURLcode rc, const char* errbuf)
{
    // The error buffer filled by libcurl for this transfer is preferred over the generic text for
    // the code.
    return FromUtf8(errbuf && *errbuf ? errbuf : curl_easy_strerror(rc));
}

// The message of a failed transfer.
UString failureMessage(CURLcode rc, long osErrno, const char* errbuf, const Transfer& t, const THTTPClient& c)
{
    // A callback's own reason wins over the library code, which in those cases only says the
    // transfer was aborted.
    switch (t.abort) {
    case Abort::SendTimeout:
        return SocketErrorMessage(10060, u"Sending timed out after " + IntToStr(c.SendTimeout) + u" ms");
    case Abort::ResponseTimeout:
        return SocketErrorMessage(10060,
                                  u"Waiting for the answer timed out after " + IntToStr(c.ResponseTimeout) + u" ms");
    case Abort::TooLarge: return u"The answer is larger than the allowed " + IntToStr(c.MaxResponseSize) + u" bytes";
    case Abort::ByHandler: return u"The transfer was stopped by the receive handler";
    case Abort::Cancelled: return u"The transfer was cancelled";
    case Abort::None: break;
    }
    UString own = errorText(rc, errbuf);
    switch (rc) {
    // Each library or OS error is wrapped with a fixed socket code; the deadline, timeout and
    // ETIMEDOUT cases all share the same code.
    case CURLE_COULDNT_RESOLVE_HOST: return SocketErrorMessage(11001, own);
    case CURLE_COULDNT_RESOLVE_PROXY: return SocketErrorMessage(11002, own);
    case CURLE_OPERATION_TIMEDOUT: return SocketErrorMessage(10060, own);
    case CURLE_FILESIZE_EXCEEDED:
        return u"The answer is larger than the allowed " + IntToStr(c.MaxResponseSize) + u" bytes";
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
        // For connection-level failures the OS error number picks the code; other numbers keep the
        // library text alone.
        switch (osErrno) {
        case ECONNREFUSED: return SocketErrorMessage(10061, own);
        case ETIMEDOUT: return SocketErrorMessage(10060, own);
        case ECONNRESET:
        case EPIPE: return SocketErrorMessage(10054, own);
        case ECONNABORTED: return SocketErrorMessage(10053, own);
        default: return own;
        }
    default: return own;
    }
}

}  // namespace

UString ResolveRedirectTarget(UStringView from, UStringView location)
{
    UrlParts base = parseUrl(trimAscii(ToUtf8(from)));
    UrlParts target = resolveLocation(base.url, trimAscii(ToUtf8(location)));
    // Refuses to leave https for http, even when the library would allow it.
    if (base.scheme == "https" && target.scheme == "http")
        throw ENetHTTPClientException("A redirect from https to http is refused: " + target.url);
    return FromUtf8(target.url);
}

UString SocketErrorMessage(int code, UStringView text)
{
    // Example: code 10054 with text "x" gives "Socket Error # 10054\r\nx".
    return u"Socket Error # " + IntToStr(code) + u"\r\n" + UString(text);
}

// ---- multipart ------------------------------------------------------------

TMultipartFormData::TMultipartFormData()
{
    std::random_device rd;
    char buf[40];
    // The boundary is seven dashes and sixteen hex digits from two random values, 23 characters,
    // fitting the 40-byte buffer.
    std::snprintf(buf, sizeof buf, "-------%08x%08x", rd(), rd());
    fBoundary = buf;
}

namespace {
std::string quoteField(UStringView s)
{
    std::string out;
    for (char c : ToUtf8(s)) {
        // Quotes become %22 and CR/LF become spaces, so a name cannot end its quoted string or the
        // header line.
        if (c == '"')
            out += "%22";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}
}  // namespace

void TMultipartFormData::AddField(UStringView name, UStringView value, std::string_view transferEncoding)
{
    // Each part is appended at once with its opening boundary; the closing boundary is only added
    // by `Body`.
    fParts += "--" + fBoundary + "\r\nContent-Disposition: form-data; name=\"" + quoteField(name) + "\"\r\n";
    if (!transferEncoding.empty())
        fParts += "Content-Transfer-Encoding: " + quoteField(FromUtf8(transferEncoding)) + "\r\n";
    fParts += "\r\n" + ToUtf8(value) + "\r\n";
}

void TMultipartFormData::AddBytes(UStringView fieldName, std::string_view bytes, UStringView fileName,
                                  std::string_view contentType)
{
    fParts += "--" + fBoundary + "\r\nContent-Disposition: form-data; name=\"" + quoteField(fieldName) +
              "\"; filename=\"" + quoteField(fileName) + "\"\r\nContent-Type: " + std::string(contentType) +
              "\r\n\r\n" + std::string(bytes) + "\r\n";
}

// Can be called any number of times; it never changes the collected parts.
std::string TMultipartFormData::Body() const { return fParts + "--" + fBoundary + "--\r\n"; }

UString TMultipartFormData::MimeTypeHeader() const { return FromUtf8("multipart/form-data; boundary=" + fBoundary); }

// ---- response -------------------------------------------------------------

std::int64_t THTTPResponse::ContentLength() const
{
    long long v = 0;
    UString s = Trim(HeaderValue(u"Content-Length"));
    // Returns -1 when the header is missing, is not a number or is negative.
    return TryStrToInt64(s, v) && v >= 0 ? v : -1;
}

UString THTTPResponse::ContentAsString() const { return DecodeText(fBody, ContentCharSet()); }

UString THTTPResponse::ContentAsString(std::string_view charset) const { return DecodeText(fBody, charset); }

TMemoryStream& THTTPResponse::ContentStream()
{
    // The stream is made from the body on first use and reused; every call rewinds it to the
    // start.
    if (!fStream) fStream = std::make_unique<TMemoryStream>(fBody);
    fStream->SetPosition(0);
    return *fStream;
}

UString THTTPResponse::HeaderValue(UStringView name) const { return headerValue(fHeaders, name); }

std::string THTTPResponse::ContentCharSet() const { return charsetOf(HeaderValue(u"Content-Type")); }

// ---- client ---------------------------------------------------------------

struct THTTPClient::Impl {
    // One easy handle serves every request of the client and is reset before each transfer.
    CURL* handle = nullptr;
    ~Impl()
    {
        if (handle) curl_easy_cleanup(handle);
    }
};

THTTPClient::THTTPClient() : fSecureProtocols(DefaultSecureProtocols()), fImpl(std::make_unique<Impl>())
{
    // The global setup must run before `curl_easy_init`.
    globalInit();
    fImpl->handle = curl_easy_init();
    if (!fImpl->handle) throw ENetHTTPClientException("The HTTP library could not be initialised");
}

THTTPClient::~THTTPClient() = default;

THTTPSecureProtocols THTTPClient::DefaultSecureProtocols()
{
    return {THTTPSecureProtocol::TLS12, THTTPSecureProtocol::TLS13};
}

void THTTPClient::SetSecureProtocols(const THTTPSecureProtocols& value) { fSecureProtocols = value; }

void THTTPClient::SetProtocolVersion(THTTPProtocolVersion value)
{
    // Checks the loaded library's features so that the client never holds a version it cannot use.
    if (value == THTTPProtocolVersion::HTTP_2_0) {
        globalInit();
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!(info->features & CURL_VERSION_HTTP2))
            throw ENetHTTPClientException("HTTP/2 is not available in this HTTP library");
    }
    fProtocolVersion = value;
}

IHTTPResponse THTTPClient::Get(UStringView url, TMemoryStream* out, const TNetHeaders& headers)
{
    return perform("GET", url, nullptr, {}, out, headers);
}

IHTTPResponse THTTPClient::Post(UStringView url, TMemoryStream* body, TMemoryStream* out, const TNetHeaders& headers)
{
    // Only the bytes from the current position are sent, and the stream is left at its end as if
    // read.
    std::string bytes = body ? std::string(body->Remaining()) : std::string();
    if (body) body->SetPosition(body->Size());
    return perform("POST", url, &bytes, {}, out, headers);
}

IHTTPResponse THTTPClient::Post(UStringView url, const TMultipartFormData& form, TMemoryStream* out,
                                const TNetHeaders& headers)
{
    std::string bytes = form.Body();
    return perform("POST", url, &bytes, form.MimeTypeHeader(), out, headers);
}

IHTTPResponse THTTPClient::Delete(UStringView url, TMemoryStream* out, const TNetHeaders& headers)
{
    return perform("DELETE", url, nullptr, {}, out, headers);
}

IHTTPResponse THTTPClient::Execute(UStringView method, UStringView url, TMemoryStream* body, TMemoryStream* out,
                                   const TNetHeaders& headers)
{
    std::string m = ToUtf8(AnsiUpperAscii(Trim(method)));
    // A blank method or one holding whitespace would break the request line, so it is refused.
    if (m.empty() || m.find_first_of(" \t\r\n") != std::string::npos)
        throw ENetHTTPClientException("Invalid request method: " + m);
    if (!body) return perform(m, url, nullptr, {}, out, headers);
    std::string bytes(body->Remaining());
    body->SetPosition(body->Size());
    return perform(m, url, &bytes, {}, out, headers);
}

IHTTPResponse THTTPClient::Patch(UStringView url, TMemoryStream* body, TMemoryStream* out, const TNetHeaders& headers)
{
    return Execute(u"PATCH", url, body, out, headers);
}

IHTTPResponse THTTPClient::Options(UStringView url, TMemoryStream* out, const TNetHeaders& headers)
{
    return perform("OPTIONS", url, nullptr, {}, out, headers);
}

IHTTPResponse THTTPClient::Head(UStringView url, const TNetHeaders& headers)
{
    return perform("HEAD", url, nullptr, {}, nullptr, headers);
}

IHTTPResponse THTTPClient::perform(const std::string& method, UStringView url, const std::string* body,
                                   UStringView bodyContentType, TMemoryStream* out, const TNetHeaders& headers)
{
    std::string address = trimAscii(ToUtf8(url));
    // The origin is kept unchanged over redirects; credentials are only sent where scheme, host
    // and port still match it.
    UrlParts origin = parseUrl(address);
    UrlParts current = origin;
    std::string curMethod = method;
    const std::string* curBody = body;

    for (int hop = 0;; ++hop) {
        CURL* h = fImpl->handle;
        // Clears every option of the previous hop, including the callbacks and body, on the shared
        // handle.
        curl_easy_reset(h);
        // Must outlive `curl_easy_perform`, which writes the detail of a failure into it.
        char errbuf[CURL_ERROR_SIZE] = {0};
        Transfer t;
        t.client = this;
        t.handle = h;

        curl_easy_setopt(h, CURLOPT_URL, current.url.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed by this loop so that method changes, the https downgrade refusal
        // and credential removal all apply.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        std::string caFile = ToUtf8(Trim(CAFile));
        if (!caFile.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
            curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        }
        // The setting is a minimum: only the set {TLS13} asks for 1.3; {TLS12}, {TLS12, TLS13} and
        // the rest ask for 1.2.
        bool onlyTls13 = fSecureProtocols.size() == 1 && fSecureProtocols.count(THTTPSecureProtocol::TLS13);
        curl_easy_setopt(h, CURLOPT_SSLVERSION, onlyTls13 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2);
        long httpVersion = CURL_HTTP_VERSION_NONE;
        switch (fProtocolVersion) {
        case THTTPProtocolVersion::HTTP_1_0: httpVersion = CURL_HTTP_VERSION_1_0; break;
        case THTTPProtocolVersion::HTTP_1_1: httpVersion = CURL_HTTP_VERSION_1_1; break;
        case THTTPProtocolVersion::HTTP_2_0: httpVersion = CURL_HTTP_VERSION_2_0; break;
        case THTTPProtocolVersion::UNKNOWN_HTTP: break;
        }
        // The library refuses a version it does not support; that is raised before anything is
        // sent.
        if (CURLcode rc = curl_easy_setopt(h, CURLOPT_HTTP_VERSION, httpVersion); rc != CURLE_OK)
            throw ENetHTTPClientException(errorText(rc, nullptr));
        // Zero leaves the library's default connect time-out.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         ConnectionTimeout > 0 ? static_cast<long>(ConnectionTimeout) : 0L);
        // A default time point means no deadline. Each hop gets only what remains: with 3000 ms
        // left and a first hop of 1200 ms, the next hop gets 1800 ms.
        const bool withDeadline = Deadline != std::chrono::steady_clock::time_point{};
        if (withDeadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                throw ENetHTTPClientException(SocketErrorMessage(10060, u"The request's deadline has passed"));
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        }
        // Lets the library refuse an answer whose announced size is too large; `onWrite` also
        // checks the bytes as they arrive.
        if (MaxResponseSize > 0)
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxResponseSize));

        std::string proxy, proxyUser, proxyPassword;
        if (!Trim(ProxySettings.Host).empty()) {
            proxy = ToUtf8(Trim(ProxySettings.Host));
            if (!ProxySettings.Scheme.empty()) proxy = ToUtf8(ProxySettings.Scheme) + "://" + proxy;
            curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
            if (ProxySettings.Port > 0) curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(ProxySettings.Port));
            if (!ProxySettings.UserName.empty()) {
                proxyUser = ToUtf8(ProxySettings.UserName);
                proxyPassword = ToUtf8(ProxySettings.Password);
                curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
            }
        }

        std::string user, password;
        bool sameOrigin = current.scheme == origin.scheme && current.host == origin.host && current.port == origin.port;
        // Only the first stored credential is used, and only while the current address has the
        // origin's scheme, host and port.
        if (CredentialsStorage && !CredentialsStorage->Credentials().empty() && sameOrigin) {
            const auto& cred = CredentialsStorage->Credentials().front();
            user = ToUtf8(cred.UserName);
            password = ToUtf8(cred.Password);
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
        }

        if (curMethod == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (curMethod == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            if (curMethod != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, curMethod.c_str());
            // A POST without a body still sends an empty one of size 0; other methods send a body
            // only when given one.
            if (curBody || curMethod == "POST") {
                // Static so that the pointer handed to the library stays valid through the
                // transfer.
                static const std::string empty;
                const std::string& b = curBody ? *curBody : empty;
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, b.data());
            }
        }

        HeaderList list;
        bool hasContentType = false;
        for (const auto& hd : headers) {
            std::string name = trimAscii(ToUtf8(hd.Name));
            // Names that could end the header line or hold a colon are skipped; line breaks in
            // values become spaces.
            if (name.empty() || name.find_first_of(":\r\n") != std::string::npos) continue;
            std::string value = ToUtf8(hd.Value);
            for (char& c : value)
                if (c == '\r' || c == '\n') c = ' ';
            if (lowerAscii(name) == "content-type") hasContentType = true;
            // libcurl sends "Name;" as a header with an empty value, whereas "Name:" would remove
            // the header.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            AppendHeader(list, line.c_str());
        }
        bool sendsBody = curBody || curMethod == "POST";
        if (sendsBody && !hasContentType) {
            // The form's type only applies while the original body is still being sent, e.g. after
            // a 307; otherwise the client's ContentType is used.
            UString ct = !bodyContentType.empty() && curBody == body ? UString(bodyContentType) : ContentType;
            // Without a type of ours the library would add a form type.
            std::string line = ct.empty() ? std::string("Content-Type:") : "Content-Type: " + ToUtf8(ct);
            AppendHeader(list, line.c_str());
        }
        // Stops libcurl from adding "Expect: 100-continue" to larger bodies and waiting for the
        // interim answer.
        AppendHeader(list, "Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

        CURLcode rc = curl_easy_perform(h);
        // The header list is freed only after the transfer, which reads it throughout.
        list.reset();
        if (rc != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
            // A library time-out after the deadline has passed is reported as the deadline, not as
            // a plain time-out.
            if (withDeadline && rc == CURLE_OPERATION_TIMEDOUT && std::chrono::steady_clock::now() >= Deadline)
                throw ENetHTTPClientException(SocketErrorMessage(10060, u"The request's deadline has passed"));
            throw ENetHTTPClientException(failureMessage(rc, osErrno, errbuf, t, *this));
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

        UString location = headerValue(t.headers, u"Location");
        // When redirects are off, or no Location is given, the 3xx answer is returned as the
        // response.
        if (HandleRedirects && isRedirect(status) && !Trim(location).empty()) {
            // Example: with MaxRedirects 2, hops 0 and 1 may redirect; a third redirect at hop 2
            // raises.
            if (hop >= MaxRedirects)
                throw ENetHTTPClientException("Too many redirects: more than " + std::to_string(MaxRedirects));
            // 303 turns any method but HEAD into GET, and 301 or 302 turn a POST into GET; both
            // drop the body, while 307 and 308 keep method and body.
            if ((status == 303 && curMethod != "HEAD") || ((status == 301 || status == 302) && curMethod == "POST")) {
                curMethod = "GET";
                curBody = nullptr;
            }
            // The target is resolved and checked for a downgrade, then parsed again for the next
            // hop's parts.
            current = parseUrl(ToUtf8(ResolveRedirectTarget(FromUtf8(current.url), location)));
            continue;
        }

        // Only the last hop's status, headers and body reach the response; those of the redirects
        // are discarded.
        auto resp = std::make_shared<THTTPResponse>();
        resp->fStatusCode = static_cast<int>(status);
        resp->fStatusText = t.statusText;
        resp->fHeaders = std::move(t.headers);
        resp->fBody = std::move(t.body);
        resp->fURL = FromUtf8(current.url);
        // The body is also written to `out` when one is given, and stays in the response as well.
        if (out) out->Write(resp->fBody);
        return resp;
    }
}

}  // namespace qx
