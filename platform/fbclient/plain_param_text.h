// Parameter text in its plain form, turned into the parameter's own binary
// value on this side instead of by the server.
#pragma once

#include <string>

#include "platform/ustring.h"

namespace qx::fbi {

// The exact value the server makes of `text` for an input of the given
// Firebird type and scale, written to `out` in the input message's layout,
// when the text has one of the plain forms: [-]digits[.digits] for SMALLINT,
// INTEGER and BIGINT (a fraction no longer than the scale allows),
// YYYY-MM-DD for DATE, HH:MM:SS[.ffff] for TIME, YYYY-MM-DD[ HH:MM:SS[.ffff]]
// for TIMESTAMP. False for any other text or a value out of range: the
// server then converts the text itself, with its own rules and errors.
bool PlainTextToSlot(UStringView text, unsigned type, int scale, std::string& out);

}  // namespace qx::fbi
