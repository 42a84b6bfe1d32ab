/*
 * Lays out the stock table by hand in one scrolling column: a top block, the rows, then a bottom
 * block. A change of the state leads to rebuild(), which copies it into the controls and takes the
 * list of rows to show. measure() then works out the heights, the start of each row and the scroll
 * range, and relayout() places pooled row widgets over the visible part. Scrolling runs relayout()
 * alone; resizing and showing run both. measure() has to come first whenever the rows or the width
 * change, because relayout() relies on offsets_. Clearing a row's "bound" property forces it to be
 * filled again.
 */
#include "app/stock/windows_stock_workspace.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include "app/stock/windows_stock_workspace_widgets.h"
#include "app/ui/shell_palette.h"
#include "app/ui/desktop_ui.h"

using namespace stock_table;

WindowsStockWorkspace::WindowsStockWorkspace(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("windowsStockWorkspace");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(40);
  state_ = new WindowsStockWorkspaceState(this);
  state_->scrollOffset = [this] { return verticalScrollBar()->value(); };
  // The state keeps this callback and the timer fires later, so the view is held through a pointer
  // that turns null when it is destroyed.
  QPointer<WindowsStockWorkspace> self(this);
  state_->restoreScroll = [self](int offset) {
    // After the next frame, within the range as it is then.
    QTimer::singleShot(0, self, [self, offset] {
      if (self) self->verticalScrollBar()->setValue(std::clamp(offset, 0, self->verticalScrollBar()->maximum()));
    });
  };
  // Both blocks must exist before the first rebuild(), which writes into their widgets without
  // testing them.
  top_ = buildTop();
  bottom_ = buildBottom();
  connect(state_, &WindowsStockWorkspaceState::changed, this, &WindowsStockWorkspace::rebuild);
  connect(state_, &WindowsStockWorkspaceState::thumbnailReady, this, &WindowsStockWorkspace::thumbnailReady);
  rebuild();
}

WindowsStockWorkspace::~WindowsStockWorkspace() = default;

// The whole view's width decides, its scroll bar included.
bool WindowsStockWorkspace::wide() const { return width() >= kWideFrom; }

// The sheet is set once on the top block and reaches the frames inside it that carry the stockCard
// property.
void WindowsStockWorkspace::restyleCards() {
  const QString css = QString("QFrame[stockCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 10px; }")
                          .arg(colour(shell_palette::surface(this)), colour(shell_palette::outline(this)));
  desktop_ui::setSheet(top_, css);
}

// A palette change can arrive before the constructor has built the top block; top_ is still null
// then and there is nothing to recolour.
void WindowsStockWorkspace::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Another appearance: the panels and the rows take its colours.
  if (event->type() == QEvent::PaletteChange && top_) rebuild();
}

