/*
 * Shows the settlement form of a quote over a CheckoutPageState, either as a full page or embedded
 * in a dialog or another view. Input handlers write into the state; its changed signal brings
 * refresh, which sets visibility, enabling and texts from the state. A completed sale goes to the
 * completion callback when there is one; otherwise the page keeps the receipt, emits finished and
 * leaves the navigator. The two open functions wrap these forms as awaitable calls that give the
 * receipt, or nothing when the form was closed without one.
 */
#include "app/sale/checkout/checkout_page.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/sale_rules.h"
#include "app/ui/business_widgets.h"

namespace {

// Captions for the embedded form: modes 1 and 4 ask for a cheque number, mode 2 for an
// authorisation number, and the others for a general reference.
const char* desktopReference(int mode) {
  switch (mode) {
    case 1: return "N° du chèque";
    case 2: return "N° d’autorisation";
    case 4: return "N° du chèque";
    default: return "Référence du règlement";
  }
}
const char* fullReference(int mode) {
  return mode == 2 ? "N° d’autorisation (pas le numéro de carte)" : "Référence du règlement";
}

// The box has no parent yet; adding it to a layout of the page gives it one. The object name also
// serves to find its caption later.
QComboBox* combo(const QStringList& labels, const char* name) {
  auto* box = new QComboBox;
  box->setObjectName(name);
  box->addItems(labels);
  return box;
}

}  // namespace

CheckoutPage::CheckoutPage(CheckoutArgs args, std::function<void(Json)> onCompleted, std::function<void()> onClose,
                           QWidget* parent)
    : QWidget(parent), onCompleted_(std::move(onCompleted)), onClose_(std::move(onClose)) {
  setObjectName("checkoutPage");
  // The completion callback alone decides the form: without one this is a full page, with its own
  // totals, mode list and rounded amounts.
  fullPage_ = !onCompleted_;
  state_ = new CheckoutPageState(std::move(args), this);
  state_->onCompleted = [this](Json receipt) {
    if (onCompleted_) {
      onCompleted_(std::move(receipt));
      return;
    }
    // The receipt is stored before finished is emitted because listeners read it through result().
    // Removing the page comes last, as it ends the wait of openCheckoutPage.
    result_ = std::move(receipt);
    emit finished();
    if (PageNavigator* navigator = PageNavigator::of(this)) navigator->remove(this);
  };
  // The widgets must exist before refresh can run, so the signal is connected after build, and a
  // first refresh applies the initial state.
  build();
  connect(state_, &CheckoutPageState::changed, this, &CheckoutPage::refresh);
  refresh();
}

// Only a save in progress holds the page; a frozen form waiting for a retry can still be left.
QCoro::Task<bool> CheckoutPage::mayClose() { co_return !state_->saving; }

