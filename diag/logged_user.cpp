/*
 * Holds the single process-wide logged-in user record and maps lock ids to program names.
 */
#include "diag/logged_user.h"

#include <cstdlib>
#include <ctime>

#include "platform/error_handling.h"

namespace qx {

std::unique_ptr<TqxLoggedUser> LoggedUser;

TqxLoggedUser::TqxLoggedUser()
{
    // Each new record reseeds std::rand from the current time in seconds.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    (void)fLockUserID;
}

UString TqxLoggedUser::GetPrgNameByLockUserId(std::int32_t iLockUserId)
{
    static const char16_t* const names[] = {u"ROVA", u"TARVELO", u"KONYV", u"BER", u"SZAMLA", u"KESZLET"};
    if (iLockUserId < 1 || iLockUserId > 6) return {};
    // Ids 1..6 map to index id - 1.
    return names[iLockUserId - 1];
}

void InitLoggedUserUnit()
{
    // A second start-up keeps the existing record.
    if (LoggedUser) return;
    IgnoreErrors("a unit's start-up must not fail the program; without the record no user is logged in",
                 [&] { LoggedUser = std::make_unique<TqxLoggedUser>(); });
}

void FinalizeLoggedUserUnit() { LoggedUser.reset(); }

}  // namespace qx
