/*
 * Holds the sign-in texts and flags and turns their changes into signals. The set functions take
 * values from the owner and tell `changed`; the edit functions also tell `emailEdited` or
 * `passwordEdited`, so a value the owner pushes in does not come back to it as an edit. An equal
 * value emits nothing, which ends the loop when a listener writes the same value back. The store
 * is reached through coroutines, which can resume after the object is gone.
 */
#include "app/shell/windows_login_state.h"

#include <QPointer>

#include "app/core/channel.h"
#include "app/core/local_store.h"

WindowsLoginState::WindowsLoginState(QObject* parent) : QObject(parent) {}

void WindowsLoginState::setEmail(const QString& email) {
  if (email_ == email) return;
  email_ = email;
  Q_EMIT changed();
}

void WindowsLoginState::setPassword(const QString& password) {
  if (password_ == password) return;
  password_ = password;
  Q_EMIT changed();
}

void WindowsLoginState::setPasswordHidden(bool hidden) {
  if (passwordHidden_ == hidden) return;
  passwordHidden_ = hidden;
  Q_EMIT changed();
}

void WindowsLoginState::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT changed();
}

void WindowsLoginState::setErrorText(std::optional<QString> text) {
  // An empty text becomes none before the comparison, so "" given while no error is set emits
  // nothing.
  if (text && text->isEmpty()) text.reset();
  if (errorText_ == text) return;
  errorText_ = std::move(text);
  Q_EMIT changed();
}

void WindowsLoginState::setLanguage(const QString& language) {
  if (language != QLatin1String("fr") && language != QLatin1String("en") && language != QLatin1String("es")) return;
  if (language_ == language) return;
  language_ = language;
  // Sent before `changed`, so that a listener has put its texts in the new language when the
  // general update runs.
  Q_EMIT languageChanged(language_);
  Q_EMIT changed();
}

QString WindowsLoginState::t(const QString& fr, const QString& en, const QString& es) const {
  if (language_ == QLatin1String("en")) return en;
  if (language_ == QLatin1String("es")) return es;
  return fr;
}

void WindowsLoginState::editEmail(const QString& email) {
  if (email_ == email) return;
  email_ = email;
  Q_EMIT emailEdited(email_);
  Q_EMIT changed();
}

void WindowsLoginState::editPassword(const QString& password) {
  if (password_ == password) return;
  password_ = password;
  Q_EMIT passwordEdited(password_);
  Q_EMIT changed();
}

QCoro::Task<void> WindowsLoginState::loadEmail() {
  QPointer<WindowsLoginState> self(this);
  std::optional<std::string> stored;
  try {
    stored = co_await local_store::read(kRememberedEmailKey);
  } catch (const ChannelError&) {
    co_return;
  }
  // The object may be gone after the wait, so self is tested before a member is read; an address
  // entered meanwhile is kept.
  if (!self || !stored || stored->empty() || !self->email_.isEmpty()) co_return;
  // Set before editEmail, whose `changed` then finds the box already ticked.
  self->remember_ = true;
  self->editEmail(QString::fromStdString(*stored));
  Q_EMIT self->changed();
}

QCoro::Task<void> WindowsLoginState::submit() {
  if (busy_) co_return;
  QPointer<WindowsLoginState> self(this);
  try {
    if (remember_) {
      // The address is copied before the wait, so later typing does not alter what is stored.
      co_await local_store::write(kRememberedEmailKey, email_.trimmed().toStdString());
    } else {
      co_await local_store::clear(kRememberedEmailKey);
    }
  } catch (const ChannelError&) {
    // The sign-in goes on without the preference.
  }
  if (self) Q_EMIT self->signInRequested();
}

QCoro::Task<void> WindowsLoginState::changeRemember(bool remember) {
  if (remember_ != remember) {
    remember_ = remember;
    Q_EMIT changed();
  }
  if (remember) co_return;  // ticking stores nothing until the next sign-in
  try {
    co_await local_store::clear(kRememberedEmailKey);
  } catch (const ChannelError&) {
  }
}
