#pragma once
// Desktop building blocks shared by every screen: the theme's colours, the
// panel outline, a width constraint, the action dialog, the icon set and the
// opening of web addresses in the browser.
//
// Nothing here holds state of its own: colours are read from the current
// theme (`WindowsThemeController::instance()`) at each call, so code that
// paints with them should call again after `modeChanged`. Widgets styled by
// the application style sheet follow a change of mode by themselves.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QColor>
#include <QDate>
#include <QLocale>
#include <QCoroSignal>
#include <QCoroTask>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QFrame;

namespace desktop_ui {

// The current theme's surface colour (panels, fields, cards, dialogs). The
// colour a caller gives is ignored: the theme decides.
QColor desktopSurface(const QWidget* context, const QColor& given = QColor());
// The current theme's page background colour; the given colour is ignored.
QColor desktopBackground(const QWidget* context, const QColor& given = QColor());
// The theme's on-surface-variant (muted text) colour, or its on-surface
// colour when the theme has none.
QColor desktopMuted(const QWidget* context);
// Sets a widget's style sheet only when it differs: a sheet set again, even
// the same, polishes the widget and all its children again.
void setSheet(QWidget* widget, const QString& sheet);

// The outline of a panel: 4 px rounded corners and a 1 px border in the
// theme's outline colour (its on-background colour when it has none).
struct PanelShape {
  int radius = 4;
  int borderWidth = 1;
  QColor border;
  // A style sheet rule giving `selector` this shape over the fill colour
  // (the theme's surface when invalid).
  QString css(const QString& selector, const QColor& fill = QColor()) const;
};
PanelShape desktopPanelShape(const QWidget* context);
// A QFrame shaped as a panel over the surface colour, following the theme.
QFrame* desktopPanel(QWidget* parent = nullptr);

// `child` placed at the top-left of the space it is given, never wider than
// `maxWidth`. It takes the full height when its vertical size policy
// expands, else its own height. The returned container owns the child.
QWidget* desktopConstrain(QWidget* child, int maxWidth);

// ----- Action dialog ----------------------------------------------------

// The open action dialog, handed to its content builder: the content closes
// the dialog with a value through `close(value)`.
class ActionSheetBase;
template <typename T>
class ActionSheet;

// Whether the dialog adds a "Fermer" button under its content. A content
// that offers its own way out (a question's "Annuler") goes without; Escape
// and a click outside close either.
enum class SheetClose { Button, ContentOnly };

namespace detail {
// Opens the dialog frame over the window of `context` (a dimmed barrier that
// closes the dialog when clicked, a 440 px panel, the content in a vertical
// scroll area and, unless `close` says otherwise, a "Fermer" text button).
// Returns the frame, which emits `closed` once and deletes itself afterwards.
ActionSheetBase* openSheet(QWidget* context, SheetClose close = SheetClose::Button);
void setSheetContent(ActionSheetBase* sheet, QWidget* content);
}  // namespace detail

// The open sheet: a child of the window drawn over it. While it is the
// topmost one it is modal for the mouse (the barrier) and for the keyboard:
// Tab goes round its own widgets, focus sent behind comes back, keys stop at
// it and the shortcuts of the screen below stay quiet. The focus goes back
// where it was when it closes.
class ActionSheetBase : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Going away while open counts as closing without a result.
  ~ActionSheetBase() override;
  // Closes the dialog without a result (the "Fermer" button, a click on the
  // barrier, Escape).
  void dismiss();
  bool isClosed() const { return closed_; }
  QWidget* panel() const { return panel_; }

 Q_SIGNALS:
  // Emitted once, also from the destructor when the sheet goes away open.
  void closed();

 protected:
  void finish();
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend ActionSheetBase* detail::openSheet(QWidget* context, SheetClose close);
  friend void detail::setSheetContent(ActionSheetBase* sheet, QWidget* content);
  void place();
  // The keyboard stays in the topmost open sheet, as with a modal dialog.
  bool guarding() const;
  bool holds(const QWidget* widget) const { return widget && (widget == this || isAncestorOf(widget)); }
  void keepFocus(QWidget* now);
  bool ownsShortcut(const QKeyEvent* key) const;
  bool shortcutBehind(QObject* receiver) const;
  bool closed_ = false;
  QWidget* panel_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QWidget> previousFocus_;  // given back when the sheet closes
  QPointer<QWidget> lastFocus_;      // inside the sheet
};

