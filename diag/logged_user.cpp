#include "diag/logged_user.h"

#include <cstdlib>
#include <ctime>

namespace qx {

std::unique_ptr<TqxLoggedUser> LoggedUser;

TqxLoggedUser::TqxLoggedUser()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    (void)fLockUserID;
}

UString TqxLoggedUser::GetPrgNameByLockUserId(std::int32_t iLockUserId)
{
    static const char16_t* const names[] = {u"ROVA", u"TARVELO", u"KONYV", u"BER", u"SZAMLA", u"KESZLET"};
    if (iLockUserId < 1 || iLockUserId > 6) return {};
    return names[iLockUserId - 1];
}

void InitLoggedUserUnit()
{
    if (LoggedUser) return;
    try {
        LoggedUser = std::make_unique<TqxLoggedUser>();
    } catch (...) {
        LoggedUser.reset();
    }
}

void FinalizeLoggedUserUnit() { LoggedUser.reset(); }

}  // namespace qx
