// Server utilities of the Firebird kind on an embedded database: the
// application events of LOCKEVENT, the lock users, the generator setters and
// the server's clock. (Attachments and contention: server_group_test.cpp.)
#include <gmock/gmock.h>

#include "db/db_test_support.h"
#include "dbinfo/qx_db_server_utils.h"
#include "dbinfo_test_support.h"
#include "diag/logged_user.h"
#include "test_support/clock_readings.h"

using namespace qx_test;
using qx::U;
using qx::UString;

namespace {

// The messages the utilities show, captured while the object lives.
class ShownMessages {
public:
    // Installs a handler that collects every shown message; the destructor clears the handler, so
    // no message reaches an object that is gone.
    ShownMessages()
    {
        qx::SetDbErrorMessageHandler([this](qx::UStringView text) { texts.emplace_back(text); });
    }
    ~ShownMessages() { qx::SetDbErrorMessageHandler(nullptr); }
    std::vector<UString> texts;
};

// An embedded database with LOCKEVENT, a table with a generator and a quoted lower-case sequence;
// otherUser writes LOCKUSER rows, so that table must exist once the connection is made.
class ServerUtils_ : public ::testing::Test {
protected:
    void SetUp() override
    {
        fDb.Exec(
            {u"CREATE TABLE LOCKEVENT (APPID SMALLINT NOT NULL PRIMARY KEY, EVENTCOUNTER INTEGER, EVENTTYPE "
             u"SMALLINT, USERID INTEGER)",
             u"CREATE TABLE ADAT (ID INTEGER, NEV VARCHAR(10))", u"CREATE GENERATOR GEN_ADAT",
             u"CREATE SEQUENCE \"gen_kis\""});
        fCon = MakeConnection(fDb);
        fCon->SetConnected(true);
        // The cast gives null for another kind of server utilities, and the ASSERT then stops the
        // test before any use.
        utils = dynamic_cast<qx::TqxFbServerUtils*>(fCon->ServerUtils());
        ASSERT_NE(utils, nullptr);
    }
    void TearDown() override { fCon->SetConnected(false); }

    // Writes application 7's row as counter, event type and holding user; MATCHING (APPID) makes
    // repeated calls overwrite the one row.
    void setEvent(int counter, int type, int holder)
    {
        fDb.Exec({u"UPDATE OR INSERT INTO LOCKEVENT (APPID, EVENTCOUNTER, EVENTTYPE, USERID) VALUES (7, " +
                  qx::IntToStr(counter) + u", " + qx::IntToStr(type) + u", " + qx::IntToStr(holder) +
                  u") MATCHING (APPID)"});
    }
    // Reads application 7's row as "counter/type/user", for example "1/3/" followed by the own
    // lock user id.
    UString event() const
    {
        return QueryText(fDb,
                         u"SELECT EVENTCOUNTER || '/' || EVENTTYPE || '/' || USERID FROM LOCKEVENT WHERE "
                         u"APPID = 7");
    }
    // Another user of application `app` registered under `id` on `computer`.
    void otherUser(int id, int app, const UString& computer)
    {
        fDb.Exec({u"INSERT INTO LOCKUSER (USERID, USERNAME, APPID) VALUES (" + qx::IntToStr(id) + u", '" + computer +
                  u"', " + qx::IntToStr(app) + u")"});
    }
    // The connection's own lock user id as text, to compare with the USERID column.
    UString own() const { return qx::IntToStr(fCon->lockUserId()); }

