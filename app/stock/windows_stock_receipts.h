#pragma once
// The goods receipts window ("Réceptions de stock"): the documents on the
// left, the document being edited on the right, its lines and the buttons
// that save and validate it. A thin view of StockReceiptsState.
#include <map>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/stock/windows_stock_receipts_state.h"
#include "embedding/json.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class StockReceipts : public QWidget {
  Q_OBJECT
 public:
  StockReceipts(BusinessApi api, std::optional<Json> product, QString currency, Json catalogue,
                QWidget* parent = nullptr);
  StockReceiptsState& state() { return *state_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void renderRows();
  void renderMatches();
  void renderLines();

  StockReceiptsState* state_;
  bool started_ = false;
  bool closing_ = false;
  QToolButton* closeIcon_;
  QProgressBar* progress_;
  QLabel* message_;
  QPushButton* newReceipt_;
  QLineEdit* listSearch_;
  QToolButton* searchButton_;
  QListWidget* rows_;
  QPushButton* more_;
  QLabel* title_;
  QLabel* badge_;
  std::vector<QLineEdit*> headerEdits_;
  QToolButton* dateButton_;
  QLineEdit* productSearch_;
  QListWidget* matches_;
  QScrollArea* linesScroll_;
  QWidget* linesBox_;
  QGridLayout* linesGrid_;
  QString linesKey_;
  QString matchesKey_;
  std::vector<QWidget*> lineControls_;
  QPushButton* footerClose_;
  QPushButton* save_;
  QPushButton* validate_;
};

namespace windows_stock_receipts {

// Opens the window over `context` (1300 by 780, not closed by a click beside
// it nor by escape) and completes with its result: true or false through its
// close operation, none when a back request from outside closed it.
QCoro::Task<std::optional<Json>> windowsStockReceipts(QWidget* context, BusinessApi api, std::optional<Json> product,
                                                      QString currency, Json catalogue);

}  // namespace windows_stock_receipts
