/*
 * Builds the small widgets that business screens share, each from its arguments. The header bar,
 * the field and the error block come back without a parent, so the caller puts them in a layout
 * that takes them over; a message bar instead belongs to the window it covers. Two helpers work
 * through event filters: one keeps a message bar in place when its window is resized, the other
 * watches the whole application to take the focus from a field on an outside click.
 */
#include "app/ui/business_widgets.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/desktop_ui.h"
#include "app/ui/plain_text.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace business_widgets {

// ----- ElidedLabel ------------------------------------------------------

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  // Names and other outside texts: elided and drawn as typed, never as markup.
  setTextFormat(Qt::PlainText);
  // Ignored lets a layout make the label narrower than its hint; the text is then cut instead of
  // widening the window.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setWordWrap(false);
  refit();
}

// The size hint depends on full_, so the layout has to be told even when the cut text looks the
// same.
void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  refit();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

// Measured on the full text: a hint taken from the cut text would keep the label narrow once it
// had been shortened.
QSize ElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

// A new font or style changes the width of the letters, so the cut has to be worked out again
// without a resize.
void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refit();
}

// Cuts full_ to the present width. QLabel's own text holds the cut form, so fullText() is the one
// to read back. The tooltip exists only while something is cut off.
void ElidedLabel::refit() {
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()));
  if (shown != text()) QLabel::setText(shown);
  setToolTip(shown != full_ ? plain_text::toolTip(full_) : QString());
}

// ----- Header bar ---------------------------------------------------------

QFrame* businessBar(const QString& title, const QList<QWidget*>& actions) {
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("businessBar"));
  bar->setProperty("appBar", true);
  bar->setFixedHeight(44);
  bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 0, 8, 0);
  row->setSpacing(4);
  auto* label = new ElidedLabel(title, bar);
  label->setObjectName(QStringLiteral("businessBarTitle"));
  label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
  // The stretch gives the title the free width and so pushes the actions to the end.
  row->addWidget(label, 1);
  for (QWidget* action : actions) {
    // Null entries are allowed, so a caller can leave out an action without building another list.
    if (!action) continue;
    action->setParent(bar);
    row->addWidget(action, 0, Qt::AlignVCenter);
  }
  return bar;
}

// ----- Message bar --------------------------------------------------------

namespace {
// Keeps a message bar at the bottom centre of its window.
class MessagePlacer : public QObject {
 public:
  // A child of the bar, so it goes when the bar goes and Qt then drops the filter with it.
  explicit MessagePlacer(QWidget* bar) : QObject(bar), bar_(bar) {}
  // Returns false throughout: the window must still handle its own resize.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == bar_->parentWidget()) place();
    return false;
  }
  void place() {
    QWidget* window = bar_->parentWidget();
    if (!window) return;
    // Leaves 16 px on each side up to a width of 640: a window of 500 gives 468 at x = 16, one of
    // 1000 gives 640 at x = 180.
    const int width = std::max(0, std::min(window->width() - 32, 640));
    // The text wraps, so the height follows from the width; without such a rule the plain hint is
    // used.
    const int height = bar_->heightForWidth(width) > 0 ? bar_->heightForWidth(width) : bar_->sizeHint().height();
    bar_->setGeometry((window->width() - width) / 2, window->height() - height - 16, width, height);
    bar_->raise();
  }

 private:
  QWidget* bar_;
};
}  // namespace

