// The character set of a downloaded price page.
#pragma once

#include <string>
#include <string_view>

#include "platform/ustring.h"  // IsValidUtf8

namespace qx {

// The page as UTF-8: bytes that are valid UTF-8 stay as they are; others
// are decoded by the non-UTF-8 character set that the Content-Type header
// or else a meta tag of the page declares, and by Windows-1250 when neither
// declares one the system knows.
std::string PageAsUtf8(std::string_view bytes, std::string_view contentTypeHeader);

}  // namespace qx
