#pragma once
// The application's appearance (light or dark) and the menu that switches it.
//
// One controller lives for the whole process (`instance()`); every screen
// follows its mode at once. The choice is stored on this PC under
// "desktop.appearance.v1" ("dark" or "light"); the system's own mode is never
// used. Start-up: the entry calls `instance().attachApplication()` and then
// starts `instance().load()` without awaiting it, so the first frames may be
// light before a stored dark appearance applies.
#include <memory>

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QToolButton>

#include "app/ui/mobile_theme.h"

class QAction;
class ThemeWriteLink;

class WindowsThemeController : public QObject {
  Q_OBJECT
 public:
  enum class Mode { Light, Dark };
  Q_ENUM(Mode)

  static constexpr const char* kStorageKey = "desktop.appearance.v1";

  // Tests make controllers of their own; the application uses instance().
  explicit WindowsThemeController(QObject* parent = nullptr);
  ~WindowsThemeController() override;
  static WindowsThemeController& instance();

  Mode mode() const { return mode_; }
  bool dark() const { return mode_ == Mode::Dark; }
  int selectionCount() const { return selections_; }

  // The desktop theme of the current mode, and of each mode.
  const mobile_theme::Theme& theme() const;
  static const mobile_theme::Theme& lightTheme();
  static const mobile_theme::Theme& darkTheme();

  // Applies the stored preference: dark when it is exactly "dark", else light
  // (also when nothing is stored). A selection made while the read runs wins.
  // A store failure or a missing channel handler leaves the mode unchanged.
  QCoro::Task<void> load();

  // Applies `mode` at once and stores it. Writes reach the store one at a
  // time in the order of the selections; the returned task completes with
  // this selection's write and fails when it fails (later writes still run).
  QCoro::Task<void> select(Mode mode);

  // Gives the application (QApplication) this controller's palette, style
  // sheet and font now and at every change of mode, cross-fading the shown
  // windows over 200 ms when `animate` is true.
  void attachApplication(bool animate = true);

 Q_SIGNALS:
  void modeChanged(WindowsThemeController::Mode mode);

 private:
  void setMode(Mode mode);
  void applyToApplication(bool animate);

  Mode mode_ = Mode::Light;
  int selections_ = 0;
  std::shared_ptr<ThemeWriteLink> lastWrite_;
  bool attached_ = false;
  bool animate_ = true;
};

// The appearance menu: a sun (light) or moon (dark) icon button whose menu
// offers "Clair" and "Sombre" with a check mark on the current mode. When
// the chosen appearance cannot be stored, it stays applied and the message
// "Thème appliqué. La préférence n’a pas pu être enregistrée sur cet
// ordinateur." shows for 4 seconds.
class WindowsThemeButton : public QToolButton {
  Q_OBJECT
 public:
  explicit WindowsThemeButton(QWidget* parent = nullptr, WindowsThemeController* controller = nullptr);

  // Draws the icon in this colour rather than the theme's text colour (for a
  // header whose background does not follow the theme).
  void setIconColor(const QColor& colour);

  QAction* lightAction() const { return light_; }
  QAction* darkAction() const { return dark_; }
  // What choosing a menu item does (the items call it).
  QCoro::Task<void> choose(WindowsThemeController::Mode mode);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void follow();
  WindowsThemeController* controller_;
  QAction* light_;
  QAction* dark_;
  QColor iconColour_;
};
