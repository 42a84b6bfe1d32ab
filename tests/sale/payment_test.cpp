// The payment step: the quote and its tolerance, the local quote, the
// pending record's path, the payment menu, and the checkout with its frozen
// request and pending-sale record, online and offline.
#include <gtest/gtest.h>

#include "app/data/local_network/local_shop_routing.h"
#include "app/data/offline_sales.h"
#include "app/data/pending_sale.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/checkout/checkout_page_state.h"
#include "tests/sale/sale_fixture.h"
#include "tests/support/fake_shop_server.h"
#include "tests/support/recording_screen_host.h"

using namespace sale_test;

namespace {

// Fixture for the payment step. cart() starts from the basket and asks for a quote; checkout()
// starts after it, from a quote the test writes itself, so the amounts and the sending are tried
// without a basket.
class Payment : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    // 4 × 250 = 1000.00 is the basket's own total, the figure a quote is compared with.
    lines = {line(unit(1, 250), 4)};  // 1000.00
  }
  // The state gets pointers to lines and settings, not copies made here, so a test may change
  // settings after building the cart and the next pay() follows the change. Each busy report is
  // kept in order, which shows both when the cart was held and when it was let go.
  std::unique_ptr<CartPageState> cart() {
    auto c = std::make_unique<CartPageState>(CartArgs(api, &lines, &settings));
    c->host = host;
    c->onBusy = [this](bool b) { busyCalls.push_back(b); };
    return c;
  }
  // Calling it again replaces the scripted reply for the following quotes. The reply leaves out
  // usd_payment_allowed, so a cart that has it after quoting added it itself.
  void quoteTotal(double total) {
    script["sale_quote"] = [total](const Json& payload) {
      return Json{{"total", total}, {"subtotal", total}, {"discount", 0.0}, {"currency", payload["currency"]},
                  {"currency_label", "HTG"}, {"rate", 1}, {"quote_hash", "h1"}};
    };
  }
  // Reads under the same key the checkout writes to; an empty result means no sale is waiting.
  std::optional<Json> pendingRecord() { return await(PendingSale::read(PendingSale::key(api))); }
  // Fields in extra replace the defaults of the same name, as update() overwrites. At the default
  // rate of 130, 650 in local money is worth 5 dollars.
  Json quote(double total, Json extra = Json::object()) {
    Json q = {{"total", total}, {"currency", "base"}, {"currency_label", "HTG"}, {"rate", 130}, {"quote_hash", "h"}};
    q.update(extra);
    return q;
  }
  // pending and initialPayment stay as CheckoutArgs leaves them; a test about a resumed sale or a
  // basket's payment sets them afterwards.
  CheckoutArgs checkout(Json q, Json payload = Json{{"client_id", 0}, {"lines", Json::array()}}) {
    CheckoutArgs a;
    a.api = api;
    a.quote = std::move(q);
    a.payload = std::move(payload);
    return a;
  }
  std::vector<BasketLine> lines;
  Json settings = {{"line_discount_allowed", true}};
  // The texts of the alerts shown, each under "Paiement non effectué".
  std::vector<std::string> alerts() const {
    // The list grows over the whole test, so a second failure is compared together with the first.
    std::vector<std::string> texts;
    for (const ScreenAlert& a : host->alerts) {
      EXPECT_EQ(a.title, "Paiement non effectué");
      texts.push_back(a.text.toStdString());
    }
    return texts;
  }
  // The fixture keeps its own reference, so what was recorded can still be read after a cart drops
  // its host.
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  std::vector<bool> busyCalls;
};

