#pragma once
// The one-line bar of the sale workspaces that tells whether the cashier's
// register is open and opens it, closes it (through the cash page), lists the
// registers and sends the cash journal again.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QFrame>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QLabel;
class QPushButton;
class QToolButton;

class WindowsCashRegisterBar : public QFrame {
  Q_OBJECT
 public:
  // Told each new status, none after a failed status load.
  using StatusCallback = std::function<void(std::optional<Json>)>;

  explicit WindowsCashRegisterBar(BusinessApi api, QWidget* parent = nullptr);

  // The workspace's payment step: every button is disabled while it runs.
  void setBusy(bool busy);
  void setOnStatus(StatusCallback callback) { onStatus_ = std::move(callback); }
  // Called after a "cash_open" reply that says a register was created.
  void setOnOpened(std::function<void()> callback) { onOpened_ = std::move(callback); }

  const std::optional<Json>& status() const { return status_; }
  bool working() const { return working_; }
  const std::optional<QString>& error() const { return error_; }

  // The bar's flows; each completes when its requests are done. The status
  // load and the refresh do nothing while another request of the bar runs.
  QCoro::Task<void> loadStatus();
  QCoro::Task<void> openRegister();
  QCoro::Task<void> refresh();
  QCoro::Task<void> showHistory();
  QCoro::Task<void> closeRegister();

  // The bar's message for a status and a held error.
  static QString message(const std::optional<Json>& status, const std::optional<QString>& error);
  // One register of the history as its five cells.
  static QStringList historyRow(const Json& entry);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();

  BusinessApi api_;
  bool busy_ = false;
  bool started_ = false;
  bool hiddenByStatus_ = false;
  bool working_ = false;
  std::optional<Json> status_;
  std::optional<QString> error_;
  StatusCallback onStatus_;
  std::function<void()> onOpened_;

  QLabel* lock_ = nullptr;
  QLabel* text_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* close_ = nullptr;
  QToolButton* history_ = nullptr;
  QToolButton* refresh_ = nullptr;
};
