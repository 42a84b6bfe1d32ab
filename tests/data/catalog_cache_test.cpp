#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/catalog_cache.h"

namespace {

TEST(CatalogSearchKey, FoldsCaseAccentsAndBlanks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Éléphant  ", "elephant"},
      {"Œuvre", "oeuvre"},
      {"\u00c6ther", "aether"},
      {"e\u0301", "e"},                      // decomposed accent
      {"Ça Ôte L'Ÿ", "ca ote l'y"},
      {"àâäáãå çéèêë îïíì ôöóòõ ùûüú", "aaaaaa ceeee iiii ooooo uuuu"},
      {"ñ", "ñ"},                             // not in the folded set
      {"\tCafé au lait\n", "cafe au lait"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(catalog_cache::searchKey(text), expected) << text;
}

Json catalogue() {
  return Json::parse(R"([
    {"id": 1, "name": "Riz parfumé", "code": "RZ-10", "category": "Épicerie"},
    {"id": 2, "name": "Huile", "code": 40112, "category": "Épicerie fine"},
    {"id": 3, "name": "Savon", "category": null},
    {"id": 4, "name": "Riz long", "code": "RZ-20", "category": "Vrac"}
  ])");
}

std::vector<int> ids(const Json& products) {
  std::vector<int> out;
  for (const Json& p : products) out.push_back(p["id"].get<int>());
  return out;
}

TEST(CatalogSearch, MatchesEveryWordOverNameCodeAndCategory) {
  const struct {
    std::string text;
    std::vector<int> expected;
  } cases[] = {
      {"", {1, 2, 3, 4}},
      {"   ", {1, 2, 3, 4}},
      {"riz", {1, 4}},
      {"RIZ epicerie", {1}},         // name holds one word, category the other
      {"épicerie  riz", {1}},        // order of words does not matter
      {"4011", {2}},                  // numeric code found by its digits
      {"rz-2", {4}},
      {"savon null", {}},             // a null category is empty, not "null"
      {"riz vrac long", {4}},
      {"fine huile epic", {2}},
      {"xyz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(catalog_cache::searchCatalog(catalogue(), c.text)), c.expected) << c.text;
}

}  // namespace
