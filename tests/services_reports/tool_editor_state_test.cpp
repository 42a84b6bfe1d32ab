// The agenda record editor's rules through the real agenda store and the
// fake service: the values read from a record, the payload and its order,
// the request key of a retry, the store's refusals kept in the form, the
// pickers, and the change that waits in the queue while the service is away.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/core/app_clock.h"
#include "app/data/calendar_store.h"
#include "app/data/sync_overview.h"
#include "app/services/tool_editor_state.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::until;

// 2026-12-19 19:07:30 UTC; the business clock is five hours behind.
const QDateTime kNow(QDate(2026, 12, 19), QTime(19, 7, 30), QTimeZone::utc());
// The one offset, -18000 seconds from timestamp 0 on, puts the business clock at 14:07 for the
// fixed moment above. The expected default times come from this.
const Json kMeta = {{"calendar_native", true},
                    {"timezone_offsets", Json::array({{{"ts", 0}, {"offset", -18000}}})},
                    {"timezone_until", 4102444800LL}};

// The tests drive the editor's state without its window, over a store that starts with write
// access.
class ToolEditorTest : public test_support::SignedInCompany {
 protected:
  ToolEditorTest() {
    // The clock is fixed before an editor exists, because a new form takes its default start from
    // it.
    app_clock::set(kNow);
    // Without can_write in the stored planning, save would be refused before anything is queued.
    await(CalendarStore(api).write(Json{{"meta", {{"can_write", true}}}}));
    answer("tools_save", Json{{"saved", true}});
  }
  // A null record opens an empty form for a new entry; a record with an id and a revision opens
  // that entry for change.
  std::unique_ptr<ToolEditorState> editor(Json record, QString operation = "save", QString kind = "tasks") {
    return std::make_unique<ToolEditorState>(api, kind, "Rendez-vous", kMeta, std::move(record), operation);
  }
  // Reads the store afresh, so a result kept from an earlier call does not show what a later sync
  // changed.
  Json queue() { return CalendarStore::queue(await(CalendarStore(api).read())); }
};

