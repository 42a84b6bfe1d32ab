#pragma once
// The basket of the receipt being made: its lines (the sale page's own list,
// changed in place), the basket rebate with its two linked fields, the
// client, the notes, the cash tender and the payment step that obtains the
// quote and hands the sale to the checkout. Nothing is rounded while pricing;
// amounts are written with 2 decimals only when shown.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/sale/checkout/checkout_page_state.h"
#include "app/ui/screen_host.h"

struct CartArgs {
  CartArgs(BusinessApi gateway, std::vector<BasketLine>* basket, Json* saleSettings)
      : api(std::move(gateway)), lines(basket), settings(saleSettings) {}
  BusinessApi api;
  std::vector<BasketLine>* lines;
  Json* settings;
  std::string convertedCurrency = "base";
  bool imageLayout = false;
  std::optional<Json> initialClient;
  double initialDiscount = 0;
  int convertedSession = 0;
};

// The dialogs the basket opens; the views fill them, tests script them. An
// empty optional is a dialog closed without a result.
struct CartDialogs {
  // "Mesure · " + name: the unit chosen, given the line.
  std::function<QCoro::Task<std::optional<Json>>(BasketLine line, std::string currency, double rate, QString label)>
      unit;
  std::function<QCoro::Task<std::optional<double>>(BasketLine line, std::string currency, QString label, double rate,
                                                    double maxPercent)>
      rebate;
  // "Vider cette fiche ?": true on "Vider la fiche".
  std::function<QCoro::Task<bool>()> confirmClear;
  // "Commentaires de la fiche": the two notes on "Conserver".
  std::function<QCoro::Task<std::optional<std::pair<QString, QString>>>(QString receiptNote, QString cashierNote)>
      notes;
  // The client directory as a picker.
  std::function<QCoro::Task<std::optional<Json>>(BusinessApi api)> client;
  // The checkout in a dialog: the receipt, or nothing when it was closed.
  std::function<QCoro::Task<std::optional<Json>>(CheckoutArgs args, int width)> checkout;
};

class CartPageState : public QObject {
  Q_OBJECT
 public:
  explicit CartPageState(CartArgs args, QObject* parent = nullptr);

  CartDialogs dialogs;
  // Where the payment step tells and asks: the choice of "Mode de paiement"
  // and the alert "Paiement non effectué".
  std::shared_ptr<ScreenHost> host;
  // The receipt of a completed sale of this basket.
  std::function<void(Json receipt)> onCompleted;
  // The receipt of a pending sale settled from this basket, whose lines were
  // not the ones paid: the basket is left as it is.
  std::function<void(Json receipt)> onPendingCompleted;
  std::function<void(bool busy)> onBusy;

  std::optional<Json> client;
  QString receiptNote;
  QString cashierNote;
  QString discountValue;
  std::string discountType = "amount";
  QString discountPercentField = QStringLiteral("0");
  QString discountAmountField = QStringLiteral("0.00");
  QString tenderBase = QStringLiteral("0.00");
  QString tenderUsd = QStringLiteral("0.00");
  Json payment = Json{{"payment_mode", 0}};
  bool autoSubmit = false;
  bool busy = false;
  std::optional<QString> error;
  std::optional<Json> quote, payload, pending;
  // The pending sale resumed is this basket's own (same lines, same client).
  bool pendingIsBasket = false;
  // Indexes of the lines whose quantity text is refused.
  std::set<std::size_t> invalidQuantities;

  std::vector<BasketLine>& lines() const { return *args_.lines; }
  const Json& settings() const { return *args_.settings; }
  const BusinessApi& api() const { return args_.api; }
  int convertedSession() const { return args_.convertedSession; }
  bool locked() const { return busy || quote.has_value(); }

  double rate() const;
  bool usdPaymentAllowed() const;
  std::string currency() const;
  QString label() const;
  double subtotal() const;
  double lineRebates() const;
  double basketRebate() const;
  double toPay() const;
  double articles() const;
  double lineTotal(std::size_t index) const;
  double unitPrice(const BasketLine& line) const;
  QString clientName() const;
  QString paymentButtonText() const;

  // Basket rebate entry.
  void typePercent(const QString& text);
  void typeAmount(const QString& text);
  void stepPercent(int direction);

  void setQuantity(std::size_t index, std::optional<double> quantity);
  void removeDesktopLine(std::size_t index);
  QCoro::Task<void> changeDesktopUnit(std::size_t index);
  QCoro::Task<void> editRebate(std::size_t index);
  QCoro::Task<void> clearDesktopDraft();
  QCoro::Task<void> desktopNotes();
  QCoro::Task<void> chooseClient();

  // The cash tender: caption and amount of the balance, the buttons.
  double tendered() const;
  QString tenderCaption(double toPay) const;
  QString tenderAmount(double toPay) const;
  std::vector<double> tenderButtons(double toPay) const;
  void pressTender(double value);

  QCoro::Task<void> pay();
  QCoro::Task<void> chooseDesktopPayment();

  // The inline checkout's arguments while a quote is held.
  CheckoutArgs inlineCheckout() const;
  // The inline checkout's "Fermer".
  void closeCheckout();
  // The inline checkout's completion.
  void checkoutCompleted(Json receipt);

  // Calls the currency flip after a change that may have moved the currency.
  void applyFlip(const std::string& previous);

 Q_SIGNALS:
  void changed();

 private:
  Json buildPayload() const;
  void setBusy(bool value);

  CartArgs args_;
};