void WindowsStockWorkspace::rebuild() {
  restyleCards();
  WindowsStockWorkspaceState& s = *state_;
  const auto& in = s.inputs();
  const QString kind = s.selectedKind();
  const bool products = kind == "products";
  // The badge label must stay a direct child of its BadgeButton, since the button is reached
  // through the label's parent.
  static_cast<BadgeButton*>(trashBadge_->parentWidget())->setBadge(s.trashBadge());
  statProducts_->setText(QString::number(s.productCount()));
  statLow_->setText(QString::number(s.lowCount()));
  statExpiry_->setText(QString::number(s.expiryCount()));
  static_cast<BadgeButton*>(tabProducts_)->setBadge(QString::number(s.productCount()));
  static_cast<BadgeButton*>(tabServices_)->setBadge(QString::number(s.serviceCount()));
  const QColor primary = shell_palette::primary(this);
  const QString marked = QString("QPushButton { border: none; border-bottom: 3px solid #0877BC; border-radius: 0; "
                                 "background: %1; font-weight: 600; }")
                             .arg(colour(QColor(primary.red(), primary.green(), primary.blue(), 30)));
  // The transparent border is as thick as the marked one, so the text does not shift when the tab
  // changes.
  const QString plain("QPushButton { border: none; border-bottom: 3px solid transparent; border-radius: 0; "
                      "background: transparent; font-weight: 600; }");
  static_cast<BadgeButton*>(tabProducts_)->setBase(products ? marked : plain);
  static_cast<BadgeButton*>(tabServices_)->setBase(products ? plain : marked);
  panelTitle_->setText(products ? "Catalogue des produits" : "Catalogue des services");
  panelHint_->setText(products ? "Articles, images, prix et quantités" : "Prestations, images et prix");
  if (search_->text() != s.search()) {
    // The field follows the state without handing the text back to it: a
    // second pass over the whole catalogue in the same frame.
    const QSignalBlocker quiet(search_);
    search_->setText(s.search());
  }
  // The list is refilled only when the categories differ. Its first entry carries an empty value
  // and stands for all of them.
  if (shownCategories_ != s.categories()) {
    shownCategories_ = s.categories();
    category_->clear();
    category_->addItem("Toutes les catégories", QString());
    for (const QString& c : shownCategories_) category_->addItem(c, c);
  }
  // findData() gives -1 for a value that is not in the list; max() turns that into the first
  // entry.
  category_->setCurrentIndex(std::max(0, category_->findData(s.shownCategory())));
  alert_->setCurrentIndex(std::max(0, alert_->findData(s.alert())));
  sort_->setCurrentIndex(std::max(0, sort_->findData(QString::fromStdString(s.sort()))));
  refresh_->setEnabled(!in.syncing);
  add_->setText(products ? "Ajouter un produit" : "Ajouter un service");
  showAll_->setText(s.showAll() ? "Par pages" : "Afficher tout");
  progress_->setVisible(in.loading || in.syncing);
  error_->setVisible(in.error.has_value());
  error_->setText(in.error.value_or(QString()));
  status_->setVisible(in.status.has_value());
  status_->setText(in.status.value_or(QString()));
  const std::size_t listed = s.filtered().size();
  count_->setText(QString::number(listed) + " résultat(s)");
  // These are positions in the state's product list, not copies of the products.
  rows_ = s.shownRows();
  empty_->setVisible(rows_.empty());
  paging_->setVisible(!s.showAll());
  const int page = s.shownPage(), pages = s.pageCount();
  pageText_->setText(QString("Page %1 / %2").arg(page + 1).arg(pages));
  previous_->setEnabled(page > 0);
  next_->setEnabled(page < pages - 1);
  // The same position may now hold other data, so each pooled row must be filled again even if its
  // position has not changed.
  for (StockRowWidget* row : pool_) row->setProperty("bound", false);
  // Laid out once shown (showEvent): a button asked its size before the view
  // is shown in its window keeps that size, narrower than the one it gives
  // once shown, and its text was cut.
  if (!isVisible()) return;
  measure();
  relayout();
}

// These heights must agree with StockRowWidget::place(). In the narrow layout, 8 is the gap above
// the second line and 36 its height: 20 for the price and 16 for the dollar price.
int WindowsStockWorkspace::rowHeight(std::size_t at) const {
  const int info = kNameHeight + kLineHeight * state_->infoLines(at);
  if (wideRows_) return std::max(85, info + 2 * kPad);
  return kPad + std::max(kThumb, info) + 8 + 36 + kPad;
}

void WindowsStockWorkspace::measure() {
  wideRows_ = wide();
  // The content is 24 px in from each side, as in relayout(): a 1920 px viewport gives 1800 - 48 =
  // 1752.
  const int width = std::min(viewport()->width(), kMaxWidth) - 48;
  // Visibility is settled before the heights are asked, because a layout gives no room to hidden
  // widgets.
  columns_->setVisible(wideRows_);
  statSpacer_->setVisible(this->width() >= 1100);
  top_->setFixedWidth(std::max(0, width));
  topHeight_ = top_->layout()->totalHeightForWidth(std::max(0, width));
  bottom_->setFixedWidth(std::max(0, width));
  bottomHeight_ = bottom_->layout()->totalHeightForWidth(std::max(0, width));
  // One entry more than there are rows, the last being the end of the list. Rows 85, 103 and 85
  // high give 0, 85, 188, 273, so a row's height is the difference of two neighbours.
  offsets_.resize(rows_.size() + 1);
  int y = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    offsets_[i] = y;
    y += rowHeight(rows_[i]);
  }
  offsets_[rows_.size()] = y;
  const int total = topHeight_ + y + bottomHeight_;
  verticalScrollBar()->setPageStep(viewport()->height());
  // A shorter range can move the scroll value and call scrollContentsBy() at once, so the offsets
  // and block heights must already be filled in.
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

