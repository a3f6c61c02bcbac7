// The two clocks of the diagnostics: the millisecond tick count and the
// high-resolution counter.
#pragma once

#include <cstdint>

namespace qx {

// Milliseconds since the machine started, truncated to 32 bits (it wraps
// after about 49.7 days). Differences of two values are taken in 32-bit
// arithmetic: TickDiff(later, earlier).
std::int32_t GetTickCount();
inline std::int32_t TickDiff(std::int32_t later, std::int32_t earlier)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier));
}

// A monotonic 64-bit counter of high resolution (nanoseconds here; callers
// measure its rate rather than assume it).
std::int64_t QueryPerformanceCounter();

}  // namespace qx
