/*
 * Builds the sign-in form as a thin view over a WorkspaceFlowState. Typing and clicks go straight
 * to the state, which holds the e-mail, the password, the busy flag and the error text; sync()
 * then copies these back into the widgets. The form subscribes to nothing on the state, so a
 * change made there appears only once sync() is called. The constructor makes the first such call
 * itself.
 */
#include "app/shell/flow_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/workspace_flow.h"

namespace flow_screens {
namespace {
// The object name is the handle by which style sheets and findChild() reach the button; the parent
// owns it.
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}
}  // namespace

// The state is kept as a plain pointer and read while the form is being built, so it must not be
// null and must outlive the form.
SignInForm::SignInForm(WorkspaceFlowState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("signInForm");
  auto* outer = new QVBoxLayout(this);
  auto* card = new QWidget(this);
  card->setMaximumWidth(600);
  auto* layout = new QVBoxLayout(card);
  auto* title = new QLabel(QStringLiteral("Bienvenue sur TavrinoShop"), card);
  title->setStyleSheet(QStringLiteral("font-size: 29px; font-weight: 800;"));
  title->setAlignment(Qt::AlignCenter);
  auto* subtitle = new QLabel(QStringLiteral("Connectez-vous à votre espace de travail."), card);
  subtitle->setAlignment(Qt::AlignCenter);
  auto* google = button(QStringLiteral("Continuer avec Google"), "loginGoogle", card);
  email_ = new QLineEdit(state->email(), card);
  email_->setObjectName("loginEmail");
  email_->setPlaceholderText(QStringLiteral("nom@entreprise.com"));
  password_ = new QLineEdit(state->password(), card);
  password_->setObjectName("loginPassword");
  password_->setPlaceholderText(QStringLiteral("••••••••"));
  auto* eye = button(QStringLiteral("👁"), "loginTogglePassword", card);
  eye->setToolTip(QStringLiteral("Afficher / masquer le mot de passe"));
  auto* forgot = button(QStringLiteral("Mot de passe oublié ?"), "loginForgot", card);
  forgot->setFlat(true);
  error_ = new QLabel(card);
  error_->setObjectName("loginError");
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #B3261E;"));
  auto* submit = button(QStringLiteral("Se connecter"), "loginSubmit", card);
  auto* offline = button(QStringLiteral("Se connecter hors ligne sur ce PC"), "loginOffline", card);
  offline->setFlat(true);
  auto* signUp = button(QStringLiteral("Essayer gratuitement"), "loginSignUp", card);

  layout->addWidget(title);
  layout->addWidget(subtitle);
  layout->addWidget(google);
  layout->addWidget(new QLabel(QStringLiteral("Adresse e-mail"), card));
  layout->addWidget(email_);
  layout->addWidget(new QLabel(QStringLiteral("Mot de passe"), card));
  auto* row = new QHBoxLayout;
  row->addWidget(password_);
  row->addWidget(eye);
  layout->addLayout(row);
  layout->addWidget(forgot, 0, Qt::AlignRight);
  layout->addWidget(error_);
  layout->addWidget(submit);
  layout->addWidget(offline);
  layout->addWidget(signUp);
  outer->addStretch();
  outer->addWidget(card, 0, Qt::AlignHCenter);
  outer->addStretch();
  // These are the inputs that sync() disables while the state is busy. An input left out of this
  // list stays usable during a sign-in; the labels are absent because they take no action.
  controls_ = {google, email_, password_, eye, forgot, submit, offline, signUp};

  // textEdited fires for the user's typing only, so the setText() calls in sync() do not come back
  // to the state as edits.
  connect(email_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->setEmail(t); });
  connect(password_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->setPassword(t); });
  connect(email_, &QLineEdit::returnPressed, password_, qOverload<>(&QWidget::setFocus));
  connect(password_, &QLineEdit::returnPressed, this, [this] { state_->login(); });
  connect(submit, &QPushButton::clicked, this, [this] { state_->login(); });
  connect(google, &QPushButton::clicked, this, [this] { state_->google(); });
  connect(offline, &QPushButton::clicked, this, [this] { state_->signInOffline(); });
  connect(eye, &QPushButton::clicked, this, [this] { state_->togglePassword(); });
  connect(forgot, &QPushButton::clicked, this, [this] { state_->openAccountPage("recuperationmail.php"); });
  connect(signUp, &QPushButton::clicked, this, [this] { state_->openAccountPage("inscription.php"); });
  // Must stay last: sync() uses the fields, the error label and controls_.
  sync();
}

void SignInForm::sync() {
  // setText() moves the cursor to the end. A letter typed in the middle has already reached the
  // state, so the texts are equal here and the cursor stays put.
  if (email_->text() != state_->email()) email_->setText(state_->email());
  if (password_->text() != state_->password()) password_->setText(state_->password());
  password_->setEchoMode(state_->passwordHidden() ? QLineEdit::Password : QLineEdit::Normal);
  const auto& error = state_->errorText();
  error_->setVisible(error.has_value());
  error_->setText(error ? QString::fromStdString(*error) : QString());
  for (QWidget* w : controls_) w->setEnabled(!state_->busy());
}

}  // namespace flow_screens
