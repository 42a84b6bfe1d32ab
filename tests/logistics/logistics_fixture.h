#pragma once
// The kit of the equipment and inventory tests: a signed-in company on the
// fake service, manual delays, and the store record of the equipment page.
#include <string>

#include "app/core/app_timer.h"
#include "app/data/business_api.h"
#include "tests/support/screen_kit.h"

namespace logistics_test {

class LogisticsTest : public test_support::SignedInCompany {
 protected:
  LogisticsTest() {
    app_timer::setManual(true);
    atEnd([] { app_timer::setManual(false); });
  }

  Json record() { return test_support::await(WindowsFinanceStore::read(api, "logistics-web")); }
  void store(const Json& map) { test_support::await(WindowsFinanceStore::write(api, "logistics-web", map)); }
  Json lastBody(const std::string& action) const { return service.requestsFor(action).back().json(); }
};

}  // namespace logistics_test
