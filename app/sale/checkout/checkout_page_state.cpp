/*
 * Holds the fields of one payment and turns them into a single checkout request. Edits to either
 * money field run through updateTender, which recomputes cash in the quote's currency and
 * announces changed. submit checks the sum, freezes the request, then either records it locally or
 * stores a pending record, sends it and clears that record. A refusal with status 422 unfreezes
 * the fields, while other failures keep the request for an identical retry. Success ends in
 * complete, which hands the receipt on.
 */
#include "app/sale/checkout/checkout_page_state.h"

#include <cmath>

#include <QTimer>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/offline_sales.h"
#include "app/data/pending_sale.h"
#include "app/data/store_record.h"
#include "app/sale/sale_rules.h"

namespace {
using sale_page::amountText;

using business_api::number;
using store_record::member;


int intOf(const Json& value) { return static_cast<int>(std::trunc(number(value))); }

std::string failureMessage(const std::exception_ptr& failure) { return store_record::failureText(failure); }

// Shared by all checkouts of the process; Outstanding changes it and outstanding() reports it.
int outstandingRequests = 0;
// Counts one request out for as long as it lives.
struct Outstanding {
  Outstanding() { ++outstandingRequests; }
  ~Outstanding() { --outstandingRequests; }
  // A copy would lower the counter a second time without having raised it.
  Outstanding(const Outstanding&) = delete;
  Outstanding& operator=(const Outstanding&) = delete;
};

}  // namespace

// Starts in one of three ways: from a pending record, already frozen; from an initial payment; or
// with the quote's total as the sum handed over. The body reads args_, since args has been moved
// from.
CheckoutPageState::CheckoutPageState(CheckoutArgs args, QObject* parent) : QObject(parent), args_(std::move(args)) {
  const Json& q = args_.quote;
  cash = QString::fromStdString(business_api::amount(member(q, "total")));
  // Both money fields from the total handed over, in the field of the
  // quote's currency.
  auto fallback = [this](bool base, bool usd) {
    // cash is read when the lambda is called, so a resumed request is split from its own sum and
    // not from the quote's total.
    const double handed = number(Json(cash.toStdString()));
    const bool dollars = dollarQuote();
    // With 10 handed over at a rate of 130, a dollar quote fills 10 in dollars, or 1300 in the
    // base field when dollars are refused.
    if (dollars && usdPaymentAllowed()) {
      if (usd) cashUsd = amountText(handed);
      if (base) cashBase = amountText(0);
    } else if (dollars) {
      if (base) cashBase = amountText(handed * checkoutRate());
      if (usd) cashUsd = amountText(0);
    } else {
      if (base) cashBase = amountText(handed);
      if (usd) cashUsd = amountText(0);
    }
  };
  if (args_.pending && args_.pending->is_object()) {
    const Json& record = *args_.pending;
    key = store_record::member(record, "request_key").is_string()
              ? record["request_key"].get<std::string>()
              : business_api::requestKey("sale");
    // request is set here as well, so submit sends the stored one and does not build another from
    // the fields.
    frozen = true;
    request = store_record::objectOf(record, "request");
    const Json& r = *request;
    cash = QString::fromStdString(business_api::amount(member(r, "cash")));
    paymentMode = intOf(member(r, "payment_mode"));
    bank = intOf(member(r, "bank"));
    insurance = intOf(member(r, "insurance"));
    card = intOf(member(r, "card"));
    reference = member(r, "payment_reference").is_string()
                    ? QString::fromStdString(r["payment_reference"].get<std::string>())
                    : QString();
    // Only the amounts the stored request lacks are derived from its cash; those present are kept,
    // even when zero.
    const bool hasBase = r.contains("cash_base"), hasUsd = r.contains("cash_usd");
    if (hasBase) cashBase = amountText(number(r["cash_base"]));
    if (hasUsd) cashUsd = amountText(number(r["cash_usd"]));
    fallback(!hasBase, !hasUsd);
  } else {
    key = business_api::requestKey("sale");
    if (args_.initialPayment) {
      const Json& p = *args_.initialPayment;
      paymentMode = intOf(member(p, "payment_mode"));
      const double base = number(member(p, "cash_base"));
      const double usd = number(member(p, "cash_usd"));
      cashBase = amountText(base);
      cashUsd = amountText(usd);
      cash = amountText(dollarQuote() ? base / checkoutRate() + usd : base + usd * checkoutRate());
      if (args_.autoSubmit) {
        auto guard = receiverGuard(this);
        // The zero timer submits from the event loop, once the constructor has returned and the
        // opener has had a chance to connect to the signals.
        QTimer::singleShot(0, this, [guard]() {
          if (guard) guard->submit();
        });
      }
    } else {
      fallback(true, true);
    }
  }
}

