#pragma once
// The state of the sign-in screen, drivable without a window.
//
// The workspace flow owns the sign-in: it gives this state the e-mail and
// password texts, the password-hidden and busy flags and the error text
// (setters below), and listens to the requests (signals below) to run the
// sign-in steps. The screen owns only its language (French at creation,
// never stored) and the "remember my e-mail" flag, and keeps the remembered
// e-mail under "desktop.login.remembered-email.v1" in the host's store.
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>

class WindowsLoginState : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kRememberedEmailKey = "desktop.login.remembered-email.v1";

  explicit WindowsLoginState(QObject* parent = nullptr);

  // ----- Given by the flow (each setter tells `changed` when it changes something).
  QString email() const { return email_; }
  void setEmail(const QString& email);
  QString password() const { return password_; }
  void setPassword(const QString& password);
  bool passwordHidden() const { return passwordHidden_; }
  void setPasswordHidden(bool hidden);
  bool busy() const { return busy_; }
  void setBusy(bool busy);
  // None (or an empty text) shows no error.
  std::optional<QString> errorText() const { return errorText_; }
  void setErrorText(std::optional<QString> text);

  // ----- Owned by the screen.
  // "fr", "en" or "es"; any other value is ignored.
  QString language() const { return language_; }
  void setLanguage(const QString& language);
  bool remember() const { return remember_; }

  // The text for the screen language: English for "en", Spanish for "es",
  // else French.
  QString t(const QString& fr, const QString& en, const QString& es) const;

  // Reads the remembered e-mail (run once at creation, not awaited): when
  // the state still exists, the value is a non-empty text and the e-mail is
  // empty, ticks the box and fills the e-mail (telling `emailEdited`).
  // Store failures and a missing handler are ignored.
  QCoro::Task<void> loadEmail();
  // The sign-in button and the password field's Return: nothing while busy;
  // otherwise stores the trimmed e-mail (box ticked) or forgets it (box not
  // ticked), waiting for the store and ignoring its failures, then asks for
  // the sign-in with `signInRequested`.
  QCoro::Task<void> submit();
  // The box: sets the flag; unticking forgets the stored e-mail at once.
  QCoro::Task<void> changeRemember(bool remember);

  // ----- The screen's requests (the buttons and links call these).
  void requestGoogle() { Q_EMIT googleRequested(); }
  void requestOffline() { Q_EMIT offlineRequested(); }
  void requestTogglePassword() { Q_EMIT togglePasswordRequested(); }
  void requestForgottenPassword() { Q_EMIT forgottenPasswordRequested(); }
  void requestSignUp() { Q_EMIT signUpRequested(); }
  void requestPage(const QString& path) { Q_EMIT openPageRequested(path); }
  // The user's typing, told to the flow through emailEdited/passwordEdited.
  void editEmail(const QString& email);
  void editPassword(const QString& password);

 Q_SIGNALS:
  // Anything shown changed (flow inputs, language, remember flag).
  void changed();
  void languageChanged(const QString& language);
  // The e-mail or password text changed on the screen (typed, or the
  // remembered e-mail filled in): the flow keeps its copy up to date.
  void emailEdited(const QString& email);
  void passwordEdited(const QString& password);
  // Requests to the flow.
  void signInRequested();             // after the remembered e-mail was stored or forgotten
  void googleRequested();             // "Continuer avec Google"
  void offlineRequested();            // "Se connecter hors ligne sur ce PC"
  void togglePasswordRequested();     // the eye button
  void forgottenPasswordRequested();  // "Mot de passe oublié ?" (the flow opens "recuperationmail.php")
  void signUpRequested();             // "Essayer gratuitement" (the flow opens "inscription.php")
  void openPageRequested(const QString& path);  // the other links: a path of the service's web site

 private:
  QString email_;
  QString password_;
  bool passwordHidden_ = true;
  bool busy_ = false;
  std::optional<QString> errorText_;
  QString language_ = QStringLiteral("fr");
  bool remember_ = false;
};
