#pragma once
// The data layer's tests: the kit's signed-in company with the caches handed
// their actions, as the application's start does.
#include "tests/support/screen_kit.h"

namespace cache_test {

class GatewayTest : public test_support::SignedInCompany {
 protected:
  GatewayTest() { installCaches(); }
};

}  // namespace cache_test
