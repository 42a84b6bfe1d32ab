/*
 * Locks the application behind a PIN after a time without input. WindowsPinGuard wraps the
 * content, watches input through an application-wide event filter and, on a one-second timer,
 * publishes the remaining time to its PinStatusScope; WindowsPinCountdown finds that scope through
 * its parents and shows it. At zero, or on a click, the guard covers the window with a
 * WindowsPinDialog, which checks the PIN in a coroutine and closes only after a right one. Closing
 * restarts the idle time. The lock settings come as optional JSON, so each reader tests the types
 * itself.
 */
#include "app/shell/windows_pin_guard.h"

#include "app/core/app_clock.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_theme_controller.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace windows_pin_guard {

std::int64_t nowMillis() { return app_clock::nowMicros() / 1000; }

// Needs both the flag and a verifier text. Without a verifier no PIN could ever match, so such
// settings count as not enabled and the lock cannot trap the user.
bool lockEnabled(const std::optional<Json>& lockData) {
  if (!lockData || !lockData->is_object()) return false;
  auto enabled = lockData->find("enabled");
  auto verifier = lockData->find("verifier");
  return enabled != lockData->end() && enabled->is_boolean() && enabled->get<bool>() &&
         verifier != lockData->end() && verifier->is_string();
}

int lockDelay(const std::optional<Json>& lockData) {
  constexpr int fallback = 300;
  if (!lockData || !lockData->is_object()) return fallback;
  auto seconds = lockData->find("seconds");
  if (seconds == lockData->end() || !seconds->is_number()) return fallback;
  // A negative delay means nothing sensible; keep the default rather than lock
  // at every tick. Huge values are capped so the arithmetic stays in range.
  double value = seconds->get<double>();
  // Written as a negation so that a NaN, for which any comparison is false, also takes the
  // default. Fractions are cut: 90.7 gives 90, and 2e9 is held at 1e9, which fits an int.
  if (!(value >= 0)) return fallback;
  return static_cast<int>(std::min(std::trunc(value), 1.0e9));
}

