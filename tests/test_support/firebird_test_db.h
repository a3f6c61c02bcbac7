// Fresh Firebird databases for tests, made with the embedded engine.
//
// Embedded mode: a "Database" parameter that is a plain file path (no
// "host:" or "host/port:" in front) opens the file in-process. The client
// (libfbclient) walks the Providers of its firebird.conf -- the Debian
// default "Remote, Engine12, Loopback" -- and the Remote provider declines a
// path without a host, so Engine12 (libEngine12.so from the package
// firebird3.0-server-core) opens it. No server, no password check (the
// user name is taken as given), no extra configuration.
//
// The one thing the engine needs is a writable lock folder. Its default,
// /tmp/firebird, belongs to root (mode 0770): as any other user the first
// attach fails with "operating system directive access failed / Permission
// denied / /tmp/firebird/". PrepareEmbeddedFirebird() therefore points
// FIREBIRD_LOCK at a folder of the current user (unless FIREBIRD_LOCK is
// already set) before the client is first used; every fixture here calls it.
//
// A real server for the tests that need one: the test command runs
//   eval "$(scripts/fb-test-server.sh start)"   (Firebird 3 on 127.0.0.1, a free port)
//   ... tests ...
//   scripts/fb-test-server.sh stop
// which exports TARVELO_FB_SERVER_PORT, TARVELO_FB_SERVER_PASSWORD (SYSDBA)
// and TARVELO_FB_SERVER_DIR. FirebirdTestServer reads them; tests skip
// themselves (TARVELO_REQUIRE_FB_SERVER) when the port is not set. The server
// runs as root and can create database files in any test's temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fbclient/fbclient.h"
#include "test_support/temp_dir.h"

namespace qx_test {

// Points FIREBIRD_LOCK at "<temp>/tarvelo-fblock-<uid>" (made 0700 and owned
// by the current user) unless it is set. Safe to call any number of times;
// must run before the process's first Firebird call.
inline void PrepareEmbeddedFirebird()
{
    if (const char* set = std::getenv("FIREBIRD_LOCK"); set && *set) return;
    std::string dir =
        (std::filesystem::temp_directory_path() / ("tarvelo-fblock-" + std::to_string(::getuid()))).string();
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        // Someone else's folder (or a link) under that name: take a fresh one.
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelo-fblock-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a Firebird lock folder");
        dir = tmpl;
    }
    ::setenv("FIREBIRD_LOCK", dir.c_str(), 1);
}

// A new, empty database file in a temporary folder of its own (removed with
// the fixture): dialect 3, page size 8192, forced writes off, default
// character set and connection character set WIN1250 unless told otherwise.
class FirebirdTestDb {
public:
    explicit FirebirdTestDb(std::u16string_view charset = u"WIN1250", std::u16string_view fileName = u"test.fdb")
        : fCharset(charset)
    {
        PrepareEmbeddedFirebird();
        fPath = fDir.Path(fileName);
        qx::TFbConnection con;
        Apply(con);
        con.Params().SetValue(u"OpenMode", u"Create");
        con.Params().SetValue(u"PageSize", u"8192");
        con.Params().SetValue(u"ForcedWrites", u"False");  // a throw-away file: no waiting for the disk
        con.Open();
        con.Close();
    }

    // The database file (UTF-16 path) and its folder.
    const qx::UString& DatabasePath() const { return fPath; }
    const TempDir& Folder() const { return fDir; }
    static qx::UString UserName() { return u"SYSDBA"; }
    static qx::UString Password() { return u"masterkey"; }
    const qx::UString& Charset() const { return fCharset; }

    // Driver "FB" and the parameters Database, User_Name, Password,
    // CharacterSet and SQLDialect=3 (other entries stay).
    void Apply(qx::TFbConnection& con) const
    {
        con.SetDriverName(u"FB");
        con.Params().SetValue(u"Database", fPath);
        con.Params().SetValue(u"User_Name", UserName());
        con.Params().SetValue(u"Password", Password());
        con.Params().SetValue(u"CharacterSet", fCharset);
        con.Params().SetValue(u"SQLDialect", u"3");
    }

    // Runs statements one by one on a connection of its own, each committed.
    void Exec(std::initializer_list<std::u16string_view> statements) const
    {
        qx::TFbConnection con;
        Apply(con);
        con.Open();
        for (auto s : statements) con.ExecSQL(s);
        con.Close();
    }

private:
    TempDir fDir;
    qx::UString fCharset;
    qx::UString fPath;
};

// The first column of the first row of a query run on a connection of its
// own (so it sees only committed data); empty text without a row.
inline qx::UString QueryText(const FirebirdTestDb& db, qx::UStringView sql)
{
    qx::TFbConnection con;
    db.Apply(con);
    con.Open();
    qx::UString result;
    {
        qx::TFbQuery q(&con);
        q.SQL().SetText(sql);
        q.Open();
        if (!q.Eof()) result = q.Fields(0)->AsString();
        q.Close();
    }
    con.Close();
    return result;
}

// The real Firebird server started by scripts/fb-test-server.sh, when the
// environment names it.
struct FirebirdTestServer {
    // TARVELO_FB_SERVER_PORT, when set to a number.
    static std::optional<int> Port()
    {
        const char* p = std::getenv("TARVELO_FB_SERVER_PORT");
        if (!p || !*p) return std::nullopt;
        try {
            return std::stoi(p);
        } catch (...) {
            return std::nullopt;
        }
    }
    // TARVELO_FB_SERVER_PASSWORD, "masterkey" when not set.
    static qx::UString Password()
    {
        const char* p = std::getenv("TARVELO_FB_SERVER_PASSWORD");
        return qx::FromUtf8(p && *p ? p : "masterkey");
    }
    // "127.0.0.1/<port>:<path>" for a database file on this machine.
    static qx::UString DatabaseName(int port, const qx::UString& path)
    {
        return u"127.0.0.1/" + qx::IntToStr(port) + u":" + path;
    }
};

// In a test body: skips the test when no test server runs.
#define TARVELO_REQUIRE_FB_SERVER(portVar)                                                         \
    auto portVar##Opt = ::qx_test::FirebirdTestServer::Port();                                     \
    if (!portVar##Opt) GTEST_SKIP() << "no Firebird test server (TARVELO_FB_SERVER_PORT not set)"; \
    const int portVar = *portVar##Opt

}  // namespace qx_test
