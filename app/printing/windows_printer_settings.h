#pragma once
// This PC's ticket printing settings: the printer, the paper width and the
// automatic print after a payment, stored under the PC's print keys.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include "app/printing/windows_printer_settings_state.h"
#include "embedding/json.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;

class WindowsPrinterSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsPrinterSettingsPage(QWidget* parent = nullptr);
  WindowsPrinterSettingsState* state() const { return state_; }

 private:
  QCoro::Task<void> changePrinter();
  void render();
  WindowsPrinterSettingsState* state_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QLabel* printerName_ = nullptr;
  QLabel* printerKind_ = nullptr;
  QComboBox* paper_ = nullptr;
  QCheckBox* automatic_ = nullptr;
  QLabel* error_ = nullptr;
};
