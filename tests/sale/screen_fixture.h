#pragma once
// A client list service for the clients cache of the counter sale's screen
// tests.
#include <map>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include "embedding/json.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"

namespace screen_test {

// "sale_clients" as the clients cache asks it: the index, then batches.
struct ClientList {
  std::map<std::string, Json> clients;
  void add(const std::string& id, Json client) {
    client["id"] = id;
    clients[id] = client;
  }
  test_support::FakeReply operator()(const test_support::RecordedRequest& request) const {
    const Json body = request.json();
    if (body.value("index_only", false)) {
      Json index = Json::object();
      for (const auto& [id, c] : clients) index[id] = 1;
      return test_support::FakeReply::json(Json{{"index", index}, {"revision", "r1"}});
    }
    Json list = Json::array();
    for (const Json& id : body["client_ids"]) {
      auto it = clients.find(id.get<std::string>());
      if (it != clients.end()) list.push_back(it->second);
    }
    return test_support::FakeReply::json(Json{{"clients", list}, {"revision", "r1"}});
  }
};

}  // namespace screen_test
