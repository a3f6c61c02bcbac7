// Server utilities against the real Firebird server of the test command
// (skipped without one): the monitoring tables with several attachments,
// the menu-program rule, and application events contended for by separate
// qwin-dbinfo processes.
#include <poll.h>
#include <signal.h>

#include <filesystem>
#include <regex>

#include "catalogue_fixture.h"
#include "db/db_test_support.h"
#include "dbinfo/qx_db_server_utils.h"
#include "settings/qwin_settings.h"
#include "test_support/child_process.h"
#include "test_support/server_account.h"
#include "text/number_path_utils.h"
#include "text/text_utils.h"

using namespace qx_test;
using qx::U;
using qx::UString;

namespace {

std::unique_ptr<qx::TqxConnection> serverConnection(int port, const FirebirdTestDb& db)
{
    auto c = std::make_unique<qx::TqxConnection>();
    c->initConnection(qx::QxDbFirebird, FirebirdTestServer::DatabaseName(port, db.DatabasePath()), u"SYSDBA",
                      FirebirdTestServer::Password(), u"WIN1250", qx::QxTrReadCommitted, nullptr);
    c->SetConnected(true);
    return c;
}

qx::TqxFbServerUtils& utilsOf(qx::TqxConnection& c) { return dynamic_cast<qx::TqxFbServerUtils&>(*c.ServerUtils()); }

// An isql-fb attached to the database through the server until the object
// goes, run from a copy of the program under the given name.
class HeldAttachment {
public:
    HeldAttachment(int port, const FirebirdTestDb& db, const std::string& programName)
    {
        const std::string exe = fDir.Native() + "/" + programName;
        std::filesystem::copy_file(IsqlProgram(), exe);
        ChildSetup setup;
        setup.program = exe;
        setup.args = {"-q",
                      "-user",
                      "SYSDBA",
                      "-password",
                      qx::ToUtf8(FirebirdTestServer::Password()),
                      qx::ToUtf8(FirebirdTestServer::DatabaseName(port, db.DatabasePath()))};
        setup.in = ChildStream::Pipe;
        setup.out = ChildStream::Pipe;
        setup.err = ChildStream::AsOutput;
        setup.stopSignal = 0;  // isql ends at the end of its input
        fIsql = std::make_unique<ChildProcess>(std::move(setup));
        // Attached once it has answered a query (bounded wait).
        fIsql->Write("select 'ATTACHED' || 'OK' from rdb$database;\n");
        if (!fIsql->ReadOutputUntil("ATTACHEDOK", std::chrono::seconds(120)))
            throw std::runtime_error("isql did not attach: " + fIsql->OutputSoFar());
    }
    HeldAttachment(const HeldAttachment&) = delete;
    HeldAttachment& operator=(const HeldAttachment&) = delete;

private:
    TempDir fDir;
    std::unique_ptr<ChildProcess> fIsql;
};

TEST(ServerGroup, OtherAttachmentsAreSeenAndListed)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    FirebirdTestDb db;
    auto a = serverConnection(port, db);
    EXPECT_FALSE(utilsOf(*a).IsThereAnyOtherAttachments());
    EXPECT_EQ(utilsOf(*a).GetOtherAttachmentsList(true)->Count(), 0);
    {
        auto b = serverConnection(port, db);
        EXPECT_TRUE(utilsOf(*a).IsThereAnyOtherAttachments());
        EXPECT_TRUE(utilsOf(*b).IsThereAnyOtherAttachments());
        auto lines = utilsOf(*a).GetOtherAttachmentsList(true);
        ASSERT_EQ(lines->Count(), 1);
        // The lock-user row names its attachment (MONATTID): the line gives
        // its computer. (The server gives the address with the attachment's
        // port.)
        const std::string computer = qx::ToUtf8(qx::Copy(qx::ComputerName(), 1, 25));
        const std::string line = qx::ToUtf8((*lines)[0]);
        EXPECT_EQ(line.rfind("Plomek név: ", 0), 0u) << line;
        EXPECT_NE(line.find(", Gépnév: " + computer + ", Távoli cím: 127.0.0.1"), std::string::npos) << line;
        const std::regex advanced(".*, Távoli cím: 127\\.0\\.0\\.1(/\\d+)? \\(Távoli alkalmazás PID:.*/test_dbinfo\\)");
        EXPECT_TRUE(std::regex_match(line, advanced)) << line;
        const std::regex plain(".*, Gépnév: .*, Távoli cím: 127\\.0\\.0\\.1(/\\d+)?");
        EXPECT_TRUE(std::regex_match(qx::ToUtf8(utilsOf(*a).GetOtherAttachmentsString(false)), plain));
        EXPECT_FALSE(utilsOf(*a).IsProgramAttachmentExclusive(u"2026", -1));
        b->SetConnected(false);
    }
    EXPECT_FALSE(utilsOf(*a).IsThereAnyOtherAttachments());
    EXPECT_TRUE(utilsOf(*a).IsProgramAttachmentExclusive(u"2026", -1));
    a->SetConnected(false);
}