// A rate that is not above zero becomes 1, which keeps the divisions by this value defined.
double CheckoutPageState::checkoutRate() const {
  const double rate = number(member(args_.quote, "rate"));
  return rate > 0 ? rate : 1;
}

bool CheckoutPageState::usdPaymentAllowed() const { return member(args_.quote, "usd_payment_allowed") != Json(false); }

bool CheckoutPageState::dollarQuote() const { return member(args_.quote, "currency") == Json("usd"); }

double CheckoutPageState::difference() const {
  return number(Json(cash.toStdString())) - number(member(args_.quote, "total"));
}

QString CheckoutPageState::currencyLabel() const {
  const Json& label = member(args_.quote, "currency_label");
  return label.is_string() ? QString::fromStdString(label.get<std::string>()) : QString();
}

QString CheckoutPageState::differenceCaption() const {
  return difference() >= 0 ? QStringLiteral("Monnaie à rendre") : QStringLiteral("Reste à payer");
}

// The sign is dropped because the caption already tells it: 700 handed over for 1000 shows 300
// under "Reste à payer".
QString CheckoutPageState::differenceText() const {
  return amountText(std::fabs(difference())) + ' ' + currencyLabel();
}

QStringList CheckoutPageState::modes() const { return sale_page::offeredModes(args_.quote); }

void CheckoutPageState::setCashBase(const QString& text) {
  cashBase = text;
  updateTender();
}

void CheckoutPageState::setCashUsd(const QString& text) {
  cashUsd = text;
  updateTender();
}

// Recomputes cash from both fields. With 650 in base and 5 in dollars at 130, a dollar quote gets
// 650 / 130 + 5 = 10 and another quote 650 + 5 × 130 = 1300.
void CheckoutPageState::updateTender() {
  if (!usdPaymentAllowed()) cashUsd = QStringLiteral("0.00");
  std::optional<double> base = sale_page::readReal(cashBase);
  std::optional<double> usd = sale_page::readReal(cashUsd);
  if (!base || !usd || !std::isfinite(*base) || !std::isfinite(*usd) || *base < 0 || *usd < 0) {
    // An unreadable, infinite or negative field empties cash, so the sum of the previous edit
    // cannot be submitted.
    cash.clear();
  } else {
    cash = amountText(dollarQuote() ? *base / checkoutRate() + *usd : *base + *usd * checkoutRate());
  }
  emit changed();
}

// The other field is zeroed so that the two do not add up; updateTender then derives cash and
// emits changed.
void CheckoutPageState::putAmount(double value) {
  if (dollarQuote() && usdPaymentAllowed()) {
    cashUsd = amountText(value);
    cashBase = QStringLiteral("0.00");
  } else {
    cashBase = amountText(value);
    cashUsd = QStringLiteral("0.00");
  }
  updateTender();
}

