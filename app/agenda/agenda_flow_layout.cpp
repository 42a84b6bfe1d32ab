/*
 * Wraps visible items into lines with one pass, arrange, that measures for heightForWidth and
 * places for setGeometry, so the reported height and the final positions follow the same line
 * breaks.
 */
#include "app/agenda/agenda_flow_layout.h"

#include <QWidget>

AgendaFlowLayout::AgendaFlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
AgendaFlowLayout::~AgendaFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void AgendaFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* AgendaFlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize AgendaFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void AgendaFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int AgendaFlowLayout::arrange(const QRect& rect, bool place) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  // Items of one line share its height and are centred in it.
  QList<QPair<QLayoutItem*, QRect>> line;
  auto flush = [&] {
    if (place)
      for (auto& [item, box] : line)
        item->setGeometry(QRect(box.x(), box.y() + (lineHeight - box.height()) / 2, box.width(), box.height()));
    line.clear();
  };
  for (QLayoutItem* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;
    const QSize hint = item->sizeHint();
    // right() is x + width - 1, hence the + 1: in an area 100 wide from 0, an item 40 wide at 60
    // still fits. An oversized item at the line's start stays there.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      flush();
      x = area.x();
      y += lineHeight + gap_;
      lineHeight = 0;
    }
    line.append({item, QRect(QPoint(x, y), hint)});
    x += hint.width() + gap_;
    lineHeight = std::max(lineHeight, hint.height());
  }
  flush();
  return y + lineHeight - rect.y() + m.bottom();
}
