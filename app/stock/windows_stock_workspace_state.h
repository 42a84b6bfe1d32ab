#pragma once
// The stock table without widgets: its inputs from the stock page, the
// search, the kind tabs, the filters, the sort orders and the pages over the
// whole catalogue, the alert rules, the counters, the row contents, the
// thumbnails and the actions handed back to the page.
//
// A catalogue may hold 100,000 products: what the table makes of one list
// (the folded search texts, the orders, the alert facts, the categories) is
// made once per list and kept until another list arrives, so a keystroke, a
// tab or a sort costs plain passes over positions and no copy of a product.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/data/catalog_cache.h"
#include "app/sale/image/image_catalogue_sort.h"
#include "embedding/json.h"

// What one row shows (the table's `product`).
struct StockRowFacts {
  QString name;
  QString category;              // the category, or "Sans catégorie", then " · " and the code
  QStringList details;           // details, "Emplacement : …", in order, only when not empty
  QString expiration;            // "Expiration : …" or empty
  bool expiryNear = false;       // the expiration line in warning orange
  bool service = false;
  bool tracked = false;          // not a service and "tracked" not false
  bool low = false;
  QString stock;                 // the quantity, or "∞"
  QString stockNote;             // "Stock faible", "En stock" or "Sans suivi"
  QString price;                 // amount, a blank, the currency label
  QString usd;                   // "US " and the amount, or empty
  // The row's icon buttons in order: (mode, tooltip).
  std::vector<std::pair<QString, QString>> actions;
};

class WindowsStockWorkspaceState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 20;
  static constexpr int kMaxPages = 100'000;

  // One thumbnail request, kept under "id:revision".
  struct Thumbnail {
    enum class Look { Pending, Picture, Image, Broken };
    Look look = Look::Pending;
    QImage image;  // cropped to a square; for Look::Image
  };

  // The inputs of each rebuild of the page.
  struct Inputs {
    std::shared_ptr<const Json> products = std::make_shared<const Json>(Json::array());
    Json settings = Json::object();
    bool loading = false;
    bool syncing = false;
    std::optional<QString> error;
    std::optional<QString> status;
  };

  explicit WindowsStockWorkspaceState(QObject* parent = nullptr);
  ~WindowsStockWorkspaceState() override;

  // The page's callbacks.
  std::function<QCoro::Task<Json>(Json product)> loadImages;
  std::function<void()> onRefresh;
  std::function<QCoro::Task<void>(QString mode, std::optional<Json> product, std::shared_ptr<const Json> rows)>
      onAction;
  // The view's scroll offset, and its restore after an action (the view
  // waits for the next frame and keeps it within its range).
  std::function<int()> scrollOffset;
  std::function<void(int offset)> restoreScroll;

  // Another product list than before drops every kept thumbnail request.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  const Json& products() const { return *inputs_.products; }

  // The controls; each change but the show-all toggle and the paging sets
  // the page index to 0.
  void setSearch(QString text);
  void chooseKind(QString kind);
  void chooseCategory(QString category);
  void chooseAlert(QString alert);
  void chooseSort(std::string sort);
  void toggleShowAll();
  void previousPage();
  void nextPage();
  void setPageIndex(int index);

  const QString& search() const { return search_; }
  const QString& chosenKind() const { return kind_; }
  const QString& category() const { return category_; }
  const QString& alert() const { return alert_; }
  const std::string& sort() const { return sort_; }
  int pageIndex() const { return pageIndex_; }
  bool showAll() const { return showAll_; }

  // The rules.
  static bool isService(const Json& product);
  static bool low(const Json& product);
  static bool expiry(const Json& product, const QDateTime& now);
  // The expiration as an instant (ms since the epoch), none when it does not
  // parse; a date alone is its local midnight, a time without zone local.
  static std::optional<qint64> expirationInstant(const Json& value);
  // A row's contents with the currency label.
  static StockRowFacts product(const Json& product, const QString& currency, const QDateTime& now);

  QString selectedKind() const;
  // The listed rows as positions into products(), in the listed order.
  const std::vector<std::size_t>& filtered();
  // Copies of the listed rows (all pages), as the actions hand them over.
  std::shared_ptr<const Json> filteredRows();
  int pageCount();
  int shownPage();
  // The positions shown: the shown page's, or every listed row.
  std::vector<std::size_t> shownRows();

  // Over the whole product list, whatever the filters.
  int productCount() const { return facts_.products; }
  int serviceCount() const { return static_cast<int>(facts_.kinds.size()) - facts_.products; }
  int lowCount() const { return facts_.lows; }
  int expiryCount();
  const QStringList& categories() const { return facts_.categories; }
  // The category the list shows: the chosen one while listed, else empty.
  QString shownCategory() const;
  // The trash badge: the text of "stock_counts"."trash" when present.
  std::optional<QString> trashBadge() const;
  QString currency() const;

  // The number of text lines under a row's name (the category line, the
  // details, the location, the expiration), for the row's height.
  int infoLines(std::size_t at) const { return at < facts_.lines.size() ? facts_.lines[at] : 1; }

  static std::string thumbnailKey(const Json& product);
  // The request of a row's images, made at the first call for its key.
  std::shared_ptr<const Thumbnail> thumbnail(const Json& product);
  int thumbnailRequests() const { return thumbnailRequests_; }

  // Runs a mode: onAction with the product and the listed rows, then the
  // scroll offset noted before is restored.
  QCoro::Task<void> action(QString mode, std::optional<Json> product = std::nullopt);

 Q_SIGNALS:
  void changed();
  void thumbnailReady(QString key);

 private:
  struct Facts {
    std::vector<std::uint8_t> kinds;       // 1: service
    std::vector<std::uint8_t> lowFlags;    // the low rule
    std::vector<qint64> expirations;       // INT64_MIN: none
    std::vector<qint64> alertDays;
    std::vector<std::string> categoryOf;   // exact texts
    std::vector<std::uint8_t> lines;       // text lines under the name
    QStringList categories;
    int products = 0;
    int lows = 0;
  };
  void rebuildFacts();
  bool nearAt(std::size_t at, qint64 nowMs, const QDateTime& now, std::map<qint64, qint64>& limits) const;
  void touched(bool resetPage);
  QCoro::Task<void> fetch(std::string key, Json product, std::shared_ptr<Thumbnail> slot, std::uint64_t generation);

  Inputs inputs_;
  Facts facts_;
  catalog_cache::CatalogSearch index_;
  image_catalogue_sort::Orders orders_;
  QString search_;
  QString kind_;
  QString category_;
  QString alert_;
  std::string sort_ = "newest";
  int pageIndex_ = 0;
  bool showAll_ = false;

  // The listed rows, kept until an input, a control or the minute changes.
  std::vector<std::size_t> filtered_;
  bool filteredValid_ = false;
  qint64 filteredAt_ = 0;
  std::string searchedText_;
  std::vector<std::size_t> searched_;
  bool searchedValid_ = false;
  std::shared_ptr<const Json> filteredCopies_;
  int expiryCount_ = 0;
  qint64 expiryCountAt_ = 0;
  bool expiryCountValid_ = false;

  std::map<std::string, std::shared_ptr<Thumbnail>> thumbnails_;
  std::uint64_t generation_ = 0;
  int thumbnailRequests_ = 0;
};
