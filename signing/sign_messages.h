// The signing service's result codes in the user's words. Each text ends
// with the code in decimal.
#pragma once

#include "platform/ustring.h"

namespace qx {

// 101, 201, 501 with the tax number; any other code "GetToken error: ".
UString TokenStepMessage(int code, UStringView taxNumber);
// 100, 101, 201, 501, 320, 330, 601, 602, 701, 704, 900; any other code
// "SignPDF error: ".
UString SignStepMessage(int code, UStringView taxNumber);
// 704, 705, 706; any other code "GetSignedPDF error: ".
UString DeleteStepMessage(int code);
// "GetSignedPDF error: " + code, then the detail in brackets when there is one.
UString DownloadStepMessage(int code, UStringView detail);
// 101, 201, 501 as the token step; any other code "GetUsage error: ".
UString UsageMessage(int code, UStringView taxNumber);

}  // namespace qx
