// The connection against a real embedded Firebird: connect order, lock
// tables and LOCKUSER rows, disconnect, copies, scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "db/qx_connection.h"
#include "db_test_support.h"
#include "dbinfo/qx_db_server_utils.h"
#include "dbinfo/qx_db_structure_info.h"
#include "platform/files.h"
#include "sql/sql_parser.h"
#include "test_support/run_command.h"
#include "text/number_path_utils.h"

using namespace qx;
using qx_test::FirebirdTestDb;
using qx_test::MakeConnection;
using qx_test::QueryInt;
using qx_test::QueryText;

namespace {

// Builds the LOCKUSER count for one USERID by splicing the number into the SQL text. Tests expect
// 1 while that connection is registered and 0 once its row is gone.
UString countLockUser(std::int32_t id) { return u"select count(*) from LOCKUSER where USERID=" + IntToStr(id); }

// Records what the connection asked of it, and moves the connection to
// the real database file.
class RecordingSettings : public TqxFBServerSpecificConnectSettings {
public:
    // The call log and the destroyed flag belong to the test and must outlive this object. The
    // connection takes the settings through initConnection's unique_ptr, so the flag is the only
    // way the test sees the connection release them.
    RecordingSettings(UString realPath, std::vector<UString>* calls, bool* destroyed)
        : fReal(std::move(realPath)), fCalls(calls), fDestroyed(destroyed)
    {}
    // Flips the test's flag when the owning connection destroys the settings. The test expects
    // false while the connection lives and true after its scope ends.
    ~RecordingSettings() override { *fDestroyed = true; }
    // Logs the name the connection passed in and ignores it, returning the real database path
    // instead. A connect that starts from a path that does not exist can only succeed if the
    // connection uses this return value.
    UString GetdatabaseNameBeforeConnect(const UString& name) override
    {
        fCalls->push_back(u"name:" + name);
        return fReal;
    }
    // Logs the call and overwrites User_Name. The test then reads the connection's own Params,
    // which shows that the adjusted list is the one the connection keeps.
    void AdjustParamsBeforeConnect(StringList& params) override
    {
        fCalls->push_back(u"params");
        params.SetValue(u"User_Name", u"SYSDBA");
    }

private:
    UString fReal;
    std::vector<UString>* fCalls;
    bool* fDestroyed;
};

// Collects database error messages in a vector for as long as it lives. The handler lambda
// captures this, so the destructor resets the handler to null before the vector is destroyed.
class MessageCapture {
public:
    MessageCapture()
    {
        SetDbErrorMessageHandler([this](UStringView text) { messages.push_back(UString(text)); });
    }
    ~MessageCapture() { SetDbErrorMessageHandler(nullptr); }
    std::vector<UString> messages;
};

}  // namespace

