#pragma once
// From a document map (sale receipt, proforma, cash report) to the layout
// rows that the ticket renderers draw, on a line 576 units wide.
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "embedding/json.h"
#include "app/ui/page_navigator.h"

namespace receipt_printer {

using AmountFormat = std::function<std::string(const Json&)>;

// Throws std::invalid_argument for a receipt without a "lines" list or a cash
// report without a "report" map. formatAmount defaults to business_api::amount.
Json receiptLayout(const Json& document, int paper, AmountFormat formatAmount = {});
// The text lines of a cash report.
std::vector<std::string> cashPrintLines(const Json& document);

}  // namespace receipt_printer

// The print entry that the screens open for one document map. Its content,
// the preview page, is made by the factory that the preview installs.
class ReceiptPrinterPage : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  using ContentFactory = std::function<QWidget*(const Json& document, QWidget* parent)>;
  explicit ReceiptPrinterPage(Json document, QWidget* parent = nullptr);
  const Json& document() const { return document_; }

  static void setContentFactory(ContentFactory factory);
  // Asks the content when it may refuse to close (the preview while it sends).
  QCoro::Task<bool> mayClose() override;

 private:
  Json document_;
  QWidget* content_ = nullptr;
};
