/*
 * Takes a cash payment through an on-screen keypad, in the base currency and, when allowed, in US
 * dollars. openImageCheckout() shows this keypad for a new cash payment and hands other cases to
 * the general checkout dialog. The amounts live in CheckoutPageState: typing, keypad keys and
 * suggested amounts write there first and then to the field. The state's changed signal leads to
 * refresh(), which redraws totals, suggestions, balance and locks. Input is blocked while the
 * payment is saving or frozen, but a frozen payment can still be submitted again.
 */
#include "app/sale/image/windows_image_payment.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QCoroSignal>
#include <QDialog>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/sale/checkout/checkout_page.h"
#include "app/sale/checkout/checkout_page_state.h"
#include "app/sale/image/sale_page_image_helpers.h"
#include "app/sale/sale_rules.h"
#include "app/ui/shell_icons.h"

namespace sale_page {

// Applies one key to a text and returns the new text with its cursor, without touching a widget.
// For example, "12.5" with "12" selected and key "7" gives "7.5" and cursor 1.
KeyEdit imageKeyEdit(const QString& text, int start, int end, const QString& key) {
  const int size = static_cast<int>(text.size());
  // An impossible range is treated as a cursor at the end, so the key is appended instead of
  // cutting outside the text.
  if (start < 0 || end < start || end > size) start = end = size;
  if (key == QStringLiteral("CE")) return {QStringLiteral("0"), 1};
  if (key == QStringLiteral("back")) {
    // Without a selection, the character before the cursor goes: "12.5" with cursor 4 becomes
    // "12." with cursor 3. At position 0 there is nothing to remove.
    if (start == end) {
      if (start == 0) return {text, 0};
      QString out = text;
      out.remove(start - 1, 1);
      return {out, start - 1};
    }
    QString out = text;
    out.remove(start, end - start);
    return {out, start};
  }
  if (key == QStringLiteral(".")) {
    // The point is looked for outside the selection, since selected text is about to be replaced.
    // "1.5" with no selection therefore ignores a second point, but accepts one typed over the
    // first.
    QString rest = text;
    rest.remove(start, end - start);
    if (rest.contains(u'.')) return {text, end};
  }
  // A zero amount counts as untouched, so a digit replaces it wherever the cursor is: "0.00" and
  // "7" give "7", not "0.007".
  if (text == QStringLiteral("0.00") || text == QStringLiteral("0")) return {key, static_cast<int>(key.size())};
  QString out = text;
  out.replace(start, end - start, key);
  return {out, start + static_cast<int>(key.size())};
}

namespace {
// Accepts a comma as decimal separator and reads an empty or unreadable text as 0, so a half typed
// amount does not stop the calculation.
double fieldNumber(const QString& text) {
  return readReal(QString(text).replace(u',', u'.')).value_or(0.0);
}
double quoteNumber(const Json& quote, const char* name) {
  return quote.is_object() && quote.contains(name) ? business_api::number(quote[name]) : 0.0;
}
}  // namespace

// Proposes the amount still due in the target currency, then that amount rounded up to multiples
// of 5, 25, 50, 100 and 500. What the other field holds is deducted; the target's own content is
// not, because a suggestion replaces it.
std::vector<double> imageSuggestions(const Json& quote, const QString& cashBase, const QString& cashUsd, bool usdTarget) {
  const double given = quoteNumber(quote, "rate");
  // The rate is a divisor below, so a missing, zero or negative one becomes 1.
  const double rate = given > 0 ? given : 1;
  const bool dollars = quote.is_object() && quote.value("currency", Json()) == Json("usd");
  // Brings a quote in dollars to the base currency first: a total of 10 at rate 130 is handled as
  // 1300.
  const double total = quoteNumber(quote, "total") * (dollars ? rate : 1);
  // At rate 130 and a total of 1300, 650 already entered in base leaves 5 dollars; 2 dollars
  // entered leaves 1040 in base.
  double remaining = usdTarget ? (total - fieldNumber(cashBase)) / rate : total - fieldNumber(cashUsd) * rate;
  // Written as a negated test so that NaN becomes 0 along with negative amounts, such as when the
  // other field already covers the total.
  if (!(remaining > 0)) remaining = 0;
  // In cents, as shown: a float's last bit never skips the amount itself.
  remaining = std::round(remaining * 100) / 100;
  std::vector<double> out;
  // Drops repeats, comparing with a small tolerance because the values are floating point. The
  // order of insertion is kept.
  auto add = [&out](double amount) {
    for (double seen : out)
      if (std::fabs(seen - amount) < 1e-9) return;
    out.push_back(amount);
  };
  add(remaining);
  // For 1070 due, the steps give 1070, 1075, 1100, 1100 and 1500, so the final list is 1070, 1075,
  // 1100, 1500. With nothing due, the list is a single 0.
  for (double k : {5.0, 25.0, 50.0, 100.0, 500.0}) add(std::ceil(remaining / k) * k);
  return out;
}

// Returns the receipt, or nothing when the dialog closes without a completed payment. The
// coroutine stays suspended while the dialog is open.
QCoro::Task<std::optional<Json>> openImageCheckout(QWidget* context, CheckoutArgs args, int width) {
  // The keypad needs an initial payment and no pending one. A payment without payment_mode reads
  // as 0 and therefore counts as cash.
  const bool cash = !args.pending && args.initialPayment && business_api::number(args.initialPayment->value("payment_mode", Json(0))) == 0;
  if (!cash) co_return co_await openCheckoutDialog(context, std::move(args), width);
  // A QPointer, since the parent window can delete the dialog during the await.
  QPointer<CheckoutDialog> dialog = new CheckoutDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("image-checkout-dialog"));
  dialog->setModal(true);
  dialog->setFixedWidth(width);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  // Has to be read before args is moved into the state on the next line.
  const QString label = QString::fromStdString(catalog_cache::textOf(args.quote.value("currency_label", Json())));
  // The dialog is the parent of the state, so both live equally long and the keypad can hold a
  // plain pointer to it.
  auto* state = new CheckoutPageState(std::move(args), dialog);
  QPointer<CheckoutPageState> held(state);
  // Reports a running save to the dialog. A state that has been destroyed counts as not locked.
  dialog->locked = [held]() { return held && held->saving; };
  // Shared between this coroutine and the completion callback, so the receipt does not depend on
  // the dialog still existing.
  auto result = std::make_shared<std::optional<Json>>();
  QPointer<QDialog> d = dialog.data();
  // The receipt is stored before accept(), because closing the dialog is what resumes the await
  // below.
  state->onCompleted = [result, d](Json receipt) {
    *result = std::move(receipt);
    if (d) d->accept();
  };
  auto* keypad = new WindowsImagePayment(state, label);
  keypad->onClose = [d] {
    if (d) d->reject();
  };
  layout->addWidget(keypad);
  // Keeps the dialog 48 pixels lower than its window; the left part of the keypad scrolls if that
  // is too small.
  if (context && context->window()) dialog->setMaximumHeight(context->window()->height() - 48);
  // open() returns at once, unlike exec(), so the wait happens in the co_await on finished and not
  // in a nested event loop.
  dialog->open();
  co_await qCoro(static_cast<QDialog*>(dialog.data()), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return *result;
}

}  // namespace sale_page