TEST(Connection, ConnectPreparesLockTablesAndRegistersTheConnection)
{
    FirebirdTestDb db;
    auto c = MakeConnection(db, u"Quorvex");
    // Before the connect the server utilities report an empty driver name. They report FB only
    // while connected and go back to empty after the disconnect.
    EXPECT_EQ(c->ServerUtils()->getConnectionDriverName(), u"");
    c->SetConnected(true);

    ASSERT_TRUE(c->Connected());
    ASSERT_NE(c->sqlParser(), nullptr);
    EXPECT_EQ(c->sqlParser()->getConnectionDriverName(), u"FB");
    ASSERT_NE(c->DbStructureInfo(), nullptr);
    EXPECT_EQ(c->DbStructureInfo()->getConnectionDriverName(), u"FB");
    EXPECT_EQ(c->ServerUtils()->getConnectionDriverName(), u"FB");
    EXPECT_NE(dynamic_cast<TqxFBServerSpecificConnectSettings*>(c->ConnectSettings()), nullptr);
    ASSERT_NE(c->temporaryTables(), nullptr);
    EXPECT_TRUE(c->temporaryTables()->Contain(u"mon$attachments"));
    EXPECT_FALSE(c->InTransaction());

    const std::int32_t id = c->lockUserId();
    // The test does not depend on any particular ID, only that it is at or above this bound.
    EXPECT_GE(id, 20000000);
    EXPECT_EQ(QueryInt(db, countLockUser(id)), 1);
    EXPECT_EQ(QueryText(db, u"select APPID from LOCKUSER where USERID=" + IntToStr(id)), u"7");
    EXPECT_EQ(QueryText(db, u"select PLOMEKUSERNAME from LOCKUSER where USERID=" + IntToStr(id)), u"tesztelek");
    // USERNAME holds the computer name cut to the 25 characters of its VARCHAR(25) column. Copy is
    // 1-based, so Copy(name, 1, 25) keeps the first 25 characters.
    EXPECT_EQ(QueryText(db, u"select USERNAME from LOCKUSER where USERID=" + IntToStr(id)),
              Copy(ComputerName(), 1, 25));
    // A fresh database has no LOCK table, so this count of 1 shows that the connect itself created
    // it.
    EXPECT_EQ(QueryInt(db, u"select count(*) from rdb$relations where rdb$relation_name='LOCK'"), 1);

    // The disconnect drops the parser, structure info and temporary-table list, resets the ID to 0
    // and deletes this connection's LOCKUSER row, leaving the table empty.
    c->SetConnected(false);
    EXPECT_FALSE(c->Connected());
    EXPECT_EQ(c->lockUserId(), 0);
    EXPECT_EQ(c->sqlParser(), nullptr);
    EXPECT_EQ(c->DbStructureInfo(), nullptr);
    EXPECT_EQ(c->temporaryTables(), nullptr);
    EXPECT_EQ(c->ServerUtils()->getConnectionDriverName(), u"");
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCKUSER"), 0);
}

TEST(Connection, ConnectSettingsRewriteNameAndParametersBeforeThePhysicalConnect)
{
    FirebirdTestDb db;
    std::vector<UString> calls;
    bool destroyed = false;
    {
        TqxConnection c;
        // The path and user are deliberately wrong. The physical connect can only reach the
        // database if the settings rewrite them first.
        c.initConnection(QxDbFirebird, u"/nowhere/wrong.fdb", u"nobody", u"x", u"WIN1250", QxTrReadCommitted,
                         std::make_unique<RecordingSettings>(db.DatabasePath(), &calls, &destroyed));
        EXPECT_FALSE(c.Connected());
        c.SetConnected(true);
        EXPECT_TRUE(c.Connected());
        EXPECT_EQ(c.databaseName(), db.DatabasePath());
        EXPECT_EQ(c.Params().Values(u"User_Name"), u"SYSDBA");
        // There are exactly two calls, in this order: the name is rewritten before the parameters
        // are adjusted.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], u"name:/nowhere/wrong.fdb");
        EXPECT_EQ(calls[1], u"params");
        EXPECT_FALSE(destroyed);
    }
    // Leaving the block destroys the connection, and with it the settings it owns.
    EXPECT_TRUE(destroyed);
}

TEST(Connection, TwoConnectionsHaveTheirOwnLockUserRows)
{
    FirebirdTestDb db;
    auto a = MakeConnection(db);
    auto b = MakeConnection(db);
    a->SetConnected(true);
    b->SetConnected(true);
    // Each connection gets its own ID and its own row. Disconnecting a deletes only a's row, so
    // the count drops from 2 to 1 and b's row remains.
    EXPECT_NE(a->lockUserId(), b->lockUserId());
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCKUSER"), 2);
    a->SetConnected(false);
    EXPECT_EQ(QueryInt(db, countLockUser(b->lockUserId())), 1);
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCKUSER"), 1);
}

TEST(Connection, AnExistingLockUserTableGetsItsMissingColumns)
{
    FirebirdTestDb db;
    // The pre-made table has two of the six columns (USERID, USERNAME, APPID, REMOTEADDR,
    // PLOMEKUSERNAME, MONATTID). The connect adds the missing four, so the field count becomes 6.
    db.Exec({u"CREATE TABLE LOCKUSER (USERID INTEGER NOT NULL PRIMARY KEY, USERNAME VARCHAR(25))"});
    auto c = MakeConnection(db);
    c->SetConnected(true);
    EXPECT_EQ(QueryInt(db, u"select count(*) from rdb$relation_fields where rdb$relation_name='LOCKUSER'"), 6);
    EXPECT_EQ(QueryInt(db, countLockUser(c->lockUserId())), 1);
    c->SetConnected(false);
    // A second connect finds every column and changes nothing.
    c->SetConnected(true);
    EXPECT_EQ(QueryInt(db, u"select count(*) from rdb$relation_fields where rdb$relation_name='LOCKUSER'"), 6);
}

