// Small pieces every benchmark uses: locale-free number text and timing of
// one piece of work, by the wall clock or by the process's CPU time.
#pragma once

#include <charconv>
#include <ctime>
#include <chrono>
#include <functional>
#include <string>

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

}  // namespace qx::bench
