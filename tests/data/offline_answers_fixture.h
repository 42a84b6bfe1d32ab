#pragma once
// The journal's gateway with shorthands for the local answers' tests.
#include <string>

#include <gtest/gtest.h>

#include "tests/data/offline_journal_fixture.h"

namespace journal_test {

class LocalAnswersTest : public JournalTest {
 protected:
  // The failure of a call that must fail.
  ApiFailure failure(const std::string& action, Json params) {
    return failureOf([&] { call(action, std::move(params)); });
  }
  // The connection state after a network failure: the journal works locally.
  void offline() { api.connection()->setValue(-1); }
};

}  // namespace journal_test