TEST(Connection, WithoutLockingNoRowIsInsertedAndNoneIsDeleted)
{
    FirebirdTestDb db;
    auto c = MakeConnection(db);
    // With locking off, the connection still gets a nonzero ID but writes no LOCKUSER row. Its
    // disconnect then deletes nothing under that ID, not even rows that another writer puts there.
    c->SetDoNtLockDatabase(true);
    c->SetConnected(true);
    const std::int32_t id = c->lockUserId();
    EXPECT_NE(id, 0);
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCKUSER"), 0);
    // Another connection holds that ID: its rows are not ours to delete.
    db.Exec({u"INSERT INTO LOCKUSER (USERID, USERNAME) VALUES (" + IntToStr(id) + u", 'masik')",
             u"INSERT INTO LOCK (TABLEID, ROWID, USERID) VALUES (1, 1, " + IntToStr(id) + u")"});
    c->SetConnected(false);
    EXPECT_EQ(c->lockUserId(), 0);
    EXPECT_EQ(QueryInt(db, countLockUser(id)), 1);
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCK"), 1);
}

// A process that ended without disconnecting leaves its row; the next
// connect of the same program on the same computer removes the rows whose
// attachment (MONATTID) is gone, with their row locks. Rows of other
// programs or computers, rows without an attachment and the rows of live
// attachments stay.
TEST(Connection, AConnectRemovesThisProgramsRowsWhoseAttachmentsAreGone)
{
    FirebirdTestDb db;
    auto live = MakeConnection(db);
    live->SetConnected(true);
    const UString liveId = IntToStr(live->lockUserId());
    // The row records its attachment.
    {
        // The query runs through the live connection because CURRENT_CONNECTION only names that
        // connection's own attachment there.
        TqxSQL q(live.get());
        ASSERT_TRUE(
            q.openSql(u"select count(*) from LOCKUSER where USERID=" + liveId + u" and MONATTID = CURRENT_CONNECTION"));
        EXPECT_EQ(q.Fields(0)->AsInteger(), 1);
        q.Close();
    }
    // Reads back the computer name and APPID that the live connection wrote, so the planted rows
    // match this program on this computer exactly.
    const UString computer = QueryText(db, u"select USERNAME from LOCKUSER where USERID=" + liveId);
    const UString app = QueryText(db, u"select APPID from LOCKUSER where USERID=" + liveId);
    auto row = [&](int id, const UString& name, const UString& appId, const UString& attachment) {
        return u"INSERT INTO LOCKUSER (USERID, USERNAME, APPID, MONATTID) VALUES (" + IntToStr(id) + u", '" + name +
               u"', " + appId + u", " + attachment + u")";
    };
    // Row 1 matches program and computer and points at a gone attachment, and it also holds a LOCK
    // row. Row 2 differs in APPID, row 3 in computer name, and row 4 has a NULL attachment. Only
    // row 1 and its lock should go.
    db.Exec({row(1, computer, app, u"2000000000"), u"INSERT INTO LOCK (TABLEID, ROWID, USERID) VALUES (1, 1, 1)",
             row(2, computer, u"99", u"2000000000"), row(3, u"masik-gep", app, u"2000000000"),
             row(4, computer, app, u"NULL")});

    auto next = MakeConnection(db);
    next->SetConnected(true);
    EXPECT_EQ(QueryInt(db, countLockUser(1)), 0);
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCK where USERID=1"), 0);
    // Streaming kept into the message shows which planted row failed the check.
    for (int kept : {2, 3, 4}) EXPECT_EQ(QueryInt(db, countLockUser(kept)), 1) << kept;
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCKUSER where USERID=" + liveId), 1);
    next->SetConnected(false);
    live->SetConnected(false);
}

