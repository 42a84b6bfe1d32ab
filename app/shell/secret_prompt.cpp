/*
 * Asks for a password or a numeric code in a modal dialog and returns the text through a
 * coroutine. askSecret builds the dialog, opens it without blocking and suspends on DialogResult
 * until the dialog finishes or is destroyed. An empty optional means cancelled or destroyed; an
 * accepted dialog gives whatever the field holds, which may be an empty string.
 */
#include "app/shell/secret_prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoreApplication>
#include <coroutine>

namespace secret_prompt {
namespace {

// Waits for the dialog's result; a dialog destroyed meanwhile (its window went
// away) counts as cancelled, so the prompt never waits for ever.
class DialogResult {
 public:
  explicit DialogResult(QDialog* dialog) : dialog_(dialog) {}
  // A dialog already gone is not waited for: the coroutine goes on at once and result_ still holds
  // Rejected.
  bool await_ready() const noexcept { return !dialog_; }
  void await_suspend(std::coroutine_handle<> handle) {
    auto finish = [this, handle](int result) {
      // Both signals can arrive, but a suspended coroutine may be resumed only once, so the first
      // one wins.
      if (done_) return;
      done_ = true;
      result_ = result;
      QObject::disconnect(finished_);
      QObject::disconnect(destroyed_);
      // Queued so that askSecret goes on from the event loop and not inside the dialog's own
      // signal or destructor.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    };
    finished_ = QObject::connect(dialog_.data(), &QDialog::finished, finish);
    destroyed_ = QObject::connect(dialog_.data(), &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
  }
  int await_resume() const noexcept { return result_; }

 private:
  QPointer<QDialog> dialog_;
  QMetaObject::Connection finished_, destroyed_;
  bool done_ = false;
  int result_ = QDialog::Rejected;
};

}  // namespace

QCoro::Task<std::optional<std::string>> askSecret(QWidget* parent, std::string title, std::string label,
                                                  bool code) {
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName("secretPrompt");
  dialog->setWindowTitle(QString::fromStdString(title));
  dialog->setModal(true);
  auto* layout = new QVBoxLayout(dialog);
  auto* caption = new QLabel(QString::fromStdString(label), dialog);
  auto* field = new QLineEdit(dialog);
  field->setObjectName("secretField");
  caption->setBuddy(field);
  layout->addWidget(caption);
  layout->addWidget(field);
  if (code) {
    field->setMaxLength(kCodeLength);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // Shorter input, even none, passes this pattern, so a caller can get fewer digits than
    // kCodeLength. The 6 has to change together with that constant.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    auto* counter = new QLabel(QStringLiteral("0/%1").arg(kCodeLength), dialog);
    counter->setObjectName("secretCounter");
    counter->setAlignment(Qt::AlignRight);
    layout->addWidget(counter);
    QObject::connect(field, &QLineEdit::textChanged, counter, [counter](const QString& text) {
      counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kCodeLength));
    });
  } else {
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The mask character of the rest of the application.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  }
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
  QPushButton* accept = buttons->addButton(QStringLiteral("Continuer"), QDialogButtonBox::AcceptRole);
  cancel->setObjectName("secretCancel");
  accept->setObjectName("secretContinue");
  accept->setDefault(true);
  cancel->setAutoDefault(false);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);

  dialog->open();
  field->setFocus();
  const int result = co_await DialogResult(dialog.data());
  std::optional<std::string> answer;
  // Tested again because the dialog, and the field with it, may have been destroyed during the
  // wait.
  if (dialog && result == QDialog::Accepted) answer = field->text().toStdString();
  // The field goes away a moment after the dialog has closed.
  if (dialog) QTimer::singleShot(1000, dialog.data(), &QObject::deleteLater);
  co_return answer;
}

}  // namespace secret_prompt