// Minutes are not turned into hours: 65 gives "01:05" and 6000 gives "100:00". Negative input
// shows as "00:00".
QString countdownLabel(int seconds) {
  seconds = std::max(seconds, 0);
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Looks at the whole common length before answering, so the time taken does not show where the
// first difference is. Different lengths leave diff non-zero even when one text begins with the
// other.
bool sameVerifier(const std::string& a, const std::string& b) {
  std::size_t diff = a.size() ^ b.size();
  std::size_t shorter = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shorter; ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

}  // namespace windows_pin_guard

namespace {

const QString kMissingMessage =
    QStringLiteral("Le verrouillage PIN nécessite le correctif serveur puis une nouvelle ouverture de l’entreprise.");
const QString kNotConfiguredMessage = QStringLiteral("Aucun PIN configuré pour ce compte sur le web.");
const QString kBadSettings = QStringLiteral(
    "Vérification impossible : réglages du verrouillage incorrects. Rouvrez l’entreprise après leur correction.");

const QString kLockSvg = QStringLiteral(
    "<path d='M7.5 10V7.5a4.5 4.5 0 0 1 9 0V10' fill='none' stroke='CUR' stroke-width='2'/>"
    "<rect x='4.5' y='10' width='15' height='11' rx='2' fill='CUR'/>"
    "<circle cx='12' cy='15.5' r='1.6' fill='white'/>");
const QString kLockOpenSvg = QStringLiteral(
    "<path d='M7.5 10V7.5a4.5 4.5 0 0 1 8.8-1.3' fill='none' stroke='CUR' stroke-width='2'/>"
    "<rect x='4.5' y='10' width='15' height='11' rx='2' fill='CUR'/>"
    "<circle cx='12' cy='15.5' r='1.6' fill='white'/>");
const QString kHourglassSvg = QStringLiteral(
    "<path d='M6 3h12M6 21h12M7.5 3c0 5 9 6 9 18M16.5 3c0 5-9 6-9 18' fill='none' stroke='CUR' "
    "stroke-width='2' stroke-linecap='round'/>");
const QString kClockLockSvg = QStringLiteral(
    "<circle cx='10' cy='10' r='7' fill='none' stroke='CUR' stroke-width='2'/>"
    "<path d='M10 6.5V10l2.5 1.5' fill='none' stroke='CUR' stroke-width='2' stroke-linecap='round'/>"
    "<path d='M15.5 16v-1.2a2.5 2.5 0 0 1 5 0V16' fill='none' stroke='CUR' stroke-width='1.6'/>"
    "<rect x='14' y='16' width='8' height='6' rx='1' fill='CUR'/>");

const QColor kPrimary(0x08, 0x7F, 0xBD);
const QColor kAmber(0xB4, 0x6A, 0x00);

// The lock card's colours. The light card keeps its own blues; the dark one
// takes the roles of the theme, as the other dialogs do.
struct PinLook {
  QColor card, ink, muted, fieldLine, fieldFill, focus, error, button, buttonText, buttonOff, buttonOffText, footer,
      iconFill, icon;
};

// The initialisers must stay in the order in which PinLook declares its members, or the code does
// not compile.
PinLook pinLook(const mobile_theme::Theme& t) {
  if (!t.scheme.dark) {
    return {.card = QColor(0xFFFFFF), .ink = QColor(0x101B35), .muted = QColor(0x52607A),
            .fieldLine = QColor(0xC7D2E1), .fieldFill = QColor(0xF8FAFD), .focus = kPrimary,
            .error = QColor(0xB3261E), .button = kPrimary, .buttonText = QColor(Qt::white),
            .buttonOff = QColor(0x8FB9D6), .buttonOffText = QColor(Qt::white), .footer = QColor(0x7A869A),
            .iconFill = QColor(0xE3F1FA), .icon = kPrimary};
  }
  const auto& k = t.scheme;
  return {.card = k.surface, .ink = k.onSurface, .muted = k.onSurfaceVariant,
          .fieldLine = k.outline, .fieldFill = t.scaffoldBackground, .focus = k.primary,
          .error = k.error, .button = t.filledBackground, .buttonText = t.filledForeground,
          .buttonOff = t.filledDisabledBackground, .buttonOffText = t.filledDisabledForeground,
          .footer = k.onSurfaceVariant, .iconFill = k.primaryContainer, .icon = k.primary};
}

}  // namespace

// ---------------------------------------------------------------- scope

PinStatusScope::PinStatusScope(WindowsPinGuard* guard) : QObject(guard), guard_(guard) {}

// Returns the scope of the nearest guard above the widget, the widget itself included. The climb
// follows parentWidget(), so it also leaves a dialog for the widget that owns it. Without a guard
// above it the result is null, which callers must test.
PinStatusScope* PinStatusScope::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (auto* guard = qobject_cast<const WindowsPinGuard*>(w)) return guard->scope();
  return nullptr;
}

void PinStatusScope::lock() { guard_->lock(); }

void PinStatusScope::publish(PinStatus status) {
  // An unchanged status is dropped, so repeated publishing costs the listeners nothing. The new
  // one is stored before the signal, so a slot that asks for status() sees the same value.
  if (status == status_) return;
  status_ = status;
  emit changed(status_);
}

// ---------------------------------------------------------------- dialog

