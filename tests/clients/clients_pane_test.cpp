/*
 * Drives the clients list against a scripted service and a local store, at times through the state
 * object alone and at times through the built widgets. A test sets the stored records and the
 * service's answers, lets a load settle, then compares rows, messages, sent requests and the
 * stored form. Two stored records matter: the client list, which feeds the offline path, and the
 * form, which carries an unconfirmed save from one state to the next. A pane starts loading as
 * soon as it is built, so its answers have to be in place before that, while a bare state waits
 * for load() or restore().
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/clients/clients_page.h"
#include "app/clients/windows_clients_pane.h"
#include "app/core/local_store.h"
#include "app/data/clients_cache.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/screen_kit.h"
#include "tests/support/shown_text.h"

namespace {

using test_support::await;
using test_support::until;
using test_support::FakeReply;
using test_support::RecordedRequest;

// Every row has the same compteclient of 250.0, so rows differ only by what a test passes in.
Json client(int id, std::string prenom, std::string nom, std::string phone) {
  return Json{{"id", id}, {"prenom", prenom}, {"nom", nom}, {"telephone", phone}, {"compteclient", 250.0}};
}

class ClientsPaneTest : public test_support::SignedInCompany {
 protected:
  // The debounce is static, shared by all states in the process. With values this small, a test
  // can expect a request, or the absence of one, after a few milliseconds; TearDown has to set the
  // longer values again or later tests would inherit these.
  void SetUp() override { WindowsClientsPaneState::setDebounce(1, 1); }
  void TearDown() override { WindowsClientsPaneState::setDebounce(250, 300); }

  // Builds the cache's record by hand and writes it under the cache's own key, so an offline test
  // needs no earlier download. The index holds one entry per client under the id as text: ids 1
  // and 2 give {"1": 1, "2": 1}.
  void storeClients(const Json& clients) {
    Json index = Json::object();
    for (const Json& c : clients) index[std::to_string(c["id"].get<int>())] = 1;
    Json record = {{"version", 1}, {"clients", clients}, {"index", index}, {"saved_at", "2024-06-03T09:00:00Z"}};
    await(local_store::write(ClientsCache(api).key(), record.dump()));
  }
  // Reads through the cache class and not the raw store, so an empty optional means that the cache
  // itself has no list to give.
  std::optional<Json> storedClients() { return await(ClientsCache(api).read()); }

  // An online page whose account may add and edit.
  static FakeReply page(const Json& rows, bool more = false) {
    // Both rights are granted here, so when canAdd() is false after such a page, the state has
    // withdrawn the right itself.
    return FakeReply::json(Json{{"clients", rows}, {"more", more}, {"can_add", true}, {"can_edit", true}});
  }
  // An empty object is the resting value: the tests expect it once a save has been confirmed or
  // refused for good.
  Json storedForm() { return await(WindowsFinanceStore::read(api, "clients-form")); }
};

TEST_F(ClientsPaneTest, OfflinePagesTheStoredClientsAndCountsTheMatches) {
  Json clients = Json::array();
  for (int i = 1; i <= 120; ++i) clients.push_back(client(i, "Marie", "Client " + std::to_string(i), "3400"));
  storeClients(clients);
  // A dropped connection, unlike an error status, is what sends the state to the stored list.
  answer("clients_list", FakeReply::hangUpNow());
  WindowsClientsPaneState state(api);

  await(state.load());
  EXPECT_TRUE(state.offline());
  EXPECT_EQ(state.rows().size(), 50u);
  EXPECT_TRUE(state.canGoNext());
  EXPECT_EQ(state.count(), 120);  // the matches, not the rows of the page
  EXPECT_FALSE(state.canAdd());
  EXPECT_EQ(state.message().toStdString(), WindowsClientsPaneState::kOfflineMessage);

  // goTo() takes a row offset, not a page number. With pages of 50, offset 100 skips ids 1 to 100
  // and leaves 101 to 120, hence 20 rows and no next page.
  state.goTo(100);
  ASSERT_TRUE(until([&] { return !state.loading(); }));
  EXPECT_EQ(state.rows().size(), 20u);
  EXPECT_EQ(state.rows()[0]["id"], 101);
  EXPECT_FALSE(state.canGoNext());
  EXPECT_EQ(state.count(), 120);
}

TEST_F(ClientsPaneTest, LocalFilterFoldsAccentsMatchesPhoneDigitsAndColumns) {
  const Json clients = Json::array({client(1, "José", "Pierre", "+509 3412 0000"),
                                    client(2, "Marie", "Joseph", "+509 4410 1111"),
                                    client(3, "Rose", "Étienne", "3700 3412")});
  // The four column filters stand in the order nom, prenom, telephone and a last one that stays
  // empty here. An empty filter lets every client through.
  auto ids = [&](const std::string& search, std::array<QString, 4> columns) {
    std::vector<int> out;
    for (const Json& c : WindowsClientsPaneState::filterLocal(clients, search, columns)) out.push_back(c["id"]);
    return out;
  };
  // Phones are compared by digits: "509-34" becomes 50934, which begins 50934120000 but is found
  // neither in 50944101111 nor in 37003412.
  EXPECT_EQ(ids("509-34", {}), std::vector<int>{1});
  EXPECT_EQ(ids("jose", {}), (std::vector<int>{1, 2}));  // José, and Joseph by name
  EXPECT_EQ(ids("", {"etienne", "", "", ""}), std::vector<int>{3});
  // Search and column filters must both hold. The search alone keeps 1 and 2, then the prenom
  // filter drops 2, whose match was in nom.
  EXPECT_EQ(ids("jose", {"", "JOSÉ", "", ""}), std::vector<int>{1});
  EXPECT_EQ(ids("", {"", "", "4410", ""}), std::vector<int>{2});
}

TEST_F(ClientsPaneTest, MissingOrUnreadableLocalListWhileOffline) {
  // Nothing has been stored yet, so this first load has neither a service nor a local list to fall
  // back on.
  answer("clients_list", FakeReply::hangUpNow());
  WindowsClientsPaneState state(api);
  await(state.load());
  EXPECT_TRUE(state.offline());
  EXPECT_TRUE(state.rows().empty());
  EXPECT_TRUE(state.message().startsWith("Connexion Internet indisponible"));

  // Valid JSON of the wrong shape: the record must be an object. The message has to tell this case
  // apart from a list that was never stored.
  await(local_store::write(ClientsCache(api).key(), "[1, 2]"));
  await(state.load());
  EXPECT_TRUE(state.message().startsWith("Cache des contacts inaccessible : ")) << state.message().toStdString();
  EXPECT_TRUE(state.rows().empty());
}

TEST_F(ClientsPaneTest, TypingDuringASlowLoadDropsTheOlderAnswer) {
  // The answer depends on the search text: the first, empty search is held back 300 ms, so it is
  // overtaken by the answer to "nouv".
  service.handle("clients_list", [](const RecordedRequest& request) {
    if (request.json()["search"] == "")
      return page(Json::array({client(1, "Ancienne", "Page", "1")})).after(std::chrono::milliseconds(300));
    return page(Json::array({client(2, "Nouvelle", "Page", "2")}));
  });
  WindowsClientsPaneState state(api);
  state.load();
  // The slow request must already be at the service before the typing starts, otherwise there
  // would be no older answer to drop.
  ASSERT_TRUE(service.waitForRequests(1));
  state.setSearch("nouv");
  // Both answers written: the new page first, the slow older one after it.
  ASSERT_TRUE(until([&] { return service.answered() >= 2 && !state.loading(); }));
  // answered() counts what the service has written, not what the state has received, so the late
  // answer gets time to arrive and do its damage if it is not dropped.
  test_support::spin(std::chrono::milliseconds(100));
  ASSERT_EQ(state.rows().size(), 1u);
  EXPECT_EQ(state.rows()[0]["id"], 2);
  EXPECT_FALSE(state.loading());
}

TEST_F(ClientsPaneTest, UnconfirmedSaveSurvivesARestartAndResumesWithTheSameKey) {
  answer("clients_list", page(Json::array()));
  answer("clients_save", FakeReply::hangUpNow());
  std::string key;
  std::size_t attempts = 0;
  {
    // The state dies at the end of this block, which stands for the restart: only the stored form
    // reaches the pane built below.
    WindowsClientsPaneState state(api);
    await(state.restore());
    state.setColumn(0, "Durand");
    state.setColumn(1, " Anne ");
    await(state.save());
    ASSERT_TRUE(state.pending());
    key = (*state.pending())["request_key"];
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_TRUE(key.rfind("client:", 0) == 0);
    EXPECT_EQ((*state.pending())["prenom"], " Anne ");  // as typed
    EXPECT_EQ(storedForm()["pending"]["request_key"], key);
    // The count is noted and not assumed to be 1; the later checks only ask how many were added to
    // it.
    attempts = sent("clients_save");
  }
  // The service would accept the save from here on, so a pane that resent it unasked would show up
  // in the count below.
  answer("clients_save", FakeReply::json(Json{{"ok", true}}));
  WindowsClientsPane pane(api, false, false, "Choisir");
  ASSERT_TRUE(until([&] { return pane.state()->ready() && !pane.state()->loading(); }));
  auto* resume = pane.findChild<QPushButton*>("clients-resume");
  auto* pendingRow = pane.findChild<QWidget*>("clients-pending-row");
  ASSERT_TRUE(resume && pendingRow);
  EXPECT_FALSE(pendingRow->isHidden());
  EXPECT_EQ(sent("clients_save"), attempts);  // not sent again before the user asks
  // The inputs stay locked while a save is unconfirmed, so no second save can be typed over the
  // one that waits.
  EXPECT_FALSE(pane.findChild<QLineEdit*>("clients-input-nom")->isEnabled());
  resume->click();
  ASSERT_TRUE(until([&] { return !pane.state()->pending() && !pane.state()->busy(); }));
  ASSERT_EQ(sent("clients_save"), attempts + 1);
  // The same key must go out again, so that both attempts can be recognised as one save.
  EXPECT_EQ(service.requestsFor("clients_save").back().json()["request_key"], key);
  EXPECT_EQ(storedForm(), Json::object());
  EXPECT_TRUE(pendingRow->isHidden());
}

TEST_F(ClientsPaneTest, DefinitiveRefusalClearsThePendingSaveAndKeepsTheInputs) {
  answer("clients_list", page(Json::array({client(4, "Anne", "Durand", "1")})));
  // The row in the list has no adresse or revision. edit() fetches them here, and both must come
  // back in the save.
  answer("clients_get", FakeReply::json(Json{{"client", {{"id", 4}, {"nom", "Durand"}, {"prenom", "Anne"},
                                                         {"adresse", "Rue 3"}}},
                                             {"revision", "r7"}}));
  Json refusal = {{"error", "Ce client a été modifié entre-temps."}, {"reference", "abcdefabcdef"}};
  // A 409 is a real answer, so the outcome is known and nothing is left to resume. A dropped
  // connection would leave the save pending.
  answer("clients_save", FakeReply::json(refusal, 409));
  WindowsClientsPaneState state(api);
  await(state.restore());
  await(state.edit(state.rows()[0]));
  ASSERT_TRUE(state.editing());
  EXPECT_EQ(state.column(0), "Durand");
  const std::size_t lists = sent("clients_list");
  state.setColumn(0, "Durand-Pierre");
  // Thirty milliseconds is far beyond the debounce of 1, so a search started by the typing would
  // have been sent by now.
  test_support::spin(std::chrono::milliseconds(30));
  EXPECT_EQ(sent("clients_list"), lists);  // the inputs are the edit form now

  await(state.save());
  const Json payload = service.requestsFor("clients_save").at(0).json();
  EXPECT_EQ(payload["client_id"], 4);
  EXPECT_EQ(payload["revision"], "r7");
  EXPECT_EQ(payload["nom"], "Durand-Pierre");
  EXPECT_EQ(payload["adresse"], "Rue 3");
  // The fetched client has no nifcin; a missing field is sent as empty text and not left out.
  EXPECT_EQ(payload["nifcin"], "");
  EXPECT_FALSE(state.pending());
  EXPECT_EQ(storedForm(), Json::object());
  EXPECT_TRUE(state.message().startsWith("Ce client a été modifié entre-temps."));
  // The typed value and the edit mode survive the refusal, so the user can correct the form
  // without starting over.
  EXPECT_EQ(state.column(0), "Durand-Pierre");
  EXPECT_TRUE(state.editing());
}

TEST_F(ClientsPaneTest, RefusalArrivingAfterThePaneClosedLeavesNothingPending) {
  answer("clients_list", page(Json::array()));
  // Declared outside the loop because the handler below resets it through a reference.
  std::unique_ptr<WindowsClientsPane> pane;
  for (int status : {409, 422}) {
    SCOPED_TRACE(status);
    pane = std::make_unique<WindowsClientsPane>(api, true, true, "Choisir");
    ASSERT_TRUE(until([&] { return pane->state()->ready() && !pane->state()->loading(); }));
    // The pane is closed while the save is on its way: the refusal comes late.
    service.handle("clients_save", [&pane, status](const RecordedRequest&) {
      // The pane is destroyed before the refusal is even returned, so clearing the stored form
      // cannot depend on the widget or its state being alive.
      pane.reset();
      return FakeReply::json(Json{{"error", "Ce téléphone est déjà utilisé."}}, status);
    });
    pane->state()->setColumn(0, "Durand");
    pane->state()->save();
    // The form may also be empty before the save is stored, so the wait first asks that the pane
    // be gone, which proves the handler ran.
    ASSERT_TRUE(until([&] { return !pane && storedForm() == Json::object(); }));

    // A fresh pane reads only what was stored: a save left behind would show its pending row and
    // lock the inputs.
    WindowsClientsPane next(api, true, true, "Choisir");
    ASSERT_TRUE(until([&] { return next.state()->ready() && !next.state()->loading(); }));
    EXPECT_FALSE(next.state()->pending());
    EXPECT_TRUE(next.findChild<QWidget*>("clients-pending-row")->isHidden());
    EXPECT_TRUE(next.findChild<QLineEdit*>("clients-input-nom")->isEnabled());
  }
}

TEST_F(ClientsPaneTest, RefusedListEmptiesTheTableAndTheLocalList) {
  storeClients(Json::array({client(1, "Anne", "Durand", "1")}));
  answer("clients_list", page(Json::array({client(1, "Anne", "Durand", "1")})));
  answer("sale_clients", FakeReply::hangUpNow());  // the local refresh fails quietly
  WindowsClientsPaneState state(api);
  await(state.load());
  ASSERT_EQ(state.rows().size(), 1u);
  EXPECT_TRUE(storedClients());

  // A refusal of the list itself, unlike a lost connection, must not fall back on stored rows.
  answer("clients_list", FakeReply::json(Json{{"error", "Accès refusé."}, {"reference", "abcdefabcdef"}}, 403));
  await(state.load());
  EXPECT_TRUE(state.rows().empty());
  EXPECT_FALSE(state.canAdd());
  EXPECT_FALSE(state.offline());
  EXPECT_TRUE(state.message().startsWith("Accès refusé."));
  // The local list goes as well, so a later offline load cannot bring back rows that the account
  // may no longer see.
  EXPECT_FALSE(storedClients());
}

TEST_F(ClientsPaneTest, NextStaysOffAtTheLastOffsetEvenWhenMoreIsSaid) {
  answer("clients_list", page(Json::array({client(1, "A", "B", "1")}), true));
  WindowsClientsPane pane(api, false, false, "Choisir");
  ASSERT_TRUE(until([&] { return pane.state()->ready() && !pane.state()->loading(); }));
  auto* next = pane.findChild<QPushButton*>("clients-next");
  EXPECT_TRUE(next->isEnabled());
  // The offset is capped: 200000 becomes 100000, both in the state and in the request. The service
  // still says there is more, but going on would only ask for the same page again.
  pane.state()->goTo(200000);
  ASSERT_TRUE(until([&] { return !pane.state()->loading(); }));
  EXPECT_EQ(pane.state()->offset(), 100000);
  EXPECT_EQ(service.requestsFor("clients_list").back().json()["offset"], 100000);
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(pane.findChild<QPushButton*>("clients-previous")->isEnabled());
}

TEST_F(ClientsPaneTest, PickerHandsBackTheWholeRowAndCloseGivesNothing) {
  // The loyalty key is not part of the usual row; it shows that the picker returns the row
  // untouched and not a copy of known fields.
  const Json row = {{"id", 9}, {"nom", "Durand"}, {"prenom", "Anne"}, {"telephone", "1"}, {"loyalty", "gold"}};
  answer("clients_list", page(Json::array({row})));
  QWidget window;
  window.resize(1300, 700);
  window.show();

  auto picked = clients_page::pickClient(&window, api);
  QPushButton* pick = nullptr;
  // The button exists only once the rows have arrived, so the lookup is repeated inside the wait.
  ASSERT_TRUE(until([&] { return (pick = window.findChild<QPushButton*>("clients-pick-0")) && pick->isEnabled(); }));
  // Clicked from inside the event loop, as a user would: the dialog's deferred deletion needs it.
  QTimer::singleShot(0, pick, &QPushButton::click);
  std::optional<Json> result = await(std::move(picked));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, row);

  auto closed = clients_page::pickClient(&window, api);
  QToolButton* close = nullptr;
  ASSERT_TRUE(until([&] { return (close = window.findChild<QToolButton*>("clients-close")) != nullptr; }));
  QTimer::singleShot(0, close, &QToolButton::click);
  // Closing still completes the future, with an empty optional, so a caller waiting on it is
  // released.
  EXPECT_FALSE(await(std::move(closed)));
}

}  // namespace

namespace {

TEST_F(ClientsPaneTest, UnreadableStoredFormBlocksTheFormUntilRetried) {
  answer("clients_list", page(Json::array({client(1, "Anne", "Durand", "1")})));
  // Readable JSON, but an array where the form must be an object.
  await(local_store::write(WindowsFinanceStore::key(api, "clients-form"), "[1]"));
  WindowsClientsPane pane(api, false, false, "Choisir");
  auto* retry = pane.findChild<QPushButton*>("clients-retry-store");
  // Waits on the message, since ready() stays false for as long as the stored form cannot be read.
  ASSERT_TRUE(until([&] { return !pane.state()->message().isEmpty(); }));
  EXPECT_FALSE(pane.state()->ready());
  EXPECT_FALSE(retry->isHidden());
  // The form is read before the list: until that succeeds no list request goes out.
  EXPECT_EQ(sent("clients_list"), 0u);

  // The store is mended first, because the retry reads it again.
  await(WindowsFinanceStore::write(api, "clients-form", Json::object()));
  retry->click();
  ASSERT_TRUE(until([&] { return pane.state()->ready() && !pane.state()->loading(); }));
  EXPECT_TRUE(retry->isHidden());
  EXPECT_EQ(pane.state()->rows().size(), 1u);
  EXPECT_TRUE(pane.findChild<QLineEdit*>("clients-input-nom")->isEnabled());
}

}  // namespace

namespace {

TEST_F(ClientsPaneTest, NamesAndServiceErrorsShowAsTyped) {
  answer("clients_list", page(Json::array({client(5, "Anne", "<b>Marie</b>", "1")})));
  WindowsClientsPane pane(api, true, true, "Choisir");
  ASSERT_TRUE(until([&] { return pane.state()->ready() && !pane.state()->loading(); }));
  auto* table = pane.findChild<QTableWidget*>();
  ASSERT_TRUE(table && table->rowCount() == 1);
  QTableWidgetItem* name = table->item(0, 2);
  EXPECT_EQ(name->text(), "<b>Marie</b>");
  // Qt shows a tooltip that looks like markup as rich text, so the check is on what the user would
  // see and not on the raw string.
  EXPECT_EQ(test_support::shownToolTip(name->toolTip()), "<b>Marie</b>");

  // This time the markup sits in the service's error text, which reaches the message label by
  // another path than the table cells.
  answer("clients_list", FakeReply::json(Json{{"error", "<i>x</i>"}}, 400));
  pane.state()->load();
  ASSERT_TRUE(until([&] { return !pane.state()->loading() && !pane.state()->message().isEmpty(); }));
  EXPECT_TRUE(test_support::shownText(pane.findChild<QLabel*>("clients-message")).startsWith("<i>x</i>"));
}

}  // namespace

namespace {

// The program's own look (fusion, its sheet and font) for one test, the
// earlier look given back after it.
class ProgramLook {
 public:
  // The old look is copied in the initialisers, before the body changes it. Of the style only the
  // name is kept, because QApplication deletes its style when another one is set.
  ProgramLook()
      : sheet_(qApp->styleSheet()), palette_(QApplication::palette()), font_(QApplication::font()),
        style_(QApplication::style()->name()) {
    WindowsThemeController::instance().attachApplication(false);
  }
  ~ProgramLook() {
    qApp->setStyleSheet(sheet_);
    QApplication::setPalette(palette_);
    QApplication::setFont(font_);
    // QApplication takes ownership of the style created here.
    QApplication::setStyle(QStyleFactory::create(style_));
  }

 private:
  QString sheet_;
  QPalette palette_;
  QFont font_;
  QString style_;
};

// The picker as the proforma opens it (700 wide) and as a full page (1280
// and 1000): every phone, the longest included, is drawn whole.
TEST_F(ClientsPaneTest, EveryPhoneShowsWholeInThePickerAtEveryWidth) {
  // Must come before any widget is built, so that fonts and margins are measured in the program's
  // look; it is destroyed last, after the windows.
  ProgramLook look;
  const std::vector<std::string> phones = {"+509 30 00 00 01", "+509 3700-0000 poste 1234", "1"};
  Json rows = Json::array();
  for (std::size_t i = 0; i < phones.size(); ++i) rows.push_back(client(static_cast<int>(i) + 1, "Marie", "Joseph", phones[i]));
  answer("clients_list", page(rows));
  for (int width : {700, 1000, 1280}) {
    SCOPED_TRACE(width);
    QWidget window;
    window.resize(width, 560);
    auto* picker = new ClientsPage(api, true, true, "Clients", &window);
    // The window has no layout, so the page has to be given its size by hand.
    picker->resize(window.size());
    window.show();
    QTableWidget* table = nullptr;
    ASSERT_TRUE(until([&] {
      table = window.findChild<QTableWidget*>("clients-table");
      return table && table->rowCount() == static_cast<int>(phones.size());
    }));
    const int column = 4;
    // Guards the fixed index: if the columns moved, the widths below would be measured on the
    // wrong one.
    ASSERT_EQ(table->horizontalHeaderItem(column)->text(), "Téléphone");
    // The text of a cell is drawn inside the style's margins on both sides.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    for (int r = 0; r < table->rowCount(); ++r) {
      const QString phone = table->item(r, column)->text();
      EXPECT_LE(table->fontMetrics().horizontalAdvance(phone) + margins, table->columnWidth(column))
          << phone.toStdString();
    }
  }
}

}  // namespace
