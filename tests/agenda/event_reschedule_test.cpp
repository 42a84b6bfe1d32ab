// The reschedule dialog's rules: its first values, the tolerant date reading,
// the responsible's day page after page with its filter, the latest load
// only, and the result it gives back.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/agenda/event_reschedule_state.h"
#include "app/agenda/windows_events_report.h"
#include "app/core/app_clock.h"
#include "tests/agenda/agenda_rows.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;
using Which = EventRescheduleState::Which;

// Dates and times are carried as UTC values holding wall-clock digits, so the comparisons below do
// not shift with the zone or daylight saving of the machine that runs them. Left-out hours and
// minutes mean midnight.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()); }

// The appointment being moved: id 70, 10:00 to 10:30 on 14 May 2024. Its "idDocteur" is what
// travels later as "responsible_id" 7 in the requests and in the result.
Json moved() {
  Json r = agenda_test::row(70, "2024-05-14 10:00", "2024-05-14 10:30", 1, "Contrôle");
  r["values"]["idDocteur"] = 7;
  return r;
}

class Reschedule : public test_support::SignedInCompany {
 protected:
  // Drops the request's "id" so that the rest can be compared as one exact string, key order
  // included. An index with no request makes at() throw, which fails the test.
  Json body(std::size_t index) const {
    Json b = service.requestsFor("tools_list").at(index).json();
    b.erase("id");
    return b;
  }
  // A fatal assertion leaves only the function it stands in, so after a timeout here the calling
  // test goes on with a state that is still busy.
  void settle(EventRescheduleState& state) {
    ASSERT_TRUE(until([&] { return !state.busy(); }));
  }
};

TEST(EventCivilDate, ReadsTheServiceDatesAndTheirDayZero) {
  using windows_events_report::eventCivilDate;
  struct Case {
    Json value;
    std::optional<QDateTime> read;
  };
  // A day of 00 is read as the first of its month, so "2024-05-00 10:00" gives 1 May at 10:00. A
  // date alone means midnight, and "T" or a space may separate the time. Month 13 gives nothing
  // instead of rolling over into the next year.
  for (const Case& c : {Case{"2024-05-00 10:00", at(2024, 5, 1, 10)}, Case{"2024-05-14", at(2024, 5, 14)},
                        Case{"2024-05-14T08:15:00", at(2024, 5, 14, 8, 15)}, Case{"2024-05-14 08:15", at(2024, 5, 14, 8, 15)},
                        Case{"abc", std::nullopt}, Case{nullptr, std::nullopt}, Case{"", std::nullopt},
                        Case{"2024-13-01 10:00", std::nullopt}}) {
    EXPECT_EQ(eventCivilDate(c.value), c.read) << c.value.dump();
  }
}

TEST_F(Reschedule, OpensOnTheRowsTimesElseNowAndHalfAnHourLater) {
  // Far from the row's own dates, so a value taken from the clock by mistake cannot pass for one
  // read from the row.
  const QDateTime now = at(2026, 12, 19, 14, 7);
  EXPECT_EQ(EventRescheduleState::initialStart(moved(), now), at(2024, 5, 14, 10));
  EXPECT_EQ(EventRescheduleState::initialEnd(moved(), at(2024, 5, 14, 10)), at(2024, 5, 14, 10, 30));
  Json noEnd = moved();
  // Without an end in the row, the end is the given start plus thirty minutes: 10:00 gives 10:30.
  noEnd["values"].erase("adateheure");
  EXPECT_EQ(EventRescheduleState::initialEnd(noEnd, at(2024, 5, 14, 10)), at(2024, 5, 14, 10, 30));
  // The end is taken as written, even before the start.
  Json early = moved();
  early["values"]["adateheure"] = "2024-05-14 09:00";
  EXPECT_EQ(EventRescheduleState::initialEnd(early, at(2024, 5, 14, 10)), at(2024, 5, 14, 9));

  // No readable start: the PC's time of now, and whole minutes in the result.
  answer("tools_list", {{"rows", Json::array()}});
  // The clock is set in local time with 42 seconds. The state is expected to keep the digits 14:07
  // as UTC and to drop the seconds, otherwise the comparison with now fails.
  app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(14, 7, 42), Qt::LocalTime));
  Json unread = moved();
  // Text that is no date counts as a missing start, and with the end erased too, both values come
  // from the clock: 14:07, then 1800 seconds later 14:37.
  unread["values"]["date_heure"] = "bientôt";
  unread["values"].erase("adateheure");
  EventRescheduleState state(api, unread);
  state.load();
  // Both values are there as soon as load() returns; they do not wait for the service's reply.
  EXPECT_EQ(state.start(), now);
  EXPECT_EQ(state.end(), now.addSecs(1800));
  settle(state);
  const auto result = state.save();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dump(), R"({"start":"2026-12-19 14:07","end":"2026-12-19 14:37","responsible_id":7})");
}

