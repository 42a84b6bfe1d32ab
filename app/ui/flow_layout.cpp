/*
 * Places child items line by line in a single routine, `arrange`, used both to measure and to
 * place. `heightForWidth` runs it without touching the items and `setGeometry` runs it for real,
 * so the height announced for a width matches the lines made at that width. The layout owns its
 * items until `takeAt` hands one out.
 */
#include "app/ui/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace desktop_ui {

FlowLayout::FlowLayout(QWidget* parent, int gap) : QLayout(parent), gap_(gap) { setContentsMargins(0, 0, 0, 0); }

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
int FlowLayout::count() const { return static_cast<int>(items_.size()); }
// `value` gives null for an index out of range, which tells Qt's walks over a layout where to
// stop.
QLayoutItem* FlowLayout::itemAt(int index) const { return items_.value(index); }
QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}
Qt::Orientations FlowLayout::expandingDirections() const { return {}; }
bool FlowLayout::hasHeightForWidth() const { return true; }
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  int x = rect.x();
  int y = rect.y();
  int line = 0;
  for (QLayoutItem* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;
    QSize hint = item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
    // A child wider than the whole line is given the line, not more.
    if (rect.width() > 0) hint.setWidth(std::min(hint.width(), rect.width()));
    // `right()` is x + width - 1, hence the + 1. With width 200 and gap 12, a child of 100 leaves
    // x at 112: one of 88 ends at exactly 200 and stays, one of 89 wraps. The first test keeps a
    // line's first child from wrapping.
    if (x > rect.x() && x + hint.width() > rect.right() + 1) {
      x = rect.x();
      y += line + gap_;
      line = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + gap_;
    line = std::max(line, hint.height());
  }
  // The gap is added only on wrapping, so none trails the last line; without visible children the
  // height is 0.
  return y + line - rect.y();
}

}  // namespace desktop_ui
