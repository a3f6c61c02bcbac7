// The connect to 4.0 and newer servers: the session's bindings and time zone
// ride on the attach (no statements after it), and DECFLOAT values come over
// as whole texts whatever the connection's character set.
#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/fbclient/fbclient.h"
#include "test_support/shared_servers.h"
#include "test_support/temp_dir.h"
#include "test_support/turn_counting_relay.h"

using qx::TFbConnection;
using qx::TFbQuery;
using qx::UString;
using qx_test::SharedServer;

namespace {

UString MakeDatabase(const SharedServer& server, TempDir& dir)
{
    const UString path = dir.Path(u"connect.fdb");
    TFbConnection con;
    server.Apply(con, path);
    con.Params().SetValue(u"OpenMode", u"Create");
    con.Open();
    con.Close();
    return path;
}

// Attaches and detaches with the raw OO API: user, password and character
// set, nothing else.
void RawAttachAndDetach(const std::string& database, const SharedServer& server)
{
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper status(master->getStatus());
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&status, isc_dpb_password, qx::ToUtf8(server.password).c_str());
    dpb->insertString(&status, isc_dpb_lc_ctype, "WIN1250");
    IProvider* provider = master->getDispatcher();
    IAttachment* att =
        provider->attachDatabase(&status, database.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
    dpb->dispose();
    att->detach(&status);
    provider->release();
    status.dispose();
}

TEST(ConnectRoundTrips, TheSessionSettingsComeWithTheAttach)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, "40");
    TempDir dir;
    const UString path = MakeDatabase(server, dir);
    TurnCountingRelay relay(server.port);
    SharedServer viaRelay = server;
    viaRelay.port = relay.Port();

    // The fewest turns of three tries each: the client may send a small
    // packet late or early, which now and then splits or joins a turn.
    auto fewest = [&](const std::function<void()>& connect) {
        int least = 1 << 30;
        for (int i = 0; i < 3; ++i) {
            relay.Reset();
            connect();
            least = std::min(least, relay.Turns());
        }
        return least;
    };
    const int raw = fewest([&] { RawAttachAndDetach(qx::ToUtf8(viaRelay.DatabaseName(path)), server); });
    ASSERT_GT(raw, 2);

    TFbConnection con;
    viaRelay.Apply(con, path);
    con.Params().SetValue(u"SessionTimeZone", u"Asia/Tokyo");
    const int ours = fewest([&] {
        con.Open();
        EXPECT_EQ(con.ServerMajorVersion(), 4);
        EXPECT_EQ(con.SessionTimeZone(), u"Asia/Tokyo");
        con.Close();
    });
    // One more than the raw attach, the question for the server's version,
    // and one for the client's deferred packets, which the raw attach
    // sends with its last turn more often: no statement after the attach
    // (four SET statements made five more).
    EXPECT_LE(ours, raw + 2);

    // The session got what the attach asked for.
    con.Open();
    TFbQuery q(&con);
    q.SQL().SetText(
        u"SELECT RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE'), CAST(1 AS INT128), CAST(1.5 AS DECFLOAT(16)), "
        u"CURRENT_TIMESTAMP FROM RDB$DATABASE");
    q.Open();
    EXPECT_EQ(qx::Trim(q.Fields(0)->AsString()), u"Asia/Tokyo");
    EXPECT_EQ(q.Fields(1)->DataType(), qx::ftFMTBcd);  // 128-bit integers as exact decimals
    EXPECT_EQ(q.Fields(1)->AsString(), u"1");
    EXPECT_EQ(q.Fields(2)->AsString(), u"1.5");
    EXPECT_EQ(q.Fields(3)->DataType(), qx::ftTimeStamp);
    q.Close();
    con.Close();
}

class DecfloatText : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Servers, DecfloatText, ::testing::Values("40", "50"));

TEST_P(DecfloatText, IsWholeInEveryCharacterSet)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    TempDir dir;
    const UString path = MakeDatabase(server, dir);
    // The longest texts of each precision: every digit, a sign and the
    // exponent with the most digits.
    const UString d34 = u"-1.234567890123456789012345678901234E-6143";
    const UString d16 = u"-1.234567890123456E-383";
    for (const char* charset : {"UTF8", "WIN1250"}) {
        SCOPED_TRACE(charset);
        TFbConnection con;
        server.Apply(con, path, qx::FromUtf8(charset));
        con.Open();
        TFbQuery q(&con);
        q.SQL().SetText(u"SELECT CAST('" + d34 + u"' AS DECFLOAT(34)) AS D34, CAST('" + d16 +
                        u"' AS DECFLOAT(16)) AS D16 FROM RDB$DATABASE");
        q.Open();
        EXPECT_EQ(q.FieldByName(u"D34")->AsString(), d34);
        EXPECT_EQ(q.FieldByName(u"D16")->AsString(), d16);
        EXPECT_GE(q.FieldByName(u"D34")->Size(), static_cast<int>(d34.size()));
        EXPECT_GE(q.FieldByName(u"D16")->Size(), static_cast<int>(d16.size()));
        q.Close();
        // Written back as a parameter, the value stays exact.
        q.SQL().SetText(u"SELECT CAST(:V AS DECFLOAT(34)) FROM RDB$DATABASE");
        q.ParamByName(u"V").SetAsString(d34);
        q.Open();
        EXPECT_EQ(q.Fields(0)->AsString(), d34);
        q.Close();
        con.Close();
    }
}

}  // namespace
