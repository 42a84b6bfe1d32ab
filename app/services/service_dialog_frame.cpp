/*
 * Lays a dimmed, window-sized widget over the context's window, with the given screen in a rounded
 * panel inside it. Construction places, shows and focuses it; an event filter then follows the
 * window's size, and the application's focus signal brings back focus that lands behind it.
 * Closing runs through dismiss or, when the frame is destroyed while open, through the destructor.
 * closed_ is set first on each path, so that finished is not emitted twice.
 */
#include "app/services/service_dialog_frame.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/page_navigator.h"
#include "app/ui/windows_theme_controller.h"

// The frame becomes a child of the context's top-level window, not of the context itself, so it
// covers the whole window. The layout moves the screen under the panel, which makes the frame its
// owner.
ServiceDialogFrame::ServiceDialogFrame(QWidget* context, QWidget* screen)
    : QWidget(context ? context->window() : nullptr), screen_(screen) {
  setObjectName("serviceDialog");
  setFocusPolicy(Qt::StrongFocus);
  panel_ = new QFrame(this);
  panel_->setObjectName("serviceDialogPanel");
  panel_->setAutoFillBackground(true);
  // A press on the screen's own empty places stays inside the dialog.
  panel_->setAttribute(Qt::WA_NoMousePropagation);
  auto* layout = new QVBoxLayout(panel_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (screen) layout->addWidget(screen);
  paintPanel();
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] { paintPanel(); });
  QWidget* window = parentWidget();
  if (!window) {
    // Nothing to show it over: closed at once, without a result.
    closed_ = true;
    // Waits for the event loop, so that the caller can connect to finished before it is emitted.
    QTimer::singleShot(0, this, [this] {
      Q_EMIT finished();
      deleteLater();
    });
    return;
  }
  // Read before the frame takes the focus, since dismiss gives it back to this widget.
  previousFocus_ = window->focusWidget();
  window->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
  place();
  show();
  raise();
  if (screen) screen->setFocus(Qt::OtherFocusReason);
  // When the screen takes no focus the frame does, otherwise Escape would not reach keyPressEvent.
  if (!focusWidget()) setFocus(Qt::OtherFocusReason);
}

// Covers a frame deleted without dismiss, for example together with its window, so listeners still
// hear that it ended.
ServiceDialogFrame::~ServiceDialogFrame() {
  if (closed_) return;
  closed_ = true;
  Q_EMIT finished();
}

void ServiceDialogFrame::paintPanel() {
  // White, as the hub's frame is; the dark theme's surface in the dark
  // appearance, where a white frame would glare around its screen.
  QPalette palette = panel_->palette();
  const WindowsThemeController& theme = WindowsThemeController::instance();
  palette.setColor(QPalette::Window, theme.dark() ? theme.theme().scheme.surface : QColor(Qt::white));
  panel_->setPalette(palette);
}

void ServiceDialogFrame::dismiss() {
  if (closed_) return;
  closed_ = true;
  if (QWidget* window = parentWidget()) window->removeEventFilter(this);
  // Must be worked out before hide, which itself moves the focus. If another widget outside the
  // frame has the focus by now, it is left there.
  const bool hadFocus = holds(QApplication::focusWidget()) || !QApplication::focusWidget();
  hide();
  if (hadFocus && previousFocus_ && previousFocus_->isVisible() && previousFocus_->isEnabled()) {
    previousFocus_->setFocus(Qt::OtherFocusReason);
  }
  Q_EMIT finished();
  // Deletion is put off because dismiss is also called from the frame's own key and mouse
  // handlers.
  deleteLater();
}

// Climbs from the widget through its parents, so with nested frames the innermost open one is
// found. A dismissed frame awaiting deletion is skipped.
ServiceDialogFrame* ServiceDialogFrame::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* frame = qobject_cast<ServiceDialogFrame*>(const_cast<QWidget*>(w)); frame && !frame->closed_) return frame;
  }
  return nullptr;
}

// Waits for destruction rather than for finished, so it completes a little after dismiss, once the
// deferred deletion has run.
QCoro::Task<void> ServiceDialogFrame::closed(QPointer<ServiceDialogFrame> frame) {
  if (!frame) co_return;
  co_await DestroyedAwaiter(frame.data());
}

void ServiceDialogFrame::place() {
  QWidget* window = parentWidget();
  if (!window) return;
  // In a window of 800 x 600 the panel lands at (12, 12) with a size of 776 x 576. The mask below
  // uses the panel's own coordinates, hence its origin at 0, 0, and has to be rebuilt for each new
  // size.
  setGeometry(window->rect());
  const QRect inner = rect().adjusted(kInset, kInset, -kInset, -kInset);
  panel_->setGeometry(inner);
  // The corners clip the screen inside too.
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, inner.width(), inner.height()), kRadius, kRadius);
  panel_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool ServiceDialogFrame::eventFilter(QObject* watched, QEvent* event) {
  if (!closed_ && watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

// Climbs to the direct child of the window that contains the widget, then compares positions in
// the child list, where later siblings are stacked higher. An overlay at index 5 is above a frame
// at index 3. The window itself is not in the list, gives -1 and so is not above.
bool ServiceDialogFrame::above(const QWidget* widget) const {
  QWidget* window = parentWidget();
  if (!widget || !window || widget->window() != window) return false;
  const QWidget* top = widget;
  while (top->parentWidget() && top->parentWidget() != window) top = top->parentWidget();
  const QObjectList& order = window->children();
  return order.indexOf(const_cast<QWidget*>(top)) > order.indexOf(const_cast<ServiceDialogFrame*>(this));
}

void ServiceDialogFrame::keepFocus(QWidget* now) {
  if (closed_ || !now || !isVisible() || holds(now) || above(now)) return;
  if (now->window() != window()) return;
  // Focus sent behind the barrier comes back into the dialog.
  QTimer::singleShot(0, this, [self = QPointer<ServiceDialogFrame>(this)] {
    if (!self || self->closed_) return;
    QWidget* target = self->screen_ ? self->screen_.data() : self.data();
    target->setFocus(Qt::OtherFocusReason);
    if (!self->holds(QApplication::focusWidget())) self->setFocus(Qt::OtherFocusReason);
  });
}

// Walks Qt's focus chain, which runs through the whole window, and skips what lies outside the
// frame. One full round ends the loop. It returns true even when no widget was found, because
// false would let Tab leave the dialog.
bool ServiceDialogFrame::focusNextPrevChild(bool next) {
  if (closed_) return QWidget::focusNextPrevChild(next);
  QWidget* start = QApplication::focusWidget();
  if (!holds(start)) start = this;
  QWidget* w = start;
  do {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w != this && holds(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        !w->focusProxy()) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  } while (w && w != start);
  return true;
}

void ServiceDialogFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  // Keys stop here rather than reach the screen behind.
  event->accept();
}

void ServiceDialogFrame::mousePressEvent(QMouseEvent* event) {
  // Only presses outside the panel reach the frame itself.
  event->accept();
  dismiss();
}

void ServiceDialogFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An alpha of 82 out of 255 darkens the window behind by about a third; the panel is a child and
  // is painted over it.
  painter.fillRect(rect(), QColor(0, 0, 0, 82));
}
