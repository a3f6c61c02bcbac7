// bench_startup: how long a console run of tarvelo without arguments takes
// to print its first line, against a minimal C++ program built the same way
// that prints one line to standard error. 30 runs of each, interleaved, in a
// fresh working folder; prints the medians and the ratio last.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace {

constexpr int kRuns = 30;

// Milliseconds from the start of the program to the first line it writes to
// standard error; negative when it wrote none.
double timeToFirstLine(const std::string& exe, char** env)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::string arg0 = exe;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env);
    ::close(pipeFds[1]);
    posix_spawn_file_actions_destroy(&actions);
    double ms = -1;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        bool seen = false;
        while (!seen && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0) seen = std::find(buf, buf + n, '\n') != buf + n;
        if (seen) ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        while (::read(pipeFds[0], buf, sizeof buf) > 0) {
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ::close(pipeFds[0]);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main()
{
    namespace fs = std::filesystem;
    // A working folder of its own: no marker file of an earlier run counts.
    std::string dir = (fs::temp_directory_path() / "bench-startup-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::current_path(dir);

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        if (s.rfind("TARVELO_UI=", 0) != 0) envText.push_back(s);
    }
    envText.push_back("TARVELO_UI=console");
    std::vector<char*> env;
    for (auto& s : envText) env.push_back(s.data());
    env.push_back(nullptr);

    std::vector<double> tarvelo, baseline;
    // One run of each first, not counted: the files are then in the page cache.
    timeToFirstLine(TARVELO_EXE, env.data());
    timeToFirstLine(BASELINE_EXE, env.data());
    for (int i = 0; i < kRuns; ++i) {
        double t = timeToFirstLine(TARVELO_EXE, env.data());
        double b = timeToFirstLine(BASELINE_EXE, env.data());
        if (t < 0 || b < 0) {
            std::fprintf(stderr, "bench_startup: a run printed no line\n");
            return 1;
        }
        tarvelo.push_back(t);
        baseline.push_back(b);
    }
    // The instructions of one run of each, the whole process (valgrind).
    int exitCode = 0;
    const long long ti = qx::bench::instructionsOf({TARVELO_EXE}, {"TARVELO_UI=console"}, dir, exitCode);
    const long long bi = qx::bench::instructionsOf({BASELINE_EXE}, {}, dir, exitCode);
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(dir, ec);

    const double mt = median(tarvelo), mb = median(baseline);
    std::printf("tarvelo, console, no arguments: median %.2f ms to the first line (%d runs)\n", mt, kRuns);
    std::printf("baseline, one line to stderr:   median %.2f ms to the first line (%d runs)\n", mb, kRuns);
    if (ti > 0 && bi > 0)
        std::printf("instructions: tarvelo %.2f M, baseline %.2f M, ratio %.2f\n", static_cast<double>(ti) / 1e6,
                    static_cast<double>(bi) / 1e6, static_cast<double>(ti) / static_cast<double>(bi));
    else
        std::printf("instructions: not counted (valgrind is not installed)\n");
    std::printf("ratio: %.2f\n", mt / mb);
    return 0;
}
