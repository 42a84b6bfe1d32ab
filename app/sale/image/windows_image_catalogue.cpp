/*
 * Shows products as picture cards under a row of category chips and a sort box. Input enters
 * through setInput; rebuild filters and orders it into row numbers, places in the shared product
 * list, and the grid finds and paints each card by arithmetic. One state object is shared by the
 * view, the grid and the card painter: it holds the lock, the chosen card, the pictures and the
 * light, and its signals lead back to a rebuild or a repaint. A click goes from the grid to
 * select, which waits its turn, awaits the callback and then announces the change. Row numbers
 * mean something only beside the list and revision they were made from, so these travel together.
 */
#include "app/sale/image/windows_image_catalogue.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QAbstractListModel>
#include <QHash>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/image/image_catalogue_sort.h"
#include "app/sale/image/image_tile.h"
#include "app/sale/image/product_light_painter.h"
#include "app/sale/image/product_rows_model.h"
#include "app/sale/sale_icons.h"
#include "app/ui/plain_text.h"

namespace {

// The chips' row. It is laid out at its own size, never the strip's: the
// application's "min-width" rule gives every button an explicit minimum,
// and a layout squeezes a button down to that (cutting its name) whenever its
// container is narrower than the row. What does not fit scrolls sideways,
// by the wheel or a thin bar whose room is kept under the chips.
class ChipStrip : public QScrollArea {
 public:
  ChipStrip() {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fixed vertical policy makes the layout take the height from sizeHint, which is why a
    // change of the chips has to call updateGeometry.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QScrollBar:horizontal { height: 6px; }"));
  }
  QSize sizeHint() const override {
    // The bar's height is added whether or not the bar is showing, so the strip does not change
    // height when it appears. Without a widget the row counts as 0.
    const int row = widget() ? widget()->sizeHint().height() : 0;
    return {QScrollArea::sizeHint().width(), row + horizontalScrollBar()->sizeHint().height()};
  }
  // A minimum width of 0 lets the window become narrower than the chips; the row then scrolls
  // instead of holding the window open.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::Resize) updateGeometry();  // the height follows the chips
    return QScrollArea::eventFilter(watched, event);
  }
  void wheelEvent(QWheelEvent* event) override {
    // A plain wheel turns vertically: here it moves the row sideways, as it
    // does over the bar itself.
    QCoreApplication::sendEvent(horizontalScrollBar(), event);
  }
};

constexpr int kCardHeight = 230;
// The gap belongs to the cell, on its right and bottom: a cell is 230 + 10 = 240 high. Painting,
// hit testing and cardRect each take it off again.
constexpr int kGap = 10;
constexpr int kMargin = 8;
// One value for the whole process, not per state: setting it affects every catalogue from its next
// selection on.
bool gReducedAnimations = false;

using store_record::member;

// A missing, non-array or empty "units" gives false. cardPrice relies on this before it takes the
// front unit, and a click on a card without a unit selects nothing.
bool hasUnit(const Json& product) {
  const Json units = member(product, "units");
  return units.is_array() && !units.empty();
}

}  // namespace

// ---------------------------------------------------------------------------
// State

ImageCatalogueState::ImageCatalogueState(BusinessApi api, QObject* parent) : QObject(parent), api_(std::move(api)) {}

void ImageCatalogueState::setReducedAnimations(bool reduced) { gReducedAnimations = reduced; }
bool ImageCatalogueState::reducedAnimations() { return gReducedAnimations; }

// Returns each non-empty category once, sorted by its search key but spelled as in the product.
// The place in this result becomes the chip number in catalogueChanged.
std::vector<QString> ImageCatalogueState::categories(const Json& available) {
  std::vector<std::pair<std::string, QString>> keyed;
  std::set<QString> seen;
  if (available.is_array()) {
    for (const Json& p : available) {
      const QString category = QString::fromStdString(catalog_cache::textOf(member(p, "category")));
      // The second part of insert's result is false for a category already seen, so the first
      // occurrence is kept and later ones are skipped.
      if (category.isEmpty() || !seen.insert(category).second) continue;
      keyed.emplace_back(catalog_cache::searchKey(category.toStdString()), category);
    }
  }
  // Two spellings may share one search key; the stable sort then keeps them in the order the
  // products brought them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return QString::fromStdString(a.first) < QString::fromStdString(b.first);
  });
  std::vector<QString> out;
  for (auto& [key, category] : keyed) out.push_back(category);
  return out;
}

int ImageCatalogueState::columns(int availableWidth) {
  // One column per full 180 pixels, held between 2 and 6: 1000 gives 5, 300 gives 1 and is raised
  // to 2, 2000 gives 11 and is cut to 6.
  return std::clamp(availableWidth / 180, 2, 6);
}

