/*
 * Holds the basket's figures and turns them into a sale. Money getters are worked out afresh from
 * the lines and the typed texts, in the currency the basket has at that moment, so nothing has to
 * be recalculated after an edit. Edits change the state and then emit changed, while the
 * coroutines wait for a dialog or the server and go on only if this object still exists. Paying
 * gets a quote, then either holds it for the inline checkout or hands it to the checkout dialog. A
 * held quote blocks further payment until closeCheckout drops it.
 */
#include "app/sale/basket/cart_page_state.h"

#include <cmath>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/offline_sales.h"
#include "app/data/pending_sale.h"
#include "app/data/quantity_sum.h"
#include "app/data/store_record.h"
#include "app/sale/sale_rules.h"

namespace {
using sale_page::amountText;

using business_api::number;
using store_record::member;

QString percentText(double value) { return QString::fromStdString(sale_page::wholeOrShortest(value)); }

// A pending sale made of this very basket: settling it settles the basket.
bool sameSale(const Json& record, const Json& payload) {
  // Notes and the client's name are not compared, so editing a note still leaves the record as
  // this basket's own. The discount is compared as text, so "5" and "5.0" count as different
  // sales.
  const Json& was = member(record, "payload");
  for (const char* name : {"lines", "client_id", "currency", "discount", "discount_type"}) {
    if (member(was, name) != member(payload, name)) return false;
  }
  return true;
}

}  // namespace

CartPageState::CartPageState(CartArgs args, QObject* parent) : QObject(parent), args_(std::move(args)) {
  client = args_.initialClient;
  discountValue = amountText(args_.initialDiscount);
}

// A rate of zero, below zero or not a number becomes 1, because applyFlip and tendered divide by
// it.
double CartPageState::rate() const {
  const double r = number(member(settings(), "rate"));
  return r > 0 ? r : 1;
}

// Only the JSON value false turns dollars off; any other value leaves them allowed.
bool CartPageState::usdPaymentAllowed() const { return member(settings(), "usd_payment_allowed") != Json(false); }

// A converted session keeps its own currency. Otherwise the currency follows from the lines, so
// adding, removing or changing a line can flip it; code that edits lines must read it beforehand
// and pass it to applyFlip.
std::string CartPageState::currency() const {
  if (args_.convertedSession >= 1) return args_.convertedCurrency;
  return business_api::basketCurrency(lines(), settings());
}

QString CartPageState::label() const {
  if (currency() == "usd") return QStringLiteral("USD");
  const Json& c = member(settings(), "currency");
  if (c.is_string()) return QString::fromStdString(c.get<std::string>());
  if (settings().is_object() && settings().contains("currency")) return QString::fromStdString(catalog_cache::textOf(c));
  return QStringLiteral("HTG");
}

double CartPageState::unitPrice(const BasketLine& line) const { return line.price(currency(), rate()); }

// Currency and rate are read once before the loop, since currency may itself be derived from the
// lines.
double CartPageState::subtotal() const {
  const std::string cur = currency();
  const double r = rate();
  double sum = 0;
  for (const auto& line : lines()) sum += line.quantity * line.price(cur, r);
  return sum;
}

double CartPageState::lineRebates() const {
  const std::string cur = currency();
  const double r = rate();
  double sum = 0;
  for (const auto& line : lines()) sum += line.rebate(cur, r);
  return sum;
}

// A percentage applies to what is left after the line rebates: with a subtotal of 1000, line
// rebates of 100 and 10 percent, the basket rebate is 90 and toPay gives 810. An amount is taken
// as typed, in the basket's currency.
double CartPageState::basketRebate() const {
  const double v = sale_page::typedNumber(discountValue);
  if (discountType == "percent") return (subtotal() - lineRebates()) * v / 100;
  return v;
}

double CartPageState::toPay() const { return subtotal() - lineRebates() - basketRebate(); }

double CartPageState::articles() const {
  double sum = 0;
  for (const auto& line : lines()) sum += line.quantity;
  // Fractional quantities added as doubles pick up binary noise (0.1 + 0.2 is not exactly 0.3), so
  // the sum is rounded before it is shown.
  return quantity_sum::rounded(sum);
}

