/*
 * Reads and checks the signing service's settings from the installation settings file, and splits
 * absolute addresses into scheme, host and port so that two addresses can be compared by origin.
 * ReadSignServerSettings calls CheckSignServerBaseURL, which uses UrlScheme and UrlHost, and
 * SameUrlOrigin combines all three parsers. The host and port parsers read only the text between
 * "://" and the first "/", "?" or "#", after its last "@", so user information never counts as the
 * host.
 */
#include "signing/sign_settings.h"

#include <algorithm>

#include "platform/inifile.h"
#include "settings/value_protection.h"
#include "text/text_utils.h"

namespace qx {

namespace {

// Prefix of every exception message raised in this file.
const UString Routine = u"ReadSignServerSettings > ";

}  // namespace

UString UrlHost(UStringView url)
{
    std::size_t start = url.find(u"://");
    if (start == UStringView::npos) return {};
    UStringView rest = url.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of(u"/?#"));
    if (std::size_t at = rest.rfind(u'@'); at != UStringView::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == u'[') return LowerCase(rest.substr(0, rest.find(u']') + 1));
    return LowerCase(rest.substr(0, rest.find(u':')));
}

int UrlPort(UStringView url)
{
    std::size_t start = url.find(u"://");
    if (start == UStringView::npos) return 0;
    UStringView rest = url.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of(u"/?#"));
    if (std::size_t at = rest.rfind(u'@'); at != UStringView::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == u'[') rest = rest.substr(std::min(rest.size(), rest.find(u']') + 1));
    const std::size_t colon = rest.find(u':');
    if (colon == UStringView::npos || colon + 1 == rest.size()) {
        const UString scheme = UrlScheme(url);
        return scheme == u"https" ? 443 : scheme == u"http" ? 80 : 0;
    }
    int port = 0;
    if (!TryStrToInt(UString(rest.substr(colon + 1)), port) || port <= 0 || port > 65535) return 0;
    return port;
}

// An empty scheme, an empty host or port 0 never matches, so two addresses that cannot be parsed
// are not the same origin even when their texts are equal.
bool SameUrlOrigin(UStringView a, UStringView b)
{
    return !UrlScheme(a).empty() && UrlScheme(a) == UrlScheme(b) && !UrlHost(a).empty() && UrlHost(a) == UrlHost(b) &&
           UrlPort(a) != 0 && UrlPort(a) == UrlPort(b);
}

// Any scheme is returned in lower case, not only http and https. A "://" at the very start counts
// as no scheme.
UString UrlScheme(UStringView url)
{
    std::size_t end = url.find(u"://");
    if (end == UStringView::npos || end == 0) return {};
    return LowerCase(url.substr(0, end));
}

void CheckSignServerBaseURL(UStringView url)
{
    UString quoted(u"\"");
    quoted.append(url).append(u"\"");
    // The trailing "/" is checked first, so an address that breaks several rules reports this one.
    if (url.empty() || url.back() != u'/')
        throw Exception(Routine + u"[SignServer] BaseURL must end in \"/\": " + quoted);
    const UString scheme = UrlScheme(url);
    const UString host = UrlHost(url);
    if (host.empty()) throw Exception(Routine + u"[SignServer] BaseURL names no host: " + quoted);
    if (scheme == u"https") return;
    if (scheme == u"http" && (host == u"127.0.0.1" || host == u"localhost")) return;
    throw Exception(Routine +
                    u"[SignServer] BaseURL must be an https address (http only for 127.0.0.1 or "
                    u"localhost): " +
                    quoted);
}

TSignServerSettings ReadSignServerSettings(UStringView iniFile)
{
    IniFile ini{UString(iniFile)};
    TSignServerSettings s;
    s.BaseURL = Trim(ini.ReadString(SignServerSection, u"BaseURL", u""));
    s.OrderPageURL = Trim(ini.ReadString(SignServerSection, u"OrderPageURL", u""));
    // An empty BaseURL is allowed and means the service is not configured; only a BaseURL that is
    // set gets checked.
    if (s.Configured()) CheckSignServerBaseURL(s.BaseURL);
    const UString deadline = Trim(ini.ReadString(SignServerSection, u"DeadlineSeconds", u""));
    if (!deadline.empty()) {
        int seconds = 0;
        if (!TryStrToInt(deadline, seconds) || seconds <= 0 || seconds > 86400)
            throw Exception(Routine + u"[SignServer] DeadlineSeconds is not a number of seconds from 1 to 86400: \"" +
                            deadline + u"\"");
        // At most 86400 seconds, so the 86,400,000 ms result still fits an int.
        s.DeadlineMs = seconds * 1000;
    }

    const UStringView ic = InternetConnectionSection;
    s.ProxyServerEnable = ini.ReadBool(ic, u"ProxyServerEnable", false);
    s.ProxyServerBasicAuthentication = ini.ReadBool(ic, u"ProxyServerBasicAuthentication", false);
    s.ProxyServerAddress = Trim(ini.ReadString(ic, u"ProxyServerAddress", u""));
    s.ProxyServerPort = ini.ReadInteger(ic, u"ProxyServerPort", 0);
    s.ProxyServerUsername = ini.ReadString(ic, u"ProxyServerUsername", u"");
    s.ProxyServerPassword = UnprotectSettingText(ini.ReadString(ic, u"ProxyServerPassword", u""));
    if (s.ProxyServerEnable && s.ProxyServerAddress.empty())
        throw Exception(Routine + u"[InternetConnection] ProxyServerEnable is set but ProxyServerAddress is empty");
    // The port is checked only when the proxy is on, and port 0 passes.
    if (s.ProxyServerEnable && (s.ProxyServerPort < 0 || s.ProxyServerPort > 65535))
        throw Exception(Routine + u"[InternetConnection] ProxyServerPort is not a port: " +
                        IntToStr(s.ProxyServerPort));
    return s;
}

}  // namespace qx