// The extra members go beside "values", at the level where the editor looks for display names such
// as product_name.
Json record(Json values, Json extra = Json::object()) {
  Json r = {{"id", 41}, {"revision", "r7"}, {"values", std::move(values)}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

TEST_F(ToolEditorTest, ReadsItsValuesFromTheRecordWithClampsAndDefaults) {
  struct Case {
    const char* what;
    Json record;
    QString kind;
    Json expected;  // payload members that must match
  };
  // Missing times are filled in from the start: 19:07:30 UTC becomes 14:07 with the seconds cut,
  // and the end follows 30 minutes later at 14:37. Numbers outside their range are brought to its
  // edge: a status of 7 becomes 4 for a task, a 3 becomes 2 for a cycle, a condition of 9 becomes
  // 5. A material type of 1.8 is cut to 1, while an id given as text, "33", stays text.
  const std::vector<Case> cases = {
      {"nothing", nullptr, "tasks",
       {{"record_id", 0}, {"revision", ""}, {"direction", "loss"}, {"status", 0}, {"product_id", 0},
        {"client_id", 0}, {"responsible_id", 0}, {"name", ""}, {"base", "0"}, {"usd", "0"}, {"quantity", "1"},
        {"limit", "0"}, {"expiry", ""}, {"days", "30"}, {"lifespan", "0"}, {"start", "2026-12-19 14:07"},
        {"end", "2026-12-19 14:37"}}},
      {"seconds cut, end from the record's start", record({{"date_heure", "2024-05-01 10:30:00"}}), "tasks",
       {{"record_id", 41}, {"revision", "r7"}, {"start", "2024-05-01 10:30"}, {"end", "2024-05-01 11:00"}}},
      {"a new appointment keeps its times",
       Json{{"values", {{"date_heure", "2026-12-21 09:00"}, {"adateheure", "2026-12-21 10:15"}}}}, "tasks",
       {{"record_id", 0}, {"revision", ""}, {"start", "2026-12-21 09:00"}, {"end", "2026-12-21 10:15"}}},
      {"task status above 4", record({{"statut", 7}}), "tasks", {{"status", 4}}},
      {"negative status", record({{"statut", "-3"}}), "tasks", {{"status", 0}}},
      {"cycle status above 2", record({{"statut", 3}}), "cycles", {{"status", 2}}},
      {"empty expiry, number as text, fallbacks",
       record({{"expirationmateriel", "1970-01-01"}, {"chaque", 14}, {"depense", "Taxi"}, {"note", "n"},
               {"responsablemateriel", 5}, {"idPatient", "33"}, {"materiel", nullptr}, {"etatmateriel", 9},
               {"typemateriel", 1.8}}),
       "tasks",
       {{"expiry", ""}, {"days", "14"}, {"name", "Taxi"}, {"note", "n"}, {"responsible_id", 5},
        {"client_id", "33"}, {"condition", 5}, {"material_type", 1}}},
  };
  for (const Case& c : cases) {
    const Json payload = editor(c.record, "save", c.kind)->payload();
    // Only the members named in the case are compared, so each case states just what it is about.
    for (auto& [key, value] : c.expected.items()) EXPECT_EQ(payload[key], value) << c.what << ": " << key;
  }
}

TEST_F(ToolEditorTest, SendsEveryKeyInItsFixedOrderWhateverTheOperation) {
  const std::vector<std::string> order = {
      "kind",       "web_tasks", "operation",      "record_id", "revision", "direction", "status",
      "condition",  "material_type", "product_id", "client_id", "responsible_id", "name", "note",
      "base",       "usd",       "quantity",       "code",      "category", "location",  "limit",
      "expiry",     "days",      "lifespan",       "start",     "end"};
  std::vector<std::string> keys;
  // A delete sends the full form as well, not just the id and the revision.
  const Json task = editor(record({}), "delete")->payload();
  for (auto& [key, value] : task.items()) keys.push_back(key);
  EXPECT_EQ(keys, order);
  keys.clear();
  const Json cycle = editor(record({}), "complete", "cycles")->payload();
  for (auto& [key, value] : cycle.items()) keys.push_back(key);
  std::vector<std::string> withoutWebTasks = order;
  // web_tasks is the second name in the list and is sent for tasks only; the rest of the order is
  // the same for cycles.
  withoutWebTasks.erase(withoutWebTasks.begin() + 1);
  EXPECT_EQ(keys, withoutWebTasks);
}

// Each case prepares the store, fills the form and saves. The refusal must leave its message and
// the typed values in place, with the editor neither busy nor done.
TEST_F(ToolEditorTest, ShowsEachStoreRefusalAndKeepsTheForm) {
  struct Case {
    const char* what;
    std::function<void(ToolEditorState&)> fill;
    std::function<void()> before;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no subject", [](ToolEditorState&) {}, [] {}, "Choisissez une prestation ou indiquez une description."},
      {"end before start",
       [](ToolEditorState& e) {
         e.setText("note", "Contrôle");
         // The default start is 14:07, so an end at 13:00 falls before it.
         e.setText("end", "2026-12-19 13:00");
       },
       [] {}, "La fin doit suivre le début."},
      {"200 waiting", [](ToolEditorState& e) { e.setText("note", "Contrôle"); },
       [this] {
         Json document = await(CalendarStore(api).read());
         // With 200 entries already waiting, one more appointment is refused until the queue has
         // been sent.
         for (int i = 0; i < 200; ++i)
           document["queue"].push_back({{"request", {{"request_key", "k" + std::to_string(i)}}}, {"status", "pending"}});
         await(CalendarStore(api).write(document));
       },
       "Synchronisez les rendez-vous en attente avant de continuer."},
      {"no write right", [](ToolEditorState& e) { e.setText("note", "Contrôle"); },
       [this] { await(CalendarStore(api).write(Json{{"meta", {{"can_write", false}}}})); },
       "Chargez le planning avec un accès de modification avant de préparer un rendez-vous."},
  };
  for (const Case& c : cases) {
    // Gives write access back before each case, so that what one case stored does not decide the
    // outcome of the next.
    await(CalendarStore(api).write(Json{{"meta", {{"can_write", true}}}}));
    // Runs before the editor is made, so the form opens on the store as the case wants it.
    c.before();
    auto e = editor(nullptr);
    c.fill(*e);
    // Taken before the save and compared after it, to show that a refusal loses nothing of the
    // form.
    const Json typed = e->payload();
    EXPECT_FALSE(await(e->save())) << c.what;
    EXPECT_EQ(e->error().value_or("").toStdString(), c.message) << c.what;
    EXPECT_FALSE(e->busy());
    EXPECT_FALSE(e->done());
    EXPECT_EQ(e->payload(), typed) << c.what;
  }
  // These refusals are decided on this side: no request reaches the service.
  EXPECT_EQ(sent("tools_save"), 0u);
}

// The key belongs to the content of the last attempt. An unchanged retry keeps it, so the service
// can recognise a repeat, and changed content gets a new one.
TEST_F(ToolEditorTest, KeepsTheKeyForAnUnchangedRetryAndMakesANewOneForAnyChange) {
  auto e = editor(nullptr);
  const std::string first = e->requestKey();
  EXPECT_EQ(first.rfind("tool:", 0), 0u);
  // The form has no subject yet, so both saves are refused. They still count as attempts, and the
  // content is the same, so the key holds.
  EXPECT_FALSE(await(e->save()));
  EXPECT_FALSE(await(e->save()));
  EXPECT_EQ(e->requestKey(), first);
  // Only the last attempt counts: changed, tried, then changed back is a change.
  e->setText("end", "2026-12-19 14:00");
  EXPECT_FALSE(await(e->save()));
  const std::string changed = e->requestKey();
  EXPECT_NE(changed, first);
  // 14:37 is the value of the very first attempt, but the last one tried had 14:00. The key
  // therefore changes again and does not go back to the first.
  e->setText("end", "2026-12-19 14:37");
  EXPECT_FALSE(await(e->save()));
  const std::string second = e->requestKey();
  EXPECT_NE(second, changed);
  EXPECT_NE(second, first);
  // The note is the subject that was missing, so the next save is accepted.
  e->setText("note", "Détartrage");
  e->setChoice("client_id", 33);
  EXPECT_TRUE(await(e->save()));
  EXPECT_TRUE(e->done());
  EXPECT_NE(e->requestKey(), second);

  ASSERT_EQ(sent("tools_save"), 1u);
  const Json body = service.requestsFor("tools_save")[0].json();
  // After a success the editor still holds the key that was sent.
  EXPECT_EQ(body["request_key"], e->requestKey());
  EXPECT_EQ(body["note"], "Détartrage");
  // The client was set by its id alone, so there is no name to send as a label.
  EXPECT_EQ(body["labels"], Json::object());
  const Json q = queue();
  ASSERT_EQ(q.size(), 1u);
  // A sent entry is not removed from the queue; it stays there marked as synced.
  EXPECT_EQ(q[0]["status"], "synced");
}

TEST_F(ToolEditorTest, ConfirmationsSendTheWholeRecordPayload) {
  // The wording of "complete" depends on the kind, because finishing a cycle also creates its next
  // date. A plain save asks nothing, hence the empty text.
  EXPECT_EQ(ToolEditorState::confirmation("tasks", "delete"), "Supprimer cet élément ?");
  EXPECT_EQ(ToolEditorState::confirmation("cycles", "complete"), "Terminer ce cycle et créer sa prochaine échéance ?");
  EXPECT_EQ(ToolEditorState::confirmation("tasks", "complete"), "Marquer cette activité comme effectuée ?");
  EXPECT_EQ(ToolEditorState::confirmation("tasks", "save"), "");
  // The record has only a date and a product, so the amounts and the quantity checked below are
  // the form's defaults, sent even for a confirmation.
  auto e = editor(record({{"date_heure", "2026-12-20 08:00"}, {"idproduit", 9}}, {{"product_name", "Soin"}}),
                  "complete");
  EXPECT_EQ(e->buttonText(), "Confirmer");
  EXPECT_TRUE(await(e->save()));
  const Json body = service.requestsFor("tools_save").at(0).json();
  EXPECT_EQ(body["operation"], "complete");
  EXPECT_EQ(body["record_id"], 41);
  EXPECT_EQ(body["base"], "0");
  EXPECT_EQ(body["usd"], "0");
  EXPECT_EQ(body["quantity"], "1");
  // The label goes under the field's key, product_id, with the record's product_name as its text.
  // Fields without a name add nothing.
  EXPECT_EQ(body["labels"], (Json{{"product_id", "Soin"}}));
}

// The subtitle is the record's name for the choice if there is one, else "Sélection #" with the
// id, else "Facultatif" when nothing is chosen.
TEST_F(ToolEditorTest, LookupRowsNameTheirChoiceAndAPickReplacesIt) {
  auto e = editor(record({{"idDocteur", 12}, {"idproduit", 4}}, {{"product_name", "Soin"}, {"client_name", ""}}));
  EXPECT_EQ(e->lookupSubtitle("product_id"), "Soin");
  EXPECT_EQ(e->lookupSubtitle("responsible_id"), "Sélection #12");
  EXPECT_EQ(e->lookupSubtitle("client_id"), "Facultatif");
  // Empty stands for a picker closed without a choice. The hook reads it by reference, so the test
  // can change the answer between two calls.
  std::optional<Json> answer;
  QString asked;
  e->hooks.pickLookup = [&](QString entity) -> QCoro::Task<std::optional<Json>> {
    asked = entity;
    co_return answer;
  };
  // A cancelled pick must leave the field as it was.
  await(e->lookup("client_id", "client"));
  EXPECT_EQ(asked, "client");
  EXPECT_EQ(e->lookupSubtitle("client_id"), "Facultatif");
  answer = Json{{"id", 77}, {"name", "Marie Joseph"}};
  // One pick sets both the id that is sent and the name that is shown.
  await(e->lookup("client_id", "client"));
  EXPECT_EQ(e->choice("client_id"), 77);
  EXPECT_EQ(e->lookupSubtitle("client_id"), "Marie Joseph");
}

TEST_F(ToolEditorTest, DateFieldsTakeADayThenATimeAndACancelKeepsThem) {
  // The start lies within the picker's years and the end just before them, so the two fields open
  // the day picker differently.
  auto e = editor(record({{"date_heure", "2024-05-01 10:30"}, {"adateheure", "1999-12-31 23:00"}}));
  std::vector<QDate> opened;
  std::vector<QTime> timesOpened;
  std::optional<QDate> day = QDate(2025, 3, 5);
  std::optional<QTime> time;
  // Notes the day the picker opens on and checks its limits at each call, then gives whatever day
  // the test has set.
  e->hooks.pickDate = [&](QDate current, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    opened.push_back(current);
    EXPECT_EQ(first, QDate(2000, 1, 1));
    EXPECT_EQ(last, QDate(2100, 1, 1));
    co_return day;
  };
  e->hooks.pickTime = [&](QTime current) -> QCoro::Task<std::optional<QTime>> {
    timesOpened.push_back(current);
    co_return time;
  };
  // A day is chosen but no time, and the field keeps its old day too: the two are written together
  // or not at all.
  await(e->pickDateTime("start"));
  EXPECT_EQ(e->text("start"), "2024-05-01 10:30");  // the time was cancelled
  time = QTime(9, 15);
  await(e->pickDateTime("start"));
  EXPECT_EQ(e->text("start"), "2025-03-05 09:15");
  // Outside 2000..2100 the day picker opens on today; the time on the field's.
  await(e->pickDateTime("end"));
  EXPECT_EQ(e->text("end"), "2025-03-05 09:15");
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], QDate(2024, 5, 1));
  // Today is the system's date here, not the moment fixed through app_clock.
  EXPECT_EQ(opened[2], QDate::currentDate());
  EXPECT_EQ(timesOpened[0], QTime(10, 30));
  // The day 1999-12-31 was out of range, but its time, 23:00, is still offered.
  EXPECT_EQ(timesOpened[2], QTime(23, 0));
  // Now the day itself is cancelled, which must leave the field unchanged as well.
  day.reset();
  await(e->pickDateTime("end"));
  EXPECT_EQ(e->text("end"), "2025-03-05 09:15");
}

