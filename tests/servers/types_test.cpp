// The Firebird 4.0 data types through the 3.0 client against the shared 4.0
// and 5.0 servers: what the session binding hands over, compared with what
// the server's own isql shows, and parameters of those types written back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "app/db_error_reason.h"
#include "platform/fbclient/fbclient.h"
#include "test_support/firebird_test_db.h"
#include "test_support/shared_servers.h"
#include "test_support/temp_dir.h"

using qx::TFbConnection;
using qx::TFbQuery;
using qx::UString;
using qx::Variant;
using qx_test::SharedServer;

namespace {

// Sets an environment variable for the life of the object.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : fName(name)
    {
        if (const char* old = std::getenv(name)) fOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard()
    {
        if (fOld)
            ::setenv(fName, fOld->c_str(), 1);
        else
            ::unsetenv(fName);
    }

private:
    const char* fName;
    std::optional<std::string> fOld;
};

const char* const CreateTable =
    "CREATE TABLE NEWTYPES (ID INTEGER NOT NULL PRIMARY KEY, N38 NUMERIC(38,2), I128 INT128, D16 DECFLOAT(16), "
    "D34 DECFLOAT(34), TSTZ TIMESTAMP WITH TIME ZONE, TTZ TIME WITH TIME ZONE, N18 NUMERIC(18,4), NAME VARCHAR(40), "
    "D DATE, TS TIMESTAMP)";

// "NAME   value" lines of isql's SET LIST output -> name: value (the last
// row's when there are several).
std::map<std::string, std::string> ListValues(const std::string& out)
{
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t gap = line.find(' ');
        if (gap == std::string::npos || gap == 0) continue;
        const std::size_t value = line.find_first_not_of(' ', gap);
        values[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
    }
    return values;
}

class NewTypes : public ::testing::TestWithParam<const char*> {
protected:
    // A database on the server with the table and one row written by isql
    // (the server's own literals).
    void MakeDatabase(const SharedServer& server)
    {
        fPath = fDir.Path(u"types.fdb");
        TFbConnection con;
        server.Apply(con, fPath);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Open();
        con.ExecSQL(qx::FromUtf8(CreateTable));
        con.Close();
        const auto r =
            server.Isql(fPath,
                        "INSERT INTO NEWTYPES VALUES (1, 123456789012345.67, -9223372036854775807, 1.234567890123456, "
                        "-1.234567890123456789012345678901234E+100, TIMESTAMP '2026-07-01 10:00:00 UTC', "
                        "TIME '10:00:00 UTC', 12345678901234.5678, 'árvíztűrő', DATE '2026-02-28', "
                        "TIMESTAMP '2026-02-28 23:59:59.1234');\nCOMMIT;\n");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    TempDir fDir;
    UString fPath;
};

INSTANTIATE_TEST_SUITE_P(Servers, NewTypes, ::testing::Values("40", "50"));

TEST_P(NewTypes, ArriveInKnownTypesWithTheirExactValues)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, fPath);
    con.Params().SetValue(u"SessionTimeZone", u"Europe/Budapest");
    con.Open();
    EXPECT_EQ(con.ServerMajorVersion(), server.Major()) << qx::ToUtf8(con.ServerVersion());
    EXPECT_EQ(con.SessionTimeZone(), u"Europe/Budapest");