// The index must be that of a present line; at() throws otherwise.
double CartPageState::lineTotal(std::size_t index) const {
  const BasketLine& line = lines().at(index);
  return line.quantity * unitPrice(line) - line.rebate(currency(), rate());
}

QString CartPageState::clientName() const {
  if (!client) return QStringLiteral("Choisir un client pour cette fiche");
  return QString::fromStdString(catalog_cache::textOf(member(*client, "prenom")) + " " +
                                catalog_cache::textOf(member(*client, "nom")));
}

QString CartPageState::paymentButtonText() const {
  const int mode = static_cast<int>(number(member(payment, "payment_mode")));
  const QStringList& labels = sale_page::paymentModeLabels();
  // Mode 0 and numbers outside the label list all read CASH, so the lookup below never leaves the
  // list.
  if (mode <= 0 || mode >= labels.size()) return QStringLiteral("CASH");
  return labels[mode].toUpper();
}

// Makes the percentage the rebate that counts and derives the amount field from it: 10 on a net of
// 900 shows 90. The text is kept as typed.
void CartPageState::typePercent(const QString& text) {
  discountType = "percent";
  discountValue = text;
  discountAmountField = amountText((subtotal() - lineRebates()) * sale_page::typedNumber(text) / 100);
  emit changed();
}

void CartPageState::typeAmount(const QString& text) {
  discountType = "amount";
  discountValue = text;
  const double net = subtotal() - lineRebates();
  // The percentage is worked out only when something remains after the line rebates, which keeps
  // an empty basket from dividing by zero. An amount of 90 on a net of 900 gives 10.
  discountPercentField =
      subtotal() > lineRebates() ? percentText(sale_page::typedNumber(text) * 100 / net) : QStringLiteral("0");
  emit changed();
}

void CartPageState::stepPercent(int direction) {
  double p = sale_page::typedNumber(discountPercentField) + direction;
  // Steps stop at the ends: 99.5 plus 1 gives 100, and 0 minus 1 stays 0.
  p = std::clamp(p, 0.0, 100.0);
  discountPercentField = percentText(p);
  discountType = "percent";
  discountValue = discountPercentField;
  discountAmountField = amountText((subtotal() - lineRebates()) * p / 100);
  emit changed();
}

// Call it after the lines have changed, with the currency read before the change. Rebates held as
// amounts are carried into the new currency: at a rate of 130, a basket rebate of 260 becomes 2 on
// a flip to dollars, and 2 becomes 260 on the way back. A percentage means the same in either
// currency and is left alone.
void CartPageState::applyFlip(const std::string& previous) {
  const std::string now = currency();
  business_api::convertBasketRebates(lines(), previous, now, rate());
  if (previous != now && discountType == "amount") {
    const double factor = now == "usd" ? 1 / rate() : rate();
    discountValue = amountText(sale_page::typedNumber(discountValue) * factor);
  }
}

void CartPageState::setQuantity(std::size_t index, std::optional<double> quantity) {
  if (index >= lines().size()) return;
  if (quantity) {
    lines()[index].quantity = *quantity;
    invalidQuantities.erase(index);
  } else {
    // The line keeps its last valid quantity, so totals still have a number to work with, while
    // the mark makes pay refuse until a valid one arrives.
    invalidQuantities.insert(index);
  }
  emit changed();
}

void CartPageState::removeDesktopLine(std::size_t index) {
  if (index >= lines().size()) return;
  const std::string previous = currency();
  lines().erase(lines().begin() + static_cast<std::ptrdiff_t>(index));
  // Marks are held by position, so those after the removed line move down one and its own is
  // dropped: with 1 and 3 marked, removing 1 leaves 2.
  std::set<std::size_t> shifted;
  for (std::size_t i : invalidQuantities) {
    if (i < index) shifted.insert(i);
    if (i > index) shifted.insert(i - 1);
  }
  invalidQuantities = std::move(shifted);
  applyFlip(previous);
  emit changed();
}

