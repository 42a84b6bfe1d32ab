#pragma once
// A signed-in account and open company on the fake service and the real
// encrypted store, for the client and patient screens.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/data/business_api.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace clients_test {

class ClientsFixture : public ::testing::Test {
 protected:
  ClientsFixture() : use(service) { session->setIdentity(identity); }
  ~ClientsFixture() override { app_clock::reset(); }

  static Company company(BusinessType type = BusinessType::Shop) {
    Company c;
    c.id = "12";
    c.name = "Clinique du Port";
    c.type = type;
    return c;
  }

  // Answers every later request of the action with this reply.
  void answer(const std::string& action, test_support::FakeReply reply) {
    service.handle(action, [reply](const test_support::RecordedRequest&) { return reply; });
  }
  std::size_t sent(const std::string& action) const { return service.requestsFor(action).size(); }

  // Runs the event loop until the condition holds; false past the limit.
  static bool until(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      test_support::spin(std::chrono::milliseconds(5));
    }
    return true;
  }

  static constexpr const char* identity = "https://clinic.test|anne@clinic.test";
  test_support::FakeService service;
  test_support::UseFakeService use;
  test_support::TestMessenger messenger;
  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  BusinessApi api{session, company()};
};

}  // namespace clients_test
