/*
 * Runs one print attempt at a time as a chain of waits: stored paper width, printer held or
 * remembered, list of present printers, picker if needed, then the ticket itself. The free
 * function first looks at the automatic-print setting, then builds the dialog, whose first show
 * starts the chain. The flag sending_ drives what render() shows and whether the dialog may be
 * dismissed. A failure ends in a message with buttons that start the chain again on the same
 * receipt.
 */
#include "app/printing/windows_payment_print.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/channel.h"
#include "app/core/receiver_guard.h"
#include "app/printing/page_formats.h"
#include "app/printing/print_texts.h"
#include "app/printing/windows_ticket_printer.h"
#include "app/ui/windows_desktop_style.h"

using namespace windows_ticket_printer;
using print_texts::textOf;

namespace windows_payment_print {

QCoro::Task<void> printAfterWindowsPayment(QWidget* context, Json receipt) {
  // The screen can be destroyed while the setting is being read, so it is held weakly and tested
  // again before a dialog is built over it.
  QPointer<QWidget> screen(context);
  std::optional<std::string> automatic;
  try {
    automatic = co_await readText(kAutoKey);
  } catch (const std::exception&) {
    // An unreadable setting counts as the default (print): nobody waits on
    // this call to report it, and a silent non-print loses the ticket.
  }
  // Only the exact text "false" turns printing off; with nothing stored, or "true", the dialog
  // opens.
  if (automatic && *automatic == "false") co_return;
  if (!screen) co_return;
  auto* dialog = new PaymentPrint(screen, std::move(receipt));
  co_await ModalFrame::run(dialog);
}

}  // namespace windows_payment_print