TEST_F(Reschedule, LoadsEveryPageOfTheResponsiblesDayOnce) {
  // The fake day has 130 rows: offset 0 gives 100 with "more" true, and the next page gives 30
  // with "more" false, which ends the load.
  service.handle("tools_list", [](const RecordedRequest& r) {
    const Json b = r.json();
    Json rows = Json::array();
    const int offset = b["offset"].get<int>();
    const int count = offset == 0 ? 100 : 30;
    // Ids run from 1000 to 1129, so none equals the moved row's 70 and only the status decides.
    // Odd rows have status 1 and are kept, even ones have status 2 and are dropped: 50 + 15 = 65.
    for (int i = 0; i < count; ++i)
      rows.push_back(agenda_test::row(offset + i + 1000, "2024-05-14 08:00", "2024-05-14 08:30", i % 2 ? 1 : 2));
    return FakeReply::json({{"rows", rows}, {"more", offset == 0}});
  });
  EventRescheduleState state(api, moved());
  state.load();
  settle(state);
  ASSERT_EQ(sent("tools_list"), 2u);
  EXPECT_EQ(body(0).dump(), R"({"kind":"tasks","date":"2024-05-14","responsible_id":7,"offset":0,"page_size":100})");
  // The offset counts the rows received, not those kept: 100 came, 50 were listed, and the next
  // page still starts at 100.
  EXPECT_EQ(body(1)["offset"], 100);
  EXPECT_EQ(state.rows().size(), 65u) << "the confirmed half of 130 rows";
  EXPECT_FALSE(state.loadError());
}

TEST_F(Reschedule, ListsOnlyTheOtherOpenAppointments) {
  // Rows of type 3 follow another status rule: 2 keeps them in the list and 3 takes them out, the
  // reverse of the ordinary rows. Status 4 takes out both kinds.
  auto cycle = [](int id, Json status) {
    Json r = agenda_test::row(id, "2024-05-14 08:00", "", status);
    r["values"]["type"] = 3;
    return r;
  };
  Json noType = agenda_test::row(9, "2024-05-14 08:00", "", "1");
  noType["values"].erase("type");
  struct Case {
    Json row;
    bool listed;
  };
  const Json movedId = 70;
  // Statuses may be text or fractions and must not be rounded up: 1.7 would become 2 and 2.5 would
  // become 3, each of which hides its row here. Absent fields hide nothing, so even an empty
  // object is listed. The date "d" shows that the filter does not need a readable one.
  for (const Case& c : {Case{agenda_test::row(70, "d", "", 0), false}, Case{agenda_test::row(1, "d", "", 0), true},
                        Case{agenda_test::row(1, "d", "", 1), true}, Case{agenda_test::row(1, "d", "", 2), false},
                        Case{agenda_test::row(1, "d", "", 3), true}, Case{agenda_test::row(1, "d", "", 4), false},
                        Case{agenda_test::row(1, "d", "", "1.7"), true}, Case{cycle(2, 2), true},
                        Case{cycle(2, 2.5), true}, Case{cycle(2, 3), false}, Case{cycle(2, 4), false},
                        Case{noType, true}, Case{Json::object(), true}}) {
    EXPECT_EQ(EventRescheduleState::listed(c.row, movedId), c.listed) << c.row.dump();
  }
  Json textId = agenda_test::row(1, "d", "", 0);
  textId["id"] = "70";
  EXPECT_FALSE(EventRescheduleState::listed(textId, movedId)) << "the moved row, whatever the id's type";
}

