// The real types behind the session's binding on the shared 4.0 and 5.0
// servers: TFbQuery::HiddenTypes tells a DECFLOAT and the times with a time
// zone from the texts and times they are handed over as, and leaves the
// session's binding as it found it; "ZonedTimesAsText" hands zoned values
// over with their own offset.
#include <gtest/gtest.h>

#include "platform/fbclient/fbclient.h"
#include "test_support/shared_servers.h"
#include "test_support/temp_dir.h"

using qx::TFbConnection;
using qx::TFbQuery;
using qx::UString;
using Hidden = qx::TFbQuery::THiddenType;

namespace {

class HiddenTypes : public ::testing::TestWithParam<const char*> {
protected:
    void Open(const qx_test::SharedServer& server, TFbConnection& con, bool zonedAsText)
    {
        const UString path = fDir.Path(u"hidden.fdb");
        server.Apply(con, path);
        if (!fMade) {
            con.Params().SetValue(u"OpenMode", u"Create");
            con.Open();
            con.ExecSQL(
                u"CREATE TABLE H (ID INTEGER, V VARCHAR(20), D16 DECFLOAT(16), X DOUBLE PRECISION, "
                u"TSTZ TIMESTAMP WITH TIME ZONE, TTZ TIME WITH TIME ZONE, TS TIMESTAMP)");
            con.Close();
            const auto r =
                server.Isql(path,
                            "INSERT INTO H VALUES (1, 'v', 1.5, 2.5, TIMESTAMP '2026-10-25 02:30:00 +01:00', "
                            "TIME '10:00:00 UTC', TIMESTAMP '2026-10-25 02:30:00');\nCOMMIT;\n");
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            fMade = true;
            con.Params().SetValue(u"OpenMode", u"");
        }
        con.Params().SetValue(u"SessionTimeZone", u"Europe/Budapest");
        if (zonedAsText) con.Params().SetValue(u"ZonedTimesAsText", u"1");
        con.Open();
    }

    TempDir fDir;
    bool fMade = false;
};

INSTANTIATE_TEST_SUITE_P(Servers, HiddenTypes, ::testing::Values("40", "50"));

TEST_P(HiddenTypes, AreToldApartAndTheBindingStays)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const std::vector<Hidden> columns = {
        Hidden::kNone,         Hidden::kNone, Hidden::kDecFloat, Hidden::kNone, Hidden::kTimestampWithZone,
        Hidden::kTimeWithZone, Hidden::kNone};
    for (const bool zonedAsText : {false, true}) {
        SCOPED_TRACE(zonedAsText ? "zoned times as text" : "the library's binding");
        TFbConnection con;
        Open(server, con, zonedAsText);
        TFbQuery q(&con);
        q.SQL().SetText(u"SELECT ID, V, D16, X, TSTZ, TTZ, TS FROM H WHERE ID = :ID AND D16 = :D AND TSTZ > :Z");
        const TFbQuery::THiddenTypes hidden = q.HiddenTypes();
        EXPECT_EQ(hidden.columns, columns);
        EXPECT_EQ(hidden.params, (std::vector<Hidden>{Hidden::kNone, Hidden::kDecFloat, Hidden::kTimestampWithZone}));
        // The values arrive as the connection's binding says, after the probe
        // as before it.
        q.ParamByName(u"ID").SetValue(qx::Variant(1));
        q.ParamByName(u"D").SetValue(qx::Variant(UString(u"1.5")));
        q.ParamByName(u"Z").SetValue(
            qx::Variant(UString(zonedAsText ? u"2026-01-01 00:00:00 +01:00" : u"2026-01-01 00:00:00")));
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName(u"D16")->AsString(), u"1.5");
        if (zonedAsText) {
            EXPECT_EQ(q.FieldByName(u"TSTZ")->AsString(), u"2026-10-25 02:30:00.0000 +01:00");
            EXPECT_EQ(q.FieldByName(u"TTZ")->AsString(), u"10:00:00.0000 UTC");
        } else {
            // The session's local time: 01:30 UTC is the second 02:30.
            EXPECT_EQ(q.FieldByName(u"TSTZ")->DataType(), qx::ftTimeStamp);
            EXPECT_EQ(qx::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", q.FieldByName(u"TSTZ")->AsDateTime()),
                      u"2026-10-25 02:30:00");
        }
        q.Close();
        con.Close();
    }
}

}  // namespace
