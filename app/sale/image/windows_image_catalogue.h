#pragma once
// The picture grid of the image layout: category chips, the sort choice and
// product cards; a tap puts one unit in the basket through the workspace and
// lights the card, the card's minus button takes one out.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QImage>
#include <QAbstractItemView>
#include <QObject>
#include <QString>
#include <QWidget>

#include "app/core/async_lock.h"
#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/sale/image/image_catalogue_sort.h"
#include "app/sale/image/image_catalogue_state.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVariantAnimation;
class ImageCatalogueModel;

// The card grid: cards are painted as they come into view, so only visible
// products ask for their pictures. Every card has the same cell, so where a
// card stands is arithmetic: a new search lays out nothing, where a list
// view would place each of 100,000 cards again.
class ImageProductGrid : public QAbstractItemView {
  Q_OBJECT
 public:
  ImageProductGrid(ImageCatalogueState* state, QWidget* parent = nullptr);
  // The cards: rows are places in *products; a new list or revision resets
  // the model, anything else only repaints what changed.
  void setProducts(std::shared_ptr<const Json> products, std::uint64_t revision, const std::vector<std::size_t>& rows,
                   const std::string& currency, const QString& label, double rate);
  int columnCount() const { return columns_; }
  // The product of the card at a row.
  const Json& productAt(int row) const;
  // The cards point into this list at this revision.
  bool reads(const std::shared_ptr<const Json>& products, std::uint64_t revision) const;
  // Where a card and its minus button are, for the product at a row.
  QRect cardRect(int row) const;
  static QRect minusRect(const QRect& card);

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  // Repaints the changed cards that are in view, found by arithmetic: the
  // item view's own way measures every changed card, all of them at a new
  // search.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void updateGeometries() override;
  QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

 private:
  void relayout();
  void updateLit();
  ImageCatalogueState* state_;
  ImageCatalogueModel* model_;
  int columns_ = 2;
  QSize cell_{180, 240};
  bool paintedLocked_ = false;
};

class ImageCatalogue : public QWidget {
  Q_OBJECT
 public:
  ImageCatalogue(BusinessApi api, QWidget* parent = nullptr);

  void setInput(ImageCatalogueInput input);
  const ImageCatalogueInput& input() const { return input_; }
  ImageCatalogueState& state() { return *state_; }
  ImageProductGrid* grid() const { return grid_; }

 private:
  void rebuild();
  void rebuildChips();
  // What is made of the available products once per list and revision, and
  // of the search result once per search, category and sort.
  void catalogueChanged();
  const std::vector<std::size_t>& shownRows();
  ImageCatalogueState* state_;
  ImageCatalogueInput input_;
  std::shared_ptr<const Json> madeFrom_;
  std::uint64_t madeRevision_ = 0;
  std::vector<int> categoryOf_;  // per product: its chip among chipValues_, -1 for none
  bool ordersMade_ = false;
  image_catalogue_sort::Orders orders_;  // every available product, in each order
  bool shownMade_ = false;
  std::vector<std::size_t> shownFrom_;
  QString shownCategory_;
  std::string shownSort_;
  std::vector<std::size_t> shown_;
  bool chipsStyled_ = false;
  QString styledCategory_;
  QWidget* chips_ = nullptr;
  QHBoxLayout* chipsLayout_ = nullptr;
  QComboBox* sort_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* empty_ = nullptr;
  ImageProductGrid* grid_ = nullptr;
  std::vector<QString> chipValues_;
};
