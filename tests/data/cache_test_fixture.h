#pragma once
// A gateway of one signed-in account and company on the fake service and the
// real store, with the caches handed their actions.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/data/business_api.h"
#include "app/data/cache_handoffs.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace cache_test {

class GatewayTest : public ::testing::Test {
 protected:
  GatewayTest() : use(service) {}

  void SetUp() override {
    saved = business_api::handoffs();
    cache_handoffs::install();
    session->setIdentity(identity);
  }
  void TearDown() override {
    business_api::handoffs() = saved;
    app_clock::reset();
  }

  static Company company() {
    Company c;
    c.id = "12";
    c.name = "Boutique";
    return c;
  }

  static constexpr const char* identity = "https://shop.test|anne@shop.test";
  test_support::FakeService service;
  test_support::UseFakeService use;
  test_support::TestMessenger messenger;
  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  BusinessApi api{session, company()};
  business_api::Handoffs saved;
};

}  // namespace cache_test