TEST(Connection, ElevenFailedInsertsShowOneMessageAndNeverDeleteAnotherConnectionsRows)
{
    FirebirdTestDb db;
    // The CHECK constraint rejects the PLOMEKUSERNAME that the test connection writes, so every
    // insert of the registration fails while the connect itself succeeds.
    db.Exec(
        {u"CREATE TABLE LOCKUSER (USERID INTEGER NOT NULL, USERNAME VARCHAR (25), APPID SMALLINT, "
         u"REMOTEADDR VARCHAR(255), PLOMEKUSERNAME VARCHAR(25), MONATTID INTEGER, CONSTRAINT PK_LOCKUSER "
         u"PRIMARY KEY (USERID), CONSTRAINT CK_NOT_TESZT CHECK (PLOMEKUSERNAME <> 'tesztelek'))"});
    MessageCapture capture;
    auto c = MakeConnection(db);
    c->SetConnected(true);
    EXPECT_TRUE(c->Connected());
    // All the failed attempts produce a single message: the fixed prefix followed by non-empty
    // error text from the server.
    ASSERT_EQ(capture.messages.size(), 1u);
    const UString prefix = U("Váratlan hiba történt adatbázis csatlakozásakor! Hiba szövege: ");
    EXPECT_EQ(capture.messages[0].substr(0, prefix.size()), prefix);
    EXPECT_GT(capture.messages[0].size(), prefix.size());
    // The connection keeps a nonzero ID even though no row was written under it.
    const std::int32_t id = c->lockUserId();
    EXPECT_NE(id, 0);
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCKUSER"), 0);
    // The statements still run after the failed registration.
    TqxSQL q(c.get());
    EXPECT_TRUE(q.openSql(u"select 1 from rdb$database"));
    q.Close();

    // A row that another writer puts under the same ID must survive the disconnect, because the
    // failed registration wrote nothing of its own to delete.
    db.Exec(
        {u"INSERT INTO LOCKUSER (USERID, USERNAME, PLOMEKUSERNAME) VALUES (" + IntToStr(id) + u", 'masik', 'masik')"});
    c->SetConnected(false);
    EXPECT_EQ(QueryInt(db, countLockUser(id)), 1);
}

TEST(Connection, ATooLongComputerNameIsRetriedWithItsFirstEightCharacters)
{
    const UString computer = ComputerName();
    // The table below limits USERNAME to 8 characters, so a name that fits in 8 would succeed on
    // the first insert and prove nothing about the retry.
    if (computer.size() <= 8) {
        // Runs this test again in a host-name namespace of its own with a
        // long computer name (needs root and unshare).
        if (std::getenv("TARVELO_LONG_HOSTNAME_RUN")) FAIL() << "the host name was not changed";
        if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
            GTEST_SKIP() << "the computer name fits in eight characters and cannot be changed here";
        // unshare --uts gives the child a host name of its own. The shell sets a long name and
        // execs this binary as $0 with a filter for this test alone as $1. The variable stops the
        // child from starting yet another re-run.
        const qx_test::CommandResult run =
            qx_test::CommandRun("/usr/bin/unshare",
                                {"--uts", "/bin/sh", "-c", "hostname tarvelo-test-computer && exec \"$0\" \"$1\"",
                                 ToUtf8(ExeName()),
                                 "--gtest_filter=Connection.ATooLongComputerNameIsRetriedWithItsFirstEightCharacters"},
                                "", {}, {{"TARVELO_LONG_HOSTNAME_RUN", "1"}})
                .Finish();
        // The outer run passes only if the re-run passed, and it prints the child's output on
        // failure.
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        return;
    }
    FirebirdTestDb db;
    db.Exec(
        {u"CREATE TABLE LOCKUSER (USERID INTEGER NOT NULL, USERNAME VARCHAR (8), APPID SMALLINT, "
         u"REMOTEADDR VARCHAR(255), PLOMEKUSERNAME VARCHAR(25), MONATTID INTEGER, CONSTRAINT PK_LOCKUSER "
         u"PRIMARY KEY (USERID))"});
    auto c = MakeConnection(db);
    c->SetConnected(true);
    // The first insert is too long for VARCHAR(8). The retry stores Copy(computer, 1, 8), which is
    // the first eight characters.
    EXPECT_EQ(QueryText(db, u"select USERNAME from LOCKUSER where USERID=" + IntToStr(c->lockUserId())),
              Copy(computer, 1, 8));
}