// Places everything from the current scroll value, so it can run any number of times with the same
// result. laying_ stops a call made from inside the layout from starting a second one.
void WindowsStockWorkspace::relayout() {
  if (laying_) return;
  laying_ = true;
  const int offset = verticalScrollBar()->value();
  const int vw = viewport()->width(), vh = viewport()->height();
  const int width = std::min(vw, kMaxWidth) - 48;
  // Centres the column: a 2000 px viewport gives (2000 - 1800) / 2 + 24 = 124.
  const int x = (vw - std::min(vw, kMaxWidth)) / 2 + 24;
  top_->setGeometry(x, -offset, width, topHeight_);
  const int rowsTop = topHeight_ - offset;
  const int rowsHeight = offsets_.empty() ? 0 : offsets_.back();
  bottom_->setGeometry(x, rowsTop + rowsHeight, width, bottomHeight_);
  // The rows inside the view.
  std::size_t first = 0, last = 0;
  if (!rows_.empty()) {
    const int from = std::max(0, -rowsTop);
    const int to = std::max(0, vh - rowsTop);
    // Finds the first row starting below the top edge, then steps back to the one that crosses it.
    // With starts 0, 85 and 188 and a view from 100 to 188, upper_bound gives 2, so first is 1;
    // lower_bound gives 2 for last, leaving out the row that starts exactly at the bottom edge.
    first = static_cast<std::size_t>(std::upper_bound(offsets_.begin(), offsets_.end() - 1, from) - offsets_.begin());
    first = first > 0 ? first - 1 : 0;
    last = static_cast<std::size_t>(std::lower_bound(offsets_.begin(), offsets_.end() - 1, to) - offsets_.begin());
    last = std::min(last, rows_.size());
  }
  const std::size_t needed = last > first ? last - first : 0;
  // The pool only grows. Rows not needed now are hidden and kept for a taller view or shorter
  // rows.
  while (pool_.size() < needed) {
    auto* row = new StockRowWidget(state_, viewport());
    pool_.push_back(row);
  }
  const Json& products = state_->products();
  for (std::size_t i = 0; i < pool_.size(); ++i) {
    StockRowWidget* row = pool_[i];
    if (i >= needed) {
      row->hide();
      continue;
    }
    const std::size_t slot = first + i;
    const std::size_t at = rows_[slot];
    const int h = offsets_[slot + 1] - offsets_[slot];
    // The geometry comes before bind(), because place() reads the row's width.
    row->setGeometry(x, rowsTop + offsets_[slot], width, h);
    // A row keeps its contents while it shows the same product.
    if (!row->property("bound").toBool() || row->position() != at || row->property("wide").toBool() != wideRows_) {
      row->bind(at, products[at], wideRows_, h);
      row->setProperty("bound", true);
      row->setProperty("wide", wideRows_);
    }
    row->show();
  }
  laying_ = false;
}

// isHidden() tells whether the row itself was hidden, so rows still count when the window is not
// on screen.
std::vector<StockRowWidget*> WindowsStockWorkspace::shownRowWidgets() const {
  std::vector<StockRowWidget*> out;
  for (StockRowWidget* row : pool_)
    if (!row->isHidden()) out.push_back(row);
  std::sort(out.begin(), out.end(), [](StockRowWidget* a, StockRowWidget* b) { return a->y() < b->y(); });
  return out;
}

// The picture is matched by key, not by position, so rows sharing one key are all redrawn.
void WindowsStockWorkspace::thumbnailReady(const QString& key) {
  const std::string k = key.toStdString();
  for (StockRowWidget* row : pool_) {
    if (!row->isHidden() && row->thumbnailKey() == k) row->showThumbnail();
  }
}

// The parts of a row are placed only when it is bound, so a new width has to bind the rows again.
void WindowsStockWorkspace::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  for (StockRowWidget* row : pool_) row->setProperty("bound", false);
  measure();
  relayout();
}

// Completes the rebuild() calls that stopped early because the view was hidden.
void WindowsStockWorkspace::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // What changed while hidden is laid out now.
  for (StockRowWidget* row : pool_) row->setProperty("bound", false);
  measure();
  relayout();
}

// The deltas are not needed, as relayout() reads the scroll bar's value.
void WindowsStockWorkspace::scrollContentsBy(int, int) { relayout(); }

// The viewport can change size by itself, so its own resize also measures and places the rows.
bool WindowsStockWorkspace::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) {
    for (StockRowWidget* row : pool_) row->setProperty("bound", false);
    measure();
    relayout();
  }
  return QAbstractScrollArea::viewportEvent(event);
}
