// A run whose embedded database is already open elsewhere: another program
// working with the embedded engine (a first run with its question open)
// lets the file go when it ends, so the user waits and tries again; a
// Firebird server that holds the file calls for the Embedded setting. The
// real program twice, the embedded engine and the test server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "e2e_support.h"
#include "test_support/loopback_server.h"
#include "test_support/program_child.h"

using namespace qx_e2e;
using qx::U;
using qx::UString;

namespace {

class EngineConflict : public ::testing::Test {
protected:
    EngineConflict() : fServer([this](const HttpRequest& request) { return PricePageAnswer(request, fPage); }) {}

    void SetUp() override
    {
        fPage = qx::ReadFileBytes(qx::FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
        qx::TFbConnection con;
        fDb.Apply(con);
        con.Open();
        ExecAll(con, DemoSchemaStatements());
        ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', 'http://127.0.0.1:" +
                          qx::IntToStr(fServer.Port()) + u"/arak.html')",
                      // A stored price that differs: the first run asks.
                      U("INSERT INTO UZAAR (UZAID, DATUM, UZAAR, JELLEG, UZANEV, MEGJ) VALUES (1, '2026-03-01', "
                        "640.5, 'KZ', 'kézi', 'régi')")});
        con.Close();
        fProgram.WriteSettings(EmbeddedLocalSettings());
    }

    std::vector<std::string> Args() const { return {qx::ToUtf8(fDb.DatabasePath()), "ROVA", "x"}; }

    std::string fPage;
    LoopbackServer fServer;
    qx_test::FirebirdTestDb fDb;
    ProgramFolder fProgram;
};

TEST_F(EngineConflict, WhoHoldsTheFileTellsWhatToDo)
{
    // A first run of the same program, waiting at its question.
    std::unique_ptr<ProgramChild> first;
    const auto startFirstRun = [&] {
        first =
            std::make_unique<ProgramChild>(fProgram.ExePath(), Args(), fProgram.WorkDir(),
                                           std::vector<std::pair<std::string, const char*>>{{"TARVELO_UI", "console"}});
        EXPECT_TRUE(first->ReadUntil("[Enter: Nem] ")) << first->Output();
        return "tarvelo, folyamat: " + std::to_string(first->Pid()) + ".";
    };
    // A Firebird server with the file open.
    qx::TFbConnection server;
    const auto openThroughServer = [&]() -> std::string {
        const auto port = qx_test::FirebirdTestServer::Port();
        if (!port) return "";
        server.SetDriverName(u"FB");
        server.Params().SetValue(u"Database", qx_test::FirebirdTestServer::DatabaseName(*port, fDb.DatabasePath()));
        server.Params().SetValue(u"User_Name", u"SYSDBA");
        server.Params().SetValue(u"Password", qx_test::FirebirdTestServer::Password());
        server.Open();
        return "a fájlt egy Firebird-kiszolgáló tartja nyitva: firebird, folyamat: ";
    };
    struct Case {
        const char* name;
        std::function<std::string()> hold;  // answers what the explanation names, "" to skip
        std::function<void()> release;
        std::string reason;
        bool embeddedAdvice;
    };
    const Case cases[] = {
        {"a first run at its question", startFirstRun,
         [&] {
             first->Write("n\n");
             EXPECT_EQ(first->Finish(), 1) << first->Output();
         },
         "Az adatbázist egy másik program éppen használja, ezért ez a program most nem nyithatja meg.", false},
        {"a Firebird server", openThroughServer, [&] { server.Close(); },
         "Az adatbázist egy másik Firebird-motor már megnyitotta, ezért ez a program nem nyithatja meg.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string named = c.hold();
        if (named.empty()) {
            std::cout << "no Firebird test server (TARVELO_FB_SERVER_PORT not set): this case did NOT run\n";
            continue;
        }
        const RunResult second = fProgram.Run(Args());
        c.release();
        EXPECT_EQ(second.exitCode, 0) << second.output;
        EXPECT_NE(second.output.find(c.reason + "\n"), std::string::npos) << second.output;
        EXPECT_NE(second.output.find(named), std::string::npos) << second.output;
        EXPECT_EQ(second.output.find("Embedded=0") != std::string::npos, c.embeddedAdvice) << second.output;
        // Once the holder let go, the run goes through.
        const RunResult again = fProgram.Run(Args(), "n\n");
        EXPECT_EQ(again.exitCode, 1) << again.output;
    }
}

}  // namespace
