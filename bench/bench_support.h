// Small pieces every benchmark uses: locale-free number text, timing of
// one piece of work (by the wall clock or by the process's CPU time) and
// the size options of the database benchmarks.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qx::bench {

using Clock = std::chrono::steady_clock;

// Fixed-point text of a number, independent of any locale.
inline std::string fixed(double value, int decimals)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

// Seconds `work` takes.
inline double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The CPU seconds the whole process (every thread, an embedded engine's
// included) has used so far.
inline double processCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall-clock and process CPU seconds of one run of `work`.
struct Times {
    double wall = 0;
    double cpu = 0;
};

inline Times timesOf(const std::function<void()>& work)
{
    const double cpuStart = processCpuSeconds();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), processCpuSeconds() - cpuStart};
}

// How much work a benchmark does: `count` statements per workload, the
// best of `rounds` runs counting; `side` names the one side to run alone
// ("layer" or "raw", for counting its instructions under callgrind), empty
// for every side.
struct RunSize {
    int count = 20000;
    int rounds = 5;
    std::string side;
};

// Reads "--count N", "--rounds N" and, where `sides` lists the names a
// benchmark knows, "--side NAME" (each also as "--option=value") over the
// defaults in `size`. Answers false, with the reason and the usage on
// stderr, for anything else.
inline bool parseRunSize(int argc, char** argv, RunSize& size, std::initializer_list<std::string_view> sides = {})
{
    const char* program = argc > 0 ? argv[0] : "bench";
    auto usage = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s\nusage: %s [--count N] [--rounds N]%s\n", program, why.c_str(), program,
                     sides.size() ? " [--side NAME]" : "");
        if (sides.size()) {
            std::fprintf(stderr, "sides:");
            for (std::string_view s : sides) std::fprintf(stderr, " %.*s", static_cast<int>(s.size()), s.data());
            std::fprintf(stderr, "\n");
        }
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg, value;
        bool inlineValue = false;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const bool known = name == "--count" || name == "--rounds" || (sides.size() && name == "--side");
        if (!known) return usage("unknown option " + std::string(arg));
        if (!inlineValue) {
            if (i + 1 >= argc) return usage(std::string(name) + " needs a value");
            value = argv[++i];
        }
        if (name == "--side") {
            bool listed = false;
            for (std::string_view s : sides) listed = listed || s == value;
            if (!listed) return usage("no side named " + std::string(value));
            size.side = std::string(value);
            continue;
        }
        int n = 0;
        const auto res = std::from_chars(value.data(), value.data() + value.size(), n);
        if (res.ec != std::errc() || res.ptr != value.data() + value.size() || n < 1)
            return usage(std::string(name) + " takes a whole number of at least 1, not \"" + std::string(value) + "\"");
        (name == "--count" ? size.count : size.rounds) = n;
    }
    return true;
}

// One run of a program in a child process: its exit code (-1 when it did
// not exit normally), wall-clock and CPU seconds (user and system, of the
// child and whatever it waited for).
struct ChildRun {
    int exitCode = -1;
    double wall = 0;
    double cpu = 0;
};

// Runs `argv` (argv[0] looked up in PATH when it has no "/") in folder
// `dir` with `env` ("NAME=value") added to the environment; standard input
// from /dev/null, standard output and error to `output` (/dev/null when
// empty).
inline ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         const std::string& dir = {}, const std::string& output = {})
{
    ChildRun result;
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return result;
    result.wall = std::chrono::duration<double>(Clock::now() - start).count();
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    result.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// The instructions a run of `argv` executes, counted by valgrind's callgrind
// (the whole process, from its first instruction); -1 when valgrind is not
// there or the run failed. `exitCode` receives the program's exit code.
// With `keepAs`, callgrind's profile stays in that file (for
// callgrind_annotate).
inline long long instructionsOf(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                const std::string& dir, int& exitCode, const std::string& keepAs = {})
{
    char outTemplate[] = "/tmp/tarvelo-bench-callgrind-XXXXXX";
    const int fd = ::mkstemp(outTemplate);
    if (fd < 0) return -1;
    ::close(fd);
    const std::string outFile = outTemplate;
    std::vector<std::string> command = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + outFile};
    command.insert(command.end(), argv.begin(), argv.end());
    const ChildRun run = runChild(command, env, dir);
    exitCode = run.exitCode;
    long long total = -1;
    std::ifstream in(outFile);
    for (std::string line; std::getline(in, line);) {
        for (const char* key : {"totals: ", "summary: "}) {
            if (line.rfind(key, 0) != 0) continue;
            const char* from = line.c_str() + std::strlen(key);
            long long n = 0;
            if (std::from_chars(from, line.c_str() + line.size(), n).ec == std::errc()) total = n;
        }
    }
    if (keepAs.empty() || std::rename(outFile.c_str(), keepAs.c_str()) != 0) ::unlink(outFile.c_str());
    return run.exitCode == 127 ? -1 : total;
}

}  // namespace qx::bench