// The price is that of a basket line holding one of the product's first unit, so the card follows
// the same calculation as the basket. A product without units shows 0.
double ImageCatalogueState::cardPrice(const Json& product, const std::string& currency, double rate) {
  if (!hasUnit(product)) return 0;
  BasketLine line;
  line.product = product;
  line.unit = member(product, "units").front();
  line.quantity = 1;
  return line.price(currency, rate);
}

std::string ImageCatalogueState::idText(const Json& product) { return catalog_cache::textOf(member(product, "id")); }

// The revision is part of the key, so an edited product asks for its picture anew: id 12 at
// revision 3 is "12:3", and revision 4 gets a slot of its own.
std::string ImageCatalogueState::pictureKey(const Json& product) {
  return idText(product) + ":" + catalog_cache::textOf(member(product, "revision"));
}

// Called while painting, so it returns at once. The slot may still be empty; fetch fills that same
// shared object later and pictureReady triggers the repaint that shows it.
std::shared_ptr<ImageCatalogueState::Picture> ImageCatalogueState::picture(const Json& product) {
  const std::string key = pictureKey(product);
  auto it = images_.find(key);
  if (it != images_.end()) return it->second;
  auto slot = std::make_shared<Picture>();
  // The slot is stored before the request starts, so repaints during the loading find it and do
  // not send a second request.
  images_.emplace(key, slot);
  fetch(key, product, slot);
  return slot;
}

// The parameters are taken by value because the coroutine goes on after picture has returned, when
// references to the caller's product or key could be dangling.
QCoro::Task<void> ImageCatalogueState::fetch(std::string key, Json product, std::shared_ptr<Picture> slot) {
  // The state can be destroyed during the wait. The guard tells whether it still exists; the slot
  // is shared and can be filled either way.
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  Json params = Json::object();
  params["product_id"] = member(product, "id");
  params["revision"] = member(product, "revision");
  // Stays null when the call throws or the reply has no images, and a null image is what makes the
  // card draw its placeholder. Of several images the first is used.
  QImage image;
  try {
    const Json reply = co_await api.call("sale_product_images", params);
    const Json list = member(reply, "images");
    if (list.is_array() && !list.empty()) image = image_tile::decode(member(list.front(), "data"));
  } catch (...) {
    // A failed picture shows the placeholder; it is not asked again.
  }
  // Set after success and failure alike, and before the signal, so whoever reacts to pictureReady
  // finds the slot complete.
  slot->finished = true;
  slot->image = image;
  if (guard) Q_EMIT guard->pictureReady(QString::fromStdString(key));
}

// Made at the first need and then reused, with this state as its parent. Its value runs evenly
// from 0 to 1 in four seconds.
QVariantAnimation* ImageCatalogueState::light() {
  if (!light_) {
    light_ = new QVariantAnimation(this);
    light_->setStartValue(0.0);
    light_->setEndValue(1.0);
    light_->setDuration(4000);
    light_->setEasingCurve(QEasingCurve::Linear);
    connect(light_, &QVariantAnimation::valueChanged, this, &ImageCatalogueState::lightTick);
    // The end needs a tick of its own: by then the animation no longer runs, lightProgress gives
    // nothing, and this last repaint wipes the light off the card.
    connect(light_, &QVariantAnimation::finished, this, &ImageCatalogueState::lightTick);
  }
  return light_;
}

// Empty both before the first selection and after the light has run out; the card then keeps its
// blue outline but gets no light.
std::optional<double> ImageCatalogueState::lightProgress() const {
  if (!light_ || light_->state() != QAbstractAnimation::Running) return std::nullopt;
  return light_->currentValue().toDouble();
}

// Runs one selection at a time: quick clicks queue up at the lock, so each callback has completed
// before the next one begins.
QCoro::Task<void> ImageCatalogueState::select(Json product) {
  auto guard = receiverGuard(this);
  AsyncLock selecting = selecting_;  // shares the queue, outlives the state if need be
  AsyncLock::Guard turn = co_await selecting.acquire("select");
  // Checked after the wait, not before it: while earlier selections ran, the state may have been
  // destroyed, locked or left without a callback.
  if (!guard || guard->locked || !guard->onSelect) co_return;
  // The local copy keeps the callable alive across the wait, even if onSelect is replaced or the
  // state is destroyed meanwhile.
  auto onSelectCopy = guard->onSelect;
  // A failure completes this turn (the guard releases) and goes on to the caller.
  const bool added = co_await onSelectCopy(product);
  // A refused product leaves the former card chosen. The guard is tested again because the
  // callback was another wait.
  if (!added || !guard) co_return;
  // Set before the animation starts and before changed goes out, since the repaints they cause
  // compare each card with this id.
  chosenId = idText(product);
  if (!gReducedAnimations) {
    QVariantAnimation* animation = light();
    // start does nothing on a running animation, so stop comes first; a second selection within
    // four seconds then begins its light at 0 again.
    animation->stop();
    animation->start();
  }
  Q_EMIT changed();
}

