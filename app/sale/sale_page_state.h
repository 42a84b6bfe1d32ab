#pragma once
// Everything the sale screens share: the basket lines, the catalogue on
// display and its search, the receipt just completed, the pending-sale record
// of an interrupted payment, the catalogue settings and the flags that lock
// the screen while a payment runs. Views read it and call its operations;
// every change is followed by changed().
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/sale/catalog_sync.h"
#include "app/sale/checkout/checkout_page_state.h"
#include "app/ui/screen_host.h"

class QWidget;
namespace sale_page {
class CatalogIndex;
}

struct SaleArgs {
  explicit SaleArgs(BusinessApi gateway) : api(std::move(gateway)) {}
  BusinessApi api;
  std::optional<std::vector<BasketLine>> initialLines;
  std::optional<Json> initialSettings;
  std::optional<Json> converted;
  std::optional<Json> client;
};

// The sheets and pages of the sale itself; the page fills these, tests script
// them. Messages and questions go through the state's screen host.
struct SaleDialogs {
  // The unit sheet: the unit chosen, or nothing when closed.
  std::function<QCoro::Task<std::optional<Json>>(Json product, std::string currency, double rate, QString label)>
      unitSheet;
  // The full checkout page "Encaisser": its receipt, or nothing when left.
  std::function<QCoro::Task<std::optional<Json>>(CheckoutArgs args)> checkoutPage;
  std::function<QCoro::Task<void>(Json receipt)> receiptPage;
};

class SalePageState : public QObject {
  Q_OBJECT
 public:
  // start: run the start order at once (views do; a test may start later).
  explicit SalePageState(SaleArgs args, QObject* parent = nullptr);
  ~SalePageState() override;

  SaleDialogs dialogs;
  // How the state reaches the user and other screens; none shows nothing and
  // answers every question as closed.
  std::shared_ptr<ScreenHost> host;

  std::vector<BasketLine> lines;
  int generation = 0;
  std::optional<Json> receipt;
  bool paying = false;
  Json receipts = Json::array();
  std::optional<QString> receiptsError;
  Json products = Json::array();
  // Replaced through setAvailable only.
  Json available = Json::array();
  // Grows at each setAvailable, so views keep what they make of available
  // until it changes.
  std::uint64_t availableRevision = 0;
  // The search result: indexes into available, in list order.
  std::vector<std::size_t> filtered;
  // Grows at each load, as availableRevision does for available.
  std::uint64_t filteredRevision = 0;
  Json settings = Json::object();
  std::optional<std::string> savedAt;
  bool loading = true;
  bool syncing = false;
  bool localCopy = false;
  std::optional<QString> catalogueNotice;
  std::optional<QString> catalogueError;
  std::optional<Json> pendingSale;
  bool restoring = true;
  QString search;
  std::string searchMode = "simple";
  bool searchCategories = true;
  QString nameFilter, codeFilter, categoryFilter;

  const BusinessApi& api() const { return args_.api; }
  const SaleArgs& args() const { return args_; }
  std::string currency() const;
  double rate() const;
  QString label() const;
  // The layout switches as they stand now.
  bool imageSaleEnabled() const;
  bool marketSaleEnabled() const;

  // The start order: lines, guard, settings, restore, catalogue, listeners.
  void start();

  QCoro::Task<void> add(Json product, bool chooseUnit = false);
  void load();
  // Replaces available (and the search keys made from it).
  void setAvailable(Json products);
  const Json& filteredAt(std::size_t i) const { return available[filtered.at(i)]; }
  QCoro::Task<void> refreshAvailable();
  QCoro::Task<void> restore();
  QCoro::Task<void> resume();
  QCoro::Task<void> startCatalog();
  QCoro::Task<void> syncCatalog();
  void desktopRegisterOpened();
  void imagePreferenceChanged();
  void marketPreferenceChanged();
  // A sale of this basket completed: its receipt is shown, a new basket
  // follows.
  void desktopCompleted(Json receipt);
  // A loaded receipts list: kept, and a shown local receipt whose sale has
  // since reached the service gives way to the service's copy.
  void showReceipts(Json list);
  // Reloads the receipts list ("sale_history" beside the local journal).
  // Loads may run side by side (a sale completed, a queued sale sent): only
  // the latest one started is applied, so an older answer never wins.
  QCoro::Task<void> loadReceipts();
  // A new receipt: the shown receipt goes, a fresh basket state starts.
  void newReceipt();
  // The basket's payment step.
  void setPaying(bool value);
  // A leave request: true when the page may close (the basket is emptied).
  QCoro::Task<bool> requestLeave();

 Q_SIGNALS:
  void changed();
  // A sale of this company queued on this PC reached the service: the
  // receipts list is out of date.
  void receiptsSent();

 private:
  std::uint64_t receiptsLoads_ = 0;
  void showMessage(const QString& text);

  SaleArgs args_;
  bool started_ = false;
  std::unique_ptr<sale_page::CatalogIndex> index_;
};

namespace sale_page {
// The search forms of a product list, made once, so that filtering at each
// keystroke only compares texts.
class CatalogIndex {
 public:
  explicit CatalogIndex(const Json& products);
  // The indexes of the products that the search keeps, in list order.
  std::vector<std::size_t> filter(const std::string& searchMode, bool searchCategories, const QString& search,
                                  const QString& nameFilter, const QString& codeFilter,
                                  const QString& categoryFilter) const;

 private:
  // Each product's forms side by side in one text, "name code category"
  // then a line break: a keystroke scans one block of memory, and the forms
  // without the category are the start of each product's text. Words hold
  // no blank, so the joined forms match as the form of the joined text does.
  struct Span {
    std::size_t begin, nameEnd, codeEnd, end;  // name [begin, nameEnd), code after it up to codeEnd, category up to end
  };
  std::string text_;
  std::vector<Span> spans_;
};
}  // namespace sale_page
