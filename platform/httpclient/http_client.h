// The platform HTTP client: requests with extra headers, redirects, TLS
// protocol selection, time-outs, proxy and credentials, on libcurl.
//
// Failures are raised as ENetHTTPClientException. Network failures carry
// the "Socket Error # N" form on their first line (11001 host not found,
// 11002 name or proxy resolution failure, 10060 time-out, 10054 connection
// reset, 10053 connection aborted, 10061 connection refused) and the
// client's own text on the next; other failures carry the library's text.
//
// Safe forms: TLS 1.2 is the lowest protocol used (older ones asked for map
// to it; "TLS 1.3 only" stays); certificates and host names are always
// verified (against the system's CA store unless CAFile names others); only
// http and https addresses are fetched, on the first request and on every
// redirect, and a redirect from https to http is refused; basic credentials
// go only to the scheme, host and port of the original request; responses
// are never asked compressed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/httpclient/streams.h"
#include "platform/ustring.h"

namespace qx {

class ENetHTTPClientException : public Exception {
public:
    using Exception::Exception;
};

enum class THTTPSecureProtocol { SSL2, SSL3, TLS1, TLS11, TLS12, TLS13 };
using THTTPSecureProtocols = std::set<THTTPSecureProtocol>;

enum class THTTPProtocolVersion { UNKNOWN_HTTP, HTTP_1_0, HTTP_1_1, HTTP_2_0 };

struct TNameValuePair {
    UString Name;
    UString Value;
    bool operator==(const TNameValuePair&) const = default;
};
using TNetHeaders = std::vector<TNameValuePair>;

struct TProxySettings {
    UString Host;  // empty: no proxy of our own (the environment's applies)
    int Port = 0;
    UString UserName;
    UString Password;
    UString Scheme;  // empty: a plain http proxy
};

// Credentials the client sends with basic authentication.
class TCredentialsStorage {
public:
    struct TCredential {
        UString Realm;
        UString URL;
        UString UserName;
        UString Password;
    };
    void AddCredential(TCredential credential) { fItems.push_back(std::move(credential)); }
    const std::vector<TCredential>& Credentials() const { return fItems; }

private:
    std::vector<TCredential> fItems;
};

// A multipart/form-data body.
class TMultipartFormData {
public:
    TMultipartFormData();
    // A non-empty `transferEncoding` is sent as the part's
    // Content-Transfer-Encoding header.
    void AddField(UStringView name, UStringView value, std::string_view transferEncoding = {});
    void AddBytes(UStringView fieldName, std::string_view bytes, UStringView fileName,
                  std::string_view contentType = "application/octet-stream");
    // The whole body, closing boundary included.
    std::string Body() const;
    // "multipart/form-data; boundary=..."
    UString MimeTypeHeader() const;

private:
    std::string fBoundary;
    std::string fParts;
};

class THTTPResponse {
public:
    int StatusCode() const { return fStatusCode; }
    UString StatusText() const { return fStatusText; }
    // The Content-Length header, -1 when absent.
    std::int64_t ContentLength() const;
    // The body decoded by the character set of its Content-Type (UTF-8
    // when it names none).
    UString ContentAsString() const;
    UString ContentAsString(std::string_view charset) const;
    const std::string& ContentBytes() const { return fBody; }
    // The body as a stream positioned at its start.
    TMemoryStream& ContentStream();
    const TNetHeaders& Headers() const { return fHeaders; }
    // The first header of that name (case-insensitive), empty when absent.
    UString HeaderValue(UStringView name) const;
    // The charset parameter of the Content-Type header, lower case.
    std::string ContentCharSet() const;
    // The address that answered (after redirects).
    const UString& URL() const { return fURL; }

private:
    friend class THTTPClient;
    int fStatusCode = 0;
    UString fStatusText;
    TNetHeaders fHeaders;
    std::string fBody;
    UString fURL;
    std::unique_ptr<TMemoryStream> fStream;
};
using IHTTPResponse = std::shared_ptr<THTTPResponse>;

// Called as data arrives: the expected length (-1 unknown), the bytes read
// so far, and a flag the handler sets to stop the transfer.
using TReceiveDataEvent = std::function<void(std::int64_t contentLength, std::int64_t readCount, bool& abort)>;

class THTTPClient {
public:
    THTTPClient();
    ~THTTPClient();
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    bool HandleRedirects = true;
    int MaxRedirects = 10;

