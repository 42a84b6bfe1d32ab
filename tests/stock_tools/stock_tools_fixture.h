#pragma once
// The stock tools page's state on the fake service and the real store: a page
// opened on a kind, its list and lookup answers, and what it stored.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/business_api.h"
#include "app/stock_tools/windows_stock_tools_state.h"
#include "tests/support/await.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

namespace stock_tools_test {

inline Json listReply(std::vector<Json> rows, Json extra = Json::object()) {
  Json reply = {{"rows", rows}, {"more", false}, {"can_write", true}, {"currency", "HTG"}};
  reply.update(extra);
  return reply;
}

// A draft of the product view.
inline Json lossRow(int id, Json values, Json actions = Json::array({"edit", "confirm", "delete"})) {
  Json v = {{"codeproduit", 31}, {"mesure", 4},      {"qtmesure", 2}, {"quantite", 2},
            {"prix", 150},       {"couttotal", 300}, {"raison", "casse"}};
  v.update(values);
  return {{"id", id}, {"revision", 3}, {"title", "Riz 5 kg"}, {"unit_name", "Sac"}, {"actions", actions}, {"values", v}};
}

// An operation of the cash view.
inline Json cashRow(int id, Json values = Json::object()) {
  Json v = {{"pertesurplus", 0}, {"gourdes", 250}, {"dollar", 0}, {"taux", 132}, {"note", "caisse 2"},
            {"agent", "anne"},   {"dateperte", "2026-12-18 17:40:00"}};
  v.update(values);
  return {{"id", id}, {"revision", 2}, {"agent_name", "Anne"}, {"actions", Json::array({"edit", "delete"})}, {"values", v}};
}

// The body of a request without the company id the gateway adds.
inline Json body(const test_support::RecordedRequest& request) {
  Json b = request.json();
  b.erase("id");
  return b;
}

struct Page {
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  std::unique_ptr<WindowsStockToolsState> state;

  explicit Page(BusinessApi api, const QString& kind = "cashloss", const QString& title = "Pertes et surplus") {
    state = std::make_unique<WindowsStockToolsState>(std::move(api), kind, title, host);
    state->open();
  }
  // Waits until the record is read and nothing runs.
  bool settled() {
    return test_support::until([&] { return !state->busy() && (state->restored() || state->error()); });
  }
  std::string error() const { return state->error().value_or(QString()).toStdString(); }
  // The message without a service failure's incident reference line.
  std::string firstLine() const {
    const std::string text = error();
    return text.substr(0, text.find('\n'));
  }
};

inline Json stored(const BusinessApi& api, const std::string& name) {
  return test_support::await(WindowsFinanceStore::read(api, name));
}

}  // namespace stock_tools_test
