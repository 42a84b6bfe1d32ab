// The synchronisation screen: dates, chips and cards, the global retry and
// "Consulter".
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "app/core/local_store.h"
#include "app/data/api.h"
#include "app/data/calendar_store.h"
#include "app/data/cache_handoffs.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "app/data/offline_settings.h"
#include "app/sync/sync_page.h"
#include "app/ui/page_navigator.h"
#include "app/ui/widget_screen_host.h"
#include "app/shell/placeholder_page.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/screen_kit.h"
#include "tests/support/await.h"
#include "tests/support/recording_screen_host.h"

using namespace std::chrono_literals;
using test_support::await;

namespace {

// Runs the test in a zone one hour ahead of UTC.
class ZoneAhead {
 public:
  ZoneAhead() {
    // Copied before setenv(), which may invalidate the pointer that getenv() returned.
    const char* old = std::getenv("TZ");
    if (old) saved_ = old;
    had_ = old != nullptr;
    // POSIX counts offsets westward, so "UTC-1" is one hour ahead of UTC. tzset() makes the C
    // library read the variable again.
    setenv("TZ", "UTC-1", 1);
    tzset();
  }
  ~ZoneAhead() {
    // An unset variable and an empty one mean different zones, so the flag is kept apart from the
    // text.
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(SyncPageDate, DayMonthYearHoursMinutesInLocalTime) {
  ZoneAhead zone;
  // The Z marks UTC, so 08:07 becomes 09:07 here. Day and month are not padded, hours and minutes
  // are.
  EXPECT_EQ(SyncPageState::date("2026-03-05T08:07:00.000Z"), "5/3/2026 09:07");
  // Without a zone mark the text is taken as local time and the hour stays as it is.
  EXPECT_EQ(SyncPageState::date("2026-12-19 07:05:00"), "19/12/2026 07:05");
  EXPECT_EQ(SyncPageState::date(""), "");
  EXPECT_EQ(SyncPageState::date("hier"), "");
}

class SyncPageTest : public shell_test::ShellFixture {
 protected:
  void SetUp() override {
    // The handoffs are one table for the whole program. It is copied before install() changes it,
    // and TearDown() puts the copy back.
    saved_ = business_api::handoffs();
    cache_handoffs::install();
    session->setIdentity("https://shop.test|anne@shop.test");
  }
  void TearDown() override {
    business_api::handoffs() = saved_;
    // The opener set by a test captures that test's locals by reference and must not outlive it.
    // Erasing does nothing when no opener was set.
    screen_destinations::openers().erase(Destination::CompanySettings);
  }
  // Waits for the write to finish, so a page built afterwards reads the new value.
  void store(const std::string& key, const Json& value) { await(local_store::write(key, value.dump())); }
  // One queue row. The key doubles as request key and receipt session, and queued_at decides the
  // sending order.
  static Json sale(const std::string& key, const std::string& status, const std::string& queuedAt) {
    return Json{{"request", {{"request_key", key}, {"client_id", 0}, {"lines", Json::array({{{"product_id", 5}}})}}},
                {"receipt", {{"session", key}, {"total", 10.0}, {"currency_label", "HTG"}}},
                {"status", status},
                {"queued_at", queuedAt}};
  }
  // The page once its first read has ended.
  std::unique_ptr<SyncPage> page() {
    auto shown = std::make_unique<SyncPage>(api);
    test_support::until([&] { return !shown->state()->busy(); });
    return shown;
  }
  // Texts in the order of filters(), which the expected lists below rely on.
  static QStringList chips(const SyncPage& page) {
    QStringList out;
    for (const auto& [filter, label] : sync_page::filters())
      out << page.findChild<QPushButton*>("syncChip-" + filter)->text();
    return out;
  }

  // Must stay above `api`: members are initialised in declaration order and `api` takes the
  // session.
  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  BusinessApi api{session, test_support::companyNamed("Boutique du Port")};
  business_api::Handoffs saved_;
};

TEST_F(SyncPageTest, NoWorkShowsEmptyChipsAndText) {
  auto shown = page();
  EXPECT_EQ(chips(*shown), (QStringList{"Tout (0)", "En attente (0)", "Erreur (0)", "Conflit (0)", "Synchronisé (0)"}));
  auto* empty = shown->findChild<QLabel*>("syncEmpty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), "Aucune opération dans cette catégorie.");
  EXPECT_EQ(shown->findChild<QLabel*>("syncCompany")->text(), "Boutique du Port");
}

TEST_F(SyncPageTest, CardsChipsAndButtonsFollowTheItems) {
  store(OfflineSales::key(api), Json::array({sale("sale:1", "pending", "2026-03-05T08:00:00.000Z"),
                                             sale("sale:2", "synced", "2026-03-04T08:00:00.000Z")}));
  store(CalendarStore(api).key(),
        Json{{"queue", Json::array({{{"request", {{"request_key", "ag:1"}, {"start", "2026-03-06 10:00"}}},
                                     {"status", "conflict"}}})}});
  Json journal = OfflineOperations::emptyRecord();
  // The status is "pending", but the error text moves the event to the "Erreur" chip.
  journal["events"] = Json::array({{{"key", "ev:1"}, {"action", "cash_open"}, {"status", "pending"},
                                    {"error", "Refusé"}, {"created_at", "2026-03-01 09:00:00"}}});
  await(OfflineOperations::write(api, journal));
  auto shown = page();
  // Two sales, one calendar request and one event make 4. Each falls under exactly one status
  // chip.
  EXPECT_EQ(chips(*shown), (QStringList{"Tout (4)", "En attente (1)", "Erreur (1)", "Conflit (1)", "Synchronisé (1)"}));

  QFrame* saleCard = shown->findChild<QFrame*>("syncItem-sale:1");
  ASSERT_TRUE(saleCard);
  EXPECT_TRUE(saleCard->findChild<QPushButton*>("syncItemRetry"));
  EXPECT_FALSE(saleCard->findChild<QPushButton*>("syncItemOpen"));
  QFrame* agenda = shown->findChild<QFrame*>("syncItem-ag:1");
  // An item in conflict keeps its retry button, but disabled.
  EXPECT_FALSE(agenda->findChild<QPushButton*>("syncItemRetry")->isEnabled());
  EXPECT_TRUE(agenda->findChild<QLabel*>("syncItemConflictNote"));
  EXPECT_EQ(agenda->findChild<QLabel*>("syncItemSign")->property("sign").toString(), "warning");
  QFrame* op = shown->findChild<QFrame*>("syncItem-ev:1");
  EXPECT_EQ(op->findChild<QLabel*>("syncItemError")->text(), "Refusé");
  EXPECT_TRUE(op->findChild<QPushButton*>("syncItemOpen")->isEnabled());
  // A synced item has no buttons; a chip filters the list.
  EXPECT_FALSE(shown->findChild<QFrame*>("syncItem-sale:2")->findChild<QPushButton*>());
  shown->findChild<QPushButton*>("syncChip-conflict")->click();
  // Gives the event loop a turn to put the filtered cards in place before they are looked up.
  test_support::spin(5ms);
  EXPECT_TRUE(shown->findChild<QFrame*>("syncItem-ag:1"));
  EXPECT_FALSE(shown->findChild<QFrame*>("syncItem-sale:1"));
  EXPECT_TRUE(shown->findChild<QPushButton*>("syncChip-conflict")->isChecked());
}

TEST_F(SyncPageTest, SynchroniserSendsWaitingAndFailedItemsInOrderButNoConflict) {
  // Stored neither in date order nor reversed, so the order sent must come from queued_at. The
  // conflict is the most recent of the three, which shows that it is skipped for its status and
  // not for its date.
  store(OfflineSales::key(api), Json::array({sale("sale:old", "pending", "2026-03-01T08:00:00.000Z"),
                                             sale("sale:conflict", "conflict", "2026-03-09T08:00:00.000Z"),
                                             sale("sale:new", "pending", "2026-03-05T08:00:00.000Z")}));
  answer("sale_checkout", test_support::FakeReply::json(Json{{"session", 900}}));
  auto shown = page();
  await(shown->state()->retry());
  std::vector<std::string> keys;
  for (const auto& request : service.requestsFor("sale_checkout")) keys.push_back(request.json()["request_key"]);
  // Newest first: 5 March goes before 1 March.
  EXPECT_EQ(keys, (std::vector<std::string>{"sale:new", "sale:old"}));
  EXPECT_EQ(shown->state()->selected("synced").size(), 2u);
  EXPECT_EQ(shown->state()->selected("conflict").size(), 1u);
  EXPECT_TRUE(shown->state()->errorText().isEmpty());
}

TEST_F(SyncPageTest, ConsulterOpensTheSettingsScreenAndReadsAgainWhenItCloses) {
  // A patch with content is work still to send. The empty patch with synced_at stored further down
  // makes the same item "synced".
  store(OfflineSettings::key(api, "company"), Json{{"patch", {{"nom", "Port"}}}});
  int opened = 0;
  screen_destinations::openers()[Destination::CompanySettings] = [&](QWidget* context, BusinessApi,
                                                                        Json) -> QCoro::Task<std::optional<Json>> {
    ++opened;
    // Suspends until the page is closed; only then does the opener end and let open() go on to
    // read the list again.
    co_await page_navigator::openAndWait(context, new PlaceholderPage("Paramètres"));
    co_return std::nullopt;
  };
  PageNavigator navigator;
  auto* root = new SyncPage(api);
  navigator.push(root);
  test_support::until([&] { return !root->state()->busy(); });
  ASSERT_EQ(root->state()->items().size(), 1u);
  // A copy, because the later reading replaces the list it comes from.
  const SyncItem item = root->state()->items()[0];
  // Not awaited on purpose: the task runs at once up to the open page and ends only when that page
  // is removed below, so waiting here would never return.
  root->state()->open(item);
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(navigator.pages().size(), 2);
  // The patch was sent meanwhile: the list is read again once the screen closes.
  store(OfflineSettings::key(api, "company"), Json{{"patch", Json::object()}, {"synced_at", "2026-03-05T08:00:00Z"}});
  navigator.remove(navigator.top());
  // The emptiness check comes first, as the list is indexed while it may be in the middle of a
  // reload.
  test_support::until([&] { return !root->state()->items().empty() && root->state()->items()[0].status == "synced"; });
  EXPECT_EQ(root->state()->items()[0].status, "synced");
}

TEST_F(SyncPageTest, DetailsOfAnOperation) {
  auto shown = page();
  SyncItem item{"operation", "ev:9", "Fond de caisse", "pending", "", "2026-03-01 09:00:00"};
  bool ended = false;
  // State, item and flag are passed as parameters because those are copied into the coroutine
  // frame. Captures would live in the temporary lambda, which is gone once this statement ends,
  // while the coroutine still waits on the dialog.
  [](SyncPageState* state, SyncItem one, bool* done) -> QCoro::Task<void> {
    co_await state->open(one);
    *done = true;
  }(shown->state(), item, &ended);
  QDialog* dialog = nullptr;
  // The dialog may be a child of the page's window or only the active modal widget, so both are
  // tried on each turn.
  test_support::until([&] { return (dialog = shown->window()->findChild<QDialog*>("syncDetailsDialog")) ||
                                       (dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())); });
  ASSERT_TRUE(dialog);
  const QString text = dialog->findChild<QLabel*>("syncDetailsText")->text();
  EXPECT_TRUE(text.startsWith("En attente\n1/3/2026 09:00\n\nOpération conservée sur cet appareil.\n\n")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("\n\nRéférence : ev:9"));
  dialog->findChild<QPushButton*>("syncDetailsClose")->click();
  // The task ends only after the dialog has closed, so the flag shows that open() waits for it.
  test_support::until([&] { return ended; });
  EXPECT_TRUE(ended);
}

TEST_F(SyncPageTest, TheStateOpensEachItemsScreenThroughItsHost) {
  SyncPageState state(api);
  auto host = std::make_shared<test_support::RecordingScreenHost>();
  // With a recording host and its own details handler the state runs without a page.
  state.host = host;
  std::vector<std::string> detailed;
  state.details = [&](SyncItem item) -> QCoro::Task<void> {
    detailed.push_back(item.key);
    co_return;
  };
  const SyncItem items[] = {{"calendar", "task:3", "Tâche", "pending", "", ""},
                            {"clinic", "42", "Dossier", "error", "", ""},
                            {"settings", "company", "Entreprise", "pending", "", ""},
                            {"operation", "ev:9", "Fond de caisse", "pending", "", ""},
                            {"sale", "sale:1", "Vente", "pending", "", ""}};
  // Each opening ends before the next begins, so the records below follow the order of the items.
  for (const SyncItem& item : items) await(state.open(item));
  // Calendar, clinic and settings go to the host; the operation goes to `details` and the sale to
  // neither.
  ASSERT_EQ(host->opened.size(), 3u);
  EXPECT_EQ(host->opened[0].first, Destination::Calendar);
  // The part of the key before the colon picks the view: "task:3" opens the tasks.
  EXPECT_EQ(host->opened[0].second, (Json{{"kind", "tasks"}, {"title", "Planning"}}));
  EXPECT_EQ(host->opened[1].first, Destination::Patient);
  // The key is the text "42", but the patient screen is given a number.
  EXPECT_EQ(host->opened[1].second["patient"], 42);
  EXPECT_EQ(host->opened[2].first, Destination::CompanySettings);
  // The details are the screen's own sheet; a sale opens nothing.
  EXPECT_EQ(detailed, std::vector<std::string>{"ev:9"});
  // Lets any reading still under way finish before the local state is destroyed.
  test_support::until([&] { return !state.busy(); });
}

}  // namespace
