// Database errors met after the connect reach the default error report with
// their own message and, on a line of their own, their reason in Hungarian:
// the program's window on an embedded database, a second real connection
// doing to the run what another program or the administrator would between
// the download and the storage, the user's clicks scripted.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/app_test_support.h"
#include "e2e_support.h"

using namespace qx;
using namespace qx_e2e;

namespace {

// The main window connecting to the test database (the settings file's
// connect has tests of its own); the page comes as the server sent it, and
// meanwhile `meanwhile` runs.
class InterruptedRunFrm : public TMainFrm {
public:
    InterruptedRunFrm(TApplication& app, const qx_test::FirebirdTestDb& db) : TMainFrm(app), fDb(db)
    {
        PauseMilliseconds = 0;
        // The lock of another program is not waited for long here.
        FuelTypeLockWaitMs = 300;
    }

    std::function<void()> meanwhile;

protected:
    bool ConnectDatabase() override
    {
        Quorvex->initConnection(QxDbFirebird, fDb.DatabasePath(), qx_test::FirebirdTestDb::UserName(),
                                qx_test::FirebirdTestDb::Password(), u"WIN1250", QxTrReadCommitted, nullptr);
        Quorvex->SetConnected(true);
        return true;
    }
    std::string GetPageBody(UStringView) override
    {
        if (meanwhile) meanwhile();
        return ReadFileBytes(FromUtf8(SourceFile("tests/app/data/classic_2026_new.html")));
    }

private:
    const qx_test::FirebirdTestDb& fDb;
};

class StorageErrorTest : public ::testing::Test {
protected:
    StorageErrorTest() : fCwd(fDir.Native())
    {
        SetHungarianFormatSettings();
        TFbConnection con;
        fDb.Apply(con);
        con.Open();
        ExecAll(con, DemoSchemaStatements());
        ExecAll(con, {u"INSERT INTO USERCNF (NEV, ADAT) VALUES ('TarveloNavLink', 'http://127.0.0.1:9/arak.html')"});
        con.Close();
        fOther.emplace();
        fDb.Apply(*fOther);
        fOther->Open();
    }

    // The run as ROVA starts it; the error reports it showed.
    std::vector<UString> Run(const std::function<void()>& meanwhile, int& exitCode)
    {
        auto* user = new qx::testing::ScriptedUser;
        TApplication app{std::unique_ptr<TWindowBackend>(user)};
        app.Title = U("NAV üzemanyagár netupdate");
        {
            InterruptedRunFrm frm(app, fDb);
            frm.meanwhile = meanwhile;
            qx::testing::CommandLineGuard cl({qx::ToUtf8(fDb.DatabasePath()), "ROVA", "x"});
            app.CreateForm(frm);
            app.Run(frm);
        }
        exitCode = app.ExitCode;
        return user->errorReports;
    }

    int StoredRows()
    {
        // A transaction of its own: the one the case may hold sees its own.
        TFbConnection con;
        fDb.Apply(con);
        con.Open();
        const int n = CountOf(con, u"SELECT COUNT(*) FROM UZAAR");
        con.Close();
        return n;
    }

    qx_test::FirebirdTestDb fDb;
    TempDir fDir;
    CurrentDirGuard fCwd;
    // The other program's (or the administrator's) connection.
    std::optional<TFbConnection> fOther;
};

}  // namespace

TEST_F(StorageErrorTest, TheReportKeepsTheErrorsMessageAndAddsItsReason)
{
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        const char* message;  // a part of the server's own text
        const char* reason;   // the last line; none when the server's text is all
    };
    std::optional<TFbTransaction> held;
    const Case cases[] = {
        {"another program holds the fuel type's row",
         [&] {
             held.emplace(&*fOther);
             held->StartTransaction();
             TFbQuery q(&*fOther);
             q.SetTransaction(&*held);
             q.SQL().SetText(u"SELECT UZAID FROM UZA WHERE UZAID = 1 WITH LOCK");
             q.Open();
             q.Close();
         },
         "deadlock", "Az adatokat egy másik program éppen módosítja (zárolási ütközés); próbálja újra később."},
        {"the administrator ends the run's connection",
         [&] {
             fOther->ExecSQL(
                 u"DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                 u"AND MON$SYSTEM_FLAG = 0");
         },
         "connection shutdown", "Megszakadt a kapcsolat az adatbázis-kiszolgálóval."},
        {"a column the storage writes is gone", [&] { fOther->ExecSQL(u"ALTER TABLE UZAAR DROP MEGJ"); },
         "Column unknown", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int exitCode = -1;
        const std::vector<UString> reports = Run(c.meanwhile, exitCode);
        EXPECT_EQ(exitCode, 0);
        ASSERT_EQ(reports.size(), 1u);
        const UString& report = reports[0];
        EXPECT_EQ(report.rfind(U("NAV üzemanyagár netupdate|"), 0), 0u) << ToUtf8(report);
        EXPECT_NE(report.find(U(c.message)), UString::npos) << ToUtf8(report);
        if (c.reason) {
            // The reason first (after the report's title), then what to do;
            // the server's text alone on the last line.
            EXPECT_EQ(report.find(U("|") + U(c.reason) + u"\r\n"), report.find(u"|")) << ToUtf8(report);
            EXPECT_NE(report.find(U("\r\nTeendő: ")), UString::npos) << ToUtf8(report);
            const UString last = report.substr(report.rfind(u"\r\n") + 2);
            EXPECT_EQ(last.rfind(U("Technikai részletek: "), 0), 0u) << ToUtf8(report);
            EXPECT_NE(last.find(U(c.message)), UString::npos) << ToUtf8(report);
        } else {
            EXPECT_EQ(report.find(U("Az adat")), UString::npos) << ToUtf8(report);
            EXPECT_EQ(report.find(U("Megszakadt")), UString::npos) << ToUtf8(report);
        }
        if (held) {
            held->Rollback();
            held.reset();
        }
        // Nothing of the failed step stayed.
        EXPECT_EQ(StoredRows(), 0);
    }
}
