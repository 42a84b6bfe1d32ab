/*
 * Holds the light or dark mode, turns it into the application's style, font, palette and style
 * sheet, and keeps the choice in the local store. A selection changes the mode first and then
 * joins a chain of writes, each waiting for the one before it. The value read at start-up goes
 * through the same mode change, unless a selection overtook it. The button passes its menu choices
 * into that path and redraws itself from the mode's signal, so its icon and check mark follow
 * changes made elsewhere too.
 */
#include "app/ui/windows_theme_controller.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoroSignal>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStyle>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_desktop_style.h"

// The end of one stored write; the next write waits for it.
class ThemeWriteLink : public QObject {
  Q_OBJECT
 public:
  // Lets the next write skip the wait when this one has already ended: the signal is not repeated,
  // so a wait begun after it would never resume.
  bool done = false;
  void finish() {
    done = true;
    Q_EMIT finished();
  }
 Q_SIGNALS:
  void finished();
};

WindowsThemeController::WindowsThemeController(QObject* parent) : QObject(parent) {}
WindowsThemeController::~WindowsThemeController() = default;

WindowsThemeController& WindowsThemeController::instance() {
  static auto* controller = new WindowsThemeController;  // lives as long as the process
  return *controller;
}

const mobile_theme::Theme& WindowsThemeController::lightTheme() {
  static const mobile_theme::Theme theme = windows_desktop_style::windowsDesktopTheme(mobile_theme::tavrinoShopTheme());
  return theme;
}

const mobile_theme::Theme& WindowsThemeController::darkTheme() {
  static const mobile_theme::Theme theme =
      windows_desktop_style::windowsDesktopTheme(mobile_theme::tavrinoShopTheme(), true);
  return theme;
}

const mobile_theme::Theme& WindowsThemeController::theme() const { return dark() ? darkTheme() : lightTheme(); }

void WindowsThemeController::setMode(Mode mode) {
  // An unchanged mode restyles nothing and emits nothing, as when load() finds "light" at
  // start-up.
  if (mode_ == mode) return;
  mode_ = mode;
  // Runs after mode_ is set, because theme() reads it, and before the signal, so listeners find
  // the new palette in place.
  if (attached_) applyToApplication(animate_);
  Q_EMIT modeChanged(mode_);
}

QCoro::Task<void> WindowsThemeController::load() {
  QPointer<WindowsThemeController> self(this);
  // With 0 noted here, a selection during the read makes the count 1 and the stored value is
  // dropped. Choosing the mode already shown counts too.
  const int noted = selections_;
  std::optional<std::string> stored;
  try {
    stored = co_await local_store::read(kStorageKey);
  } catch (const ChannelError&) {
    co_return;  // no store on this PC or no handler: keep the light start
  }
  if (!self || self->selections_ != noted) co_return;  // a selection during the read wins
  self->setMode(stored && *stored == "dark" ? Mode::Dark : Mode::Light);
}

QCoro::Task<void> WindowsThemeController::select(Mode mode) {
  ++selections_;
  setMode(mode);
  std::shared_ptr<ThemeWriteLink> previous = lastWrite_;
  auto link = std::make_shared<ThemeWriteLink>();
  // Replaced before the first suspension, so selections A, B, C chain in call order: B waits for
  // A's link and C for B's.
  lastWrite_ = link;
  const std::string value = mode == Mode::Dark ? "dark" : "light";
  // From here on only the links are touched: the controller may be gone.
  if (previous && !previous->done) co_await qCoro(previous.get(), &ThemeWriteLink::finished);
  // The failure is held until the link has finished. Thrown straight away, it would leave every
  // later write waiting.
  std::exception_ptr failure;
  try {
    co_await local_store::write(kStorageKey, value);
  } catch (...) {
    failure = std::current_exception();
  }
  link->finish();
  if (failure) std::rethrow_exception(failure);
}

void WindowsThemeController::attachApplication(bool animate) {
  animate_ = animate;
  attached_ = true;
  // The first styling never fades, whatever `animate` says; that value serves later mode changes.
  applyToApplication(false);
}

