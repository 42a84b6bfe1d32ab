/*
 * Provides the desktop parts that screens share: theme colours, panels, the modal action sheet,
 * icons, opening of links and a day picker. A sheet is a child widget laid over its whole window,
 * not a window of its own, so it has to keep focus, Tab, keys and shortcuts to itself. openSheet()
 * builds and shows it, setSheetContent() then fills it, and SheetClosed lets a coroutine wait for
 * closed(). The flag closed_ is set before that signal goes out, so events and other sheets treat
 * a closing sheet as gone although its deletion comes later.
 */
#include "app/ui/desktop_ui.h"

#include <algorithm>

#include <QCalendarWidget>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QHash>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/page_navigator.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace desktop_ui {
namespace {
const mobile_theme::Theme& current() { return WindowsThemeController::instance().theme(); }
}  // namespace

// Both arguments are ignored: the colour comes from the current theme whatever the widget or the
// fallback.
QColor desktopSurface(const QWidget*, const QColor&) { return current().scheme.surface; }

QColor desktopBackground(const QWidget*, const QColor&) { return current().scaffoldBackground; }

// Setting a style sheet makes Qt style the widget and its children anew, so an equal sheet is not
// set again.
void setSheet(QWidget* widget, const QString& sheet) {
  if (widget && widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

QColor desktopMuted(const QWidget*) {
  const auto& k = current().scheme;
  return k.onSurfaceVariant.isValid() ? k.onSurfaceVariant : k.onSurface;
}

// Each arg() call fills the lowest marker left: selector and fill take 1 and 2 together, then
// width, line colour and radius take 3, 4 and 5. The calls must keep that order. An invalid fill
// stands for the theme's surface.
QString PanelShape::css(const QString& selector, const QColor& fill) const {
  return QStringLiteral("%1 { background-color: %2; border: %3px solid %4; border-radius: %5px; }")
      .arg(selector, mobile_theme::css(fill.isValid() ? fill : current().scheme.surface))
      .arg(borderWidth)
      .arg(mobile_theme::css(border))
      .arg(radius);
}

PanelShape desktopPanelShape(const QWidget*) {
  const auto& k = current().scheme;
  PanelShape shape;
  shape.border = k.outline.isValid() ? k.outline : k.onBackground;
  return shape;
}

QFrame* desktopPanel(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setProperty("card", true);  // the style sheet's panel rule (4 px corners, line border)
  return frame;
}

namespace {
// Places one child at the top-left, at most `max` wide.
class ConstrainLayout : public QLayout {
 public:
  ConstrainLayout(QWidget* parent, int max) : QLayout(parent), max_(max) { setContentsMargins(0, 0, 0, 0); }
  ~ConstrainLayout() override { delete item_; }
  // A layout owns its items, so a second one replaces the first and the first is deleted here.
  void addItem(QLayoutItem* item) override {
    delete item_;
    item_ = item;
  }
  int count() const override { return item_ ? 1 : 0; }
  QLayoutItem* itemAt(int index) const override { return index == 0 ? item_ : nullptr; }
  // Hands the item over to the caller; clearing item_ keeps the destructor from deleting it too.
  QLayoutItem* takeAt(int index) override {
    if (index != 0) return nullptr;
    QLayoutItem* out = item_;
    item_ = nullptr;
    return out;
  }
  QSize sizeHint() const override {
    if (!item_) return {};
    QSize s = item_->sizeHint();
    return {std::min(s.width(), max_), s.height()};
  }
  QSize minimumSize() const override {
    if (!item_) return {};
    QSize s = item_->minimumSize();
    return {std::min(s.width(), max_), s.height()};
  }
  bool hasHeightForWidth() const override { return item_ && item_->hasHeightForWidth(); }
  // Asks at the width the child will really get: with a limit of 400 and an offer of 900, the
  // height for 400. Asking at 900 would come out too low for wrapped text.
  int heightForWidth(int w) const override { return item_ ? item_->heightForWidth(std::min(w, max_)) : 0; }
  Qt::Orientations expandingDirections() const override {
    return item_ ? item_->expandingDirections() : Qt::Orientations();
  }
  // The width is capped by max_. The height is the full one only for a child that expands
  // vertically; another child gets its own height, so it stays at the top.
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    if (!item_) return;
    const int w = std::min(rect.width(), max_);
    int h = rect.height();
    if (!(item_->expandingDirections() & Qt::Vertical)) {
      h = item_->hasHeightForWidth() ? item_->heightForWidth(w) : item_->sizeHint().height();
      // At least the minimum, but no more than the space: wanted 120 with a minimum of 150 gives
      // 150 in a space of 600, and 100 in a space of 100.
      h = std::min(std::max(h, item_->minimumSize().height()), rect.height());
    }
    item_->setGeometry(QRect(rect.topLeft(), QSize(w, h)));
  }

 private:
  int max_;
  QLayoutItem* item_ = nullptr;
};
}  // namespace

// Wraps the child in a box that may grow while the child stays narrow. A tighter maximum that the
// child already has is kept, and the size policy is copied once, so later changes to the child's
// policy do not reach the box.
QWidget* desktopConstrain(QWidget* child, int maxWidth) {
  auto* box = new QWidget;
  auto* layout = new ConstrainLayout(box, maxWidth);
  child->setMaximumWidth(std::min(child->maximumWidth(), maxWidth));
  layout->addWidget(child);
  box->setSizePolicy(child->sizePolicy());
  return box;
}

// ----- Action dialog ----------------------------------------------------

ActionSheetBase::~ActionSheetBase() {
  // After finish() the opener has been told and the focus given back, so nothing is left to do.
  if (closed_) return;
  // Gone while open (its window went away, or someone deleted it): the
  // opener still hears of it, without a result.
  closed_ = true;
  Q_EMIT closed();
  // The focus comes back on a later turn, when the widget that had it is
  // surely not being torn down with us.
  if (QWidget* previous = previousFocus_) {
    // With `previous` as context the call is dropped if that widget is destroyed first.
    QTimer::singleShot(0, previous, [previous] {
      // Acts only if no other widget in the window has taken the focus in the meantime.
      if (!previous->window()->focusWidget() && previous->isVisible() && previous->isEnabled()) previous->setFocus();
    });
  }
}

// Escape, the close button and a press on the barrier all end here; a second call does nothing.
void ActionSheetBase::dismiss() {
  if (closed_) return;
  finish();
}

void ActionSheetBase::finish() {
  // Set before the focus moves: keepFocus() would otherwise pull it back into the sheet.
  closed_ = true;
  qApp->removeEventFilter(this);
  QWidget* w = window();
  // Read before hide(), which makes Qt move the focus. If the focus already sits elsewhere in the
  // window, it is left there.
  const bool hadFocus = w && (holds(w->focusWidget()) || !w->focusWidget());
  hide();
  if (hadFocus && previousFocus_ && previousFocus_->isVisible() && previousFocus_->isEnabled()) {
    previousFocus_->setFocus(Qt::OtherFocusReason);
  }
  Q_EMIT closed();
  // Deferred, because the click or key handler that led here may still be running in the sheet or
  // one of its children.
  deleteLater();
}

// With several sheets in a window only the topmost one guards, so they do not fight over the
// focus.
bool ActionSheetBase::guarding() const {
  return !closed_ && isVisible() && topmostSheet(this) == this;
}

// Runs at each focus change in the application. A null `now` (focus left the application) and a
// widget in another window, such as a dialog, are left alone.
void ActionSheetBase::keepFocus(QWidget* now) {
  if (!now || !guarding() || now->window() != window()) return;
  if (holds(now)) {
    lastFocus_ = now;
    return;
  }
  // Focus sent behind the barrier comes back to where it was in the sheet.
  QWidget* target = lastFocus_ && lastFocus_->isVisible() && lastFocus_->isEnabled() ? lastFocus_.data() : this;
  target->setFocus(Qt::OtherFocusReason);
}

// Makes Tab go round inside the sheet. The window's focus chain also holds the widgets below the
// barrier, so the walk steps over whatever is not in the sheet, hidden, disabled or without Tab
// focus. The start is tested last, so a single usable widget gets the focus again; with none, the
// sheet takes it. Returning true keeps Qt from moving the focus out.
bool ActionSheetBase::focusNextPrevChild(bool next) {
  // Once closed, hiding lets Qt move the focus on as usual.
  if (closed_) return QWidget::focusNextPrevChild(next);
  QWidget* start = window()->focusWidget();
  if (!holds(start)) start = this;
  QWidget* w = start;
  do {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w != this && holds(w) && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
        (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  } while (w && w != start);
  setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// Tells whether the pressed key belongs to something inside the sheet: a QShortcut, an action, a
// button's shortcut or the mnemonic of a label with a buddy.
bool ActionSheetBase::ownsShortcut(const QKeyEvent* key) const {
  const QKeySequence pressed(key->keyCombination());
  // A partial match counts, so the first key of a sequence such as Ctrl+K, Ctrl+S is recognised as
  // well.
  auto matches = [&pressed](const QKeySequence& s) { return !s.isEmpty() && s.matches(pressed) != QKeySequence::NoMatch; };
  auto anyOf = [&matches](const QList<QKeySequence>& list) { return std::any_of(list.begin(), list.end(), matches); };
  for (const QShortcut* shortcut : findChildren<QShortcut*>()) {
    if (shortcut->isEnabled() && anyOf(shortcut->keys())) return true;
  }
  QList<QWidget*> widgets = findChildren<QWidget*>();
  // findChildren() does not return the sheet itself, whose own actions count too.
  widgets.prepend(const_cast<ActionSheetBase*>(this));
  for (const QWidget* w : widgets) {
    for (const QAction* action : w->actions()) {
      if (action->isEnabled() && anyOf(action->shortcuts())) return true;
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && matches(button->shortcut())) return true;
    if (auto* label = qobject_cast<const QLabel*>(w); label && label->buddy() && matches(QKeySequence::mnemonic(label->text()))) {
      return true;
    }
  }
  return false;
}

// Finds the widgets that own a shortcut's receiver and compares their place with the sheet. One
// owner inside the sheet is enough to let the shortcut run; otherwise it is behind when an owner
// shares the window. Shortcuts of other windows, and receivers without an owning widget, give
// false.
bool ActionSheetBase::shortcutBehind(QObject* receiver) const {
  QList<QWidget*> owners;
  if (auto* w = qobject_cast<QWidget*>(receiver)) {
    owners << w;  // a mnemonic of the widget itself
  } else if (auto* action = qobject_cast<QAction*>(receiver)) {
    for (QObject* o : action->associatedObjects()) {
      if (auto* w = qobject_cast<QWidget*>(o)) owners << w;
    }
  } else if (auto* parent = qobject_cast<QWidget*>(receiver ? receiver->parent() : nullptr)) {
    owners << parent;  // a QShortcut
  }
  const QWidget* ours = window();
  bool sameWindow = false;
  for (const QWidget* w : owners) {
    if (holds(w)) return false;
    sameWindow = sameWindow || w->window() == ours;
  }
  return sameWindow;
}

bool ActionSheetBase::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && !closed_) {
    // A key the sheet's content left alone goes to the sheet as a key press
    // (and stops there) rather than to a shortcut of the screen below.
    auto* key = static_cast<QKeyEvent*>(event);
    // A key the sheet does own is left unaccepted, so Qt goes on to run its shortcut.
    if (!ownsShortcut(key)) {
      key->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

// Installed on the application, so it sees the events of all its objects and has to pick out its
// own parent. Returning true swallows the event.
bool ActionSheetBase::eventFilter(QObject* watched, QEvent* event) {
  if (closed_) return false;
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  // The screen's shortcuts stay quiet while the sheet is over it.
  if (event->type() == QEvent::Shortcut && guarding() && shortcutBehind(watched)) return true;
  return QWidget::eventFilter(watched, event);
}

void ActionSheetBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  // Keys never travel on to the window below (a dialog's default button,
  // the screen's own key handling).
  event->accept();
}

// The release that follows a swallowed press is kept from the window as well.
void ActionSheetBase::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

void ActionSheetBase::mousePressEvent(QMouseEvent* event) {
  // Only presses on the barrier reach here: the panel takes its own.
  QWidget::mousePressEvent(event);
  dismiss();
}

void ActionSheetBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Black at 82 of 255, about a third, dims the screen below while it stays readable.
  painter.fillRect(rect(), QColor(0, 0, 0, 82));
}

// Covers the window and centres the panel in it. A window of 1000 by 700 gives a panel 440 wide
// and at most 652 high; one 400 wide gives 368. It runs again on each resize and whenever the
// content is set.
void ActionSheetBase::place() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  if (!panel_) return;
  const int width = std::min(440, std::max(0, this->width() - 32));
  panel_->setFixedWidth(width);
  const int maxHeight = std::max(0, this->height() - 48);
  panel_->setMaximumHeight(maxHeight);
  // The scroll area's own hint is read before its content is laid out at
  // this width: ask the content, so a sheet that fits shows whole.
  if (auto* scroll = qobject_cast<QScrollArea*>(body_); scroll && scroll->widget()) {
    QWidget* content = scroll->widget();
    content->ensurePolished();
    // Wrapped text needs its height at this very width; content without such a rule, or one that
    // answers with a negative value, is asked for its hint.
    int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
    if (wanted < 0) wanted = content->sizeHint().height();
    // The minimum from the last call must go first, or it would count in the hints from which
    // `chrome` is taken.
    scroll->setMinimumHeight(0);
    const int chrome = panel_->sizeHint().height() - scroll->sizeHint().height();
    // With maxHeight 652 and 80 px of chrome the area gets at most 572: content of 300 shows
    // whole, content of 900 scrolls.
    scroll->setMinimumHeight(std::clamp(wanted + 2 * scroll->frameWidth(), 0, std::max(0, maxHeight - chrome)));
  }
  panel_->adjustSize();
  const int height = std::min(panel_->sizeHint().height(), maxHeight);
  panel_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

namespace detail {

// Builds the sheet with an empty scroll area and, given a window, shows it at once. The caller
// gets a pointer to a widget that deletes itself after closing, so it should not be kept without a
// guard.
ActionSheetBase* openSheet(QWidget* context, SheetClose closeButton) {
  QWidget* window = context ? context->window() : nullptr;
  auto* frame = new ActionSheetBase(window);
  frame->setObjectName(QStringLiteral("desktopActionSheet"));
  frame->setAttribute(Qt::WA_StyledBackground, false);
  // Lets the sheet itself hold the focus while its content has nothing that can.
  frame->setFocusPolicy(Qt::StrongFocus);

  auto* panel = new QFrame(frame);
  panel->setObjectName(QStringLiteral("desktopActionSheetPanel"));
  const auto& t = current();
  // The selector names the panel, so the border and the corners do not spread to the frames inside
  // it.
  panel->setStyleSheet(QStringLiteral("QFrame#desktopActionSheetPanel { background-color: %1; border: 1px solid %2; "
                                      "border-radius: %3px; }")
                           .arg(mobile_theme::css(t.dialogBackground),
                                mobile_theme::css(t.dialogBorder.isValid() ? t.dialogBorder : t.scheme.outlineVariant))
                           .arg(t.dialogRadius));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 16, 0, 16);
  column->setSpacing(0);

  auto* scroll = new QScrollArea(panel);
  scroll->setObjectName(QStringLiteral("desktopActionSheetScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  column->addWidget(scroll, 1);

  if (closeButton == SheetClose::Button) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 16, 0);
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), panel);
    close->setObjectName(QStringLiteral("desktopActionSheetClose"));
    windows_desktop_style::setButtonKind(close, windows_desktop_style::ButtonKind::Text);
    QObject::connect(close, &QPushButton::clicked, frame, &ActionSheetBase::dismiss);
    row->addWidget(close);
    column->addLayout(row);
  }

  frame->panel_ = panel;
  frame->body_ = scroll;
  if (window) {
    // Read before the sheet takes the focus, else it would name the sheet itself.
    frame->previousFocus_ = window->focusWidget();
    // One filter on the application sees the window's resizes and every
    // shortcut, wherever it sits.
    qApp->installEventFilter(frame);
    // The sheet is the context object, so the connection ends with it.
    QObject::connect(qApp, &QApplication::focusChanged, frame, [frame](QWidget*, QWidget* now) { frame->keepFocus(now); });
    frame->place();
    frame->show();
    frame->raise();
    frame->setFocus();
  }
  if (!window) {
    // Nothing to show it over: the dialog closes at once without a result.
    frame->closed_ = true;
    frame->deleteLater();
  }
  return frame;
}

