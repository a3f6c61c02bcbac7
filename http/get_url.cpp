#include "http/get_url.h"

#include "http/qhttp_communication.h"

namespace qx {

std::unique_ptr<TMemoryStream> GetURLAsStream(UStringView aURL, bool proxyServerEnable, bool iBasicAuthenticatio,
                                              UStringView iproxyServerAddress, UStringView iProxyUserName,
                                              UStringView iProxyPassword, int iProxyPort)
{
    TqHttpCommunication http(proxyServerEnable, iBasicAuthenticatio, iproxyServerAddress, iProxyUserName,
                             iProxyPassword, iProxyPort);
    http.Client().MaxResponseSize = GetURLAsStreamMaxSize;
    auto result = std::make_unique<TMemoryStream>();
    http.SetMethodGetisInStreamMode(true);
    UString error;
    http.HttpCall(aURL, error, qhM_get);
    if (!error.empty()) throw Exception(error);
    TMemoryStream* data = http.methodgetDataStream();
    data->SetPosition(0);
    result->CopyFrom(*data);
    result->SetPosition(0);
    http.SetMethodGetisInStreamMode(false);
    return result;
}

}  // namespace qx
