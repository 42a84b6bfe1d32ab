/*
 * Lays out the closure mail dialog once, then redraws its changing parts from the mail state.
 * Typing feeds the state's recipient, and Return or the send button starts its send(). Each
 * changed() signal comes back to render(), which takes what is enabled, the button texts and the
 * message from the state alone, so no handler has to touch those widgets itself. Closing goes
 * through reject(), which refuses while a send is under way.
 */
#include "app/cash/windows_closure_mail.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

WindowsClosureMail::WindowsClosureMail(BusinessApi api, Json selection, QWidget* parent)
    : QDialog(parent), state_(std::move(api), std::move(selection), this) {
  setObjectName("closureMailDialog");
  setWindowTitle("Envoyer la fermeture");
  setMaximumWidth(520);
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 18, 22, 18);
  layout->setSpacing(10);
  auto* top = new QHBoxLayout;
  auto* symbol = new QLabel("✉");
  QFont big = symbol->font();
  big.setPixelSize(26);
  symbol->setFont(big);
  top->addWidget(symbol);
  top->addStretch(1);
  close_ = new QPushButton("✕");
  close_->setObjectName("closureMailClose");
  close_->setToolTip("Fermer");
  close_->setFlat(true);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  top->addWidget(close_);
  layout->addLayout(top);
  auto* title = new QLabel("Envoyer la fermeture");
  QFont tf = title->font();
  tf.setPixelSize(18);
  tf.setBold(true);
  title->setFont(tf);
  layout->addWidget(title);
  auto* intro = new QLabel("La fiche de fermeture du jour sera envoyée au destinataire indiqué.");
  intro->setWordWrap(true);
  layout->addWidget(intro);
  layout->addWidget(new QLabel("Adresse e-mail du destinataire"));
  field_ = new QLineEdit;
  field_->setObjectName("closureMailRecipient");
  field_->setPlaceholderText("gerant@exemple.com");
  field_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  // textEdited fires for typing and not for setText(). The text is kept untrimmed here, since
  // send() trims it.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.recipient = text; });
  // Return in the field does not pass through the send button, so the button's enabled rule is
  // repeated here.
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (!state_.busy() && !state_.accepted()) state_.send();
  });
  layout->addWidget(field_);
  message_ = new QLabel;
  message_->setObjectName("closureMailMessage");
  message_->setWordWrap(true);
  layout->addWidget(message_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton("Annuler");
  cancel_->setObjectName("closureMailCancel");
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  send_ = new QPushButton("Envoyer");
  send_->setObjectName("closureMailSend");
  send_->setDefault(true);
  connect(send_, &QPushButton::clicked, this, [this] { state_.send(); });
  buttons->addWidget(cancel_);
  buttons->addWidget(send_);
  layout->addLayout(buttons);
  connect(&state_, &WindowsClosureMailState::changed, this, &WindowsClosureMail::render);
  render();
  // The address is what the manager types first.
  field_->setFocus();
}

void WindowsClosureMail::render() {
  const bool busy = state_.busy();
  // After a failure that leaves the address locked, the field stays disabled while "Envoyer" is
  // enabled again, so a retry can only repeat the same recipient.
  field_->setEnabled(!busy && !state_.locked());
  close_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
  cancel_->setText(state_.accepted() ? "Fermer" : "Annuler");
  send_->setEnabled(!busy && !state_.accepted());
  send_->setText(busy ? "⏳ Envoi…" : "Envoyer");
  message_->setVisible(state_.message().has_value());
  message_->setText(state_.message().value_or(QString()));
  message_->setStyleSheet(state_.accepted() ? "color: #15803d;" : "color: #dc2626;");
  // A message of several lines makes the dialog taller rather than cutting
  // the message and squeezing the field.
  if (isVisible()) adjustSize();
}

// A line edit lets Return travel on to the dialog after returnPressed, and QDialog would then
// click the default button, calling send() a second time.
void WindowsClosureMail::keyPressEvent(QKeyEvent* event) {
  // Return belongs to the field; Escape closes only when nothing is under way.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

// The two closing buttons, Escape and the window's own close all arrive here.
void WindowsClosureMail::reject() {
  if (state_.busy()) return;
  QDialog::reject();
}
