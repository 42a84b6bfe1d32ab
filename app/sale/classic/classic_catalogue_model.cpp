/*
 * Feeds the classic catalogue table straight from the sale state, keeping no copy of the products.
 * refresh compares the present lists, basket, prices and icon colour with what it last announced,
 * and sends the view a signal no wider than the difference needs. The view then asks data for the
 * cells it paints: product, stock and basket are read live, while the row count and the price's
 * currency, rate and label are those of the last refresh. A refresh must therefore follow a state
 * change for both halves to agree.
 */
#include "app/sale/classic/classic_catalogue_model.h"

#include <algorithm>

#include <QFont>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/sale_icons.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/classic/windows_classic_sale.h"
#include "app/ui/plain_text.h"

using namespace classic_catalogue;

QString classic_catalogue::text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }


void ClassicCatalogueModel::refresh(const QColor& ink) {
  const Shown now = shownNow();
  std::vector<std::pair<Json, double>> basket;
  basket.reserve(state_->lines.size());
  // Only the id and quantity are kept, enough to tell whether a cart badge may have changed.
  for (const BasketLine& line : state_->lines) basket.emplace_back(store_record::member(line.product, "id"), line.quantity);
  const std::string currency = state_->currency();
  const double rate = state_->rate();
  const QString label = state_->label();
  const bool prices = currency != currency_ || rate != rate_ || label != label_;
  currency_ = currency;
  rate_ = rate;
  label_ = label;
  const bool icons = ink != ink_;
  if (icons) {
    ink_ = ink;
    cartIcon_ = sale_icons::icon("cart", ink, 18);
    historyIcon_ = sale_icons::icon("bar_chart", ink, 18);
    picturesIcon_ = sale_icons::icon("inventory", ink, 18);
  }
  if (now != shown_) {
    if (now.catalogue != shown_.catalogue || now.available != shown_.available || now.products != shown_.products) {
      // Another catalogue: nothing shown before stands for the same product.
      beginResetModel();
      shown_ = now;
      basket_ = std::move(basket);
      endResetModel();
      return;
    }
    // A new search result over the same catalogue: the rows past the new
    // end leave (or new ones come) and those that stay are repainted. A
    // reset would make the view forget and measure every row again.
    const int before = static_cast<int>(shown_.size), after = static_cast<int>(now.size);
    // rowCount reads shown_.size, so shown_ changes between the begin and end calls, as Qt
    // requires. Going from 10 rows to 4 removes rows 4 to 9 and repaints rows 0 to 3.
    if (after < before) {
      beginRemoveRows(QModelIndex(), after, before - 1);
      shown_ = now;
      endRemoveRows();
    } else if (after > before) {
      beginInsertRows(QModelIndex(), before, after - 1);
      shown_ = now;
      endInsertRows();
    } else {
      shown_ = now;
    }
    basket_ = std::move(basket);
    // No roles are named, so new icons, prices and badges are covered as well and need no signals
    // of their own.
    if (const int kept = std::min(before, after); kept > 0) emit dataChanged(index(0, 0), index(kept - 1, kColumns - 1));
    return;
  }
  const int last = rowCount() - 1;
  // With no rows there is no valid index to announce; the basket is still remembered for the next
  // comparison.
  if (last < 0) {
    basket_ = std::move(basket);
    return;
  }
  if (icons) emit dataChanged(index(0, 0), index(last, kColumns - 1), {Qt::DecorationRole});
  if (basket != basket_) {
    basket_ = std::move(basket);
    emit dataChanged(index(0, CartColumn), index(last, CartColumn), {Qt::DisplayRole});
  }
  if (prices) emit dataChanged(index(0, PriceColumn), index(last, PriceColumn), {Qt::DisplayRole, kLabelRole});
}

QVariant ClassicCatalogueModel::data(const QModelIndex& index, int role) const {
  const auto row = static_cast<std::size_t>(index.row());
  // The row count dates from the last refresh while filtered and available are live, so a row may
  // already lie past either list; such a cell is empty.
  if (!index.isValid() || row >= state_->filtered.size() || state_->filtered[row] >= state_->available.size())
    return {};
  const Json& product = state_->filteredAt(row);
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return display(product, column);
    case Qt::DecorationRole:
      if (column == CartColumn) return cartIcon_;
      if (column == HistoryColumn) return historyIcon_;
      if (column == PicturesColumn) return picturesIcon_;
      return {};
    case Qt::ToolTipRole:
      if (column == CartColumn) return plain_text::toolTip(QStringLiteral("Ajouter ") + text(store_record::member(product, "name")));
      if (column == HistoryColumn) return QStringLiteral("Historique des ventes");
      return {};
    case Qt::TextAlignmentRole:
      if (column == StockColumn || column == CartColumn) return int(Qt::AlignCenter);
      if (column == PriceColumn) return int(Qt::AlignVCenter | Qt::AlignRight);
      return int(Qt::AlignVCenter | Qt::AlignLeft);
    case Qt::FontRole:
      if (column == PriceColumn) {
        // Only the pixel size is set; the delegate takes the rest from the view's font.
        QFont small;
        small.setPixelSize(kPricePixels);
        return small;
      }
      return {};
    case kLabelRole:
      return column == PriceColumn ? QVariant(label_) : QVariant();
    default:
      return {};
  }
}

ClassicCatalogueModel::Shown ClassicCatalogueModel::shownNow() const {
  const Json& available = state_->available;
  // The addresses and sizes catch a list replaced without its revision moving. An available that
  // is not an array gives a null address.
  return {state_->availableRevision, state_->filteredRevision, state_->filtered.data(), state_->filtered.size(),
          available.is_array() ? static_cast<const void*>(available.get_ptr<const Json::array_t*>()) : nullptr,
          available.size()};
}

QString ClassicCatalogueModel::display(const Json& product, int column) const {
  const Json& units = store_record::member(product, "units");
  switch (column) {
    case UnitColumn:
      return units.is_array() && !units.empty() ? text(store_record::member(units[0], "name")) : QString();
    case NameColumn:
      return text(store_record::member(product, "name"));
    case StockColumn:
      return windows_classic_sale::stockBadge(product);
    case CartColumn:
      return windows_classic_sale::cartBadge(state_->lines, store_record::member(product, "id"));
    case PriceColumn: {
      // The price reads the unit alone.
      BasketLine one;
      // Without a unit the line keeps its default one. The label leads the text and is also given
      // by kLabelRole, so that PriceCell can split it off.
      if (units.is_array() && !units.empty()) one.unit = units[0];
      return label_ + QString::fromStdString(business_api::quantity(one.price(currency_, rate_)));
    }
    default:
      return QString();
  }
}
