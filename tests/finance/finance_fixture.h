/*
 * Builds the JSON a test hands to the fake service as list answers, and opens a real page state on
 * it. The row builders feed listReply, whose result is registered as the answer before a Screen is
 * constructed, since construction already opens the page. A test then waits on settled() before it
 * reads rows or messages.
 */
#pragma once
// The finance journal's state on the fake service and the real store: a
// screen opened on a kind, its rows and replies, and what it stored.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/business_api.h"
#include "app/finance/windows_finance_page_state.h"
#include "tests/support/await.h"
#include "tests/support/recording_screen_host.h"

namespace finance_test {

// The journal tests set their clock to this same day, so rows and drafts dated with it fall on the
// current day.
inline const char* const kDay = "2026-12-19";

inline Json expenseRow(int id, double montant, double dollar = 0, double taux = 130, Json extra = Json::object()) {
  Json row = {{"id", id},         {"source", "depense"}, {"revision", 1},           {"idcomp", 4},
              {"montant", montant}, {"dollar", dollar},   {"taux", taux},           {"depense", "Taxi"},
              {"note", "aller"},  {"datedepense", std::string(kDay) + " 09:15:00"}, {"agent_name", "Anne"},
              {"can_edit", true}, {"can_delete", true}};
  // Merged last, so a key in extra replaces the default above: {"can_edit", false} gives a row
  // that can't be edited.
  row.update(extra);
  return row;
}

inline Json fundRow(int id, double gourdes, const std::string& date) {
  return {{"id", id},         {"source", "fond"}, {"revision", 2}, {"idcomp", 4},         {"gourdes", gourdes},
          {"dollar", 0.0},    {"taux", 130.0},    {"note", ""},    {"datefond", date},    {"agent", "Anne"},
          {"can_edit", true}, {"can_delete", true}};
}

inline Json listReply(std::vector<Json> rows, Json extra = Json::object()) {
  Json reply = {{"rows", rows},   {"more", false},      {"rate", 130.0},     {"currency", "HTG"},
                {"company_name", "Boutique"}, {"summary", {{"equivalent", 0.0}}}, {"expense_labels", Json::array({"Taxi", "Eau"})}};
  // Replaces whole top-level values: a summary passed in extra drops the default equivalent. No
  // total_count exists unless extra brings one.
  reply.update(extra);
  return reply;
}

struct Screen {
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  std::unique_ptr<WindowsFinancePageState> state;

  Screen(BusinessApi api, const std::string& kind, const QString& title = "Sorties") {
    state = std::make_unique<WindowsFinancePageState>(std::move(api), QString::fromStdString(kind), title, host);
    state->open();
  }
  // Waits until nothing runs.
  bool settled() {
    return test_support::until([&] { return !state->busy(); });
  }
  // No message and an empty one both read as ""; check state->message() itself to tell them apart.
  std::string message() const { return state->message().value_or(QString()).toStdString(); }
  // The message without a service failure's incident reference line.
  std::string firstLine() const {
    const std::string text = message();
    // Without a line break find gives npos, and the whole text is kept; "a\nb" gives "a".
    return text.substr(0, text.find('\n'));
  }
};

}  // namespace finance_test
