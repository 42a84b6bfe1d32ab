#include <string>

#include <gtest/gtest.h>

#include "app/data/history_cache.h"

namespace {

TEST(HistoryKey, CanonicalParametersInAnyOrderGiveOneKey) {
  const Json a = Json::parse(R"({"product_id": 5, "range": {"to": "2024-02-01", "from": "2024-01-01"},
                                  "lines": [{"b": 1, "a": 2.0}]})");
  const Json b = Json::parse(R"({"lines": [{"a": 2.0, "b": 1}], "range": {"from": "2024-01-01", "to": "2024-02-01"},
                                  "product_id": 5})");
  EXPECT_EQ(HistoryCache::key("https://h|a@b.c", "7", "stock_sales", a),
            HistoryCache::key("https://h|a@b.c", "7", "stock_sales", b));
  EXPECT_EQ(HistoryCache::canonical(a).dump(),
            R"({"lines":[{"a":2.0,"b":1}],"product_id":5,"range":{"from":"2024-01-01","to":"2024-02-01"}})");
  // Different account, company, action or value: another record.
  const std::string base = HistoryCache::key("i", "7", "stock_sales", a);
  EXPECT_NE(base, HistoryCache::key("j", "7", "stock_sales", a));
  EXPECT_NE(base, HistoryCache::key("i", "8", "stock_sales", a));
  EXPECT_NE(base, HistoryCache::key("i", "7", "stock_history", a));
  Json changed = a;
  changed["product_id"] = 6;
  EXPECT_NE(base, HistoryCache::key("i", "7", "stock_sales", changed));
}

TEST(HistoryKey, DigestOfTheCompactRequestText) {
  // sha256 of ["i","7","stock_sales",{"a":1,"b":"é"}]
  const Json params = Json::parse(R"({"b": "é", "a": 1})");
  const std::string key = HistoryCache::key("i", "7", "stock_sales", params);
  EXPECT_EQ(key.rfind("history-v1|", 0), 0u);
  EXPECT_EQ(key.size(), std::string("history-v1|").size() + 64);
  EXPECT_EQ(key, "history-v1|" "e4bb7e0cb51194eeef50ca96080aab87c8136ff5cc85688e4422be2f58270905");
}

TEST(HistoryKey, SortsKeysByUtf16CodeUnits) {
  // In UTF-16 the surrogate of U+1F600 (0xD83D) comes before U+FF21; in UTF-8 it is the other way.
  const Json params = Json::parse("{\"\\uff21\": 1, \"\\ud83d\\ude00\": 2, \"Z\": 3}");
  EXPECT_EQ(HistoryCache::canonical(params).dump(), "{\"Z\":3,\"\U0001F600\":2,\"\uFF21\":1}");
}

}  // namespace
