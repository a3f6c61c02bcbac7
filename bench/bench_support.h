// Small pieces every benchmark uses: locale-free number text and wall-clock
// timing of one piece of work.
#pragma once

#include <charconv>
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

}  // namespace qx::bench