// ---------------------------------------------------------------------------
// Model and card painting

class ImageCatalogueModel : public ProductRowsModel {
 public:
  using ProductRowsModel::ProductRowsModel;
  // Serves just the tooltip and the accessible text. The card painter takes the product straight
  // from the model, so other roles return an empty value.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Json& p = product(index.row());
    if (role == Qt::ToolTipRole) return plain_text::toolTip(QString::fromStdString(catalog_cache::textOf(member(p, "name"))));
    if (role == Qt::AccessibleTextRole) return QStringLiteral("image-product-") + QString::fromStdString(ImageCatalogueState::idText(p));
    return {};
  }
  // These values are written by the grid and read by the card painter. Writing them emits no
  // signal, so the writer has to ask for the repaint itself.
  std::string currency = "base";
  QString label;
  double rate = 1.0;
  int cellWidth = 180;
};

namespace {

// Paints a whole card from the product at the row, with the lock, the chosen id and the light
// taken from the state. Painting also has an effect: it requests the picture of a card drawn for
// the first time.
class CardDelegate : public QStyledItemDelegate {
 public:
  CardDelegate(ImageCatalogueState* state, ImageCatalogueModel* model, QObject* parent)
      : QStyledItemDelegate(parent), state_(state), model_(model) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Json& p = model_->product(index.row());
    // Must match cardRect in the grid, or clicks would be tested against another area than the one
    // drawn.
    const QRect card = option.rect.adjusted(0, 0, -kGap, -kGap);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool lit = state_->chosenId && *state_->chosenId == ImageCatalogueState::idText(p);
    painter->setPen(QPen(lit ? QColor(0x60, 0xa5, 0xfa) : QColor(0xe2, 0xe8, 0xf0), lit ? 2.0 : 1.0));
    painter->setBrush(Qt::white);
    // Moving the edge in by half a pixel puts a one-pixel outline on pixel centres; on whole
    // coordinates antialiasing would smear it over two pixels.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    // Minus button and price.
    const QRect minus = ImageProductGrid::minusRect(card);
    painter->setPen(Qt::NoPen);
    painter->setBrush(state_->locked ? QColor(0xf1, 0xf5, 0xf9) : QColor(0xfe, 0xe2, 0xe2));
    painter->drawEllipse(minus);
    sale_icons::icon(QStringLiteral("remove"), state_->locked ? QColor(0xcb, 0xd5, 0xe1) : QColor(0xdc, 0x26, 0x26), 16)
        .paint(painter, minus.adjusted(6, 6, -6, -6));
    const QString price = QString::fromStdString(
        business_api::amount(Json(ImageCatalogueState::cardPrice(p, model_->currency, model_->rate))));
    QFont big = option.font;
    big.setPixelSize(18);
    big.setBold(true);
    QFont small = option.font;
    small.setPixelSize(11);
    // Runs from 6 pixels right of the minus button to 10 before the card's edge. On a card 170
    // wide the button ends at 35, so the box starts at 41 and is 118 wide.
    const QRect priceBox(minus.right() + 6, card.top() + 8, card.right() - 10 - minus.right() - 6, 28);
    const QString label = QStringLiteral(" ") + model_->label;
    const int needed = QFontMetrics(big).horizontalAdvance(price) + QFontMetrics(small).horizontalAdvance(label);
    // Price and label shrink by the same factor when they are too wide together. With 118 pixels
    // for a needed 236 the scale is 0.5: the price goes from 18 to 9, and the label from 11 to 5,
    // which the lower limit lifts to 7.
    const double scale = needed > priceBox.width() && needed > 0 ? double(priceBox.width()) / needed : 1.0;
    if (scale < 1.0) {
      big.setPixelSize(std::max(8, int(18 * scale)));
      small.setPixelSize(std::max(7, int(11 * scale)));
    }
    // Measured again because the font may just have shrunk. The label takes this width at the
    // right end and the price is aligned against its left side.
    const int labelWidth = QFontMetrics(small).horizontalAdvance(label);
    painter->setFont(small);
    painter->setPen(QColor(0x94, 0xa3, 0xb8));
    painter->drawText(QRect(priceBox.right() - labelWidth, priceBox.top(), labelWidth, priceBox.height()),
                      Qt::AlignRight | Qt::AlignVCenter, label);
    painter->setFont(big);
    painter->setPen(QColor(0x1d, 0x4e, 0xd8));
    painter->drawText(QRect(priceBox.left(), priceBox.top(), priceBox.width() - labelWidth, priceBox.height()),
                      Qt::AlignRight | Qt::AlignVCenter, price);

