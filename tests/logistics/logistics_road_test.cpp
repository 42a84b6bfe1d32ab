// A manager's equipment and inventory through the whole program on the fake
// service: sign in, open the shop, the hub's tiles "Logistique" and
// "Mouvement de stock".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/core/app_timer.h"
#include "app/shell/main.h"
#include "app/stock_tools/logistics_editor.h"
#include "app/stock_tools/logistics_editor_state.h"
#include "app/stock_tools/logistics_history.h"
#include "app/stock_tools/windows_inventory_movements.h"
#include "app/stock_tools/windows_inventory_movements_state.h"
#include "app/stock_tools/windows_logistics_page.h"
#include "app/stock_tools/windows_logistics_page_state.h"
#include "tests/support/program_road.h"

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

// The one row the fake list serves. Its actions hold both "use" and "edit", and its id 41 is what
// the usage requests must carry as record_id.
const Json kTable = {{"id", 41},
                     {"revision", "r1"},
                     {"actions", {"use", "edit"}},
                     {"values", {{"materiel", "Table pliante"}, {"categoriemateriel", "Mobilier"}, {"typemateriel", 1}}}};

class LogisticsRoad : public test_support::ProgramRoad {
 protected:
  // Every tool action gets a working answer here, so a test only names what differs. A later
  // answer() for the same action takes the place of the one set here, which is how the offline
  // tests cut the connection and the inventory test serves its own list.
  LogisticsRoad() {
    Json select = test_support::opened("7", true);
    select["permissions"] = Json{{"services", true}, {"stock", true}};
    serveSignIn(select);
    quietBackground();
    answer("tools_list", FakeReply::json(Json{{"rows", Json::array({kTable})}, {"can_add", true}}));
    answer("tools_save", FakeReply::json(Json{{"ok", true}}));
    answer("tools_history", FakeReply::json(Json{{"rows", Json::array()}, {"record", kTable}}));
  }

