// The user locale's string comparison (Hungarian on the systems this suite
// serves): the order a user expects, letters with accents beside their
// base letters. ICU's collator for "hu_HU" stands in for the system's.
#pragma once

#include "platform/ustring.h"

namespace qx {

// Negative, 0 or positive as `a` sorts before, with or after `b`.
int CompareStringUserLocale(UStringView a, UStringView b);

}  // namespace qx
