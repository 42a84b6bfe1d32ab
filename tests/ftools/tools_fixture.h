/*
 * Builds canned service replies and opens the state of a financial tools screen on them, without a
 * widget. Replies must be set up first, because Screen calls open() in its constructor. A test
 * then waits on settled() before it reads rows or errors. Screen shares its recording host with
 * the state, so confirmations can be answered and inspected from the test.
 */
#pragma once
// The financial tools' state on the fake service and the real store: a
// screen opened on a kind, petty-cash rows and replies, the safes.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/business_api.h"
#include "app/finance/windows_financial_tools_state.h"
#include "tests/support/await.h"
#include "tests/support/recording_screen_host.h"

namespace tools_test {

inline const char* const kDay = "2026-12-19";

inline Json pettyRow(int id, Json values, Json actions = Json::array({"edit", "delete"})) {
  return {{"id", id}, {"revision", 3}, {"title", "Mouvement"}, {"actions", actions}, {"values", values}};
}

inline Json pettyReply(std::vector<Json> rows, Json extra = Json::object()) {
  Json reply = {{"rows", rows},         {"more", false},     {"balance", 3200.0},
                {"target", 5000.0},     {"summaryspent", 150.0}, {"currency", "HTG"},
                {"rate", 130.0},        {"can_write", true}, {"can_manage", true},
                {"expense_labels", Json::array({"Taxi", "Eau"})}, {"company_name", "Boutique"}};
  // Keys in extra replace the defaults: passing a rate of 131.5 overrides 130, while a new key
  // such as "offline" is added.
  reply.update(extra);
  return reply;
}

inline Json safe(int id, double gdes = 1000, double usd = 10) {
  return {{"id", id}, {"montantgdes", gdes}, {"montantus", usd}};
}

inline Json safesReply(int count) {
  Json rows = Json::array();
  // Ids start at 1, so rows()[0] is safe 1 and rows()[1] is safe 2.
  for (int i = 1; i <= count; ++i) rows.push_back(safe(i));
  return {{"rows", rows}, {"more", false}, {"currency", "HTG"}, {"company_name", "Boutique"}};
}

struct Screen {
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  std::unique_ptr<WindowsFinancialToolsState> state;

  Screen(BusinessApi api, const std::string& kind, const QString& title = "Outil") {
    state = std::make_unique<WindowsFinancialToolsState>(std::move(api), QString::fromStdString(kind), title, host);
    state->open();
  }
  bool settled() {
    return test_support::until([&] { return !state->busy(); });
  }
  std::string error() const { return state->error().value_or(QString()).toStdString(); }
};

}  // namespace tools_test