    // The client's own default set: TLS 1.2 and TLS 1.3.
    static THTTPSecureProtocols DefaultSecureProtocols();
    const THTTPSecureProtocols& SecureProtocols() const { return fSecureProtocols; }
    void SetSecureProtocols(const THTTPSecureProtocols& value);
    THTTPProtocolVersion ProtocolVersion() const { return fProtocolVersion; }
    // Raises when the library cannot speak that version.
    void SetProtocolVersion(THTTPProtocolVersion value);

    // Milliseconds; 0 or less means no limit. The send and response
    // time-outs limit the time without progress while sending and while
    // waiting for or receiving the answer.
    int ConnectionTimeout = 60000;
    int ResponseTimeout = 60000;
    int SendTimeout = 60000;
    // The moment by which a request, its redirects included, must have
    // ended however the data trickles; the default (the clock's epoch) sets
    // none. Past it the request fails with the time-out error (10060).
    std::chrono::steady_clock::time_point Deadline{};

    TProxySettings ProxySettings;
    // Sent as Content-Type with a body unless the extra headers name one.
    UString ContentType;
    // Not owned.
    TCredentialsStorage* CredentialsStorage = nullptr;
    // A PEM file of the certificate authorities trusted for https instead of
    // the system's store; empty: the system's store.
    UString CAFile;
    TReceiveDataEvent OnReceiveData;
    // When set, another thread may set the flag to give the transfer up:
    // it ends within about a second, also while nothing arrives. Not owned.
    const std::atomic<bool>* Cancel = nullptr;
    // Largest body accepted, in bytes; 0 means no limit.
    std::int64_t MaxResponseSize = 0;

    // `out`, when given, receives the body of the final response at its
    // position; the response keeps the body too.
    IHTTPResponse Get(UStringView url, TMemoryStream* out = nullptr, const TNetHeaders& headers = {});
    IHTTPResponse Post(UStringView url, TMemoryStream* body, TMemoryStream* out = nullptr,
                       const TNetHeaders& headers = {});
    IHTTPResponse Post(UStringView url, const TMultipartFormData& form, TMemoryStream* out = nullptr,
                       const TNetHeaders& headers = {});
    IHTTPResponse Delete(UStringView url, TMemoryStream* out = nullptr, const TNetHeaders& headers = {});
    IHTTPResponse Execute(UStringView method, UStringView url, TMemoryStream* body, TMemoryStream* out = nullptr,
                          const TNetHeaders& headers = {});
    IHTTPResponse Patch(UStringView url, TMemoryStream* body, TMemoryStream* out = nullptr,
                        const TNetHeaders& headers = {});
    IHTTPResponse Options(UStringView url, TMemoryStream* out = nullptr, const TNetHeaders& headers = {});
    IHTTPResponse Head(UStringView url, const TNetHeaders& headers = {});

private:
    struct Impl;
    IHTTPResponse perform(const std::string& method, UStringView url, const std::string* body,
                          UStringView bodyContentType, TMemoryStream* out, const TNetHeaders& headers);

    THTTPSecureProtocols fSecureProtocols;
    THTTPProtocolVersion fProtocolVersion = THTTPProtocolVersion::HTTP_1_1;
    std::unique_ptr<Impl> fImpl;
};

// The address a redirect from `from` leads to (`location` resolved against
// it). Raises ENetHTTPClientException when the target is not http or https,
// or when it would lead from https to http.
UString ResolveRedirectTarget(UStringView from, UStringView location);

// "Socket Error # N" followed by CR LF and `text`.
UString SocketErrorMessage(int code, UStringView text);

}  // namespace qx
