/*
 * Builds the sale screens' modal dialogs in two steps: a frame with an empty body column above a
 * button row, then a suspended wait on the finished dialog. Callers must add their widgets and
 * buttons between the two. The confirmation runs this whole path itself and turns the dialog's
 * result code into a bool.
 */
#include "app/sale/sale_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/modal_frame.h"
#include "app/ui/windows_desktop_style.h"

namespace sale_dialog {

QPushButton* Frame::addButton(const QString& text, bool filled) const {
  auto* button = new QPushButton(text, dialog);
  windows_desktop_style::setButtonKind(
      button, filled ? windows_desktop_style::ButtonKind::Filled : windows_desktop_style::ButtonKind::Text);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
  // one of them.
  button->setAutoDefault(false);
  buttons->addWidget(button);
  return button;
}

Frame frame(QWidget* parent, const QString& objectName, const QString& title, int contentWidth, int contentHeight) {
  Frame out;
  out.dialog = new PrintDialog(parent, title, contentWidth);
  out.dialog->setObjectName(objectName);
  auto* holder = new QWidget(out.dialog);
  holder->setObjectName(objectName + "Body");
  if (contentHeight > 0) holder->setFixedHeight(contentHeight);
  out.body = new QVBoxLayout(holder);
  out.body->setContentsMargins(0, 0, 0, 0);
  out.body->setSpacing(10);
  out.dialog->body()->addWidget(holder, 1);
  out.buttons = new QHBoxLayout;
  out.buttons->setSpacing(8);
  // The stretch goes in first and takes the spare width, so buttons added later sit at the right
  // in the order of their calls.
  out.buttons->addStretch(1);
  out.dialog->body()->addLayout(out.buttons);
  return out;
}

QCoro::Task<int> run(PrintDialog* dialog) { return PrintDialog::run(dialog); }

QCoro::Task<bool> confirm(QWidget* parent, QString objectName, QString title, QString text, QString accept,
                          int width) {
  Frame f = frame(parent, objectName, title, width);
  auto* label = new QLabel(text, f.dialog);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName + "Text");
  label->setWordWrap(true);
  f.body->addWidget(label);
  QPushButton* cancel = f.addButton(QStringLiteral("Annuler"));
  QPushButton* ok = f.addButton(accept, true);
  cancel->setObjectName(objectName + "Cancel");
  ok->setObjectName(objectName + "Accept");
  QObject::connect(cancel, &QPushButton::clicked, f.dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, f.dialog, &QDialog::accept);
  // The dialog deletes itself once closed, so nothing may use `f` after this line.
  const int result = co_await run(f.dialog);
  co_return result == QDialog::Accepted;
}

}  // namespace sale_dialog
