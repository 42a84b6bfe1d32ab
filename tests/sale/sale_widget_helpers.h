#pragma once
// Finding the sale screens' dialogs and buttons from a test.
#include <chrono>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"
#include "tests/support/program_look.h"

namespace sale_test {

// The open dialog of that object name, waiting for it a while; null if none.
inline QDialog* openDialog(const QString& name) {
  for (int i = 0; i < 500; ++i) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (dialog && dialog->objectName() == name && dialog->isVisible()) return dialog;
    }
    test_support::spin(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// Clicks the named button of the dialog (a test failure when it is missing).
inline void press(QDialog* dialog, const QString& button) {
  ASSERT_NE(dialog, nullptr);
  auto* b = dialog->findChild<QPushButton*>(button);
  ASSERT_NE(b, nullptr) << button.toStdString();
  b->click();
}

using test_support::ProgramLook;

// A signed-in gateway on the fake service and the real store.
using ClassicGatewayTest = cache_test::GatewayTest;

}  // namespace sale_test
