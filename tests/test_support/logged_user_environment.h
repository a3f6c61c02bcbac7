// The process-wide objects the database layer reads, for the tests of the
// layer: the embedded engine's lock folder and the logged-in user record
// (user "tesztelek", application 7).
#pragma once

#include <gtest/gtest.h>

#include "diag/logged_user.h"
#include "test_support/firebird_test_db.h"

namespace qx_test {

class LoggedUserEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        PrepareEmbeddedFirebird();
        qx::InitLoggedUserUnit();
        qx::LoggedUser->SetLoggedUserName(u"tesztelek");
        qx::LoggedUser->SetLockUserAppID(7);
    }
    void TearDown() override { qx::FinalizeLoggedUserUnit(); }
};

}  // namespace qx_test