// The basket makes 1000.00: a quote of 1000.01 is accepted, one of 1000.02 is refused with an
// alert and leaves no quote behind.
TEST_F(Payment, QuotedTotalWithinACent) {
  auto c = cart();
  quoteTotal(1000.01);
  await(c->pay());
  ASSERT_TRUE(c->quote);
  EXPECT_TRUE(c->autoSubmit);
  EXPECT_EQ(c->payment["cash_base"], 0.0);
  // Only true was reported: the cart stays busy as long as the accepted quote's checkout is open.
  EXPECT_EQ(busyCalls, (std::vector<bool>{true}));
  Json sent = callsOf("sale_quote").at(0).params;
  EXPECT_EQ(sent["client_name"], "Client comptoir");
  EXPECT_EQ(sent["discount"], "0.00");
  EXPECT_EQ(sent["lines"][0], lines[0].toJson());
  // The key belongs to the checkout state, which comes after the quote, so the quote request has
  // none.
  EXPECT_FALSE(sent.contains("request_key"));
  EXPECT_EQ(c->quote->at("usd_payment_allowed"), true);
  c->closeCheckout();

  quoteTotal(1000.02);
  await(c->pay());
  EXPECT_FALSE(c->quote);
  EXPECT_EQ(alerts(), (std::vector<std::string>{
                        "Le montant a changé sur le serveur. Actualisez les produits avant de terminer."}));
  EXPECT_EQ(busyCalls.back(), false);
  EXPECT_FALSE(c->busy);

  c->tenderBase = "";
  // Emptied first, so that an empty list afterwards proves the tender is checked before the
  // service is asked.
  calls.clear();
  await(c->pay());
  EXPECT_EQ(c->error.value_or("").toStdString(), "Indiquez des versements valides.");
  EXPECT_TRUE(calls.empty());
}

// Status 0 means no answer came, unlike 422, where the service refused. Only the first may lead to
// a local quote, and only with offline_enabled set; without it the failure is shown as an alert.
TEST_F(Payment, UnreachableServiceQuotesLocallyOnlyWhenAllowed) {
  script["sale_quote"] = [](const Json&) -> Json { throw ApiFailure("Internet indisponible.", 0); };
  auto c = cart();
  await(c->pay());
  EXPECT_EQ(alerts(), (std::vector<std::string>{"Internet indisponible."}));

  settings["offline_enabled"] = true;
  await(c->pay());
  ASSERT_TRUE(c->quote);
  EXPECT_EQ(c->quote->at("offline"), true);
  // The hash comes from the service's quote, so a quote made locally has none to send back.
  EXPECT_FALSE(c->quote->contains("quote_hash"));
  CheckoutPageState checkoutState(c->inlineCheckout());
  // rfind from position 0 compared with 0 tests for a prefix: the key must begin with "sale:".
  EXPECT_EQ(checkoutState.key.rfind("sale:", 0), 0u);
}

TEST_F(Payment, PendingRecordPaysThroughItsOwnRequest) {
  Json record = {{"request_key", "sale:5:6"},
                 {"request", {{"payment_mode", 0}, {"cash", 10.0}, {"request_key", "sale:5:6"}}},
                 {"quote", quote(10)},
                 {"payload", {{"client_id", 3}}}};
  // The record has to be in the store before pay(), which looks there first and then takes the
  // record's payload in place of a new quote of the basket.
  await(PendingSale::write(PendingSale::key(api), record));
  quoteTotal(1);  // a total check would refuse it
  auto c = cart();
  Json completedWith;
  bool basketCompleted = false;
  // Two callbacks tell the two endings apart: onCompleted is for the basket's own sale,
  // onPendingCompleted for the one left waiting.
  c->onCompleted = [&](Json) { basketCompleted = true; };
  c->onPendingCompleted = [&](Json r) { completedWith = r; };
  await(c->pay());
  EXPECT_TRUE(callsOf("sale_quote").empty());
  ASSERT_TRUE(c->pending);
  // The waiting request is not sent by itself on opening; it needs a submit of its own.
  EXPECT_FALSE(c->autoSubmit);
  EXPECT_EQ(c->payload->at("client_id"), 3);
  // Its completion leaves this basket, which was not the one paid.
  c->checkoutCompleted(Json{{"session", 77}});
  EXPECT_FALSE(basketCompleted);
  EXPECT_EQ(completedWith["session"], 77);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_FALSE(c->quote);
  EXPECT_EQ(busyCalls.back(), false);
}

