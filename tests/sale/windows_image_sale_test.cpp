// The image workspace on the sale state: the register check, adding and
// removing from the catalogue, new receipts and a converted record's basket.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include "app/sale/basket/cart_page_state.h"
#include "app/sale/checkout/receipt_page.h"
#include "app/sale/windows_cash_register_bar.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/shell/workspace_pages.h"
#include "app/ui/business_widgets.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/image/windows_image_cart.h"
#include "app/sale/image/windows_image_catalogue.h"
#include "app/sale/image/windows_image_sale.h"
#include "tests/sale/sale_fixture.h"
#include "tests/support/recording_screen_host.h"

using namespace sale_test;

namespace {

class ImageSale : public SaleTest {
 protected:
  // Builds the view on a state that skips its loading: the flags are put down by hand, and
  // settings and host are in place before the view is built. The view works on a plain pointer, so
  // the fixture keeps the state and the test's own view is destroyed first. Register refusals are
  // recorded in dialogs instead of opening a window.
  std::unique_ptr<WindowsImageSale> open(SaleArgs args, Json settings = Json{{"image_sale_enabled", true}}) {
    state = std::make_unique<SalePageState>(std::move(args));
    state->settings = settings;
    state->restoring = false;
    state->loading = false;
    state->host = host;
    auto view = std::make_unique<WindowsImageSale>(state.get());
    view->registerDialog = [this](QString message) -> QCoro::Task<void> {
      dialogs.push_back(message.toStdString());
      co_return;
    };
    return view;
  }
  void registerReplies(Json status) {
    script["cash_register_status"] = [status](const Json&) { return status; };
  }
  std::unique_ptr<SalePageState> state;
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  // A reference into the host, so the host must be declared first and not be replaced later.
  std::vector<std::string>& messages = host->said;
  std::vector<std::string> dialogs;
  const Json rice = product(1, "Riz", Json::array({unit(10, 100)}));
  const Json soap = product(2, "Savon", Json::array({unit(20, 50)}));
};

TEST(ImageRegisterBadge, Texts) {
  // A missing status and a register that is switched off both give no text, even when open is
  // true. The number is shown only for an open register that has one.
  const struct {
    std::optional<Json> status;
    const char* text;
  } cases[] = {
      {std::nullopt, ""},
      {Json{{"enabled", false}, {"open", true}}, ""},
      {Json{{"enabled", true}, {"open", true}, {"number", 3}}, "Caisse n° 3 ouverte"},
      {Json{{"enabled", true}, {"open", true}}, "Caisse ouverte"},
      {Json{{"enabled", true}, {"open", false}, {"number", 3}}, "Caisse fermée"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsImageSale::badgeText(c.status).toStdString(), c.text);
}

TEST_F(ImageSale, AClosedRegisterRefusesOnceAndAStoredStatusIsTrusted) {
  auto view = open(SaleArgs{api});
  registerReplies(Json{{"enabled", true}, {"open", false}});
  EXPECT_FALSE(await(view->onSelect(rice)));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "La caisse est fermée. Ouvrez-la dans « Actions, caisse et fiches » avant de créer une fiche ou d’ajouter un article.");
  EXPECT_TRUE(state->lines.empty());
  // Left up after a refusal, the flag would block later taps, as the next step shows.
  EXPECT_FALSE(view->checkingRegister);

  // A check already running answers false at once, without a dialog.
  view->checkingRegister = true;
  // The flag was raised by hand to play a check that has not come back yet.
  EXPECT_FALSE(await(view->onSelect(rice)));
  EXPECT_EQ(dialogs.size(), 1u);
  view->checkingRegister = false;

  // The status stored earlier is used as it is.
  view->registerStatus = Json{{"enabled", true}, {"open", true}};
  // The scripted reply still says closed, so accepting the tap proves that the stored status was
  // used and nothing was asked.
  EXPECT_TRUE(await(view->onSelect(rice)));
  EXPECT_EQ(callsOf("cash_register_status").size(), 1u);

  // An unreadable status: the other message, and it stays none.
  view->registerStatus.reset();
  script.erase("cash_register_status");
  script["cash_register_status"] = [](const Json&) -> Json { throw ApiFailure("Hors ligne", 0); };
  EXPECT_FALSE(await(view->onSelect(rice)));
  EXPECT_EQ(dialogs.back(), "Impossible de vérifier la caisse. Actualisez son état dans « Actions, caisse et fiches » puis réessayez.");
  // A failure must not be stored as a status, or later taps would trust it without asking.
  EXPECT_FALSE(view->registerStatus.has_value());
}

TEST_F(ImageSale, AddingAndRemovingFromTheCatalogue) {
  auto view = open(SaleArgs{api});
  // The grid gets the products that the search keeps, not their places.
  state->setAvailable(Json::array({rice, soap}));
  state->search = "sav";
  state->load();
  ASSERT_NE(view->catalogue(), nullptr);
  // The input holds indexes into the available list: soap is second of two, hence 1. The grid
  // turns them back into products, so its row 0 is soap.
  EXPECT_EQ(view->catalogue()->input().products, std::vector<std::size_t>{1});
  EXPECT_EQ(*view->catalogue()->input().available, Json::array({rice, soap}));
  ASSERT_EQ(view->catalogue()->grid()->model()->rowCount(), 1);
  EXPECT_EQ(view->catalogue()->grid()->productAt(0), soap);
  // The page's list replaced in place: the grid sees the new products.
  const Json tea = product(3, "Savon noir", Json::array({unit(30, 75)}), {{"category", "Thés"}});
  // The name of tea also matches "sav", so the unchanged search keeps two products, and its
  // category gives the chip looked for below.
  state->setAvailable(Json::array({rice, soap, tea}));
  state->load();
  EXPECT_EQ(view->catalogue()->grid()->model()->rowCount(), 2);
  EXPECT_EQ(view->catalogue()->grid()->productAt(0), tea);  // newest first
  bool teaChip = false;
  for (auto* chip : view->catalogue()->findChildren<QPushButton*>("image-category-chip"))
    teaChip = teaChip || chip->property("value").toString() == QString::fromUtf8("Thés");
  EXPECT_TRUE(teaChip);

  // A switched-off register lets the taps through. Its status is stored by the first tap, so three
  // taps cost one call.
  registerReplies(Json{{"enabled", false}});
  EXPECT_TRUE(await(view->onSelect(rice)));
  EXPECT_TRUE(await(view->onSelect(rice)));
  EXPECT_TRUE(await(view->onSelect(soap)));
  EXPECT_EQ(callsOf("cash_register_status").size(), 1u);
  ASSERT_EQ(state->lines.size(), 2u);
  EXPECT_EQ(state->lines[0].quantity, 2);

  // Each removal takes one piece: 2 becomes 1, then the line goes, and a further removal changes
  // nothing.
  view->onRemove(rice);
  EXPECT_EQ(state->lines[0].quantity, 1);
  view->onRemove(rice);
  ASSERT_EQ(state->lines.size(), 1u);
  view->onRemove(rice);  // nothing left of it
  EXPECT_EQ(state->lines.size(), 1u);

  // A shown receipt: the tap is refused by the page, the card stays unlit.
  state->receipt = Json{{"session", 7}};
  // A shown receipt closes the basket to changes, so removing is ignored as well as adding.
  EXPECT_FALSE(await(view->onSelect(rice)));
  EXPECT_EQ(messages.back(), "Cliquez sur Nouvelle fiche pour ajouter des produits.");
  view->onRemove(soap);
  EXPECT_EQ(state->lines.size(), 1u);
}

TEST_F(ImageSale, NewReceiptOnlyFromAnEmptyBasketOrAShownReceipt) {
  auto view = open(SaleArgs{api});
  registerReplies(Json{{"enabled", false}});
  await(view->onSelect(rice));
  // generation rises by one with each new basket, so comparing it shows whether imageNew did
  // anything.
  const int generation = state->generation;
  await(view->imageNew());
  EXPECT_EQ(state->generation, generation);  // a receipt being made is never thrown away
  state->lines.clear();
  await(view->imageNew());
  EXPECT_EQ(state->generation, generation + 1);

  state->receipt = Json{{"session", 9}};
  state->lines = {line(unit(10, 100))};
  await(view->imageNew());
  EXPECT_FALSE(state->receipt.has_value());
  EXPECT_TRUE(state->lines.empty());
  EXPECT_EQ(state->generation, generation + 2);
}

TEST_F(ImageSale, AConvertedRecordKeepsItsSessionAndRebateInTheImageBasket) {
  SaleArgs args{api};
  args.converted = Json{{"converted_session", 31}, {"discount", 60}};
  args.client = Json{{"id", 4}, {"nom", "Durand"}, {"prenom", "Anne"}};
  // The record's rebate counts its lines' own once: 60 less the 10 of the line.
  args.initialLines = std::vector<BasketLine>{line(unit(10, 100), 2, 10)};
  auto view = open(args);
  // open() runs no load, so the lines are placed by hand and the signal lets the cart take them
  // over.
  state->lines = *args.initialLines;
  Q_EMIT state->changed();
  CartPageState* cart = view->cart()->state();
  EXPECT_EQ(cart->convertedSession(), 31);
  ASSERT_TRUE(cart->client.has_value());

  script["sale_quote"] = [](const Json&) { return Json{{"total", 140}, {"currency", "base"}}; };  // 200 - 10 - 50
  std::optional<CheckoutArgs> opened;
  // Keeps the arguments in place of showing the checkout dialog and returns nothing, which ends
  // pay() without a payment.
  cart->dialogs.checkout = [&](CheckoutArgs a, int width) -> QCoro::Task<std::optional<Json>> {
    opened = a;
    EXPECT_EQ(width, 620);
    co_return std::nullopt;
  };
  await(cart->pay());
  ASSERT_EQ(callsOf("sale_quote").size(), 1u);
  const Json sent = callsOf("sale_quote")[0].params;
  EXPECT_EQ(sent["converted_session"], 31);
  // 60 - 10 = 50, since the line's own rebate already travels with the line; sending 60 would take
  // the 10 off twice.
  EXPECT_EQ(business_api::number(sent["discount"]), 50);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->imageLayout);

