// The one way the tests start a program as a child process: its arguments,
// environment changes, current folder, user, and where each standard
// stream goes (a file made from text, a file to read afterwards, a pipe the
// test talks through, or the test's own); descriptors the child keeps;
// what the end of the test does to a child still running.
//
// Everything the child needs is made before the fork: other threads of the
// test (a loopback server) may hold locks then.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace qx_test {

// Who a child runs as: by default the test's own user; otherwise (the test
// runs as root) that user and group, with no supplementary groups.
struct RunAs {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    bool Other() const { return uid != static_cast<uid_t>(-1); }
};

enum class ChildStream {
    Inherit,   // the test's own
    File,      // input: a file holding `input`; output: a file read by OutText/ErrText
    Pipe,      // the test writes (Write) or reads (Read, ReadUntil)
    AsOutput,  // standard error only: wherever standard output goes
    Closed,    // not open at all in the child (as a host may start it)
};

struct ChildSetup {
    std::string program;  // a path, or with searchPath a name looked up in PATH
    std::vector<std::string> args;
    bool searchPath = false;
    std::string cwd;  // empty: the test's current folder
    // Environment changes: a value sets the name, no value removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    RunAs as;
    ChildStream in = ChildStream::File;
    std::string input;  // the content of the input file
    ChildStream out = ChildStream::File;
    ChildStream err = ChildStream::File;
    // Descriptors the child gets as they are (not closed on exec).
    std::vector<int> keepFds;
    // A child still running when the object goes: its input is closed, it
    // gets this signal (0: none) and is waited for.
    int stopSignal = SIGKILL;
};