WindowsPinDialog::WindowsPinDialog(Json lockData, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), lockData_(std::move(lockData)) {
  // Builds the card, then applies the colours and the idle state. The dialog is meant to be
  // stretched over the whole window; the card keeps a width between 360 and 540 in its centre.
  setObjectName(QStringLiteral("windowsPinDialog"));
  setWindowTitle(QStringLiteral("Session verrouillée"));
  setModal(true);
  setWindowModality(Qt::ApplicationModal);
  // Lets the half-transparent veil of paintEvent() show what lies behind when no backdrop has been
  // set.
  setAttribute(Qt::WA_TranslucentBackground);

  auto* outer = new QGridLayout(this);
  outer->setContentsMargins(24, 24, 24, 24);

  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("pinCard"));
  card->setMaximumWidth(540);
  card->setMinimumWidth(360);
  card_ = card;
  outer->addWidget(card, 0, 0, Qt::AlignCenter);

  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(36, 32, 36, 28);
  column->setSpacing(10);

  icon_ = new QLabel(card);
  icon_->setObjectName(QStringLiteral("pinIcon"));
  icon_->setFixedSize(64, 64);
  icon_->setAlignment(Qt::AlignCenter);
  column->addWidget(icon_, 0, Qt::AlignHCenter);

  auto* title = new QLabel(QStringLiteral("Session verrouillée"), card);
  title->setObjectName(QStringLiteral("pinTitle"));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);

  auto* subtitle = new QLabel(QStringLiteral("Entrez votre code PIN pour reprendre votre travail."), card);
  subtitle->setObjectName(QStringLiteral("pinSubtitle"));
  subtitle->setAlignment(Qt::AlignCenter);
  subtitle->setWordWrap(true);
  column->addWidget(subtitle);
  column->addSpacing(10);

  auto* label = new QLabel(QStringLiteral("Code PIN"), card);
  label->setObjectName(QStringLiteral("pinLabel"));
  column->addWidget(label);

  field_ = new QLineEdit(card);
  field_->setObjectName(QStringLiteral("pinField"));
  field_->setEchoMode(QLineEdit::Password);
  field_->setAlignment(Qt::AlignCenter);
  field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
  // Removes the field's right-click menu with its paste and undo entries.
  field_->setContextMenuPolicy(Qt::NoContextMenu);
  QFont fieldFont = field_->font();
  fieldFont.setLetterSpacing(QFont::AbsoluteSpacing, 8);
  field_->setFont(fieldFont);
  label->setBuddy(field_);
  column->addWidget(field_);
  connect(field_, &QLineEdit::returnPressed, this, &WindowsPinDialog::unlock);

  error_ = new QLabel(card);
  // Keeps the label from reading the message as rich text.
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName(QStringLiteral("pinError"));
  error_->setWordWrap(true);
  error_->setVisible(false);
  column->addWidget(error_);
  column->addSpacing(6);

  button_ = new QPushButton(card);
  button_->setObjectName(QStringLiteral("pinUnlock"));
  // Enter reaches unlock() through the field's returnPressed. A default button would be a second
  // path for the same key.
  button_->setAutoDefault(false);
  button_->setDefault(false);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setIconSize(QSize(20, 20));
  connect(button_, &QPushButton::clicked, this, &WindowsPinDialog::unlock);
  column->addWidget(button_);
  column->addSpacing(8);

  auto* footer = new QLabel(QStringLiteral("Accès protégé à TavrinoShop"), card);
  footer->setObjectName(QStringLiteral("pinFooter"));
  footer->setAlignment(Qt::AlignCenter);
  column->addWidget(footer);

  // Must run before setVerifying(), which draws the button's icon in the colour that restyle()
  // stores in buttonIcon_.
  restyle();
  // The appearance may change under the lock (a stored choice read late).
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this,
          &WindowsPinDialog::restyle);
  setVerifying(false);
  field_->setFocus();
}

// Rebuilds the whole style sheet from the current theme; also called while the dialog is open. The
// first arg() call fills the nine lowest markers, the second %10 to %13, so a new marker must keep
// that order.
void WindowsPinDialog::restyle() {
  const PinLook look = pinLook(WindowsThemeController::instance().theme());
  const QString css =
      QStringLiteral(
          "#pinCard { background: %1; border-radius: 18px; }"
          "#pinCard QLabel { color: %2; background: transparent; }"
          "#pinCard QLabel#pinTitle { font-size: 22px; font-weight: 800; }"
          "#pinCard QLabel#pinSubtitle { color: %3; font-size: 14px; }"
          "#pinCard QLabel#pinLabel { font-size: 13px; font-weight: 600; }"
          "#pinField { border: 1px solid %4; border-radius: 10px; padding: 10px; font-size: 26px;"
          "  lineedit-password-character: 8226; color: %2; background: %5; }"
          "#pinField:focus { border: 2px solid %6; }"
          "#pinCard QLabel#pinError { color: %7; font-size: 13px; }"
          "#pinUnlock { background: %8; color: %9; border: none; border-radius: 10px;"
          "  padding: 12px; font-size: 15px; font-weight: 700; }"
          "#pinUnlock:disabled { background: %10; color: %11; }"
          "#pinCard QLabel#pinFooter { color: %12; font-size: 12px; }"
          "#pinCard QLabel#pinIcon { background: %13; border-radius: 16px; }")
          .arg(look.card.name(), look.ink.name(), look.muted.name(), look.fieldLine.name(), look.fieldFill.name(),
               look.focus.name(), look.error.name(), look.button.name(), look.buttonText.name())
          .arg(look.buttonOff.name(), look.buttonOffText.name(), look.footer.name(), look.iconFill.name());
  desktop_ui::setSheet(card_, css);
  icon_->setPixmap(desktop_ui::svgBodyIcon(kLockSvg, look.icon, 32).pixmap(32, 32));
  buttonIcon_ = look.buttonText;
  // Picks the icon by the current state, so a theme change during a check keeps the hourglass.
  if (button_) button_->setIcon(desktop_ui::svgBodyIcon(verifying_ ? kHourglassSvg : kLockOpenSvg, buttonIcon_));
}

