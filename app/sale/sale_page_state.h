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
#include "app/sale/checkout_page_state.h"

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

// What the state opens; the page fills these, tests script them.
struct SaleDialogs {
  // The unit sheet: the unit chosen, or nothing when closed.
  std::function<QCoro::Task<std::optional<Json>>(Json product, std::string currency, double rate, QString label)>
      unitSheet;
  std::function<void(QString text)> message;
  // The full checkout page "Encaisser": its receipt, or nothing when left.
  std::function<QCoro::Task<std::optional<Json>>(CheckoutArgs args)> checkoutPage;
  std::function<QCoro::Task<void>(Json receipt)> receiptPage;
  // "Quitter cette vente ?": true on "Quitter".
  std::function<QCoro::Task<bool>()> confirmLeave;
};

class SalePageState : public QObject {
  Q_OBJECT
 public:
  // start: run the start order at once (views do; a test may start later).
  explicit SalePageState(SaleArgs args, QObject* parent = nullptr);
  ~SalePageState() override;

  SaleDialogs dialogs;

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
  // A new receipt: the shown receipt goes, a fresh basket state starts.
  void newReceipt();
  // The basket's payment step.
  void setPaying(bool value);
  // A leave request: true when the page may close (the basket is emptied).
  QCoro::Task<bool> requestLeave();

 Q_SIGNALS:
  void changed();

 private:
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
  struct Keys {
    std::string all;       // name, code and category
    std::string nameCode;  // name and code
    std::string name, code, category;
  };
  std::vector<Keys> keys_;
};
// The hook that fills the client picker: the client directory of the shell
// in a dialog (840 × 580, "Clients"); nothing when closed or unset.
using ClientPicker = std::function<QCoro::Task<std::optional<Json>>(QWidget* parent, BusinessApi api)>;
ClientPicker& clientPicker();
// The hook that opens a client's record (the patient record of the shell in
// a dialog, 1000 × 650); nothing happens while it is unset.
using PatientRecord = std::function<void(QWidget* parent, BusinessApi api, std::int64_t patientId)>;
PatientRecord& patientRecord();
}  // namespace sale_page