PaymentPrint::PaymentPrint(QWidget* context, Json receipt)
    : ModalFrame(context, QStringLiteral("Impression du ticket"), 460), receipt_(std::move(receipt)) {
  setObjectName("paymentPrint");
  setClosesOnOutsideClick(false);
  session_ = new QLabel(QStringLiteral("Fiche #") + QString::fromStdString(textOf(receipt_.value("session", Json()))), this);
  session_->setObjectName("paymentPrintSession");
  body()->addWidget(session_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("paymentPrintProgress");
  // A range of 0 to 0 makes Qt draw a moving busy bar, as the sending reports no progress.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  body()->addWidget(progress_);
  target_ = new QLabel(this);
  // Plain text keeps a printer name that contains markup from being rendered as rich text.
  target_->setTextFormat(Qt::PlainText);
  target_->setObjectName("paymentPrintTarget");
  body()->addWidget(target_);
  errorLabel_ = new QLabel(this);
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setObjectName("paymentPrintError");
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
  body()->addWidget(errorLabel_);
  reassurance_ = new QLabel(QStringLiteral("Le paiement est conservé. Vérifiez si du papier est déjà sorti avant de réessayer. "
                                           "Aucun nouvel encaissement ne sera effectué."),
                            this);
  reassurance_->setObjectName("paymentPrintReassurance");
  reassurance_->setWordWrap(true);
  body()->addWidget(reassurance_);
  actions_ = new QWidget(this);
  auto* row = new QHBoxLayout(actions_);
  row->setContentsMargins(0, 8, 0, 0);
  row->addStretch(1);
  auto* later = new QPushButton(QStringLiteral("Plus tard"), actions_);
  later->setObjectName("paymentPrintLater");
  auto* change = new QPushButton(QStringLiteral("Changer d’imprimante"), actions_);
  change->setObjectName("paymentPrintChange");
  auto* retry = new QPushButton(QStringLiteral("Réessayer"), actions_);
  retry->setObjectName("paymentPrintRetry");
  windows_desktop_style::setButtonKind(later, windows_desktop_style::ButtonKind::Text);
  windows_desktop_style::setButtonKind(change, windows_desktop_style::ButtonKind::Outlined);
  windows_desktop_style::setButtonKind(retry, windows_desktop_style::ButtonKind::Filled);
  retry->setDefault(true);
  row->addWidget(later);
  row->addWidget(change);
  row->addWidget(retry);
  body()->addWidget(actions_);
  connect(later, &QPushButton::clicked, this, [this] { reject(); });
  connect(change, &QPushButton::clicked, this, [this] { send(true); });
  connect(retry, &QPushButton::clicked, this, [this] { send(false); });
  // sending_ starts true, so this first drawing already shows the busy state, before send() has
  // run.
  render();
}

// A widget can be shown more than once; started_ keeps a later show from sending the ticket a
// second time by itself.
void PaymentPrint::showEvent(QShowEvent* event) {
  ModalFrame::showEvent(event);
  if (started_) return;
  started_ = true;
  // After the first frame: the dialog is on screen before the first wait.
  QTimer::singleShot(0, this, [this] { send(false); });
}

// The dialog may be destroyed during any wait, so after each one the guard is tested and members
// are reached through it, not through this.
QCoro::Task<void> PaymentPrint::send(bool change) {
  sending_ = true;
  error_.reset();
  render();
  auto guard = receiverGuard(this);
  try {
    // Read again on each attempt, so a retry follows the current setting. Nothing stored or the 80
    // mm name gives 80; any other text gives 58.
    std::optional<std::string> paper = co_await readText(kPaperKey);
    if (!guard) co_return;
    // Nothing stored means the preview's default, the 80 mm ticket.
    guard->paper_ = !paper || *paper == page_formats::kTicket80.name ? 80 : 58;
    guard->render();
    // A printer held from an earlier attempt is kept; the remembered one is looked up only when
    // none is held.
    if (!guard->printer_) {
      std::optional<Json> remembered = co_await WindowsTicketPrinter::selected();
      if (!guard) co_return;
      guard->printer_ = std::move(remembered);
      guard->render();
    }
    Json listed = co_await WindowsTicketPrinter::devices();
    if (!guard) co_return;
    bool choose = change || !guard->printer_;
    // The picker is skipped only if the held printer's identity is in the current list. With
    // change false and the printer listed, choose ends false; unplugged or switched to change, it
    // stays true.
    if (!choose) {
      const std::string held = WindowsTicketPrinter::identity(*guard->printer_);
      choose = true;
      for (const Json& record : listed)
        if (WindowsTicketPrinter::identity(record) == held) choose = false;
    }
    if (choose) {
      // While the picker waits nothing is being sent, so mayDismiss() answers true again.
      guard->sending_ = false;
      guard->render();
      std::optional<Json> picked = co_await chooseWindowsTicketPrinter(guard.get());
      if (!guard) co_return;
      if (!picked) {
        guard->done(QDialog::Rejected);
        co_return;
      }
      // Held before it is remembered: if that write throws, a retry still goes to the printer just
      // picked.
      guard->printer_ = picked;
      guard->sending_ = true;
      guard->render();
      co_await WindowsTicketPrinter::remember(*picked);
      if (!guard) co_return;
    }
    co_await WindowsTicketPrinter::printReceipt(guard->receipt_, *guard->printer_, guard->paper_);
    if (!guard) co_return;
    // Cleared before closing, because mayDismiss() refuses while sending_ is true.
    guard->sending_ = false;
    guard->done(QDialog::Accepted);
  } catch (const ChannelError& failure) {
    if (!guard) co_return;
    guard->sending_ = false;
    guard->error_ = failure.message.empty() ? QStringLiteral("Connexion impossible.") : QString::fromStdString(failure.message);
    guard->render();
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    guard->sending_ = false;
    guard->error_ = QString::fromStdString(failure.what());
    guard->render();
  }
}

void PaymentPrint::render() {
  setTitleText(sending_ ? QStringLiteral("Impression du ticket") : QStringLiteral("Paiement enregistré · impression à reprendre"));
  progress_->setVisible(sending_);
  target_->setVisible(sending_);
  // Covers both no printer held yet and a record without a usable name.
  QString name = printer_ ? QString::fromStdString(textOf(printer_->value("name", Json()))) : QString();
  if (name.isEmpty()) name = QStringLiteral("l’imprimante Bluetooth");
  target_->setText(QStringLiteral("Envoi à %1 · %2 mm").arg(name).arg(paper_));
  const bool failed = !sending_ && error_.has_value();
  errorLabel_->setVisible(failed);
  errorLabel_->setText(error_.value_or(QString()));
  reassurance_->setVisible(failed);
  actions_->setVisible(!sending_);
  adjustSize();
}
