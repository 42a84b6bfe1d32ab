// Parsing a JSON object of many members (a catalogue index: product id to
// revision) beside the floor measured in the same run: an array holding the
// same keys and values one after the other, which needs no member lookup.
// Also member lookup in the parsed object, and nlohmann's own ordered object
// (a linear search per member) at the smaller size, for comparison.
// Last, objects whose members are themselves objects (a catalogue page: one
// record per product), built by insertion and by parsing: growing such an
// object must move its members, not copy their sub-trees.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "embedding/json.h"
#include "bench/bench_support.h"

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;

// {"100000":"r3-100000",...} and ["100000","r3-100000",...]: the same bytes
// but for the separators.
std::pair<std::string, std::string> texts(int members) {
  std::string object = "{", array = "[";
  for (int i = 0; i < members; ++i) {
    const std::string id = std::to_string(100000 + (i * 7919) % members);
    if (i) {
      object += ",";
      array += ",";
    }
    object += "\"" + id + "\":\"r3-" + std::to_string(i) + "\"";
    array += "\"" + id + "\",\"r3-" + std::to_string(i) + "\"";
  }
  return {object + "}", array + "]"};
}

template <class Value>
double parseMs(const std::string& text, std::size_t expected) {
  auto start = Clock::now();
  const Value value = Value::parse(text);
  const double ms = msSince(start);
  if (value.size() != expected) {
    std::fprintf(stderr, "json_bench: parsed %zu values, expected %zu\n", value.size(), expected);
    std::exit(1);
  }
  return ms;
}

// {"100000":{"name":"Item 0","price":12.5,"tags":["a","b","c"],"stock":{"shelf":3,"store":7}},...}
Json record(int i) {
  return Json{{"name", "Item " + std::to_string(i)},
              {"price", 12.5 + i},
              {"tags", Json::array({"a", "b", "c"})},
              {"stock", Json{{"shelf", i % 5}, {"store", i % 11}}}};
}

// Inserting one member after the other into an object that is not reserved.
double buildMs(int members) {
  auto start = Clock::now();
  Json object = Json::object();
  for (int i = 0; i < members; ++i) object[std::to_string(100000 + i)] = record(i);
  const double ms = msSince(start);
  if (object.size() != static_cast<std::size_t>(members)) std::exit(1);
  return ms;
}

// The same records one after the other in an array: the floor.
double buildArrayMs(int members) {
  auto start = Clock::now();
  Json array = Json::array();
  for (int i = 0; i < members; ++i) array.push_back(record(i));
  const double ms = msSince(start);
  if (array.size() != static_cast<std::size_t>(members)) std::exit(1);
  return ms;
}

}  // namespace

int main() {
  std::printf("json_bench: object parse against an array of the same size parsed in the same run (median)\n");
  std::printf("%-10s %10s %12s %12s %8s %14s\n", "members", "KB", "object ms", "array ms", "ratio", "lookup ns");
  for (int members : {10000, 100000}) {
    const auto [object, array] = texts(members);
    const std::size_t count = static_cast<std::size_t>(members);
    std::vector<double> objects, arrays;
    // Rounds alternate the two, so that a drift of the machine hits both.
    for (int round = 0; round < 9; ++round) {
      objects.push_back(parseMs<Json>(object, count));
      arrays.push_back(parseMs<Json>(array, 2 * count));
    }
    const Json parsed = Json::parse(object);
    auto start = Clock::now();
    std::size_t found = 0;
    for (int i = 0; i < members; ++i) found += parsed.contains(std::to_string(100000 + i)) ? 1 : 0;
    const double lookupNs = msSince(start) * 1e6 / members;
    if (found != count) return 1;
    std::printf("%-10d %10.0f %12.2f %12.2f %8.2f %14.1f\n", members, static_cast<double>(object.size()) / 1024,
                median(objects), median(arrays), median(objects) / median(arrays), lookupNs);
  }
  // nlohmann's ordered object searches its members one by one.
  const auto [object, array] = texts(10000);
  const double linear = parseMs<nlohmann::ordered_json>(object, 10000);
  const double linearArray = parseMs<nlohmann::ordered_json>(array, 20000);
  std::printf("nlohmann ordered_json, 10000 members: object %.2f ms, array %.2f ms, ratio %.2f\n", linear, linearArray,
              linear / linearArray);

  std::printf("\njson_bench: members that are objects, against an array of the same records (median)\n");
  std::printf("%-10s %10s %12s %12s %8s %12s %12s %8s\n", "members", "KB", "parse ms", "array ms", "ratio", "build ms",
              "array ms", "ratio");
  for (int members : {10000, 100000}) {
    Json nestedObject = Json::object(), nestedArray = Json::array();
    for (int i = 0; i < members; ++i) {
      nestedObject[std::to_string(100000 + i)] = record(i);
      nestedArray.push_back(record(i));
    }
    const std::string object = nestedObject.dump(), array = nestedArray.dump();
    const std::size_t count = static_cast<std::size_t>(members);
    std::vector<double> parses, parseFloors, builds, buildFloors;
    const int rounds = members > 10000 ? 5 : 9;
    for (int round = 0; round < rounds; ++round) {
      parses.push_back(parseMs<Json>(object, count));
      parseFloors.push_back(parseMs<Json>(array, count));
      builds.push_back(buildMs(members));
      buildFloors.push_back(buildArrayMs(members));
    }
    std::printf("%-10d %10.0f %12.2f %12.2f %8.2f %12.2f %12.2f %8.2f\n", members,
                static_cast<double>(object.size()) / 1024, median(parses), median(parseFloors),
                median(parses) / median(parseFloors), median(builds), median(buildFloors),
                median(builds) / median(buildFloors));
  }
  return 0;
}