    FirebirdTestDb fDb;
    std::unique_ptr<qx::TqxConnection> fCon;
    qx::TqxFbServerUtils* utils = nullptr;
};

TEST_F(ServerUtils_, ShareAndExclusiveEvents)
{
    ShownMessages shown;
    setEvent(0, 0, 0);
    EXPECT_TRUE(utils->LockAppEvent(0, 55));  // a share, whatever the counter argument
    EXPECT_EQ(event(), u"1/0/0");
    // Exclusive event 3 is granted only when the counter argument equals the row's counter: here
    // the counter is 1, so 0 is refused and 1 on the next line succeeds.
    EXPECT_FALSE(utils->LockAppEvent(3, 0));  // the counter no longer matches
    EXPECT_TRUE(utils->LockAppEvent(3, 1));
    EXPECT_EQ(event(), u"1/3/" + own());
    EXPECT_TRUE(utils->IsAppLocked(-1, true) == false);
    // Releasing the exclusive event clears type and user but keeps the counter at 1; releasing the
    // share then brings the counter down to 0.
    utils->UnLockAppEvent(3);
    EXPECT_EQ(event(), u"1/0/0");
    utils->UnLockAppEvent(0);
    EXPECT_EQ(event(), u"0/0/0");
    EXPECT_FALSE(utils->LockAppEvent(-1, 0));  // a negative event is never granted
    // One message from the refusal with the wrong counter, one from the negative event.
    ASSERT_EQ(shown.texts.size(), 2u);
    EXPECT_EQ(shown.texts[0], U("Adat zárolva. Felhasználó(k): . Próbálja meg később!"));
}

TEST_F(ServerUtils_, RefusalsNameTheOtherUsers)
{
    ShownMessages shown;
    otherUser(11, 7, u"GEP-A");
    otherUser(12, 7, u"GEP-B");
    otherUser(13, 8, u"GEP-C");
    // Event 2 held by user 11 refuses a share; the message lists GEP-A and GEP-B, the users of
    // application 7, and leaves out GEP-C of application 8.
    setEvent(0, 2, 11);
    EXPECT_FALSE(utils->LockAppEvent(0, 0));
    // A counter of 2 refuses the exclusive event with the message whose user list is empty.
    setEvent(2, 0, 0);
    EXPECT_FALSE(utils->LockAppEvent(3, 0));
    // Event 1 held by user 12 names only GEP-B, while event 3 held by user 11 below names both
    // users of application 7.
    setEvent(0, 1, 12);
    EXPECT_FALSE(utils->LockAppEvent(1, 0));
    setEvent(0, 3, 11);
    EXPECT_FALSE(utils->LockAppEvent(0, 0));
    setEvent(0, 9, 11);
    EXPECT_FALSE(utils->LockAppEvent(0, 0));  // an unknown event: no message
    EXPECT_EQ(shown.texts,
              (std::vector<UString>{
                  U("Adat zárolva. Jelenleg nyitást futtat GEP-A,GEP-B felhasználó. Próbálja meg később!"),
                  U("Adat zárolva. Felhasználó(k): . Próbálja meg később!"),
                  U("Adat zárolva. Jelenleg ellenőrzést futtat GEP-B felhasználó. Próbálja meg később!"),
                  U("Adat zárolva. Jelenleg feladást futtat GEP-A,GEP-B felhasználó . Próbálja meg később!"),
              }));
    EXPECT_EQ(event(), u"0/9/11");  // refusals change nothing
}

TEST_F(ServerUtils_, NoEventRowIsNeverGranted)
{
    ShownMessages shown;
    // Application 7 has no LOCKEVENT row: nothing can be held, so two users
    // cannot both believe they hold the exclusive event.
    EXPECT_FALSE(utils->LockAppEvent(3, 0));
    EXPECT_FALSE(utils->LockAppEvent(0, 0));
    // Both refusals show the same failed-update message.
    EXPECT_EQ(shown.texts, (std::vector<UString>(2, u"Sikertelen LOCKEVENT update!")));
    try {
        utils->UnLockAppEvent(0);
        FAIL() << "released an event without a row";
    } catch (const qx::Exception& e) {
        EXPECT_EQ(e.Message(), u"Sikertelen LOCKEVENT update!");
    }
    // Neither the refusals nor the failed release inserted a row or left a transaction open.
    EXPECT_EQ(QueryInt(fDb, u"SELECT COUNT(*) FROM LOCKEVENT"), 0);
    EXPECT_FALSE(fCon->InTransaction());
}

TEST_F(ServerUtils_, ReleaseErrors)
{
    struct Case {
        int counter, type, eventId;
        const char16_t* error;
        const char16_t* after;
    } cases[] = {
        {0, 0, 0, u"EventCounter alulcsordult!", u"0/0/5"},
        {2, 3, 0, u"Elt\u00e9r\u0151 EventType!", u"2/3/5"},
        {2, 0, 3, u"Elt\u00e9r\u0151 EventType!", u"2/0/5"},
    };
    // Releasing event 0 with counter 0 underflows; releasing an event other than the one stored is
    // refused; each time the row stays as written, user 5 included.
    for (const auto& c : cases) {
        setEvent(c.counter, c.type, 5);
        try {
            utils->UnLockAppEvent(static_cast<std::int16_t>(c.eventId));
            ADD_FAILURE() << "no error for " << c.eventId;
        } catch (const qx::Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        EXPECT_EQ(event(), c.after);
        EXPECT_FALSE(fCon->InTransaction());
    }
}

TEST_F(ServerUtils_, OwnRowNeverLocksTheApplication)
{
    ShownMessages shown;
    // Only this connection is registered (application 7).
    EXPECT_FALSE(utils->IsAppLocked(-1, false));
    EXPECT_FALSE(utils->IsAppLocked(7, false));  // the own row does not count under OtherApp either
    otherUser(21, 8, u"MASIK");
    EXPECT_FALSE(utils->IsAppLocked(-1, false));
    EXPECT_TRUE(utils->IsAppLocked(8, true));
    EXPECT_TRUE(shown.texts.empty());
    EXPECT_TRUE(utils->IsAppLocked(8, false));
    ASSERT_EQ(shown.texts.size(), 1u);
    EXPECT_TRUE(
        shown.texts[0].starts_with(U("A funkció futtatásakor csak egy felhasználó használhatja az "
                                     "alkalmazást. \r\rAz adatokat másik felhasználó zárolta, ismételje meg "
                                     "később!\r\r")));
    EXPECT_TRUE(shown.texts[0].ends_with(U("Felhasználó: MASIK  Alkalmazás: ") + utils->GetApp(8) + u"\r"));
}

TEST_F(ServerUtils_, UserCountDeletesNoRegistration)
{
    otherUser(31, 7, u"ELO-1");
    otherUser(32, 3, u"ELO-2");
    // The own registration plus the two inserted users, whatever their application; counting
    // deletes no row.
    EXPECT_EQ(utils->UserCount(), 3);
    EXPECT_EQ(QueryInt(fDb, u"SELECT COUNT(*) FROM LOCKUSER"), 3);
}

TEST_F(ServerUtils_, GeneratorSetters)
{
    qx::TqxDbStructureInfo& info = *fCon->DbStructureInfo();
    // A value beyond 32 bits, 1234567890123, must survive unchanged.
    utils->setGeneratorToValue(u"GEN_ADAT", 1234567890123LL);
    EXPECT_EQ(info.getGeneratorValue(u"GEN_ADAT", 0), 1234567890123LL);
    // An empty table has no maximum: the generator starts from 0.
    utils->setGeneratorToFieldMaxValue(u"ADAT", u"ID", u"GEN_ADAT");
    EXPECT_EQ(info.getGeneratorValue(u"GEN_ADAT", -1), 0);
    fDb.Exec({u"INSERT INTO ADAT VALUES (17, 'a')", u"INSERT INTO ADAT VALUES (4, 'b')"});
    // The largest of 17 and 4 is 17, written into the quoted lower-case sequence.
    utils->setGeneratorToFieldMaxValue(u"ADAT", u"ID", u"\"gen_kis\"");
    EXPECT_EQ(info.getGeneratorValue(u"\"gen_kis\"", -1), 17);

    // Names that are no identifier never reach a statement.
    struct Case {
        const char16_t *table, *field, *generator;
    } hostile[] = {
        {u"ADAT", u"ID", u"GEN_ADAT TO 5; --"},
        {u"ADAT", u"ID) from ADAT union select max(ID", u"GEN_ADAT"},
        {u"ADAT where 1=0", u"ID", u"GEN_ADAT"},
        {u"ADAT", u"ID", u""},
    };
    for (const auto& h : hostile)
        EXPECT_THROW(utils->setGeneratorToFieldMaxValue(h.table, h.field, h.generator), qx::Exception);
    EXPECT_THROW(utils->setGeneratorToValue(u"GEN_ADAT TO 1; drop table ADAT", 1), qx::Exception);
    // GEN_ADAT is still 0, so none of the rejected calls changed it, the one whose name included
    // "TO 5" among them.
    EXPECT_EQ(info.getGeneratorValue(u"GEN_ADAT", -1), 0);
    // A server error passes on.
    EXPECT_THROW(utils->setGeneratorToValue(u"GEN_NINCS", 1), std::exception);
}

TEST_F(ServerUtils_, ServerClockAndVersion)
{
    qx::TDateTime now{};
    // The server's date is read before and after GetServerNow, so a date change between the two
    // reads still leaves a matching value.
    const auto serverToday = qx_test::ReadAround(
        [this] { return QueryText(fDb, u"SELECT CAST(CURRENT_DATE AS VARCHAR(10)) FROM RDB$DATABASE"); },
        [&] { now = utils->GetServerNow(); });
    EXPECT_THAT(qx::FormatDateTime(u"yyyy-mm-dd", now), ::testing::AnyOf(serverToday.before, serverToday.after));
    EXPECT_EQ(utils->getServerVersionStr(), u"2.1 or above");
    EXPECT_TRUE(utils->HasMonitoringTables(true));
    // Embedded, alone: nobody else is attached, and nothing stands in the way.
    EXPECT_FALSE(utils->IsThereAnyOtherAttachments());
    EXPECT_EQ(utils->GetOtherAttachmentsString(true), u"");
    EXPECT_TRUE(utils->IsProgramAttachmentExclusive(u"2026", -1));
}

TEST_F(ServerUtils_, MonitoringOnAnUnconnectedDatabaseRaises)
{
    fCon->SetConnected(false);
    // Utilities built directly on a disconnected connection must throw, with a message ending in
    // the fixed text, rather than answer.
    qx::TqxFbServerUtils unconnected(fCon.get());
    try {
        unconnected.IsThereAnyOtherAttachments();
        FAIL();
    } catch (const qx::Exception& e) {
        EXPECT_TRUE(e.Message().ends_with(U(" adatbázishoz nincs kapcsolódás")));
    }
}

}  // namespace