QWidget* businessMessage(QWidget* context, const QString& text, std::chrono::milliseconds duration) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return nullptr;
  // deleteLater() leaves the old bar a child of the window until the event loop runs. Hiding it
  // and clearing its name now keeps it off the screen and out of lookups by name, also when two
  // messages come in one turn.
  for (QWidget* old : window->findChildren<QWidget*>(QStringLiteral("businessMessageBar"), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->setObjectName(QString());
    old->deleteLater();
  }
  auto* bar = new QFrame(window);
  bar->setObjectName(QStringLiteral("businessMessageBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 14, 16, 14);
  auto* label = new QLabel(text, bar);
  label->setObjectName(QStringLiteral("businessMessageText"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(label, 1);
  auto* placer = new MessagePlacer(bar);
  window->installEventFilter(placer);
  // Placed before it is shown, so it does not appear at a wrong position first.
  placer->place();
  bar->show();
  QPointer<QFrame> guard(bar);
  // With the bar as context the timer ends with it, so a bar replaced early is not touched later.
  QTimer::singleShot(duration, bar, [guard] {
    if (guard) {
      guard->hide();
      guard->deleteLater();
    }
  });
  return bar;
}

QWidget* businessMessage(QWidget* context, const std::string& text, std::chrono::milliseconds duration) {
  return businessMessage(context, QString::fromStdString(text), duration);
}

QWidget* businessMessage(QWidget* context, const char* text, std::chrono::milliseconds duration) {
  // A null pointer shows an empty message, since the text is replaced before the conversion.
  return businessMessage(context, QString::fromUtf8(text ? text : ""), duration);
}

QWidget* businessMessage(QWidget* context, const Json& value, std::chrono::milliseconds duration) {
  return businessMessage(context, value.is_string() ? value.get<std::string>() : value.dump(), duration);
}

QWidget* businessMessage(QWidget* context, const std::exception& failure, std::chrono::milliseconds duration) {
  return businessMessage(context, QString::fromUtf8(failure.what()), duration);
}

// ----- Text field -----------------------------------------------------------

namespace {
// The property that marks a line edit as a business field for the application-wide filter below.
constexpr const char* kFieldMark = "businessFieldEdit";

// A click outside the focused business field takes the focus away from it.
class FocusReleaser : public QObject {
 public:
  // Watches presses and lets each one through, so the clicked widget still gets its click. Objects
  // that are not widgets, and a focused widget without the mark, are passed over.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    QWidget* focused = QApplication::focusWidget();
    auto* target = qobject_cast<QWidget*>(watched);
    if (!focused || !target || !focused->property(kFieldMark).toBool()) return false;
    if (target == focused || focused->isAncestorOf(target)) return false;
    // A press in another window, such as a popup, leaves the focus where it is.
    if (target->window() != focused->window()) return false;
    focused->clearFocus();
    return false;
  }
};

// One filter serves all fields. It belongs to the application, and the QPointer turns null with
// it, so a later application object would get a new filter.
void installFocusReleaser() {
  static QPointer<QObject> releaser;
  if (releaser || !qApp) return;
  releaser = new FocusReleaser;
  releaser->setParent(qApp);
  qApp->installEventFilter(releaser);
}

// The focus chain is a ring, so the walk ends when it is back at `from`; if nothing else can take
// the focus, it stays.
void focusNext(QWidget* from) {
  for (QWidget* next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
    if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(from->window())) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}
}  // namespace

QWidget* businessField(QLineEdit* edit, const QString& label, FieldOptions options) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("businessField"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 14);
  column->setSpacing(4);
  auto* caption = new QLabel(label, box);
  caption->setObjectName(QStringLiteral("businessFieldLabel"));
  caption->setProperty("fieldLabel", true);
  column->addWidget(caption);
  if (!edit) edit = new QLineEdit;
  // The box now owns the edit and deletes it along with itself.
  edit->setParent(box);
  edit->setProperty(kFieldMark, true);
  edit->setEnabled(options.enabled);
  edit->setAccessibleName(label);
  caption->setBuddy(edit);
  if (options.numeric) {
    // Accepts "12,5", ".5" and "12.", refuses "-1" and "1.2.3". An empty text and a lone separator
    // also pass, so readers must cope with both.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]*([.,][0-9]*)?$")), edit));
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  } else {
    edit->setInputMethodHints(Qt::ImhNone);
  }
  QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] { focusNext(edit); });
  column->addWidget(edit);
  // Stored as QObject*, the type that fieldEdit() reads back before its cast.
  box->setProperty("fieldEdit", QVariant::fromValue(static_cast<QObject*>(edit)));
  installFocusReleaser();
  return box;
}

// Gives null for a null widget and for one that carries no "fieldEdit" property.
QLineEdit* fieldEdit(QWidget* field) {
  return field ? qobject_cast<QLineEdit*>(field->property("fieldEdit").value<QObject*>()) : nullptr;
}

// ----- Error block ----------------------------------------------------------

QWidget* errorPanel(const QString& message, std::function<void()> retry) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("errorPanel"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* outer = new QVBoxLayout(body);
  outer->setContentsMargins(16, 16, 16, 16);
  // Together with the stretch at the end this centres the block; both shrink to nothing before
  // scrolling starts.
  outer->addStretch(1);
  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  const QColor muted = desktop_ui::desktopMuted(body);
  auto* icon = new QLabel(body);
  icon->setObjectName(QStringLiteral("errorPanelIcon"));
  icon->setPixmap(desktop_ui::icon(desktop_ui::Icon::CloudOff, muted, 32).pixmap(32, 32));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* text = new QLabel(message, body);
  text->setObjectName(QStringLiteral("errorPanelMessage"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(text);
  auto* button = new QPushButton(QStringLiteral("Réessayer"), body);
  button->setObjectName(QStringLiteral("errorPanelRetry"));
  windows_desktop_style::setButtonKind(button, windows_desktop_style::ButtonKind::Outlined);
  button->setIcon(desktop_ui::icon(desktop_ui::Icon::Refresh, WindowsThemeController::instance().theme().scheme.onSurface, 18));
  // The callback lives in the connection, as long as the button; an empty one makes the click do
  // nothing.
  QObject::connect(button, &QPushButton::clicked, button, [retry = std::move(retry)] {
    if (retry) retry();
  });
  column->addWidget(button, 0, Qt::AlignHCenter);
  outer->addLayout(column);
  outer->addStretch(1);
  scroll->setWidget(body);
  return scroll;
}

}  // namespace business_widgets
