// The HTTP communication component: one call, HttpCall, for the six request
// methods. It returns the response body as text (or into a stream), reports
// failure through an error text worded for the user instead of raising, and
// can write a request log in which every request is an equivalent curl
// command line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/datetime.h"
#include "platform/httpclient/http_client.h"
#include "platform/httpclient/streams.h"
#include "platform/stringlist.h"
#include "platform/ustring.h"
#include "settings/log_masking.h"

namespace qx {

enum Tqhttpmethod { qhM_get, qhM_post, qhM_delete, qhM_Patch, qhM_Options, qhM_head };

class TqHttpCommunication;

class THeaderParamAccess {
public:
    explicit THeaderParamAccess(TqHttpCommunication* owner) : FOwner(owner) {}
    virtual ~THeaderParamAccess() = default;

protected:
    TqHttpCommunication* FOwner;
};

// Extra request headers for the next call; emptied at the end of every
// HttpCall. Names compare case-insensitively; setting replaces the first
// pair of that name or appends one; an absent name reads as empty.
class TRequestCustomParams : public THeaderParamAccess {
public:
    using THeaderParamAccess::THeaderParamAccess;

    UString Accept() const { return Get(u"Accept"); }
    void SetAccept(UStringView v) { Set(u"Accept", v); }
    UString CacheControl() const { return Get(u"Cache-control"); }
    void SetCacheControl(UStringView v) { Set(u"Cache-control", v); }
    UString CharSet() const { return Get(u"Charset"); }
    void SetCharSet(UStringView v) { Set(u"Charset", v); }
    // -1 when absent or not a number.
    std::int64_t ContentLength() const;
    void SetContentLength(std::int64_t v) { Set(u"Content-Length", IntToStr(v)); }
    UString ContentType() const { return Get(u"Content-Type"); }
    void SetContentType(UStringView v) { Set(u"Content-Type", v); }
    // Written as -1 / 0; false when absent or not a Boolean text.
    bool FoldLines() const;
    void SetFoldLines(bool v) { Set(u"FoldLines", v ? u"-1" : u"0"); }

    TNetHeaders& CustomHeaders() { return FCustomHeaders; }
    const TNetHeaders& CustomHeaders() const { return FCustomHeaders; }
    UString Get(UStringView name) const;
    void Set(UStringView name, UStringView value);

private:
    TNetHeaders FCustomHeaders;
};

// The last response. Raises "Error Message" before any response.
class TResponseCustomParams : public THeaderParamAccess {
public:
    using THeaderParamAccess::THeaderParamAccess;

    TMemoryStream& ContentStream();
    const TNetHeaders& Headers();
    // Its "Content-Type" header; empty when absent.
    UString ContentType();
};

class TqHttpCommunication {
public:
    // Redirects followed; secure protocols: the client's default plus TLS 1.0,
    // 1.1 and 1.2 (which the client raises to its TLS 1.2 floor); HTTP 1.1;
    // time-outs of 60000 ms.
    TqHttpCommunication();
    // The same; with `proxyServerEnable` the proxy host, port, user and
    // password are set. `iBasicAuthenticatio` is accepted and not used.
    TqHttpCommunication(bool proxyServerEnable, bool iBasicAuthenticatio, UStringView iproxyServerAddress,
                        UStringView iProxyUserName, UStringView iProxyPassword, int iProxyPort);
    virtual ~TqHttpCommunication();
    TqHttpCommunication(const TqHttpCommunication&) = delete;
    TqHttpCommunication& operator=(const TqHttpCommunication&) = delete;

    // Returns the response body as text (empty in GET stream mode). On
    // failure `error` receives the worded error text; the caller passes it
    // empty. An HTTP error status is not a failure.
    UString HttpCall(UStringView aURL, UString& error, Tqhttpmethod Method);
    UString GetURLAsString(UStringView aURL, UString& error) { return HttpCall(aURL, error, qhM_get); }
    UString PostMessage(UStringView aURL, UString& error, Tqhttpmethod Method) { return HttpCall(aURL, error, Method); }

    void SetBasicAuthentication(UStringView AUsername, UStringView APassword);
    void SetOnlyTl13();