WindowsPinDialog::~WindowsPinDialog() {
  // The typed text must not linger in memory longer than the dialog.
  if (field_) field_->clear();
}

// A label counts as visible only while its dialog is shown, so this is empty before the dialog
// opens and after it closes.
QString WindowsPinDialog::errorText() const { return error_->isVisible() ? error_->text() : QString(); }

void WindowsPinDialog::setError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

void WindowsPinDialog::setVerifying(bool on) {
  verifying_ = on;
  // Read-only rather than disabled: a disabled field would lose the keyboard focus.
  field_->setReadOnly(on);
  if (on) field_->deselect();
  button_->setEnabled(!on);
  button_->setText(on ? QStringLiteral("Vérification…") : QStringLiteral("Déverrouiller"));
  button_->setIcon(desktop_ui::svgBodyIcon(on ? kHourglassSvg : kLockOpenSvg, buttonIcon_));
}

// Tests in order: a check already running, a block still in force, an empty field. None of these
// counts as a wrong try. Only then is the text taken and handed to verify(), whose finishing
// methods set the state back.
void WindowsPinDialog::unlock() {
  if (verifying_) return;
  std::int64_t now = windows_pin_guard::nowMillis();
  if (blockedUntil_ && *blockedUntil_ > now) {
    // The added 1 avoids showing zero: 29500 ms left gives 30 seconds, and 400 ms gives 1.
    std::int64_t seconds = (*blockedUntil_ - now) / 1000 + 1;
    setError(QStringLiteral("Patientez %1 secondes avant de réessayer.").arg(seconds));
    return;
  }
  QString typed = field_->text();
  if (typed.isEmpty()) {
    setError(QStringLiteral("Saisissez votre code PIN."));
    field_->setFocus();
    return;
  }
  setVerifying(true);
  setError(QString());
  // The field is emptied as soon as the text is taken, so the next try after a wrong PIN starts
  // from nothing.
  field_->clear();
  // The task is not awaited; the coroutine goes on by itself after this call returns and reports
  // through the verified signal.
  verify(typed.toStdString());
}

QCoro::Task<void> WindowsPinDialog::verify(std::string pin) {
  // The dialog can be destroyed while the derivation runs. This pointer then turns null, and the
  // coroutine must not touch a member before testing it.
  QPointer<WindowsPinDialog> self(this);
  const Json salt = lockData_.value("salt", Json());
  const Json iterations = lockData_.value("iterations", Json());
  std::optional<std::string> derived;
  // A count of 1 or less derives one round; above the ceiling it is refused.
  if (salt.is_string() && iterations.is_number_integer() &&
      (iterations.is_number_unsigned() ? iterations.get<std::uint64_t>() <= static_cast<std::uint64_t>(windows_pin_guard::kMaxLockIterations)
                                       : iterations.get<std::int64_t>() <= windows_pin_guard::kMaxLockIterations)) {
    // Values of 0 or below become 1. The test above compares unsigned numbers as unsigned, so one
    // too large for 64 signed bits is refused there instead of wrapping to a negative and arriving
    // here as 1.
    const int count = static_cast<int>(std::max<std::int64_t>(1, iterations.get<std::int64_t>()));
    std::string saltText = salt.get<std::string>();
    try {
      // A failing derivation is handled like bad settings, not like a wrong PIN.
      std::string result = co_await windows_pin_guard::deriveWindowsPin(std::move(pin), std::move(saltText), count);
      derived = std::move(result);
    } catch (const std::exception&) {
      derived.reset();
    }
  }
  // Comes before the first use of a member after the wait.
  if (!self) co_return;
  if (!derived) {
    // Not counted as a wrong PIN: the user could not have typed a right one.
    setVerifying(false);
    setError(kBadSettings);
    field_->setFocus();
    emit verified(false);
    co_return;
  }
  const Json verifier = lockData_.value("verifier", Json());
  // A verifier that is not text never matches and counts as a wrong PIN.
  bool right = verifier.is_string() && windows_pin_guard::sameVerifier(*derived, verifier.get<std::string>());
  if (right)
    finishRight();
  else
    finishWrong();
}

