// Process-wide objects the layer reads: the logged-in user record.
#include "test_support/logged_user_environment.h"

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new qx_test::LoggedUserEnvironment);

}  // namespace
