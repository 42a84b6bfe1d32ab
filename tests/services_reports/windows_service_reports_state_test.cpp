// The cycles and payments reports' rules through the fake service and the
// real store: the business day of the first reply, the month's bounds, the
// one pending change (stored before it goes, kept or dropped by its answer,
// sent again with its key), the status changes, the client's cycle reply,
// the pager's bounds and the Date column.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/core/app_clock.h"
#include "app/services/windows_service_reports_state.h"
#include "tests/support/faulty_store.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

// Noon UTC in mid-December: the current month is 2026-12-01 to 2027-01-01, so a small move forward
// crosses into a new year. The first "from" of 2026-12-01 and the payments "date" of 2026-12-19
// both derive from this moment.
const QDateTime kNow(QDate(2026, 12, 19), QTime(12, 0), QTimeZone::utc());

// The revision is built from the id, so row 81 carries "r81". The tests look for that value in
// what is sent, which shows that the row's own revision travels with the change.
Json cycleRow(int id) {
  return {{"id", id},
          {"revision", "r" + std::to_string(id)},
          {"values", {{"date_heure", "2026-12-05 09:00"}, {"statut", 1}}},
          {"client_name", "Marie"},
          {"actions", Json::array({"web_status", "delete"})}};
}

class Reports : public test_support::SignedInCompany {
 protected:
  // The clock is set before a state exists, because the state takes its first month from it. The
  // two replies are defaults: a test that needs others calls answer or handle again, before open()
  // if the first load must see them.
  Reports() {
    app_clock::set(kNow);
    answer("tools_list", Json{{"rows", Json::array({cycleRow(81)})}, {"more", false}, {"can_write", true}});
    answer("tools_save", Json{{"saved", true}});
  }
  // Gives back a state whose stored change has been read and whose first list has been asked for.
  // The host is set before restore() so that later questions, such as the one before a deletion,
  // reach the recording host. A test that expects restoring to fail can't use this helper, since
  // it requires restored().
  std::unique_ptr<WindowsServiceReportsState> open(QString kind = "cycles") {
    auto state = std::make_unique<WindowsServiceReportsState>(api, kind);
    state->host = host;
    await(state->restore());
    EXPECT_TRUE(state->restored());
    return state;
  }
  // Reads the store directly, not through the state, so a test sees what a reopened screen would
  // find. With no change waiting, the entry is an empty object.
  Json stored(const std::string& kind = "cycles") { return await(WindowsFinanceStore::read(api, "report-" + kind)); }
  // Bodies of the save requests in the order sent. "id" is taken out because the stored change
  // doesn't hold it; without that, a body could not be compared whole with pending().
  std::vector<Json> saves() const {
    std::vector<Json> out;
    for (const RecordedRequest& r : service.requestsFor("tools_save")) {
      Json b = r.json();
      b.erase("id");
      out.push_back(b);
    }
    return out;
  }
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
};

