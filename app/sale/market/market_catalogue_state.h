#pragma once
// The state of the market layout's article list (windows_market_sale), without
// widgets.
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "embedding/json.h"

class MarketCatalogueState : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kIdle = "Lecteur USB / Bluetooth ou clavier";

  explicit MarketCatalogueState(QObject* parent = nullptr);

  // The workspace's arguments, given at each rebuild. The products are the
  // sale page's own list, not copied; `revision` changes whenever it does.
  void setProducts(std::shared_ptr<const Json> list, std::uint64_t revision = 0);
  const Json& products() const { return *products_; }
  const std::shared_ptr<const Json>& productsShared() const { return products_; }
  std::uint64_t revision() const { return revision_; }
  bool preparing = false;
  bool disabled = false;
  QString currencyLabel = QStringLiteral("GDES");
  std::function<QCoro::Task<bool>(Json product)> onInsert;
  std::function<void()> onRefresh;

  QString search;
  int selectedIndex = 0;
  bool inserting = false;
  QString message = QString::fromUtf8(kIdle);

  // The product's main code first, then its other codes; empty ones dropped.
  static std::vector<QString> codes(const Json& product);
  // The rows that the search keeps: places in products(), in list order.
  const std::vector<std::size_t>& filtered() const;

  // Typing in the field.
  void setSearch(const QString& text);
  // The arrow keys: moves the highlight, clamped to the filtered rows.
  void move(int step);
  void clear();

  // A tap on a row (nothing while inserting or disabled).
  QCoro::Task<void> insert(Json product);
  // Enter: the one product carrying exactly the typed code. Without an exact
  // match the highlighted row goes in only when the arrow keys chose it.
  QCoro::Task<void> submit();

 Q_SIGNALS:
  void changed();
  // The field should take the keyboard focus again.
  void focusWanted();

 private:
  // The product for a code (setting the status line when there is none).
  std::optional<Json> match(const QString& code, bool mayTakeRow);
  // One insertion; gives the workspace's failure, if any.
  struct Outcome {
    std::exception_ptr error;
  };
  QCoro::Task<Outcome> insertCode(Json product, QString segment);
  // The scans queued meanwhile, in order.
  QCoro::Task<void> drain();
  // The search texts and codes of the products, made once per list.
  void index() const;
  std::shared_ptr<const Json> products_ = std::make_shared<const Json>(Json::array());
  std::uint64_t revision_ = 0;
  mutable bool indexed_ = false;
  mutable std::vector<std::string> keys_;
  mutable std::vector<std::vector<std::string>> codes_;
  mutable bool filteredMade_ = false;
  mutable std::string filteredKey_;
  mutable std::vector<std::size_t> filtered_;
  std::deque<QString> queued_;
  // The part of the field already handed over (running or queued scans).
  int handedOver_ = 0;
  bool walked_ = false;
};
