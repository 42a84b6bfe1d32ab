// A quote through the whole program on the fake service: sign in, "Proforma"
// from the home, two products (one through the unit dialog), a line discount
// and a client, the autosave into the local journal, then the mail and the
// conversion into a sale.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QVBoxLayout>
#include <QAbstractItemView>
#include <QMenu>
#include <QCoroSignal>
#include <QTest>

#include "app/core/app_timer.h"
#include "app/printing/print_bridge.h"
#include "app/proforma/proforma_page.h"
#include "app/proforma/windows_proforma_workspace.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/shell/main.h"
#include "app/shell/windows_home.h"
#include "app/ui/window_close_guard.h"
#include "tests/sale/sale_road_service.h"
#include "tests/support/program_road.h"

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::spin;
using test_support::until;

namespace {

Json serviceRecord() {
  return {{"record_id", 88},
          {"revision", "r1"},
          {"session", 500000000088LL},
          {"currency", "base"},
          {"client_id", 31},
          {"client_name", "Marie Joseph"},
          {"discount", 10.0},
          {"lines", Json::array({{{"line_id", 1}, {"product_id", 1}, {"unit_id", 10}, {"name", "Riz"}, {"unit", "Pièce"},
                                  {"price", 150.0}, {"quantity", 1.0}, {"discount", 10.0}},
                                 {{"line_id", 2}, {"product_id", 2}, {"unit_id", 21}, {"name", "Savon"}, {"unit", "Caisse"},
                                  {"price", 550.0}, {"quantity", 1.0}, {"discount", 0.0}}})}};
}

class ProformaRoad : public test_support::ProgramRoad {
 protected:
  ProformaRoad() {
    app_timer::setManual(true);
    atEnd([] { app_timer::setManual(false); });
    serveSignIn();
    quietBackground();
    answer("cash_register_status", FakeReply::json(Json{{"enabled", false}}));
    sale_road::serve(service, shop);
    answer("sale_history", FakeReply::json(Json{{"sales", Json::array()}}));
    answer("proforma_list", FakeReply::json(Json{{"rows", Json::array()}, {"more", false}}));
    answer("proforma_save", FakeReply::json(serviceRecord()));
    answer("proforma_detail", FakeReply::json(serviceRecord()));
    answer("proforma_mail", FakeReply::json(Json{{"ok", true}}));
    Json converted = serviceRecord();
    converted["converted_session"] = 88;
    answer("proforma_convert", FakeReply::json(converted));
  }

  // Clicks a row of the catalogue list where its name (or its unit) is drawn.
  void clickProduct(QAbstractItemView* list, int row, bool onUnit) {
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 20, r.top() + (onUnit ? 43 : 15)));
  }
  std::vector<std::string> proformaActions() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      if (r.action().rfind("proforma_", 0) == 0 && r.action() != "proforma_list") out.push_back(r.action());
    }
    return out;
  }

  std::shared_ptr<sale_road::Shop> shop = std::make_shared<sale_road::Shop>();
};

