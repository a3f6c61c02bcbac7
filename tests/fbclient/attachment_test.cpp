// The attachment's life: refused connect parameters, an attachment the
// server has ended, and cancelling from another thread while the connection
// works, comes and goes. Embedded databases, and the test server where one runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/fbclient/fbclient.h"
#include "test_support/firebird_test_db.h"

namespace {

using qx::TFbConnection;
using qx::TFbQuery;
using qx::UString;

// The attachment answers a query.
bool Answers(TFbConnection& con)
{
    TFbQuery q(&con);
    q.SQL().SetText(u"select 42 from rdb$database");
    q.Open();
    const bool right = !q.Eof() && q.Fields(0)->AsInteger() == 42;
    q.Close();
    return right;
}

// Ends every other user attachment of the database, as an administrator
// would (the program's own connection reports "connection shutdown" then).
void EndOtherAttachments(TFbConnection& admin)
{
    admin.ExecSQL(
        u"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
        u"AND MON$SYSTEM_FLAG = 0");
}

// An open cursor in a transaction of its own on `con`, then the attachment
// ended from `admin`: closing reports the lost connection once, leaves the
// connection closed, and it opens again.
void CheckCloseAfterTheServerEndedTheAttachment(TFbConnection& con, TFbConnection& admin)
{
    con.Open();
    con.StartTransaction();
    TFbQuery q(&con);
    q.SQL().SetText(u"select rdb$relation_name from rdb$relations");
    q.Open();
    EndOtherAttachments(admin);
    try {
        con.Close();
        ADD_FAILURE() << "closing a connection the server has ended reported nothing";
    } catch (const qx::EFbError& e) {
        // Over TCP the client may meet the end while it writes its close:
        // the lost connection is reported either way.
        const UString m = e.Message();
        EXPECT_TRUE(m.find(u"shutdown") != UString::npos || m.find(u"to the connection") != UString::npos ||
                    m.find(u"from the connection") != UString::npos)
            << e.what();
    }
    EXPECT_FALSE(con.Connected());
    EXPECT_FALSE(q.Active());
    EXPECT_FALSE(con.InTransaction());
    EXPECT_NO_THROW(con.Close());  // nothing left to end

    con.Open();
    q.Open();
    EXPECT_FALSE(q.Eof());
    q.Close();
    con.Close();
}

TEST(FbAttachment, ClosingAnAttachmentTheServerEndedReportsItAndOpensAgain)
{
    qx_test::FirebirdTestDb db;
    TFbConnection admin;
    db.Apply(admin);
    admin.Open();
    TFbConnection con;
    db.Apply(con);
    CheckCloseAfterTheServerEndedTheAttachment(con, admin);
}

TEST(FbAttachment, ClosingAnAttachmentTheServerEndedOverTcpReportsItAndOpensAgain)
{
    TARVELO_REQUIRE_FB_SERVER(port);
    TempDir dir;
    const UString path = dir.Path(u"ended.fdb");
    auto apply = [&](TFbConnection& con) {
        con.SetDriverName(u"FB");
        con.Params().SetValue(u"Database", qx_test::FirebirdTestServer::DatabaseName(port, path));
        con.Params().SetValue(u"User_Name", u"SYSDBA");
        con.Params().SetValue(u"Password", qx_test::FirebirdTestServer::Password());
        con.Params().SetValue(u"CharacterSet", u"WIN1250");
    };
    TFbConnection admin;
    apply(admin);
    admin.Params().SetValue(u"OpenMode", u"Create");
    admin.Open();
    TFbConnection con;
    apply(con);
    CheckCloseAfterTheServerEndedTheAttachment(con, admin);
}

TEST(FbAttachment, DestroyingAConnectionTheServerEndedDoesNotRaise)
{
    qx_test::FirebirdTestDb db;
    TFbConnection admin;
    db.Apply(admin);
    admin.Open();
    {
        TFbConnection con;
        db.Apply(con);
        con.Open();
        con.StartTransaction();
        TFbQuery q(&con);
        q.SQL().SetText(u"select rdb$relation_name from rdb$relations");
        q.Open();
        EndOtherAttachments(admin);
        // The query goes first, then the connection, still connected.
    }
    EXPECT_TRUE(Answers(admin));
}

// A parameter the client's parameter block cannot hold fails the connect;
// the connection stays closed and connects once the parameter is sound.
TEST(FbAttachment, ConnectParametersTheClientRefusesFailTheConnectAndLeaveItClosed)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    const UString password = con.Params().Values(u"Password");
    const UString tooLong(70000, u'x');
    for (const char16_t* name : {u"Password", u"RoleName", u"User_Name"}) {
        SCOPED_TRACE(qx::ToUtf8(name));
        TFbConnection c;
        db.Apply(c);
        c.Params().SetValue(name, tooLong);
        for (int round = 0; round < 3; ++round) {
            try {
                c.Open();
                ADD_FAILURE() << "a parameter of 70000 characters was taken";
            } catch (const qx::EFbError& e) {
                EXPECT_NE(e.Message().find(u"clumplet"), UString::npos) << e.what();
            }
            EXPECT_FALSE(c.Connected());
        }
    }
    con.Params().SetValue(u"Password", password);
    con.Open();
    EXPECT_TRUE(con.Connected());
}