    TFbQuery q(&con);
    q.SQL().SetText(u"SELECT N38, I128, D16, D34, TSTZ, TTZ, N18, NAME, D, TS FROM NEWTYPES WHERE ID = 1");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(u"N38")->DataType(), qx::ftBCD);
    EXPECT_EQ(dynamic_cast<qx::TBCDField*>(q.FieldByName(u"N38"))->Unscaled(), 12345678901234567LL);
    EXPECT_EQ(dynamic_cast<qx::TBCDField*>(q.FieldByName(u"N38"))->Scale(), 2);
    EXPECT_EQ(q.FieldByName(u"I128")->DataType(), qx::ftLargeint);
    EXPECT_EQ(q.FieldByName(u"I128")->AsLargeInt(), -9223372036854775807LL);
    EXPECT_EQ(q.FieldByName(u"D16")->AsString(), u"1.234567890123456");
    EXPECT_EQ(q.FieldByName(u"D34")->AsString(), u"-1.234567890123456789012345678901234E+100");
    EXPECT_EQ(q.FieldByName(u"TSTZ")->DataType(), qx::ftTimeStamp);
    // 10:00 UTC is 12:00 summer time in the session's zone.
    EXPECT_EQ(qx::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", q.FieldByName(u"TSTZ")->AsDateTime()), u"2026-07-01 12:00:00");
    EXPECT_EQ(q.FieldByName(u"TTZ")->DataType(), qx::ftTime);
    EXPECT_EQ(dynamic_cast<qx::TBCDField*>(q.FieldByName(u"N18"))->Unscaled(), 123456789012345678LL);
    EXPECT_EQ(q.FieldByName(u"NAME")->AsString(), qx::U("árvíztűrő"));

    // What isql shows of the same row, the time zone values with the same
    // binding and session zone.
    const auto shown =
        ListValues(server
                       .Isql(fPath,
                             "SET LIST ON;\nSET BIND OF TIME ZONE TO LEGACY;\nSET TIME ZONE 'Europe/Budapest';\n"
                             "SELECT N38, I128, D16, D34, TSTZ, N18 FROM NEWTYPES WHERE ID = 1;\n")
                       .out);
    EXPECT_EQ(shown.at("N38"), "123456789012345.67");
    EXPECT_EQ(shown.at("I128"), "-9223372036854775807");
    EXPECT_EQ(shown.at("D16"), qx::ToUtf8(q.FieldByName(u"D16")->AsString()));
    EXPECT_EQ(shown.at("D34"), qx::ToUtf8(q.FieldByName(u"D34")->AsString()));
    EXPECT_EQ(shown.at("TSTZ").substr(0, 19),
              qx::ToUtf8(qx::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", q.FieldByName(u"TSTZ")->AsDateTime())));
    q.Close();
    con.Close();
}

TEST_P(NewTypes, ParametersOfTheNewTypesAreStoredExactly)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, fPath);
    con.Params().SetValue(u"SessionTimeZone", u"Europe/Budapest");
    con.Open();
    con.ExecSQL(
        u"INSERT INTO NEWTYPES (ID, N38, I128, D16, D34, TSTZ, TTZ) VALUES (:ID, :N38, :I128, :D16, :D34, "
        u":TSTZ, :TTZ)",
        {Variant(2), Variant::FromDecimal(-999999999999999999LL, 2), Variant(9223372036854775807LL),
         Variant(UString(u"9.999999999999999E+384")), Variant(UString(u"0.1000000000000000000000000000000001")),
         Variant::FromDate(qx::EncodeDate(2026, 1, 15) + qx::EncodeTime(8, 30, 0, 0)),
         Variant::FromDate(qx::EncodeTime(8, 30, 0, 0))});
    con.Close();
    const auto shown = ListValues(
        server.Isql(fPath, "SET LIST ON;\nSELECT N38, I128, D16, D34, TSTZ, TTZ FROM NEWTYPES WHERE ID = 2;\n").out);
    EXPECT_EQ(shown.at("N38"), "-9999999999999999.99");
    EXPECT_EQ(shown.at("I128"), "9223372036854775807");
    EXPECT_EQ(shown.at("D16"), "9.999999999999999E+384");
    EXPECT_EQ(shown.at("D34"), "0.1000000000000000000000000000000001");
    // Stored in the session's zone: 08:30 winter time in Budapest.
    EXPECT_EQ(shown.at("TSTZ"), "2026-01-15 08:30:00.0000 Europe/Budapest");
    EXPECT_EQ(shown.at("TTZ").substr(0, 13), "08:30:00.0000");
}

TEST_P(NewTypes, AValueWiderThanEighteenDigitsNamesItsColumn)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    const auto r = server.Isql(fPath,
                               "INSERT INTO NEWTYPES (ID, N38, I128) VALUES (3, 1.5, "
                               "170141183460469231731687303715884105727);\nCOMMIT;\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    TFbConnection con;
    server.Apply(con, fPath);
    con.Open();
    TFbQuery q(&con);
    q.SQL().SetText(u"SELECT ID, NAME, N38, I128 FROM NEWTYPES ORDER BY ID");
    try {
        q.Open();
        while (!q.Eof()) q.Next();
        FAIL() << "a 39-digit INT128 was read without an error";
    } catch (const qx::EFbError& e) {
        const std::string m = qx::ToUtf8(e.Message());
        EXPECT_NE(m.find("The column \"I128\" holds a number of more than 18 digits"), std::string::npos) << m;
        EXPECT_TRUE(e.HasCode(335544321L)) << m;  // still the server's arithmetic error
    }
    if (q.Active()) q.Close();
    // The session's binding is back: the narrow values read as before.
    q.SQL().SetText(u"SELECT N38 FROM NEWTYPES WHERE ID = 3");
    q.Open();
    EXPECT_EQ(q.FieldByName(u"N38")->DataType(), qx::ftBCD);
    EXPECT_EQ(dynamic_cast<qx::TBCDField*>(q.FieldByName(u"N38"))->Unscaled(), 150);
    q.Close();
    con.Close();
}

