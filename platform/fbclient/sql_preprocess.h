// Named parameters in SQL texts: ":NAME" becomes the server's positional "?".
//
// The preprocessor leaves alone what is not a parameter:
//   - string constants '...' (with '' inside), also q'{...}' style constants,
//   - comments -- to the end of the line and /* ... */,
//   - double-quoted names "..." (with "" inside),
//   - the body of EXECUTE BLOCK (everything after the top-level AS; the
//     input declarations before it take parameters: "(A INT = :A)"),
//   - CREATE / ALTER / RECREATE / CREATE OR ALTER of a PROCEDURE, TRIGGER,
//     FUNCTION or PACKAGE (PSQL code has :variables, not parameters).
// A parameter name is the run of letters, digits, "_" and "$" after the
// colon (characters above 127 count as letters); a colon followed by a
// double-quoted name (:"My Name") takes that name. Inside square brackets a
// colon after an operand is an array slice's separator (ARR[1:2], ARR[:LO:HI]
// has the one parameter LO). A "?" already in the
// text is a positional parameter without a name.
#pragma once

#include <vector>

#include "platform/ustring.h"

namespace qx {

struct TSqlParamText {
    // The text with every parameter replaced by "?".
    UString Sql;
    // The parameter name of every "?" in order (empty for a plain "?").
    std::vector<UString> Positions;
    // The distinct names in order of first appearance, as first written
    // (names compare ignoring case).
    std::vector<UString> Names;
};

TSqlParamText PreprocessSqlParams(UStringView sql);

}  // namespace qx
