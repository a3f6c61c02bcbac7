// Two small pieces of error handling shared by every folder: the message of
// any exception, and "run this; an error here does not matter, because ...".
#pragma once

#include <exception>
#include <utility>

#include "platform/ustring.h"

namespace qx {

// Message() of the system's own exceptions, what() read as UTF-8 otherwise.
inline UString ExceptionMessage(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
    return FromUtf8(e.what());
}

// Runs `work` and drops whatever it raises. `because` says why no error of
// it may reach the caller (a clean-up on a path that already fails, a
// destructor, a best-effort notification); it is there for the reader.
// True when `work` ran to its end, false when it raised.
template <class Work>
bool IgnoreErrors([[maybe_unused]] const char* because, Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        return false;
    }
}

// As IgnoreErrors(because, work); when `work` raises, `undo` runs first
// (its own errors dropped as well), e.g. a rollback of what `work` began.
template <class Work, class Undo>
bool IgnoreErrors(const char* because, Work&& work, Undo&& undo) noexcept
{
    if (IgnoreErrors(because, std::forward<Work>(work))) return true;
    IgnoreErrors(because, std::forward<Undo>(undo));
    return false;
}

}  // namespace qx