    // Stock row and name from the bottom up; the picture takes what is left.
    const QRect stockRow(card.left() + 10, card.bottom() - 30, card.width() - 20, 24);
    const QRect nameBox(card.left() + 10, stockRow.top() - 4 - 36, card.width() - 20, 36);
    // On a card 230 high with its top at 0, the button ends at 35 and the name starts at 159. The
    // picture box starts at 39 and is 159 - 35 - 8 = 116 high, which leaves 4 pixels free above
    // and below.
    const QRect pictureBox(card.left() + 8, minus.bottom() + 4, card.width() - 16, nameBox.top() - minus.bottom() - 8);
    auto pictureSlot = state_->picture(p);
    if (!pictureSlot->image.isNull()) {
      // A band 88 high, centred in the picture box. The picture is scaled into it with its
      // proportions kept, so it can be smaller than the band and is centred once more when drawn.
      const QRect box(pictureBox.left(), pictureBox.center().y() - 44, pictureBox.width(), 88);
      const QImage scaled = pictureSlot->image.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      painter->drawImage(QPoint(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2), scaled);
    } else {
      const QRect tile(pictureBox.center().x() - 40, pictureBox.center().y() - 40, 80, 80);
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor(0xf1, 0xf5, 0xf9));
      painter->drawRoundedRect(tile, 14, 14);
      sale_icons::icon(QStringLiteral("object_3d"), QColor(0x94, 0xa3, 0xb8), 36).paint(painter, tile.adjusted(22, 22, -22, -22));
    }

    QFont nameFont = option.font;
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::DemiBold);
    painter->setFont(nameFont);
    painter->setPen(QColor(0x1f, 0x29, 0x37));
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      twoLines(QString::fromStdString(catalog_cache::textOf(member(p, "name"))), nameFont, nameBox.width()));

    painter->setPen(QPen(QColor(0xe2, 0xe8, 0xf0), 1));
    painter->drawLine(stockRow.topLeft(), stockRow.topRight());
    QFont stockFont = option.font;
    stockFont.setPixelSize(11);
    painter->setFont(stockFont);
    painter->setPen(QColor(0x64, 0x74, 0x8b));
    painter->drawText(stockRow, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Stock disponible"));
    // "quantity" stands in when "stock" is missing or null. A stock of 0 is not null and is shown
    // as a number; the dash appears when both are absent.
    const Json stock = member(p, "stock").is_null() ? member(p, "quantity") : member(p, "stock");
    stockFont.setBold(true);
    painter->setFont(stockFont);
    painter->setPen(QColor(0x1f, 0x29, 0x37));
    painter->drawText(stockRow, Qt::AlignRight | Qt::AlignVCenter,
                      stock.is_null() ? QStringLiteral("—") : QString::fromStdString(business_api::quantity(stock)));

    // Drawn last so that the light lies over the finished card. The chosen card gets it just while
    // the animation runs.
    if (lit) {
      if (auto progress = state_->lightProgress()) ProductLightPainter(*progress).paint(painter, card);
    }
    painter->restore();
  }

  // Each card fills its grid cell: the column width decides its width.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {model_->cellWidth, kCardHeight + kGap};
  }

 private:
  // The name on at most two lines: the first as it wraps, the rest cut
  // with an ellipsis.
  static QString twoLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    // An empty text yields no line at all; it is returned as it is.
    if (!first.isValid()) {
      layout.endLayout();
      return text;
    }
    first.setLineWidth(width);
    // The number of characters the first line took. If that is the whole text, no second line is
    // needed and the name goes back unchanged.
    const int rest = first.textStart() + first.textLength();
    layout.endLayout();
    if (rest >= text.size()) return text;
    // The explicit line break fixes the wrap found here, and the remainder is shortened to the
    // same width, so the painted text does not run into a third line. Trimming removes the blank
    // left at the break.
    return text.left(rest).trimmed() + u'\n' +
           QFontMetrics(font).elidedText(text.mid(rest).trimmed(), Qt::ElideRight, width);
  }

  ImageCatalogueState* state_;
  ImageCatalogueModel* model_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Grid

ImageProductGrid::ImageProductGrid(ImageCatalogueState* state, QWidget* parent)
    : QAbstractItemView(parent), state_(state), model_(new ImageCatalogueModel(this)) {
  setObjectName(QStringLiteral("image-product-grid"));
  setModel(model_);
  setItemDelegate(new CardDelegate(state_, model_, this));
  // The view's own selection is not used: the chosen card is the state's chosenId, set once the
  // callback has accepted the product.
  setSelectionMode(QAbstractItemView::NoSelection);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Margins at the left and top only; at the right and bottom the gap inside each cell does the
  // spacing.
  setViewportMargins(kMargin, kMargin, 0, 0);
  setStyleSheet(QStringLiteral("QAbstractItemView { background: transparent; }"));
  // Rows that come or go change only the height to scroll.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model_, signal, this, [this] {
      updateGeometries();
      viewport()->update();
    });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    updateGeometries();
    viewport()->update();
  });
  // The viewport as context ends the connection with it, so the lambda cannot run once the
  // viewport is gone.
  connect(state_, &ImageCatalogueState::pictureReady, viewport(), [this] { viewport()->update(); });
  connect(state_, &ImageCatalogueState::changed, viewport(), [this] { viewport()->update(); });
  connect(state_, &ImageCatalogueState::lightTick, viewport(), [this] { updateLit(); });
}

