#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/clients_cache.h"

namespace {

TEST(ClientName, JoinsFirstAndLastNameTrimmed) {
  EXPECT_EQ(clients_cache::clientName(Json{{"nom", "Durand"}}), "Durand");
  EXPECT_EQ(clients_cache::clientName(Json{{"prenom", "Anne"}}), "Anne");
  EXPECT_EQ(clients_cache::clientName(Json{{"prenom", " Anne "}, {"nom", "Durand "}}), "Anne  Durand");
  EXPECT_EQ(clients_cache::clientName(Json{{"prenom", nullptr}, {"nom", "Durand"}}), "Durand");
  EXPECT_EQ(clients_cache::clientName(Json::object()), "");
}

std::vector<int> ids(const Json& clients) {
  std::vector<int> out;
  for (const Json& c : clients) out.push_back(c["id"].get<int>());
  return out;
}

TEST(ClientSearch, WordsAndPhoneDigits) {
  const Json clients = Json::parse(R"([
    {"id": 1, "prenom": "Hélène", "nom": "Joseph", "telephone": "509 3712 4455"},
    {"id": 2, "prenom": "Marc", "nom": "Étienne", "telephone": "+509-4410-0000"},
    {"id": 3, "nom": "Pierre", "telephone": 37124455},
    {"id": 4, "prenom": "Joseph", "nom": "Louis"}
  ])");
  const struct {
    std::string text;
    std::vector<int> expected;
  } cases[] = {
      {"", {1, 2, 3, 4}},
      {"joseph", {1, 4}},
      {"HELENE jos", {1}},
      {"3712-4455", {1, 3}},        // hyphens typed, blanks stored
      {"(509)3712", {1}},
      {"+50944100000", {2}},
      {"etienne 4410", {2}},         // plain digits also match the haystack
      {"3712 4455", {1, 3}},
      {"37124455x", {}},             // not phone-like, not in any haystack
      {"louis 509", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(clients_cache::searchClients(clients, c.text)), c.expected) << c.text;
}

}  // namespace