TEST(Connection, DisconnectWithALevelLeftOpenFinishesEverythingThenRaises)
{
    FirebirdTestDb db;
    db.Exec({u"create table T (A integer)"});
    auto c = MakeConnection(db);
    c->SetConnected(true);
    const std::int32_t id = c->lockUserId();
    // Opens two nested levels, each inserting one row, and leaves both open at the disconnect.
    c->startTransaction(u"outer");
    TqxSQL q(c.get());
    q.setSqlText(u"insert into T values (1)");
    q.ExecQuery();
    c->startTransaction(u"inner");
    q.setSqlText(u"insert into T values (2)");
    q.ExecQuery();

    // The disconnect with levels open still completes and only then raises.
    try {
        c->SetConnected(false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Database in Transaction but Disconnect");
    }
    EXPECT_FALSE(c->Connected());
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(c->DbStructureInfo(), nullptr);
    EXPECT_EQ(c->temporaryTables(), nullptr);
    // The LOCKUSER row is deleted despite the error, and T is empty, so both inserts were rolled
    // back rather than committed.
    EXPECT_EQ(QueryInt(db, countLockUser(id)), 0);
    EXPECT_EQ(QueryInt(db, u"select count(*) from T"), 0);
    // The connection connects again normally.
    c->SetConnected(true);
    EXPECT_TRUE(c->Connected());
    EXPECT_NE(c->lockUserId(), 0);
}

TEST(Connection, OneCommittedLevelDisconnectsQuietly)
{
    FirebirdTestDb db;
    db.Exec({u"create table T (A integer)"});
    auto c = MakeConnection(db);
    c->SetConnected(true);
    c->startTransaction(u"only");
    TqxSQL q(c.get());
    q.setSqlText(u"insert into T values (1)");
    q.ExecQuery();
    // With one level open, the disconnect raises nothing and the insert stays, so the count is 1.
    c->SetConnected(false);
    EXPECT_EQ(QueryInt(db, u"select count(*) from T"), 1);
}

TEST(Connection, DisconnectWithOneLevelOpenRemovesTheLockRowsThatLevelWrote)
{
    FirebirdTestDb db;
    auto c = MakeConnection(db);
    c->SetConnected(true);
    const std::int32_t id = c->lockUserId();
    c->startTransaction(u"only");
    c->UpdateLockUserPlomekUsername();  // the open level holds the LOCKUSER row
    TqxSQL q(c.get());
    q.setSqlText(u"insert into LOCK (TABLEID, ROWID, USERID) values (1, 2, :USERID)");
    setParamAsInteger(q.ParamByName(u"USERID"), id);
    q.ExecQuery();
    // Even though the open level wrote the LOCKUSER row and a LOCK row, no row of either kind
    // remains for this ID after the disconnect.
    c->SetConnected(false);
    EXPECT_EQ(QueryInt(db, countLockUser(id)), 0);
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCK"), 0);
}

TEST(Connection, ConnectionDataHidesThePassword)
{
    FirebirdTestDb db;
    auto c = MakeConnection(db, u"Quorvex");
    // The text is built before any connect, with one "Key = value" line per item, each ended by
    // CRLF.
    const UString text = c->getConnectionDatas();
    EXPECT_NE(text.find(u"Name         = Quorvex\r\n"), UString::npos);
    EXPECT_NE(text.find(u"DriverName   = FB\r\n"), UString::npos);
    EXPECT_NE(text.find(u"DatabaseName = " + db.DatabasePath() + u"\r\n"), UString::npos);
    EXPECT_NE(text.find(u"Password=*****\r\n"), UString::npos);
    // The real password must appear nowhere in the text, not only on the masked line.
    EXPECT_EQ(text.find(FirebirdTestDb::Password()), UString::npos);
}

TEST(Connection, ScriptsRunCommandByCommand)
{
    FirebirdTestDb db;
    auto c = MakeConnection(db);
    c->SetConnected(true);
    EXPECT_TRUE(
        c->executeScript(u"create table T (A integer);\r\ninsert into T values (1);\r\ninsert into T values (2);", u';',
                         false, true));
    EXPECT_EQ(QueryInt(db, u"select count(*) from T"), 2);

    // With the third argument true, a failure does not stop the script: the call returns false,
    // and commands 3 and 4 still run, taking the count from 2 to 4.
    EXPECT_FALSE(c->executeScript(u"insert into T values (3); insert into NOPE values (1); insert into T values (4)",
                                  u';', true, true));
    EXPECT_EQ(QueryInt(db, u"select count(*) from T"), 4);

    try {
        // With the third argument false, the first failure raises. The message's SqlStr part shows
        // "insert into T values (5);" and that insert does not happen, so the count stays at 4.
        c->executeScript(u"insert into NOPE values (1); insert into T values (5);", u';', false, true);
        FAIL() << "no error";
    } catch (const Exception& e) {
        const UString m = e.Message();
        EXPECT_NE(m.find(u"\r\n\r\nSender: TqxConnection.executeScript\r\nSqlStr:\r\ninsert into T values (5);"),
                  UString::npos);
    }
    EXPECT_EQ(QueryInt(db, u"select count(*) from T"), 4);
    // No transaction is left open after the raise.
    EXPECT_FALSE(c->InTransaction());
}

TEST(Connection, ACopyTakesTheConfigurationAndNeverTouchesTheLockUserRow)
{
    FirebirdTestDb db;
    auto c = MakeConnection(db);
    c->SetConnected(true);
    // The copy starts connected with the same ID and the same parameters. Only one LOCKUSER row
    // exists for both connections, and disconnecting the copy leaves the original's row in place.
    TqxConnection* copy = c->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Connected());
    EXPECT_TRUE(copy->DatabaseIsCloned());
    EXPECT_EQ(copy->lockUserId(), c->lockUserId());
    EXPECT_EQ(copy->Params().Values(u"CharacterSet"), u"WIN1250");
    EXPECT_EQ(QueryInt(db, u"select count(*) from LOCKUSER"), 1);
    copy->SetConnected(false);
    EXPECT_EQ(QueryInt(db, countLockUser(c->lockUserId())), 1);
}

