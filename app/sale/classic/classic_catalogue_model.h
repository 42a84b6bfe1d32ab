#pragma once
// The catalogue rows of the classic sale workspace (windows_classic_workspace),
// read from the sale state as the view paints them, with the columns they
// fill and the roles that the cell painters read.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>

#include "embedding/json.h"

class SalePageState;

namespace classic_catalogue {

enum Column { UnitColumn, NameColumn, StockColumn, CartColumn, PriceColumn, HistoryColumn, PicturesColumn, kColumns };
// The price cell's currency label, which its delegate draws smaller.
constexpr int kLabelRole = Qt::UserRole + 1;
constexpr int kPricePixels = 12;
constexpr int kLabelPixels = 9;

// A catalogue value as the cells show it.
QString text(const Json& value);

}  // namespace classic_catalogue

// The catalogue rows read from the sale state as the view paints them, so a
// catalogue of 100,000 products costs only the rows on screen.
class ClassicCatalogueModel : public QAbstractTableModel {
 public:
  ClassicCatalogueModel(const SalePageState* state, QObject* parent) : QAbstractTableModel(parent), state_(state) {}

  // Follows the state: the rows are rebuilt when the catalogue or the search
  // result changed; otherwise only the cells that the basket, the prices or
  // the icons' colour changed are repainted.
  void refresh(const QColor& ink);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size);
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : classic_catalogue::kColumns; }
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }

  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // What the rows stand for: the state's own counts of catalogue and search
  // changes, and the identity of both lists for a caller that set them
  // directly.
  struct Shown {
    std::uint64_t catalogue = ~std::uint64_t(0);
    std::uint64_t search = ~std::uint64_t(0);
    const void* filtered = nullptr;
    std::size_t size = 0;
    const void* available = nullptr;
    std::size_t products = 0;
    bool operator==(const Shown&) const = default;
  };
  Shown shownNow() const;

  QString display(const Json& product, int column) const;

  const SalePageState* state_;
  Shown shown_;
  std::vector<std::pair<Json, double>> basket_;
  std::string currency_;
  double rate_ = 0;
  QString label_;
  QColor ink_;
  QIcon cartIcon_, historyIcon_, picturesIcon_;
};
