// Where the signing service is and how the internet is reached: the
// "[SignServer]" and "[InternetConnection]" sections of the installation
// settings file.
//
//   [SignServer]
//   BaseURL=https://sign.example.hu/api/   (ends in "/"; http only for 127.0.0.1 or localhost)
//   OrderPageURL=https://example.hu/alairas
//   DeadlineSeconds=120                    (each request to the service ends within this; default 120)
//   [InternetConnection]
//   ProxyServerEnable=1
//   ProxyServerBasicAuthentication=1       (the user name and password go to the proxy)
//   ProxyServerAddress=proxy.firm.local
//   ProxyServerPort=3128
//   ProxyServerUsername=anna
//   ProxyServerPassword=...                (stored protected, as the other credentials)
#pragma once

#include "platform/ustring.h"

namespace qx {

inline constexpr UStringView SignServerSection = u"SignServer";
inline constexpr UStringView InternetConnectionSection = u"InternetConnection";

// The default of the time one request to the service (its redirects
// included) may take, however slowly its answer arrives.
inline constexpr int SignServerDefaultDeadlineMs = 120000;

struct TSignServerSettings {
    UString BaseURL;  // empty: the service is not configured
    UString OrderPageURL;
    int DeadlineMs = SignServerDefaultDeadlineMs;
    bool ProxyServerEnable = false;
    bool ProxyServerBasicAuthentication = false;
    UString ProxyServerAddress;
    int ProxyServerPort = 0;
    UString ProxyServerUsername;
    UString ProxyServerPassword;  // clear

    bool Configured() const { return !BaseURL.empty(); }
};

// Reads the two sections (a missing file reads as empty). Raises Exception
// for a BaseURL that is set but not usable (CheckSignServerBaseURL), for a
// DeadlineSeconds that is not a positive number of seconds up to a day, and
// for a proxy that is switched on without an address.
TSignServerSettings ReadSignServerSettings(UStringView iniFile);

// Raises Exception unless the address ends in "/" and is https, or http to
// 127.0.0.1 or localhost.
void CheckSignServerBaseURL(UStringView url);

// "https" or "http" (lower case) of an address; empty when it has no scheme.
UString UrlScheme(UStringView url);
// The host of an absolute address, lower case, without port or brackets
// (an IPv6 address keeps its brackets); empty when it has none.
UString UrlHost(UStringView url);
// The port of an absolute address: the one written, else 443 for https and
// 80 for http; 0 when it has none or it is not a number.
int UrlPort(UStringView url);
// Scheme, host and port are the same.
bool SameUrlOrigin(UStringView a, UStringView b);

}  // namespace qx