  // A new receipt starts again with the preset client.
  state->lines.clear();
  registerReplies(Json{{"enabled", false}});
  await(view->imageNew());
  // The cart is asked for again, since the pointer taken earlier may belong to a cart that was
  // replaced.
  ASSERT_TRUE(view->cart()->state()->client.has_value());
  EXPECT_EQ((*view->cart()->state()->client)["id"], 4);
}

TEST_F(ImageSale, TheFoldedRegisterBarFeedsTheBadgeAndTheCheck) {
  auto view = open(SaleArgs{api});
  registerReplies(Json{{"enabled", true}, {"open", true}, {"number", 5}, {"can_close", true}});
  view->resize(1100, 700);
  view->show();
  // Loaded once while the fold is still closed; the badge shows what it learnt.
  ASSERT_TRUE(test_support::spinUntil([&] { return !view->registerBar()->working() && view->registerStatus.has_value(); }));
  EXPECT_FALSE(view->actionsFold()->isOpen());
  auto* badge = view->findChild<business_widgets::ElidedLabel*>("image-register-text");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->fullText().toStdString(), "Caisse n° 5 ouverte");
  EXPECT_TRUE(view->findChild<QWidget*>("image-register-state")->isVisibleTo(view.get()));
  view->actionsFold()->setOpen(true);
  // The chevron turns with the animation, and 180 marks the fold as fully open.
  ASSERT_TRUE(test_support::spinUntil([&] { return view->actionsFold()->chevronAngle() == 180; }));
  EXPECT_TRUE(await(view->onSelect(rice)));
  // Still one call: opening the fold did not load again, and the tap used the status the bar had
  // fetched.
  EXPECT_EQ(callsOf("cash_register_status").size(), 1u);

  // The payment step holds the bar still.
  state->setPaying(true);
  for (auto* b : view->registerBar()->findChildren<QAbstractButton*>()) EXPECT_FALSE(b->isEnabled());
  state->setPaying(false);

  // A failed load: no status, no badge, and the next check asks itself.
  script["cash_register_status"] = [](const Json&) -> Json { throw ApiFailure("Service indisponible", 503); };
  // The open status from before has to be dropped, or taps would go on trusting a register that
  // could not be read.
  await(view->registerBar()->loadStatus());
  EXPECT_FALSE(view->registerStatus.has_value());
  EXPECT_FALSE(view->findChild<QWidget*>("image-register-state")->isVisibleTo(view.get()));
}

