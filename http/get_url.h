// Downloading one address into memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/httpclient/streams.h"
#include "platform/ustring.h"

namespace qx {

// GETs `aURL` and returns a new in-memory stream with the whole response
// body, positioned at its start and owned by the caller. An HTTP error
// status (such as 404) is no error: its body is returned like any other.
// A failure raises qx::Exception whose message is already worded for the
// user (see TranslateHttpErrorMessage). A body larger than 32 MiB is
// refused with an error, and so is a download that takes longer than
// GetURLAsStreamDeadlineMs.
//
// The proxy is used when `proxyServerEnable` is true; `iBasicAuthenticatio`
// is accepted and not used.
std::unique_ptr<TMemoryStream> GetURLAsStream(UStringView aURL, bool proxyServerEnable, bool iBasicAuthenticatio,
                                              UStringView iproxyServerAddress, UStringView iProxyUserName,
                                              UStringView iProxyPassword, int iProxyPort);

// The largest body GetURLAsStream accepts.
constexpr std::int64_t GetURLAsStreamMaxSize = 32LL * 1024 * 1024;
// The whole download's deadline: the client's own time-outs count only time
// without progress, so a server that trickles its answer is cut off here.
constexpr int GetURLAsStreamDeadlineMs = 120000;

// GetURLAsStream with the deadline given (milliseconds) and, when
// `contentType` is given, the answer's Content-Type header stored there
// (its HTTP status in `statusCode`, when given). Past the deadline it fails
// with the time-out wording. When `cancel` is given, setting it from another
// thread gives the download up within about a second (it then fails).
std::unique_ptr<TMemoryStream> GetURLAsStream(UStringView aURL, bool proxyServerEnable, bool iBasicAuthenticatio,
                                              UStringView iproxyServerAddress, UStringView iProxyUserName,
                                              UStringView iProxyPassword, int iProxyPort, int deadlineMs,
                                              UString* contentType, const std::atomic<bool>* cancel = nullptr,
                                              int* statusCode = nullptr);

}  // namespace qx
