#pragma once
// The payment of one quoted sale: the mode with its bank, insurer or card and
// reference, the amounts handed over in both currencies, and the submission.
// The checkout request is frozen with its request key and written to the
// pending-sale record before it is sent, so a payment whose outcome is in
// doubt is never made twice and never forgotten. An offline quote is recorded
// in the local journals instead.
#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"

// What a checkout is opened with.
struct CheckoutArgs {
  std::optional<BusinessApi> api;
  Json quote = Json::object();
  Json payload = Json::object();
  bool creditAllowed = false;
  std::optional<Json> pending;
  std::optional<Json> initialPayment;
  bool autoSubmit = false;
  bool imageLayout = false;
};

class CheckoutPageState : public QObject {
  Q_OBJECT
 public:
  explicit CheckoutPageState(CheckoutArgs args, QObject* parent = nullptr);

  const CheckoutArgs& args() const { return args_; }
  const Json& quote() const { return args_.quote; }

  int paymentMode = 0;
  int bank = 0;
  int insurance = 0;
  int card = 0;
  QString reference;
  QString cashBase = QStringLiteral("0.00");
  QString cashUsd = QStringLiteral("0.00");
  QString cash;
  std::string key;
  bool saving = false;
  bool frozen = false;
  std::optional<QString> error;
  std::optional<Json> request;

  double checkoutRate() const;
  bool usdPaymentAllowed() const;
  bool dollarQuote() const;
  // number(cash) − quote "total", in the quote's currency.
  double difference() const;
  // "Monnaie à rendre" / "Reste à payer", the absolute amount and the label.
  QString differenceCaption() const;
  QString differenceText() const;
  QString currencyLabel() const;
  QStringList modes() const;

  void setCashBase(const QString& text);
  void setCashUsd(const QString& text);
  void updateTender();
  // A rounded amount of the full page put into the field of its currency.
  void putAmount(double value);

  QCoro::Task<void> submit();
  // Checkout requests sent and not answered yet, of every checkout: while
  // one is out nothing that would drop its answer may close.
  static int outstanding();

  // The receipt of the settled sale, then done.
  std::function<void(Json receipt)> onCompleted;

 Q_SIGNALS:
  void changed();
  void completed(Json receipt);

 private:
  Json buildRequest() const;
  void complete(Json receipt);

  CheckoutArgs args_;
};

namespace checkout_page {
// The local receipt of an offline sale (the quote with the payment set).
Json localReceipt(const Json& quote, const Json& request, double handed);
// The offline request: the frozen request marked offline, with the quote's
// expected figures.
Json offlineRequest(const Json& request, const Json& quote, double handed);
}  // namespace checkout_page
