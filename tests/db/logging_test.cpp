// Operation logging switched on by marker files beside the program, and the
// activity listener fed by the statements.
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "diag/activation_listener.h"
#include "platform/files.h"

using namespace qx;
using qx_test::FirebirdTestDb;
using qx_test::MakeConnection;

namespace {

// Creates marker files beside the test program and removes them, and every
// log the connection wrote there, at the end.
class MarkerFiles {
public:
    // Each marker is an empty file named after the test program with its extension replaced. Every
    // file is recorded for deletion in the destructor.
    explicit MarkerFiles(std::initializer_list<const char16_t*> extensions)
    {
        for (auto ext : extensions) {
            const UString fn = TqxConnection::ReplaceExtension(ExeName(), ext);
            WriteFileBytes(fn, "");
            fFiles.push_back(fn);
        }
    }
    // Adds a file, such as a log the connection wrote, to the files the destructor deletes.
    void alsoRemove(const UString& fn) { fFiles.push_back(fn); }
    ~MarkerFiles()
    {
        for (const auto& f : fFiles) DeleteFile(f);
    }

private:
    std::vector<UString> fFiles;
};

std::size_t count(const UString& text, UStringView part)
{
    std::size_t n = 0;
    // Searching again from p + 1 also counts overlapping occurrences.
    for (auto p = text.find(part); p != UString::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

UString listenerText()
{
    // Gives an empty text when the global listener is not the list kind.
    auto* list = dynamic_cast<TActivationListenerToList*>(dbActivationListener.get());
    return list ? list->getStoredDataToText() : UString();
}

}  // namespace

TEST(Logging, ExtensionsAreReplacedAfterTheLastDelimiter)
{
    EXPECT_EQ(TqxConnection::ReplaceExtension(u"/opt/q/tarvelo", u".dbLog"), u"/opt/q/tarvelo.dbLog");
    // Only a dot after the last path delimiter counts as the extension, so the dot in "q.d" is
    // kept.
    EXPECT_EQ(TqxConnection::ReplaceExtension(u"/opt/q.d/tarvelo.exe", u".dbLog"), u"/opt/q.d/tarvelo.dbLog");
    EXPECT_EQ(TqxConnection::ReplaceExtension(u"C:\\Q.W\\x", u"_a.log"), u"C:\\Q.W\\x_a.log");
}

TEST(Logging, WithoutMarkersOrWithoutANameNothingIsSwitchedOn)
{
    FirebirdTestDb db;
    {
        auto c = MakeConnection(db, u"Quorvex");
        c->SetConnected(true);
        EXPECT_EQ(c->LogOperations(), qxDlmNone);
    }
    MarkerFiles markers({u".dbLog", u".dbLogDebug"});
    // A blank connection name switches nothing on, even with both markers present.
    auto c = MakeConnection(db, u"  ");
    c->SetConnected(true);
    EXPECT_EQ(c->LogOperations(), qxDlmNone);
}

TEST(Logging, ThePerformanceMarkerWritesTimedItemsAndDumpsTheListener)
{
    FirebirdTestDb db;
    MarkerFiles markers({u".dbLog"});
    auto c = MakeConnection(db, u"Quorvex");
    c->SetConnected(true);
    ASSERT_EQ(c->LogOperations(), qxDlmSqlPerformance);
    const UString logFile = c->LogFileName();
    markers.alsoRemove(logFile);
    const UString dump = TqxConnection::ReplaceExtension(logFile, u".dbActivationListener");
    markers.alsoRemove(dump);
    // The compared prefix has the program path's length plus nine characters: an underscore, the
    // connection name and a 2. Anything after it is not checked.
    EXPECT_EQ(Copy(logFile, 1, ExeName().size() + 9), ExeName() + u"_Quorvex2");

    TqxSQL q(c.get());
    q.SetName(u"QrS");
    q.setSqlText(u"select count(*) from LOCKUSER where USERID <> :ID");
    setParamAsInteger(q.ParamByName(u"ID"), 5);
    q.ExecQuery();
    q.Close();

    // The log is written in CP1250, so it is decoded from that code page before searching.
    const UString log = FromCp1250(ReadFileBytes(logFile));
    EXPECT_EQ(count(log, u"<logItem date=\""), 1u);
    EXPECT_NE(log.find(u"deltaMs=\""), UString::npos);
    EXPECT_NE(log.find(u"\"  deltaPerfCounter=\""), UString::npos);
    EXPECT_NE(log.find(u"Params.count = 1\r\nParams[0] = 5\r\nsql.text:\r\nselect count(*) from LOCKUSER"),
              UString::npos);
    EXPECT_NE(log.find(u"\r\n</logItem>\r\n"), UString::npos);
    EXPECT_NE(listenerText().find(u"QrS -> " + db.DatabasePath()), UString::npos);

    c->SetConnected(false);
    ASSERT_TRUE(FileExists(dump));
    // The listener is dumped to its file at the disconnect, as UTF-8 text.
    EXPECT_NE(FromUtf8(ReadFileBytes(dump)).find(u"where USERID <> :ID"), UString::npos);
}

TEST(Logging, TheDebugMarkerWinsAndWritesDebugItemsToo)
{
    FirebirdTestDb db;
    MarkerFiles markers({u".dbLog", u".dbLogDebug"});
    auto c = MakeConnection(db, u"Quorvex");
    c->SetConnected(true);
    ASSERT_EQ(c->LogOperations(), qxDlmSqlDebug);
    const UString logFile = c->LogFileName();
    markers.alsoRemove(logFile);
    markers.alsoRemove(TqxConnection::ReplaceExtension(logFile, u".dbActivationListener"));

    TqxSQL q(c.get());
    q.setSqlText(u"update LOCKUSER set APPID = 3 where USERID = 0");
    q.ExecQuery();
    const UString log = FromCp1250(ReadFileBytes(logFile));
    // One debug and one performance item for the command.
    EXPECT_EQ(count(log, u"<logItem date=\""), 2u);
    EXPECT_EQ(count(log, u"deltaMs=\""), 1u);
    EXPECT_EQ(count(log, u"update LOCKUSER set APPID = 3"), 2u);
}

TEST(Logging, ManualModeFeedsTheListenerAndWritesOnlyExplicitItems)
{
    FirebirdTestDb db;
    TempDir dir;
    auto c = MakeConnection(db, u"Quorvex");
    c->SetConnected(true);
    // The log file is set before the manual mode. Statements only feed the listener and create no
    // file; only logCheckPoint writes, with the open transaction stack listed under level 1.
    c->setLogFileName(dir.Path(u"manual.log"));
    c->SetLogOperations(qxDlmManual);

    TqxSQL q(c.get());
    q.setSqlText(u"select USERID from LOCKUSER where USERID = 424242");
    q.ExecQuery();
    q.Close();
    EXPECT_NE(listenerText().find(u"USERID = 424242"), UString::npos);
    EXPECT_FALSE(FileExists(dir.Path(u"manual.log")));

    c->startTransaction(u"kezdet");
    c->logCheckPoint(qxDlmManual, u"ellenorzes");
    c->commit();
    const UString log = FromCp1250(ReadFileBytes(dir.Path(u"manual.log")));
    EXPECT_NE(log.find(u">\r\nellenorzes\r\n</logItem>"), UString::npos);
    EXPECT_NE(log.find(u"TransactionLogStack:\r\n   =========================\r\n"), UString::npos);
    EXPECT_NE(log.find(u" (1) = kezdet\r\n"), UString::npos);
}
