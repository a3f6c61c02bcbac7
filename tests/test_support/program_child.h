// A built program run as a child process: standard input and standard error
// through pipes, a current directory and environment changes of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

class ProgramChild {
public:
    // `env`: name and value pairs set in the child; a null value unsets the name.
    ProgramChild(const std::string& exe, std::vector<std::string> args, const std::string& cwd,
                 const std::vector<std::pair<std::string, const char*>>& env = {})
    {
        int in[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Everything the child needs is made before the fork (other threads
        // of the test may hold locks then).
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& change : env) replaced = replaced || entry.rfind(change.first + "=", 0) == 0;
            if (!replaced) envText.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (value) envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        fPid = ::fork();
        if (fPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(err[1], 2);
            if (::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::execve(exe.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(err[1]);
        fIn = in[1];
        fErr = err[0];
    }
    ~ProgramChild()
    {
        CloseInput();
        if (fErr >= 0) ::close(fErr);
        if (fPid > 0 && !fWaited) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
    }
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    pid_t Pid() const { return fPid; }
    void Write(const std::string& text)
    {
        if (fIn >= 0 && ::write(fIn, text.data(), text.size()) < 0) CloseInput();
    }
    void CloseInput()
    {
        if (fIn >= 0) ::close(fIn);
        fIn = -1;
    }
    // Reads standard error until it holds `text`; false when it ends first.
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
    // Closes the input, reads the rest of the output and returns the exit
    // code (128 + the signal number when a signal ended the program).
    int Finish()
    {
        CloseInput();
        ReadUntil(std::string(1, '\0'));
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fWaited = true;
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Output() const { return fOutput; }

private:
    pid_t fPid = -1;
    int fIn = -1, fErr = -1;
    bool fWaited = false;
    std::string fOutput;
};
