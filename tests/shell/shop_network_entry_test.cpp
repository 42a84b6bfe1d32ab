// The shop-network set-up reached from the settings destination, and the
// shop clients (with their bearer tokens) dropped when the session or the
// company ends.
#include <memory>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/data/local_network/local_shop_routing.h"
#include "app/sync/local_shop_setup_page.h"
#include "app/shell/app_settings_page.h"
#include "app/ui/page_navigator.h"
#include "app/shell/workspace_flow.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/await.h"

using namespace std::chrono_literals;

namespace {

class ShopNetworkEntry : public shell_test::ShellFixture {
 protected:
  // The client table is static and outlives the test. Clearing it here also covers a test that
  // stopped at a failed assertion.
  ~ShopNetworkEntry() override { LocalShopRouting::forget(); }

  BusinessApi api() const {
    Company company;
    company.id = "42";
    company.name = "Boutique";
    return BusinessApi(WorkspaceApi::create(), company);
  }
  // A client in the table, as a routed action leaves it.
  static void keepClient() {
    auto client = std::make_shared<LocalShopClient>(std::string(64, 'a'), "42",
                                                    QUrl("https://192.168.1.20:8443/local/v1"), "jeton");
    LocalShopRouting::clients()["local-route-v1|x|42"] = LocalShopRouting::Entry{"{}", client};
  }
};

TEST_F(ShopNetworkEntry, SettingsNetworkShortcutOpensTheSetUpPageAndItsCloseButtonLeaves) {
  PageNavigator navigator;
  navigator.push(new AppSettingsPage(api()));
  navigator.resize(1000, 700);
  navigator.show();
  auto* open = navigator.findChild<QPushButton*>("settingsNetwork");
  ASSERT_TRUE(open);
  open->click();
  QPointer<LocalShopSetupPage> page;
  // The set-up page opens in a window of its own, so the search goes through the top-level widgets
  // and not the navigator. Hidden pages are passed over.
  ASSERT_TRUE(test_support::until([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* found = top->findChild<LocalShopSetupPage*>(); found && found->isVisible()) page = found;
    return !page.isNull();
  }));
  EXPECT_EQ(page->window()->size(), QSize(920, 680));
  while (page->state()->busy()) test_support::spin(10ms);
  page->findChild<QToolButton*>("shopnet-close")->click();
  // Closing may delete the page or only hide it. The QPointer turns null in the first case, so
  // both count as closed.
  ASSERT_TRUE(test_support::until([&] { return page.isNull() || !page->isVisible(); }));
  // The settings page is still the only one in the navigator.
  EXPECT_EQ(navigator.count(), 1);
}

TEST_F(ShopNetworkEntry, LeavingTheCompanyOrLoggingOutForgetsTheShopClients) {
  WorkspaceFlowState state;
  keepClient();
  state.leaveCompany();
  EXPECT_TRUE(LocalShopRouting::clients().empty());

  // The reply must be in place before logout() sends its request.
  answer("logout", test_support::FakeReply::json(Json::object()));
  // leaveCompany() has already emptied the table, so a client is put back; otherwise the last
  // check would hold without logout() doing anything.
  keepClient();
  test_support::await(state.logout());
  EXPECT_TRUE(LocalShopRouting::clients().empty());
}

}  // namespace
