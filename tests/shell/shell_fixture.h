#pragma once
// Shared set-up of the shell tests: the real encrypted store on a temporary
// folder, the fake service as the endpoint, and a short derivation count.
#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/data/catalog_cache.h"
#include "app/shell/windows_offline_login.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace shell_test {

class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture() { WindowsOfflineLogin::setIterations(1000); }
  ~ShellFixture() override {
    // A catalogue write starts the image warm-up in the background; let it
    // end here so it cannot send requests to the next test's service.
    for (int i = 0; i < 300 && !CatalogCache::imageSyncs().empty(); ++i)
      test_support::spin(std::chrono::milliseconds(10));
    WindowsOfflineLogin::setIterations(WindowsOfflineLogin::kIterations);
    app_clock::reset();
  }

  // Answers every later request of the action with this reply.
  void answer(const std::string& action, test_support::FakeReply reply) {
    service.handle(action, [reply](const test_support::RecordedRequest&) { return reply; });
  }

  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use{service};
};

inline Json companyJson(const std::string& id, const std::string& name, const std::string& type = "shop") {
  return Json{{"id", id}, {"name", name}, {"type", type}};
}

// A "select" reply that opens the company.
inline Json opened(const std::string& id, bool offlineAllowed, const std::string& email = "ana@example.com") {
  Json reply = Json::object();
  reply["company"] = Json{{"id", id}, {"name", "Boutique"}};
  reply["user"] = Json{{"name", "Ana"}, {"email", email}};
  reply["permissions"] = Json{{"services", true}};
  reply["offline_access"] = Json{{"allowed", offlineAllowed}};
  return reply;
}

}  // namespace shell_test
