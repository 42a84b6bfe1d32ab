// The widget screen host: its message is the kit's bar, and a destination
// opens through the opener the shell registered, with the view, the session
// and the arguments, answering what the opener answers.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/data/api.h"
#include "app/ui/widget_screen_host.h"
#include "tests/support/screen_kit.h"
#include "tests/support/await.h"

using test_support::await;

namespace {

class ScreenHostTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = workspace_pages::destinations(); }
  void TearDown() override { workspace_pages::destinations() = saved_; }

  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  BusinessApi api{session, test_support::companyNamed("Boutique")};

 private:
  std::map<Destination, workspace_pages::Opener> saved_;
};

TEST_F(ScreenHostTest, SayShowsTheKitsMessageBar) {
  QWidget window;
  window.resize(800, 600);
  auto* view = new QWidget(&window);
  window.show();
  WidgetScreenHost(view).say(QStringLiteral("Caisse fermée"));
  auto* bar = window.findChild<QWidget*>("businessMessageBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->findChild<QLabel*>("businessMessageText")->text(), "Caisse fermée");
}

TEST_F(ScreenHostTest, OpenGoesThroughTheRegisteredOpenerOnly) {
  QWidget view;
  QWidget* seenContext = nullptr;
  Json seenArgs;
  std::string seenCompany;
  workspace_pages::destinations()[Destination::ClientPicker] =
      [&](QWidget* context, BusinessApi given, Json args) -> QCoro::Task<std::optional<Json>> {
    seenContext = context;
    seenArgs = args;
    seenCompany = given.company().name;
    co_return Json{{"id", 4}};
  };
  workspace_pages::destinations().erase(Destination::Cash);

  WidgetScreenHost host(&view, api);
  Json args = Json::object();
  args["search"] = "Ana";
  EXPECT_EQ(await(host.open(Destination::ClientPicker, args)), (Json{{"id", 4}}));
  EXPECT_EQ(seenContext, &view);
  EXPECT_EQ(seenArgs, args);
  EXPECT_EQ(seenCompany, "Boutique");
  // Nothing registered, or no session to open with: nothing opens.
  EXPECT_EQ(await(host.open(Destination::Cash, Json::object())), std::nullopt);
  seenContext = nullptr;
  WidgetScreenHost withoutSession(&view);
  EXPECT_EQ(await(withoutSession.open(Destination::ClientPicker, Json::object())), std::nullopt);
  EXPECT_EQ(seenContext, nullptr);
}

}  // namespace