class ChildProcess {
public:
    explicit ChildProcess(ChildSetup setup) : fSetup(std::move(setup))
    {
        // Files and pipes.
        int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
        if (fSetup.in == ChildStream::File) qx::WriteFileBytes(qx::FromUtf8(path("in")), fSetup.input);
        if ((fSetup.in == ChildStream::Pipe && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
            (fSetup.out == ChildStream::Pipe && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
            (fSetup.err == ChildStream::Pipe && ::pipe2(errPipe, O_CLOEXEC) != 0))
            throw std::runtime_error("child process: pipe");
        const std::string in = path("in"), out = path("out"), err = path("err");

        std::vector<std::string> all = {fSetup.program};
        all.insert(all.end(), fSetup.args.begin(), fSetup.args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry = *e;
            bool changed = false;
            for (const auto& change : fSetup.env) changed = changed || entry.starts_with(change.first + "=");
            if (!changed) envText.emplace_back(entry);
        }
        for (const auto& [name, value] : fSetup.env)
            if (value) envText.push_back(name + "=" + *value);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        const ChildSetup& s = fSetup;

        fPid = ::fork();
        if (fPid < 0) throw std::runtime_error("child process: fork");
        if (fPid == 0) {
            // Only async-signal-safe calls from here on.
            auto openOrDie = [](const std::string& p, int flags) {
                const int fd = ::open(p.c_str(), flags, 0600);
                if (fd < 0) ::_exit(127);
                return fd;
            };
            if (s.in == ChildStream::File) ::dup2(openOrDie(in, O_RDONLY), 0);
            if (s.in == ChildStream::Pipe) ::dup2(inPipe[0], 0);
            if (s.out == ChildStream::File) ::dup2(openOrDie(out, O_WRONLY | O_CREAT | O_TRUNC), 1);
            if (s.out == ChildStream::Pipe) ::dup2(outPipe[1], 1);
            if (s.err == ChildStream::File) ::dup2(openOrDie(err, O_WRONLY | O_CREAT | O_TRUNC), 2);
            if (s.err == ChildStream::Pipe) ::dup2(errPipe[1], 2);
            if (s.err == ChildStream::AsOutput) ::dup2(1, 2);
            // Closed last: the descriptors opened above must not take their numbers.
            if (s.in == ChildStream::Closed) ::close(0);
            if (s.out == ChildStream::Closed) ::close(1);
            if (s.err == ChildStream::Closed) ::close(2);
            for (int fd : s.keepFds) ::fcntl(fd, F_SETFD, 0);
            if (!s.cwd.empty() && ::chdir(s.cwd.c_str()) != 0) ::_exit(127);
            if (s.as.Other() && (::setgroups(0, nullptr) != 0 || ::setgid(s.as.gid) != 0 || ::setuid(s.as.uid) != 0))
                ::_exit(126);
            if (s.searchPath)
                ::execvpe(argv[0], argv.data(), envp.data());
            else
                ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        for (int fd : {inPipe[0], outPipe[1], errPipe[1]})
            if (fd >= 0) ::close(fd);
        fIn = inPipe[1];
        fOut = outPipe[0];
        fErr = errPipe[0];
    }
    ~ChildProcess()
    {
        CloseInput();
        if (fPid > 0 && !fWaited) {
            if (fSetup.stopSignal != 0) ::kill(fPid, fSetup.stopSignal);
            ::waitpid(fPid, nullptr, 0);
        }
        for (int fd : {fOut, fErr})
            if (fd >= 0) ::close(fd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return fPid; }

    // Standard input through its pipe; a child that went away closes it.
    void Write(std::string_view text)
    {
        if (fIn >= 0 && ::write(fIn, text.data(), text.size()) != static_cast<ssize_t>(text.size())) CloseInput();
    }
    void CloseInput()
    {
        if (fIn >= 0) ::close(fIn);
        fIn = -1;
    }

    // What arrived on the output (ChildStream::Pipe) or error pipe so far.
    const std::string& OutputSoFar() const { return fOutText; }
    const std::string& ErrorsSoFar() const { return fErrText; }
    // Reads the pipe of standard output (or error) until what arrived holds
    // `text`; false when the pipe ends or `limit` passes first.
    bool ReadOutputUntil(std::string_view text, std::chrono::milliseconds limit = std::chrono::hours(1))
    {
        return readUntil(fOut, fOutText, text, limit);
    }
    bool ReadErrorsUntil(std::string_view text, std::chrono::milliseconds limit = std::chrono::hours(1))
    {
        return readUntil(fErr, fErrText, text, limit);
    }

    // Closes the input, reads the pipes to their end and waits for the end
    // of the child: its wait status.
    int Wait()
    {
        CloseInput();
        drain();
        if (!fWaited && fPid > 0 && ::waitpid(fPid, &fStatus, 0) != fPid) fStatus = -1;
        fWaited = true;
        return fStatus;
    }
    // Waits at most `limit` for the end of the child, reading its pipes
    // meanwhile (its input stays as it is): true when it ended (as Wait, its
    // status kept), false when it still runs.
    bool WaitFor(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!fWaited) {
            if (fPid > 0 && ::waitpid(fPid, &fStatus, WNOHANG) == fPid) {
                fWaited = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            for (auto [fd, text] : {std::pair{&fOut, &fOutText}, std::pair{&fErr, &fErrText}}) {
                if (*fd < 0) continue;
                pollfd p{*fd, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0) continue;
                char buf[4096];
                const ssize_t n = ::read(*fd, buf, sizeof buf);
                if (n > 0) text->append(buf, static_cast<std::size_t>(n));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        drain();
        return true;
    }
    // After Wait: the exit code, -1 when a signal ended it.
    int ExitCode() const { return fStatus != -1 && WIFEXITED(fStatus) ? WEXITSTATUS(fStatus) : -1; }
    // After Wait: the exit code, or 128 + the signal that ended it.
    int ShellExitCode() const
    {
        if (fStatus != -1 && WIFSIGNALED(fStatus)) return 128 + WTERMSIG(fStatus);
        return ExitCode();
    }

    // Standard output and error: the files (ChildStream::File) or what the
    // pipes gave.
    std::string OutText() const { return fSetup.out == ChildStream::File ? fileText("out") : fOutText; }
    std::string ErrText() const { return fSetup.err == ChildStream::File ? fileText("err") : fErrText; }

private:
    std::string path(const char* name) const { return fDir.Native() + "/" + name; }
    std::string fileText(const char* name) const
    {
        return std::filesystem::exists(path(name)) ? qx::ReadFileBytes(qx::FromUtf8(path(name))) : std::string();
    }
    // Reads both pipes to their ends, together (a child may fill either).
    void drain()
    {
        bool outOpen = fOut >= 0, errOpen = fErr >= 0;
        while (outOpen || errOpen) {
            pollfd p[2] = {{outOpen ? fOut : -1, POLLIN, 0}, {errOpen ? fErr : -1, POLLIN, 0}};
            if (::poll(p, 2, 1000) <= 0) continue;
            char buf[4096];
            if (outOpen && p[0].revents) {
                const ssize_t n = ::read(fOut, buf, sizeof buf);
                if (n > 0)
                    fOutText.append(buf, static_cast<std::size_t>(n));
                else
                    outOpen = false;
            }
            if (errOpen && p[1].revents) {
                const ssize_t n = ::read(fErr, buf, sizeof buf);
                if (n > 0)
                    fErrText.append(buf, static_cast<std::size_t>(n));
                else
                    errOpen = false;
            }
        }
    }
    static bool readUntil(int fd, std::string& seen, std::string_view text, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.empty() || seen.find(text) == std::string::npos) {
            if (fd < 0) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    ChildSetup fSetup;
    TempDir fDir;
    pid_t fPid = -1;
    int fIn = -1, fOut = -1, fErr = -1;
    bool fWaited = false;
    int fStatus = -1;
    std::string fOutText, fErrText;  // what the pipes gave
};

// Runs `body` in a forked copy of the test (no new program) as that user:
// the value `body` returns is the exit code given back; -1 when the copy did
// not start, could not become that user (126) or a signal ended it.
inline int RunInChild(RunAs as, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (as.Other() && (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0))
            ::_exit(126);
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 125;  // an exception the body let through
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace qx_test