// A statement that runs for hours unless it is cancelled.
constexpr char16_t kEndlessCount[] =
    u"select count(*) from rdb$relations a, rdb$relations b, rdb$relations c, rdb$relations d, "
    u"rdb$relations e, rdb$relations f";

// Another thread calls CancelOperation until `done`.
class Canceller {
public:
    Canceller(TFbConnection& con, bool abort)
        : fThread([this, &con, abort] {
              while (!fDone) {
                  if (con.CancelOperation(abort)) ++fAccepted;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {}
    ~Canceller() { Stop(); }
    void Stop()
    {
        fDone = true;
        if (fThread.joinable()) fThread.join();
    }
    int Accepted() const { return fAccepted; }

private:
    std::atomic<bool> fDone{false};
    std::atomic<int> fAccepted{0};
    std::thread fThread;
};

TEST(FbAttachment, CancelFromAnotherThreadEndsTheRunningStatement)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    con.Open();
    EXPECT_FALSE(con.CancelOperation(false)) << "nothing was under way";
    {
        Canceller canceller(con, false);
        TFbQuery q(&con);
        q.SQL().SetText(kEndlessCount);
        try {
            q.Open();
            ADD_FAILURE() << "the statement ended by itself";
        } catch (const qx::EFbError& e) {
            EXPECT_NE(e.Message().find(u"cancelled"), UString::npos) << e.what();
        }
        canceller.Stop();
        EXPECT_GE(canceller.Accepted(), 1);
    }
    // The attachment stays usable after a cancel that only raises.
    EXPECT_TRUE(con.Connected());
    EXPECT_TRUE(Answers(con));
    con.Close();
    EXPECT_FALSE(con.CancelOperation(true)) << "a closed connection has nothing to cancel";
}

// Cancels arrive at any moment while the connection opens, works and closes:
// each one either reaches the attachment of the moment or finds none, never
// one being detached or freed. The connection's own calls may fail by a cancel; the
// connection ends closed and usable.
TEST(FbAttachment, CancelsFromAnotherThreadWhileTheConnectionComesAndGoes)
{
    qx_test::FirebirdTestDb db;
    TFbConnection con;
    db.Apply(con);
    {
        Canceller canceller(con, false);
        for (int round = 0; round < 60; ++round) {
            try {
                con.Open();
                TFbQuery q(&con);
                q.SQL().SetText(u"select count(*) from rdb$relations");
                q.Open();
                q.Close();
            } catch (const qx::EFbError&) {
                // cancelled
            }
            try {
                con.Close();
            } catch (const qx::EFbError&) {
                // cancelled or lost: closed all the same
            }
            ASSERT_FALSE(con.Connected());
        }
    }
    con.Open();
    EXPECT_TRUE(Answers(con));
}

}  // namespace
