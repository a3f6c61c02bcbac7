// A date the code under test takes from the clock, checked against the
// test's own reading of the same clock: the test reads it before and after
// the step, and the code's value must be one of the two. Both are the same
// unless the day (or the month) turned meanwhile, so a run across midnight
// or into a new month neither fails nor loosens the check on other days.
#pragma once

#include <utility>

namespace qx_test {

template <class T>
struct ClockReadings {
    T before;
    T after;
};

// `read` before `step` and again after it.
template <class Read, class Step>
auto ReadAround(Read read, Step&& step)
{
    auto before = read();
    std::forward<Step>(step)();
    return ClockReadings<decltype(before)>{std::move(before), read()};
}

}  // namespace qx_test
