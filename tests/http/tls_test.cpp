// The client verifies the certificate of every https server: a loopback
// server with a self-signed certificate for 127.0.0.1 is refused.
#include <gtest/gtest.h>

#include "http/get_url.h"
#include "http/qhttp_communication.h"
#include "test_support/loopback_server.h"

using namespace qx;

TEST(Tls, AnUntrustedCertificateIsRefused)
{
    LoopbackServer server(
        [](const HttpRequest&) {
            HttpAnswer a;
            a.body = "secret";
            return a;
        },
        LoopbackTls::SelfSigned);
    try {
        GetURLAsStream(server.UUrl(), false, true, u"", u"", u"", 0);
        FAIL() << "the self-signed server was trusted";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(u"certificate"), UString::npos) << ToUtf8(e.Message());
    }
    TqHttpCommunication http;
    http.SetOnlyTl13();
    UString error;
    EXPECT_EQ(http.HttpCall(server.UUrl(), error, qhM_get), u"");
    EXPECT_NE(error.find(u"certificate"), UString::npos) << ToUtf8(error);
    EXPECT_EQ(server.Handshakes(), 0);
}