TEST_F(Payment, PaymentMenuStartsPayForOtherModes) {
  // The text "1" turns the modes on just as the boolean true does in the next test. With them on
  // the menu has seven entries; with them off it has only "Espèces".
  settings["payment_modes_enabled"] = "1";
  quoteTotal(1000);
  auto c = cart();
  int width = 0;
  // Stands in for the dialog and returns no receipt, as when the cashier closes it. The cart must
  // then drop its quote, which is checked below.
  c->dialogs.checkout = [&](CheckoutArgs a, int w) -> QCoro::Task<std::optional<Json>> {
    width = w;
    EXPECT_EQ(a.initialPayment->at("payment_mode"), 2);
    co_return std::nullopt;
  };
  // The first entry only selects cash: no quote is requested. Choice 2 goes straight on to the
  // quote and the dialog, with payment_mode 2 as the initial payment.
  host->answerChoice(0);
  await(c->chooseDesktopPayment());
  ASSERT_EQ(host->offered.size(), 1u);
  EXPECT_EQ(host->offered[0].title, "Mode de paiement");
  EXPECT_EQ(host->offered[0].options.size(), 7);
  EXPECT_TRUE(callsOf("sale_quote").empty());
  host->answerChoice(2);
  await(c->chooseDesktopPayment());
  EXPECT_EQ(c->paymentButtonText(), "CARTE");
  EXPECT_EQ(width, 540);
  EXPECT_FALSE(c->quote);

  settings["payment_modes_enabled"] = false;
  host->answerChoice(std::nullopt);
  await(c->chooseDesktopPayment());
  EXPECT_EQ(host->offered.back().options, QStringList{"Espèces"});
}

TEST_F(Payment, TheStepTellsAndAsksThroughItsHost) {
  settings["payment_modes_enabled"] = true;
  // A 422 is an answer from the service, so its text reaches the cashier and the dialog is not
  // opened.
  script["sale_quote"] = [](const Json&) -> Json { throw ApiFailure("Ouvrez votre caisse avant de vendre.", 422); };
  auto c = cart();
  bool checkoutOpened = false;
  c->dialogs.checkout = [&](CheckoutArgs, int) -> QCoro::Task<std::optional<Json>> {
    checkoutOpened = true;
    co_return std::nullopt;
  };
  // Closing the menu changes nothing and asks the service nothing.
  host->answerChoice(std::nullopt);
  await(c->chooseDesktopPayment());
  EXPECT_EQ(c->paymentButtonText(), "CASH");
  EXPECT_TRUE(callsOf("sale_quote").empty());
  // "Carte" pays at once; the refusal is the alert and the basket's error,
  // and nothing else is said.
  host->answerChoice(2);
  await(c->chooseDesktopPayment());
  EXPECT_EQ(callsOf("sale_quote").size(), 1u);
  EXPECT_EQ(alerts(), (std::vector<std::string>{"Ouvrez votre caisse avant de vendre."}));
  EXPECT_EQ(c->error.value_or("").toStdString(), "Ouvrez votre caisse avant de vendre.");
  EXPECT_TRUE(host->said.empty());
  EXPECT_FALSE(checkoutOpened);
  EXPECT_FALSE(c->busy);
  // A cart without a host asks nothing.
  c->host.reset();
  await(c->chooseDesktopPayment());
  EXPECT_EQ(host->offered.size(), 2u);
}

