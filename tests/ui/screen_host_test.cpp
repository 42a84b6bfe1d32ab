// The widget screen host: its message is the kit's bar, and a destination
// opens through the opener the shell registered, with the view, the session
// and the arguments, answering what the opener answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/data/api.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/widget_screen_host.h"
#include "tests/support/screen_kit.h"
#include "tests/support/await.h"

using test_support::await;

namespace {

class ScreenHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = screen_destinations::openers();
    savedScreens_ = screen_destinations::screens();
  }
  void TearDown() override {
    screen_destinations::openers() = saved_;
    screen_destinations::screens() = savedScreens_;
  }

  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  BusinessApi api{session, test_support::companyNamed("Boutique")};

 private:
  std::map<Destination, screen_destinations::Opener> saved_;
  std::map<Destination, screen_destinations::Screen> savedScreens_;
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

// A question shows its own two answers and nothing under them; every other
// way out answers no. A notice and a list of options, which have no way out
// of their own, keep "Fermer".
TEST_F(ScreenHostTest, AQuestionShowsOnlyItsOwnAnswers) {
  auto window = std::make_unique<QWidget>();
  window->resize(900, 700);
  window->show();
  WidgetScreenHost host(window.get());
  auto sheet = [&] { return desktop_ui::topmostSheet(window.get()); };
  auto buttons = [&] {
    QApplication::processEvents();
    QStringList out;
    if (sheet())
      for (QPushButton* button : sheet()->findChildren<QPushButton*>())
        if (button->isVisibleTo(sheet())) out << button->text();
    return out;
  };
  const ScreenQuestion question{QStringLiteral("Quitter cette vente ?"), QStringLiteral("Le panier en cours sera perdu."),
                                QStringLiteral("Rester"), QStringLiteral("Quitter")};
  {
    auto task = host.confirm(question);
    EXPECT_EQ(buttons(), QStringList({"Rester", "Quitter"}));
    sheet()->findChild<QPushButton*>("confirmAccept")->click();
    EXPECT_TRUE(await(std::move(task)));
  }
  const std::pair<const char*, std::function<void(QWidget*)>> noes[] = {
      {"cancel", [](QWidget* s) { s->findChild<QPushButton*>("confirmCancel")->click(); }},
      {"Escape", [](QWidget* s) { QTest::keyClick(s->findChild<QPushButton*>("confirmCancel"), Qt::Key_Escape); }},
      {"outside", [](QWidget* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5, 5)); }},
  };
  for (const auto& [name, answer] : noes) {
    auto task = host.confirm(question);
    ASSERT_NE(sheet(), nullptr) << name;
    answer(sheet());
    EXPECT_FALSE(await(std::move(task))) << name;
    EXPECT_EQ(sheet(), nullptr) << name;
  }

  host.alert({QStringLiteral("Caisse fermée"), QStringLiteral("Ouvrez une caisse.")});
  EXPECT_EQ(buttons(), QStringList({"Fermer"}));
  sheet()->dismiss();
  auto chosen = host.choose({QStringLiteral("Paiement"), {QStringLiteral("Espèces"), QStringLiteral("Carte")}});
  EXPECT_TRUE(buttons().contains("Fermer"));
  sheet()->findChild<QPushButton*>("desktopActionSheetClose")->click();
  EXPECT_EQ(await(std::move(chosen)), std::nullopt);

  // The window going away with the question open.
  auto task = host.confirm(question);
  window.reset();
  EXPECT_FALSE(await(std::move(task)));
}

TEST_F(ScreenHostTest, OpenGoesThroughTheRegisteredOpenerOnly) {
  QWidget view;
  QWidget* seenContext = nullptr;
  Json seenArgs;
  std::string seenCompany;
  screen_destinations::openers()[Destination::ClientPicker] =
      [&](QWidget* context, BusinessApi given, Json args) -> QCoro::Task<std::optional<Json>> {
    seenContext = context;
    seenArgs = args;
    seenCompany = given.company().name;
    co_return Json{{"id", 4}};
  };
  screen_destinations::openers().erase(Destination::Cash);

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

// A caller that places the screen itself (the services hub) gets it from
// the destination's factory with the session and the arguments; a
// destination without one, or whose factory gives none, has no screen.
TEST_F(ScreenHostTest, AScreenComesFromItsDestinationsFactoryOnly) {
  std::string seenCompany;
  Json seenArgs;
  screen_destinations::screens()[Destination::Finance] = [&](BusinessApi given, Json args) -> QWidget* {
    seenCompany = given.company().name;
    seenArgs = args;
    return new QLabel(screen_destinations::text(args, "title"));
  };
  screen_destinations::screens()[Destination::Logistics] = [](BusinessApi, Json) -> QWidget* { return nullptr; };
  screen_destinations::screens().erase(Destination::Cash);

  const Json args = {{"kind", "fund"}, {"title", "Fonds de caisse"}, {"count", 3}};
  std::unique_ptr<QWidget> made(screen_destinations::screen(Destination::Finance, api, args));
  auto* label = qobject_cast<QLabel*>(made.get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Fonds de caisse");
  EXPECT_EQ(seenCompany, "Boutique");
  EXPECT_EQ(seenArgs, args);
  // A key that is absent or not a text reads as empty.
  EXPECT_EQ(screen_destinations::text(args, "count"), QString());
  EXPECT_EQ(screen_destinations::text(Json(), "kind"), QString());
  EXPECT_EQ(screen_destinations::screen(Destination::Logistics, api), nullptr);
  EXPECT_EQ(screen_destinations::screen(Destination::Cash, api), nullptr);
}

}  // namespace
