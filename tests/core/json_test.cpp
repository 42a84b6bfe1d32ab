/*
 * Compares the Json type with nlohmann's insertion-ordered value and exercises the index that
 * finds members in larger objects. The same texts and the same edits go through both types, and
 * the dumps have to match to the byte. Other tests build objects of several sizes, erase members
 * and check lookup, order and count afterwards. The last test works on the map underneath, with a
 * value type that counts its copies.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "embedding/json.h"

namespace {

// nlohmann's own insertion-ordered value: the text out must stay the same.
using Reference = nlohmann::ordered_json;

// 7919 is prime, so for a count it does not divide, the keys come out once each but scattered:
// with 9 members they begin k0, k8, k7. The value is the text "r" when i is a multiple of 3, else
// a float such as 4.0. The final k3 is the repeated key, so members has to be above 3.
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
  // A float keeps its ".0" in the text, so 2 and 2.0 stay different types through a round trip.
  EXPECT_EQ(Json::parse("2.0").dump(), "2.0");
  EXPECT_TRUE(Json::parse("2").is_number_integer());
  EXPECT_TRUE(Json::parse("2.0").is_number_float());
}

TEST(JsonValue, LargeObjectsFindEveryMemberAndKeepOrderThroughErase) {
  // Across the size at which the index starts, both ways.
  for (int size : {3, 8, 9, 10, 40, 1000}) {
    Json object = Json::object();
    // Inserted from the highest number down, so an object that sorted its keys in ascending order
    // would fail the order checks below.
    for (int i = size - 1; i >= 0; --i) object["k" + std::to_string(i)] = i;
    ASSERT_EQ(object.size(), static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) ASSERT_EQ(object.at("k" + std::to_string(i)), i) << size;
    EXPECT_FALSE(object.contains("missing"));
    EXPECT_EQ(object.begin().key(), "k" + std::to_string(size - 1));

    // Erase every even member, by key and by iterator.
    for (int i = 0; i < size; i += 2) {
      // For size 10, k0, k4 and k8 go by key, k2 and k6 by iterator.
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
    // The odd numbers remain in their order of insertion: for size 10, that is 9, 7, 5, 3, 1.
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
  // Compared with a fresh parse, so a change that leaked from copy into first would show.
  EXPECT_EQ(first["k5"], Json::parse(bigObject(100))["k5"]);
  EXPECT_TRUE(first.contains("k6"));
  EXPECT_FALSE(copy.contains("k6"));

  Json patch = {{"k7", 1}, {"added", 2}};
  first.update(patch);
  EXPECT_EQ(first["k7"], 1);
  EXPECT_EQ((--first.end()).key(), "added");
  // The repeated k3 counts once, which makes 100 members. The patch overwrites k7 and appends one
  // key, hence 101.
  EXPECT_EQ(first.size(), 101u);

  // Equality follows member order, as with the ordered reference.
  EXPECT_NE(Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"b":2,"a":1})"));
  EXPECT_EQ(Json::parse(R"({"a":1,"b":2})"), (Json{{"a", 1}, {"b", 2}}));
}

TEST(JsonValue, NestedMembersSurviveGrowthAndEraseAsInTheReference) {
  Json ours = Json::object();
  Reference reference = Reference::object();
  for (int i = 0; i < 300; ++i) {
    // 37 and 300 share no factor, so the 300 keys are distinct. p37 comes from i = 1 and p74 from
    // i = 2, which is why the values read back below are 2 and "n2".
    const std::string key = "p" + std::to_string((i * 37) % 300);
    const std::string text = R"({"i":)" + std::to_string(i) + R"(,"tags":[1,"x",{"d":)" + std::to_string(i) +
                             R"(}],"sub":{"name":"n)" + std::to_string(i) + R"("}})";
    ours[key] = Json::parse(text);
    reference[key] = Reference::parse(text);
  }
  ASSERT_EQ(ours.dump(), reference.dump());

  // One member, a run of members, the first and the last.
  ours.erase("p37");
  ours.erase(std::next(ours.begin(), 10), std::next(ours.begin(), 25));
  ours.erase(ours.begin());
  ours.erase(std::prev(ours.end()));
  reference.erase("p37");
  reference.erase(std::next(reference.begin(), 10), std::next(reference.begin(), 25));
  reference.erase(reference.begin());
  reference.erase(std::prev(reference.end()));
  EXPECT_EQ(ours.dump(), reference.dump());
  // 300 less p37, the run of 15, the first and the last: 300 - 1 - 15 - 1 - 1.
  EXPECT_EQ(ours.size(), 282u);
  EXPECT_EQ(ours.at("p74").at("tags").at(2).at("d"), 2);

  // A copy keeps its own members; the moved-from object can be filled again.
  Json copy = ours;
  Json moved = std::move(ours);
  EXPECT_EQ(moved, copy);
  // Gives the moved-from value a known state before a member is added to it.
  ours = Json::object();
  ours["again"] = copy.at("p74");
  EXPECT_EQ(ours.at("again").at("sub").at("name"), "n2");
  EXPECT_EQ(moved.dump(), reference.dump());
}

// Counts the copies of a member's value.
struct Counted {
  // Shared by all instances, so a test sets it to 0 before it counts.
  static inline int copies = 0;
  int value = 0;
  Counted() = default;
  explicit Counted(int v) : value(v) {}
  Counted(const Counted& other) : value(other.value) { ++copies; }
  // Not counted. noexcept matters too: std::vector copies its elements when it grows if their move
  // could throw.
  Counted(Counted&&) noexcept = default;
  Counted& operator=(const Counted& other) {
    value = other.value;
    ++copies;
    return *this;
  }
  Counted& operator=(Counted&&) noexcept = default;
};

TEST(JsonValue, GrowingOrErasingMovesValuesNotCopiesThem) {
  json_detail::IndexedMap<std::string, Counted> map;
  Counted::copies = 0;
  for (int i = 0; i < 1000; ++i) map.emplace("k" + std::to_string(i), Counted(i));
  map.erase(std::next(map.cbegin(), 3), std::next(map.cbegin(), 500));
  map.erase("k999");
  map.reserve(4000);
  EXPECT_EQ(Counted::copies, 0);
  // The range erase takes positions 3 to 499, which is 497 entries. With k999 gone as well, 1000 -
  // 497 - 1 leaves 502, and k998 is the last.
  ASSERT_EQ(map.size(), 502u);
  EXPECT_EQ(map.at("k2").value, 2);
  EXPECT_EQ(map.at("k500").value, 500);
  EXPECT_EQ(map.count("k3"), 0u);
  EXPECT_EQ(std::prev(map.end())->second.value, 998);
}

}  // namespace
