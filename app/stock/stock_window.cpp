/*
 * Shows one form in a frameless, rounded modal dialog centred over the main window. show() builds
 * the dialog and suspends until it finishes; meanwhile the form, from anywhere inside, calls
 * closeWith(), which climbs to the dialog and leaves the result in it. show() then resumes, reads
 * that result and disposes of the dialog.
 */
#include "app/stock/stock_window.h"

#include <QApplication>
#include <QCoroSignal>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ui/modal_frame.h"
#include "app/ui/windows_theme_controller.h"

StockWindow::StockWindow(QWidget* context, QWidget* form, int width, int height)
    : QDialog(context ? context->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("stockWindow");
  setModal(true);
  // Leaves the corners outside the rounded path of paintEvent() transparent instead of square.
  setAttribute(Qt::WA_TranslucentBackground);
  // The platform's own interface font, in place of a vendor's.
  setFont(QApplication::font());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(form);
  QWidget* main = context ? context->window() : nullptr;
  const QRect area = main ? main->geometry() : QRect(0, 0, width + 48, height + 48);
  // The 2 px added are the layout's 1 px margins, where the border is drawn. With a main window
  // 1000 wide and 980 asked, the form gets 952 and the dialog 954.
  const int w = std::min(width, area.width() - 48) + 2;
  const int h = std::min(height, area.height() - 48) + 2;
  form->setFixedSize(w - 2, h - 2);
  setFixedSize(w, h);
  move(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2);
}

void StockWindow::finishWith(std::optional<Json> value) {
  // Stored before accept(), because the finished signal it emits is what show() waits for before
  // reading the value.
  value_ = std::move(value);
  accept();
}

void StockWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset centres the 1 px pen on whole pixels, so the border stays sharp and
  // inside the widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  // White as the stock screens draw it; the dark theme's own surface there,
  // or its light texts would stand on white.
  painter.fillPath(path, WindowsThemeController::instance().dark() ? palette().color(QPalette::Window) : QColor(Qt::white));
  painter.setPen(QPen(QColor(0xB3, 0xD9, 0xF2), 1));
  painter.drawPath(path);
}

namespace stock_window {

QCoro::Task<std::optional<Json>> show(QWidget* context, QWidget* form, int width, int height) {
  // Guarded, as the dialog can be destroyed with its parent during the wait; the result is then
  // none.
  QPointer<StockWindow> window = new StockWindow(context, form, width, height);
  // The screen below dims while the window is open; clicks beside it go nowhere.
  QPointer<QWidget> dimmer = context ? modal_frame::dim(context->window(), "stockWindowDim") : nullptr;
  window->open();
  co_await qCoro(static_cast<QDialog*>(window.data()), &QDialog::finished);
  delete dimmer.data();
  std::optional<Json> value;
  if (window) {
    value = window->value();
    // Deferred, since this may be running inside the dialog's own finished signal.
    window->deleteLater();
  }
  co_return value;
}

void closeWith(QWidget* inside, std::optional<Json> value) {
  // The nearest enclosing stock window takes the value; outside one, nothing happens.
  for (QWidget* w = inside; w; w = w->parentWidget()) {
    if (auto* window = qobject_cast<StockWindow*>(w)) {
      window->finishWith(std::move(value));
      return;
    }
  }
}

}  // namespace stock_window
