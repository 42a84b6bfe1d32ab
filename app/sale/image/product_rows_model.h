#pragma once
// The rows of a product list shown from the sale page's catalogue: positions
// into a shared list, so a new search or a new catalogue never copies products.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractListModel>

#include "embedding/json.h"

class ProductRowsModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  const Json& product(int row) const { return (*products)[rows[static_cast<std::size_t>(row)]]; }
  // Shows these rows. Another list or revision resets the model; a new
  // search over the same list tells the view only which rows left or came
  // and that the rows kept changed, so the view keeps its place and lays out
  // nothing it need not (a reset per keystroke would).
  void show(std::shared_ptr<const Json> source, std::uint64_t version, const std::vector<std::size_t>& list) {
    if (source != products || version != revision) {
      reset(std::move(source), version, list);
      return;
    }
    if (list == rows) return;
    const int before = static_cast<int>(rows.size()), after = static_cast<int>(list.size());
    if (after < before) {
      beginRemoveRows(QModelIndex(), after, before - 1);
      rows = list;
      endRemoveRows();
    } else if (after > before) {
      beginInsertRows(QModelIndex(), before, after - 1);
      rows = list;
      endInsertRows();
    } else {
      rows = list;
    }
    if (const int kept = std::min(before, after); kept > 0) Q_EMIT dataChanged(index(0), index(kept - 1));
  }
  void reset(std::shared_ptr<const Json> source, std::uint64_t version, const std::vector<std::size_t>& list) {
    beginResetModel();
    products = std::move(source);
    revision = version;
    rows = list;
    endResetModel();
  }

  std::shared_ptr<const Json> products = std::make_shared<const Json>(Json::array());
  std::uint64_t revision = 0;
  std::vector<std::size_t> rows;
};
