// The cash journal stays within the store's value limit: old synced work of
// closed registers and stale cached replies are dropped, nothing else.
#include <algorithm>
#include <string>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "tests/data/offline_journal_fixture.h"

using namespace journal_test;

namespace {

class JournalRetention : public JournalTest {};

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

std::string at(const QDateTime& time) { return time.toString(kFormat).toStdString(); }

Json syncedKeys(const Json& record) {
  Json keys = Json::array();
  for (const auto& event : record["events"]) {
    if (event["status"] == "synced") keys.push_back(event["key"]);
  }
  return keys;
}

// What the local report of a register reads: the register and its counted events.
Json reportInput(const Json& record, const std::string& token) {
  Json counted = Json::array();
  const Json& seen = record["registers"][token]["seen_events"];
  for (const auto& event : record["events"]) {
    if (event["register"] != token) continue;
    if (std::find(seen.begin(), seen.end(), event["key"]) != seen.end()) continue;
    counted.push_back(event);
  }
  return Json{{"register", record["registers"][token]}, {"events", counted}};
}

TEST_F(JournalRetention, AYearOfSalesStaysBoundedAndKeepsWhatIsOpenOrWaiting) {
  const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", true}};
  auto event = [](std::string key, const char* action, Json reg, const QDateTime& time, const char* status) {
    return Json{{"key", key},       {"action", action}, {"body", {{"request_key", key}, {"kind", "expense"}}},
                {"receipt", {{"total", 100.0}, {"lines", Json::array({{{"product_id", 5}, {"stock_quantity", 1.0}}})}}},
                {"register", reg},  {"created_at", at(time)}, {"status", status}};
  };
  // Waiting work from the first day: never dropped.
  record["events"].push_back(event("sale:0:pending", "sale_checkout", nullptr, start, "pending"));
  record["events"].push_back(event("finance:0:conflict", "finance_save", nullptr, start, "conflict"));
  // A finance event left out of a reply that is refreshed every day stays
  // while that reply would lay it over its rows.
  record["events"].push_back(event("finance:0:unseen", "finance_save", nullptr, start, "synced"));

  std::size_t sizeAtDay60 = 0;
  std::size_t largest = 0;
  const int openFrom = 325;  // the last register stays open for 40 days
  for (int day = 0; day < 365; ++day) {
    const QDateTime morning = start.addDays(day);
    const Json seenAtMorning = syncedKeys(record);
    if (day <= openFrom) {
      // The day's register, learned from the service.
      std::string token = "server:" + std::to_string(day);
      record["registers"][token] = {{"id", day},        {"token", token},
                                    {"debut", at(morning)}, {"report", {{"payments", Json::array()}}},
                                    {"seen_events", seenAtMorning}, {"unfinished", Json::array()},
                                    {"closed", false}};
      record["current"] = token;
    }
    const Json token = record["current"];
    for (int sale = 0; sale < 200; ++sale) {
      std::string key = "sale:" + std::to_string(day) + ":" + std::to_string(sale);
      record["events"].push_back(event(key, "sale_checkout", token, morning.addSecs(sale * 120), "synced"));
    }
    record["events"].push_back(event("finance:" + std::to_string(day), "finance_save", token, morning, "synced"));
    // Two replies refreshed every day, one downloaded once.
    for (const char* query : {"cash_register_status|{}", "finance_list|{\"kind\":\"expense\"}"}) {
      Json reply = {{"rows", Json::array()}, {"_journal_seen", seenAtMorning}, {"_journal_at", at(morning)}};
      if (std::string(query).rfind("finance_list", 0) == 0) {
        Json& seen = reply["_journal_seen"];
        auto unseen = std::find(seen.begin(), seen.end(), Json("finance:0:unseen"));
        if (unseen != seen.end() && day <= 100) seen.erase(unseen);
      }
      record["cache"][query] = reply;
    }
    if (day == 0) {
      record["cache"]["finance_list|{\"kind\":\"debt\"}"] = {{"rows", Json::array()},
                                                           {"_journal_seen", Json::array()},
                                                           {"_journal_at", at(morning)}};
    }
    record = offline_operations::prune(std::move(record), morning.addSecs(10 * 3600));
    if (day % 30 == 0 || day == 364) {
      std::size_t size = record.dump().size();
      if (day == 60) sizeAtDay60 = size;
      largest = std::max(largest, size);
    }
  }

  // Bounded: no bigger than two months' worth, far below the store's limit.
  EXPECT_LE(largest, sizeAtDay60 * 3 / 2);
  EXPECT_LT(largest, 26214400u / 4);
  // The stale reply went; the fresh ones stayed.
  EXPECT_FALSE(record["cache"].contains("finance_list|{\"kind\":\"debt\"}"));
  EXPECT_TRUE(record["cache"].contains("cash_register_status|{}"));

  auto has = [&record](const std::string& key) {
    for (const auto& e : record["events"]) {
      if (e["key"] == key) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("sale:0:pending"));
  EXPECT_TRUE(has("finance:0:conflict"));
  EXPECT_FALSE(has("finance:0:unseen"));  // seen by every kept reply since day 101
  EXPECT_FALSE(has("sale:0:0"));
  EXPECT_FALSE(has("sale:300:0"));
  EXPECT_TRUE(has("sale:330:0"));
  // Every event of the open register is kept, though opened 40 days ago.
  const std::string open = "server:" + std::to_string(openFrom);
  EXPECT_TRUE(has("sale:" + std::to_string(openFrom) + ":0"));
  std::size_t openEvents = 0;
  for (const auto& e : record["events"]) openEvents += e["register"] == open;
  EXPECT_EQ(openEvents, 40u * 201u);
  EXPECT_TRUE(record["registers"].contains(open));
  EXPECT_FALSE(record["registers"].contains("server:10"));

  // Pruning again, a day later, leaves the open register's report as it was.
  Json before = reportInput(record, open);
  Json after = offline_operations::prune(record, start.addDays(366));
  EXPECT_EQ(reportInput(after, open), before);

  // The record is written and read back through the real store.
  storeJournal(record);
  EXPECT_EQ(journal()["events"].size(), record["events"].size());
}

TEST_F(JournalRetention, RepliesStoredWithoutTheirTimeStartTheirWindowAtTheNextWrite) {
  Json record = OfflineOperations::emptyRecord();
  record["cache"]["finance_list|{}"] = {{"rows", Json::array()}, {"_journal_seen", Json::array()}};
  storeJournal(record);
  Json stored = journal();
  EXPECT_EQ(stored["cache"]["finance_list|{}"]["_journal_at"], OfflineOperations::now());
}

}  // namespace