QCoro::Task<void> CartPageState::changeDesktopUnit(std::size_t index) {
  if (index >= lines().size() || !dialogs.unit) co_return;
  // A copy, because the vector can change during the wait and a reference into it could dangle. It
  // also serves to recognise the line afterwards.
  const BasketLine line = lines()[index];
  auto guard = receiverGuard(this);
  std::optional<Json> unit = co_await dialogs.unit(line, currency(), rate(), label());
  if (!unit || !guard) co_return;
  if (member(*unit, "id") == member(line.unit, "id")) co_return;
  // The line may have moved or gone while the dialog was open.
  if (index >= lines().size() || lines()[index].product != line.product || lines()[index].unit != line.unit) co_return;
  const std::string previous = currency();
  BasketLine replaced = line;
  replaced.unit = *unit;
  lines()[index] = replaced;
  invalidQuantities.erase(index);
  applyFlip(previous);
  emit changed();
}

QCoro::Task<void> CartPageState::editRebate(std::size_t index) {
  if (index >= lines().size() || !dialogs.rebate) co_return;
  const BasketLine line = lines()[index];
  auto guard = receiverGuard(this);
  std::optional<double> value =
      co_await dialogs.rebate(line, currency(), label(), rate(), number(member(settings(), "line_discount_max")));
  if (!value || !guard || index >= lines().size()) co_return;
  lines()[index].discount = *value;
  // The dialog's value is an amount, so it replaces a percentage the line may have had.
  lines()[index].discountType = "amount";
  emit changed();
}

// Empties lines, marks, basket rebate and notes once confirmed. The chosen client, the tender and
// the payment mode stay.
QCoro::Task<void> CartPageState::clearDesktopDraft() {
  if (!dialogs.confirmClear) co_return;
  auto guard = receiverGuard(this);
  const bool confirmed = co_await dialogs.confirmClear();
  if (!confirmed || !guard) co_return;
  lines().clear();
  invalidQuantities.clear();
  discountValue = QStringLiteral("0");
  receiptNote.clear();
  cashierNote.clear();
  emit changed();
}

QCoro::Task<void> CartPageState::desktopNotes() {
  if (!dialogs.notes) co_return;
  auto guard = receiverGuard(this);
  auto notes = co_await dialogs.notes(receiptNote, cashierNote);
  if (!notes || !guard) co_return;
  receiptNote = notes->first;
  cashierNote = notes->second;
  emit changed();
}

QCoro::Task<void> CartPageState::chooseClient() {
  if (!dialogs.client) co_return;
  auto guard = receiverGuard(this);
  std::optional<Json> chosen = co_await dialogs.client(args_.api);
  if (!chosen || !guard) co_return;
  // An id of 0 stands for no named client, the same id buildPayload writes when none is set.
  // Cancelling the dialog keeps the present client.
  if (number(member(*chosen, "id")) == 0) {
    client.reset();
  } else {
    client = *chosen;
  }
  emit changed();
}

// Both fields are first added up in the base currency, then converted if the basket is in dollars.
// At a rate of 130, 260 in base and 3 in dollars make 650, or 5 for a dollar basket.
double CartPageState::tendered() const {
  double sum = sale_page::typedNumber(tenderBase) + sale_page::typedNumber(tenderUsd) * rate();
  if (currency() == "usd") sum /= rate();
  return sum;
}

QString CartPageState::tenderCaption(double amountToPay) const {
  return amountToPay - tendered() >= 0 ? QStringLiteral("Balance due") : QStringLiteral("Monnaie à rendre");
}

// Shows the gap without its sign; tenderCaption tells whether it is owed or to be given back, and
// an exact payment reads as a balance of zero.
QString CartPageState::tenderAmount(double amountToPay) const {
  return label() + ' ' + amountText(std::fabs(amountToPay - tendered()));
}

std::vector<double> CartPageState::tenderButtons(double amountToPay) const {
  double due = amountToPay;
  // A dollar basket that may not be paid in dollars gets its suggestions in the base currency,
  // matching the field pressTender then fills.
  if (currency() == "usd" && !usdPaymentAllowed()) due *= rate();
  return sale_page::tenderSuggestions(due);
}

void CartPageState::pressTender(double value) {
  if (currency() == "usd" && usdPaymentAllowed()) {
    tenderBase = QStringLiteral("0.00");
    tenderUsd = amountText(value);
  } else {
    tenderBase = amountText(value);
    tenderUsd = QStringLiteral("0.00");
  }
  emit changed();
}

