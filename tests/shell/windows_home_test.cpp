// The home screen: cards and links by rights, the breakpoints, today's date
// and the count of local operations read again after each navigation.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <QCoroTimer>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "app/shell/windows_home.h"
#include "tests/support/screen_kit.h"
#include "tests/shell/shell_fixture.h"

using test_support::await;

namespace {

// Builds the home screen from a rights object and a clinic flag, then reads back its cards, links,
// labels, column counts and local summary. Pages come from one helper, which shows the page and
// waits for the summary to leave its loading text, so the checks run on a settled screen.
// Navigation ends in a callback that records the label instead of opening anything. The counts
// come from records in the local store, so a test writes them before the page is built or waits
// for the page to read again.
class WindowsHomeTest : public shell_test::ShellFixture {
 protected:
  void SetUp() override { session->setIdentity("https://shop.test|anne@shop.test"); }

  std::unique_ptr<WindowsHome> home(Json rights, bool clinic = false) {
    HomeArguments arguments{"", false, Json::object(), api, {}};
    arguments.userName = "Awa";
    arguments.clinic = clinic;
    arguments.rights = std::move(rights);
    // The label is recorded before any suspension, so visited is filled as soon as a click
    // returns. With hold set, the task itself finishes about a millisecond later.
    arguments.navigate = [this](QString label) -> QCoro::Task<void> {
      visited << label;
      if (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    };
    auto page = std::make_unique<WindowsHome>(std::move(arguments));
    page->resize(1280, 720);
    page->show();
    // Any text but the loading one ends the wait, so the failure message counts as settled too.
    test_support::until([&] { return page->summary() != "Lecture des opérations locales…"; });
    return page;
  }
  void store(const std::string& key, const Json& value) { await(local_store::write(key, value.dump())); }

  // Must stay declared before api: members are initialised in order, and api takes this session.
  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  BusinessApi api{session, test_support::companyNamed("Boutique")};
  QStringList visited;
  bool hold = false;
};

TEST_F(WindowsHomeTest, CardsAndLinksFollowTheRights) {
  struct Case {
    Json rights;
    bool clinic;
    QStringList modules;
    QStringList links;
  };
  // A right counts when it is the boolean true: the third case gives services the number 1 and
  // gets no Services card. The offline data link needs no right. The clinic flag turns the Clients
  // link into Patients.
  const std::vector<Case> cases = {
      {Json::object(), false, {}, {"Données hors ligne"}},
      {Json{{"services", true}, {"stock", true}}, false, {"Services", "Stock"}, {"Clients", "Proforma", "Données hors ligne"}},
      {Json{{"parametre", true}, {"services", 1}}, false, {"Paramètres"}, {"Données hors ligne"}},
      {Json{{"services", true}, {"fermeture", true}, {"voircalendrier", true}}, true, {"Services", "Statistiques"},
       {"Tâches et planning", "Patients", "Proforma", "Fermeture", "Données hors ligne"}},
  };
  for (const Case& c : cases) {
    auto page = home(c.rights, c.clinic);
    EXPECT_EQ(page->modules(), c.modules) << c.rights.dump();
    EXPECT_EQ(page->quickLinks(), c.links) << c.rights.dump();
    EXPECT_EQ(page->findChild<QPushButton*>("homeOpenServices") != nullptr, c.modules.contains("Services"));
    EXPECT_EQ(page->findChild<QWidget*>("homeNoModule") != nullptr, c.modules.isEmpty());
  }
}

TEST_F(WindowsHomeTest, ClinicWordingAndPlanningText) {
  auto clinic = home(Json{{"services", true}}, true);
  EXPECT_EQ(clinic->findChild<QLabel*>("homeModuleSubtitle")->text(), "Soins, facturation et paiements");
  EXPECT_EQ(clinic->findChild<QLabel*>("homeHeroPitch")->text(),
            "Gérez vos patients, vos soins et votre activité en toute simplicité avec TavrinoShop.");
  EXPECT_EQ(clinic->findChild<QLabel*>("homeHeroPicture")->property("icon").toString(), "local_hospital");
  EXPECT_EQ(clinic->findChild<QLabel*>("homeTodayText")->text(),
            "Votre planning n’est pas accessible avec les droits de ce compte.");
  auto shop = home(Json{{"services", true}, {"voircalendrier", true}});
  EXPECT_EQ(shop->findChild<QLabel*>("homeModuleSubtitle")->text(), "Ventes, proformas et paiements");
  shop->findChild<QPushButton*>("homeTodayPlanning")->click();
  EXPECT_EQ(visited, QStringList{"Tâches et planning"});
}

TEST_F(WindowsHomeTest, TodayInFrench) {
  EXPECT_EQ(windows_home::frenchDate(QDate(2026, 3, 5)), "5 mars 2026");
  EXPECT_EQ(windows_home::frenchDate(QDate(2026, 8, 15)), "15 août 2026");
  // Set before the page is built. The time is ten in the morning local time converted to UTC, and
  // the label must show the local day.
  app_clock::set(QDateTime(QDate(2026, 12, 1), QTime(10, 0)).toUTC());
  auto page = home(Json::object());
  EXPECT_EQ(page->findChild<QLabel*>("homeTodayDate")->text(), "1 décembre 2026");
}

TEST_F(WindowsHomeTest, Breakpoints) {
  // Four columns from 850 px, two from 430 to 849, one below. At 850 the three gaps of 14 px leave
  // 808, so each card is 202 px wide.
  EXPECT_EQ(windows_home::cardColumns(850), 4);
  EXPECT_EQ(windows_home::cardColumns(849), 2);
  EXPECT_EQ(windows_home::cardColumns(430), 2);
  EXPECT_EQ(windows_home::cardColumns(429), 1);
  EXPECT_EQ(windows_home::cardWidth(850), (850 - 3 * 14) / 4);
  auto page = home(Json{{"services", true}, {"stock", true}, {"parametre", true}});
  // 24 px of padding on each side of the content.
  page->resize(1150 + 48, 720);
  EXPECT_TRUE(page->sideBeside());
  EXPECT_EQ(page->columns(), 4);
  page->resize(1149 + 48, 720);
  EXPECT_FALSE(page->sideBeside());
  EXPECT_EQ(page->columns(), 4);
  // 600 less 48 px of padding leaves 552, inside the two-column range.
  page->resize(600, 720);
  EXPECT_EQ(page->columns(), 2);
  EXPECT_EQ(page->findChild<QWidget*>("homeModule-Stock")->height(), windows_home::kCardHeight);
}

TEST_F(WindowsHomeTest, CountsWhatIsNotSentAndReadsAgainAfterANavigation) {
  // Three pending sales and one operation in conflict make the 4 of the summary; the synced sale
  // adds nothing.
  Json sales = Json::array();
  for (const char* key : {"s:1", "s:2", "s:3"})
    sales.push_back({{"request", {{"request_key", key}}}, {"status", "pending"}});
  sales.push_back({{"request", {{"request_key", "s:4"}}}, {"status", "synced"}});
  store(OfflineSales::key(api), sales);
  Json journal = OfflineOperations::emptyRecord();
  journal["events"] = Json::array({{{"key", "ev:1"}, {"action", "cash_open"}, {"status", "conflict"}}});
  await(OfflineOperations::write(api, journal));
  hold = true;
  auto page = home(Json{{"services", true}});
  EXPECT_EQ(page->summary(), "4 opération(s) locale(s) à synchroniser ou à vérifier.");

  // Both journals are emptied while the page still shows 4, so the new text can come only from
  // another read of the store.
  await(local_store::clear(OfflineSales::key(api)));
  await(OfflineOperations::write(api, OfflineOperations::emptyRecord()));
  auto* link = page->findChild<QWidget*>("homeLink-Proforma");
  ASSERT_TRUE(link);
  QTest::mouseClick(link, Qt::LeftButton);
  test_support::until([&] { return page->summary() == "Aucune opération locale en attente."; });
  EXPECT_EQ(visited, QStringList{"Proforma"});
}

TEST_F(WindowsHomeTest, TheCardFollowsTheJournalsWithoutItsRefreshButton) {
  // followMs() gives a reference to a setting that outlives the page. It is lowered before the
  // page is built and put back at the end; the checks between are EXPECT, so a failed one still
  // reaches the restore.
  const int saved = windows_home::followMs();
  windows_home::followMs() = 10;
  auto page = home(Json{{"services", true}});
  EXPECT_EQ(page->summary(), "Aucune opération locale en attente.");
  store(OfflineSales::key(api), Json::array({Json{{"request", {{"request_key", "s:1"}}}, {"status", "pending"}}}));
  EXPECT_TRUE(test_support::until([&] { return page->summary() == windows_home::summaryText(1); }));
  windows_home::followMs() = saved;
}

TEST_F(WindowsHomeTest, AFailedReadSaysSo) {
  session->setIdentity("");  // the agenda refuses to read
  auto page = home(Json::object());
  EXPECT_EQ(page->summary(), "Bilan local indisponible. Consultez le détail pour réessayer.");
}

}  // namespace