// Relies on openSheet() having put a QScrollArea in body_. The scroll area takes over the content
// and deletes what it held before. The sheet was first placed while empty, so it is measured again
// here.
void setSheetContent(ActionSheetBase* sheet, QWidget* content) {
  auto* scroll = static_cast<QScrollArea*>(sheet->body_);
  if (!content) content = new QWidget;
  scroll->setWidget(content);
  sheet->place();
}

// Runs also when the waiting coroutine is destroyed early. Clearing the shared flag stops a resume
// that is already queued, and disconnecting stops one that has yet to come.
SheetClosed::~SheetClosed() {
  if (waiting_) *waiting_ = false;
  QObject::disconnect(connection_);
}

bool SheetClosed::await_ready() const noexcept { return !sheet_ || sheet_->isClosed(); }

// Resumes on a later turn of the event loop, not inside closed(): that signal can come from the
// sheet's destructor, and the coroutine must not run in the middle of it.
void SheetClosed::await_suspend(std::coroutine_handle<> handle) {
  waiting_ = std::make_shared<bool>(true);
  // The lambdas share the flag instead of pointing to this awaiter, which may be gone when they
  // run.
  auto waiting = waiting_;
  auto resume = [waiting, handle] {
    QTimer::singleShot(0, qApp, [waiting, handle] {
      if (!*waiting) return;
      *waiting = false;
      handle.resume();
    });
  };
  if (!sheet_) {
    resume();
    return;
  }
  // The context is the application, so the queued resume does not depend on the sheet's life.
  connection_ = QObject::connect(sheet_.data(), &ActionSheetBase::closed, qApp, resume);
}

}  // namespace detail