TEST_F(ProformaRoad, AQuoteIsSavedLocallyThenMailedAndConvertedAtItsPrices) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  auto* home = find<WindowsHome>("windowsHome");
  ASSERT_NE(home, nullptr);
  QTest::mouseClick(home->findChild<QWidget*>("homeLink-Proforma"), Qt::LeftButton);
  auto* page = find<ProformaPage>("proformaPage");
  ASSERT_NE(page, nullptr);
  WindowsProformaWorkspaceState& state = page->workspace()->state();
  ASSERT_TRUE(until([&] { return !state.loading() && state.products().size() == 3; }));
  EXPECT_FALSE(state.statusMessage()) << state.statusMessage()->toStdString();

  auto* list = find<QAbstractItemView>("proformaCatalogueList");
  ASSERT_NE(list, nullptr);
  clickProduct(list, 0, false);  // Riz, its one unit
  ASSERT_TRUE(until([&] { return state.lines().size() == 1; }));
  clickProduct(list, 1, true);  // Savon, through the unit dialog
  click("proformaUnit1");
  ASSERT_TRUE(until([&] { return state.lines().size() == 2; }));
  EXPECT_EQ(state.lines()[1]->data["unit"], "Caisse");
  EXPECT_EQ(state.lines()[1]->data["price"], 550.0);
  QList<ProformaCellEdit*> cells;
  ASSERT_TRUE(until([&] {
    cells.clear();
    for (auto* c : page->findChildren<ProformaCellEdit*>("discountCell"))
      if (c->isVisible()) cells.append(c);
    return cells.size() == 2;
  }));
  test_support::ProgramRoad::typeIn(cells[0], "10");
  EXPECT_DOUBLE_EQ(state.lineDiscount(), 10);
  state.dialogs.client = []() -> QCoro::Task<std::optional<Json>> {
    co_return Json{{"id", 31}, {"prenom", "Marie"}, {"nom", "Joseph"}, {"telephone", "3700-0000"}};
  };
  click("proformaClientButton");
  ASSERT_TRUE(until([&] { return state.client().has_value(); }));

  // The autosave: into the journal only.
  ASSERT_EQ(app_timer::advance(std::chrono::milliseconds(450)), 1);
  ASSERT_TRUE(until([&] { return !state.saving() && !state.dirty(); }));
  EXPECT_TRUE(proformaActions().empty());
  ASSERT_FALSE(state.proformaList().empty());
  EXPECT_EQ(proforma::text(state.proformaList().front()["session"]).left(6), "LOCAL-");
  EXPECT_EQ(find<QAbstractButton>("proformaNumber0")->text().left(6), "LOCAL-");
  EXPECT_EQ(find<QWidget>("proformaSyncLabel")->property("text").toString(), "Enregistré localement · À synchroniser");

  // "Mail": the journal sends the save, reads the service's copy, then the mail goes.
  click("proformaMail");
  auto* address = find<QLineEdit>("proformaMailAddress");
  ASSERT_NE(address, nullptr);
  typeIn(address, "  marie@exemple.ht ");
  click("proformaMailSend");
  ASSERT_TRUE(until([&] { return service.requestsFor("proforma_mail").size() == 1; }));
  const std::vector<std::string> order = {"proforma_save", "proforma_detail", "proforma_mail"};
  EXPECT_EQ(proformaActions(), order);
  const Json save = service.requestsFor("proforma_save").at(0).json();
  EXPECT_EQ(save.count("_local_receipt"), 0u);
  EXPECT_EQ(save.count("_sync_proforma"), 0u);
  EXPECT_EQ(save["record_id"], 0);
  EXPECT_EQ(save["client_id"], 31);
  EXPECT_EQ(save["lines"].size(), 2u);
  EXPECT_EQ(save["request_key"].get<std::string>().rfind("proforma:", 0), 0u);
  const Json mail = service.requestsFor("proforma_mail").at(0).json();
  EXPECT_EQ(mail["record_id"], 88);
  EXPECT_EQ(mail["revision"], "r1");
  EXPECT_EQ(mail["recipient"], "marie@exemple.ht");
  EXPECT_EQ(mail.count("request_key"), 0u);
  EXPECT_EQ(find<QAbstractButton>("proformaNumber0")->text(), "I-88");
  EXPECT_TRUE(state.syncLabel().isEmpty());

  // "Convertir en fiche": one conversion, then the sale at the proforma's prices.
  // The mail's action ends after its dialog closes; a click before that is ignored.
  ASSERT_TRUE(until([&] { return QApplication::activeModalWidget() == nullptr && !state.acting(); }));
  click("proformaConvert");
  click("confirmAccept");
  ASSERT_TRUE(until([&] {
    for (auto* p : app.findChildren<ClassicSalePage*>()) {
      if (p->isVisible() && p->state()->lines.size() == 2) return true;
    }
    return false;
  }));
  EXPECT_EQ(service.requestsFor("proforma_convert").size(), 1u);
  ClassicSalePage* opened = nullptr;
  for (auto* p : app.findChildren<ClassicSalePage*>()) {
    if (p->isVisible()) opened = p;
  }
  ASSERT_NE(opened, nullptr);
  const auto& lines = opened->state()->lines;
  EXPECT_EQ(lines[0].unit["price"], 150.0);
  EXPECT_DOUBLE_EQ(lines[0].discount, 10);
  EXPECT_EQ(lines[1].unit["name"], "Caisse");
  EXPECT_EQ(lines[1].unit["price"], 550.0);
  EXPECT_TRUE(state.busy());
}

