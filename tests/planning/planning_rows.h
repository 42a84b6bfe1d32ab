#pragma once
// The agenda months of the planning tests: "tools_list" answered per month
// (by its "from"), and rows as the service lists them.
#include <map>
#include <string>

#include "embedding/json.h"
#include "tests/support/fake_service.h"

namespace planning_test {

inline Json row(int id, const std::string& start, const std::string& title = "Rendez-vous", int status = 0) {
  Json values = {{"date_heure", start}, {"statut", status}, {"type", 1}};
  return {{"id", id}, {"revision", 1}, {"title", title}, {"actions", Json::array({"edit", "complete"})},
          {"values", values}};
}

inline Json cycle(int id, const std::string& start) {
  Json r = row(id, start, "Cycle de soins");
  r["values"]["type"] = 3;
  r["values"]["adateheure"] = start.substr(0, 11) + "23:00";
  r["values"]["idDocteur"] = 7;
  return r;
}

// Every "tools_list" of the agenda answered from `months` (month key →
// rows) with the meta (can_write and the clock) on each reply.
inline void serveMonths(test_support::FakeService& service, std::map<std::string, Json> months, Json meta) {
  service.handle("tools_list", [months, meta](const test_support::RecordedRequest& r) {
    Json reply = meta;
    const std::string from = r.json().value("from", std::string());
    auto found = months.find(from);
    reply["rows"] = found == months.end() ? Json::array() : found->second;
    reply["more"] = false;
    return test_support::FakeReply::json(reply);
  });
}

inline Json writer(const std::string& now) { return {{"can_write", true}, {"server_now", now}}; }

}  // namespace planning_test