// The local clock says December, the service says 2027-01-01, so the first load is followed by one
// more for January, giving two requests from a single open(). The second reply carries the same
// date and starts no third load.
TEST_F(Reports, TheServicesBusinessDayOfTheFirstReplyIsLoadedOnceMore) {
  int replies = 0;
  service.handle("tools_list", [&](const RecordedRequest&) {
    ++replies;
    return FakeReply::json(
        {{"rows", Json::array()}, {"server_now", "2027-01-01 08:30:00"}, {"cycle_days", replies == 1 ? 0 : 40}});
  });
  auto state = open();
  const auto lists = service.requestsFor("tools_list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].json()["from"], "2026-12-01");
  EXPECT_EQ(lists[1].json()["from"], "2027-01-01");
  EXPECT_EQ(lists[1].json()["until"], "2027-02-01");
  EXPECT_EQ(state->cycleStart().date(), QDate(2027, 1, 1));
  // Only the first reply sets the length; "0" reads as none.
  EXPECT_EQ(state->days(), "15");
  // A load asked for by hand costs exactly one request. Its reply offers 40 days again, and the
  // length still stays at 15.
  await(state->load());
  EXPECT_EQ(service.requestsFor("tools_list").size(), 3u);
  EXPECT_EQ(state->days(), "15");
}

TEST_F(Reports, MonthsStepAcrossTheYearWithTheirBounds) {
  // January makes the step back cross the year: month 1 minus one must give 2025-12-01, not a
  // month 0 of 2026. "until" is the first day of the following month, here 2026-01-01.
  app_clock::set(QDateTime(QDate(2026, 1, 14), QTime(12, 0), QTimeZone::utc()));
  auto state = open();
  Json first = service.requestsFor("tools_list")[0].json();
  EXPECT_EQ(first["kind"], "cycles");
  EXPECT_EQ(first["web_cycles"], true);
  EXPECT_EQ(first["date"], "");
  EXPECT_EQ(first["page_size"], 100);
  // The key is absent, not null or 0, as long as no client has been chosen.
  EXPECT_FALSE(first.contains("client_id"));
  await(state->stepMonth(-1));
  Json back = service.requestsFor("tools_list").back().json();
  EXPECT_EQ(back["from"], "2025-12-01");
  EXPECT_EQ(back["until"], "2026-01-01");
  await(state->stepMonth(1));
  EXPECT_EQ(service.requestsFor("tools_list").back().json()["from"], "2026-01-01");
}

// A dropped connection leaves open whether the service applied the change. The state therefore
// keeps the change with its request key and refuses new ones until it is settled. Sending the
// identical body again lets the service recognise the key instead of seeing a second change.
TEST_F(Reports, AChangeWithoutAnswerStaysPendingAcrossReopeningAndResumesWithItsKey) {
  answer("tools_save", FakeReply::hangUpNow());
  auto state = open();
  await(state->status(cycleRow(81), 3));
  ASSERT_TRUE(state->pending().has_value());
  EXPECT_TRUE(state->locked());
  EXPECT_FALSE(state->error().value_or("").isEmpty());
  const Json pending = *state->pending();
  EXPECT_EQ(pending["operation"], "web_status");
  EXPECT_EQ(pending["record_id"], 81);
  EXPECT_EQ(pending["revision"], "r81");
  EXPECT_EQ(pending["status"], 3);
  // rfind with position 0 can match only at the start, so this is a prefix check. The rest of the
  // key is generated and can't be compared with a fixed text.
  EXPECT_EQ(pending["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  EXPECT_EQ(stored()["pending"], pending);

  // Destroying the first state leaves the store as the only place the second one can get the
  // change from.
  state.reset();
  auto again = open();
  ASSERT_TRUE(again->pending().has_value());
  EXPECT_EQ(*again->pending(), pending);
  EXPECT_TRUE(again->locked());
  answer("tools_save", Json{{"saved", true}});
  const std::size_t lists = sent("tools_list");
  // While a change is pending, save() disregards its argument and sends the pending one. The
  // "ignored" operation must appear in neither body, which the two comparisons with pending below
  // confirm.
  await(again->save(Json{{"operation", "ignored"}}));
  const auto bodies = saves();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], pending);
  EXPECT_EQ(bodies[1], pending);
  EXPECT_FALSE(again->pending().has_value());
  EXPECT_EQ(stored(), Json::object());
  // One accepted save leads to one reload, so the rows show the result. The count is taken before
  // the save because open() has already loaded the list.
  EXPECT_EQ(sent("tools_list"), lists + 1);
  EXPECT_FALSE(again->locked());
}

// An answer of 409, 422 or 401 settles the change: it leaves both memory and store, and the screen
// unlocks. After 500 or 429 the same change may still succeed later, so it stays in both places
// and keeps the lock. The error is shown either way.
TEST_F(Reports, ARefusalTheUserMustMendIsDroppedAndOthersWait) {
  struct Case {
    int status;
    bool kept;
  };
  for (const Case& c : {Case{409, false}, Case{422, false}, Case{401, false}, Case{500, true}, Case{429, true}}) {
    answer("tools_save", Json{{"error", "Refus " + std::to_string(c.status)}}, c.status);
    // The 500 case leaves its change in the store. Without this reset the 429 case would open
    // already locked and resume the old change instead of making its own.
    await(WindowsFinanceStore::write(api, "report-cycles", Json::object()));
    auto state = open();
    const std::size_t lists = sent("tools_list");
    host->answerConfirm(true);
    await(state->remove(cycleRow(81)));
    EXPECT_EQ(state->pending().has_value(), c.kept) << c.status;
    EXPECT_EQ(stored().contains("pending"), c.kept) << c.status;
    EXPECT_EQ(state->locked(), c.kept) << c.status;
    EXPECT_TRUE(state->error().has_value()) << c.status;
    EXPECT_EQ(sent("tools_list"), lists) << "no reload after a refusal";
  }
  ASSERT_EQ(host->asked.size(), 5u);
  EXPECT_EQ(host->asked[0].title, "Supprimer ce cycle ?");
  EXPECT_EQ(host->asked[0].accept, "Supprimer");
  // The request key is generated, so the expected object borrows it from the body itself. All
  // other fields are compared with fixed values, and an extra field would fail the comparison.
  EXPECT_EQ(saves()[0], (Json{{"kind", "cycles"}, {"operation", "delete"}, {"record_id", 81}, {"revision", "r81"},
                              {"request_key", saves()[0]["request_key"]}}));
}

// Statuses 1 and 2 ask the reschedule hook for new times, while 4 is sent directly as web_status.
// An empty answer from the hook cancels before anything is stored or sent.
TEST_F(Reports, StatusesThatMoveACycleGoThroughTheRescheduleDialog) {
  auto state = open();
  std::optional<Json> moved;
  // The hook captures moved by reference, so the same hook first answers as a cancelled dialog and
  // later, once moved is filled, as an accepted one.
  state->hooks.reschedule = [&](Json row) -> QCoro::Task<std::optional<Json>> {
    EXPECT_EQ(row["id"], 81);
    co_return moved;
  };
  await(state->status(cycleRow(81), 2));
  EXPECT_EQ(sent("tools_save"), 0u);
  EXPECT_FALSE(state->pending().has_value());
  EXPECT_EQ(stored(), Json::object());
  moved = Json{{"start", "2026-12-22 10:00"}, {"end", "2026-12-22 10:30"}, {"responsible_id", nullptr}};
  await(state->status(cycleRow(81), 1));
  await(state->status(cycleRow(81), 4));
  const auto bodies = saves();
  ASSERT_EQ(bodies.size(), 2u);
  std::vector<std::string> keys;
  for (auto& [k, v] : bodies[0].items()) keys.push_back(k);
  // These keys are not in alphabetical order, so the check also relies on Json keeping insertion
  // order. responsible_id must be present although its value is null.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "operation", "record_id", "revision", "status", "start", "end",
                                            "responsible_id", "request_key"}));
  EXPECT_EQ(bodies[0]["operation"], "web_reschedule");
  EXPECT_EQ(bodies[0]["start"], "2026-12-22 10:00");
  EXPECT_EQ(bodies[1]["operation"], "web_status");
  EXPECT_EQ(bodies[1]["status"], 4);
  // moved is still filled at this point, so a status 4 that went through the hook would carry a
  // start.
  EXPECT_FALSE(bodies[1].contains("start"));
  EXPECT_NE(bodies[0]["request_key"], bodies[1]["request_key"]);
}

