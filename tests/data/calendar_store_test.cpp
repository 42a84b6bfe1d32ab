// The agenda store and the business clock, against the fake service, the
// real store and the clock seam.
#include <string>

#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/calendar_store.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/data/store_test_helpers.h"
#include "tests/support/await.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using namespace store_test;

namespace {

// Runs the agenda store against the fake service with the clock pinned. Each helper call makes a
// new CalendarStore over the same api, so whatever one step leaves for the next has to live
// outside the store object, and document() shows what was really kept.
class CalendarStoreTest : public cache_test::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    // This instant reappears in the expectations as the "at" of a loaded month and the "queued_at"
    // of a change.
    app_clock::set(QDateTime(QDate(2025, 3, 5), QTime(15, 42, 30), QTimeZone::utc()));
  }
  CalendarStore store() { return CalendarStore(api); }
  Json document() { return await(store().read()); }
  // A day in mid-month at 09:00, so the tests also show that a load reduces any moment to the
  // first of its month: March is kept under "2025-03-01".
  static QDateTime month(int year, int month) {
    return QDateTime(QDate(year, month, 17), QTime(9, 0), QTimeZone::utc());
  }
  std::vector<std::string> monthKeys() {
    std::vector<std::string> keys;
    // Held in a named variable because items() refers to the document it walks; called on a
    // temporary, it would dangle inside the loop. The keys come out in stored order, which the
    // recency test relies on.
    const Json stored = document();
    for (const auto& [key, entry] : stored["months"].items()) keys.push_back(key);
    return keys;
  }
  // tools_list answers one row per month, with write access.
  void serveMonths() {
    // The row's id echoes the requested "from", so a stored row tells which month's request
    // produced it.
    service.handle("tools_list", [](const RecordedRequest& request) {
      const Json body = request.json();
      return FakeReply::json(Json{
          {"rows", Json::array({{{"id", body["from"]}}})}, {"more", false}, {"can_write", true}, {"opening", "08:00"}});
    });
  }
  // Changes with record id 0 do not block one another, so a test can queue several; a second,
  // different change to a non-zero record is refused while the first waits. Product 3 satisfies
  // the subject check despite the empty note.
  static Json change(const std::string& key, Json recordId = 0, std::string operation = "save") {
    return Json{{"request_key", key},
                {"operation", operation},
                {"record_id", std::move(recordId)},
                {"start", "2025-03-06 09:00"},
                {"end", "2025-03-06 09:30"},
                {"product_id", 3},
                {"note", ""}};
  }
  // Needed before enqueue, which refuses changes until a load has reported write access. It also
  // sends one tools_list request, which counts in tests that wait for a number of requests.
  void writable() {
    serveMonths();
    await(store().load(month(2025, 3)));
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const Json& entry : CalendarStore::queue(document())) out.push_back(entry["status"]);
    return out;
  }
};

TEST_F(CalendarStoreTest, SixMonthsAreKeptTheLeastRecentlyLoadedGoesFirst) {
  serveMonths();
  for (int m = 1; m <= 6; ++m) await(store().load(month(2025, m)));
  await(store().load(month(2025, 2)));  // loaded again: moves to the end
  // The order is now 1, 3, 4, 5, 6, 2, so the seventh month pushes out January and leaves 3, 4, 5,
  // 6, 2, 7. February survives only because it was loaded again.
  Json loaded = await(store().load(month(2025, 7)));
  EXPECT_EQ(monthKeys(), (std::vector<std::string>{"2025-03-01", "2025-04-01", "2025-05-01", "2025-06-01", "2025-02-01",
                                                   "2025-07-01"}));
  EXPECT_EQ(loaded["offline"], false);
  EXPECT_EQ(loaded["meta"]["opening"], "08:00");
  // The rows belong in the month's entry and are not repeated in meta. This holds whether "rows"
  // is absent or empty there.
  EXPECT_TRUE(loaded["meta"]["rows"].empty());
  const Json july = document()["months"]["2025-07-01"];
  EXPECT_EQ(july["rows"], Json::array({{{"id", "2025-07-01"}}}));
  EXPECT_EQ(july["more"], false);
  EXPECT_EQ(july["at"], "2025-03-05T15:42:30.000Z");
  const Json sent = bodies(service, "tools_list").back();
  EXPECT_EQ(sent["kind"], "tasks");
  EXPECT_EQ(sent["web_tasks"], true);
  EXPECT_EQ(sent["from"], "2025-07-01");
  // The upper bound is the first day of the following month, not the last day of July.
  EXPECT_EQ(sent["until"], "2025-08-01");
  EXPECT_EQ(sent["offset"], 0);
}

