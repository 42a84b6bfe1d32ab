#pragma once
// Helpers for the tests of the local journals and drafts: awaiting a task
// that must fail, and the bodies the fake service received.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embedding/json.h"
#include "app/data/api_failure.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"

namespace store_test {

// The ApiFailure that the task ends with; a test failure when it ends otherwise.
template <typename T>
ApiFailure failureOf(QCoro::Task<T> task) {
  try {
    test_support::await(std::move(task));
  } catch (const ApiFailure& failure) {
    return failure;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "not an ApiFailure: " << other.what();
    return ApiFailure("");
  }
  ADD_FAILURE() << "no failure";
  return ApiFailure("");
}

// The JSON bodies of the requests of one action, in order.
inline std::vector<Json> bodies(const test_support::FakeService& service, const std::string& action) {
  std::vector<Json> out;
  for (const auto& request : service.requestsFor(action)) out.push_back(request.json());
  return out;
}

// The actions that reached the service, in order.
inline std::vector<std::string> actions(const test_support::FakeService& service) {
  std::vector<std::string> out;
  for (const auto& request : service.requests()) out.push_back(request.action());
  return out;
}

}  // namespace store_test
