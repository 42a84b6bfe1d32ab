#pragma once
// The state of the printer settings page (windows_printer_settings), without widgets.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "embedding/json.h"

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
