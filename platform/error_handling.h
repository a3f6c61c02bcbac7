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
template <class Work>
void IgnoreErrors([[maybe_unused]] const char* because, Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
    } catch (...) {
    }
}

}  // namespace qx