Json CartPageState::buildPayload() const {
  Json p = Json::object();
  if (args_.convertedSession > 0) p["converted_session"] = args_.convertedSession;
  Json lineMaps = Json::array();
  for (const auto& line : lines()) lineMaps.push_back(line.toJson());
  p["lines"] = lineMaps;
  if (client) {
    p["client_id"] = member(*client, "id");
    p["client_name"] = clientName().toStdString();
  } else {
    p["client_id"] = 0;
    p["client_name"] = "Client comptoir";
  }
  p["currency"] = currency();
  // The discount travels as text with a decimal point, so "12,5" is sent as "12.5". The
  // replacement works on a copy because it changes the string in place.
  p["discount"] = QString(discountValue).replace(',', '.').toStdString();
  p["discount_type"] = discountType;
  p["receipt_note"] = receiptNote.toStdString();
  p["cashier_note"] = cashierNote.toStdString();
  return p;
}

void CartPageState::setBusy(bool value) {
  if (onBusy) onBusy(value);
  busy = value;
}

// Runs from the checks to a held quote or a finished dialog. It does nothing while a quantity is
// invalid, a payment is running or a quote is held. A pending sale found in the store is taken up
// before a new one is quoted.
QCoro::Task<void> CartPageState::pay() {
  if (!invalidQuantities.empty() || busy || quote) co_return;
  for (const QString* field : {&tenderBase, &tenderUsd}) {
    std::optional<double> v = sale_page::readReal(*field);
    if (!v || !std::isfinite(*v) || *v < 0) {
      error = QStringLiteral("Indiquez des versements valides.");
      emit changed();
      co_return;
    }
  }
  setBusy(true);
  error.reset();
  emit changed();

  auto guard = receiverGuard(this);
  BusinessApi api = args_.api;
  // Copies taken before the first wait, so the offline quote and the total check work from the
  // basket as it stood when payment began.
  const Json settingsCopy = settings();
  const std::vector<BasketLine> linesCopy = lines();
  const double expected = toPay();
  const bool imageLayout = args_.imageLayout;
  std::exception_ptr failure;
  try {
    std::optional<Json> record = co_await PendingSale::read(PendingSale::key(api));
    // An empty object in the store counts as no pending sale.
    if (record && record->is_object() && record->empty()) record.reset();
    Json newPayload = buildPayload();
    Json quoted;
    if (!record) {
      try {
        quoted = co_await api.call("sale_quote", newPayload);
      } catch (const ApiFailure& refused) {
        // Only a failure with status 0, in a store with offline sales enabled, falls back to a
        // local quote. Any other refusal goes on to the outer handler and is shown.
        if (refused.status != 0 || !store_record::isTrue(settingsCopy, "offline_enabled")) throw;
        quoted = offline_sales::localSaleQuote(linesCopy, settingsCopy, newPayload, api.company().name, true);
      }
    } else {
      quoted = store_record::objectOf(*record, "quote");
    }
    if (!quoted.contains("usd_payment_allowed")) {
      quoted["usd_payment_allowed"] = member(settingsCopy, "usd_payment_allowed") != Json(false);
    }
    if (!guard) co_return;
    // A difference of 0.01 passes and 0.02 stops the sale. A pending sale is exempt, since its
    // total belongs to its own payload and not to these lines.
    if (!record && std::fabs(number(member(quoted, "total")) - expected) > 0.011) {
      throw ApiFailure("Le montant a changé sur le serveur. Actualisez les produits avant de terminer.", 0);
    }
    const Json usedPayload = record ? store_record::objectOf(*record, "payload") : newPayload;
    const bool ownBasket = !record || sameSale(*record, newPayload);
    // A pending sale keeps the mode of its stored request, whatever mode is selected now.
    const int mode = static_cast<int>(
        number(member(record ? store_record::objectOf(*record, "request") : payment, "payment_mode")));
    Json tender = payment;
    tender["cash_base"] = sale_page::typedNumber(tenderBase);
    tender["cash_usd"] = sale_page::typedNumber(tenderUsd);
    // Cash outside the image layout is settled inline: the quote and its companions are stored
    // here and the page reads them through inlineCheckout. Only a new sale submits by itself; a
    // resumed one waits for the cashier.
    if (!imageLayout && mode == 0) {
      quote = quoted;
      payload = usedPayload;
      pending = record;
      pendingIsBasket = ownBasket;
      autoSubmit = !record.has_value();
      payment = tender;
    } else if (dialogs.checkout) {
      CheckoutArgs checkoutArgs;
      checkoutArgs.api = api;
      checkoutArgs.quote = quoted;
      checkoutArgs.payload = usedPayload;
      checkoutArgs.creditAllowed = store_record::isTrue(settingsCopy, "credit_allowed");
      checkoutArgs.pending = record;
      checkoutArgs.initialPayment = tender;
      checkoutArgs.autoSubmit = false;
      checkoutArgs.imageLayout = imageLayout;
      std::optional<Json> receipt = co_await dialogs.checkout(checkoutArgs, imageLayout ? 620 : 540);
      if (receipt && guard) {
        guard->busy = false;
        guard->setBusy(false);
        if (ownBasket) {
          if (guard->onCompleted) guard->onCompleted(*receipt);
        } else if (guard->onPendingCompleted) {
          guard->onPendingCompleted(*receipt);
        }
        co_return;
      }
    }
  } catch (...) {
    // Kept for later so that the guard is tested before any member is touched.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    error = QString::fromStdString(store_record::failureText(failure));
    if (host) host->alert(ScreenAlert{QStringLiteral("Paiement non effectué"), *error});
  }
  busy = false;
  // With a quote held inline, onBusy is not told false here; closeCheckout does that.
  if (!quote && onBusy) onBusy(false);
  emit changed();
}

