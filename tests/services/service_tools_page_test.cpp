// The tool screens host: each kind shows its screen through that screen's
// factory, with the arguments it takes, and the host adds nothing of its own.
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "app/data/api.h"
#include "app/services/service_tools_page.h"
#include "app/ui/destinations.h"

namespace {

// Puts recording factories in place of six entries of the shared screens map, so a test sees which
// factory the host called and with what. The map outlives each test, hence the copy taken in SetUp
// and put back in TearDown.
class ServiceToolsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = screen_destinations::screens();
    auto& screens = screen_destinations::screens();
    // Writes the call down as text, then returns a parentless label named after the screen. It
    // holds the fixture's pointer, so these factories must be out of the map before the fixture
    // goes.
    auto screen = [this](QString name, QStringList args) -> QWidget* {
      calls << name + "(" + args.join(", ") + ")";
      auto* w = new QLabel(name);
      w->setObjectName(name);
      return w;
    };
    using screen_destinations::text;
    // The helper is captured by copy because the local one ends with SetUp, while the factory is
    // called later from the test body.
    screens[Destination::FinancialTools] = [screen](BusinessApi, Json args) {
      return screen("financialTools", {text(args, "kind"), text(args, "title")});
    };
    screens[Destination::StockTools] = [screen](BusinessApi, Json args) {
      return screen("stockTools", {text(args, "kind"), text(args, "title")});
    };
    // Arguments are ignored here, so the record reads "eventsReport()" whatever the host passes.
    screens[Destination::EventsReport] = [screen](BusinessApi, Json) { return screen("eventsReport", {}); };
    screens[Destination::ServiceReports] = [screen](BusinessApi, Json args) {
      return screen("serviceReports", {text(args, "kind")});
    };
    screens[Destination::InventoryMovements] = [screen](BusinessApi, Json) { return screen("inventoryMovements", {}); };
    screens[Destination::Logistics] = [screen](BusinessApi, Json) { return screen("logistics", {}); };
  }
  void TearDown() override { screen_destinations::screens() = saved_; }

  QStringList calls;
  // An empty company will do, since the recording factories never use the api.
  BusinessApi api{WorkspaceApi::create(), Company{}};

 private:
  std::map<Destination, screen_destinations::Screen> saved_;
};

TEST_F(ServiceToolsPageTest, EachKindShowsItsScreenWithTheArgumentsItTakes) {
  // Each expected text is the whole record of one call: kind "petty" with its title gives
  // "financialTools(" + "petty, Petite caisse" + ")".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"petty", "financialTools(petty, Petite caisse)"},
      {"expiry", "financialTools(expiry, Expirations)"},
      {"low", "stockTools(low, Stocks faibles)"},
      {"loss", "stockTools(loss, Pertes et surplus)"},
      // The hub's "Pertes et surplus" arrives as "cashloss", title kept.
      {"cashloss", "stockTools(cashloss, Pertes et surplus)"},
      // The events report, not the planning screen; it takes no title.
      {"events", "eventsReport()"},
      // One report screen for both kinds.
      {"cycles", "serviceReports(cycles)"},
      {"payments", "serviceReports(payments)"},
      {"movements", "inventoryMovements()"},
      {"logistics", "logistics()"},
  };
  // A kind added to the cases needs a title here too, as at() throws for a missing key.
  const std::map<QString, QString> titles = {{"petty", "Petite caisse"},   {"expiry", "Expirations"},
                                             {"low", "Stocks faibles"},    {"loss", "Pertes et surplus"},
                                             {"cashloss", "Pertes et surplus"}, {"events", "Événements"},
                                             {"cycles", "Cycles"},         {"payments", "Versements"},
                                             {"movements", "Mouvement de stock"}, {"logistics", "Logistique"}};
  for (const auto& [kind, expected] : cases) {
    calls.clear();
    ServiceToolsPage host(api, kind, titles.at(kind));
    EXPECT_TRUE(service_tools_page::knownKind(kind));
    // Comparing the whole list also catches a factory called twice or a second screen built beside
    // the right one.
    ASSERT_EQ(calls, QStringList{QString::fromUtf8(expected)}) << kind;
    // Nothing of its own: the one screen fills the host.
    ASSERT_NE(host.screen(), nullptr);
    // Direct children only, because a screen may have child widgets of its own.
    EXPECT_EQ(host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly), QList<QWidget*>{host.screen()});
    EXPECT_EQ(host.layout()->contentsMargins(), QMargins());
  }
}

TEST_F(ServiceToolsPageTest, TheScreenGoesWithTheHostAndAnUnknownKindShowsNothing) {
  auto* host = new ServiceToolsPage(api, "low", "Stocks faibles");
  // A QPointer turns null when its widget is destroyed, so it can still be asked after the host is
  // deleted.
  QPointer<QWidget> screen = host->screen();
  ASSERT_TRUE(screen);
  delete host;
  EXPECT_TRUE(screen.isNull());

  // Drops the record of the "low" host, so an empty list below means that the unknown kind called
  // no factory.
  calls.clear();
  ServiceToolsPage unknown(api, "planning", "Planning");
  EXPECT_FALSE(service_tools_page::knownKind("planning"));
  EXPECT_EQ(unknown.screen(), nullptr);
  EXPECT_TRUE(calls.isEmpty());
}

}  // namespace