void CheckoutPage::build() {
  auto* col = new QVBoxLayout(this);
  const Json& q = state_->quote();
  const QString label = state_->currencyLabel();
  if (fullPage_) {
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(business_widgets::businessBar("Encaisser"));
    auto* name = new QLabel(QString::fromStdString(catalog_cache::textOf(store_record::member(q, "client_name"))));
    // A client name holding markup characters is shown literally.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet("font-weight: 600;");
    col->addWidget(name);
    col->addWidget(business_widgets::totalRow("Sous-total", business_api::number(store_record::member(q, "subtotal")), label));
    col->addWidget(business_widgets::totalRow("Rabais", business_api::number(store_record::member(q, "discount")), label));
    col->addWidget(business_widgets::totalRow("Total à payer", business_api::number(store_record::member(q, "total")), label, true));
    col->addWidget(new QLabel("Mode de règlement"));
    mode_ = combo(state_->modes(), "checkoutMode");
    // The index is capped at the last entry the list has: with 5 entries, a mode of 6 would select
    // index 4. The state's own mode is not altered.
    mode_->setCurrentIndex(std::min(state_->paymentMode, static_cast<int>(mode_->count()) - 1));
    // activated fires for a user's choice only. The handler emits changed itself because the mode
    // decides which fields refresh shows.
    connect(mode_, &QComboBox::activated, this, [this](int index) {
      state_->paymentMode = index;
      emit state_->changed();
    });
    col->addWidget(mode_);
  } else {
    auto* header = new QHBoxLayout;
    auto* title = new QLabel("Règlement · " + sale_page::paymentModeLabels().value(state_->paymentMode));
    title->setObjectName("checkoutTitle");
    title->setStyleSheet("font-weight: 600;");
    header->addWidget(title, 1);
    // The button exists only when the owner can close the form, so refresh tests the pointer
    // before using it.
    if (onClose_) {
      close_ = new QPushButton("Fermer");
      close_->setObjectName("checkoutClose");
      connect(close_, &QPushButton::clicked, this, [this]() {
        if (onClose_) onClose_();
      });
      header->addWidget(close_);
    }
    col->addLayout(header);
  }
  insurance_ = combo(sale_page::insurerLabels(), "checkoutInsurance");
  card_ = combo(sale_page::cardLabels(), "checkoutCard");
  bank_ = combo(sale_page::bankLabels(), "checkoutBank");
  insurance_->setCurrentIndex(state_->insurance);
  card_->setCurrentIndex(state_->card);
  bank_->setCurrentIndex(state_->bank);
  // These three choices affect no other widget, so they are stored without emitting changed.
  connect(insurance_, &QComboBox::activated, this, [this](int i) { state_->insurance = i; });
  connect(card_, &QComboBox::activated, this, [this](int i) { state_->card = i; });
  connect(bank_, &QComboBox::activated, this, [this](int i) { state_->bank = i; });
  choicesBox_ = new QVBoxLayout;
  col->addLayout(choicesBox_);
  auto* note = new QLabel("Enregistrez un règlement déjà reçu. Aucun débit bancaire ni demande de PIN ne sera effectué ici.");
  note->setObjectName("checkoutReceivedNote");
  note->setWordWrap(true);
  // This note must stay the first item of choicesBox_: refresh reaches it by position 0.
  choicesBox_->addWidget(note);
  auto captioned = [this](const char* caption, QComboBox* box) {
    auto* label = new QLabel(caption);
    // refresh finds the caption by this name, the box's own name plus "Caption", to show and hide
    // both together; changing one side alone would leave captions visible.
    label->setObjectName(box->objectName() + "Caption");
    choicesBox_->addWidget(label);
    choicesBox_->addWidget(box);
  };
  captioned("Assurance", insurance_);
  captioned("Type de carte", card_);
  referenceLabel_ = new QLabel;
  reference_ = new QLineEdit(state_->reference);
  reference_->setObjectName("checkoutReference");
  connect(reference_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->reference = t; });
  choicesBox_->addWidget(referenceLabel_);
  choicesBox_->addWidget(reference_);
  captioned("Banque", bank_);

  auto* money = new QHBoxLayout;
  auto* baseBox = new QVBoxLayout;
  baseBox->addWidget(new QLabel("GDES"));
  base_ = new QLineEdit(state_->cashBase);
  base_->setObjectName("checkoutBase");
  baseBox->addWidget(base_);
  money->addLayout(baseBox);
  auto* usdBox = new QVBoxLayout;
  usdCaption_ = new QLabel("USD");
  usdBox->addWidget(usdCaption_);
  usd_ = new QLineEdit(state_->cashUsd);
  usd_->setObjectName("checkoutUsd");
  usdBox->addWidget(usd_);
  money->addLayout(usdBox);
  col->addLayout(money);
  connect(base_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->setCashBase(t); });
  connect(usd_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->setCashUsd(t); });

  if (fullPage_) {
    rounded_ = new QWidget;
    auto* row = new QHBoxLayout(rounded_);
    row->setContentsMargins(0, 0, 0, 0);
    double due = business_api::number(store_record::member(q, "total"));
    // A dollar quote that cannot be paid in dollars is converted before amounts are suggested: a
    // total of 20 at a rate of 130 gives suggestions for 2600.
    if (state_->dollarQuote() && !state_->usdPaymentAllowed()) due *= state_->checkoutRate();
    for (double value : sale_page::roundedAmounts(due)) {
      auto* b = new QPushButton(QString::fromStdString(sale_page::wholeOrShortest(value)));
      connect(b, &QPushButton::clicked, this, [this, value]() {
        state_->putAmount(value);
        // The texts are written here directly because refresh leaves a focused field alone.
        base_->setText(state_->cashBase);
        usd_->setText(state_->cashUsd);
      });
      row->addWidget(b);
    }
    col->addWidget(rounded_);
  }
  difference_ = new QLabel;
  difference_->setObjectName("checkoutDifference");
  difference_->setStyleSheet("font-weight: 600;");
  col->addWidget(difference_);
  credit_ = new QLabel;
  credit_->setWordWrap(true);
  col->addWidget(credit_);
  error_ = new QLabel;
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName("checkoutError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #d32f2f;");
  col->addWidget(error_);
  retryNote_ = new QLabel(fullPage_ ? "Réessayer conserve la même demande pour éviter un double encaissement. Ne recréez "
                                      "pas cette vente sans vérifier l’historique."
                                    : "Réessayer conserve la même demande pour éviter un double encaissement.");
  retryNote_->setWordWrap(true);
  col->addWidget(retryNote_);
  main_ = new QPushButton;
  main_->setObjectName("checkoutSubmit");
  connect(main_, &QPushButton::clicked, this, [this]() { state_->submit(); });
  col->addWidget(main_);
  col->addStretch();
}