// setCashBase turns the local amount into the quote's currency, adds cashUsd and stores the sum in
// cash, from which the difference is worked out. cashUsd is a plain field, so it is set first:
// assigning it alone recalculates nothing.
TEST_F(Payment, CheckoutAmountsInBothCurrencies) {
  CheckoutArgs a = checkout(quote(10, {{"currency", "usd"}, {"usd_payment_allowed", false}}));
  CheckoutPageState dollars(a);
  // 1500 / 130 = 11.538, rounded to 11.54; less the total of 10 this leaves 1.54. The label stays
  // HTG because it is copied from the quote's currency_label, whatever the currency.
  dollars.setCashBase("1500");
  EXPECT_EQ(dollars.cash, "11.54");
  EXPECT_EQ(dollars.differenceCaption(), "Monnaie à rendre");
  EXPECT_EQ(dollars.differenceText(), "1.54 HTG");

  CheckoutPageState local(checkout(quote(1300)));
  // 5 × 130 + 1000 = 1650.00, which is 350.00 over the total of 1300.
  local.cashUsd = "5";
  local.setCashBase("1000");
  EXPECT_EQ(local.cash, "1650.00");
  EXPECT_EQ(local.differenceText(), "350.00 HTG");
  // An emptied field empties cash too, although cashUsd still holds 5, so the whole 1300.00 is due
  // again and submit() refuses the amount.
  local.setCashBase("");
  EXPECT_EQ(local.cash, "");
  EXPECT_EQ(local.differenceCaption(), "Reste à payer");
  EXPECT_EQ(local.differenceText(), "1300.00 HTG");
  await(local.submit());
  EXPECT_EQ(local.error.value_or("").toStdString(), "Indiquez un montant valide.");

  CheckoutPageState usd(checkout(quote(10, {{"currency", "usd"}})));
  // With a dollar quote the local part is divided: 5 + 650 / 130 = 10.00, exactly the total.
  // Below, 520 / 130 = 4.00 leaves 6.00 to pay.
  usd.cashUsd = "5";
  usd.setCashBase("650");
  EXPECT_EQ(usd.cash, "10.00");
  EXPECT_EQ(usd.differenceText(), "0.00 HTG");
  usd.cashUsd = "0";
  usd.setCashBase("520");
  EXPECT_EQ(usd.cash, "4.00");
  EXPECT_EQ(usd.differenceCaption(), "Reste à payer");
  EXPECT_EQ(usd.differenceText(), "6.00 HTG");

  CheckoutArgs fromBasket = checkout(quote(1300));
  // A payment from the basket that names no amounts opens with both fields at 0.00, not empty.
  fromBasket.initialPayment = Json{{"payment_mode", 0}};
  CheckoutPageState nothingTyped(fromBasket);
  EXPECT_EQ(nothingTyped.cashBase, "0.00");
  EXPECT_EQ(nothingTyped.cashUsd, "0.00");
  EXPECT_EQ(nothingTyped.differenceText(), "1300.00 HTG");
}

// The request is stored before it is sent, and a failure with status 0 leaves it frozen: nobody
// knows whether the service recorded the sale, so a retry must repeat it unchanged under the same
// key.
TEST_F(Payment, RecordBeforeTheRequestAndAFrozenRetryAfterRestart) {
  std::vector<std::optional<Json>> recordAtSend;
  std::vector<std::string> bodies;
  bool down = true;
  script["sale_checkout"] = [&](const Json& request) -> Json {
    // Read inside the handler, while the request is under way; a look after submit() could not
    // tell whether the record was written before or after sending.
    auto reply = messenger.call("com.tavrinoshop.mobile/pending_sale", "read", Json{{"company", PendingSale::key(api)}});
    recordAtSend.push_back(reply.value);
    bodies.push_back(request.dump());
    if (down) throw ApiFailure("Internet indisponible.", 0);
    return Json{{"receipt", {{"session", 41}}}};
  };
  std::string firstKey;
  {
    CheckoutPageState first(checkout(quote(1000)));
    first.paymentMode = 0;
    first.setCashBase("1000");
    await(first.submit());
    EXPECT_TRUE(first.frozen);
    EXPECT_EQ(first.error.value_or("").toStdString(), "Internet indisponible.");
    firstKey = first.key;
  }
  ASSERT_EQ(recordAtSend.size(), 1u);
  EXPECT_FALSE(recordAtSend[0]->is_null());
  std::optional<Json> kept = pendingRecord();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->at("request_key"), firstKey);

  // After a restart the record reopens frozen and sends the same bytes.
  CheckoutArgs resumed = checkout(kept->at("quote"), kept->at("payload"));
  resumed.pending = *kept;
  CheckoutPageState again(resumed);
  EXPECT_TRUE(again.frozen);
  EXPECT_EQ(again.cash, "1000.00");
  EXPECT_EQ(again.cashBase, "1000.00");
  down = false;
  Json receipt;
  again.onCompleted = [&](Json r) { receipt = r; };
  await(again.submit());
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], bodies[0]);
  EXPECT_EQ(receipt["session"], 41);
  // Success removes the record, or the next pay() would take up a sale already paid.
  EXPECT_FALSE(pendingRecord());
}