TEST_P(NewTypes, TheSessionRunsInTheMachinesTimeZone)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        EnvGuard tz("TZ", zone);
        TFbConnection con;
        server.Apply(con, fPath);
        con.Open();
        EXPECT_EQ(con.SessionTimeZone(), qx::FromUtf8(zone));
        TFbQuery q(&con);
        q.SQL().SetText(
            u"SELECT TSTZ, CURRENT_TIMESTAMP, RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE') "
            u"FROM NEWTYPES WHERE ID = 1");
        q.Open();
        EXPECT_EQ(qx::FormatDateTime(u"yyyy-mm-dd hh:nn", q.Fields(0)->AsDateTime()),
                  std::string(zone) == "Asia/Tokyo" ? u"2026-07-01 19:00" : u"2026-07-01 06:00");
        EXPECT_EQ(q.Fields(1)->DataType(), qx::ftTimeStamp);
        EXPECT_EQ(qx::Trim(q.Fields(2)->AsString()), qx::FromUtf8(zone));
        q.Close();
        con.Close();
    }
}

TEST_P(NewTypes, AZoneTheServerDoesNotKnowIsAClearConnectError)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    MakeDatabase(server);
    TFbConnection con;
    server.Apply(con, fPath);
    con.Params().SetValue(u"SessionTimeZone", u"Nowhere/Atlantis");
    try {
        con.Open();
        FAIL() << "connected with an unknown time zone";
    } catch (const qx::EDatabaseError& e) {
        EXPECT_NE(qx::ToUtf8(e.Message()).find("does not know the time zone \"Nowhere/Atlantis\""), std::string::npos)
            << qx::ToUtf8(e.Message());
        // The server's own error (gds 335545214) comes with it, and the
        // program explains either in Hungarian.
        const qx::EFbError* fb = qx::FindFbError(e);
        ASSERT_NE(fb, nullptr);
        EXPECT_TRUE(fb->HasCode(335545214));
        EXPECT_EQ(qx::ClassifyDbError(e), qx::TDbErrorKind::TimeZoneUnknown);
        EXPECT_EQ(qx::ClassifyDbError(fb->Message()), qx::TDbErrorKind::TimeZoneUnknown) << qx::ToUtf8(fb->Message());
        EXPECT_NE(qx::ToUtf8(qx::DbErrorReason(e.Message())).find("időzóná"), std::string::npos);
    }
    EXPECT_FALSE(con.Connected());
}

// Neither the embedded 3.0 engine nor a 2.5 server is told anything.
TEST(OlderServers, KeepTheirSessionAsItIs)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    con.Open();
    EXPECT_EQ(con.ServerMajorVersion(), 3) << qx::ToUtf8(con.ServerVersion());
    EXPECT_TRUE(con.SessionTimeZone().empty());
    con.Close();
}

TEST(MachineTimeZone, ComesFromTzOrTheSystemsZone)
{
    {
        EnvGuard tz("TZ", ":Europe/Budapest");
        EXPECT_EQ(TFbConnection::MachineTimeZoneName(), u"Europe/Budapest");
    }
    {
        EnvGuard tz("TZ", "/usr/share/zoneinfo/America/New_York");
        EXPECT_EQ(TFbConnection::MachineTimeZoneName(), u"America/New_York");
    }
    {
        EnvGuard tz("TZ", "UTC0");
        EXPECT_EQ(TFbConnection::MachineTimeZoneName(), u"UTC");
    }
    {
        // A POSIX rule has no zone name the server could take.
        EnvGuard tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_THROW(TFbConnection::MachineTimeZoneName(), qx::EDatabaseError);
    }
    {
        EnvGuard tz("TZ", "Europe/Budapest'; DROP TABLE X");
        EXPECT_THROW(TFbConnection::MachineTimeZoneName(), qx::EDatabaseError);
    }
    {
        EnvGuard tz("TZ", nullptr);
        const UString zone = TFbConnection::MachineTimeZoneName();
        EXPECT_FALSE(zone.empty());
        EXPECT_EQ(zone.find(u'\''), UString::npos);
    }
}

}  // namespace
