// Runs a program of the build as a child process with its own standard
// input, and hands back its exit code, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "test_support/temp_dir.h"

namespace qx_test {

struct CommandResult {
    int exitCode = -1;  // -1: killed by a signal or not started
    std::string out;
    std::string err;
};

// One run: its files for standard input, output and error, and its process.
// The child inherits the environment (FIREBIRD_LOCK and the test server's
// variables).
// Who a child runs as: by default the test's own user; otherwise (the test
// runs as root) that user and group, with no supplementary groups.
struct RunAs {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    bool Other() const { return uid != static_cast<uid_t>(-1); }
};

class CommandRun {
public:
    CommandRun(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               RunAs as = {})
    {
        qx::WriteFileBytes(qx::FromUtf8(path("in")), input);
        // Everything the child needs is made before the fork.
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string in = path("in"), out = path("out"), err = path("err");
        fPid = ::fork();
        if (fPid == 0) {
            const int fdIn = ::open(in.c_str(), O_RDONLY);
            const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fdIn < 0 || fdOut < 0 || fdErr < 0) ::_exit(127);
            ::dup2(fdIn, 0);
            ::dup2(fdOut, 1);
            ::dup2(fdErr, 2);
            if (as.Other() && (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0))
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;

    // Waits for the end of the run.
    CommandResult Finish()
    {
        CommandResult r;
        int status = 0;
        if (fPid > 0 && ::waitpid(fPid, &status, 0) == fPid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        fPid = -1;
        if (std::filesystem::exists(path("out"))) r.out = qx::ReadFileBytes(qx::FromUtf8(path("out")));
        if (std::filesystem::exists(path("err"))) r.err = qx::ReadFileBytes(qx::FromUtf8(path("err")));
        return r;
    }
    ~CommandRun()
    {
        if (fPid > 0) ::waitpid(fPid, nullptr, 0);
    }

private:
    std::string path(const char* name) const { return fDir.Native() + "/" + name; }

    TempDir fDir;
    pid_t fPid = -1;
};

// `program` is a path; `input` becomes the child's standard input.
inline CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                                const std::string& input = "")
{
    return CommandRun(program, args, input).Finish();
}

// The same as another user (see RunAs).
inline CommandResult RunCommandAs(RunAs as, const std::string& program, const std::vector<std::string>& args,
                                  const std::string& input = "")
{
    return CommandRun(program, args, input, as).Finish();
}

// Several runs of a program at once: all are started before any is waited for.
inline std::vector<CommandResult> RunCommandsTogether(const std::string& program,
                                                     const std::vector<std::vector<std::string>>& argLists)
{
    std::vector<std::unique_ptr<CommandRun>> runs;
    for (const auto& args : argLists) runs.push_back(std::make_unique<CommandRun>(program, args, ""));
    std::vector<CommandResult> results;
    for (auto& run : runs) results.push_back(run->Finish());
    return results;
}

}  // namespace qx_test
