#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/inifile.h"
#include "settings/firebird_server_type.h"
#include "settings/value_protection.h"
#include "test_support/temp_dir.h"

using namespace qx;

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

std::string readAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Runs the command with the given arguments and standard input.
Result RunTool(std::vector<std::string> args, const std::string& input = "")
{
    std::string exe = std::string(TARVELO_BINARY_DIR) + "/bin/qwin-settings";
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err)) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        std::vector<char*> argv{exe.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    }
    ::close(in[1]);
    Result r;
    r.out = readAll(out[0]);
    r.err = readAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(QwinSettingsToolTest, PasswordFromStandardInputRoundTrip)
{
    TempDir dir;
    std::string fn = dir.Native() + "/qwin2026.ini";
    Result set = RunTool({"set", fn, "Local InterBase", "PassWord", "-"}, "S3cret jelsz\xC3\xB3\n");
    ASSERT_EQ(set.code, 0) << set.err;
    std::string raw = ReadFileBytes(FromUtf8(fn));
    EXPECT_EQ(raw.find("S3cret"), std::string::npos);
    IniFile ini(FromUtf8(fn));
    EXPECT_EQ(UnprotectSettingText(ini.ReadString(u"Local InterBase", u"PassWord", u"")), U("S3cret jelszó"));

    Result get = RunTool({"get", fn, "local interbase", "password"});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(get.out, "S3cret jelsz\xC3\xB3\n");

    ASSERT_EQ(RunTool({"set", fn, "Local InterBase", "Path", "/var/q/"}).code, 0);
    ASSERT_EQ(RunTool({"set", fn, "Local InterBase", "UserName40", "ADMIN"}).code, 0);
    Result show = RunTool({"show", fn});
    EXPECT_EQ(show.code, 0);
    EXPECT_EQ(show.out, "[Local InterBase]\nPassWord=*****\nPath=/var/q/\nUserName40=*****\n");
    EXPECT_EQ(RunTool({"get", fn, "Local InterBase", "Path"}).out, "/var/q/\n");
}

TEST(QwinSettingsToolTest, ErrorsWriteNothing)
{
    TempDir dir;
    std::string fn = dir.Native() + "/q.ini";
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"show", fn}},
        {{"get", fn, "S", "k"}},
        {{"bogus"}},
        {{}},
        {{"set", fn, "S", "k=x", "v"}},
        {{"set", fn, "Local InterBase", "fbprior", "FB40"}},
    };
    for (const auto& c : cases) {
        Result r = RunTool(c.args);
        EXPECT_EQ(r.code, 2) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(FileExists(FromUtf8(fn)));
    }
    WriteFileBytes(FromUtf8(fn), "[S]\r\nk=v\r\n");
    EXPECT_EQ(RunTool({"get", fn, "T", "k"}).code, 2);
    EXPECT_EQ(RunTool({"get", fn, "S", "x"}).code, 2);
    EXPECT_EQ(RunTool({"set", fn, "S", "k", "-"}, "a\nb").code, 2);
    EXPECT_EQ(ReadFileBytes(FromUtf8(fn)), "[S]\r\nk=v\r\n");
}

TEST(QwinSettingsToolTest, Fb40Password)
{
    Result r = RunTool({"fb40-password"}, "titok\n");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out, ToUtf8(DeriveFb40Password(u"titok")) + "\n");
}
