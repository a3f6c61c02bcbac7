// Runs a program of the build as a child process with its own standard
// input, and hands back its exit code, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// `program` is a path; `input` becomes the child's standard input. The child
// inherits the environment (FIREBIRD_LOCK and the test server's variables).
inline CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                                const std::string& input = "")
{
    TempDir io;
    const std::string in = io.Native() + "/in", out = io.Native() + "/out", err = io.Native() + "/err";
    qx::WriteFileBytes(qx::FromUtf8(in), input);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fdIn = ::open(in.c_str(), O_RDONLY);
        const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0) ::_exit(127);
        ::dup2(fdIn, 0);
        ::dup2(fdOut, 1);
        ::dup2(fdErr, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CommandResult r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.out = qx::ReadFileBytes(qx::FromUtf8(out));
    r.err = qx::ReadFileBytes(qx::FromUtf8(err));
    return r;
}

}  // namespace qx_test

namespace qx_test {

// Several runs of a program at once: all are started before any is waited for.
inline std::vector<CommandResult> RunCommandsTogether(const std::string& program,
                                                     const std::vector<std::vector<std::string>>& argLists)
{
    struct Child {
        pid_t pid = -1;
        std::unique_ptr<TempDir> io;
    };
    std::vector<Child> children;
    for (const auto& args : argLists) {
        Child c;
        c.io = std::make_unique<TempDir>();
        const std::string out = c.io->Native() + "/out", err = c.io->Native() + "/err";
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        c.pid = ::fork();
        if (c.pid == 0) {
            const int fdIn = ::open("/dev/null", O_RDONLY);
            const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fdIn < 0 || fdOut < 0 || fdErr < 0) ::_exit(127);
            ::dup2(fdIn, 0);
            ::dup2(fdOut, 1);
            ::dup2(fdErr, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        children.push_back(std::move(c));
    }
    std::vector<CommandResult> results;
    for (auto& c : children) {
        CommandResult r;
        int status = 0;
        if (c.pid > 0 && ::waitpid(c.pid, &status, 0) == c.pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        r.out = qx::ReadFileBytes(qx::FromUtf8(c.io->Native() + "/out"));
        r.err = qx::ReadFileBytes(qx::FromUtf8(c.io->Native() + "/err"));
        results.push_back(std::move(r));
    }
    return results;
}

}  // namespace qx_test