// closing_ is set first so that closeEvent() lets the dialog go. verified(true) is sent before
// done(), so its listeners run while the dialog is still open; the finished signal then leads to
// the guard's dialogClosed().
void WindowsPinDialog::finishRight() {
  closing_ = true;
  verifying_ = false;
  emit verified(true);
  QDialog::done(QDialog::Accepted);
}

void WindowsPinDialog::finishWrong() {
  bool blocked = false;
  // The fifth wrong PIN starts a wait of 30 seconds and sets the count back to 0, so after the
  // wait there are five more tries before the next one. unlock() is what enforces the wait.
  if (++wrong_ >= 5) {
    blockedUntil_ = windows_pin_guard::nowMillis() + 30'000;
    wrong_ = 0;
    blocked = true;
  }
  // Gives the field and the button back before the message and the focus, also during a wait;
  // unlock() then answers with the seconds left.
  setVerifying(false);
  setError(blocked ? QStringLiteral("Code PIN incorrect. Patientez 30 secondes.")
                   : QStringLiteral("Code PIN incorrect."));
  field_->setFocus();
  emit verified(false);
}

// Left empty because QDialog calls it for Escape and for a refused close, and its own version
// would hide the lock.
void WindowsPinDialog::reject() {}

// A close request from the window system is ignored until a right PIN has set closing_.
void WindowsPinDialog::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Keys that the field does not use arrive here. Accepting these four keeps them from QDialog,
// where Escape rejects and Enter presses a default button.
void WindowsPinDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Escape and Back never close; Enter is the field's own.
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void WindowsPinDialog::setBackdrop(QPixmap backdrop) {
  backdrop_ = std::move(backdrop);
  update();
}

// Draws the picture of the window first and the dark veil over it; the veil's alpha of 165 out of
// 255 covers about two thirds. The picture is not scaled, so it matches the window only at the
// size it was taken.
void WindowsPinDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!backdrop_.isNull()) painter.drawPixmap(QPoint(0, 0), backdrop_);
  painter.fillRect(rect(), QColor(8, 15, 30, 165));
}

void WindowsPinDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Asked for again on showing, so that typing goes into the field without a click.
  field_->setFocus();
}

// ---------------------------------------------------------------- guard

WindowsPinGuard::WindowsPinGuard(QWidget* content, std::optional<Json> lockData, QWidget* parent)
    : QWidget(parent), lockData_(std::move(lockData)) {
  // The order matters: publish() needs the scope and a start time, and setContent() needs the
  // layout. Publishing at the end gives the scope a first status without waiting for the timer.
  setObjectName(QStringLiteral("windowsPinGuard"));
  scope_ = new PinStatusScope(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setContent(content);
  lastActivity_ = windows_pin_guard::nowMillis();
  // Installed on the application object, so input in its other windows and dialogs also counts as
  // activity.
  qApp->installEventFilter(this);
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &WindowsPinGuard::tick);
  timer_->start();
  publish();
}

WindowsPinGuard::~WindowsPinGuard() {
  timer_->stop();
  // Removed before the members are torn down, so no late event runs eventFilter() on a
  // half-destroyed guard.
  qApp->removeEventFilter(this);
}

// Takes over the new content and disposes of the old. deleteLater() makes it possible to call this
// from a slot of the old content itself. Null leaves the guard empty, and the current content
// again changes nothing.
void WindowsPinGuard::setContent(QWidget* content) {
  if (content == content_) return;
  if (content_) {
    layout()->removeWidget(content_);
    content_->deleteLater();
  }
  content_ = content;
  if (content_) layout()->addWidget(content_);
}

