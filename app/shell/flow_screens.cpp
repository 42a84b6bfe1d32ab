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
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}
}  // namespace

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
  controls_ = {google, email_, password_, eye, forgot, submit, offline, signUp};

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
  sync();
}

void SignInForm::sync() {
  if (email_->text() != state_->email()) email_->setText(state_->email());
  if (password_->text() != state_->password()) password_->setText(state_->password());
  password_->setEchoMode(state_->passwordHidden() ? QLineEdit::Password : QLineEdit::Normal);
  const auto& error = state_->errorText();
  error_->setVisible(error.has_value());
  error_->setText(error ? QString::fromStdString(*error) : QString());
  for (QWidget* w : controls_) w->setEnabled(!state_->busy());
}

CompanyChooser::CompanyChooser(WorkspaceFlowState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("companyChooser");
  auto* layout = new QVBoxLayout(this);
  auto* over = new QLabel(QStringLiteral("ENTREPRISES"), this);
  auto* headRow = new QHBoxLayout;
  headRow->addWidget(new QLabel(QStringLiteral("Votre espace de travail"), this));
  auto* refresh = button(QStringLiteral("↻"), "companyRefresh", this);
  refresh->setToolTip(QStringLiteral("Actualiser les accès"));
  headRow->addStretch();
  headRow->addWidget(refresh);
  count_ = new QLabel(this);
  count_->setObjectName("companyCount");
  layout->addWidget(over);
  layout->addLayout(headRow);
  layout->addWidget(count_);
  cards_ = new QVBoxLayout;
  layout->addLayout(cards_);
  layout->addStretch();
  connect(refresh, &QPushButton::clicked, this, [this] { state_->refresh(); });
  sync();
}

void CompanyChooser::sync() {
  while (QLayoutItem* item = cards_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto& list = state_->companies();
  const std::size_t n = list ? list->size() : 0;
  count_->setText(QString::number(n) + QStringLiteral(" entreprise") + (n == 1 ? QString() : QStringLiteral("s")));
  if (!list) return;
  if (list->empty()) cards_->addWidget(new QLabel(QStringLiteral("Aucune entreprise Shop ou Clinique disponible."), this));
  for (const Company& company : *list) {
    auto* card = button(QString::fromStdString(company.name), "companyCard", this);
    card->setProperty("companyId", QString::fromStdString(company.id));
    cards_->addWidget(card);
    connect(card, &QPushButton::clicked, this, [this, company] { state_->openFromList(company); });
  }
}

WorkspaceFrame::WorkspaceFrame(WorkspaceFlowState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("workspaceFrame");
  auto* layout = new QVBoxLayout(this);
  auto* header = new QWidget(this);
  header->setFixedHeight(70);
  header->setStyleSheet(QStringLiteral(
      "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0866FF, stop:1 #009FFF); color: white;"));
  auto* headRow = new QHBoxLayout(header);
  auto* brand = new QLabel(QStringLiteral("TavrinoShop"), header);
  brand->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold;"));
  headRow->addWidget(brand);
  headRow->addStretch();
  std::string user;
  if (const auto& map = state->sessionMap(); map && map->contains("user") && (*map)["user"].is_object() &&
                                             (*map)["user"].contains("name") && (*map)["user"]["name"].is_string())
    user = (*map)["user"]["name"].get<std::string>();
  headRow->addWidget(new QLabel(QString::fromStdString(user), header));
  auto* change = button(QStringLiteral("Changer d’entreprise"), "workspaceChangeCompany", header);
  auto* logout = button(QStringLiteral("Se déconnecter"), "workspaceLogout", header);
  headRow->addWidget(change);
  headRow->addWidget(logout);
  layout->addWidget(header);

  notice_ = new QLabel(this);
  notice_->setObjectName("workspaceNotice");
  notice_->setStyleSheet(QStringLiteral("background: #E3F2FD; padding: 6px;"));
  layout->addWidget(notice_);
  offlineLine_ = new QWidget(this);
  auto* offRow = new QHBoxLayout(offlineLine_);
  auto* offText = new QLabel(QStringLiteral("Session hors ligne — données de ce PC\nLes opérations restent locales. "
                                            "Reconnectez-vous en ligne pour les synchroniser."),
                             offlineLine_);
  auto* reconnect = button(QStringLiteral("Se reconnecter"), "workspaceReconnect", offlineLine_);
  offRow->addWidget(offText, 1);
  offRow->addWidget(reconnect);
  layout->addWidget(offlineLine_);
  auto* title = new QLabel(this);
  if (state->openCompany()) title->setText(QString::fromStdString(state->openCompany()->name));
  title->setObjectName("workspaceCompany");
  title->setStyleSheet(QStringLiteral("font-size: 20px;"));
  layout->addWidget(title);
  layout->addStretch();
  connect(change, &QPushButton::clicked, this, [this] { state_->leaveCompany(); });
  connect(logout, &QPushButton::clicked, this, [this] { state_->logout(); });
  connect(reconnect, &QPushButton::clicked, this, [this] { state_->logout(); });
  sync();
}

void WorkspaceFrame::sync() {
  const bool offline = state_->offlineSession().has_value();
  const std::string& notice = state_->offlinePreparationNotice();
  notice_->setVisible(!offline && !notice.empty());
  notice_->setText(QString::fromStdString(notice));
  offlineLine_->setVisible(offline);
}

}  // namespace flow_screens
