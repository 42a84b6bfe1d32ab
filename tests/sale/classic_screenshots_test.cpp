// Pictures of the classic sale screen for a look by eye, run by hand under a
// display: TAVRINO_SHOTS=<folder> test_sale --gtest_also_run_disabled_tests
//   --gtest_filter='*Screenshots*' (xvfb-run -a -s "-screen 0 1280x720x24").
#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/sale/sale_page_state.h"
#include "app/sale/windows_cash_register_bar.h"
#include "app/sale/windows_classic_workspace.h"
#include "app/shell/windows_theme_controller.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/sale/sale_widget_helpers.h"
#include "tests/support/await.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

class ClassicScreenshots : public sale_test::ClassicGatewayTest {
 protected:
  void shot(const QString& name, QSize size) {
    test_support::spin(std::chrono::milliseconds(400));
    QProcess::execute("/usr/bin/import", {"-window", "root", "-crop",
                                          QString("%1x%2+0+0").arg(size.width()).arg(size.height()),
                                          folder + "/" + name + ".png"});
  }
  QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
};

Json catalogue() {
  const char* names[] = {"Riz parfumé 25 kg", "Huile de cuisine 1 l", "Sucre blanc", "Farine de blé",
                         "Lait en poudre", "Savon de Marseille", "Pâtes spaghetti", "Café moulu 250 g",
                         "Eau minérale 1,5 l", "Sel fin", "Haricots rouges", "Sardines en boîte"};
  Json list = Json::array();
  for (int i = 0; i < 12; ++i)
    list.push_back(Json{{"id", i + 1},
                        {"name", names[i]},
                        {"tracked", i % 5 != 3},
                        {"quantity", 40 - i * 3},
                        {"units", Json::array({{{"id", (i + 1) * 10}, {"name", i % 2 ? "pce" : "sac"}, {"price", 125.0 + i * 35}}})}});
  return list;
}

TEST_F(ClassicScreenshots, DISABLED_Capture) {
  ASSERT_FALSE(folder.isEmpty());
  WindowsThemeController::instance().attachApplication(false);
  answer("sale_history", Json{{"sales", Json::array({{{"session", 1043}, {"client_name", "Marie"}, {"total", 370.0}},
                                                     {{"session", 1042}, {"total", 125.0}},
                                                     {{"session", 1041}, {"total", 80.0}},
                                                     {{"session", 1040}, {"total", 60.0}}})}});
  answer("settings_get", Json{{"revision", 3}, {"values", {{"tauxachatdollar", 130}, {"tauxventedollar", 132.5}}}});
  const Json open = {{"enabled", true}, {"open", true}, {"number", 4}, {"can_close", true}, {"can_view_history", true}};
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    answer("cash_register_status", open);
    SalePageState state{SaleArgs(api)};
    state.loading = false;
    state.restoring = false;
    state.settings = Json{{"currency", "HTG"}, {"rate", 132.5}, {"rate_buy", 130.0}};
    state.available = catalogue();
    for (std::size_t i = 0; i < state.available.size(); ++i) state.filtered.push_back(i);
    for (int i : {0, 1, 1, 4}) {
      BasketLine line;
      line.product = state.available[i];
      line.unit = state.available[i]["units"][0];
      state.lines.push_back(line);
    }
    QWidget window;
    window.setProperty("page", true);
    auto* workspace = new WindowsClassicWorkspace(&state, &window);
    window.move(0, 0);
    for (QSize size : {QSize(1280, 720), QSize(1024, 640)}) {
      window.resize(size);
      workspace->resize(size);
      window.show();
      emit state.changed();
      shot(QString("classic_basket_%1_%2x%3").arg(theme).arg(size.width()).arg(size.height()), size);
    }
    window.resize(1280, 720);
    workspace->resize(1280, 720);
    workspace->findChild<QToolButton*>("saleSearchOptionsToggle")->click();
    shot("classic_search_options_" + theme, QSize(1280, 720));
    workspace->findChild<QToolButton*>("saleSearchOptionsToggle")->click();

    auto* bar = workspace->findChild<WindowsCashRegisterBar*>();
    const std::pair<const char*, Json> states[] = {
        {"closed", Json{{"enabled", true}, {"open", false}, {"can_view_history", true}}},
        {"local", Json{{"enabled", true}, {"open", true}, {"number", "LOCAL-1"}, {"offline", true},
                       {"sync_message", "1 opération(s) à synchroniser"}}},
        {"offline_open", Json{{"enabled", true}, {"open", true}, {"number", "LOCAL-2"}, {"offline", true}}},
        {"open", open}};
    for (const auto& [name, status] : states) {
      answer("cash_register_status", status);
      await(bar->loadStatus());
      shot(QString("classic_register_%1_%2").arg(name, theme), QSize(1280, 720));
    }
    answer("cash_register_status", Json{{"error", "Téléchargez l’état de votre caisse avant de travailler hors ligne."}}, 403);
    await(bar->loadStatus());
    shot("classic_register_error_" + theme, QSize(1280, 720));
    answer("cash_register_status", open);
    await(bar->loadStatus());

    workspace->desktopCompleted(Json{{"session", 1044},
                                     {"request_key", "shot-" + theme.toStdString()},
                                     {"currency_label", "HTG"},
                                     {"client_name", "Marie"},
                                     {"created_at", "2026-12-19 10:42:00"},
                                     {"lines", Json::array({{{"name", "Riz parfumé 25 kg"}, {"quantity", 1}, {"unit", "sac"},
                                                             {"price", 125.0}, {"total", 125.0}}})},
                                     {"subtotal", 125.0},
                                     {"total", 125.0},
                                     {"paid", 200.0},
                                     {"change", 75.0},
                                     {"payment_label", "Espèces"}});
    // The print after payment opens over the receipt; it is not the subject here.
    for (int i = 0; i < 50; ++i) {
      test_support::spin(std::chrono::milliseconds(10));
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    }
    shot("classic_receipt_" + theme, QSize(1280, 720));

    auto rates = workspace->editDesktopRates();
    QDialog* dialog = sale_test::openDialog("saleRatesDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->move(460, 220);
    shot("classic_rates_" + theme, QSize(1280, 720));
    sale_test::press(dialog, "saleRatesCancel");
    await(std::move(rates));
    window.hide();
  }
}

}  // namespace
