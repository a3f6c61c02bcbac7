// Downloading one address into memory.
#pragma once

#include <memory>

#include "platform/httpclient/streams.h"
#include "platform/ustring.h"

namespace qx {

// GETs `aURL` and returns a new in-memory stream with the whole response
// body, positioned at its start and owned by the caller. An HTTP error
// status (such as 404) is no error: its body is returned like any other.
// A failure raises qx::Exception whose message is already worded for the
// user (see TranslateHttpErrorMessage). A body larger than 32 MiB is
// refused with an error.
//
// The proxy is used when `proxyServerEnable` is true; `iBasicAuthenticatio`
// is accepted and not used.
std::unique_ptr<TMemoryStream> GetURLAsStream(UStringView aURL, bool proxyServerEnable, bool iBasicAuthenticatio,
                                              UStringView iproxyServerAddress, UStringView iProxyUserName,
                                              UStringView iProxyPassword, int iProxyPort);

// The largest body GetURLAsStream accepts.
constexpr std::int64_t GetURLAsStreamMaxSize = 32LL * 1024 * 1024;

}  // namespace qx