TEST_F(Reports, AddingACycleNeedsAClientAndSendsItsLengthAsAWholeNumber) {
  answer("tools_list", Json{{"rows", Json::array()},
                            {"can_write", true},
                            {"can_configure_cycle", true},
                            {"cycle_days", 21},
                            {"cycle_product_id", 6}});
  auto state = open();
  EXPECT_EQ(state->days(), "21");
  ASSERT_TRUE(state->product().has_value());
  // The reply gives only the product's id, so the state supplies a name of its own for display.
  EXPECT_EQ((*state->product())["name"], "Travaux configurés");
  await(state->addCycle());
  EXPECT_EQ(state->error().value_or(""), "Choisissez un client.");
  EXPECT_EQ(sent("tools_save"), 0u);

  state->hooks.pickLookup = [](QString) -> QCoro::Task<std::optional<Json>> {
    co_return Json{{"id", 55}, {"name", "Paul"}};
  };
  answer("tools_list", Json{{"rows", Json::array()}, {"cycle_last_date", "2026-11-00 08:00"}});
  // Choosing a client asks the list again with page_size 1, to learn that client's last cycle. The
  // day "00" in 2026-11-00 stands for a month without a day and becomes November 1, the date both
  // saves below then send.
  await(state->lookup("client"));
  ASSERT_TRUE(until([&] { return state->days() == "15"; }));  // no "cycle_days" in the client's reply
  EXPECT_EQ(state->cycleStart().date(), QDate(2026, 11, 1));
  const Json ask = service.requestsFor("tools_list").back().json();
  EXPECT_EQ(ask["client_id"], 55);
  EXPECT_EQ(ask["page_size"], 1);
  // The length is typed text but goes out as a number: "abc" can't be read and is sent as 0, "30"
  // as 30. A length that can't be read does not block the save.
  for (const char* typed : {"abc", "30"}) {
    state->setDays(typed);
    await(state->addCycle());
  }
  const auto bodies = saves();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["operation"], "web_cycle_save");
  EXPECT_EQ(bodies[0]["client_id"], 55);
  EXPECT_EQ(bodies[0]["product_id"], 6);
  EXPECT_EQ(bodies[0]["days"], 0);
  EXPECT_EQ(bodies[0]["date"], "2026-11-01");
  EXPECT_EQ(bodies[0]["note"], "");
  EXPECT_EQ(bodies[1]["days"], 30);
  EXPECT_EQ(bodies[1]["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  // The chosen client filters the list from then on.
  EXPECT_EQ(service.requestsFor("tools_list").back().json()["client_id"], 55);
}

// The held reply for client 1 arrives after client 2 has been chosen and answered. If replies were
// applied in order of arrival, the form would show 90 days and February 2020 beside client 2.
TEST_F(Reports, ALateCycleReplyOfAnEarlierClientIsIgnored) {
  auto state = open();
  service.handle("tools_list", [](const RecordedRequest& r) {
    if (r.json().value("client_id", 0) == 1)
      return FakeReply::json({{"cycle_days", 90}, {"cycle_last_date", "2020-02-02"}}).hold();
    return FakeReply::json({{"cycle_days", 7}, {"cycle_last_date", "2026-12-24"}});
  });
  Json next = {{"id", 1}, {"name", "Anne"}};
  state->hooks.pickLookup = [&](QString) -> QCoro::Task<std::optional<Json>> { co_return next; };
  // The task is kept without being awaited: it has already started and is now stuck on the held
  // reply. It is awaited only after release(), so that the late reply has really been handled
  // before the checks.
  auto first = state->lookup("client");
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  next = {{"id", 2}, {"name", "Bruno"}};
  await(state->lookup("client"));
  EXPECT_EQ(state->days(), "7");
  service.release();
  await(std::move(first));
  EXPECT_EQ(state->days(), "7");
  EXPECT_EQ(state->cycleStart().date(), QDate(2026, 12, 24));
  EXPECT_EQ((*state->client())["id"], 2);
}

// Every reply says there is more, so the reply itself never ends the paging. The offset moves by
// 100 a page, and the loop takes 1000 pages to reach 100000, where canNext() turns false while
// more() stays true.
TEST_F(Reports, ThePagerStaysWithinItsBounds) {
  answer("tools_list", Json{{"rows", Json::array()}, {"more", true}});
  auto state = open();
  EXPECT_FALSE(state->canPrevious());
  EXPECT_TRUE(state->canNext());
  await(state->nextPage());
  EXPECT_EQ(state->offset(), 100);
  EXPECT_EQ(service.requestsFor("tools_list").back().json()["offset"], 100);
  await(state->previousPage());
  EXPECT_EQ(state->offset(), 0);
  EXPECT_FALSE(state->canPrevious());
  while (state->offset() < WindowsServiceReportsState::kMaxOffset) await(state->nextPage());
  EXPECT_EQ(state->offset(), 100000);
  EXPECT_TRUE(state->more());
  EXPECT_FALSE(state->canNext());
  EXPECT_TRUE(state->canPrevious());
}

TEST(CycleDate, ShowsAMonthOrACompactDateAndTime) {
  struct Case {
    Json values;
    QString shown;
  };
  // The status decides as well as the text: 2026-03-07 14:05 shows in full under statut "1", but
  // only as March 2026 under 2. Day 00 also gives the month alone, and seconds are cut off. Text
  // that is no date comes back unchanged, and missing values give an empty text.
  for (const Case& c : {Case{{{"date_heure", "2026-03-00 00:00"}, {"statut", 3}}, "March 2026"},
                        Case{{{"date_heure", "2026-03-07 14:05:00"}, {"statut", 3}}, "03/07/2026 14:05"},
                        Case{{{"date_heure", "2026-03-07 14:05"}, {"statut", "1"}}, "03/07/2026 14:05"},
                        Case{{{"date_heure", "2026-03-07 14:05"}, {"statut", 2}}, "March 2026"},
                        Case{{{"date_heure", "2026-03-07"}, {"statut", 4}}, "March 2026"},
                        Case{{{"date_heure", "à définir"}, {"statut", 1}}, "à définir"},
                        Case{Json::object(), ""}}) {
    EXPECT_EQ(WindowsServiceReportsState::cycleDate(c.values), c.shown) << c.values.dump();
  }
}

// Groups are opened by client number, not by position or raw value, so "8" and 8 are one client:
// toggling the first opens the second, and toggling the second closes both. "x" reads as client 0
// and stays closed.
TEST_F(Reports, PaymentGroupsOfOneClientOpenTogetherAndDefaultsHold) {
  answer("tools_list", Json{{"groups", Json::array({{{"client_id", "8"}}, {{"client_id", 8}}, {{"client_id", "x"}}})}});
  auto state = open("payments");
  const Json sentList = service.requestsFor("tools_list")[0].json();
  EXPECT_EQ(sentList["kind"], "payments");
  EXPECT_EQ(sentList["web_payments"], true);
  EXPECT_EQ(sentList["date"], "2026-12-19");
  const Json& groups = state->rows();
  ASSERT_EQ(groups.size(), 3u);
  state->toggle(groups[0]);
  EXPECT_TRUE(state->expanded(groups[1]));
  EXPECT_FALSE(state->expanded(groups[2]));
  state->toggle(groups[1]);
  EXPECT_FALSE(state->expanded(groups[0]));
  EXPECT_FALSE(state->expanded(groups[1]));
  EXPECT_EQ(WindowsServiceReportsState::groupClient(groups[2]), 0);
  EXPECT_EQ(state->currency(), "GDES");
  EXPECT_EQ(WindowsServiceReportsState::money(Json()), "0.00");
  EXPECT_EQ(WindowsServiceReportsState::money("1250.5"), "1250.50");
}

// An unreadable store may hold a pending change, so the state can't allow a new one. It stays
// locked with an error and doesn't even ask for the list. The faulty store has to be in place
// before restore() reads.
TEST_F(Reports, AStoreThatCannotBeReadKeepsTheScreenLocked) {
  test_support::FaultyStore store(messenger);
  store.failEverything();
  auto state = std::make_unique<WindowsServiceReportsState>(api, "cycles");
  await(state->restore());
  EXPECT_FALSE(state->restored());
  EXPECT_TRUE(state->locked());
  EXPECT_TRUE(state->error().has_value());
  EXPECT_EQ(sent("tools_list"), 0u);
}

}  // namespace
