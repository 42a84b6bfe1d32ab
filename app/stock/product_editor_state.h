#pragma once
// The product editor without widgets: one text per field, filled from the
// record (or the defaults of a new entry), the sales units, the margin and the
// similar-product search, and the save. The save freezes its request with the
// key made when the editor opened and sends that very request again on every
// retry; only a 422 releases it (the key stays for the next body).
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "embedding/json.h"

class ProductEditorState : public QObject {
  Q_OBJECT
 public:
  ProductEditorState(BusinessApi api, std::optional<Json> product, QString currency, bool service,
                     std::shared_ptr<const Json> catalogue, QObject* parent = nullptr);

  static constexpr int kSimilarShown = 8;

  QString name, code, category, price, usd, limit, location, expiration, alertDays, details, addedDate, metadata;
  std::array<QString, 5> codes;
  bool service = false;
  // Every unit of the record, those of id 0 included (never shown nor sent).
  Json units = Json::array();

  bool busy = false;
  std::optional<QString> error;
  std::optional<Json> pending;
  QString similarText;
  QString marginText;

  bool isNew() const { return !product_.has_value(); }
  const std::optional<Json>& product() const { return product_; }
  const QString& currency() const { return currency_; }
  const std::string& requestKey() const { return requestKey_; }
  // Fields, units and their buttons are disabled while a request is pending.
  bool locked() const { return pending.has_value(); }

  QString title() const;
  QString nameLabel() const;
  QString detailsLabel() const;
  QString priceLabel() const;
  QString imagesLabel() const;
  // "Quantité de base : …", or the service line.
  QString baseLine() const;
  // "Dernier achat : …".
  QString purchaseLine() const;
  QString mainButton() const;

  // Positions in `units` of the units shown (id not 0), in order.
  std::vector<std::size_t> shownUnits() const;
  // The text of a unit's cell: "" for a missing name, "0" for another missing value.
  static QString unitText(const Json& unit, const char* key);
  void addUnit();
  void removeUnit(std::size_t position);
  void setDefault(std::size_t position, bool on);
  void setUnitValue(std::size_t position, const char* key, const QString& text);

  void setSimilarText(QString text);
  // The first products of the catalogue found for the search (two
  // characters at least), as copies.
  Json similar() const;
  // Appends copies of the product's units (id -1, not default) and empties the search.
  void copyUnits(const Json& product);

  // The margin in percent: a finite number sets the price from the last purchase.
  void setMargin(QString text);

  // The "stock_save" request from the fields, keys in order.
  Json request() const;
  QCoro::Task<void> save();

  // Closes the window with the value (the view fills it).
  std::function<void(Json)> close;

 Q_SIGNALS:
  void changed();

 private:
  BusinessApi api_;
  std::optional<Json> product_;
  QString currency_;
  std::shared_ptr<const Json> catalogue_;
  std::string requestKey_;
  // Folded once, at the first search.
  mutable std::unique_ptr<catalog_cache::CatalogSearch> search_;
};