// Starts from the payload, so the entries set below replace those of the same name. It stores
// nothing: submit decides when the result becomes the frozen request.
Json CheckoutPageState::buildRequest() const {
  Json r = args_.payload.is_object() ? args_.payload : Json::object();
  r["quote_hash"] = member(args_.quote, "quote_hash");
  // A quote priced through a shop server names its shared draft: the
  // checkout pays that draft at that version.
  if (args_.quote.contains("_local_draft_id") || args_.quote.contains("_local_draft_version")) {
    r["_local_draft_id"] = member(args_.quote, "_local_draft_id");
    r["_local_draft_version"] = member(args_.quote, "_local_draft_version");
  }
  r["cash"] = number(Json(cash.toStdString()));
  r["cash_base"] = sale_page::typedNumber(cashBase);
  r["cash_usd"] = sale_page::typedNumber(cashUsd);
  r["payment_mode"] = paymentMode;
  r["payment_reference"] = reference.trimmed().toStdString();
  r["bank"] = bank;
  r["insurance"] = insurance;
  r["card"] = card;
  // submit does not renew key, so a request rebuilt after a refusal carries the same one.
  r["request_key"] = key;
  return r;
}

namespace checkout_page {

Json offlineRequest(const Json& request, const Json& quote, double handed) {
  Json r = request;
  r["offline"] = true;
  r["offline_received"] = true;
  // An exact sum is no credit, and the entry is then left as the request had it.
  if (handed < number(member(quote, "total"))) r["offline_credit"] = true;
  Json expected = Json::object();
  for (const char* name : {"total", "subtotal", "discount", "currency", "rate", "lines"}) {
    expected[name] = member(quote, name);
  }
  r["expected"] = expected;
  return r;
}

Json localReceipt(const Json& quote, const Json& request, double handed) {
  Json receipt = quote;
  const std::string key = member(request, "request_key").is_string() ? request["request_key"].get<std::string>() : "";
  const double total = number(member(quote, "total"));
  // Drops the first five characters of the key: "abcde123" gives "LOCAL-123", and a key of five or
  // fewer gives just "LOCAL-".
  receipt["session"] = "LOCAL-" + (key.size() > 5 ? key.substr(5) : std::string());
  receipt["request_key"] = key;
  // For a total of 1000, 1200 handed over gives paid 1000, change 200 and debt 0; 700 gives paid
  // 700, change 0 and debt 300.
  receipt["paid"] = handed >= total ? total : handed;
  receipt["cash_base"] = number(member(request, "cash_base"));
  receipt["cash_usd"] = number(member(request, "cash_usd"));
  receipt["change"] = handed > total ? handed - total : 0.0;
  receipt["debt"] = handed < total ? total - handed : 0.0;
  const int mode = static_cast<int>(number(member(request, "payment_mode")));
  const QStringList& labels = sale_page::paymentModeLabels();
  // A mode outside the list takes the first label, but payment_mode below still records the number
  // as received.
  receipt["payment_label"] = (mode >= 0 && mode < labels.size() ? labels[mode] : labels[0]).toStdString();
  receipt["payment_mode"] = mode;
  const Json& ref = member(request, "payment_reference");
  receipt["payment_reference"] = ref.is_string() ? QString::fromStdString(ref.get<std::string>()).trimmed().toStdString()
                                                 : std::string();
  receipt["created_at"] = app_clock::nowLocal().toString("yyyy-MM-dd HH:mm:ss").toStdString();
  return receipt;
}

}  // namespace checkout_page

namespace {
// Records the sale in the local journals; the journals ignore a request key
// they already hold, so a retry adds nothing.
QCoro::Task<Json> recordOfflineSale(BusinessApi api, Json frozenRequest, Json quote) {
  const double handed = number(member(frozenRequest, "cash"));
  Json offline = checkout_page::offlineRequest(frozenRequest, quote, handed);
  Json receipt = checkout_page::localReceipt(quote, frozenRequest, handed);
  co_await OfflineSales::enqueue(api, offline, receipt);
  co_return receipt;
}
}  // namespace

int CheckoutPageState::outstanding() { return outstandingRequests; }

// Signal first, then callback: a slot connected to completed must leave this object alive, since
// onCompleted is read afterwards.
void CheckoutPageState::complete(Json receipt) {
  emit completed(receipt);
  if (onCompleted) onCompleted(std::move(receipt));
}