void WindowsPinGuard::setMessageHandler(std::function<void(const QString&)> handler) {
  message_ = std::move(handler);
}

// Whole seconds left before the lock, 0 while locked. With a delay of 300 and 42.9 seconds idle,
// 42 have elapsed and 258 remain. If the clock is set back, the elapsed time is negative and the
// result is held at the full delay.
int WindowsPinGuard::remainingSeconds() const {
  if (locked_) return 0;
  const std::int64_t span = delay();
  const std::int64_t elapsed = (windows_pin_guard::nowMillis() - lastActivity_) / 1000;
  return static_cast<int>(std::clamp<std::int64_t>(span - elapsed, 0, span));
}

void WindowsPinGuard::publish() {
  scope_->publish(PinStatus{remainingSeconds(), enabled(), !lockData_.has_value()});
}

// Restarts the idle time. The status is published only when the shown value had dropped below the
// full delay, so a stream of mouse moves within one second sends nothing.
void WindowsPinGuard::touch() {
  if (locked_) return;
  const int before = remainingSeconds();
  lastActivity_ = windows_pin_guard::nowMillis();
  if (before != delay()) publish();
}

void WindowsPinGuard::tick() {
  // While the lock is off or already shown there is nothing to count down.
  if (!enabled() || locked_) return;
  publish();
  if (remainingSeconds() == 0) lock();
}

// The single way into the locked state, used by the timer and by the countdown button. When the
// lock is not enabled it only tells the user why, with one message for absent settings and another
// for settings without a PIN.
void WindowsPinGuard::lock() {
  if (locked_) return;
  if (!enabled()) {
    publish();
    if (message_) message_(lockData_ ? kNotConfiguredMessage : kMissingMessage);
    return;
  }
  // Set before any signal goes out: the status then shows 0 seconds, and a listener that calls
  // lock() again returns at once instead of opening a second dialog.
  locked_ = true;
  publish();
  emit lockedChanged(true);
  auto* dialog = new WindowsPinDialog(*lockData_, this);
  dialog_ = dialog;
  // Taken once per lock; later changes of the window do not reach the backdrop.
  dialog->setBackdrop(window()->grab());
  connect(dialog, &QDialog::finished, this, &WindowsPinGuard::dialogClosed);
  // Sized before it is shown, so it does not appear first at its small natural size.
  fitDialog();
  // show(), not open(): open() makes the dialog window-modal, which would leave
  // windows without a parent (a print preview, a later message box) usable.
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void WindowsPinGuard::dialogClosed() {
  // Deleted later because the dialog is the sender of the signal that runs this slot.
  if (dialog_) dialog_->deleteLater();
  dialog_.clear();
  locked_ = false;
  // Without this the idle time would still be used up, and the next tick would lock again.
  lastActivity_ = windows_pin_guard::nowMillis();
  publish();
  emit lockedChanged(false);
}

void WindowsPinGuard::fitDialog() {
  if (!dialog_) return;
  QWidget* top = window();
  // The dialog is the barrier: it covers the whole window with its card centred.
  QRect area(top->mapToGlobal(QPoint(0, 0)), top->size());
  // Grows a small window's area so the card fits: 400 x 600 becomes 420 x 600. A larger area is
  // unchanged.
  if (area.width() < 420 || area.height() < 460) area.setSize(area.size().expandedTo(QSize(420, 460)));
  dialog_->setGeometry(area);
}

// Turns input events into touch() and keeps the open dialog over the window. It sees the events of
// all objects in the application, so it must stay quick; while locked, touch() returns at once and
// typing the PIN does not alter the idle time.
bool WindowsPinGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      // Holding a key does not keep the lock away.
      if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) touch();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
      touch();
      break;
    case QEvent::MouseMove:
      // Hovering counts; dragging with a button held does not.
      if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) touch();
      break;
    case QEvent::Move:
    case QEvent::Resize:
      // Moves and resizes of other widgets pass here too; only those of the guard's own window
      // matter.
      if (dialog_ && watched == window()) fitDialog();
      break;
    default:
      break;
  }
  return false;  // never consume: every event goes on to its target
}

// ---------------------------------------------------------------- countdown

