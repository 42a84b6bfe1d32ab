/*
 * Holds the small helpers of the journal screen: turning JSON values into display text, building
 * captions and panels, and painting table cells with a side margin. The functions keep no state,
 * and the widgets they return have no parent until the caller puts them into a layout.
 */
#include "app/finance/windows_finance_page_widgets.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QVBoxLayout>

#include "app/data/business_api.h"

namespace windows_finance_page {

// Null gives an empty text, a string comes without its JSON quotes, and other values are shown as
// JSON writes them, so 12.5 reads "12.5".
QString text(const Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}
QString money(const Json& value) { return QString::fromStdString(business_api::amount(value)); }

QColor rowIconColour() {
  // The application's palette decides, not a widget's: a base colour darker than the middle of the
  // 0 to 255 scale counts as dark.
  const bool dark = QGuiApplication::palette().color(QPalette::Base).lightness() < 128;
  return dark ? QColor(0xa8, 0xb4, 0xc2) : QColor(0x60, 0x6b, 0x78);
}

void PaddedCells::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.column() == 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The cell's ground and line over the whole width, then its text inset.
  QStyleOptionViewItem ground(option);
  initStyleOption(&ground, index);
  // Without this the style would draw the text here as well, and it would appear twice, 8 pixels
  // apart.
  ground.text.clear();
  const QWidget* view = option.widget;
  QStyle* style = view ? view->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &ground, painter, view);
  QStyleOptionViewItem padded(option);
  padded.rect.adjust(8, 0, -8, 0);
  QStyledItemDelegate::paint(painter, padded, index);
}

QFrame* panel(const QString& name) {
  auto* frame = new QFrame;
  frame->setObjectName(name);
  return frame;
}

QLabel* heading(const QString& value, int px, bool bold) {
  auto* label = new QLabel(value);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("font-size:%1px;%2").arg(px).arg(bold ? "font-weight:700;" : ""));
  return label;
}

// Stacks a caption over the input in a box of the given width. When labelOut is given it receives
// the caption, so the caller can change its text later.
QWidget* labelled(const QString& label, QWidget* input, int width, QLabel** labelOut) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = new QLabel(label);
  caption->setObjectName("financeFieldLabel");
  column->addWidget(caption);
  column->addWidget(input);
  input->setFixedSize(width, 44);
  box->setFixedWidth(width);
  if (labelOut) *labelOut = caption;
  return box;
}

}  // namespace windows_finance_page