TEST_F(ToolEditorTest, OfflineTheChangeWaitsInTheQueueAndTheBackgroundPassSendsItOnce) {
  // Stopped before the save, so the first attempt to send cannot succeed.
  service.stop();
  auto e = editor(nullptr);
  e->setText("note", "Visite à domicile");
  // True means that the change is kept, not that it has been sent; the entry is still pending
  // below.
  EXPECT_TRUE(await(e->save()));
  Json q = queue();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0]["status"], "pending");
  // The key is stored with the request, so the later sending uses the one the editor had.
  EXPECT_EQ(q[0]["request"]["request_key"], e->requestKey());
  bool tile = false;
  // The waiting change must also show in the overview of unsent work, found there by its request
  // key.
  for (const SyncItem& item : await(SyncOverview(api).all()))
    tile = tile || (item.kind == "calendar" && item.key == e->requestKey() && item.status == "pending");
  EXPECT_TRUE(tile);

  service.start();
  await(CalendarStore(api).sync());
  // The second pass finds the entry already synced and must not send it again, so the count below
  // stays at one.
  await(CalendarStore(api).sync());
  ASSERT_EQ(sent("tools_save"), 1u);
  EXPECT_EQ(service.requestsFor("tools_save")[0].json()["request_key"], e->requestKey());
  // The queue is read again because q still holds the entry as it was before the sync.
  EXPECT_EQ(queue()[0]["status"], "synced");
}

}  // namespace
