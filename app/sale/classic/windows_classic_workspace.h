#pragma once
// The classic sale screen: the toolbar of receipts, the cash register bar,
// the catalogue with its search at the left and, at the right, the basket or
// the receipt of the sale just completed under the round receipt actions.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "embedding/json.h"

class CartPage;
class ClassicCatalogueModel;
class CartPageState;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;
class SalePageState;
class WindowsCashRegisterBar;
class WindowsSaleActions;
class WindowsSaleSearchOptions;
class WindowsSaleToolbar;

class WindowsClassicWorkspace : public QWidget {
  Q_OBJECT
 public:
  // The state stays the page's; the workspace reads and changes it.
  explicit WindowsClassicWorkspace(SalePageState* state, QWidget* parent = nullptr);
  ~WindowsClassicWorkspace() override;

  // End of a sale of this page's basket.
  void desktopCompleted(Json receipt);
  // Reloads the receipts list (journal and history).
  QCoro::Task<void> loadDesktopSales();
  QCoro::Task<void> editDesktopRates();
  // Reads the stored search preferences (at start) or stores the current ones.
  QCoro::Task<void> searchPreferences(bool save = false);

  CartPageState* cart() const { return cart_; }
  const std::set<std::string>& printedKeys() const { return printedKeys_; }
  bool optionsVisible() const { return optionsVisible_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* catalogueBody();
  QWidget* desktopSearchBar();
  void render();
  void renderCatalogue();
  // The icons drawn in the appearance's colours, again when it changes.
  void paintIcons();
  void rebuildBasket();
  // The catalogue's width: a share of the workspace, widened toward what
  // shows a readable name while the basket keeps its own least width.
  void placeCatalogue();
  void fitColumns(int catalogueWidth);
  int nameLeast() const;
  int listChrome() const;
  int rightLeast() const;
  void rowClicked(int row, int column);
  void leave();
  void openDetails();
  void saveSearch() { searchPreferences(true); }

  SalePageState* state_;
  CartPageState* cart_ = nullptr;
  int cartGeneration_ = -1;
  std::set<std::string> printedKeys_;
  bool optionsVisible_ = false;

  WindowsSaleToolbar* toolbar_ = nullptr;
  WindowsCashRegisterBar* registerBar_ = nullptr;
  std::optional<bool> registerBusy_;  // what the bar was last told
  QPushButton* reloadReceipts_ = nullptr;
  QWidget* catalogue_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* notice_ = nullptr;
  QWidget* pendingRow_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLineEdit* nameFilter_ = nullptr;
  QLineEdit* codeFilter_ = nullptr;
  QLineEdit* categoryFilter_ = nullptr;
  WindowsSaleSearchOptions* options_ = nullptr;
  QStackedWidget* listArea_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* errorPanel_ = nullptr;
  QLabel* empty_ = nullptr;
  QTableView* list_ = nullptr;
  ClassicCatalogueModel* model_ = nullptr;
  WindowsSaleActions* actions_ = nullptr;
  QStackedWidget* right_ = nullptr;
  QWidget* basketHolder_ = nullptr;
  CartPage* basket_ = nullptr;
  QPointer<QWidget> basketContent_;  // what the basket's scroll area holds
  QWidget* receiptPanel_ = nullptr;
  std::string receiptPanelKey_;
};
