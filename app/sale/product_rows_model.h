#pragma once
// The rows of a product list shown from the sale page's catalogue: positions
// into a shared list, so a new search or a new catalogue never copies products.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractListModel>

#include "app/core/json.h"

class ProductRowsModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  const Json& product(int row) const { return (*products)[rows[static_cast<std::size_t>(row)]]; }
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
