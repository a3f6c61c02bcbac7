/*
 * Downloads one address into a fresh memory stream through TqHttpCommunication, putting a
 * whole-transfer deadline on top of the client's time-outs, which only limit time without
 * progress. The short overload passes the default deadline and asks for no header outputs. The
 * long one sets the size cap and cancel flag on the client and clamps its time-outs. It then runs
 * a GET in stream mode, rewords a failure that ends past the deadline as a socket time-out, and
 * copies the received stream into the result.
 */
#include "http/get_url.h"

#include <algorithm>
#include <chrono>

#include "http/qhttp_communication.h"

namespace qx {

std::unique_ptr<TMemoryStream> GetURLAsStream(UStringView aURL, bool proxyServerEnable, bool iBasicAuthenticatio,
                                              UStringView iproxyServerAddress, UStringView iProxyUserName,
                                              UStringView iProxyPassword, int iProxyPort)
{
    return GetURLAsStream(aURL, proxyServerEnable, iBasicAuthenticatio, iproxyServerAddress, iProxyUserName,
                          iProxyPassword, iProxyPort, GetURLAsStreamDeadlineMs, nullptr);
}

std::unique_ptr<TMemoryStream> GetURLAsStream(UStringView aURL, bool proxyServerEnable, bool iBasicAuthenticatio,
                                              UStringView iproxyServerAddress, UStringView iProxyUserName,
                                              UStringView iProxyPassword, int iProxyPort, int deadlineMs,
                                              UString* contentType, int* statusCode, const std::atomic<bool>* cancel)
{
    TqHttpCommunication http(proxyServerEnable, iBasicAuthenticatio, iproxyServerAddress, iProxyUserName,
                             iProxyPassword, iProxyPort);
    THTTPClient& client = http.Client();
    client.MaxResponseSize = GetURLAsStreamMaxSize;
    client.Cancel = cancel;

    // The client's time-outs limit the time without progress. Each arrival
    // of data shrinks them to the time left, so that a silence running past
    // the deadline ends the transfer; data arriving past it ends it too.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    auto msLeft = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    };
    auto limitTo = [](int& timeout, long long left) {
        // A non-positive time-out takes the whole time left; otherwise the smaller of the two is
        // kept, never below 1 ms. For example, 60000 with 120000 left stays 60000, with 500 left
        // becomes 500, and with -3 left becomes 1.
        timeout = static_cast<int>(std::max(1LL, std::min<long long>(timeout > 0 ? timeout : left, left)));
    };
    limitTo(client.ConnectionTimeout, deadlineMs);
    limitTo(client.ResponseTimeout, deadlineMs);
    limitTo(client.SendTimeout, deadlineMs);
    bool pastDeadline = false;
    // Only the response and send time-outs shrink here. The connection is already made once data
    // arrives, so the connection time-out no longer matters.
    client.OnReceiveData = [&](std::int64_t, std::int64_t, bool& abort) {
        const long long left = msLeft();
        if (left <= 0) {
            pastDeadline = abort = true;
            return;
        }
        limitTo(client.ResponseTimeout, left);
        limitTo(client.SendTimeout, left);
    };

    auto result = std::make_unique<TMemoryStream>();
    http.SetMethodGetisInStreamMode(true);
    UString error;
    http.HttpCall(aURL, error, qhM_get);
    UString raw = http.lastrawerror;
    // Any error that ends past the deadline is reported as socket error 10060, whatever the client
    // raised. TranslateHttpErrorMessage then gives it the time-out wording.
    if (!error.empty() && (pastDeadline || msLeft() <= 0)) {
        raw = SocketErrorMessage(10060, u"The download did not finish within " + IntToStr(deadlineMs) + u" ms");
        error = TranslateHttpErrorMessage(raw);
    }
    if (!error.empty()) throw EUrlGetError(error, raw.empty() ? error : raw);
    if (contentType) *contentType = http.Response().ContentType();
    // Without a response object the status reads 0.
    if (statusCode) *statusCode = http.lastresponse() ? http.lastresponse()->StatusCode() : 0;
    // The body lives in the component's own stream, and SetMethodGetisInStreamMode(false) releases
    // that stream. It must therefore be copied before that line runs.
    TMemoryStream* data = http.methodgetDataStream();
    data->SetPosition(0);
    result->CopyFrom(*data);
    result->SetPosition(0);
    http.SetMethodGetisInStreamMode(false);
    return result;
}

}  // namespace qx