// A refusal is a definite answer, so the request thaws and its record is deleted, and the cashier
// can correct the amount. The key survives, so both attempts carry the same one.
TEST_F(Payment, RefusalUnfreezesWithTheSameKey) {
  std::vector<Json> sent;
  script["sale_checkout"] = [&](const Json& request) -> Json {
    sent.push_back(request);
    throw ApiFailure("Ouvrez votre caisse avant de vendre.", 422);
  };
  CheckoutPageState state(checkout(quote(1000)));
  state.setCashBase("1000");
  await(state.submit());
  EXPECT_FALSE(state.frozen);
  EXPECT_FALSE(state.request);
  EXPECT_FALSE(pendingRecord());
  EXPECT_EQ(state.error.value_or("").toStdString(), "Ouvrez votre caisse avant de vendre.");
  state.paymentMode = 0;
  state.setCashBase("1200");
  await(state.submit());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["request_key"], sent[0]["request_key"]);
  EXPECT_EQ(sent[1]["cash"], 1200.0);
  // Fields the payment does not use are sent as 0 and not left out.
  for (const char* name : {"bank", "insurance", "card"}) EXPECT_EQ(sent[0][name], 0);
  EXPECT_EQ(sent[0]["quote_hash"], "h");
}

TEST_F(Payment, DollarsRefusedWhenNotAllowed) {
  CheckoutPageState state(checkout(quote(10, {{"usd_payment_allowed", false}})));
  state.cashUsd = "5";
  // 10.00 covers the total, so the amount cannot be the reason for the refusal; only the dollars
  // can.
  state.cash = "10.00";
  await(state.submit());
  EXPECT_EQ(state.error.value_or("").toStdString(),
            "Les paiements en dollars ne sont pas acceptés. Saisissez le montant en GDES.");
}

// The draft's id and version travel in the quote, not in the payload: the checkout takes them from
// there and uses its own key as request_id.
TEST_F(Payment, ASaleRoutedToAShopServerPaysTheQuotedDraft) {
  script.clear();
  test_support::FakeShopServer server;
  LocalShopRouting::install();
  // The route must be stored before the quote is asked for, since that call already has to reach
  // the shop server.
  await(local_store::write(LocalShopRouting::key(identity, company().id),
                           server.route(identity, company().id).dump()));
  Json payload = {{"client_id", 0}, {"lines", Json::array({Json{{"product_id", 7}, {"quantity", 1.0}}})}};
  Json quoted = await(api.call("sale_quote", payload));
  ASSERT_EQ(quoted["_local_draft_id"], "draft-1");
  CheckoutPageState checkoutState(checkout(quoted, payload));
  std::optional<Json> receipt;
  checkoutState.onCompleted = [&](Json r) { receipt = r; };
  checkoutState.setCashBase("100");
  await(checkoutState.submit());
  // Undone before the assertions that follow, because a failed ASSERT leaves the test at once and
  // would skip it.
  LocalShopRouting::forget();

  ASSERT_FALSE(checkoutState.error) << checkoutState.error->toStdString();
  ASSERT_TRUE(receipt);
  EXPECT_EQ((*receipt)["draft_id"], "draft-1");
  Json last = server.bodies().back();
  EXPECT_EQ(last["action"], "sale_checkout");
  EXPECT_EQ(last["request_id"], checkoutState.key);
  EXPECT_EQ(last["data"]["draft_id"], "draft-1");
  EXPECT_EQ(last["data"]["draft_version"], quoted["_local_draft_version"]);
  EXPECT_TRUE(service.requestsFor("sale_checkout").empty());
}

class OfflinePayment : public Payment {
 protected:
  // As a quote made without the service: flagged offline and without a hash. At rate 1 the typed
  // amount and the total of 1000 compare directly.
  Json offlineQuote() {
    Json q = quote(1000, {{"offline", true}, {"payment_modes_enabled", true}, {"rate", 1}});
    q.erase("quote_hash");
    return q;
  }
};