    bool MethodGetisInStreamMode() const { return FMethodGetisInStreamMode; }
    // Releases any data stream; when true creates a new empty one.
    void SetMethodGetisInStreamMode(bool value);
    int timeout() const { return fHTTP->ConnectionTimeout; }
    void Settimeout(int ms) { fHTTP->ConnectionTimeout = ms; }
    int responseTimeout() const { return fHTTP->ResponseTimeout; }
    void SetresponseTimeout(int ms) { fHTTP->ResponseTimeout = ms; }
    int sendTimeout() const { return fHTTP->SendTimeout; }
    void SetsendTimeout(int ms) { fHTTP->SendTimeout = ms; }
    // Character set that decodes POST answers once set.
    const std::string& PostResponseEncoding() const { return FPostResponseEncoding; }
    void SetPostResponseEncoding(std::string charset);
    IHTTPResponse lastresponse() const { return flastResponse; }
    TqHttpCommunication* lhttp() { return this; }
    THTTPClient& Client() { return *fHTTP; }
    const TReceiveDataEvent& onWork() const { return fHTTP->OnReceiveData; }
    void SetonWork(TReceiveDataEvent handler) { fHTTP->OnReceiveData = std::move(handler); }
    const THTTPSecureProtocols& SecureProtocols() const { return FSecureProtocols; }
    void SetSecureProtocols(const THTTPSecureProtocols& value) { FSecureProtocols = value; }
    THTTPProtocolVersion protocolVersion() const { return FprotocolVersion; }
    void SetprotocolVersion(THTTPProtocolVersion value) { FprotocolVersion = value; }
    TRequestCustomParams& Request() { return *FRequest; }
    // Raises "Error Message" when no response has been received yet.
    TResponseCustomParams& Response();
    const UString& LogFileName() const { return fLogFileName; }
    void SetLogFileName(UStringView value) { fLogFileName = UString(value); }
    // Listed name=value entries (lines, query and form entries) are written
    // to the request log protected; null switches the masking off (the default).
    void SetLogMasking(std::unique_ptr<TqxLogValueMasking> masking) { fLogMasking = std::move(masking); }
    const TqxLogValueMasking* LogMasking() const { return fLogMasking.get(); }

    // Body for POST; owned by the caller.
    TMultipartFormData* postDatas = nullptr;
    // Raw body for POST and PATCH; owned by the caller.
    TMemoryStream* postDataOnlyStream = nullptr;
    // Query parameters "name=value", appended to the address unchanged.
    StringList urlParams;
    // Form fields "name=value" sent URL-encoded; owned by the caller.
    StringList* postdataAsUrlEncodedStream = nullptr;
    // The error text of the last call, empty when it succeeded.
    UString lasterror;
    // The same error as the client raised it, before its wording.
    UString lastrawerror;
    // Receives the GET body in stream mode.
    TMemoryStream* methodgetDataStream() { return fMethodGetDataStream.get(); }

private:
    void init();
    void logLine(UStringView text);
    void logRequest(UStringView address);
    void logResponse(UStringView method, UStringView address, UStringView bodyText);
    void logError(UStringView text, UStringView raw);
    UString curlCommand(UStringView method, UStringView address, UStringView bodyText) const;
    // What the log shows of a text, of an address.
    UString logText(UStringView text) const;
    UString logAddress(UStringView address) const;

    std::unique_ptr<THTTPClient> fHTTP;
    bool FMethodGetisInStreamMode = false;
    bool FHasPostResponsEncoding = false;
    std::string FPostResponseEncoding = "windows-1250";
    IHTTPResponse flastResponse;
    THTTPSecureProtocols FSecureProtocols;
    THTTPProtocolVersion FprotocolVersion = THTTPProtocolVersion::HTTP_1_1;
    std::unique_ptr<TCredentialsStorage> CredentialsStorage;
    UString fLogFileName;
    std::unique_ptr<TqxLogValueMasking> fLogMasking;
    TDateTime fLastrequestTs = 0;
    std::unique_ptr<TMemoryStream> fMethodGetDataStream;
    std::unique_ptr<TRequestCustomParams> FRequest;
    std::unique_ptr<TResponseCustomParams> FResponse;
};

// The user's wording of an error message: socket errors 10053, 10054,
// 10060, 11001 and 11002 and the server's 500 and 404 status lines get
// Hungarian explanations; anything else stays as it is.
UString TranslateHttpErrorMessage(UStringView msg);

// The application/x-www-form-urlencoded body of "name=value" entries
// (entries without "=" are skipped).
std::string UrlEncodedBody(const StringList& fields);

// The request log's quoting of one shell argument: in single quotes, a
// quote inside written as '\''.
UString ShellQuote(UStringView arg);

}  // namespace qx