// A change still inside its autosave pause is stored before the company is
// left, as when the window closes.
TEST_F(ProformaRoad, ChangingCompanyStoresTheChangeOfTheAutosavePause) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  QTest::mouseClick(find<WindowsHome>("windowsHome")->findChild<QWidget*>("homeLink-Proforma"), Qt::LeftButton);
  auto* page = find<ProformaPage>("proformaPage");
  ASSERT_NE(page, nullptr);
  {
    WindowsProformaWorkspaceState& state = page->workspace()->state();
    ASSERT_TRUE(until([&] { return !state.loading() && state.products().size() == 3; }));
    clickProduct(find<QAbstractItemView>("proformaCatalogueList"), 0, false);
    ASSERT_TRUE(until([&] { return state.lines().size() == 1 && state.dirty(); }));
    EXPECT_TRUE(state.proformaList().empty());
  }
  QAction* change = nullptr;
  for (QMenu* menu : app.findChildren<QMenu*>())
    for (QAction* action : menu->actions())
      if (action->data().toString() == "_company") change = action;
  ASSERT_NE(change, nullptr);
  change->trigger();  // no timer advanced: the pause has not ended

  auto* card = find<QWidget>("company-card-7");
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
  ASSERT_TRUE(until([&] { return find<WindowsHome>("windowsHome") != nullptr; }));
  QTest::mouseClick(find<WindowsHome>("windowsHome")->findChild<QWidget*>("homeLink-Proforma"), Qt::LeftButton);
  auto* again = find<ProformaPage>("proformaPage");
  ASSERT_NE(again, nullptr);
  WindowsProformaWorkspaceState& reopened = again->workspace()->state();
  ASSERT_TRUE(until([&] { return !reopened.loading() && !reopened.proformaList().empty(); }));
  EXPECT_EQ(proforma::text(reopened.proformaList().front()["session"]).left(6), "LOCAL-");
}


// The program as its host holds it: the root inside a window whose close
// asks the screens first; once closed the host destroys the root.
struct HostedProgram {
  HostedProgram() {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    app = new TavrinoShopApp(window.get());
    layout->addWidget(app);
    window_close_guard::install(app);
    window->resize(1280, 900);
    window->show();
  }
  // Closes like the close button, then frees the root as the host does.
  bool close() {
    window->close();
    if (!until([&] { return !window->isVisible(); })) return false;
    delete app;
    app = nullptr;
    return true;
  }
  std::unique_ptr<QWidget> window;
  TavrinoShopApp* app = nullptr;
};

class ProformaClosing : public ProformaRoad {
 protected:
  // Signed in, the proforma open with one line stored in the journal.
  WindowsProformaWorkspaceState* openWithALine(HostedProgram& program) {
    signIn(*program.app);
    if (HasFatalFailure()) return nullptr;
    QTest::mouseClick(find<WindowsHome>("windowsHome")->findChild<QWidget*>("homeLink-Proforma"), Qt::LeftButton);
    auto* page = find<ProformaPage>("proformaPage");
    if (!page) return nullptr;
    WindowsProformaWorkspaceState* state = &page->workspace()->state();
    EXPECT_TRUE(until([&] { return !state->loading() && state->products().size() == 3; }));
    clickProduct(find<QAbstractItemView>("proformaCatalogueList"), 0, false);
    EXPECT_TRUE(until([&] { return state->lines().size() == 1; }));
    EXPECT_EQ(app_timer::advance(std::chrono::milliseconds(450)), 1);
    EXPECT_TRUE(until([&] { return !state->saving() && !state->dirty(); }));
    return state;
  }
  // The program opened again: the proforma as it finds it.
  void expectCoherentOnReopening() {
    HostedProgram again;
    ASSERT_NO_FATAL_FAILURE(signIn(*again.app));
    QTest::mouseClick(find<WindowsHome>("windowsHome")->findChild<QWidget*>("homeLink-Proforma"), Qt::LeftButton);
    auto* page = find<ProformaPage>("proformaPage");
    ASSERT_NE(page, nullptr);
    WindowsProformaWorkspaceState& state = page->workspace()->state();
    ASSERT_TRUE(until([&] { return !state.loading(); }));
    EXPECT_FALSE(state.statusMessage()) << state.statusMessage()->toStdString();
    EXPECT_FALSE(state.dirty());
    EXPECT_FALSE(state.busy());
    // Nothing waits in the journal: no local copy is listed, none is sent again.
    for (const Json& row : state.proformaList()) EXPECT_NE(proforma::text(row["session"]).left(6), "LOCAL-");
    EXPECT_EQ(sent("proforma_save"), 1u);
    EXPECT_TRUE(again.close());
  }
};

