/*
 * Places items left to right and starts a new line when the next one no longer fits. Measuring and
 * placing share arrange(): heightForWidth() runs it without moving anything, setGeometry() runs it
 * again to set the positions, so the height reported matches the lines drawn. The list owns its
 * items until takeAt() hands one out.
 */
#include "app/proforma/proforma_flow_layout.h"

#include <algorithm>

#include <QWidget>

ProformaFlowLayout::ProformaFlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(margin, margin, margin, margin);
}

ProformaFlowLayout::~ProformaFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void ProformaFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
int ProformaFlowLayout::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* ProformaFlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }
QLayoutItem* ProformaFlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int ProformaFlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// The widest single item sets the width, since each can wrap onto a line of its own.
QSize ProformaFlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ProformaFlowLayout::sizeHint() const { return minimumSize(); }

void ProformaFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int ProformaFlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  // Items of the line being laid out, to centre them vertically.
  QList<std::pair<QLayoutItem*, QRect>> line;
  // Centring needs the finished lineHeight, so this must run before lineHeight is reset for the
  // next line.
  auto flush = [&]() {
    if (apply) {
      for (auto& [item, r] : line) {
        const int dy = (lineHeight - r.height()) / 2;
        item->setGeometry(r.translated(0, dy));
      }
    }
    line.clear();
  };
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) shown.append(item);
  }
  for (int i = 0; i < shown.size(); ++i) {
    QLayoutItem* item = shown[i];
    const QSize hint = item->sizeHint();
    // right() is the last pixel inside: with an area of 0 to 99, a 40 wide item at x 60 still
    // fits, a 41 wide one wraps. The second test keeps an item wider than the area from leaving an
    // empty line above it.
    if (x + hint.width() > area.right() + 1 && x > area.x()) {
      flush();
      x = area.x();
      y += lineHeight + vSpacing_;
      lineHeight = 0;
    }
    QRect r(QPoint(x, y), hint);
    if (lastAtEnd_ && i == shown.size() - 1) r.moveRight(area.right());
    line.append({item, r});
    x += hint.width() + hSpacing_;
    lineHeight = std::max(lineHeight, hint.height());
  }
  flush();
  return y + lineHeight - rect.y() + m.bottom();
}