TEST(Connection, DriverAndIsolationNames)
{
    TqxConnection c;
    // Driver names are matched after trimming and regardless of case, so " mysql " finds MySQL.
    EXPECT_EQ(c.getDbDriverByName(u" mysql "), qxDbMySQl);
    EXPECT_EQ(c.getDbDriverByName(u"FB"), QxDbFirebird);
    EXPECT_EQ(c.getIsolationLevelByName(u"Serializable"), QxTrSerializable);
    EXPECT_EQ(c.getIsolationLevelByName(u"RepeatableRead"), QxTrRepeatableRead);
    // Isolation names are matched case-sensitively; "serializable" matches nothing and falls back
    // to read committed.
    EXPECT_EQ(c.getIsolationLevelByName(u"serializable"), QxTrReadCommitted);
}

TEST(Connection, MySqlIsConfiguredButCannotConnect)
{
    TqxConnection c;
    // The MySQL database string is split at the colon and the tab: dbhost:3307\tkonyv gives Server
    // dbhost, Port 3307 and Database konyv.
    c.initConnection(qxDbMySQl, u"dbhost:3307\tkonyv", u"u", u"p", u"utf8", QxTrReadCommitted, nullptr);
    EXPECT_EQ(c.DriverName(), u"MySQL");
    EXPECT_EQ(c.Params().Values(u"Server"), u"dbhost");
    EXPECT_EQ(c.Params().Values(u"Port"), u"3307");
    EXPECT_EQ(c.Params().Values(u"Database"), u"konyv");
    // MySQL gets no connect settings, and connecting raises and leaves the connection closed.
    EXPECT_EQ(c.ConnectSettings(), nullptr);
    EXPECT_THROW(c.SetConnected(true), Exception);
    EXPECT_FALSE(c.Connected());
}