TEST_F(CalendarStoreTest, PagesAreGatheredUpToTheCeiling) {
  // 3,000 rows a page, always "more": the load stops past 5,000 rows.
  service.handle("tools_list", [](const RecordedRequest&) {
    Json rows = Json::array();
    for (int i = 0; i < 3000; ++i) rows.push_back(i);
    return FakeReply::json(Json{{"rows", rows}, {"more", true}});
  });
  await(store().load(month(2025, 3)));
  const std::vector<Json> sent = bodies(service, "tools_list");
  // After the first page 3,000 rows are held, below the ceiling, so a second is asked for at
  // offset 3000. That makes 6,000 and ends the load: the ceiling is tested between pages, and the
  // last page is kept whole with "more" still true.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["offset"], 3000);
  const Json entry = document()["months"]["2025-03-01"];
  EXPECT_EQ(entry["rows"].size(), 6000u);
  EXPECT_EQ(entry["more"], true);

  // A page without rows that promises more is a broken reply: the stored copy answers.
  answer("tools_list", FakeReply::json(Json{{"rows", Json::array()}, {"more", true}}));
  Json answered = await(store().load(month(2025, 3)));
  EXPECT_EQ(answered["offline"], true);
  EXPECT_EQ(answered["warning"], "Réponse de pagination invalide. Réessayez.");
  EXPECT_EQ(answered["months"]["2025-03-01"]["rows"].size(), 6000u);

  // A refusal that is not passing reaches the screen.
  answer("tools_list", FakeReply::json(Json{{"error", "Mauvaise période"}}, 422));
  EXPECT_EQ(failureOf(store().load(month(2025, 3))).status, 422);
}

TEST_F(CalendarStoreTest, AWithdrawnAccessEmptiesTheAgendaUntilALoadSucceeds) {
  writable();
  Json stored = document();
  // Planted by hand so that there are lookups for the refusal to empty; otherwise the check on
  // them below would prove nothing.
  stored["lookups"] = Json{{"products", Json::array({1})}};
  await(store().write(stored));
  answer("tools_list", FakeReply::json(Json{{"error", "Session expirée"}}, 401));
  EXPECT_EQ(failureOf(store().load(month(2025, 3))).status, 401);
  stored = document();
  EXPECT_EQ(stored["denied"], true);
  EXPECT_TRUE(stored["months"].empty());
  EXPECT_TRUE(stored["lookups"].empty());

  ApiFailure denied = failureOf(store().enqueue(change("tool:1")));
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.message, "Accès au planning retiré. Reconnectez-vous et faites vérifier vos droits.");
  answer("tools_list", FakeReply::json(Json{{"error", "Indisponible"}}, 503));
  // While access is withdrawn, a passing 503 is reported as 403 instead of being answered from a
  // stored copy. Enqueue and sync give 403 as well, until a load succeeds.
  EXPECT_EQ(failureOf(store().load(month(2025, 3))).status, 403);
  EXPECT_EQ(failureOf(store().sync()).status, 403);

  writable();
  EXPECT_EQ(document()["denied"], false);
  await(store().enqueue(change("tool:1")));

  // Another account on the same session reads and writes nothing of this one.
  CalendarStore before = store();
  session->setIdentity("https://shop.test|autre@shop.test");
  ApiFailure guard = failureOf(before.read());
  EXPECT_EQ(guard.status, 401);
  EXPECT_EQ(guard.message, "Reconnectez votre compte pour accéder au planning.");
  session->setIdentity("");
  EXPECT_EQ(failureOf(store().sync()).status, 401);
}

