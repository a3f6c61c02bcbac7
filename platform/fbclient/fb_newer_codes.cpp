/*
 * Looks up an error code in a fixed table of codes, names and message templates, and builds its
 * text: each "@n" of the template (n from 1 to 9) becomes the n-th argument, and the code and its
 * name follow in parentheses. A code not in the table gives an empty string.
 */
#include "platform/fbclient/fb_newer_codes.h"

namespace qx::fbi {

namespace {

struct NewerCode {
    long code;
    const char* name;
    const char* text;  // @1, @2: the code's arguments
};

// The codes a session of this program can meet on a 4.0 or 5.0 server:
// refused rights, the session's time zone and data type bindings, a reset
// session.
const NewerCode NewerCodes[] = {
    {335545213, "isc_invalid_timezone_offset",
     "Invalid time zone offset: @1 - must use format +/-hours:minutes and be between -14:00 and +14:00"},
    {335545214, "isc_invalid_timezone_region", "Invalid time zone region: @1"},
    {335545215, "isc_invalid_timezone_id", "Invalid time zone ID: @1"},
    {335545254, "isc_effective_user", "Effective user is @1"},
    {335545255, "isc_invalid_time_zone_bind", "Invalid time zone bind mode @1"},
    {335545256, "isc_invalid_decfloat_bind", "Invalid decfloat bind mode @1"},
    {335545259, "isc_bind_err", "Error processing isc_dpb_set_bind clumplet \"@1\""},
    {335545260, "isc_bind_statement", "The following statement failed: @1"},
    {335545261, "isc_bind_convert", "Can not convert @1 to @2"},
    {335545264, "isc_dyn_no_create_priv", "No permission for CREATE @1 operation"},
    {335545272, "isc_ses_reset_failed", "Reset of user session failed. Connection is shut down."},
};

}  // namespace

std::string NewerCodeMessage(long code, const std::vector<std::string>& args)
{
    for (const NewerCode& c : NewerCodes) {
        if (c.code != code) continue;
        std::string text;
        for (const char* p = c.text; *p; ++p) {
            // Only a digit from 1 to 9 after "@" makes a marker, so a lone "@" is copied as it is.
            // E.g. "Can not convert @1 to @2" with args {"A", "B"} gives "Can not convert A to B";
            // a marker past the end of args leaves nothing in the text.
            if (p[0] == '@' && p[1] >= '1' && p[1] <= '9') {
                const std::size_t at = static_cast<std::size_t>(p[1] - '1');
                if (at < args.size()) text += args[at];
                ++p;
            } else {
                text += *p;
            }
        }
        return text + " (" + std::to_string(code) + ", " + c.name + ")";
    }
    return std::string();
}

}  // namespace qx::fbi