int ImageProductGrid::verticalOffset() const { return verticalScrollBar()->value(); }

// Cards run left to right in rows of columns_ cells from the top left.
QRect ImageProductGrid::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model_ || columns_ < 1) return {};
  const int row = index.row();
  return {(row % columns_) * cell_.width(), (row / columns_) * cell_.height() - verticalOffset(), cell_.width(),
          cell_.height()};
}

QModelIndex ImageProductGrid::indexAt(const QPoint& point) const {
  if (point.x() < 0 || columns_ < 1 || cell_.width() < 1 || cell_.height() < 1) return {};
  const int column = point.x() / cell_.width();
  const int y = point.y() + verticalOffset();
  // Division leaves a strip right of the last column. Without this test a point there would count
  // as the first card of the next line.
  if (column >= columns_ || y < 0) return {};
  const int row = (y / cell_.height()) * columns_ + column;
  return row < model_->rowCount() ? model_->index(row) : QModelIndex();
}

void ImageProductGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const QRect rect = visualRect(index);
  // An invalid index has an empty rectangle, and the page stays where it is.
  if (rect.isEmpty()) return;
  QScrollBar* bar = verticalScrollBar();
  const int height = viewport()->height();
  if (hint == PositionAtTop || (hint == EnsureVisible && rect.top() < 0))
    bar->setValue(bar->value() + rect.top());
  else if (hint == PositionAtBottom || (hint == EnsureVisible && rect.bottom() > height))
    bar->setValue(bar->value() + rect.bottom() - height + 1);
  else if (hint == PositionAtCenter)
    bar->setValue(bar->value() + rect.center().y() - height / 2);
}

void ImageProductGrid::updateGeometries() {
  const int rows = model_->rowCount();
  // Rounds up so that a partly filled last line counts: 7 cards in 3 columns make (7 + 2) / 3 = 3
  // lines.
  const int lines = columns_ > 0 ? (rows + columns_ - 1) / columns_ : 0;
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(std::max(1, cell_.height() / 4));
  bar->setPageStep(viewport()->height());
  // The range is what does not fit: 3 lines of 240 in a view of 500 leave 720 - 500 = 220 to
  // scroll. A short list gives 0, not a negative range.
  bar->setRange(0, std::max(0, lines * cell_.height() - viewport()->height()));
  horizontalScrollBar()->setRange(0, 0);
  QAbstractItemView::updateGeometries();
}

// The viewport also changes size alone, when the scroll bar comes or goes.
bool ImageProductGrid::viewportEvent(QEvent* event) {
  const bool handled = QAbstractItemView::viewportEvent(event);
  if (event->type() == QEvent::Resize) relayout();
  return handled;
}

void ImageProductGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&) {
  if (!topLeft.isValid() || !bottomRight.isValid() || columns_ < 1 || cell_.height() < 1) return;
  const int top = verticalOffset();
  const int firstLine = std::max(topLeft.row() / columns_, top / cell_.height());
  const int lastLine = std::min(bottomRight.row() / columns_, (top + viewport()->height()) / cell_.height());
  // Happens when the change lies wholly above or below the view.
  if (firstLine > lastLine) return;
  viewport()->update(
      QRect(0, firstLine * cell_.height() - top, viewport()->width(), (lastLine - firstLine + 1) * cell_.height()));
}

void ImageProductGrid::paintEvent(QPaintEvent* event) {
  const int rows = model_->rowCount();
  if (rows == 0 || columns_ < 1 || cell_.height() < 1) return;
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QRect area = event->rect();
  const int top = verticalOffset();
  // Just the lines touching the area to repaint are visited. This also limits the picture
  // requests, because painting a card asks for its picture.
  const int firstLine = std::max(0, (top + area.top()) / cell_.height());
  const int lastLine = (top + area.bottom()) / cell_.height();
  for (int line = firstLine; line <= lastLine; ++line) {
    for (int column = 0; column < columns_; ++column) {
      const int row = line * columns_ + column;
      // Rows grow along both loops, so the first one past the end finishes the painting; the last
      // line may be partly filled.
      if (row >= rows) return;
      const QModelIndex index = model_->index(row);
      option.rect = visualRect(index);
      if (!option.rect.intersects(area)) continue;
      itemDelegate()->paint(&painter, option, index);
    }
  }
}

const Json& ImageProductGrid::productAt(int row) const { return model_->product(row); }

// Compares the pointer, not the contents: an equal list in another object counts as a different
// one.
bool ImageProductGrid::reads(const std::shared_ptr<const Json>& products, std::uint64_t revision) const {
  return model_->products == products && model_->revision == revision;
}