// ---------------------------------------------------------------------------

namespace {

// Accepts the stages of typing an amount with up to two decimals: empty, "12", "12.", ".5" and
// "12.34" pass, while "12.345" and "1.2.3" do not. The pattern is built once and reused.
const QRegularExpression& amountPattern() {
  static const QRegularExpression pattern(QStringLiteral("^\\d*(\\.\\d{0,2})?$"));
  return pattern;
}

// The first arg() call fills the three colours %1 to %3 together, leaving %4 for the font size: 15
// for the two letter CE key, 22 for the others.
QString keyStyle(bool clear) {
  const char* from = clear ? "#fee2e2" : "#eff6ff";
  const char* to = clear ? "#fecaca" : "#dbeafe";
  const char* ink = clear ? "#b91c1c" : "#1e3a8a";
  return QStringLiteral(
             "QPushButton { border: 1px solid %3; border-radius: 10px; color: %3; font-size: %4px; font-weight: 600;"
             " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }"
             "QPushButton:pressed { background: %2; }"
             "QPushButton:disabled { color: #94a3b8; border-color: #cbd5e1; background: #f1f5f9; }")
      .arg(QString::fromUtf8(from), QString::fromUtf8(to), QString::fromUtf8(ink))
      .arg(clear ? 15 : 22);
}

}  // namespace

