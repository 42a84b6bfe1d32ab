// The events report's state against the fake service and the real
// per-screen store: the list request, the business date, the filters and the
// one pending change with its refusals and its keeping.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/agenda/windows_events_report_state.h"
#include "app/core/app_clock.h"
#include "tests/planning/planning_rows.h"
#include "tests/support/screen_kit.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using namespace planning_test;

namespace {

// Opens the report's state over a service that answers one appointment, changes filters or a row's
// status, and compares the requests sent with what the state and the store hold. open() goes
// through restore(), which brings back a change left unsent by an earlier state and loads the
// list. Its hook stands for the reschedule dialog: it counts the openings and returns moveTo, a
// cancel as long as that is empty, so a test sets moveTo before change(). The label and time tests
// call plain functions on values alone.
class EventsReportState : public test_support::SignedInCompany {
 protected:
  EventsReportState() {
    app_clock::set(QDateTime(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc()));
    answer("tools_list", {{"rows", Json::array({appointment()})}, {"more", false}});
  }
  static Json appointment(int type = 1) {
    Json r = row(30, "2026-05-01 10:00", "Détartrage", 1);
    r["values"]["type"] = type;
    r["values"]["adateheure"] = "2026-05-01 10:30";
    r["actions"] = Json::array({"web_status"});
    return r;
  }
  std::unique_ptr<WindowsEventsReportState> open() {
    auto state = std::make_unique<WindowsEventsReportState>(api);
    state->hooks.reschedule = [this](Json) -> QCoro::Task<std::optional<Json>> {
      ++dialogs;
      co_return moveTo;
    };
    await(state->restore());
    return state;
  }
  Json stored() { return await(WindowsFinanceStore::read(api, "events-report")); }
  Json lastList() const { return service.requestsFor("tools_list").back().json(); }

