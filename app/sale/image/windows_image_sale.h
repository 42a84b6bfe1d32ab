#pragma once
// The image (and market) layout of the counter-sale screen on the sale
// page's state: the picture catalogue or the scanner list on the left, the
// sale sheet on the right, and the rules of this layout alone: no receipt is
// started and no article added while the register is known to be closed, a
// completed receipt stays until a new one is started, and the receipts are
// reached through a list dialog.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "embedding/json.h"
#include "app/sale/sale_page_state.h"

namespace business_widgets {
class ElidedLabel;
}
class ImageCatalogue;
class ImageFold;
class MarketCatalogue;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class WindowsCashRegisterBar;
class WindowsImageCart;
class CartPageState;

class WindowsImageSale : public QWidget {
  Q_OBJECT
 public:
  WindowsImageSale(SalePageState* state, QWidget* parent = nullptr);

  SalePageState* state() const { return state_; }
  // The last "cash_register_status" reply, or none.
  std::optional<Json> registerStatus;
  bool checkingRegister = false;

  // The register badge's text; empty when no register management.
  static QString badgeText(const std::optional<Json>& status);

  QCoro::Task<bool> imageCanCreate();
  QCoro::Task<void> imageNew();
  QCoro::Task<bool> onSelect(Json product);
  void onRemove(const Json& product);
  QCoro::Task<void> imageHistory();
  // End of a sale of this basket, as in the classic layout: the receipt is
  // shown, the receipts and the stock are reloaded and the receipt goes to
  // printing once.
  void desktopCompleted(Json receipt);

  // Seams the page fills (and tests script).
  std::function<QCoro::Task<void>(QString message)> registerDialog;
  std::function<QCoro::Task<std::optional<Json>>(Json receipts)> receiptsDialog;
  // Reloads the receipts (by default the classic layout's loader: the local
  // journal merged with the service's history).
  std::function<QCoro::Task<void>()> reloadReceipts;
  std::function<void()> onLeave;
  // "Imprimer" of the paid receipt (by default the receipt's print page).
  std::function<void(Json receipt)> onPrint;

  WindowsImageCart* cart() const;
  WindowsCashRegisterBar* registerBar() const { return registerBar_; }
  ImageFold* actionsFold() const { return fold_; }
  const std::set<std::string>& printedKeys() const { return printedKeys_; }
  ImageCatalogue* catalogue() const { return catalogue_; }
  MarketCatalogue* market() const { return market_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void refreshBadge();
  void rebuildLeft();
  void rebuildRight();
  QWidget* paidReceipt(const Json& receipt);

  SalePageState* state_;
  bool marketShown_ = false;
  bool leftBuilt_ = false;
  QVBoxLayout* leftLayout_ = nullptr;
  QWidget* leftPanel_ = nullptr;
  QWidget* rightPanel_ = nullptr;
  ImageCatalogue* catalogue_ = nullptr;
  MarketCatalogue* market_ = nullptr;
  QToolButton* sync_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* resume_ = nullptr;
  QLineEdit* search_ = nullptr;
  QWidget* badge_ = nullptr;
  QLabel* badgeIcon_ = nullptr;
  business_widgets::ElidedLabel* badgeText_ = nullptr;
  ImageFold* fold_ = nullptr;
  WindowsCashRegisterBar* registerBar_ = nullptr;
  std::optional<bool> registerBusy_;  // what the bar was last told
  bool barStarted_ = false;
  std::set<std::string> printedKeys_;
  QPushButton* newReceipt_ = nullptr;
  QVBoxLayout* sheetLayout_ = nullptr;
  QPointer<QWidget> sheet_;
  QPointer<WindowsImageCart> cart_;
  int sheetGeneration_ = -1;
  bool sheetShowsReceipt_ = false;
  std::string sheetReceipt_;
};

class QStackedLayout;
namespace windows_image_sale {
// The basket's total quantity, as the cashier would write it (1.1 + 2.2 is 3.3).
double totalQuantity(const std::vector<BasketLine>& lines);
// Shows the image layout of the state in `layouts` while the company's switch
// asks for it (made on first need, leaving closes `page`), else `classic`;
// `image` holds the image layout while it exists.
void followSwitch(SalePageState* state, QWidget* page, QStackedLayout* layouts, QWidget* classic,
                  QPointer<WindowsImageSale>& image);
}  // namespace windows_image_sale
