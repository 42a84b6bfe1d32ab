#include "app/sale/classic/classic_cell_painters.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include "app/sale/classic/classic_catalogue_model.h"

using classic_catalogue::kLabelPixels;
using classic_catalogue::kLabelRole;

namespace classic_cell_painters {


void IconOverText::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->decorationPosition = QStyleOptionViewItem::Top;
  option->decorationAlignment = Qt::AlignHCenter;
  option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
  option->font.setPixelSize(11);
}

QString OwnTextCell::paintGround(QPainter* painter, QStyleOptionViewItem& opt, const QModelIndex& index) const {
  initStyleOption(&opt, index);
  const QString full = opt.text;
  opt.text.clear();
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  return full;
}

void TwoLineName::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  const QString full = paintGround(painter, opt, index);
  const QRect box = opt.rect.adjusted(4, 2, -4, -2);
  const QFontMetrics metrics(opt.font);
  QStringList lines;
  QTextLayout layout(full, opt.font);
  layout.beginLayout();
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
  if (lines.size() == 1) lines[0] = metrics.elidedText(lines[0], Qt::ElideRight, box.width());
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(opt.palette.color(QPalette::Text));
  const int height = metrics.height() * static_cast<int>(lines.size());
  int y = box.top() + (box.height() - height) / 2;
  for (const QString& line : lines) {
    painter->drawText(QRect(box.left(), y, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += metrics.height();
  }
  painter->restore();
}

void PriceCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  const QString full = paintGround(painter, opt, index);
  QString label = index.data(kLabelRole).toString();
  if (!full.startsWith(label)) label.clear();
  const QString price = full.mid(label.size());
  QFont labelFont = opt.font;
  labelFont.setPixelSize(kLabelPixels);
  QFont priceFont = opt.font;
  const QRect box = opt.rect.adjusted(2, 0, -3, 0);
  const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
  QFontMetrics metrics(priceFont);
  while (labelWidth + metrics.horizontalAdvance(price) > box.width() && priceFont.pixelSize() > kLabelPixels) {
    priceFont.setPixelSize(priceFont.pixelSize() - 1);
    metrics = QFontMetrics(priceFont);
  }
  const int priceWidth = metrics.horizontalAdvance(price);
  const int right = box.left() + box.width();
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