// Only the cards in view can be lit on screen: a tick of the light looks at
// those, not at the whole list.
void ImageProductGrid::updateLit() {
  if (!state_->chosenId || model_->rowCount() == 0) return;
  // The cards run in rows from the top: the first one in view by halving.
  int first = 0, after = model_->rowCount();
  // Halving works because the bottoms of the cards do not go up as rows increase. Rows before
  // first are above the view, and the card at after, if there is one, is not. For 100,000 cards
  // this takes about 17 steps.
  while (first < after) {
    const int middle = first + (after - first) / 2;
    if (visualRect(model_->index(middle)).bottom() < 0)
      first = middle + 1;
    else
      after = middle;
  }
  for (int row = first; row < model_->rowCount(); ++row) {
    const QRect rect = visualRect(model_->index(row));
    // Later rows stand at least as low, so nothing after this one can be in view.
    if (rect.top() > viewport()->height()) break;
    if (rect.bottom() >= 0 && ImageCatalogueState::idText(model_->product(row)) == *state_->chosenId)
      viewport()->update(rect);
  }
}

void ImageProductGrid::setProducts(std::shared_ptr<const Json> products, std::uint64_t revision,
                                   const std::vector<std::size_t>& rows, const std::string& currency,
                                   const QString& label, double rate) {
  // Compared before the new values are stored. The lock is included because it changes the colour
  // of the minus button without changing any product.
  bool repaint = model_->currency != currency || model_->label != label || model_->rate != rate ||
                 paintedLocked_ != state_->locked;
  model_->currency = currency;
  model_->label = label;
  model_->rate = rate;
  paintedLocked_ = state_->locked;
  if (model_->products != products || model_->revision != revision || model_->rows != rows) {
    // Read before the model is replaced, since the reset recomputes the scroll range and can pull
    // the bar to a smaller value.
    const int scroll = verticalScrollBar()->value();
    model_->show(std::move(products), revision, rows);
    // Has to come before the bar is set back: the bar cuts a value to its range, and relayout
    // computes the range for the new number of cards.
    relayout();
    verticalScrollBar()->setValue(scroll);  // the page keeps its place across rebuilds
    repaint = true;
  }
  if (repaint) viewport()->update();
}

void ImageProductGrid::relayout() {
  const int available = std::max(0, viewport()->width() - kMargin);
  columns_ = ImageCatalogueState::columns(available);
  // With a viewport of 760, available is 752 and gives 4 columns; each is (752 - 8 + 10) / 4 = 188
  // wide, of which 178 is card. The 10 is added because the last cell also contains a gap.
  const int width = std::max(1, (available - kMargin + kGap) / columns_);
  model_->cellWidth = width;
  // Columns and cell must both be set before updateGeometries, which derives the scroll range from
  // them.
  cell_ = QSize(width, kCardHeight + kGap);
  updateGeometries();
  viewport()->update();
}

void ImageProductGrid::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  relayout();
}

QRect ImageProductGrid::cardRect(int row) const {
  return visualRect(model_->index(row)).adjusted(0, 0, -kGap, -kGap);
}

// Shared by painting and hit testing, so the circle drawn and the area that reacts stay the same.
QRect ImageProductGrid::minusRect(const QRect& card) { return {card.left() + 8, card.top() + 8, 28, 28}; }

void ImageProductGrid::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractItemView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  // A copy, because the callbacks below may replace the list that the model's product belongs to.
  const Json product = model_->product(index.row());
  const QRect card = cardRect(index.row());
  if (!card.contains(event->position().toPoint())) return;
  // The lock stops removing as well as selecting. select tests it once more, for clicks that had
  // to wait in the queue.
  if (state_->locked) return;
  // Tested before the unit check, so the minus button also works for a product without units,
  // which cannot be selected.
  if (minusRect(card).contains(event->position().toPoint())) {
    if (state_->onRemove) state_->onRemove(product);
    return;
  }
  if (!hasUnit(product)) return;
  state_->select(product);
}

// ---------------------------------------------------------------------------
// The view