WindowsPinCountdown::WindowsPinCountdown(QWidget* parent) : QToolButton(parent) {
  // The button may be created before it sits under a guard, so attach() runs here and again on
  // later events.
  setObjectName(QStringLiteral("windowsPinCountdown"));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(18, 18));
  connect(this, &QToolButton::clicked, this, [this] {
    if (scope_) scope_->lock();
  });
  attach();
}

// Looks for the scope again when the button gets a new parent, is shown or is polished. The show
// case also covers an ancestor that was moved under a guard while the button was hidden.
bool WindowsPinCountdown::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show || event->type() == QEvent::Polish)
    attach();
  return QToolButton::event(event);
}

void WindowsPinCountdown::attach() {
  PinStatusScope* scope = PinStatusScope::of(this);
  // attached_ marks the first call. Without it a button with no guard would find null equal to its
  // initial null and return before render() could empty it.
  if (attached_ && scope == scope_) return;
  attached_ = true;
  // Drops the link to the former guard, whose ticks would otherwise still change this button.
  disconnect(connection_);
  connection_ = {};
  scope_ = scope;
  if (scope_) connection_ = connect(scope_, &PinStatusScope::changed, this, &WindowsPinCountdown::render);
  // Shown at once, because the scope sends its signal only when the status changes.
  render(scope_ ? scope_->status() : PinStatus{});
}

void WindowsPinCountdown::setHeaderLook(bool on) {
  headerLook_ = on;
  // The colours are chosen in render(), so the current status is drawn again with the new look.
  render(scope_ ? scope_->status() : PinStatus{});
}

// Shows one of four states: no guard, counting, settings absent, or PIN not configured. enabled is
// tested before missing, so missing decides only between the two inactive texts.
void WindowsPinCountdown::render(PinStatus status) {
  if (!scope_) {
    // Nothing to show outside a lock; keep the button in place but empty.
    setText(QString());
    setIcon(QIcon());
    setToolTip(QString());
    setMaximumWidth(0);
    return;
  }
  // Undoes the zero width set above, which would otherwise remain after the button has found a
  // guard.
  setMaximumWidth(QWIDGETSIZE_MAX);
  // On the blue header the counting state is white and the inactive ones an
  // amber pill with dark text, which stays readable on the blue.
  const QString counting = headerLook_ ? QStringLiteral(
                                             "QToolButton { color: white; background: rgba(255,255,255,0.14); "
                                             "border: none; border-radius: 15px; padding: 5px 12px; font-weight: 600; }"
                                             "QToolButton:hover { background: rgba(255,255,255,0.26); }")
                                       : QString();
  const QString inactive = headerLook_ ? QStringLiteral(
                                             "QToolButton { color: #4A2F00; background: #FFD98A; border: none; "
                                             "border-radius: 15px; padding: 5px 12px; font-weight: 600; }"
                                             "QToolButton:hover { background: #FFE6B0; }")
                                       : QStringLiteral("QToolButton { color: #B46A00; }");
  // Rendered at every tick: restyle only when the look changes.
  auto restyle = [this](const QString& sheet) {
    desktop_ui::setSheet(this, sheet);
  };
  if (status.enabled) {
    setText(windows_pin_guard::countdownLabel(status.remaining));
    setIcon(desktop_ui::svgBodyIcon(kLockSvg, headerLook_ ? QColor(Qt::white) : kPrimary));
    setToolTip(QStringLiteral("Verrouillage après ce délai sans activité. Cliquez pour verrouiller maintenant."));
    restyle(counting);
  } else if (status.missing) {
    setText(QStringLiteral("PIN non chargé"));
    setIcon(desktop_ui::svgBodyIcon(kClockLockSvg, kAmber));
    setToolTip(QStringLiteral(
        "Verrouillage inactif : chargez le correctif serveur puis quittez et rouvrez l’entreprise."));
    restyle(inactive);
  } else {
    setText(QStringLiteral("PIN non configuré"));
    setIcon(desktop_ui::svgBodyIcon(kClockLockSvg, kAmber));
    setToolTip(QStringLiteral(
        "Verrouillage inactif : configurez un PIN pour ce compte sur le web puis rouvrez l’entreprise."));
    restyle(inactive);
  }
}
