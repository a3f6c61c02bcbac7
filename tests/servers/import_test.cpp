// The import (the real tarvelo program) against the shared 4.0 and 5.0
// servers: the settings' Firebird 4.0 account with its derived password
// (Srp256, wire encryption as the server requires), the lock tables and
// lock users, one run and two runs at once.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "test_support/loopback_server.h"
#include "test_support/server_account.h"
#include "test_support/shared_servers.h"

using namespace qx_e2e;
using qx::UString;
using qx_test::SharedServer;

namespace {

const UString Account = u"QXIMPORT";
const UString StoredPassword = u"import-jelszo";

// A user database of the current year with the demo schema, the page
// address and the import account's rights.
UString CreateUserDatabase(const SharedServer& server, const TempDir& dir, const std::string& name,
                           const std::string& pageUrl)
{
    std::filesystem::create_directories(dir.Native() + "/" + name + "/2026/user");
    const UString path = dir.Dir() + u"/" + qx::FromUtf8(name) + u"/2026/user/user.fdb";
    qx::TFbConnection con;
    server.Apply(con, path);
    con.Params().SetValue(u"OpenMode", u"Create");
    con.Open();
    ExecAll(con, DemoSchemaStatements());
    ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" + qx::FromUtf8(pageUrl) + u"')"});
    ExecAll(con,
            qx_test::ServerAccountStatements(Account, StoredPassword, {u"USERCNF", u"UZA_APEH", u"UZA", u"UZAAR"}));
    ExecAll(con, {u"GRANT CREATE TABLE TO USER " + Account});
    con.Close();
    return path;
}

class ImportOnNewServers : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Servers, ImportOnNewServers, ::testing::Values("40", "50"));

TEST_P(ImportOnNewServers, StoresThePricesWithTheSettingsAccount)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_old.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    const UString path = CreateUserDatabase(server, dir, "firm", pages.Url("/arak.html"));
    ProgramFolder program;
    program.WriteSettings(qx_test::ServerAccountSettings(server.port, dir.Dir(), u"qximport", StoredPassword));

    const RunResult run = program.Run({qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"});
    EXPECT_EQ(run.exitCode, 1) << run.output;

    qx::TFbConnection con;
    server.Apply(con, path);
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    EXPECT_EQ(CountOf(con,
                      u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LOCKUSER' AND "
                      u"RDB$OWNER_NAME = 'QXIMPORT'"),
              1);
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 0);
    con.Close();
}

TEST_P(ImportOnNewServers, TwoImportsAtOnceStoreEveryPriceOnce)
{
    TARVELO_REQUIRE_SHARED_SERVER(server, GetParam());
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });
    TempDir dir;
    ProgramFolder first, second;
    first.WriteSettings(qx_test::ServerAccountSettings(server.port, dir.Dir(), u"qximport", StoredPassword));
    second.WriteSettings(qx_test::ServerAccountSettings(server.port, dir.Dir(), u"qximport", StoredPassword));
    std::string yesToAll;
    for (int i = 0; i < 48; ++i) yesToAll += "i\n";
    // A fresh database: the two connects also race to create the lock tables.
    const UString path = CreateUserDatabase(server, dir, "ketto", pages.Url("/arak.html"));
    const std::vector<std::string> args = {qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"};
    const auto a = first.Start(args, yesToAll);
    const auto b = second.Start(args, yesToAll);
    const RunResult ra = first.Wait(a), rb = second.Wait(b);
    EXPECT_EQ(ra.exitCode, 1) << ra.output;
    EXPECT_EQ(rb.exitCode, 1) << rb.output;

    qx::TFbConnection con;
    server.Apply(con, path);
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    EXPECT_EQ(CountOf(con, u"SELECT COUNT(*) FROM LOCKUSER"), 0);
    con.Close();
}

}  // namespace
