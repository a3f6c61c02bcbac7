// Runs a program of the build as a child process with its own standard
// input, and hands back its exit code, standard output and standard error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support/child_process.h"

namespace qx_test {

struct CommandResult {
    int exitCode = -1;  // -1: killed by a signal or not started
    std::string out;
    std::string err;
};

// One run: its standard input from text, its output and error into files.
// The child inherits the environment (FIREBIRD_LOCK and the test server's
// variables).
class CommandRun {
public:
    CommandRun(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               RunAs as = {}, std::vector<std::pair<std::string, std::optional<std::string>>> env = {})
        : fChild(setup(program, args, input, as, std::move(env)))
    {}

    // Waits for the end of the run.
    CommandResult Finish()
    {
        fChild.Wait();
        return {fChild.ExitCode(), fChild.OutText(), fChild.ErrText()};
    }

private:
    static ChildSetup setup(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                            RunAs as, std::vector<std::pair<std::string, std::optional<std::string>>> env)
    {
        ChildSetup s;
        s.program = program;
        s.args = args;
        s.env = std::move(env);
        s.as = as;
        s.input = input;
        s.stopSignal = 0;  // a run still going is waited for
        return s;
    }

    ChildProcess fChild;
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