ImageCatalogue::ImageCatalogue(BusinessApi api, QWidget* parent)
    : QWidget(parent), state_(new ImageCatalogueState(std::move(api), this)) {
  setObjectName(QStringLiteral("image-catalogue"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  auto* top = new QHBoxLayout;
  auto* strip = new ChipStrip;
  strip->setObjectName(QStringLiteral("image-category-chips"));
  chips_ = new QWidget;
  chipsLayout_ = new QHBoxLayout(chips_);
  chipsLayout_->setContentsMargins(0, 2, 0, 2);
  chipsLayout_->setSpacing(6);
  // Keeps the chips' widget at its layout's own size. When chips are added or removed it resizes
  // itself, and that resize is what the strip listens for.
  chipsLayout_->setSizeConstraint(QLayout::SetFixedSize);
  strip->setWidget(chips_);
  top->addWidget(strip, 1);
  sort_ = new QComboBox;
  sort_->setObjectName(QStringLiteral("image-catalogue-sort"));
  sort_->addItem(sale_icons::icon(QStringLiteral("sort"), QColor(0x47, 0x55, 0x69), 16), QStringLiteral("Plus récents"), "newest");
  sort_->addItem(sale_icons::icon(QStringLiteral("sort"), QColor(0x47, 0x55, 0x69), 16), QStringLiteral("Nom A–Z"), "name_asc");
  sort_->addItem(sale_icons::icon(QStringLiteral("sort"), QColor(0x47, 0x55, 0x69), 16), QStringLiteral("Nom Z–A"), "name_desc");
  // activated comes from a choice by the user, not from setCurrentIndex, so rebuild can set the
  // box without being called again from here.
  connect(sort_, &QComboBox::activated, this, [this](int index) {
    state_->sort = sort_->itemData(index).toString().toStdString();
    rebuild();
  });
  top->addWidget(sort_);
  layout->addLayout(top);

  // The spinner has to be the first page, as rebuild shows it by index 0; the other pages are
  // found by their widget.
  body_ = new QStackedWidget;
  auto* spinner = new QWidget;
  auto* spinnerLayout = new QVBoxLayout(spinner);
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("image-catalogue-progress"));
  // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
  bar->setRange(0, 0);
  bar->setFixedWidth(140);
  spinnerLayout->addStretch(1);
  spinnerLayout->addWidget(bar, 0, Qt::AlignCenter);
  spinnerLayout->addStretch(1);
  body_->addWidget(spinner);
  message_ = new QLabel;
  // Plain text keeps characters such as < in a message from being read as markup.
  message_->setTextFormat(Qt::PlainText);
  message_->setObjectName(QStringLiteral("image-catalogue-message"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  body_->addWidget(message_);
  grid_ = new ImageProductGrid(state_, this);
  body_->addWidget(grid_);
  empty_ = new QLabel(QStringLiteral("Aucun article trouvé."));
  empty_->setObjectName(QStringLiteral("image-catalogue-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  body_->addWidget(empty_);
  layout->addWidget(body_, 1);
  connect(state_, &ImageCatalogueState::changed, this, [this] { rebuild(); });
  rebuild();
}

void ImageCatalogue::setInput(ImageCatalogueInput input) {
  input_ = std::move(input);
  // The grid and the card painter read the lock from the state, so it must be there before rebuild
  // compares and repaints.
  state_->locked = input_.locked;
  rebuild();
}

void ImageCatalogue::catalogueChanged() {
  // available must point to a Json value; that value need not be an array, and anything else
  // counts as an empty list.
  const std::size_t count = input_.available->is_array() ? input_.available->size() : 0;
  // A list resized without a new revision is made again all the same.
  if (madeFrom_ == input_.available && madeRevision_ == input_.revision && categoryOf_.size() == count) return;
  madeFrom_ = input_.available;
  madeRevision_ = input_.revision;
  // Both results hold places in the former list. Clearing the flags makes shownRows compute them
  // again before they are used.
  ordersMade_ = false;
  shownMade_ = false;
  const Json& available = *input_.available;
  const std::vector<QString> categories = ImageCatalogueState::categories(available);
  QHash<QString, int> chipOf;
  for (std::size_t i = 0; i < categories.size(); ++i) chipOf.insert(categories[i], static_cast<int>(i));
  // Stores a chip number per product, so filtering compares integers instead of texts. With the
  // chips "Boissons" and "Pain" a product of "Pain" gets 1, and one without a category keeps -1.
  categoryOf_.assign(count, -1);
  for (std::size_t i = 0; i < categoryOf_.size(); ++i)
    categoryOf_[i] = chipOf.value(QString::fromStdString(catalog_cache::textOf(member(available[i], "category"))), -1);
  // The empty value in front is the chip for all categories, so category number i stands at place
  // i + 1 of chipValues_.
  std::vector<QString> values{QString()};
  values.insert(values.end(), categories.begin(), categories.end());
  // A new revision with the same categories keeps the buttons, and with them the scroll position
  // of the strip.
  if (values != chipValues_) {
    chipValues_ = values;
    // takeAt hands over the layout item but not its widget, so both are deleted here.
    while (QLayoutItem* item = chipsLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const QString& value : values) {
      auto* chip = new QPushButton(value.isEmpty() ? QStringLiteral("Toutes catégories") : value);
      chip->setObjectName(QStringLiteral("image-category-chip"));
      chip->setProperty("value", value);
      chip->setCursor(Qt::PointingHandCursor);
      connect(chip, &QPushButton::clicked, this, [this, value] {
        state_->category = value;
        rebuild();
      });
      chipsLayout_->addWidget(chip);
    }
    // The new buttons have no style yet; without this, rebuildChips would skip them when the
    // category is unchanged.
    chipsStyled_ = false;
  }
}

void ImageCatalogue::rebuildChips() {
  // Setting a style sheet is costly and rebuild runs often, so it is done when the category or the
  // buttons have changed.
  if (chipsStyled_ && styledCategory_ == state_->category) return;
  chipsStyled_ = true;
  styledCategory_ = state_->category;
  for (int i = 0; i < chipsLayout_->count(); ++i) {
    auto* chip = qobject_cast<QPushButton*>(chipsLayout_->itemAt(i)->widget());
    if (!chip) continue;
    const bool selected = chip->property("value").toString() == state_->category;
    chip->setProperty("selected", selected);
    // The thicker border is offset by a smaller padding, 2 + 3 against 1 + 4 pixels, so a chip
    // keeps its height when it is selected.
    chip->setStyleSheet(selected ? QStringLiteral("QPushButton { border: 2px solid #2563eb; background: #dbeafe; color: #1e3a8a; "
                                                  "font-weight: 600; border-radius: 14px; padding: 3px 12px; }")
                                 : QStringLiteral("QPushButton { border: 1px solid #cbd5e1; background: #ffffff; color: #334155; "
                                                  "border-radius: 14px; padding: 4px 12px; }"));
  }
}

// The products of the search result in the chosen category, in the chosen
// order: every order of the available products is made once per list and
// revision, then each search keeps its own products in the chosen one.
const std::vector<std::size_t>& ImageCatalogue::shownRows() {
  const Json& available = *input_.available;
  const std::size_t count = available.is_array() ? available.size() : 0;
  if (!ordersMade_) {
    orders_ = image_catalogue_sort::Orders(available);
    ordersMade_ = true;
    shownMade_ = false;
  }
  if (shownMade_ && shownCategory_ == state_->category && shownSort_ == state_->sort && shownFrom_ == input_.products)
    return shown_;
  // Records what the result depends on, for the comparison above at the next call. The returned
  // reference is to shown_, which a later call may refill.
  shownMade_ = true;
  shownCategory_ = state_->category;
  shownSort_ = state_->sort;
  shownFrom_ = input_.products;
  const std::vector<std::size_t>& order = orders_.of(state_->sort);
  // A chosen category that no chip carries any more keeps nothing.
  int chip = -1;
  if (!state_->category.isEmpty()) {
    const auto it = std::find(chipValues_.begin() + 1, chipValues_.end(), state_->category);
    // -1 means no filter and -2 an unknown category. Since categoryOf_ holds -1 or more, -2
    // matches no product. With "Pain" at place 2 of chipValues_ the chip is 2 - 1 = 1.
    chip = it == chipValues_.end() ? -2 : static_cast<int>(it - chipValues_.begin() - 1);
  }
  // One mark per product makes the test in the loop below immediate. Places beyond the list are
  // dropped, and a place named twice appears once.
  std::vector<char> searched(count, 0);
  for (std::size_t at : input_.products) {
    if (at < count) searched[at] = 1;
  }
  shown_.clear();
  // Walking the full order keeps the result sorted without sorting again: with the order 3, 1, 2,
  // 0 and the search result 0, 1 the rows are 1, 0.
  for (std::size_t at : order) {
    if (searched[at] && (chip == -1 || categoryOf_[at] == chip)) shown_.push_back(at);
  }
  return shown_;
}

void ImageCatalogue::rebuild() {
  // Has to run first: the chips and shownRows use the values, numbers and flags it brings up to
  // date.
  catalogueChanged();
  rebuildChips();
  const int sortIndex = sort_->findData(QString::fromStdString(state_->sort));
  // Brings the box in line with the state when the sort was set elsewhere. An unknown sort leaves
  // the box as it is.
  if (sortIndex >= 0 && sort_->currentIndex() != sortIndex) sort_->setCurrentIndex(sortIndex);
  const std::vector<std::size_t>& list = shownRows();
  // Loading goes before a message, and a message before the cards; the text for an empty result
  // appears when neither is present and no product is left.
  if (input_.loading) {
    body_->setCurrentIndex(0);
  } else if (input_.message) {
    message_->setText(*input_.message);
    body_->setCurrentWidget(message_);
  } else if (!list.empty()) {
    grid_->setProducts(input_.available, input_.revision, list, input_.currency, input_.label, input_.rate);
    body_->setCurrentWidget(grid_);
  } else {
    body_->setCurrentWidget(empty_);
  }
  // The hidden grid keeps its cards (and its place) while they still point
  // into the list given; cards of a list replaced since would not.
  if (body_->currentWidget() != grid_ && !grid_->reads(input_.available, input_.revision))
    grid_->setProducts(input_.available, input_.revision, {}, input_.currency, input_.label, input_.rate);
}
