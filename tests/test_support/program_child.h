// A built program run as a child process: standard input and standard error
// through pipes, a current directory and environment changes of its own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support/child_process.h"

class ProgramChild {
public:
    // `env`: name and value pairs set in the child; a null value unsets the name.
    ProgramChild(const std::string& exe, std::vector<std::string> args, const std::string& cwd,
                 const std::vector<std::pair<std::string, const char*>>& env = {})
        : fChild(setup(exe, std::move(args), cwd, env))
    {}

    pid_t Pid() const { return fChild.Pid(); }
    void Write(const std::string& text) { fChild.Write(text); }
    void CloseInput() { fChild.CloseInput(); }
    // Reads standard output and error (one pipe, in the order written) until
    // they hold `text`; false when they end first.
    bool ReadUntil(const std::string& text) { return fChild.ReadOutputUntil(text); }
    // Closes the input, reads the rest of the output and returns the exit
    // code (128 + the signal number when a signal ended the program).
    int Finish()
    {
        fChild.Wait();
        return fChild.ShellExitCode();
    }
    const std::string& Output() const { return fChild.OutputSoFar(); }

private:
    static qx_test::ChildSetup setup(const std::string& exe, std::vector<std::string> args, const std::string& cwd,
                                     const std::vector<std::pair<std::string, const char*>>& env)
    {
        qx_test::ChildSetup s;
        s.program = exe;
        s.args = std::move(args);
        s.cwd = cwd;
        for (const auto& [name, value] : env)
            s.env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        s.in = qx_test::ChildStream::Pipe;
        s.out = qx_test::ChildStream::Pipe;
        s.err = qx_test::ChildStream::AsOutput;
        s.stopSignal = SIGKILL;
        return s;
    }

    qx_test::ChildProcess fChild;
};
