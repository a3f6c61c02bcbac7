// Process-wide objects the layer reads: the logged-in user record.
#include <gtest/gtest.h>

#include "diag/logged_user.h"
#include "test_support/firebird_test_db.h"

namespace {

class DbInfoEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qx_test::PrepareEmbeddedFirebird();
        qx::InitLoggedUserUnit();
        qx::LoggedUser->SetLoggedUserName(u"tesztelek");
        qx::LoggedUser->SetLockUserAppID(7);
    }
    void TearDown() override { qx::FinalizeLoggedUserUnit(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new DbInfoEnvironment);

}  // namespace
