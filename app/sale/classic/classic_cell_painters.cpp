/*
 * Paints the catalogue cells through a cache of finished pixmaps. CachedCell::paint fills in the
 * option, builds a key from it, the ground colour and the subclass's extraLook, then copies the
 * kept pixmap or has the virtual draw make one. Where a copy could differ from direct drawing, it
 * calls draw on the view's own painter instead. Whatever a subclass's draw reads from the index
 * beyond the option must go into extraLook, or an old picture would be reused.
 */
#include "app/sale/classic/classic_cell_painters.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include "app/sale/classic/classic_catalogue_model.h"

using classic_catalogue::kLabelPixels;
using classic_catalogue::kLabelRole;

namespace classic_cell_painters {

namespace {

// About two screens of cells, in kilobytes.
constexpr int kKeptKilobytes = 4096;

// The flat colour the view's viewport is filled with under a cell, whether
// the viewport fills itself or the style sheet paints it: a pixmap starts
// from it so that text is blended on the same ground as on screen. A rounded
// frame may leave the viewport's corners showing what lies behind it, so a
// cell there, or a view without such a colour, is drawn straight on the view.
bool groundOf(const QStyleOptionViewItem& opt, QColor* ground) {
  const auto* view = qobject_cast<const QAbstractScrollArea*>(opt.widget);
  if (!view) return false;
  const QWidget* viewport = view->viewport();
  if (!viewport->autoFillBackground() && !viewport->testAttribute(Qt::WA_StyledBackground)) return false;
  const QBrush brush = viewport->palette().brush(viewport->backgroundRole());
  if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255) return false;
  constexpr int kCorner = 8;
  const QRect area = viewport->rect();
  for (const QPoint corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()}) {
    // Each corner gets a 16-pixel square centred on it, reaching 8 pixels into the viewport each
    // way; a cell touching one is refused.
    if (opt.rect.intersects(QRect(corner - QPoint(kCorner, kCorner), QSize(2 * kCorner, 2 * kCorner)))) return false;
  }
  *ground = brush.color();
  return true;
}

// Only whole-pixel placements copy a pixmap exactly.
bool copiesExactly(const QPainter* painter, qreal ratio) {
  // Scaling, rotation, fractional offsets, opacity or another blend mode would resample or mix the
  // copy. A ratio of 2 passes, 1.5 does not.
  const QTransform t = painter->deviceTransform();
  return ratio == std::floor(ratio) && t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
         t.dy() == std::floor(t.dy()) && painter->opacity() == 1.0 &&
         painter->compositionMode() == QPainter::CompositionMode_SourceOver;
}

// Everything of the option that the style and the painters read.
CellLook lookOf(const QStyleOptionViewItem& opt, const QColor& ground, qreal ratio) {
  CellLook look;
  // The cell's position is absent, so a row that scrolls finds its pixmap again; its size is
  // present. Palette and icon go in by cache key and the style by address. The array holds exactly
  // these 22 entries: one more needs the size in CellLook raised.
  look.numbers = {opt.rect.width(),
                  opt.rect.height(),
                  qRound(ratio * 100),
                  opt.state.toInt(),
                  opt.features.toInt(),
                  int(opt.direction),
                  int(opt.viewItemPosition),
                  int(opt.checkState),
                  opt.palette.cacheKey(),
                  int(opt.palette.currentColorGroup()),
                  ground.rgba(),
                  opt.displayAlignment.toInt(),
                  opt.decorationAlignment.toInt(),
                  int(opt.decorationPosition),
                  opt.decorationSize.width(),
                  opt.decorationSize.height(),
                  int(opt.textElideMode),
                  opt.icon.isNull() ? 0 : opt.icon.cacheKey(),
                  int(opt.backgroundBrush.style()),
                  opt.backgroundBrush.color().rgba(),
                  qint64(reinterpret_cast<quintptr>(opt.widget ? opt.widget->style() : nullptr)),
                  opt.font.pixelSize()};
  look.text = opt.text;
  return look;
}

}  // namespace

std::size_t qHash(const CellLook& look, std::size_t seed) {
  for (qint64 n : look.numbers) seed = ::qHash(n, seed);
  return ::qHash(look.extra, ::qHash(look.text, ::qHash(look.font, seed)));
}

CachedCell::CachedCell(QObject* parent) : QStyledItemDelegate(parent), kept_(kKeptKilobytes) {}

void CachedCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  // This call is virtual, so what IconOverText changes in the option becomes part of the key.
  initStyleOption(&opt, index);
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
  QColor ground;
  if (opt.rect.isEmpty() || !groundOf(opt, &ground) || !copiesExactly(painter, ratio)) {
    draw(painter, opt, index);
    return;
  }
  CellLook key = lookOf(opt, ground, ratio);
  // A font's key is long to make: it is kept for the font met last.
  if (opt.font != font_ || fontKey_.isEmpty()) {
    font_ = opt.font;
    fontKey_ = opt.font.key();
  }
  key.font = fontKey_;
  key.extra = extraLook(index);
  // The cache owns this pixmap and may drop it at a later insert, so the pointer is used at once.
  if (const QPixmap* kept = kept_.object(key)) {
    ++copied_;
    painter->drawPixmap(opt.rect.topLeft(), *kept);
    return;
  }
  ++drawn_;
  auto pixmap = std::make_unique<QPixmap>(opt.rect.size() * ratio);
  pixmap->setDevicePixelRatio(ratio);
  pixmap->fill(ground);
  {
    // The inner scope ends this painter before the pixmap is copied and handed to the cache.
    QPainter p(pixmap.get());
    p.setRenderHints(painter->renderHints());
    p.setFont(painter->font());
    p.setPen(painter->pen());
    p.setBrush(painter->brush());
    p.setLayoutDirection(painter->layoutDirection());
    // draw works in view coordinates; the shift brings the cell's top left corner to the pixmap's
    // origin.
    p.translate(-opt.rect.topLeft());
    // What the view draws under each cell before its painter.
    if (const QWidget* widget = opt.widget) widget->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &p, widget);
    draw(&p, opt, index);
  }
  // Copied to the screen before insert, which takes ownership and deletes at once a pixmap costing
  // more than the whole limit.
  painter->drawPixmap(opt.rect.topLeft(), *pixmap);
  // The cost is in kilobytes, like the cache's limit, at four bytes a pixel: a 100 by 40 cell at
  // ratio 2 is 200 by 80 pixels, so 62, and about 66 of them fit in 4096. The floor of 1 keeps
  // tiny cells from counting as free.
  const int cost = std::max<qint64>(1, pixmap->width() * pixmap->height() * 4 / 1024);
  kept_.insert(key, pixmap.release(), cost);
}

void CachedCell::draw(QPainter* painter, const QStyleOptionViewItem& opt, const QModelIndex&) const {
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
}

void IconOverText::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // The base class fills the option from the index, so the settings below must come after it.
  QStyledItemDelegate::initStyleOption(option, index);
  option->decorationPosition = QStyleOptionViewItem::Top;
  option->decorationAlignment = Qt::AlignHCenter;
  option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
  option->font.setPixelSize(11);
}

QString OwnTextCell::paintGround(QPainter* painter, QStyleOptionViewItem& opt) {
  const QString full = opt.text;
  opt.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  const bool plain = !(opt.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator)) &&
                     !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing));
  // An icon, check mark, focus frame or editor needs the style's full item drawing; the text is
  // already cleared, so the subclass can draw it itself.
  if (!plain) {
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    return full;
  }
  // Without text, icon, check or focus the item is its panel alone.
  painter->save();
  painter->setClipRect(opt.rect, painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
  painter->restore();
  return full;
}

void TwoLineName::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const {
  QStyleOptionViewItem opt = option;
  const QString full = paintGround(painter, opt);
  const QRect box = opt.rect.adjusted(4, 2, -4, -2);
  const QFontMetrics metrics(opt.font);
  QStringList lines;
  QTextLayout layout(full, opt.font);
  layout.beginLayout();
  // The first line holds what the layout fits in the width; the second takes all the remaining
  // text and is cut with an ellipsis.
  while (lines.size() < 2) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    if (lines.size() == 1) {
      lines << metrics.elidedText(full.mid(line.textStart()).simplified(), Qt::ElideRight, box.width());
    } else {
      lines << full.mid(line.textStart(), line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  // A lone line may still be one word too wide to break.
  if (lines.size() == 1) lines[0] = metrics.elidedText(lines[0], Qt::ElideRight, box.width());
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(opt.palette.color(QPalette::Text));
  const int height = metrics.height() * static_cast<int>(lines.size());
  // Centres the block: in a 36-pixel box with 15-pixel lines, two lines start 3 pixels down and a
  // single one 10.
  int y = box.top() + (box.height() - height) / 2;
  for (const QString& line : lines) {
    painter->drawText(QRect(box.left(), y, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += metrics.height();
  }
  painter->restore();
}

// draw splits the text by this label, so cells with equal text but different labels need separate
// pixmaps.
QString PriceCell::extraLook(const QModelIndex& index) const { return index.data(kLabelRole).toString(); }

void PriceCell::draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  const QString full = paintGround(painter, opt);
  QString label = index.data(kLabelRole).toString();
  // A text that does not begin with the label is drawn whole as the price.
  if (!full.startsWith(label)) label.clear();
  const QString price = full.mid(label.size());
  QFont labelFont = opt.font;
  labelFont.setPixelSize(kLabelPixels);
  QFont priceFont = opt.font;
  const QRect box = opt.rect.adjusted(2, 0, -3, 0);
  const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
  QFontMetrics metrics(priceFont);
  // Only the price shrinks, a pixel at a time and no further than the label's size: from 12 pixels
  // down to 9. A font sized in points reports -1 and is left as it is.
  while (labelWidth + metrics.horizontalAdvance(price) > box.width() && priceFont.pixelSize() > kLabelPixels) {
    priceFont.setPixelSize(priceFont.pixelSize() - 1);
    metrics = QFontMetrics(priceFont);
  }
  const int priceWidth = metrics.horizontalAdvance(price);
  const int right = box.left() + box.width();
  // Centres the price's ascent and descent in the box: height 40, ascent 11 and descent 3 put the
  // baseline 24 down, with 13 pixels free above and below.
  const int baseline = box.top() + (box.height() + metrics.ascent() - metrics.descent()) / 2;
  painter->save();
  painter->setClipRect(opt.rect);
  painter->setPen(opt.palette.color(QPalette::Text));
  painter->setFont(priceFont);
  painter->drawText(QPoint(right - priceWidth, baseline), price);
  painter->setFont(labelFont);
  painter->drawText(QPoint(right - priceWidth - labelWidth, baseline), label);
  painter->restore();
}

}  // namespace classic_cell_painters