// The window is closed while the service holds the mail's answer: the mail
// goes once, the late answer reaches no screen, and the quote is found again
// as the service's record.
TEST_F(ProformaClosing, ClosingTheWindowWhileAMailIsSentSendsItOnceAndReopensCoherent) {
  answer("proforma_list", FakeReply::json(Json{{"rows", Json::array()}, {"more", false}}));
  {
    HostedProgram program;
    WindowsProformaWorkspaceState* state = openWithALine(program);
    ASSERT_NE(state, nullptr);
    answer("proforma_mail", FakeReply::json(Json{{"ok", true}}).hold());
    click("proformaMail");
    auto* address = find<QLineEdit>("proformaMailAddress");
    ASSERT_NE(address, nullptr);
    typeIn(address, "marie@exemple.ht");
    click("proformaMailSend");
    ASSERT_TRUE(until([&] { return sent("proforma_mail") == 1 && service.heldReplies() == 1; }));
    ASSERT_TRUE(program.close());
    const int written = service.answered();
    EXPECT_EQ(service.release(), 1);
    ASSERT_TRUE(until([&] { return service.answered() > written; }));
    spin(std::chrono::milliseconds(50));  // the late answer is read; nothing is left to show it
  }
  EXPECT_EQ(sent("proforma_mail"), 1u);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_FALSE(top->isVisible()) << top->objectName().toStdString();
  // Once more a proforma list that holds the service's record.
  Json row = {{"id", 88}, {"session", 500000000088LL}};
  answer("proforma_list", FakeReply::json(Json{{"rows", Json::array({row})}, {"more", false}}));
  ASSERT_NO_FATAL_FAILURE(expectCoherentOnReopening());
  EXPECT_EQ(sent("proforma_mail"), 1u);
}

// The window is closed while the print dialog's system print is still
// running: the print ends without a screen, nothing is sent, and the stored
// quote is there again.
TEST_F(ProformaClosing, ClosingTheWindowWhileAPrintRunsLeavesTheStoredQuote) {
  print_bridge::Bridge& bridge = restoreAfter(print_bridge::bridge());
  auto gate = std::make_shared<QAction>();
  int printing = 0;
  bridge.canPrint = [] { return true; };
  bridge.printWithDialog = [gate, &printing](QWidget*, QByteArray pdf, QString, page_formats::PageFormat) -> QCoro::Task<void> {
    ++printing;
    EXPECT_FALSE(pdf.isEmpty());
    std::shared_ptr<QAction> held = gate;
    co_await qCoro(held.get(), &QAction::triggered);
  };
  {
    HostedProgram program;
    WindowsProformaWorkspaceState* state = openWithALine(program);
    ASSERT_NE(state, nullptr);
    click("proformaPrint");
    click("previewSystemPrint");
    ASSERT_TRUE(until([&] { return printing == 1; }));
    ASSERT_TRUE(program.close());
    gate->trigger();
    spin(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(printing, 1);
  EXPECT_TRUE(proformaActions().empty());  // printing a stored copy sends nothing
  for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_FALSE(top->isVisible()) << top->objectName().toStdString();
  answer("proforma_save", FakeReply::json(serviceRecord()));
  HostedProgram again;
  ASSERT_NO_FATAL_FAILURE(signIn(*again.app));
  QTest::mouseClick(find<WindowsHome>("windowsHome")->findChild<QWidget*>("homeLink-Proforma"), Qt::LeftButton);
  auto* page = find<ProformaPage>("proformaPage");
  ASSERT_NE(page, nullptr);
  WindowsProformaWorkspaceState& reopened = page->workspace()->state();
  ASSERT_TRUE(until([&] { return !reopened.loading() && !reopened.proformaList().empty(); }));
  EXPECT_EQ(proforma::text(reopened.proformaList().front()["session"]).left(6), "LOCAL-");
  EXPECT_EQ(reopened.lines().size(), 1u);
  EXPECT_FALSE(reopened.dirty());
  EXPECT_TRUE(again.close());
}

}  // namespace