TEST_F(CalendarStoreTest, EnqueueChecksInOrder) {
  EXPECT_EQ(failureOf(store().enqueue(change("tool:0"))).message,
            "Chargez le planning avec un accès de modification avant de préparer un rendez-vous.");
  writable();
  await(store().enqueue(change("tool:1", 12)));
  // Repeating an identical change is accepted quietly and adds no second entry, so a caller may
  // retry an enqueue.
  await(store().enqueue(change("tool:1", 12)));  // the same change again
  EXPECT_EQ(CalendarStore::queue(document()).size(), 1u);
  EXPECT_EQ(CalendarStore::queue(document())[0]["queued_at"], "2025-03-05T15:42:30.000Z");

  Json end = change("tool:2");
  // An end equal to the start is already refused; it has to be strictly later.
  end["end"] = end["start"];
  Json subject = change("tool:3");
  subject["product_id"] = 0;
  // A note of blanks counts as empty, so with product 0 nothing says what the appointment is for.
  subject["note"] = "   ";
  Json broken = change("tool:5");
  broken["start"] = "demain";
  Json removal = change("tool:6", 0, "delete");
  removal["end"] = removal["start"];
  removal["product_id"] = 0;
  const struct {
    Json request;
    // Status 0 marks a refusal due to the state of the queue, such as a record already waiting or
    // a full queue; 422 marks a fault in the change itself.
    std::int64_t status;
    const char* message;
  } refused[] = {
      {change("tool:4", 12), 0,
       "Une modification de ce rendez-vous est déjà en attente. Traitez-la dans Synchronisation."},
      {end, 422, "La fin doit suivre le début."},
      {broken, 422, "La fin doit suivre le début."},
      {subject, 422, "Choisissez une prestation ou indiquez une description."},
  };
  for (const auto& c : refused) {
    ApiFailure failure = failureOf(store().enqueue(c.request));
    EXPECT_EQ(failure.status, c.status) << c.request.dump();
    EXPECT_EQ(failure.message, c.message);
  }
  await(store().enqueue(removal));  // a delete is not checked for times or subject
  EXPECT_EQ(CalendarStore::queue(document()).size(), 2u);

  // 200 unsynced changes at most.
  Json stored = document();
  // Two changes are already waiting, so 198 more make exactly 200. Errors and conflicts count
  // towards the limit just as pending changes do.
  for (int i = 0; i < 198; ++i)
    stored["queue"].push_back(
        Json{{"request", change("fill:" + std::to_string(i))}, {"status", i % 2 ? "error" : "conflict"}});
  stored["queue"].push_back(Json{{"request", change("done")}, {"status", "synced"}});
  await(store().write(stored));
  ApiFailure full = failureOf(store().enqueue(change("tool:201")));
  EXPECT_EQ(full.message, "Synchronisez les rendez-vous en attente avant de continuer.");
  EXPECT_EQ(full.status, 0);
}

