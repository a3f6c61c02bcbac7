// The tarvelo program itself, run as a child process with the console
// window layer in a temporary current directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "test_support/temp_dir.h"

namespace {

class Child {
public:
    Child(const std::string& cwd, std::vector<std::string> args)
    {
        int in[2], err[2];
        if (::pipe(in) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
        std::string exe = std::string(TARVELO_BINARY_DIR) + "/bin/tarvelo";
        args.insert(args.begin(), exe);
        fPid = ::fork();
        if (fPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(err[1], 2);
            ::close(in[1]);
            ::close(err[0]);
            if (::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::setenv("TARVELO_UI", "console", 1);
            ::setenv("XDG_CONFIG_HOME", cwd.c_str(), 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(err[1]);
        fIn = in[1];
        fErr = err[0];
    }
    ~Child()
    {
        CloseInput();
        if (fErr >= 0) ::close(fErr);
        if (fPid > 0 && !fWaited) ::waitpid(fPid, nullptr, 0);
    }

    pid_t Pid() const { return fPid; }
    void CloseInput()
    {
        if (fIn >= 0) ::close(fIn);
        fIn = -1;
    }
    // Reads standard error until it holds `text` (or ends); true if found.
    bool ReadUntil(const std::string& text)
    {
        while (fOutput.find(text) == std::string::npos) {
            char buf[4096];
            ssize_t n = ::read(fErr, buf, sizeof buf);
            if (n <= 0) return false;
            fOutput.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Closes the input, reads the rest of the output and returns the exit code.
    int Finish()
    {
        CloseInput();
        ReadUntil(std::string(1, '\0'));
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fWaited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return fOutput; }

private:
    pid_t fPid = -1;
    int fIn = -1, fErr = -1;
    bool fWaited = false;
    std::string fOutput;
};

const std::string kFromRovaOnly = "[Hiba]\nA program csak az ROVA programból indítható!\n";
const std::string kWrongParams = "[Hiba]\nA program nem megfelő paraméterekkel lett indítva!\n";
const std::string kStaysOpen = "[Az ablak nyitva marad";

TEST(Program, WithoutArgumentsTellsItIsStartedByRova)
{
    TempDir dir;
    Child child(dir.Native(), {});
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_NE(child.Output().find(kFromRovaOnly), std::string::npos) << child.Output();
    EXPECT_EQ(child.Output().find("megfelő"), std::string::npos) << child.Output();
    EXPECT_EQ(child.Output().find(kStaysOpen), std::string::npos) << child.Output();
}

TEST(Program, WithTwoArgumentsTellsTheParametersAreWrong)
{
    TempDir dir;
    Child child(dir.Native(), {"/adat/user.fdb", "ROVA"});
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_NE(child.Output().find(kWrongParams), std::string::npos) << child.Output();
    EXPECT_EQ(child.Output().find("ROVA programból"), std::string::npos) << child.Output();
}

TEST(Program, DebugMarkerRunsOnAfterTheStartUpMessageAndWaitsForItsUser)
{
    TempDir dir;
    qx::WriteFileBytes(dir.Path(u"debugtv.txt"), "");
    Child child(dir.Native(), {});
    EXPECT_EQ(child.Finish(), 0);
    const std::string& out = child.Output();
    std::size_t message = out.find(kFromRovaOnly);
    std::size_t window = out.find("NAV üzemanyagár letöltő");
    std::size_t open = out.find(kStaysOpen);
    ASSERT_NE(message, std::string::npos) << out;
    ASSERT_NE(window, std::string::npos) << out;
    ASSERT_NE(open, std::string::npos) << out;
    EXPECT_LT(message, window);
    EXPECT_LT(window, open);
}

TEST(Program, PasswordIsNotReadableFromTheProcessList)
{
    TempDir dir;
    // In debug mode the window stays open, so the running process can be
    // looked at from outside.
    qx::WriteFileBytes(dir.Path(u"debugtv.txt"), "");
    Child child(dir.Native(), {"/adat/user.fdb", "ROVA", "Jelszo-8472", "dbszerver"});
    ASSERT_TRUE(child.ReadUntil(kStaysOpen)) << child.Output();
    std::string cmdline = qx::ReadFileBytes(qx::FromUtf8("/proc/" + std::to_string(child.Pid()) + "/cmdline"));
    EXPECT_EQ(cmdline.find("Jelszo-8472"), std::string::npos);
    EXPECT_NE(cmdline.find("ROVA"), std::string::npos);
    EXPECT_NE(cmdline.find("dbszerver"), std::string::npos);
    EXPECT_EQ(child.Finish(), 0);
}

}  // namespace
