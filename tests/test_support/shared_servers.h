// The shared Firebird 2.5, 4.0 and 5.0 servers of ../shared/firebird (its
// fb-server.sh), started by the test command (scripts/test.sh) when that
// folder exists beside the project. The command exports, per server,
//   TARVELO_FB25_PORT, TARVELO_FB25_PASSWORD (SYSDBA's), TARVELO_FB25_ISQL
// and the same with FB40 and FB50. A test that needs one skips itself with
// a plain message when it is not there (TARVELO_REQUIRE_SHARED_SERVER); the
// group's ctest entry counts such a run as not run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/fbclient/fbclient.h"
#include "test_support/run_command.h"

namespace qx_test {

struct SharedServer {
    std::string key;  // "25", "40" or "50"
    int port = 0;
    qx::UString password;  // SYSDBA's
    std::string isql;      // that version's own isql, ready to run

    int Major() const { return key == "25" ? 2 : key == "40" ? 4 : 5; }
    // "127.0.0.1/<port>:<path>"
    qx::UString DatabaseName(const qx::UString& path) const { return u"127.0.0.1/" + qx::IntToStr(port) + u":" + path; }
    // A SYSDBA connection with the given character set (not opened).
    void Apply(qx::TFbConnection& con, const qx::UString& path, const qx::UString& charset = u"WIN1250") const
    {
        con.SetDriverName(u"FB");
        con.Params().SetValue(u"Database", DatabaseName(path));
        con.Params().SetValue(u"User_Name", u"SYSDBA");
        con.Params().SetValue(u"Password", password);
        con.Params().SetValue(u"CharacterSet", charset);
        con.Params().SetValue(u"SQLDialect", u"3");
    }
    // Runs the server's own isql on the database as SYSDBA with `script` as
    // its input (-q -ch charset); answers its standard output and error.
    CommandResult Isql(const qx::UString& path, const std::string& script, const std::string& charset = "UTF8") const
    {
        return RunCommand(isql,
                          {"-q", "-ch", charset, "-user", "SYSDBA", "-password", qx::ToUtf8(password),
                           qx::ToUtf8(DatabaseName(path))},
                          script);
    }
};

inline std::optional<SharedServer> FindSharedServer(const std::string& key)
{
    auto env = [&](const char* what) {
        const char* v = std::getenv(("TARVELO_FB" + key + "_" + what).c_str());
        return std::string(v ? v : "");
    };
    SharedServer s;
    s.key = key;
    try {
        s.port = std::stoi(env("PORT"));
    } catch (...) {
        return std::nullopt;
    }
    s.password = qx::FromUtf8(env("PASSWORD"));
    s.isql = env("ISQL");
    return s;
}

// The message of a test skipped for want of a shared server.
inline std::string SharedServerMissing(const std::string& key)
{
    return "the shared Firebird " +
           std::string(key == "25"   ? "2.5"
                       : key == "40" ? "4.0"
                                     : "5.0") +
           " server is not running (TARVELO_FB" + key +
           "_PORT not set): the test command starts it when ../shared/firebird exists beside the project; "
           "this test did NOT run";
}

}  // namespace qx_test

// In a test body: `var` is the shared server of `key` ("25", "40", "50"), or
// the test is skipped with a plain message.
#define TARVELO_REQUIRE_SHARED_SERVER(var, key)                         \
    const auto var##Opt = ::qx_test::FindSharedServer(key);             \
    if (!var##Opt) GTEST_SKIP() << ::qx_test::SharedServerMissing(key); \
    const ::qx_test::SharedServer& var = *var##Opt