TEST_F(CalendarStoreTest, SyncSendsInOrderByTheStatusMatrix) {
  writable();
  for (const char* key : {"a", "b", "c", "d"}) await(store().enqueue(change(key)));
  std::map<std::string, std::vector<FakeReply>> replies = {
      {"a", {FakeReply::json(Json{{"error", "Déjà pris"}}, 409)}},
      {"b", {FakeReply::json(Json{{"error", "Occupé"}}, 503), FakeReply::json(Json{{"id", 2}})}},
      {"c", {FakeReply::json(Json{{"error", "Invalide"}}, 422), FakeReply::json(Json{{"id", 3}})}},
      {"d", {FakeReply::json(Json{{"id", 4}})}},
  };
  service.handle("tools_save", [&replies](const RecordedRequest& request) {
    auto& list = replies[request.json().value("request_key", "")];
    FakeReply reply = list.front();
    // The last reply of a list stays and is repeated, so an extra request for a key still gets an
    // answer instead of reaching an empty list.
    if (list.size() > 1) list.erase(list.begin());
    return reply;
  });

  await(store().sync());
  // The 409 marks only its own change and the pass goes on; the 503 on "b" ends the pass, leaving
  // "b" pending with its error code and "c" and "d" unsent.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"conflict", "pending", "pending", "pending"}));
  Json b = CalendarStore::queue(document())[1];
  EXPECT_EQ(b["error_code"], 503);

  await(store().sync());
  // The second pass skips the conflict and resumes at "b". The 422 on "c" becomes an error without
  // stopping the pass, so "d" is still sent.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"conflict", "synced", "error", "synced"}));
  const Json stored = document();
  EXPECT_EQ(stored["stale"], true);
  EXPECT_EQ(stored["queue"][1]["result"], (Json{{"id", 2}}));
  EXPECT_FALSE(stored["queue"][1].contains("error"));
  EXPECT_EQ(stored["queue"][2]["error_code"], 422);

  // The pass leaves errors and conflicts; a retry by key sends an error again.
  service.clearRequests();
  await(store().sync());
  EXPECT_TRUE(service.requests().empty());
  await(store().sync(std::string("c")));
  await(store().sync(std::string("a")));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"conflict", "synced", "synced", "synced"}));
  // The one request is the retry of "c". Naming "a" sends nothing: a conflict is not sent again
  // even by key.
  EXPECT_EQ(bodies(service, "tools_save").size(), 1u);
}

TEST_F(CalendarStoreTest, AChangeMadeDuringAPassIsWrittenAfterIt) {
  writable();
  await(store().enqueue(change("a")));
  answer("tools_save", FakeReply::json(Json{{"id", 1}}).after(std::chrono::milliseconds(200)));
  // The task starts running at the call, not at the await, so the pass is under way while the test
  // goes on.
  QCoro::Task<void> pass = store().sync();
  // Without this wait "b" could be queued before "a" is on its way. The delayed reply keeps the
  // pass open long enough for the enqueue to overlap it.
  ASSERT_TRUE(service.waitForRequests(2));  // the load, then the change
  await(store().enqueue(change("b")));
  await(std::move(pass));
  // "b" is neither lost when the pass stores its results nor sent by the pass already running.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"synced", "pending"}));
}

TEST_F(CalendarStoreTest, OnlyTheLatestFiftySyncedChangesAreKept) {
  writable();
  Json stored = document();
  // Keys k0 to k54 start as synced and k55 to k59 as pending. The pass sends the last five, making
  // 60 synced, and the ten oldest, k0 to k9, are dropped.
  for (int i = 0; i < 60; ++i) {
    stored["queue"].push_back(
        Json{{"request", change("k" + std::to_string(i))}, {"status", i < 55 ? "synced" : "pending"}});
  }
  await(store().write(stored));
  answer("tools_save", FakeReply::json(Json{{"ok", true}}));
  await(store().sync());
  const Json queue = CalendarStore::queue(document());
  EXPECT_EQ(queue.size(), 50u);
  EXPECT_EQ(queue[0]["request"]["request_key"], "k10");
  EXPECT_EQ(queue[49]["request"]["request_key"], "k59");
}

// The head of the document is all of it but the months; a pass with
// nothing to send (a conflict, an error) sends and changes nothing.
TEST_F(CalendarStoreTest, TheHeadLeavesTheMonthsOutAndAnIdlePassChangesNothing) {
  writable();
  Json stored = document();
  stored["queue"] = Json::array({Json{{"request", change("k1")}, {"status", "conflict"}},
                                 Json{{"request", change("k2", 8)}, {"status", "error"}}});
  await(store().write(stored));
  const Json head = await(store().readHead());
  EXPECT_FALSE(head.contains("months"));
  EXPECT_EQ(head["queue"], stored["queue"]);
  EXPECT_EQ(head["meta"], stored["meta"]);
  EXPECT_EQ(head["denied"], false);
  await(store().sync());
  EXPECT_TRUE(service.requestsFor("tools_save").empty());
  // Comparing the whole document catches any field an idle pass might rewrite, such as the stale
  // mark.
  EXPECT_EQ(document(), stored);
}

