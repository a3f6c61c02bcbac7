// The signed-in user of the program: name, access level and the
// application id used for database locks. One process-wide instance.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ustring.h"

namespace qx {

class TqxLoggedUser {
public:
    // Name empty, access level '7', lock-user application id 0.
    TqxLoggedUser();
    virtual ~TqxLoggedUser() = default;

    const UString& LoggedUserName() const { return FLoggedUserName; }
    void SetLoggedUserName(UStringView value) { FLoggedUserName = UString(value); }
    char LoggedUserAccessLevel() const { return FLoggedUserAccessLevel; }
    void SetLoggedUserAccessLevel(char value) { FLoggedUserAccessLevel = value; }
    std::int16_t LockUserAppID() const { return FLockUserAppID; }
    void SetLockUserAppID(std::int16_t value) { FLockUserAppID = value; }

    // Short name of the program that may hold an application lock with the
    // given id (1..6); empty for any other id.
    static UString GetPrgNameByLockUserId(std::int32_t iLockUserId);

private:
    UString FLoggedUserName;
    char FLoggedUserAccessLevel = '7';
    std::int16_t FLockUserAppID = 0;
    std::int32_t fLockUserID = 0;
};

// The process-wide record; empty before the unit's start-up and after its
// shut-down (or when creating it failed).
extern std::unique_ptr<TqxLoggedUser> LoggedUser;
// Start-up and shut-down of the unit; each runs once per start.
void InitLoggedUserUnit();
void FinalizeLoggedUserUnit();

}  // namespace qx