void CheckoutPage::refresh() {
  const int mode = state_->paymentMode;
  const bool frozen = state_->frozen, saving = state_->saving;
  // Modes 1 to 5 count as non-cash here; mode 0 and anything above 5 do not.
  const bool nonCash = mode >= 1 && mode <= 5;
  choicesBox_->itemAt(0)->widget()->setVisible(fullPage_ && nonCash);
  // Mode 1 shows insurer and bank, mode 2 the card type, modes 4 and 5 the bank alone.
  const std::pair<QComboBox*, bool> shown[] = {
      {insurance_, mode == 1}, {card_, mode == 2}, {bank_, mode == 1 || mode == 4 || mode == 5}};
  for (const auto& [box, visible] : shown) {
    box->setVisible(visible);
    if (auto* caption = findChild<QLabel*>(box->objectName() + "Caption")) caption->setVisible(visible);
  }
  // The forms differ above mode 5: mode 6 has a reference field when embedded but none on the full
  // page.
  const bool hasReference = fullPage_ ? nonCash : mode != 0;
  referenceLabel_->setVisible(hasReference);
  reference_->setVisible(hasReference);
  referenceLabel_->setText(fullPage_ ? fullReference(mode) : desktopReference(mode));
  for (QComboBox* box : {insurance_, card_, bank_}) box->setEnabled(!frozen);
  if (mode_) mode_->setEnabled(!frozen);
  // The embedded form locks its entries during a save as well as when frozen; the full page locks
  // them only when frozen.
  const bool editable = fullPage_ ? !frozen : !frozen && !saving;
  reference_->setEnabled(editable);
  base_->setEnabled(editable);
  usd_->setEnabled(editable);
  usd_->setVisible(state_->usdPaymentAllowed());
  usdCaption_->setVisible(state_->usdPaymentAllowed());
  // A focused field keeps what is being typed, and equal text is not set again, which would move
  // the cursor.
  if (!base_->hasFocus() && base_->text() != state_->cashBase) base_->setText(state_->cashBase);
  if (!usd_->hasFocus() && usd_->text() != state_->cashUsd) usd_->setText(state_->cashUsd);
  if (rounded_) rounded_->setEnabled(!frozen);
  difference_->setText(state_->differenceCaption() + " " + state_->differenceText());
  // A negative difference means the amounts entered do not cover the total; only the full page
  // then explains whether the balance may go on credit.
  const bool short_ = state_->difference() < 0;
  credit_->setVisible(fullPage_ && short_);
  credit_->setText(state_->args().creditAllowed
                       ? "Le solde sera inscrit à la dette du client, sous réserve de sa limite de crédit."
                       : "Un paiement complet est nécessaire.");
  error_->setVisible(state_->error.has_value());
  error_->setText(state_->error.value_or(QString()));
  // The advice on retrying needs both a frozen request and an error, so it stays hidden during the
  // first attempt.
  retryNote_->setVisible(frozen && state_->error.has_value());
  if (saving) {
    main_->setText("Enregistrement…");
  } else if (frozen) {
    main_->setText(fullPage_ ? "Réessayer la même demande" : "Réessayer");
  } else {
    main_->setText(fullPage_ ? "Confirmer l’encaissement" : "TERMINER");
  }
  main_->setEnabled(!saving);
  // A frozen request also disables closing, so this button cannot abandon a sale that is waiting
  // for its retry.
  if (close_) close_->setEnabled(!saving && !frozen);
}

// Null callbacks select the full page form. Without a navigator around the context nothing is
// opened and the result is empty.
QCoro::Task<std::optional<Json>> openCheckoutPage(QWidget* context, CheckoutArgs args) {
  PageNavigator* navigator = PageNavigator::of(context);
  if (!navigator) co_return std::nullopt;
  auto* page = new CheckoutPage(std::move(args), nullptr, nullptr);
  QPointer<CheckoutPage> watch(page);
  std::optional<Json> receipt;
  // The receipt lives in this coroutine's frame, which lasts through the wait below. The slot runs
  // directly inside emit finished, so the value is set before the page is removed.
  QObject::connect(page, &CheckoutPage::finished, page, [&receipt, page]() { receipt = page->result(); });
  co_await navigator->pushAndWait(page);
  co_return receipt;
}

// Completion closes through accept, which does not pass here, so the lock holds back only the
// user's attempts to close.
void CheckoutDialog::reject() {
  // QDialog's close event and Escape both come here.
  if (locked && locked()) return;
  QDialog::reject();
}

QCoro::Task<std::optional<Json>> openCheckoutDialog(QWidget* context, CheckoutArgs args, int width) {
  QPointer<CheckoutDialog> dialog = new CheckoutDialog(context ? context->window() : nullptr);
  dialog->setObjectName("checkoutDialog");
  dialog->setModal(true);
  dialog->setFixedWidth(width);
  auto* layout = new QVBoxLayout(dialog);
  // The result is shared between the page's callback and this coroutine, and stays empty when the
  // dialog is rejected.
  auto result = std::make_shared<std::optional<Json>>();
  QPointer<QDialog> d = dialog.data();
  auto* page = new CheckoutPage(
      std::move(args),
      [result, d](Json receipt) {
        *result = std::move(receipt);
        // The guarded pointer turns a callback arriving after the dialog is gone into a no-op.
        if (d) d->accept();
      },
      [d]() {
        if (d) d->reject();
      });
  layout->addWidget(page);
  QPointer<CheckoutPage> held(page);
  dialog->locked = [held]() { return held && held->state()->saving; };
  // A click outside does not close it; Escape is refused while saving.
  dialog->open();
  // Both accept and reject emit finished, so one wait covers completion and closing.
  co_await qCoro(static_cast<QDialog*>(dialog.data()), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return *result;
}