// The business's local time is carried in a QDateTime labelled UTC, so the expected values are
// wall clock readings and not instants. The steps share one meta and remove its sources one by
// one, so their order matters.
TEST(BusinessClock, TheTimeZoneTableWhileItHoldsThenTheServersTimeMovingOn) {
  const QDateTime now(QDate(2025, 3, 5), QTime(15, 42, 30), QTimeZone::utc());
  app_clock::set(now);
  const double t = static_cast<double>(now.toSecsSinceEpoch());
  Json meta = {{"timezone_offsets", Json::array({{{"ts", 0}, {"offset", -14400}},
                                                 {{"ts", t - 100}, {"offset", -18000.7}},
                                                 {{"ts", t + 100}, {"offset", 3600}}})},
               {"timezone_until", t + 3600},
               {"server_now", "2025-03-05 10:40:00"},
               {"received_at", "2025-03-05T15:40:00.000Z"}};
  // The entry in force is the latest one not after now, at t - 100; the one at t + 100 has not
  // begun. 15:42:30 less five hours is 10:42:30, and the table's result is cut to the minute,
  // 10:42.
  EXPECT_EQ(calendar_store::calendarNow(meta), QDateTime(QDate(2025, 3, 5), QTime(10, 42), QTimeZone::utc()));

  // Past the table: the service's time, moved on by the time since it was received.
  meta["timezone_until"] = t - 1;
  // Received at 15:40:00 and read at 15:42:30, so 2 min 30 s are added to 10:40:00. Here the
  // seconds are kept.
  EXPECT_EQ(calendar_store::calendarNow(meta), QDateTime(QDate(2025, 3, 5), QTime(10, 42, 30), QTimeZone::utc()));
  app_clock::advance(std::chrono::minutes(90));
  EXPECT_EQ(calendar_store::calendarNow(meta), QDateTime(QDate(2025, 3, 5), QTime(12, 12, 30), QTimeZone::utc()));
  meta.erase("received_at");
  // Without the time of receipt the elapsed time is unknown, so the server's time is used as it
  // stands.
  EXPECT_EQ(calendar_store::calendarNow(meta), QDateTime(QDate(2025, 3, 5), QTime(10, 40), QTimeZone::utc()));

  // Nothing usable: today (UTC) at midnight.
  EXPECT_EQ(calendar_store::calendarNow(Json::object()), QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc()));
  EXPECT_EQ(calendar_store::calendarDate(QDateTime(QDate(2025, 3, 5), QTime(23, 59), QTimeZone::utc())), "2025-03-05");
  app_clock::reset();
}

TEST(BusinessClock, DateTimeTexts) {
  using calendar_store::parseDateTime;
  const QDateTime expected(QDate(2025, 3, 5), QTime(14, 30), QTimeZone::utc());
  EXPECT_EQ(parseDateTime("2025-03-05 14:30"), expected);
  EXPECT_EQ(parseDateTime("2025-03-05T14:30:00"), expected);
  // The offset is dropped, not applied: the result stays 14:30 and does not become 19:30.
  EXPECT_EQ(parseDateTime("2025-03-05T14:30:00-05:00"), expected);
  EXPECT_EQ(parseDateTime("2025-03-05"), QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc()));
  // Empty or day-first text gives an invalid QDateTime rather than a default date, so callers have
  // to test isValid().
  EXPECT_FALSE(parseDateTime("").isValid());
  EXPECT_FALSE(parseDateTime("05/03/2025 14:30").isValid());
}

}  // namespace