TEST(ServerGroup, OneMenuProgramOfTheSameComputerIsTolerated)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    FirebirdTestDb db;
    auto own = serverConnection(port, db);
    auto& utils = utilsOf(*own);
    {
        HeldAttachment menu(port, db, "qwin2026.exe");
        EXPECT_TRUE(utils.IsProgramAttachmentExclusive(u"2026", -1));
        EXPECT_FALSE(utils.IsProgramAttachmentExclusive(u"2025", -1));  // another year's menu is no menu
        {
            HeldAttachment second(port, db, "QWIN2026.EXE");
            EXPECT_FALSE(utils.IsProgramAttachmentExclusive(u"2026", -1));
        }
        HeldAttachment other(port, db, "isql-fb");
        EXPECT_FALSE(utils.IsProgramAttachmentExclusive(u"2026", -1));
        // The attachment named as an exception does not count.
        auto q = std::make_unique<qx::TqxSQL>(own.get());
        q->setSqlText(u"SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS WHERE MON$REMOTE_PROCESS LIKE '%isql-fb'");
        q->ExecQuery();
        ASSERT_FALSE(q->Eof());
        const std::int32_t otherId = qx::getFieldAsInteger(q->Fields(0));
        q->Close();
        EXPECT_TRUE(utils.IsProgramAttachmentExclusive(u"2026", otherId));
    }
    own->SetConnected(false);
}

// A database on the server with the catalogue, and an account for
// qwin-dbinfo that its settings file names (the server knows it by the
// password the client derives from the stored one).
class ContendedEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto port = FirebirdTestServer::Port();
        if (!port) GTEST_SKIP() << "no Firebird test server (TARVELO_FB_SERVER_PORT not set)";
        fPort = *port;
        LoadCatalogue(fDb);
        fOwner = serverConnection(fPort, fDb);  // makes the lock tables
        const UString stored = u"dbinfo-jelszo";
        for (const UString& st : ServerAccountStatements(u"QXDBINFO", stored, {u"LOCKEVENT", u"LOCKUSER", u"LOCK"}))
            fOwner->ExecuteDirect(st);
        fSettings =
            std::make_unique<SettingsFile>(ServerAccountSettings(fPort, fDb.Folder().Dir(), u"qxdbinfo", stored));
    }
    void TearDown() override
    {
        if (fOwner) fOwner->SetConnected(false);
    }
    std::vector<std::string> appLock(const std::string& event, const std::string& counter) const
    {
        return {"--settings",
                fSettings->Native(),
                "--server",
                "127.0.0.1",
                qx::ToUtf8(fDb.DatabasePath()),
                "app-lock",
                "7",
                event,
                counter};
    }
    UString event() const
    {
        qx::TqxSQL q(fOwner.get());
        q.setSqlText(u"SELECT EVENTCOUNTER || '/' || EVENTTYPE FROM LOCKEVENT WHERE APPID = 7");
        q.ExecQuery();
        const UString v = qx::getFieldAsString(q.Fields(0));
        q.Close();
        return v;
    }

    int fPort = 0;
    FirebirdTestDb fDb;
    std::unique_ptr<qx::TqxConnection> fOwner;
    std::unique_ptr<SettingsFile> fSettings;
};

TEST_F(ContendedEvents, AHeldRowLockRefusesAfterTheRetries)
{
    // This process holds the application's LOCKEVENT row in an open transaction.
    fOwner->startTransaction(u"holder");
    qx::TqxSQL hold(fOwner.get());
    hold.setSqlText(u"UPDATE LOCKEVENT SET EVENTCOUNTER = EVENTCOUNTER WHERE APPID = 7");
    hold.ExecQuery();

    const CommandResult refused = RunCommand(DbInfoProgram(), appLock("0", "0"));
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(refused.out, "false\n");
    EXPECT_NE(refused.err.find("Sikertelen Select For Update With Lock"), std::string::npos) << refused.err;

    fOwner->rollback();
    const CommandResult granted = RunCommand(DbInfoProgram(), appLock("0", "0"));
    EXPECT_EQ(granted.exitCode, 0) << granted.err;
    EXPECT_EQ(granted.out, "true\n");
    EXPECT_EQ(event(), u"1/0");
}

TEST_F(ContendedEvents, OnlyOneProcessGetsTheExclusiveEvent)
{
    const auto results =
        RunCommandsTogether(DbInfoProgram(), {appLock("3", "0"), appLock("3", "0"), appLock("3", "0")});
    int granted = 0;
    for (const auto& r : results) {
        ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.err;
        EXPECT_EQ(r.out, r.exitCode == 0 ? "true\n" : "false\n");
        if (r.exitCode == 0)
            ++granted;
        else
            EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(granted, 1);
    EXPECT_EQ(event(), u"0/3");
}

}  // namespace