QCoro::Task<void> CheckoutPageState::submit() {
  if (saving) co_return;
  std::optional<double> handed = sale_page::readReal(cash);
  if (!handed || !std::isfinite(*handed) || *handed < 0) {
    error = QStringLiteral("Indiquez un montant valide.");
    emit changed();
    co_return;
  }
  // Looks for dollars in what will really be sent: the fields for a first attempt, the frozen
  // request for a retry. A frozen request without cash_usd on a dollar quote counts its whole cash
  // as dollars.
  double dollars = 0;
  if (!request) {
    dollars = sale_page::typedNumber(cashUsd);
  } else if (request->contains("cash_usd")) {
    dollars = number((*request)["cash_usd"]);
  } else if (dollarQuote()) {
    dollars = number(member(*request, "cash"));
  }
  if (!usdPaymentAllowed() && dollars > 0) {
    error = QStringLiteral("Les paiements en dollars ne sont pas acceptés. Saisissez le montant en GDES.");
    emit changed();
    co_return;
  }
  const bool offline = store_record::isTrue(args_.quote, "offline");
  if (!frozen && offline && paymentMode == 6) {
    error = QStringLiteral("Hors ligne : règlement intégral requis, sans utilisation du compte client.");
    emit changed();
    co_return;
  }
  if (offline) {
    // Validation runs before the freeze, so a refused first attempt leaves the fields open to
    // correction.
    const Json candidate = request ? *request : buildRequest();
    const bool credit = args_.creditAllowed && number(member(args_.payload, "client_id")) > 0;
    try {
      offline_sales::validateLocalReceivedPayment(candidate, args_.quote, true, credit);
    } catch (const ApiFailure& failure) {
      error = QString::fromStdString(failure.message);
      emit changed();
      co_return;
    }
  }
  saving = true;
  frozen = true;
  error.reset();
  // A retry keeps the existing request and so repeats the same payment.
  if (!request) request = buildRequest();
  emit changed();

  auto guard = receiverGuard(this);
  // Everything used after an await is copied first: the page may close.
  const Json sent = *request;
  const Json quote = args_.quote;
  const Json payload = args_.payload;
  const std::string requestKey = key;
  BusinessApi api = *args_.api;
  std::exception_ptr failure;
  std::optional<Json> receipt;
  std::string pendingKey;
  std::optional<Outstanding> out;
  // Raised before the branch, so local recording counts too. An early return below releases it
  // through the destructor.
  out.emplace();
  try {
    if (offline) {
      receipt = co_await recordOfflineSale(api, sent, quote);
    } else {
      pendingKey = PendingSale::key(api);
      Json record = {{"request_key", requestKey}, {"request", sent}, {"quote", quote}, {"payload", payload}};
      // Must finish before the call: if the write fails, nothing is sent.
      co_await PendingSale::write(pendingKey, record);
      Json reply = co_await api.call("sale_checkout", sent);
      // With nobody left to take the receipt the record stays, so that
      // "Payer" resumes this very request instead of selling again.
      if (!guard) co_return;
      co_await PendingSale::clear(pendingKey);
      receipt = member(reply, "receipt").is_object() ? reply["receipt"] : reply;
    }
  } catch (...) {
    // Kept for later because C++ forbids co_await inside a handler, and the 422 case has to await.
    failure = std::current_exception();
  }
  out.reset();
  if (failure) {
    const std::optional<std::int64_t> status = store_record::apiStatus(failure);
    // Status 422 is treated as a definite refusal: the pending record goes, and the request is
    // dropped so that the next submit builds one from the edited fields. After any other failure
    // the request stays frozen.
    if (status && *status == 422) {
      if (!offline && !pendingKey.empty()) {
        try {
          co_await PendingSale::clear(pendingKey);
        } catch (...) {
        }
      }
      // The record is cleared even for a closed page; only the members need this check.
      if (!guard) co_return;
      request.reset();
      frozen = false;
    }
    if (!guard) co_return;
    error = QString::fromStdString(failureMessage(failure));
  }
  if (!guard) co_return;
  saving = false;
  emit changed();
  if (receipt) complete(std::move(*receipt));
}
