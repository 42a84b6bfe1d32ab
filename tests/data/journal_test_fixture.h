#pragma once
// The gateway of one account and company with the cash and finance journal,
// on the fake service and the real store, with shorthands for its calls.
#include <string>

#include <gtest/gtest.h>

#include "app/data/api_failure.h"
#include "app/data/offline_operations.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"

namespace journal_test {

class JournalTest : public cache_test::GatewayTest {
 protected:
  Json call(const std::string& action, Json params) { return test_support::await(api.call(action, std::move(params))); }

  // The failure of a call that must fail.
  ApiFailure failure(const std::string& action, Json params) {
    try {
      test_support::await(api.call(action, std::move(params)));
    } catch (const ApiFailure& failure) {
      return failure;
    }
    ADD_FAILURE() << action << " did not fail";
    return ApiFailure("", -1);
  }

  Json stored() { return test_support::await(OfflineOperations::read(api)); }
  void store(Json record) { test_support::await(OfflineOperations::write(api, std::move(record))); }
  // The connection state of a network failure: the journal works locally.
  void unreachable() { api.connection()->setValue(-1); }

  std::size_t sent(const std::string& action) const { return service.requestsFor(action).size(); }
};

}  // namespace journal_test
