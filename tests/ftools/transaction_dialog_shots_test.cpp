// Pictures of the transaction dialog in its two forms, light and dark, for a
// look by eye, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1280x720x24" env QT_QPA_PLATFORM=xcb TAVRINO_SHOTS=<folder>
//   build/tests/ftools/test_ftools --gtest_also_run_disabled_tests --gtest_filter='*DialogShots*'
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "app/finance/financial_transaction_dialog.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/await.h"
#include "tests/support/screen_kit.h"

namespace {

class TransactionDialogShots : public test_support::SignedInCompany {};

// Nothing is asserted: the run writes six pictures, three forms in each of two themes, such as
// dialog-payment-card-dark.png. The folder is used as given, so it has to exist beforehand.
TEST_F(TransactionDialogShots, DISABLED_BothFormsLightAndDark) {
  const QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "TAVRINO_SHOTS names no folder";
  // One id is text and the other a number, so the safe form is drawn from both shapes. The payment
  // forms get an empty list.
  const Json registers = Json::array({{{"id", "3"}, {"name", "Caisse principale"}}, {{"id", 7}, {"name", "Caisse 2"}}});
  WindowsThemeController::instance().attachApplication(false);
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    // The theme is awaited before the window is built, so the dialog never starts in the previous
    // theme.
    test_support::await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    QWidget window;
    window.resize(1280, 720);
    window.show();
    struct Shot {
      const char* name;
      bool safe;
      int mode;
    };
    for (const Shot& shot : {Shot{"safe", true, 0}, Shot{"payment-insurance", false, 1}, Shot{"payment-card", false, 2}}) {
      auto* dialog = new FinancialTransactionDialog(&window, "GDES", shot.safe ? "Nouvelle transaction · Coffre #1"
                                                                               : "Versement · Fiche #1042",
                                                    shot.safe, shot.safe ? registers : Json::array(),
                                                    {{"base", 1250}}, shot.mode);
      dialog->show();
      // Runs the event loop for 300 ms so that layout and painting are done before the grab.
      test_support::spin(std::chrono::milliseconds(300));
      dialog->grab().save(folder + "/dialog-" + shot.name + "-" + theme + ".png");
      // Deleted by hand although the window is its parent: the next shot then starts on an empty
      // window, and Qt drops the child from its parent.
      delete dialog;
    }
  }
  // The controller is shared by the whole process, so a later test would otherwise start in dark
  // mode.
  test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));
}

}  // namespace
