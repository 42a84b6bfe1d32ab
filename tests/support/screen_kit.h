#pragma once
// The kit of the screen and store tests (header-only: it needs the data layer,
// which the support library does not link).
//
//   class MyScreenTest : public test_support::SignedInCompany {};
//   TEST_F(MyScreenTest, ...) {
//     answer("clients_list", FakeReply::json(...));   // every later request
//     restoreAfter(SomeScreen::hook()) = [](...) {...}; // put back after the test
//     ... drive the state with `api` ...
//     ASSERT_TRUE(test_support::until([&] { return !state.loading(); }));
//     EXPECT_EQ(sent("clients_list"), 1u);
//   }
//
// ServiceTest: the real encrypted store on a temporary folder (the test
// messenger), the fake service as the endpoint, scripted answers, hooks put
// back and the clock reset at the end. SignedInCompany: the same with an
// account signed in and a company open (`session`, `api`). The program's own
// sign-in through its first screen is tests/support/program_road.h. A store
// that fails on demand is tests/support/faulty_store.h; waiting is
// test_support::until (tests/support/await.h).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/data/business_api.h"
#include "app/data/cache_handoffs.h"
#include "app/data/catalog_cache.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace test_support {

// A company to open, id "12".
inline Company companyNamed(std::string name, BusinessType type = BusinessType::Shop) {
  Company c;
  c.id = "12";
  c.name = std::move(name);
  c.type = type;
  return c;
}

// Scripts "sale_catalog" as the catalogue sync asks it: the settings with
// the index of the products' revisions (an "index_only" request), or with the
// products themselves; the products are read at each request.
inline void serveCatalogue(FakeService& service, std::function<Json()> products, Json settings) {
  service.handle("sale_catalog", [products = std::move(products), settings](const RecordedRequest& r) {
    Json reply = settings;
    if (r.json().value("index_only", false)) {
      Json index = Json::object();
      for (const Json& p : products()) index[catalog_cache::textOf(p["id"])] = p["revision"];
      reply["catalog_index"] = index;
      reply["catalog_revision"] = "r1";
    } else {
      reply["products"] = products();
    }
    return FakeReply::json(reply);
  });
}

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() = default;
  ~ServiceTest() override {
    // Hooks go back in the reverse order of their change.
    for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) (*it)();
    app_clock::reset();
  }

  // Answers every later request of the action with this reply, or with this
  // body and status (the fake's own reply() appends to a script instead).
  void answer(const std::string& action, FakeReply reply) {
    service.handle(action, [reply](const RecordedRequest&) { return reply; });
  }
  void answer(const std::string& action, const Json& body, int status = 200) {
    answer(action, FakeReply::json(body, status));
  }
  std::size_t sent(const std::string& action) const { return service.requestsFor(action).size(); }

  // Keeps the hook's value and puts it back when the test ends; gives the
  // hook, so a test changes it on the same line.
  template <typename Hook>
  Hook& restoreAfter(Hook& hook) {
    restores_.push_back([&hook, saved = hook]() mutable { hook = std::move(saved); });
    return hook;
  }
  // Runs this when the test ends, with the hooks put back (for a setting
  // that has a setter rather than a reference).
  void atEnd(std::function<void()> putBack) { restores_.push_back(std::move(putBack)); }

  TestMessenger messenger;
  FakeService service;
  UseFakeService use{service};

 private:
  std::vector<std::function<void()>> restores_;
};

class SignedInCompany : public ServiceTest {
 protected:
  static constexpr const char* identity = "https://shop.test|anne@shop.test";
  // The open company of the tests: id "12".
  static Company company(BusinessType type = BusinessType::Shop) { return companyNamed("Boutique", type); }

  explicit SignedInCompany(Company open = company()) : api{session, std::move(open)} { session->setIdentity(identity); }

  // The gateway's hand-offs to the caches, as the application's start
  // installs them (put back after the test).
  void installCaches() {
    restoreAfter(business_api::handoffs());
    cache_handoffs::install();
  }

  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  BusinessApi api;
};

}  // namespace test_support