TEST_F(Reschedule, AMorePageWithoutRowsEndsTheLoadAndKeepsTheList) {
  service.reply("tools_list", FakeReply::json({{"rows", Json::array({agenda_test::row(3, "2024-05-14 09:00", "")})}}));
  // The offset grows by the rows received, so following "more" after an empty page would ask for
  // the same offset without end.
  service.reply("tools_list", FakeReply::json({{"rows", Json::array()}, {"more", true}}));
  EventRescheduleState state(api, moved());
  state.load();
  settle(state);
  ASSERT_EQ(state.rows().size(), 1u);
  state.pickDate(Which::Start, QDate(2024, 5, 13));
  settle(state);
  // The rows still on show are those of 14 May, although the failed load was for the 13th; a load
  // that ends this way replaces nothing.
  EXPECT_EQ(state.loadError(), "Affinez la journée consultée.");
  EXPECT_EQ(state.rows().size(), 1u);
  EXPECT_EQ(body(1)["date"], "2024-05-13");
  EXPECT_EQ(sent("tools_list"), 2u) << "no page past an empty one";
  EXPECT_TRUE(state.save()) << "saving does not depend on the list";
}

TEST_F(Reschedule, PickersChangeOneFieldOfOneValueAndReload) {
  answer("tools_list", {{"rows", Json::array()}});
  EventRescheduleState state(api, moved());
  state.load();
  settle(state);
  state.pickDate(Which::Start, QDate(2024, 6, 3));
  EXPECT_EQ(state.start(), at(2024, 6, 3, 10));
  // The end now lies before the start. Pickers accept such a state, since a move to another day
  // passes through it; only save() compares the two.
  EXPECT_EQ(state.end(), at(2024, 5, 14, 10, 30)) << "the end does not follow the start";
  settle(state);
  // Picked seconds are dropped, so 11:45:30 becomes 11:45.
  state.pickTime(Which::End, QTime(11, 45, 30));
  EXPECT_EQ(state.end(), at(2024, 5, 14, 11, 45));
  settle(state);
  state.pickDate(Which::End, QDate(2024, 6, 3));
  settle(state);
  state.pickTime(Which::Start, QTime(9, 0));
  settle(state);
  // One first load and one for each of the four picks, including those that leave the start's day
  // as it was. The day asked for is the start's.
  EXPECT_EQ(sent("tools_list"), 5u);
  EXPECT_EQ(body(4)["date"], "2024-06-03");
  const auto result = state.save();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dump(), R"({"start":"2024-06-03 09:00","end":"2024-06-03 11:45","responsible_id":7})");
}

TEST_F(Reschedule, TheEndMustFollowTheStart) {
  answer("tools_list", {{"rows", Json::array()}});
  EventRescheduleState state(api, moved());
  state.load();
  settle(state);
  // An end equal to the start is refused as well; one minute later, 10:01, is the first that
  // passes.
  state.pickTime(Which::End, QTime(10, 0));
  settle(state);
  EXPECT_FALSE(state.save());
  EXPECT_EQ(state.validation(), "La fin doit suivre le début.");
  state.pickTime(Which::End, QTime(9, 0));
  settle(state);
  EXPECT_FALSE(state.save());
  state.pickTime(Which::End, QTime(10, 1));
  settle(state);
  EXPECT_TRUE(state.save());
  EXPECT_EQ(state.validation(), "La fin doit suivre le début.") << "shown until the dialog closes";
}