TEST_F(ImageSale, APaidSaleShowsItsReceiptPrintsOnceAndListsTheReceipts) {
  std::vector<Json> printed;
  // The opener is shared beyond this test, so the entry is kept here and put back at the end.
  auto saved = workspace_pages::opener(Destination::PaymentPrint);
  workspace_pages::opener(Destination::PaymentPrint) = [&](QWidget*, BusinessApi, Json args) -> QCoro::Task<std::optional<Json>> {
    printed.push_back(args["receipt"]);
    co_return std::nullopt;
  };
  auto view = open(SaleArgs{api});
  std::vector<Json> printPages;
  // The print button goes through this hook, while the automatic print of a new sale goes through
  // the opener above.
  view->onPrint = [&](Json receipt) { printPages.push_back(receipt); };
  Json history = Json::array({Json{{"session", 40}, {"client_name", "Anne Durand"}, {"total", 80}, {"currency_label", "HTG"}}});
  script["sale_history"] = [&](const Json&) { return Json{{"sales", history}}; };
  state->lines = {line(unit(10, 100), 2)};
  Q_EMIT state->changed();

  // 250 paid on 200 gives the 50 of change; the session becomes the number in "Fiche #41".
  const Json receipt = {{"session", 41}, {"request_key", "sale-41"}, {"client_name", "Anne Durand"},
                        {"created_at", "2026-12-19 10:05:00"}, {"currency_label", "HTG"}, {"total", 200},
                        {"paid", 250}, {"change", 50}, {"lines", Json::array({Json{{"name", "Riz"}, {"quantity", 2},
                                                                                  {"price", 100}, {"total", 200}}})}};
  // Called directly, without going through a checkout. Printing and the reload of the receipts may
  // finish later in the event loop, so the test waits for both.
  view->cart()->state()->onCompleted(receipt);
  ASSERT_TRUE(test_support::spinUntil([&] { return !printed.empty() && callsOf("sale_history").size() == 1; }));
  EXPECT_TRUE(state->lines.empty());
  ASSERT_NE(view->findChild<ImagePaidReceipt*>(), nullptr);
  // The receipt has taken the cart's place, so cart() is null until a new basket starts.
  EXPECT_EQ(view->cart(), nullptr);
  EXPECT_EQ(view->findChild<QLabel*>("paidReceiptNumber")->text().toStdString(), "Fiche #41");
  EXPECT_FALSE(view->findChild<QPushButton*>("image-receipt-pay")->isEnabled());
  view->findChild<QPushButton*>("image-receipt-print")->click();
  ASSERT_EQ(printPages.size(), 1u);
  EXPECT_EQ(printPages[0]["session"], 41);

  // The same receipt coming back is shown again but never printed twice.
  view->desktopCompleted(receipt);
  // A print that must not happen gives nothing to wait for, so the event loop gets a short time to
  // show one.
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_EQ(printed.size(), 1u);

  // The receipts dialog lists the reloaded receipts; the chosen one is shown.
  std::optional<Json> listed;
  view->receiptsDialog = [&](Json receipts) -> QCoro::Task<std::optional<Json>> {
    listed = receipts;
    co_return receipts[0];
  };
  await(view->imageHistory());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, history);
  EXPECT_EQ((*state->receipt)["session"], 40);
  // The widget of receipt 41 may last until the event loop removes it, so the test waits for a
  // single label.
  EXPECT_TRUE(test_support::spinUntil([&] {
    auto labels = view->findChildren<QLabel*>("paidReceiptNumber");
    return labels.size() == 1 && labels[0]->text() == "Fiche #40";
  }));

  // A failed reload still lists what was held.
  script["sale_history"] = [](const Json&) -> Json { throw ApiFailure("Service indisponible", 503); };
  listed.reset();
  view->receiptsDialog = [&](Json receipts) -> QCoro::Task<std::optional<Json>> {
    listed = receipts;
    co_return std::nullopt;
  };
  await(view->imageHistory());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, history);
  EXPECT_TRUE(state->receiptsError.has_value());

  // "Créer" leaves the receipt for a fresh basket.
  registerReplies(Json{{"enabled", false}});
  view->findChild<QPushButton*>("image-receipt-create")->click();
  ASSERT_TRUE(test_support::spinUntil([&] { return view->cart() != nullptr; }));
  EXPECT_FALSE(state->receipt.has_value());
  workspace_pages::opener(Destination::PaymentPrint) = saved;
}

}  // namespace

