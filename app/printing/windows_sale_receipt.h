#pragma once
// The on-screen receipt of one completed sale, and the dialog that corrects
// its date on the service.
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/ui/modal_frame.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace windows_sale_receipt {
// business_api::amount with a comma before every group of three digits.
QString moneyText(const Json& value);
// "5 mars 2025 à 14h :07", or the text unchanged when it is no date.
QString dateText(const QString& createdAt);
// An ISO 8601 date and time (a blank or "T" before the time); invalid when not.
QDateTime parseDateTime(const QString& text);
}  // namespace windows_sale_receipt

class WindowsSaleReceipt : public QWidget {
  Q_OBJECT
 public:
  WindowsSaleReceipt(std::optional<BusinessApi> api, Json receipt, QWidget* parent = nullptr);
  // The receipt as shown, with a corrected "created_at".
  const Json& receipt() const { return receipt_; }

 Q_SIGNALS:
  // After a date correction: the new "created_at".
  void createdAtChanged(const QString& createdAt);

 private:
  QCoro::Task<void> changeDate();
  void openPreview();
  QWidget* header();
  QWidget* body();
  std::optional<BusinessApi> api_;
  Json receipt_;
  QToolButton* dateButton_ = nullptr;
  QLabel* paymentDate_ = nullptr;
};

class ReceiptDateDialog : public ModalFrame {
  Q_OBJECT
 public:
  ReceiptDateDialog(QWidget* context, BusinessApi api, Json receipt);

  // Opens the dialog and completes with the saved "created_at", or none.
  static QCoro::Task<std::optional<QString>> ask(QWidget* context, BusinessApi api, Json receipt);

  const QDateTime& date() const { return date_; }
  bool saving() const { return saving_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& result() const { return result_; }
  // "2025-03-05 14:07:33".
  QString createdAtParameter() const;

  // What the pickers do with a chosen day or time (seconds become 0).
  void chooseDay(const QDate& day);
  void chooseTime(const QTime& time);
  QCoro::Task<void> save();

 protected:
  bool mayDismiss() const override { return !saving_; }

 private:
  QCoro::Task<void> pickDay();
  QCoro::Task<void> pickTime();
  void render();
  BusinessApi api_;
  Json receipt_;
  QDateTime date_;
  bool saving_ = false;
  std::optional<QString> error_;
  std::optional<QString> result_;
  QPushButton* day_ = nullptr;
  QPushButton* time_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};
