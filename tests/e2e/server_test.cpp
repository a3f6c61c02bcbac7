// The import against the real Firebird server of the test command: the
// program reaches it through the server name and port of its settings file
// and logs in with the account its settings name (skipped without a server).
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "http/loopback_server.h"
#include "settings/firebird_server_type.h"

using namespace qx_e2e;
using qx::UString;

namespace {

// A SYSDBA connection to a database through the test server.
void ApplyServer(qx::TFbConnection& con, int port, const UString& path)
{
    con.SetDriverName(u"FB");
    con.Params().SetValue(u"Database", qx_test::FirebirdTestServer::DatabaseName(port, path));
    con.Params().SetValue(u"User_Name", u"SYSDBA");
    con.Params().SetValue(u"Password", qx_test::FirebirdTestServer::Password());
    con.Params().SetValue(u"CharacterSet", u"WIN1250");
    con.Params().SetValue(u"SQLDialect", u"3");
}

}  // namespace

TEST(ImportThroughServer, StoresThePricesWithTheSettingsAccount)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    const std::string page = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_old.html")));
    LoopbackServer pages([&](const HttpRequest&) {
        HttpAnswer a;
        a.body = page;
        return a;
    });

    // The database under a year folder of the server's file system.
    TempDir dir;
    std::filesystem::create_directories(dir.Native() + "/2026/user");
    const UString path = dir.Dir() + u"/2026/user/user.fdb";
    // The Firebird 4.0 account of the settings: the server knows it by the
    // password the client derives from the stored one.
    const UString account = u"QXIMPORT";
    const UString storedPassword = u"import-jelszo";
    {
        qx::TFbConnection con;
        ApplyServer(con, port, path);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Open();
        ExecAll(con, DemoSchemaStatements());
        ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', '" +
                      qx::FromUtf8(pages.Url("/arak.html")) + u"')"});
        ExecAll(con, {u"CREATE OR ALTER USER " + account + u" PASSWORD '" + qx::DeriveFb40Password(storedPassword) +
                      u"' USING PLUGIN Srp"});
        for (const char16_t* table : {u"USERCNF", u"UZA_APEH", u"UZA", u"UZAAR"})
            ExecAll(con, {u"GRANT ALL ON " + UString(table) + u" TO USER " + account});
        // The connect creates the lock tables when they are missing.
        ExecAll(con, {u"GRANT CREATE TABLE TO USER " + account});
        con.Close();
    }

    ProgramFolder program;
    qx::TConnectionSettings remote(false);
    remote.Server = u"127.0.0.1";
    remote.Path = dir.Dir();
    remote.SharedFolder = dir.Dir();
    remote.UserName = u"nincs";
    remote.password = u"nincs";
    remote.UserNamefb40 = u"qximport";
    remote.passwordfb40 = storedPassword;
    remote.Portfb40 = qx::IntToStr(port);
    remote.fbprior = qx::nfb40;
    program.WriteSettings(remote);

    const RunResult run = program.Run({qx::ToUtf8(path), "ROVA", "x", "127.0.0.1"});
    EXPECT_EQ(run.exitCode, 1) << run.output;

    qx::TFbConnection con;
    ApplyServer(con, port, path);
    con.Open();
    EXPECT_EQ(StoredPrices(con), SampleImportRows());
    {
        // The program's own connection was the settings account's.
        qx::TFbQuery q(&con);
        q.SQL().SetText(u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LOCKUSER' AND RDB$OWNER_NAME = 'QXIMPORT'");
        q.Open();
        EXPECT_EQ(q.Fields(0)->AsInteger(), 1);
        q.Close();
    }
    con.ExecSQL(u"DROP USER " + account + u" USING PLUGIN Srp");
    con.Close();
}