TEST_F(OfflinePayment, FullPaymentRequiredWithoutCredit) {
  CheckoutPageState state(checkout(offlineQuote()));
  state.setCashBase("900");
  await(state.submit());
  EXPECT_EQ(state.error.value_or("").toStdString(),
            "Hors ligne : saisissez un règlement intégral déjà reçu. Le compte client nécessite Internet.");
  EXPECT_FALSE(state.frozen);
  // Still 900 of 1000, but mode 6 meets its own refusal. Neither attempt may reach the queue.
  state.paymentMode = 6;
  await(state.submit());
  EXPECT_EQ(state.error.value_or("").toStdString(),
            "Hors ligne : règlement intégral requis, sans utilisation du compte client.");
  EXPECT_TRUE(queue().empty());
}

// Two checks in turn: creditAllowed lets 900 of 1000 pass the payment check, then the journal
// refuses for want of a downloaded client. The helpers are called directly afterwards for the
// figures.
TEST_F(OfflinePayment, CreditSaleFiguresAndTheJournalCheck) {
  CheckoutArgs a = checkout(offlineQuote(), Json{{"client_id", 8}, {"lines", Json::array()}});
  a.creditAllowed = true;
  CheckoutPageState state(a);
  state.setCashBase("900");
  await(state.submit());
  // The payment check lets it through; the journal's credit check has the
  // last word (no client downloaded here).
  EXPECT_EQ(state.error.value_or("").toStdString(),
            "Le crédit hors ligne nécessite un client téléchargé et une autorisation.");
  EXPECT_FALSE(state.frozen);

  Json request = {{"request_key", "sale:123:456"}, {"cash", 900.0}, {"cash_base", 900.0}, {"payment_mode", 0}};
  Json offline = checkout_page::offlineRequest(request, offlineQuote(), 900);
  EXPECT_EQ(offline["offline_credit"], true);
  EXPECT_EQ(offline["offline_received"], true);
  EXPECT_EQ(offline["expected"]["total"], 1000.0);
  // 1000 - 900 gives a debt of 100 and no change. The local session number is the key with "sale:"
  // replaced by "LOCAL-".
  Json receipt = checkout_page::localReceipt(offlineQuote(), request, 900);
  EXPECT_EQ(receipt["paid"], 900.0);
  EXPECT_EQ(receipt["debt"], 100.0);
  EXPECT_EQ(receipt["change"], 0.0);
  EXPECT_EQ(receipt["session"], "LOCAL-123:456");
  EXPECT_EQ(receipt["payment_label"], "Espèces");
  // 1200 covers the total of 1000, so no credit is marked.
  EXPECT_FALSE(checkout_page::offlineRequest(request, offlineQuote(), 1200).contains("offline_credit"));
}

TEST_F(OfflinePayment, ChequeLimitsAndARetryJournalsOnce) {
  CheckoutPageState state(checkout(offlineQuote()));
  state.paymentMode = 4;
  state.bank = 2;
  state.reference = " CH-9 ";
  // One cent over is refused here, whereas the online test above accepts 1200 for 1000. The spaces
  // around the reference are trimmed before it reaches the receipt.
  state.setCashBase("1000.01");
  await(state.submit());
  EXPECT_EQ(state.error.value_or("").toStdString(), "Un règlement non espèces ne peut pas dépasser le total.");
  state.setCashBase("1000");
  std::vector<Json> receipts;
  state.onCompleted = [&](Json r) { receipts.push_back(r); };
  await(state.submit());
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0]["payment_reference"], "CH-9");
  // substr(5) drops the "sale:" prefix of the key.
  EXPECT_EQ(receipts[0]["session"], "LOCAL-" + state.key.substr(5));
  EXPECT_EQ(queue().size(), 1u);
  EXPECT_FALSE(pendingRecord());
  // "Réessayer" on the frozen request records nothing twice.
  await(state.submit());
  EXPECT_EQ(queue().size(), 1u);
  EXPECT_TRUE(callsOf("sale_checkout").empty());
}

}  // namespace
