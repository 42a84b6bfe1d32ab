#pragma once
// The inactivity lock around the workspace: a countdown reset by activity,
// and a modal PIN dialog that only the right PIN closes. The PIN is never
// kept; the dialog derives a verifier and compares it with the service's.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <QCoroTask>

#include "embedding/json.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace windows_pin_guard {
// PBKDF2-HMAC-SHA256 over the UTF-8 bytes of the secret and of the salt text,
// one 32-byte block as 64 lower-case hex digits, computed on a worker thread.
QCoro::Task<std::string> deriveWindowsPin(std::string secret, std::string salt, int iterations);
// The same, on the calling thread (for the worker and for tests).
std::string deriveWindowsPinNow(const std::string& secret, const std::string& salt, int iterations);

// The iteration count comes from the service: above this the dialog refuses to
// derive rather than freeze a worker for minutes.
inline constexpr std::int64_t kMaxLockIterations = 2'000'000;

// Milliseconds since the epoch, from the application's clock.
std::int64_t nowMillis();

// "enabled" exactly true and "verifier" a text.
bool lockEnabled(const std::optional<Json>& lockData);
// "seconds" as an integer; 300 when absent, null, not a number or negative.
int lockDelay(const std::optional<Json>& lockData);
// 300 -> "05:00".
QString countdownLabel(int seconds);
// Constant-time comparison of two texts (lengths included).
bool sameVerifier(const std::string& a, const std::string& b);
}  // namespace windows_pin_guard

// What everything below the lock can read: the countdown and why it is off.
struct PinStatus {
  int remaining = 0;
  bool enabled = false;
  bool missing = true;  // no lock data at all
  bool operator==(const PinStatus&) const = default;
};

class WindowsPinGuard;

// The lock's status made available to the widgets inside the guard.
class PinStatusScope : public QObject {
  Q_OBJECT
 public:
  explicit PinStatusScope(WindowsPinGuard* guard);
  PinStatus status() const { return status_; }
  // The nearest scope above a widget, or none.
  static PinStatusScope* of(const QWidget* widget);
 public slots:
  void lock();
 signals:
  void changed(PinStatus status);

 private:
  friend class WindowsPinGuard;
  void publish(PinStatus status);
  WindowsPinGuard* guard_;
  PinStatus status_;
};

class WindowsPinDialog : public QDialog {
  Q_OBJECT
 public:
  WindowsPinDialog(Json lockData, QWidget* parent = nullptr);
  ~WindowsPinDialog() override;

  // "Déverrouiller" and Enter in the field.
  void unlock();

  QString errorText() const;
  bool verifying() const { return verifying_; }
  int wrongCount() const { return wrong_; }
  QLineEdit* field() const { return field_; }

  // What the barrier dims: a picture of the window it covers, so that the
  // barrier looks translucent also where no compositor blends windows.
  void setBackdrop(QPixmap backdrop);

  // Both give nothing: only the right PIN closes the dialog.
  void reject() override;

 signals:
  // After a derivation ended (right or wrong), for whoever waits on it.
  void verified(bool right);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void setVerifying(bool on);
  // The card in the colours of the appearance in use.
  void restyle();
  void setError(const QString& text);
  void finishRight();
  void finishWrong();
  QCoro::Task<void> verify(std::string pin);

  Json lockData_;
  QFrame* card_ = nullptr;
  QLabel* icon_ = nullptr;
  QColor buttonIcon_;
  QLineEdit* field_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* button_ = nullptr;
  bool verifying_ = false;
  int wrong_ = 0;
  std::optional<std::int64_t> blockedUntil_;
  bool closing_ = false;
  QPixmap backdrop_;
};

class WindowsPinGuard : public QWidget {
  Q_OBJECT
 public:
  WindowsPinGuard(QWidget* content, std::optional<Json> lockData, QWidget* parent = nullptr);
  ~WindowsPinGuard() override;

  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  // Where the short messages go; without one they are skipped.
  void setMessageHandler(std::function<void(const QString&)> handler);

  PinStatusScope* scope() const { return scope_; }
  bool enabled() const { return windows_pin_guard::lockEnabled(lockData_); }
  bool locked() const { return locked_; }
  int delay() const { return windows_pin_guard::lockDelay(lockData_); }
  int remainingSeconds() const;
  WindowsPinDialog* dialog() const { return dialog_; }

  // Records an activity.
  void touch();
  // The 1 s tick (public so tests need not wait for the timer).
  void tick();
  // Locks now, or explains why the lock is off.
  void lock();

 signals:
  void lockedChanged(bool locked);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void publish();
  void fitDialog();
  void dialogClosed();

  QWidget* content_ = nullptr;
  std::optional<Json> lockData_;
  std::function<void(const QString&)> message_;
  PinStatusScope* scope_ = nullptr;
  QTimer* timer_ = nullptr;
  std::int64_t lastActivity_ = 0;
  bool locked_ = false;
  QPointer<WindowsPinDialog> dialog_;
};

// The header's countdown button; empty when no lock is above it.
class WindowsPinCountdown : public QToolButton {
  Q_OBJECT
 public:
  explicit WindowsPinCountdown(QWidget* parent = nullptr);
  PinStatusScope* scope() const { return scope_; }
  // The look for the workspace's blue header: white on a light pill, amber
  // pill for the inactive states.
  void setHeaderLook(bool on);

 protected:
  bool event(QEvent* event) override;

 private:
  void attach();
  void render(PinStatus status);
  QPointer<PinStatusScope> scope_;
  QMetaObject::Connection connection_;
  bool attached_ = false;
  bool headerLook_ = false;
};