  int dialogs = 0;
  std::optional<Json> moveTo;
};

// Status values index the labels of the row's type, so one word has two numbers: Renvoyé is 3 for
// a type 1 row and 2 for a type 3 row. Numbers may come as strings. A status of 7 is held to 4,
// the last of the five labels.
TEST(EventsReportLabels, ByRowType) {
  Json regular = {{"values", {{"type", 1}, {"statut", "7"}}}};
  Json cycle = {{"values", {{"type", "3"}, {"statut", -2}}}};
  EXPECT_EQ(windows_events_report::labels(regular),
            (QStringList{"Non-confirmé", "Confirmé", "Annuler", "Renvoyé", "Effectué"}));
  EXPECT_EQ(windows_events_report::labels(cycle),
            (QStringList{"Non-confirmé", "Confirmer l’heure", "Renvoyé", "Effectué", "Mettre fin"}));
  EXPECT_EQ(windows_events_report::rescheduleValue(regular), 3);
  EXPECT_EQ(windows_events_report::rescheduleValue(cycle), 2);
  EXPECT_EQ(windows_events_report::statusValue(regular), 4);
  EXPECT_EQ(windows_events_report::rowColour(cycle), "#FFFFFF");
  EXPECT_EQ(windows_events_report::rowColour(regular), "#E6FFE6");
}

TEST(EventsReportLabels, TimeColumns) {
  struct Case {
    Json value;
    bool client;
    QString shown;
  };
  // The time is cut out only from a full date and time, with or without seconds. 10:0 fits neither
  // form and is shown as it came, and with client set the text is left whole.
  const Case cases[] = {{"2026-05-01 10:00:00", false, "10:00"},
                        {"2026-05-01 10:00", false, "10:00"},
                        {"2026-05-01 10:0", false, "2026-05-01 10:0"},
                        {"2026-05-01 10:00:00", true, "2026-05-01 10:00:00"},
                        {nullptr, false, ""}};
  for (const Case& c : cases) EXPECT_EQ(windows_events_report::timeText(c.value, c.client), c.shown) << c.value;
}

TEST_F(EventsReportState, TheListRequestForADayAndARange) {
  auto state = open();
  EXPECT_EQ(lastList(), (Json{{"kind", "events"},
                              {"web_events", true},
                              {"date", "2026-05-01"},
                              {"product_ids", Json::array()},
                              {"client_id", 0},
                              {"offset", 0},
                              {"page_size", 100},
                              {"id", "12"}}));
  // The answer has no total_count, so the total is the number of rows.
  EXPECT_EQ(state->total(), 1);
  await(state->toggleRange());
  EXPECT_EQ(lastList()["date"], "");
  EXPECT_EQ(lastList()["from"], "2026-05-01");
  // The range opens on the same single day, since until is sent as the day after the last one
  // wanted: 2 May for 1 May, and below 1 June for a pick of 31 May.
  EXPECT_EQ(lastList()["until"], "2026-05-02");

  std::vector<Json> picks = {{{"id", 5}, {"name", "Vaccin"}}, {{"id", 5}, {"name", "Vaccin"}}, {{"id", "6"}, {"name", "Bilan"}},
                             {{"id", 31}, {"name", "Marie Joseph"}}};
  state->hooks.lookup = [&](QString entity) -> QCoro::Task<std::optional<Json>> {
    EXPECT_EQ(entity, picks.size() == 1 ? "client" : "product");
    Json pick = picks.front();
    picks.erase(picks.begin());
    co_return pick;
  };
  state->hooks.pickDate = [](QDate, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    EXPECT_EQ(first, QDate(2000, 1, 1));
    EXPECT_EQ(last, QDate(2100, 1, 1));
    co_return QDate(2026, 5, 31);
  };
  // Product 5 is chosen twice and kept once, so three lookups leave two products. Their ids go out
  // as they came, the number 5 and the string "6".
  for (int i = 0; i < 3; ++i) await(state->selectProduct());
  EXPECT_EQ(state->products().size(), 2u);
  await(state->datePick(WindowsEventsReportState::Field::Until));
  EXPECT_EQ(lastList()["until"], "2026-06-01");
  await(state->toggleRange());
  await(state->selectClient());
  EXPECT_EQ(lastList()["product_ids"], Json::array({5, "6"}));
  EXPECT_EQ(lastList()["client_id"], 31);
  EXPECT_EQ(lastList()["date"], "2026-05-01");
  EXPECT_FALSE(lastList().contains("from"));
  EXPECT_EQ(state->clientName(), "Marie Joseph");
  await(state->clearClient());
  EXPECT_EQ(lastList()["client_id"], 0);
}

TEST_F(EventsReportState, TheBusinessDateIsAdoptedOnceAndNeverAfterAPick) {
  Json reply = {{"rows", Json::array()}, {"more", false}, {"server_now", "2026-05-03 09:00"}};
  answer("tools_list", reply);
  auto state = open();
  // The first request is for 1 May, the app clock's day. Its answer says 3 May, which is adopted
  // and asked for in a second request; the 7 May of a later answer no longer moves the day.
  ASSERT_EQ(sent("tools_list"), 2u);
  EXPECT_EQ(lastList()["date"], "2026-05-03");
  EXPECT_EQ(state->day(), "2026-05-03");
  reply["server_now"] = "2026-05-07 09:00";
  answer("tools_list", reply);
  await(state->load());
  EXPECT_EQ(state->day(), "2026-05-03");

  // Built without open(), so no answer has set the day before the pick. The 7 May in the answer
  // that follows must not replace the chosen 20 April.
  auto picked = std::make_unique<WindowsEventsReportState>(api);
  picked->hooks.pickDate = [](QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> { co_return QDate(2026, 4, 20); };
  await(picked->datePick(WindowsEventsReportState::Field::Day));
  EXPECT_EQ(picked->day(), "2026-04-20");
  EXPECT_EQ(lastList()["date"], "2026-04-20");
}

TEST_F(EventsReportState, ARescheduleValueOpensTheDialogAndACancelLeavesNothing) {
  auto state = open();
  await(state->change(appointment(), 3));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(sent("tools_save"), 0u);
  EXPECT_FALSE(state->pending());
  EXPECT_TRUE(stored().empty());

  // A cycle's "Renvoyé" is 2 and still travels as an event.
  answer("tools_save", {{"saved", true}});
  moveTo = Json{{"start", "2026-05-02 09:00"}, {"end", "2026-05-02 09:30"}, {"responsible_id", 4}};
  await(state->change(appointment(3), 2));
  EXPECT_EQ(dialogs, 2);
  ASSERT_EQ(sent("tools_save"), 1u);
  const Json sentPayload = service.requestsFor("tools_save")[0].json();
  EXPECT_EQ(sentPayload["kind"], "events");
  EXPECT_EQ(sentPayload["operation"], "web_reschedule");
  EXPECT_EQ(sentPayload["status"], 2);
  EXPECT_EQ(sentPayload["start"], "2026-05-02 09:00");
  EXPECT_EQ(sentPayload["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  EXPECT_FALSE(state->pending());
  EXPECT_TRUE(stored().empty());

  // Any other value is a plain status change, even the current one.
  await(state->change(appointment(), 1));
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(service.requestsFor("tools_save")[1].json()["operation"], "web_status");
}

// With an answer, even a refusal, the change is over: it leaves both the state and the store, and
// the row can be changed again. The list is not reloaded, which the count taken after open()
// proves.
TEST_F(EventsReportState, ARefusalForgetsTheChange) {
  for (int status : {400, 409, 422}) {
    SCOPED_TRACE(status);
    answer("tools_save", {{"error", "Rendez-vous modifié entre-temps."}}, status);
    auto state = open();
    const std::size_t lists = sent("tools_list");
    await(state->change(appointment(), 1));
    EXPECT_FALSE(state->pending());
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(state->errorText().startsWith("Rendez-vous modifié entre-temps.")) << state->errorText().toStdString();
    EXPECT_EQ(sent("tools_list"), lists);
    EXPECT_TRUE(state->canChange(appointment()));
  }
}

// Without an answer it is unknown whether the change arrived, so it is kept and blocks further
// changes until it is sent.
TEST_F(EventsReportState, AChangeWithoutAnswerIsKeptAcrossReopeningAndResumedOnce) {
  auto state = open();
  service.stop();
  await(state->change(appointment(), 4));
  ASSERT_TRUE(state->pending());
  // A copy, since the state is destroyed below and the store alone must carry the change to the
  // next one.
  const Json payload = *state->pending();
  EXPECT_EQ(stored(), (Json{{"payload", payload}}));
  EXPECT_FALSE(state->errorText().isEmpty());
  EXPECT_FALSE(state->canChange(appointment()));
  state.reset();

  service.start();
  auto reopened = open();
  ASSERT_TRUE(reopened->pending());
  EXPECT_EQ(*reopened->pending(), payload);
  EXPECT_FALSE(reopened->canChange(appointment()));
  answer("tools_save", {{"saved", true}});
  await(reopened->sendPending());
  // The second call finds nothing pending and sends nothing. The request that went out bears the
  // stored request_key, not a new one.
  await(reopened->sendPending());
  ASSERT_EQ(sent("tools_save"), 1u);
  EXPECT_EQ(service.requestsFor("tools_save")[0].json()["request_key"], payload["request_key"]);
  EXPECT_FALSE(reopened->pending());
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(reopened->canChange(appointment()));
}

TEST_F(EventsReportState, PagingAndTheTotal) {
  answer("tools_list", {{"rows", Json::array({appointment(), appointment()})}, {"more", true}, {"total_count", 250}});
  auto state = open();
  EXPECT_EQ(state->total(), 250);
  // At offset 0 there is no earlier page, so nothing is asked and the count stays at 1. next()
  // then moves by the page size, from 0 to 100, though the page held only two rows.
  await(state->previous());
  EXPECT_EQ(sent("tools_list"), 1u);
  await(state->next());
  EXPECT_EQ(lastList()["offset"], 100);
  await(state->previous());
  EXPECT_EQ(lastList()["offset"], 0);
  // Having no pending change is not enough: a row without actions cannot be changed.
  Json withoutActions = appointment();
  withoutActions.erase("actions");
  EXPECT_FALSE(state->canChange(withoutActions));
}

}  // namespace