// Children are listed from bottom to top, and raise() moves a widget to the end, so the walk goes
// backwards. Closed sheets that still wait for their deletion are skipped.
ActionSheetBase* topmostSheet(const QWidget* context) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  const auto sheets = window->findChildren<ActionSheetBase*>(Qt::FindDirectChildrenOnly);
  for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
    if (!(*it)->isClosed()) return *it;
  }
  return nullptr;
}

// Closes one thing: an open sheet in the window first, else the nearest navigator with a page to
// go back to or the nearest dialog, going up from `context`. True means that something was asked
// to close, not that it did.
bool closeTopmost(QWidget* context) {
  if (ActionSheetBase* sheet = topmostSheet(context)) {
    sheet->dismiss();
    return true;
  }
  for (QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<PageNavigator*>(w); navigator && navigator->canGoBack()) {
      navigator->maybePop();  // the page may still refuse; whoever waits for it hears when it goes
      return true;
    }
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
      return true;
    }
  }
  return false;
}

// ----- Icons ------------------------------------------------------------

namespace {
// Gives the inner shapes on a grid of 24 by 24; line width and colour come from the frame that
// iconSvg() puts around them.
const char* iconBody(Icon which) {
  switch (which) {
    case Icon::Sun:
      return R"(<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>)";
    case Icon::Moon:
      return R"(<path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z"/>)";
    case Icon::CloudOff:
      return R"(<path d="M9 6.3A6 6 0 0 1 18.1 10a4 4 0 0 1 2.4 6.9M16 18H7a4.5 4.5 0 0 1-.6-8.9"/><path d="M3 3l18 18"/>)";
    case Icon::CloudDone:
      return R"(<path d="M7 19h10.5a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.4 10.1 4.5 4.5 0 0 0 7 19z"/><path d="M9.2 14.2l2 2 3.8-3.8"/>)";
    case Icon::CloudDownload:
      return R"(<path d="M7 19h10.5a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.4 10.1 4.5 4.5 0 0 0 7 19z"/><path d="M12 10.5v6M9.5 14l2.5 2.5 2.5-2.5"/>)";
    case Icon::Refresh:
      return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4.5v4.5H15"/>)";
    case Icon::Storage:
      return R"(<rect x="3.5" y="4" width="17" height="4.5" rx="1"/><rect x="3.5" y="9.75" width="17" height="4.5" rx="1"/><rect x="3.5" y="15.5" width="17" height="4.5" rx="1"/><path d="M6.5 6.25h1M6.5 12h1M6.5 17.75h1"/>)";
    case Icon::OfflinePin:
      return R"(<circle cx="12" cy="10.5" r="7.5"/><path d="M8.8 10.6l2.2 2.2 4.2-4.2M7 21h10"/>)";
    case Icon::Info:
      return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.01"/>)";
    case Icon::Mail:
      return R"(<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3.5 7l8.5 6 8.5-6"/>)";
    case Icon::Lock:
      return R"(<rect x="4.5" y="10.5" width="15" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3M12 14.5v2"/>)";
    case Icon::Eye:
      return R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>)";
    case Icon::EyeOff:
      return R"(<path d="M10.6 5.1A10 10 0 0 1 12 5c6.4 0 10 7 10 7a17 17 0 0 1-2.6 3.5M6.6 6.6A17 17 0 0 0 2 12s3.6 7 10 7a9.6 9.6 0 0 0 5.4-1.6"/><path d="M9.9 9.9a3 3 0 0 0 4.2 4.2M3 3l18 18"/>)";
    case Icon::ArrowForward:
      return R"(<path d="M5 12h14M13 6l6 6-6 6"/>)";
    case Icon::Inventory:
      return R"(<path d="M3.5 7.5L12 3.5l8.5 4v9L12 20.5l-8.5-4z"/><path d="M3.5 7.5L12 11.5l8.5-4M12 11.5v9"/>)";
    case Icon::Calendar:
      return R"(<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4M8 14h2M14 14h2M8 17h2"/>)";
    case Icon::Ticket:
      return R"(<path d="M3.5 6.5h17v3.5a2 2 0 0 0 0 4v3.5h-17V14a2 2 0 0 0 0-4z"/><path d="M14 7v2M14 11v2M14 15v2"/>)";
    case Icon::Building:
      return R"(<path d="M4.5 20.5V5l8-2.5v18M12.5 8.5h7v12M2.5 20.5h19"/><path d="M7.5 8h2M7.5 11.5h2M7.5 15h2M15.5 12h1M15.5 15.5h1"/>)";
    case Icon::Sync:
      return R"(<path d="M4.5 10a7.5 7.5 0 0 1 13.4-3.2L19.5 8.5M19.5 14a7.5 7.5 0 0 1-13.4 3.2L4.5 15.5"/><path d="M19.5 4v4.5H15M4.5 20v-4.5H9"/>)";
    case Icon::Close:
      return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
    case Icon::Check:
      return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case Icon::Settings:
      return R"(<circle cx="12" cy="12" r="3"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/>)";
    case Icon::Logout:
      return R"(<path d="M14 4.5H6.5a2 2 0 0 0-2 2v11a2 2 0 0 0 2 2H14"/><path d="M10 12h10M16.5 8l4 4-4 4"/>)";
  }
  // A value outside the list gives an empty drawing, not a null pointer.
  return "";
}
}  // namespace

