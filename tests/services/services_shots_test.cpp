// Pictures of the services hub for a look by eye, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1280x900x24" env QT_QPA_PLATFORM=xcb TAVRINO_SHOTS=<folder>
//   build/tests/services/test_services --gtest_also_run_disabled_tests --gtest_filter='*HubShots*'
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QProcess>

#include "app/data/api.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/windows_workspace_shell.h"
#include "tests/support/await.h"
#include "tests/support/test_messenger.h"

namespace {

// Each pass of the two loops builds a new shell, opens it on the hub and captures the X root
// window. Two themes by three sizes give six hub pictures, and the 1280 size adds one dialog
// picture per theme.
TEST(HubShots, DISABLED_Capture) {
  const QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
  ASSERT_FALSE(folder.isEmpty());
  test_support::TestMessenger messenger;
  WindowsThemeController::instance().attachApplication(false);
  Json session = {{"user", {{"name", "Admin Démo"}}},
                  {"permissions", {{"services", true}, {"stock", true}, {"voircalendrier", true},
                                   {"parametre", true}, {"credit", true}, {"fermeture", true}}}};
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    test_support::await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    for (QSize size : {QSize(1280, 720), QSize(1000, 720), QSize(420, 800)}) {
      Company shop;
      shop.id = "7";
      shop.name = "Boutique Démo Tavrino";
      // The setup is moved into the shell below, so each pass needs its own.
      WorkspaceShellSetup setup{BusinessApi(WorkspaceApi::create(), shop), session,
                                false, {}, [] {}, [] {}, {}};
      WindowsWorkspaceShell shell(std::move(setup));
      // Without a frame and placed at 0,0, the window fills exactly the area that the crop at +0+0
      // cuts out.
      shell.setWindowFlag(Qt::FramelessWindowHint);
      shell.move(0, 0);
      shell.resize(size);
      shell.show();
      shell.select("Services");
      // The picture is read from the screen by another program, so the event loop has to run first
      // to let the shell paint.
      test_support::spin(std::chrono::milliseconds(500));
      const QString name = QString("%1/hub_%2_%3x%4.png").arg(folder, theme).arg(size.width()).arg(size.height());
      // For the 420 by 800 window the crop is "420x800+0+0". The root window is captured rather
      // than the shell itself, so a dialog lying over the hub is in the picture too. The call
      // blocks until the tool ends, so no Qt event changes the window meanwhile.
      auto grab = [&size](const QString& file) {
        QProcess::execute("/usr/bin/import",
                          {"-window", "root", "-crop", QString("%1x%2+0+0").arg(size.width()).arg(size.height()), file});
      };
      grab(name);
      if (size.width() == 1280) {
        // A tile's screen in the full-window dialog over the hub.
        if (auto* tile = shell.findChild<QAbstractButton*>("service-Coffres")) tile->click();
        test_support::spin(std::chrono::milliseconds(500));
        grab(QString("%1/hub_dialog_%2_1280x720.png").arg(folder, theme));
      }
    }
  }
  // The controller is one instance for the whole process, so Light is put back for the tests that
  // run after this one.
  test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));
}

}  // namespace