#include "app/data/offline_settings.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/sale_page.h"
#include "app/sale/windows_sale_preference.h"

namespace {

// Both sale pages (the plain one and the classic workspace) follow the switch.
TEST_F(ImageSale, TheSwitchWrittenInTheSettingsStoreShowsTheImageLayoutWithTheSameBasket) {
  // The tag carries just a type, so the same steps run on both page classes.
  auto run = [this](auto tag) {
    using Page = typename decltype(tag)::type;
    WindowsSalePreference::install();
    // The preference is held outside the page, so it is cleared before and after each run;
    // otherwise one page could start with the value left by the other.
    WindowsSalePreference::listenable(api)->set(std::nullopt);
    Page page(SaleArgs{api});
    page.resize(1200, 760);
    page.show();
    ASSERT_EQ(page.imageSale(), nullptr);
    page.state()->lines = {line(unit(10, 100), 2), line(unit(11, 30), 1)};
    page.state()->lines[1].product = product(2, "Savon", Json::array({unit(11, 30)}));
    Q_EMIT page.state()->changed();

    await(OfflineSettings::write(api, "operation", Json{{"patch", {{"formeventeimage", true}}}}));
    // Checked without spinning: the page has changed its layout by the time the write is finished.
    ASSERT_NE(page.imageSale(), nullptr);
    EXPECT_TRUE(page.imageSale()->isVisible());
    ASSERT_NE(page.imageSale()->cart(), nullptr);
    EXPECT_EQ(page.imageSale()->cart()->state()->lines().size(), 2u);
    // The template keyword is required because the type of page depends on the tag.
    EXPECT_EQ(page.imageSale()->template findChildren<QWidget*>("image-cart-row").size(), 2);

    await(OfflineSettings::write(api, "operation", Json{{"patch", {{"formeventeimage", false}}}}));
    // The image view is gone, but the lines belong to the page's state and are still there.
    EXPECT_EQ(page.imageSale(), nullptr);
    EXPECT_EQ(page.state()->lines.size(), 2u);
    WindowsSalePreference::listenable(api)->set(std::nullopt);
  };
  run(std::type_identity<SalePage>{});
  run(std::type_identity<ClassicSalePage>{});
}

}  // namespace
