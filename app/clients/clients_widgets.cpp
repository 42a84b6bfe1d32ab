/*
 * Builds the small pieces that client screens are assembled from: tinted SVG icons, flat buttons,
 * scrolling columns, page bars and dialogs. The builders return widgets without a parent, except
 * the dialog, so the caller must place them in a layout or give them an owner. Clearing a layout
 * is the counterpart: it takes such widgets out again while their own signal handlers may still be
 * running.
 */
#include "app/clients/clients_widgets.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_palette.h"

namespace clients_widgets {

QIcon icon(Glyph glyph, const QColor& colour, int size) {
  // 24 x 24 bodies; "CUR" takes the colour.
  const char* body = "";
  // There is no default case: a value outside the enum keeps the empty body.
  switch (glyph) {
    case Glyph::Edit:
      body = "<path d='M4 17.5V20h2.5L17.8 8.7l-2.5-2.5L4 17.5zM20.7 5.8a1 1 0 0 0 0-1.4l-1.1-1.1a1 1 0 0 0-1.4 0"
             "l-1.3 1.3 2.5 2.5 1.3-1.3z' fill='CUR'/>";
      break;
    case Glyph::Add:
      body = "<path d='M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z' fill='CUR'/>";
      break;
    case Glyph::Save:
      body = "<path d='M9 16.2 4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z' fill='CUR'/>";
      break;
    case Glyph::Sync:
      body = "<path d='M12 4V1L8 5l4 4V6a6 6 0 0 1 5.2 9l1.5 1.5A8 8 0 0 0 12 4zm0 14a6 6 0 0 1-5.2-9L5.3 7.5"
             "A8 8 0 0 0 12 20v3l4-4-4-4v3z' fill='CUR'/>";
      break;
    case Glyph::Document:
      body = "<path d='M6 2h8l6 6v14H6zM13 3.5V9h5.5' fill='none' stroke='CUR' stroke-width='1.8'/>"
             "<path d='M9 13h6M9 17h6' stroke='CUR' stroke-width='1.8'/>";
      break;
    case Glyph::Care:
      body = "<path d='M10 3h4v7h7v4h-7v7h-4v-7H3v-4h7z' fill='none' stroke='CUR' stroke-width='1.8'/>";
      break;
    case Glyph::Tooth:
      body = "<path d='M7 3c-2.5 0-4 2-4 4.5 0 3 1.5 4.5 2 7.5.5 3 1 6 2.5 6s1.8-4 2.5-6c.4-1 1.6-1 2 0 .7 2 1 6 2.5 6"
             "s2-3 2.5-6c.5-3 2-4.5 2-7.5C21 5 19.5 3 17 3c-2 0-3 1-5 1S9 3 7 3z' fill='none' stroke='CUR' "
             "stroke-width='1.8'/>";
      break;
    case Glyph::Event:
      body = "<path d='M5 5h14v15H5zM5 9h14M9 3v4M15 3v4' fill='none' stroke='CUR' stroke-width='1.8'/>"
             "<path d='M13 13h4v4h-4z' fill='CUR'/>";
      break;
  }
  return desktop_ui::svgBodyIcon(QString::fromLatin1(body), colour, size);
}

}  // namespace clients_widgets

namespace clients_widgets {

QToolButton* iconButton(const QString& name, const QIcon& icon, const QString& tip) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setIcon(icon);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  b->setAutoRaise(true);
  return b;
}

// The caller fills the returned column, which belongs to the scroll area's inner widget and dies
// with it. The margin applies to the left and right; top and bottom are fixed at 8.
std::pair<QScrollArea*, QVBoxLayout*> scrollColumn(const char* name, int margin, int spacing, int maxWidth) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(name);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(margin, 8, margin, 8);
  column->setSpacing(spacing);
  scroll->setWidget(maxWidth > 0 ? desktop_ui::desktopConstrain(body, maxWidth) : body);
  return {scroll, column};
}

// The callback is invoked without a check, so it must not be empty.
QWidget* pageBar(const QString& title, std::function<void()> back) {
  auto* holder = new QWidget;
  // The shared arrow points forward: mirrored, it leads back.
  const QIcon arrow = desktop_ui::icon(desktop_ui::Icon::ArrowForward, shell_palette::onSurface(holder), 20);
  auto* button = iconButton("page-back", QIcon(arrow.pixmap(20, 20).transformed(QTransform().scale(-1, 1))), "Retour");
  QObject::connect(button, &QToolButton::clicked, holder, [back = std::move(back)]() { back(); });
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(button);
  row->addWidget(business_widgets::businessBar(title), 1);
  return holder;
}

void clearLayout(QLayout* layout) {
  // Taking index 0 until nothing is left works because the remaining items move down after each
  // removal.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
    }
    // takeAt() hands over ownership of the item. For a nested layout the item is the layout
    // itself, already emptied by the recursive call; for a widget it is just the wrapper, and the
    // widget lives on until deleteLater() runs.
    delete item;
  }
}

// Adding the content to the layout makes the dialog its parent, so both are deleted together and
// callers must not keep a bare pointer to either. With a null context the dialog has no parent.
QDialog* hostDialog(QWidget* context, QWidget* content, const char* name, int width, int height) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(name);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->resize(width, height);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  // Both this and WA_DeleteOnClose may schedule the deletion; repeated deleteLater() calls still
  // delete the object once.
  QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  return dialog;
}

}  // namespace clients_widgets