namespace detail {
// Waits for the sheet's `closed` (or its absence). The waiting coroutine
// resumes on a later turn of the event loop, never inside the sheet's
// destructor, and nothing resumes once the awaiter itself is gone.
class SheetClosed {
 public:
  explicit SheetClosed(ActionSheetBase* sheet) : sheet_(sheet) {}
  SheetClosed(SheetClosed&&) = default;  // moved only before it waits
  SheetClosed(const SheetClosed&) = delete;
  SheetClosed& operator=(const SheetClosed&) = delete;
  ~SheetClosed();
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() const noexcept {}

 private:
  QPointer<ActionSheetBase> sheet_;
  std::shared_ptr<bool> waiting_;
  QMetaObject::Connection connection_;
};
}  // namespace detail

template <typename T>
class ActionSheet {
 public:
  explicit ActionSheet(ActionSheetBase* frame) : frame_(frame) {}
  // Closes the dialog; the opener receives `value`.
  void close(T value) {
    if (!frame_ || frame_->isClosed()) return;
    result_ = std::move(value);
    frame_->dismiss();
  }
  // Closes the dialog without a result.
  void dismiss() {
    if (frame_) frame_->dismiss();
  }
  // The dialog's own context (parent for the content's widgets).
  QWidget* context() const { return frame_ ? frame_->panel() : nullptr; }
  const std::optional<T>& result() const { return result_; }

 private:
  QPointer<ActionSheetBase> frame_;
  std::optional<T> result_;
};

// Opens a modal action dialog over the window of `context` and completes
// with the value the content closed it with, or none ("Fermer", a click
// outside, Escape, the window going away). The builder receives the open
// sheet and returns the content widget.
template <typename T>
QCoro::Task<std::optional<T>> desktopActionSheet(QWidget* context,
                                                  std::function<QWidget*(ActionSheet<T>& sheet)> builder,
                                                  SheetClose close = SheetClose::Button) {
  QPointer<ActionSheetBase> frame = detail::openSheet(context, close);
  auto sheet = std::make_shared<ActionSheet<T>>(frame);
  QWidget* content = builder(*sheet);
  if (frame) detail::setSheetContent(frame, content);
  co_await detail::SheetClosed(frame);
  co_return sheet->result();
}

// The topmost open action dialog of the window that holds `context`, if any.
ActionSheetBase* topmostSheet(const QWidget* context);

// The shared "close" of the application's cancel and close buttons, without
// a result: closes the topmost action dialog of the context's window, else
// whichever comes first around the context: a navigator with a page to close
// (its top page, once that page agrees: `PageCloseGuard::mayClose`) or a
// QDialog (rejected). True when something closed or was asked to.
bool closeTopmost(QWidget* context);

// ----- Icons ------------------------------------------------------------

enum class Icon {
  Sun, Moon, CloudOff, CloudDone, CloudDownload, Refresh, Storage, OfflinePin, Info, Mail, Lock,
  Eye, EyeOff, ArrowForward, Inventory, Calendar, Ticket, Building, Sync, Close, Check, Settings, Logout
};
// A line icon in `colour`, drawn for the screen's pixel density.
QIcon icon(Icon which, const QColor& colour, int size = 24);

// SVG markup drawn at size x size logical pixels (for the given pixel ratio).
QPixmap svgPixmap(const QByteArray& svg, int size, qreal ratio = 1.0);
// SVG markup as an icon at 1x and 2x, optionally with a paler disabled copy.
QIcon svgIcon(const QByteArray& svg, int size, bool fadedWhenDisabled = false);
// The body of a 24 x 24 SVG whose "CUR" marks take the given colour.
QIcon svgBodyIcon(const QString& body, const QColor& colour, int size = 20);
// The icon's SVG source (24 by 24 view box), `colour` filled in.
QByteArray iconSvg(Icon which, const QColor& colour);

// ----- Browser ----------------------------------------------------------

// Opens an address in the system's browser, outside the application. False
// when no browser took it.
bool openUrl(const QUrl& url);
// Replaces the opener (tests record the addresses instead of opening a
// browser); returns the previous one. An empty function restores the system's.
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener setUrlOpener(UrlOpener opener);

// A calendar over [first, last] opened on `current`, in a dialog titled
// "Journée" named `name` (its calendar `calendarName`): the day taken with
// "OK" or a double click, none when closed. `locale` sets the calendar's.
QCoro::Task<std::optional<QDate>> pickDay(QWidget* parent, QString name, QString calendarName, QDate current,
                                          QDate first, QDate last, std::optional<QLocale> locale = std::nullopt);

}  // namespace desktop_ui