  // Keeps the requests whose action starts with "tools_" in order of arrival, so a test can check
  // the sequence by index. The action is copied into each body, which lets one Json show both what
  // was called and with which fields.
  std::vector<Json> toolRequests() const {
    std::vector<Json> out;
    for (const auto& r : service.requests())
      if (r.action().rfind("tools_", 0) == 0) {
        Json body = r.json();
        body["action"] = r.action();
        out.push_back(body);
      }
    return out;
  }
  // The count is the running total of tool requests, not the number since the last check, and more
  // than the count also passes. Tests that need an exact number compare it themselves afterwards.
  bool arrived(std::size_t count) {
    return until([&] { return toolRequests().size() >= count; });
  }
  // Returns void because the fatal gtest assertions need it. Such a failure ends only this helper,
  // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well. The window is shown
  // first, since isVisible() on a child is true only while its parents are shown.
  void openTile(TavrinoShopApp& app, const QString& tile) {
    app.resize(1280, 900);
    app.show();
    ASSERT_NO_FATAL_FAILURE(signIn(app));
    click("desktop-nav-Services");
    click("service-" + tile);
  }
  // Selecting all first makes the keystrokes replace the old text instead of adding to it. A null
  // edit is reported as a failure and nothing is typed.
  static void type(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
};

// Follows one growing list of tool requests: list, save and list for the new item, the history,
// then the usage save with its two reloads, and one more list when the history closes.
TEST_F(LogisticsRoad, AddUseAndHistoryFromTheHubTile) {
  TavrinoShopApp app;
  ASSERT_NO_FATAL_FAILURE(openTile(app, "Logistique"));
  auto* page = find<WindowsLogisticsPage>("logisticsPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return page->state()->restored() && !page->state()->busy(); }));
  ASSERT_TRUE(arrived(1));

  click("logisticsAdd");
  auto* editor = find<LogisticsEditor>("logisticsEditor");
  ASSERT_NE(editor, nullptr);
  type(editor->findChild<QLineEdit*>("logisticsEditor_name"), "Chaise");
  type(editor->findChild<QLineEdit*>("logisticsEditor_code"), "CH-1");
  click("logisticsEditorSave");
  // Three in total: the opening list, the save and the reload that follows it.
  ASSERT_TRUE(arrived(3));
  // A request that has arrived may still be unanswered, so the page must also be idle before its
  // row is clicked.
  ASSERT_TRUE(until([&] { return !page->state()->busy(); }));
  std::vector<Json> sent = toolRequests();
  EXPECT_EQ(sent[0]["action"], "tools_list");
  EXPECT_EQ(sent[1]["action"], "tools_save");
  EXPECT_EQ(sent[1]["operation"], "save");
  // A new item goes out with record_id 0; the usage entry further down carries the row's own id.
  EXPECT_EQ(sent[1]["record_id"], 0);
  EXPECT_EQ(sent[1]["name"], "Chaise");
  EXPECT_EQ(sent[1]["code"], "CH-1");
  EXPECT_EQ(sent[1]["kind"], "logistics");
  EXPECT_EQ(sent[1]["web_logistics"], true);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the key open.
  EXPECT_EQ(sent[1]["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  EXPECT_EQ(sent[2]["action"], "tools_list");

  // The row's usage history, one usage entry, then the history closes.
  click("logisticsRowUse");
  auto* history = find<LogisticsHistory>("logisticsHistory");
  ASSERT_NE(history, nullptr);
  ASSERT_TRUE(arrived(4));
  sent = toolRequests();
  EXPECT_EQ(sent[3]["action"], "tools_history");
  EXPECT_EQ(sent[3]["page_size"], 6);
  EXPECT_EQ(sent[3]["record_id"], 41);
  click("logisticsHistoryNewUse");
  auto* use = find<LogisticsEditor>("logisticsEditor");
  ASSERT_NE(use, nullptr);
  type(use->findChild<QLineEdit*>("logisticsEditor_responsible"), "Paul");
  auto* note = use->findChild<QWidget*>("logisticsEditor_note");
  ASSERT_NE(note, nullptr);
  // The note is looked up as a plain QWidget, so type(), which takes a QLineEdit, cannot fill it.
  note->setFocus();
  QTest::keyClicks(note, "Salle");
  click("logisticsEditorSave");
  ASSERT_TRUE(arrived(7));  // the save, the list again, the history again
  sent = toolRequests();
  std::size_t saves = 0;
  // Each comparison adds 0 or 1. Two saves in all, the new item and the usage, mean that neither
  // was sent twice.
  for (const Json& r : sent) saves += r["action"] == "tools_save";
  EXPECT_EQ(saves, 2u);
  // Index 4 comes right after the history request at index 3. The order of the two reloads behind
  // it is not checked.
  EXPECT_EQ(sent[4]["action"], "tools_save");
  EXPECT_EQ(sent[4]["operation"], "use");
  EXPECT_EQ(sent[4]["record_id"], 41);
  // No quantity was typed, and the field is still sent, as 0.
  EXPECT_EQ(sent[4]["quantity"], 0);
  const std::size_t before = toolRequests().size();
  click("logisticsHistoryClose");
  ASSERT_TRUE(arrived(before + 1));
  EXPECT_EQ(toolRequests().back()["action"], "tools_list");
}

// The inner block is the first run of the program: its end destroys the window and the page state,
// so what the second run knows of the request must come from what was stored. The key lives
// outside the block to be compared across both runs.
TEST_F(LogisticsRoad, OfflineTheListFailsAndASaveWaitsAcrossARestart) {
  Json key;
  {
    TavrinoShopApp app;
    ASSERT_NO_FATAL_FAILURE(openTile(app, "Logistique"));
    auto* page = find<WindowsLogisticsPage>("logisticsPage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(until([&] { return page->state()->restored() && !page->state()->busy(); }));
    // Set only after the first list has loaded, so the page opens normally and the save alone
    // loses its connection.
    answer("tools_save", FakeReply::hangUpNow());
    click("logisticsAdd");
    auto* editor = find<LogisticsEditor>("logisticsEditor");
    ASSERT_NE(editor, nullptr);
    type(editor->findChild<QLineEdit*>("logisticsEditor_name"), "Chaise");
    click("logisticsEditorSave");
    // Waits for both conditions, because the lock must still hold once the attempt is over. The
    // button then offers to resume, and the name can no longer be changed.
    ASSERT_TRUE(until([&] { return editor->state()->locked() && !editor->state()->saving(); }));
    EXPECT_EQ(editor->findChild<QAbstractButton*>("logisticsEditorSave")->text(), "Reprendre");
    EXPECT_FALSE(editor->findChild<QLineEdit*>("logisticsEditor_name")->isEnabled());
    key = page->state()->pending().value()["request_key"];
    // From here the list fails too. The editor is closed before the reload, and the failed list
    // hides the add button altogether.
    answer("tools_list", FakeReply::hangUpNow());
    editor->reject();
    page->state()->load();
    ASSERT_TRUE(until([&] { return page->state()->error().has_value() && !page->state()->busy(); }));
    EXPECT_FALSE(page->findChild<QWidget*>("logisticsAdd")->isVisible());
  }
  // The program again: the request still waits and locks the page.
  answer("tools_list", FakeReply::json(Json{{"rows", Json::array({kTable})}, {"can_add", true}}));
  // Both actions work again before the second start, and the cleared log makes the counts below
  // cover the second run only.
  answer("tools_save", FakeReply::json(Json{{"ok", true}}));
  service.clearRequests();
  TavrinoShopApp app;
  ASSERT_NO_FATAL_FAILURE(openTile(app, "Logistique"));
  auto* page = find<WindowsLogisticsPage>("logisticsPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return page->state()->restored() && !page->state()->busy(); }));
  // The list loads this time, so the add button is there but disabled by the waiting request.
  // Opening the page must not send that request by itself.
  EXPECT_TRUE(find<QWidget>("logisticsPendingText")->isVisible());
  EXPECT_FALSE(find<QWidget>("logisticsAdd")->isEnabled());
  EXPECT_EQ(sent("tools_save"), 0u);
  click("logisticsResume");
  ASSERT_TRUE(until([&] { return !page->state()->pending() && !page->state()->busy(); }));
  ASSERT_EQ(sent("tools_save"), 1u);
  // The same key and the typed name show that the stored request itself went out, not a newly
  // built one.
  EXPECT_EQ(service.requestsFor("tools_save")[0].json()["request_key"], key);
  EXPECT_EQ(service.requestsFor("tools_save")[0].json()["name"], "Chaise");
}

// Three lists go out in turn: without a date, with the date of the first answer, then with the
// picked date.
TEST_F(LogisticsRoad, InventoryAdoptsTheFirstDateAndSendsAPickedOnce) {
  // The inventory uses the same action as the equipment list and is told apart by its kind, so
  // this answer replaces the equipment row of the fixture.
  answer("tools_list", FakeReply::json(Json{{"date", "2026-03-15"},
                                            {"is_today", false},
                                            {"rows", Json::array({Json{{"name", "Savon"}, {"depart", 4}}})},
                                            {"summary", {{"articles", 1}}}}));
  TavrinoShopApp app;
  ASSERT_NO_FATAL_FAILURE(openTile(app, "Mouvement de stock"));
  auto* page = find<WindowsInventoryMovements>("inventoryMovementsPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return page->state()->answered() && !page->state()->busy(); }));
  EXPECT_EQ(find<QLabel>("inventoryDateLine")->text(), "Inventaire du 15 mars 2026");
  click("inventoryRefresh");
  ASSERT_TRUE(until([&] { return sent("tools_list") == 2 && !page->state()->busy(); }));
  // The replaced picker returns its date at once, so no calendar has to be operated.
  page->state()->pickDate = [](QDate) -> QCoro::Task<std::optional<QDate>> { co_return QDate(2026, 3, 1); };
  click("inventoryDate");
  ASSERT_TRUE(until([&] { return sent("tools_list") == 3 && !page->state()->busy(); }));
  const auto lists = service.requestsFor("tools_list");
  EXPECT_FALSE(lists[0].json().contains("date"));
  EXPECT_EQ(lists[0].json()["kind"], "movements");
  EXPECT_EQ(lists[1].json()["date"], "2026-03-15");
  EXPECT_EQ(lists[2].json()["date"], "2026-03-01");
  EXPECT_EQ(find<QWidget>("inventoryTable")->isVisible(), true);
}

// The connection is cut before the program starts, so the page never gets a first answer. The wait
// is therefore on error() and not on answered().
TEST_F(LogisticsRoad, InventoryOfflineSaysItIsUnavailable) {
  answer("tools_list", FakeReply::hangUpNow());
  TavrinoShopApp app;
  ASSERT_NO_FATAL_FAILURE(openTile(app, "Mouvement de stock"));
  auto* page = find<WindowsInventoryMovements>("inventoryMovementsPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return page->state()->error().has_value() && !page->state()->busy(); }));
  auto* unavailable = find<QLabel>("inventoryUnavailable");
  ASSERT_NE(unavailable, nullptr);
  EXPECT_TRUE(unavailable->isVisible());
  EXPECT_EQ(unavailable->text(), "Inventaire indisponible. Réessayez.");
}

}  // namespace