// Builds the layout once; the suggestions and the balance stay as empty containers that refresh()
// fills. The state belongs to the caller and must outlive this widget.
WindowsImagePayment::WindowsImagePayment(CheckoutPageState* state, const QString& currencyLabel, QWidget* parent)
    : QWidget(parent), state_(state), currency_(QString::fromStdString(sale_page::imageCurrency(std::optional<std::string>(currencyLabel.toStdString())))) {
  setObjectName(QStringLiteral("image-payment"));
  // Lets the widget itself hold the focus, so keyPressEvent() can act as a keypad when no amount
  // field has it.
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(12);

  // Header.
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  auto* caption = new QLabel(QStringLiteral("ENCAISSEMENT"));
  caption->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px; letter-spacing: 2px; font-weight: 600;"));
  titles->addWidget(caption);
  auto* title = new QLabel(QStringLiteral("Paiement en espèces"));
  title->setObjectName(QStringLiteral("image-payment-title"));
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #0f172a;"));
  titles->addWidget(title);
  header->addLayout(titles, 1);
  close_ = new QToolButton;
  close_->setObjectName(QStringLiteral("image-payment-close"));
  close_->setToolTip(QStringLiteral("Fermer (Échap)"));
  close_->setAutoRaise(true);
  close_->setIcon(shell_icons::icon(QStringLiteral("close"), QColor(0x33, 0x41, 0x55), 20));
  connect(close_, &QToolButton::clicked, this, &WindowsImagePayment::close);
  header->addWidget(close_, 0, Qt::AlignTop);
  layout->addLayout(header);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet(QStringLiteral("color: #e2e8f0;"));
  layout->addWidget(rule);

  // Body: the left half scrolls when space is short; the pad on the right.
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* halves = new QHBoxLayout(body);
  halves->setContentsMargins(0, 0, 0, 0);
  halves->setSpacing(20);
  auto* left = new QVBoxLayout;
  left->setSpacing(8);
  auto* totalBox = new QFrame;
  totalBox->setObjectName(QStringLiteral("image-payment-total-box"));
  totalBox->setStyleSheet(QStringLiteral("#image-payment-total-box { background: #eff6ff; border: 1px solid #bfdbfe; border-radius: 10px; }"));
  auto* totalLayout = new QVBoxLayout(totalBox);
  totalLayout->addWidget(new QLabel(QStringLiteral("Total de la fiche")));
  total_ = new QLabel;
  total_->setObjectName(QStringLiteral("image-payment-total"));
  total_->setStyleSheet(QStringLiteral("color: #1d4ed8; font-size: 26px; font-weight: 800;"));
  totalLayout->addWidget(total_);
  left->addWidget(totalBox);
  left->addWidget(new QLabel(QStringLiteral("Montant saisi · GDES")));
  base_ = amountField(false);
  left->addWidget(base_);
  usdRow_ = new QWidget;
  auto* usdLayout = new QVBoxLayout(usdRow_);
  usdLayout->setContentsMargins(0, 0, 0, 0);
  usdLayout->addWidget(new QLabel(QStringLiteral("Montant saisi · USD")));
  usd_ = amountField(true);
  usdLayout->addWidget(usd_);
  left->addWidget(usdRow_);
  suggestionCaption_ = new QLabel;
  suggestionCaption_->setObjectName(QStringLiteral("image-suggestion-caption"));
  suggestionCaption_->setStyleSheet(QStringLiteral("color: #64748b; font-size: 12px;"));
  left->addWidget(suggestionCaption_);
  suggestions_ = new QWidget;
  auto* grid = new QGridLayout(suggestions_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(5);
  left->addWidget(suggestions_);
  balanceBox_ = new QFrame;
  balanceBox_->setObjectName(QStringLiteral("image-payment-balance-box"));
  balanceBox_->setStyleSheet(QStringLiteral("#image-payment-balance-box { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 10px; }"));
  balanceLayout_ = new QVBoxLayout(balanceBox_);
  left->addWidget(balanceBox_);
  error_ = new QLabel;
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName(QStringLiteral("image-payment-error"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #dc2626;"));
  left->addWidget(error_);
  left->addStretch(1);
  halves->addLayout(left, 1);

  auto* pad = new QGridLayout;
  pad->setSpacing(6);
  // Low screens get keys of 38 pixels instead of 48, so the pad of four rows fits. An unknown
  // screen is treated as a tall one.
  const bool tall = !screen() || screen()->availableGeometry().height() >= 550;
  const char* labels[4][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}, {"CE", "0", "."}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      const QString label = QString::fromUtf8(labels[r][c]);
      auto* key = new QPushButton(label);
      key->setObjectName(QStringLiteral("image-key-") + label);
      key->setFixedHeight(tall ? 48 : 38);
      key->setMinimumWidth(64);
      // Clicking a key must not take the focus from the amount field, which would lose the place
      // where the user was typing.
      key->setFocusPolicy(Qt::NoFocus);
      key->setStyleSheet(keyStyle(label == QStringLiteral("CE")));
      connect(key, &QPushButton::clicked, this, [this, label] { imageKey(label); });
      pad->addWidget(key, r, c);
      keys_.push_back(key);
    }
  }
  auto* padColumn = new QVBoxLayout;
  padColumn->addLayout(pad);
  padColumn->addStretch(1);
  halves->addLayout(padColumn, 1);
  scroll->setWidget(body);
  layout->addWidget(scroll, 1);

  auto* footerRule = new QFrame;
  footerRule->setFrameShape(QFrame::HLine);
  footerRule->setStyleSheet(QStringLiteral("color: #e2e8f0;"));
  layout->addWidget(footerRule);
  submit_ = new QPushButton;
  submit_->setObjectName(QStringLiteral("image-payment-submit"));
  submit_->setFixedHeight(42);
  submit_->setStyleSheet(QStringLiteral("QPushButton { background: #2563eb; color: white; border: none; border-radius: 10px;"
                                        " font-size: 15px; font-weight: 700; } QPushButton:disabled { background: #93c5fd; }"));
  connect(submit_, &QPushButton::clicked, this, [this] { state_->submit(); });
  layout->addWidget(submit_);

  connect(state_, &CheckoutPageState::changed, this, &WindowsImagePayment::refresh);
  // Comes before the measuring below, so that the size hint already includes the suggestions and
  // the balance.
  refresh();
  // The body shows whole when the window allows; it scrolls beyond that.
  body->layout()->activate();
  // Keeps the minimum between 408 and 560 pixels: a body of 300 gives 408, one of 450 gives 458,
  // one of 700 gives 560 and scrolls.
  scroll->setMinimumHeight(std::min(std::max(body->sizeHint().height(), 400) + 8, 560));
  base_->setFocus();
}

// Creates one of the two amount inputs. Its handler checks typed text, writes it to the state and
// restores the cursor; the event filter installed here lets a click choose the target.
QLineEdit* WindowsImagePayment::amountField(bool usd) {
  auto* field = new QLineEdit;
  field->setObjectName(usd ? QStringLiteral("image-cash-usd") : QStringLiteral("image-cash-base"));
  field->setPlaceholderText(QStringLiteral("0.00"));
  field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  field->setMinimumHeight(44);
  field->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
  field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  field->installEventFilter(this);
  connect(field, &QLineEdit::textEdited, this, [this, field, usd](const QString& typed) {
    const QString normal = QString(typed).replace(u',', u'.');
    const QString previous = usd ? state_->cashUsd : state_->cashBase;
    // The refused text is replaced by the last value in the state, with the cursor one step back.
    // Typing 5 after "12.34" leaves "12.34" with cursor 5.
    if (!amountPattern().match(normal).hasMatch()) {
      const int cursor = std::max(0, field->cursorPosition() - 1);
      field->setText(previous);
      // Limited to the restored length, since pasted text can put the cursor far beyond it.
      field->setCursorPosition(std::min(cursor, static_cast<int>(previous.size())));
      return;
    }
    // Read before the setters and setText(), which can move the cursor to the end.
    const int cursor = field->cursorPosition();
    if (usd)
      state_->setCashUsd(normal);
    else
      state_->setCashBase(normal);
    // Differs when a comma was typed. setText() does not emit textEdited, so this handler is not
    // entered again.
    if (field->text() != normal) field->setText(normal);
    field->setCursorPosition(cursor);
  });
  return field;
}

// The field that keypad keys and suggestions write to. It falls back to the base field when
// dollars are not allowed, even if usdTarget_ is still set.
QLineEdit* WindowsImagePayment::target() const { return usdTarget_ && state_->usdPaymentAllowed() ? usd_ : base_; }

// Covers a save in progress and a frozen payment, whose amounts must stay as submitted while a
// retry is offered.
bool WindowsImagePayment::inputLocked() const { return state_->saving || state_->frozen; }

// A request for dollars is turned into base when they are not allowed. The refresh is needed
// because the suggestions depend on the target.
void WindowsImagePayment::setUsdTarget(bool usd) {
  if (usd && !state_->usdPaymentAllowed()) usd = false;
  if (usdTarget_ == usd) return;
  usdTarget_ = usd;
  refresh();
}

// Watches both amount fields but consumes nothing here, so the field still receives the click and
// places its cursor.
bool WindowsImagePayment::eventFilter(QObject* watched, QEvent* event) {
  // Tapping a field that is not the target makes it the target.
  if ((watched == base_ || watched == usd_) &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)) {
    // Focus given by Tab or by code does not change the target; a click does.
    if (event->type() == QEvent::MouseButtonPress || static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
      setUsdTarget(watched == usd_);
  }
  return QWidget::eventFilter(watched, event);
}

// Runs a keypad key through imageKeyEdit() at the target field's selection or cursor. The state is
// the source of the text, and the field is updated after it.
void WindowsImagePayment::imageKey(const QString& key) {
  if (inputLocked()) return;
  QLineEdit* field = target();
  const QString text = field == usd_ ? state_->cashUsd : state_->cashBase;
  int start = field->selectionStart();
  int end = start < 0 ? -1 : start + static_cast<int>(field->selectedText().size());
  // selectionStart() is -1 without a selection. The cursor then counts if the field shows the same
  // text as the state; otherwise its position means nothing there and the end is used.
  if (start < 0) start = end = field->text() == text ? field->cursorPosition() : static_cast<int>(text.size());
  const sale_page::KeyEdit edit = sale_page::imageKeyEdit(text, start, end, key);
  if (field == usd_)
    state_->setCashUsd(edit.text);
  else
    state_->setCashBase(edit.text);
  field->setText(edit.text);
  // Last on purpose: setText() puts the cursor at the end, which would spoil an edit in the middle
  // of the amount.
  field->setCursorPosition(edit.cursor);
}

// Replaces the target's amount with the suggestion instead of adding to it. Since suggestions
// ignore the target's own field, the same quote keeps the same buttons, and the clicked one is not
// deleted during its own signal.
void WindowsImagePayment::imageSelectAmount(double amount) {
  if (inputLocked()) return;
  QLineEdit* field = target();
  const QString text = QString::fromStdString(business_api::amount(Json(amount)));
  if (field == usd_)
    state_->setCashUsd(text);
  else
    state_->setCashBase(text);
  field->setText(text);
  field->setCursorPosition(static_cast<int>(text.size()));
  QPointer<QLineEdit> guard(field);
  // Focus is given on the next turn of the event loop, once the click has been handled. The
  // QPointer covers a field destroyed before then.
  QTimer::singleShot(0, this, [guard] {
    if (guard) guard->setFocus();
  });
}

// Refuses to close while saving, for the button and Escape alike. Otherwise the owner decides
// through onClose, and without that callback nothing happens.
void WindowsImagePayment::close() {
  if (state_->saving) return;
  if (onClose) onClose();
}

// Gives the physical keyboard the same actions as the pad. Keys typed in an amount field reach
// this point when the field did not use them.
void WindowsImagePayment::keyPressEvent(QKeyEvent* event) {
  // Repeats from a held key are passed on, so holding Enter does not submit again and again.
  if (event->isAutoRepeat()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    close();
    event->accept();
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (auto* focused = qobject_cast<QAbstractButton*>(focusWidget())) {
      focused->click();  // the focused button acts, not the payment
      event->accept();
      return;
    }
    // Tests saving and not inputLocked(), because a frozen payment can be submitted again with
    // Enter.
    if (!state_->saving) state_->submit();
    event->accept();
    return;
  }
  // A focused field edits its own text, so handling its keys here too could apply them twice.
  if (focusWidget() == base_ || focusWidget() == usd_ || inputLocked()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const QString text = event->text();
  if (text.size() == 1 && (text[0].isDigit() || text == QStringLiteral(".") || text == QStringLiteral(","))) {
    // The comma of a French keyboard is turned into a point, the separator imageKeyEdit() knows.
    imageKey(text == QStringLiteral(",") ? QStringLiteral(".") : text);
    event->accept();
    return;
  }
  if (key == Qt::Key_Backspace) {
    imageKey(QStringLiteral("back"));
    event->accept();
    return;
  }
  if (key == Qt::Key_Delete) {
    imageKey(QStringLiteral("CE"));
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Recreates the suggestion buttons when the amounts, the lock or the currency changed, and
// otherwise leaves the existing ones in place.
void WindowsImagePayment::rebuildSuggestions() {
  const std::vector<double> amounts = sale_page::imageSuggestions(state_->quote(), state_->cashBase, state_->cashUsd, usdTarget_);
  const bool locked = inputLocked();
  suggestionCaption_->setText(QStringLiteral("Montants suggérés · ") + (usdTarget_ ? QStringLiteral("USD") : QStringLiteral("GDES")));
  // The currency is compared too, since equal amounts can occur in both, such as a single 0, while
  // the button names carry the currency.
  if (amounts == shownSuggestions_ && locked == suggestionsLocked_ &&
      suggestions_->property("usd").toBool() == usdTarget_)
    return;
  shownSuggestions_ = amounts;
  suggestionsLocked_ = locked;
  suggestions_->setProperty("usd", usdTarget_);
  auto* grid = static_cast<QGridLayout*>(suggestions_->layout());
  // takeAt() just detaches the entry from the layout, so both the button and its layout item have
  // to be deleted here.
  while (QLayoutItem* item = grid->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  int index = 0;
  for (double amount : amounts) {
    const QString label = QString::fromStdString(sale_page::wholeOrShortest(amount));
    auto* button = new QPushButton(label);
    button->setObjectName(QStringLiteral("image-suggestion-") + (usdTarget_ ? QStringLiteral("usd") : QStringLiteral("base")) +
                          QStringLiteral("-") + label);
    button->setEnabled(!locked);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #93c5fd; border-radius: 8px; padding: 4px 10px; color: #1d4ed8; background: white; }"
                                         "QPushButton:disabled { color: #94a3b8; border-color: #e2e8f0; }"));
    connect(button, &QPushButton::clicked, this, [this, amount] { imageSelectAmount(amount); });
    // Four buttons per row: the sixth, with index 5, goes to row 1, column 1.
    grid->addWidget(button, index / 4, index % 4);
    ++index;
  }
}

// Redraws the panel from the state after a change. Writing to the fields here does not come back
// as typing, since they listen to textEdited.
void WindowsImagePayment::refresh() {
  const bool locked = inputLocked();
  const Json& quote = state_->quote();
  total_->setText(QString::fromStdString(business_api::amount(quote.is_object() ? quote.value("total", Json(0)) : Json(0))) +
                  u' ' + currency_);
  const bool dollars = state_->usdPaymentAllowed();
  usdRow_->setVisible(dollars);
  // Reset before the suggestions are rebuilt, so their caption and amounts return to the base
  // currency along with the hidden row.
  if (!dollars) usdTarget_ = false;
  for (auto [field, text] : {std::pair{base_, state_->cashBase}, std::pair{usd_, state_->cashUsd}}) {
    // Left alone when equal, so the cursor of the field being typed in does not jump to the end.
    if (field->text() != text) field->setText(text);
    field->setEnabled(!locked);
  }
  rebuildSuggestions();
  while (QLayoutItem* item = balanceLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const double total = quote.is_object() && quote.contains("total") ? business_api::number(quote["total"]) : 0.0;
  const double cash = state_->cash.isEmpty() ? 0.0 : business_api::number(Json(state_->cash.toStdString()));
  // The difference is positive when more than the total was given and negative while something is
  // still due. A missing total or empty cash counts as 0.
  balanceLayout_->addWidget(sale_page::imageBalance(currency_.toStdString(), cash - total));
  error_->setText(state_->error.value_or(QString()));
  error_->setVisible(state_->error.has_value() && !state_->error->isEmpty());
  for (QPushButton* key : keys_) key->setEnabled(!locked);
  // Closing depends on saving alone, so a frozen payment can still be left.
  close_->setEnabled(!state_->saving);
  submit_->setText(state_->saving ? QStringLiteral("Enregistrement…")
                                  : (state_->frozen ? QStringLiteral("Réessayer") : QStringLiteral("Valider le paiement")));
  // Stays enabled when frozen: the amounts are locked, but the button then reads as a retry.
  submit_->setEnabled(!state_->saving);
}
