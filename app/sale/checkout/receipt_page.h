#pragma once
// Read-only views of a completed sale's receipt: the full page shown after a
// resumed checkout, and the paid-receipt panel of the image layout, with the
// small helpers that the image layout shares.
#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

#include "embedding/json.h"

class QToolButton;

namespace sale_page {

// The currency label to show: entities decoded twice, tags removed, blanks
// trimmed; none or an empty result gives "GDES".
QString imageCurrency(const std::optional<QString>& currency);
// "Monnaie" above 0 once rounded to cents, else "Balance", and the absolute
// amount with the currency, bold (17 px when compact, else 20), on one row.
QWidget* imageBalance(const QString& currency, double value, bool compact = false);

// A line's quantity before " × ": whole numbers without decimals, others as
// written.
QString receiptQuantity(const Json& value);
// "created_at" as day/month/year hours:minutes, or as written when it cannot
// be read as a date and time.
QString paidReceiptDate(const Json& createdAt);

}  // namespace sale_page

class ReceiptPage : public QWidget {
  Q_OBJECT
 public:
  explicit ReceiptPage(Json receipt, QWidget* parent = nullptr);
  const Json& receipt() const { return receipt_; }

 private:
  void print();
  Json receipt_;
};

class ImagePaidReceipt : public QWidget {
  Q_OBJECT
 public:
  ImagePaidReceipt(Json receipt, std::function<void()> onHistory, QWidget* parent = nullptr);
};
