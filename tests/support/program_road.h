#pragma once
// The kit's road tests: the whole program from its first screen against the
// fake service, signed in through the widgets as a user would (header-only:
// it needs the shell).
//
//   class MyRoad : public test_support::ProgramRoad {
//    protected:
//     MyRoad() {
//       serveSignIn();       // "bootstrap", "login" with company 7, "select"
//       quietBackground();   // the background run is not the subject
//       answer("cash_status", FakeReply::json(...));
//     }
//   };
//   TEST_F(MyRoad, ...) {
//     TavrinoShopApp app;
//     app.resize(1280, 900);
//     app.show();
//     signIn(app);
//     click("desktop-nav-Services");
//     auto* hub = find<ServicesPage>("servicesPage");
//   }
#include <chrono>
#include <string>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "embedding/json.h"
#include "app/data/cache_handoffs.h"
#include "app/data/catalog_cache.h"
#include "app/shell/main.h"
#include "app/shell/windows_offline_login.h"
#include "app/shell/workspace_flow.h"
#include "tests/support/screen_kit.h"

namespace test_support {

// A company of the "login" reply.
inline Json companyJson(const std::string& id, const std::string& name, const std::string& type = "shop") {
  return Json{{"id", id}, {"name", name}, {"type", type}};
}

// A "select" reply that opens the company.
inline Json opened(const std::string& id, bool offlineAllowed, const std::string& email = "ana@example.com") {
  Json reply = Json::object();
  reply["company"] = Json{{"id", id}, {"name", "Boutique"}};
  reply["user"] = Json{{"name", "Ana"}, {"email", email}};
  reply["permissions"] = Json{{"services", true}};
  reply["offline_access"] = Json{{"allowed", offlineAllowed}};
  return reply;
}

class ProgramRoad : public ServiceTest {
 protected:
  ProgramRoad() {
    // The offline sign-in's derivation, short.
    WindowsOfflineLogin::setIterations(1000);
    restoreAfter(WorkspaceFlowState::syncSteps());
    restoreAfter(business_api::handoffs());
  }
  ~ProgramRoad() override {
    // A catalogue write starts the image warm-up in the background; let it
    // end here so it cannot send requests to the next test's service.
    for (int i = 0; i < 300 && !CatalogCache::imageSyncs().empty(); ++i) spin(std::chrono::milliseconds(10));
    WindowsOfflineLogin::setIterations(WindowsOfflineLogin::kIterations);
  }

  // The service's side of signing in as ana@example.com and opening the
  // shop "Boutique" (id "7") with this "select" reply; the caches handed
  // their actions, as the application's start does.
  void serveSignIn(Json select = opened("7", true)) {
    cache_handoffs::install();
    answer("bootstrap", FakeReply::json(Json::object()));
    answer("login", FakeReply::json(Json{{"email", "ana@example.com"},
                                         {"companies", Json::array({companyJson("7", "Boutique")})}}));
    answer("select", FakeReply::json(select));
  }
  // The background run after the opening does nothing.
  static void quietBackground() {
    WorkspaceSyncSteps& steps = WorkspaceFlowState::syncSteps();
    for (auto* step : {&steps.offlineSettings, &steps.offlineOperations, &steps.offlineSales, &steps.offlineProformas,
                       &steps.clinicPending, &steps.calendar}) {
      *step = [](BusinessApi) -> QCoro::Task<void> { co_return; };
    }
  }

  // Signs in from the program's first screen and opens company 7; the test
  // stops when the company does not open.
  void signIn(TavrinoShopApp& app) {
    WorkspaceFlowState* flow = app.home()->state();
    type("emailField", "ana@example.com");
    type("passwordField", "pw");
    click("signInButton");
    auto* card = find<QWidget>("company-card-7");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    ASSERT_TRUE(until([&]() { return flow->openCompany().has_value() && !flow->busy(); }))
        << flow->errorText().value_or("");
  }

  // The one visible widget of that name in the program's windows, once there
  // is exactly one (a replaced screen goes later, so the wait lasts until it
  // is gone). A dialog is a window of its own and a child of its page: each
  // widget counts once.
  template <typename T>
  T* find(const QString& name) {
    T* found = nullptr;
    until([&]() {
      found = visibleOne<T>(name);
      return found != nullptr;
    });
    if (!found) ADD_FAILURE() << "no visible " << name.toStdString();
    return found;
  }
  // The one visible widget of that name now, or none.
  template <typename T>
  static T* visibleOne(const QString& name) {
    QSet<T*> seen;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (T* w : top->findChildren<T*>(name))
        if (w->isVisible()) seen.insert(w);
      if (auto* self = qobject_cast<T*>(top); self && top->objectName() == name && top->isVisible()) seen.insert(self);
    }
    return seen.size() == 1 ? *seen.begin() : nullptr;
  }
  // Types into the field, replacing its text.
  void type(const QString& field, const QString& text) { typeIn(find<QLineEdit>(field), text); }
  static void typeIn(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // Clicks the button once it is enabled.
  // A screen may draw its buttons again while the wait lasts: the button is
  // looked up again whenever the one found has gone.
  void click(const QString& button) {
    QPointer<QAbstractButton> b = find<QAbstractButton>(button);
    ASSERT_FALSE(b.isNull());
    ASSERT_TRUE(until([&] {
      if (!b || !b->isVisible()) b = visibleOne<QAbstractButton>(button);
      return b && b->isEnabled();
    })) << button.toStdString();
    b->click();
  }
};

}  // namespace test_support