// The colour is written as #rrggbb, so its alpha plays no part in the drawing.
QByteArray iconSvg(Icon which, const QColor& colour) {
  const QString svg = QStringLiteral(
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                          "stroke=\"%1\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\">%2</svg>")
                          .arg(colour.name(QColor::HexRgb), QString::fromLatin1(iconBody(which)));
  return svg.toUtf8();
}

// Draws at real pixels: size 18 at ratio 2 makes 36 by 36. The ratio is set after painting, so the
// drawing fills those pixels and the result still counts as 18 wide.
QPixmap svgPixmap(const QByteArray& svg, int size, qreal ratio) {
  QSvgRenderer renderer(svg);
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// The cache is a plain static without a lock, which suits pixmaps, as they belong to the GUI
// thread.
QIcon svgIcon(const QByteArray& svg, int size, bool fadedWhenDisabled) {
  // Delegates ask for the same few icons at every paint of every cell: draw
  // each one once. The icons are few (names x colours x sizes); the bound
  // only keeps a theme changed often from growing it for ever.
  static QHash<QByteArray, QIcon> drawn;
  // The colour is part of the SVG text, so text, size and the fading choice together tell two
  // icons apart.
  const QByteArray key = svg + '|' + QByteArray::number(size) + (fadedWhenDisabled ? "|f" : "|");
  if (auto found = drawn.constFind(key); found != drawn.constEnd()) return *found;
  // Dropping the whole cache does no harm to icons in use: QIcon shares its data, and each holder
  // keeps its own reference.
  if (drawn.size() >= 2048) drawn.clear();
  QIcon out;
  for (qreal ratio : {1.0, 2.0}) {
    QPixmap pixmap = svgPixmap(svg, size, ratio);
    out.addPixmap(pixmap);
    if (fadedWhenDisabled) {
      // A paler copy for disabled controls.
      QPixmap faded(pixmap.size());
      faded.fill(Qt::transparent);
      QPainter painter(&faded);
      painter.setOpacity(0.45);
      painter.drawPixmap(0, 0, pixmap);
      painter.end();
      faded.setDevicePixelRatio(ratio);
      out.addPixmap(faded, QIcon::Disabled);
    }
  }
  drawn.insert(key, out);
  return out;
}

// Each "CUR" in the body becomes the colour. The frame sets no stroke or fill, so the body has to
// name its own. The replacement works on a copy because replace() changes the string in place.
QIcon svgBodyIcon(const QString& body, const QColor& colour, int size) {
  QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>%1</svg>")
                    .arg(QString(body).replace(QStringLiteral("CUR"), colour.name()));
  return svgIcon(svg.toUtf8(), size);
}

QIcon icon(Icon which, const QColor& colour, int size) {
  return svgIcon(iconSvg(which, colour), size, colour.alpha() == 255);
}

// ----- Browser ----------------------------------------------------------

namespace {
// One opener for the whole program; while it is empty, openUrl() uses the system's browser.
UrlOpener& opener() {
  static UrlOpener current;
  return current;
}
}  // namespace

bool openUrl(const QUrl& url) {
  if (opener()) return opener()(url);
  return QDesktopServices::openUrl(url);
}

// Hands back the former opener, so a caller can replace it for a while and then restore it.
UrlOpener setUrlOpener(UrlOpener next) {
  UrlOpener previous = std::move(opener());
  opener() = std::move(next);
  return previous;
}

// Shows a calendar dialog and waits for it without blocking the event loop. The arguments are
// taken by value because they must outlive the caller's expression once the coroutine is
// suspended.
QCoro::Task<std::optional<QDate>> pickDay(QWidget* parent, QString name, QString calendarName, QDate current,
                                          QDate first, QDate last, std::optional<QLocale> locale) {
  // A QPointer, since the parent can delete the dialog during the wait.
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(name);
  dialog->setWindowTitle(QStringLiteral("Journée"));
  auto* layout = new QVBoxLayout(dialog);
  auto* calendar = new QCalendarWidget;
  calendar->setObjectName(calendarName);
  if (locale) calendar->setLocale(*locale);
  calendar->setDateRange(first, last);
  calendar->setSelectedDate(current);
  layout->addWidget(calendar);
  // A double click or Return on a day accepts it without the OK button.
  QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
  auto* ok = new QPushButton(QStringLiteral("OK"));
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  std::optional<QDate> chosen;
  if (dialog) {
    // The calendar belongs to the dialog, so it may be read only while that exists. A rejected
    // dialog leaves the result empty.
    if (result == QDialog::Accepted) chosen = calendar->selectedDate();
    dialog->deleteLater();
  }
  co_return chosen;
}

}  // namespace desktop_ui