TEST_F(Reschedule, AChosenResponsibleReplacesTheRowsAndNoneTravelsAsNull) {
  answer("tools_list", {{"rows", Json::array()}});
  Json nobody = moved();
  // The id and the name are both removed, so that the label falls back to its general text and the
  // id to null.
  nobody["values"].erase("idDocteur");
  nobody.erase("responsible_name");
  EventRescheduleState state(api, nobody);
  state.load();
  settle(state);
  EXPECT_TRUE(body(0)["responsible_id"].is_null());
  // Reading a missing key with [] on a non-const Json creates it as null, so the check above would
  // pass without the key. This one, on a fresh copy, proves that the null was really sent.
  EXPECT_TRUE(body(0).contains("responsible_id"));
  EXPECT_EQ(state.responsibleLabel(), "Responsable");
  EXPECT_TRUE(state.save()->at("responsible_id").is_null());

  // The picker's row, once given; nothing given changes nothing.
  std::vector<std::optional<Json>> answers = {std::nullopt, Json{{"id", "12"}, {"name", "Mme Anne"}}};
  // Gives the prepared answers one by one: first a cancelled pick, then a row. There are two
  // answers for two calls; a third would read an empty vector.
  state.pickResponsible = [&answers]() -> QCoro::Task<std::optional<Json>> {
    std::optional<Json> next = answers.front();
    answers.erase(answers.begin());
    co_return next;
  };
  test_support::await(state.chooseResponsible());
  EXPECT_FALSE(state.responsible());
  // A cancelled pick sends no new request, so the count stays at the first load's.
  EXPECT_EQ(sent("tools_list"), 1u);
  test_support::await(state.chooseResponsible());
  settle(state);
  EXPECT_EQ(state.responsibleLabel(), "Mme Anne");
  // The id keeps the type it came with: text "12" is sent and returned as text, not turned into a
  // number.
  EXPECT_EQ(body(1)["responsible_id"], "12");
  EXPECT_EQ(state.save()->at("responsible_id"), "12");

  // A picked row without an id leaves the row's responsible.
  EventRescheduleState other(api, moved());
  other.load();
  settle(other);
  EXPECT_EQ(other.responsibleLabel(), "Dr Paul");
  // Name and id are taken separately: the label changes to the new name while the saved id stays
  // 7.
  other.setResponsible({{"name", "Sans id"}});
  settle(other);
  EXPECT_EQ(other.save()->at("responsible_id"), 7);
  EXPECT_EQ(other.responsibleLabel(), "Sans id");
}

TEST_F(Reschedule, OnlyTheLatestLoadChangesTheList) {
  // The first load's reply is held back, so it can arrive after the second load has finished.
  service.reply("tools_list", FakeReply::json({{"rows", Json::array({agenda_test::row(1, "d", "", 0)})}}).hold());
  service.reply("tools_list",
                FakeReply::json({{"rows", Json::array({agenda_test::row(2, "d", "", 0), agenda_test::row(3, "d", "", 1)})}}));
  EventRescheduleState state(api, moved());
  state.load();
  // The first request must have reached the service before the day changes, so that the held reply
  // goes to the older load.
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  state.pickDate(Which::Start, QDate(2024, 5, 16));
  // The state stops being busy once the latest load ends, even with the older reply still
  // outstanding.
  settle(state);
  ASSERT_EQ(state.rows().size(), 2u);
  service.release();
  ASSERT_TRUE(until([&] { return service.answered() == 2; }));
  // Nothing visible should happen, so there is no condition to wait for. The pause gives the late
  // reply time to be handled; if it were accepted, the list would drop from two rows to one.
  test_support::spin(std::chrono::milliseconds(50));
  EXPECT_EQ(state.rows().size(), 2u);
  EXPECT_FALSE(state.busy());
}

TEST_F(Reschedule, WithoutAnAnswerTheMessageShowsAndSavingStillWorks) {
  answer("tools_list", FakeReply::hangUpNow());
  EventRescheduleState state(api, moved());
  state.load();
  settle(state);
  ASSERT_TRUE(state.loadError());
  EXPECT_TRUE(state.loadError()->startsWith("Connexion Internet indisponible.")) << state.loadError()->toStdString();
  EXPECT_TRUE(state.rows().empty());
  // The result is built from the row's own times and responsible, with nothing taken from the
  // failed load.
  const auto result = state.save();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dump(), R"({"start":"2024-05-14 10:00","end":"2024-05-14 10:30","responsible_id":7})");
}

}  // namespace
