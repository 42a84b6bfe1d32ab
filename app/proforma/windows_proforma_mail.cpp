/*
 * Asks for an email address and hands it to a state object that does the sending. Typing writes
 * straight into the state, and both Return and the send button go through send(). Each change
 * signal from the state brings render(), which redraws the controls from the sending flag and the
 * error text. A successful send accepts the dialog, and run() turns that result into true for its
 * caller.
 */
#include "app/proforma/windows_proforma_mail.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/shell_icons.h"

// The state is a member and also a child of the dialog. Members are destroyed before the QObject
// base, so it leaves the child list before the base would delete its children.
WindowsProformaMail::WindowsProformaMail(QWidget* context, BusinessApi api, Json record)
    : ModalFrame(context, QStringLiteral("Envoyer par email"), 440), state_(std::move(api), std::move(record), this) {
  setObjectName("proformaMailDialog");
  setClosesOnOutsideClick(false);
  auto* intro = new QLabel("Envoyer ce proforma au client.", this);
  intro->setWordWrap(true);
  body()->addWidget(intro);
  body()->addWidget(new QLabel("Email du destinataire", this));
  field_ = new QLineEdit(this);
  field_->setObjectName("proformaMailAddress");
  field_->setPlaceholderText("client@exemple.com");
  field_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  // Only the user's typing raises this signal, so the state holds the raw text; it is trimmed when
  // sent.
  connect(field_, &QLineEdit::textEdited, this, [this](const QString& t) { state_.address = t; });
  connect(field_, &QLineEdit::returnPressed, this, [this] { send(); });
  body()->addWidget(field_);
  error_ = new QLabel(this);
  error_->setObjectName("proformaMailError");
  error_->setWordWrap(true);
  error_->setTextFormat(Qt::PlainText);
  error_->setStyleSheet(QString("color: %1;").arg(modal_frame::errorCss()));
  body()->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton("Annuler", this);
  cancel_->setObjectName("proformaMailCancel");
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  send_ = new QPushButton(this);
  send_->setObjectName("proformaMailSend");
  send_->setDefault(true);
  connect(send_, &QPushButton::clicked, this, [this] { send(); });
  buttons->addWidget(cancel_);
  buttons->addWidget(send_);
  body()->addLayout(buttons);
  connect(&state_, &WindowsProformaMailState::changed, this, &WindowsProformaMail::render);
  // The first call sets the button's text and hides the empty error label, as no signal has come
  // from the state yet.
  render();
}

void WindowsProformaMail::render() {
  const bool sending = state_.sending();
  field_->setEnabled(!sending);
  cancel_->setEnabled(!sending);
  send_->setEnabled(!sending);
  send_->setText(sending ? "Envoi…" : "Envoyer");
  send_->setIcon(sending ? QIcon() : shell_icons::icon("arrow_forward", palette().color(QPalette::ButtonText), 16));
  error_->setVisible(state_.error().has_value());
  error_->setText(state_.error().value_or(QString()));
  // The height the column needs at the frame's fixed width: a guess from a
  // narrower width would spread the spare height between the texts.
  if (isVisible() && layout()) {
    // An error that appears or goes changes the height needed, so the layout is brought up to date
    // before it is measured.
    layout()->activate();
    resize(width(), layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height());
  }
}

QCoro::Task<void> WindowsProformaMail::send() {
  // The dialog may be destroyed while the request is awaited, so it is reached afterwards only
  // through this pointer. A refusal leaves it open with the error shown.
  QPointer<WindowsProformaMail> self(this);
  const bool sent = co_await state_.send();
  if (sent && self) self->accept();
}

QCoro::Task<bool> WindowsProformaMail::run() {
  field_->setFocus();
  const int result = co_await ModalFrame::run(this);
  co_return result == QDialog::Accepted;
}
