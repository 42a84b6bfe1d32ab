#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/json.h"

namespace {

// nlohmann's own insertion-ordered value: the text out must stay the same.
using Reference = nlohmann::ordered_json;

std::string bigObject(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i) text += ",";
    // Not in any sorted order, and one key given twice.
    text += "\"k" + std::to_string((i * 7919) % members) + "\":" + (i % 3 ? std::to_string(i) + ".0" : "\"r\"");
  }
  return text + ",\"k3\":null}";
}

TEST(JsonValue, ParsesAndDumpsAsTheOrderedReference) {
  const std::vector<std::string> fixtures = {
      R"({"z":1,"a":2.0,"m":[1,2.5,-3,1e300,18446744073709551615],"b":{"y":true,"x":null}})",
      R"({"dup":1,"other":2,"dup":3})",
      R"({"é":"ü","\u0000k":"\ud83d\ude00","":{}})",
      R"([{"id":1,"name":"Riz","price":2.0},{"name":"Huile","id":2}])",
      bigObject(9),
      bigObject(2000),
  };
  for (const std::string& text : fixtures) {
    const Json ours = Json::parse(text);
    const Reference reference = Reference::parse(text);
    EXPECT_EQ(ours.dump(), reference.dump()) << text.substr(0, 60);
    EXPECT_EQ(ours.dump(2), reference.dump(2)) << text.substr(0, 60);
    EXPECT_EQ(Json::parse(ours.dump()), ours);
  }
  EXPECT_EQ(Json::parse("2.0").dump(), "2.0");
  EXPECT_TRUE(Json::parse("2").is_number_integer());
  EXPECT_TRUE(Json::parse("2.0").is_number_float());
}

TEST(JsonValue, LargeObjectsFindEveryMemberAndKeepOrderThroughErase) {
  // Across the size at which the index starts, both ways.
  for (int size : {3, 8, 9, 10, 40, 1000}) {
    Json object = Json::object();
    for (int i = size - 1; i >= 0; --i) object["k" + std::to_string(i)] = i;
    ASSERT_EQ(object.size(), static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) ASSERT_EQ(object.at("k" + std::to_string(i)), i) << size;
    EXPECT_FALSE(object.contains("missing"));
    EXPECT_EQ(object.begin().key(), "k" + std::to_string(size - 1));

    // Erase every even member, by key and by iterator.
    for (int i = 0; i < size; i += 2) {
      if (i % 4 == 0)
        EXPECT_EQ(object.erase("k" + std::to_string(i)), 1u);
      else
        object.erase(object.find("k" + std::to_string(i)));
    }
    EXPECT_EQ(object.erase("k0"), 0u);
    std::vector<int> left;
    for (const auto& [key, value] : object.items()) {
      EXPECT_EQ(key, "k" + std::to_string(value.get<int>()));
      left.push_back(value.get<int>());
    }
    std::vector<int> expected;
    for (int i = size - 1; i >= 0; --i)
      if (i % 2) expected.push_back(i);
    EXPECT_EQ(left, expected) << size;
    for (int i = 0; i < size; ++i) EXPECT_EQ(object.contains("k" + std::to_string(i)), i % 2 == 1) << size << " " << i;

    // A member added after the erase goes last and is found.
    object["new"] = true;
    EXPECT_EQ((--object.end()).key(), "new");
    EXPECT_TRUE(object.at("new").get<bool>());
  }
}

TEST(JsonValue, CopiesAndMergesKeepTheirOwnIndex) {
  Json first = Json::parse(bigObject(100));
  Json copy = first;
  copy["k5"] = "changed";
  copy.erase("k6");
  EXPECT_EQ(first["k5"], Json::parse(bigObject(100))["k5"]);
  EXPECT_TRUE(first.contains("k6"));
  EXPECT_FALSE(copy.contains("k6"));

  Json patch = {{"k7", 1}, {"added", 2}};
  first.update(patch);
  EXPECT_EQ(first["k7"], 1);
  EXPECT_EQ((--first.end()).key(), "added");
  EXPECT_EQ(first.size(), 101u);

  // Equality follows member order, as with the ordered reference.
  EXPECT_NE(Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"b":2,"a":1})"));
  EXPECT_EQ(Json::parse(R"({"a":1,"b":2})"), (Json{{"a", 1}, {"b", 2}}));
}

}  // namespace