QCoro::Task<void> CartPageState::chooseDesktopPayment() {
  if (busy || !host) co_return;
  // A copy: the host may be replaced while the choice is open.
  std::shared_ptr<ScreenHost> asking = host;
  auto guard = receiverGuard(this);
  ScreenChoice choice{QStringLiteral("Mode de paiement"), sale_page::offeredModes(settings())};
  std::optional<int> index = co_await asking->choose(std::move(choice));
  if (!index || !guard) co_return;
  // Replaces the whole payment, so cash figures from an earlier attempt are dropped; pay adds them
  // again from the tender fields.
  payment = Json{{"payment_mode", *index}};
  emit changed();
  // A mode other than 0 goes straight on to payment when there are lines; mode 0 leaves the
  // cashier to enter the cash.
  if (*index != 0 && !lines().empty()) co_await pay();
}

// With no quote held it gives empty objects for quote and payload, so it can be called at any
// time.
CheckoutArgs CartPageState::inlineCheckout() const {
  CheckoutArgs a;
  a.api = args_.api;
  a.quote = quote.value_or(Json::object());
  a.payload = payload.value_or(Json::object());
  a.creditAllowed = store_record::isTrue(settings(), "credit_allowed");
  a.pending = pending;
  a.initialPayment = payment;
  a.autoSubmit = autoSubmit;
  a.imageLayout = false;
  return a;
}

// Ends the inline checkout and leaves lines, tender and payment as they are, so the basket can be
// edited or paid again.
void CartPageState::closeCheckout() {
  quote.reset();
  payload.reset();
  pending.reset();
  pendingIsBasket = false;
  autoSubmit = false;
  if (onBusy) onBusy(false);
  emit changed();
}

void CartPageState::checkoutCompleted(Json receipt) {
  // A pending sale paid from this basket settles that sale, not these lines,
  // unless it was this basket's own.
  const bool ownBasket = !pending.has_value() || pendingIsBasket;
  if (ownBasket) {
    if (onCompleted) onCompleted(std::move(receipt));
    return;
  }
  // Ownership was read above because closeCheckout clears both fields it depends on. The guard is
  // needed as handlers run by closeCheckout might destroy this object before the last callback.
  auto guard = receiverGuard(this);
  closeCheckout();
  if (guard && onPendingCompleted) onPendingCompleted(std::move(receipt));
}
