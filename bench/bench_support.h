// Small pieces every benchmark uses: locale-free number text, timing of
// one piece of work (by the wall clock or by the process's CPU time) and
// the size options of the database benchmarks.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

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

}  // namespace qx::bench
