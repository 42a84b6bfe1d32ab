#pragma once
// This PC's ticket printing settings: the printer, the paper width and the
// automatic print after a payment, stored under the PC's print keys.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include "embedding/json.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;

class WindowsPrinterSettingsState : public QObject {
  Q_OBJECT
 public:
  explicit WindowsPrinterSettingsState(QObject* parent = nullptr);

  const std::optional<Json>& printer() const { return printer_; }
  const QString& paper() const { return paper_; }
  bool automatic() const { return automatic_; }
  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }

  // Reads the remembered printer, then the paper, then the automatic switch.
  QCoro::Task<void> load();
  // The picker's record, remembered as the PC's printer (none: nothing changes).
  QCoro::Task<void> usePrinter(std::optional<Json> record);
  // "Ticket 58 mm" or "Ticket 80 mm".
  QCoro::Task<void> setPaper(QString paper);
  QCoro::Task<void> setAutomatic(bool on);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<bool> store(std::string key, std::string value);
  std::optional<Json> printer_;
  QString paper_;
  bool automatic_ = true;
  bool loading_ = true;
  std::optional<QString> error_;
};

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
