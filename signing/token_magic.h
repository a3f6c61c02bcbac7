// The token the signing service checks with a signing request, derived from
// the token its token request gave.
#pragma once

#include "platform/ustring.h"

namespace qx {

// The SHA-1 digest of the token's UTF-8 bytes as 40 lower-case hexadecimal
// characters; the characters at the 0-based places 3, 8, 13, ..., 38 (every
// fifth from the fourth) removed, leaving 32; of these the last 16 followed
// by the first 16. This is the one place to change when the service's
// contract says otherwise.
UString TokenMagic(UStringView ASignToken);

}  // namespace qx