void WindowsThemeController::applyToApplication(bool animate) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Without a QApplication there is nothing to style, yet the mode still changes and is signalled.
  if (!app) return;
  if (animate) {
    // Cross-fade: a picture of each shown window fades out over the new look.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->width() <= 0 || window->height() <= 0) continue;
      auto* cover = new QLabel(window);
      // Grabbed before the style, palette and sheet change below, so the picture holds the old
      // look.
      cover->setPixmap(window->grab());
      cover->setGeometry(window->rect());
      cover->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto* effect = new QGraphicsOpacityEffect(cover);
      effect->setOpacity(1.0);
      cover->setGraphicsEffect(effect);
      cover->show();
      cover->raise();
      // The effect and the animation are both children of the cover, so deleting the cover at the
      // end frees all three.
      auto* fade = new QPropertyAnimation(effect, "opacity", cover);
      fade->setDuration(200);
      fade->setStartValue(1.0);
      fade->setEndValue(0.0);
      QObject::connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
      fade->start();
    }
  }
  const mobile_theme::Theme& t = theme();
  if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
    QApplication::setStyle(QStringLiteral("Fusion"));  // the same drawing on every platform
  }
  QFont font(t.fontFamily);
  font.setPixelSize(14);
  QApplication::setFont(font);
  QApplication::setPalette(windows_desktop_style::palette(t));
  app->setStyleSheet(windows_desktop_style::styleSheet(t));
}

// ----- WindowsThemeButton -----------------------------------------------

WindowsThemeButton::WindowsThemeButton(QWidget* parent, WindowsThemeController* controller)
    : QToolButton(parent), controller_(controller ? controller : &WindowsThemeController::instance()) {
  setObjectName(QStringLiteral("themeButton"));
  setToolTip(QStringLiteral("Apparence : clair ou sombre"));
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);

  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("themeMenu"));
  menu->setStyleSheet(QStringLiteral("QMenu#themeMenu::item { padding: 15px 28px 15px 12px; min-width: 120px; }"));
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  light_ = menu->addAction(QStringLiteral("Clair"));
  dark_ = menu->addAction(QStringLiteral("Sombre"));
  light_->setObjectName(QStringLiteral("themeLight"));
  dark_->setObjectName(QStringLiteral("themeDark"));
  for (QAction* action : {light_, dark_}) {
    action->setCheckable(true);
    group->addAction(action);
  }
  // Choosing the current item writes it again; triggered fires for it too.
  connect(light_, &QAction::triggered, this, [this] { choose(WindowsThemeController::Mode::Light); });
  connect(dark_, &QAction::triggered, this, [this] { choose(WindowsThemeController::Mode::Dark); });
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { menu->setActiveAction(controller_->dark() ? dark_ : light_); });
  setMenu(menu);
  connect(controller_, &WindowsThemeController::modeChanged, this, &WindowsThemeButton::follow);
  // The signal comes only with a change, so the first icon and check mark are set by hand, once
  // both actions exist.
  follow();
}

void WindowsThemeButton::follow() {
  const bool dark = controller_->dark();
  // setChecked emits toggled, not triggered, so moving the mark here starts no new selection.
  light_->setChecked(!dark);
  dark_->setChecked(dark);
  // An invalid colour, the initial value, means the theme's own; passing one to setIconColor()
  // returns to it.
  const QColor colour = iconColour_.isValid() ? iconColour_ : controller_->theme().scheme.onSurface;
  setIcon(desktop_ui::icon(dark ? desktop_ui::Icon::Moon : desktop_ui::Icon::Sun, colour));
}

void WindowsThemeButton::setIconColor(const QColor& colour) {
  iconColour_ = colour;
  follow();
}

void WindowsThemeButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) follow();
}

QCoro::Task<void> WindowsThemeButton::choose(WindowsThemeController::Mode mode) {
  // The button may be destroyed while the write runs, so after the wait it is reached only through
  // this pointer.
  QPointer<WindowsThemeButton> self(this);
  try {
    co_await controller_->select(mode);
  } catch (...) {
    if (self && self->isVisible()) {
      business_widgets::businessMessage(
          self, QStringLiteral("Thème appliqué. La préférence n’a pas pu être enregistrée sur cet ordinateur."),
          std::chrono::seconds(4));
    }
  }
}

#include "windows_theme_controller.moc"
