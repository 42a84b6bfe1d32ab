// The quantity field, the basket rows and the checkout form as the cashier
// meets them.
#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/sale/basket/cart_lines.h"
#include "app/sale/basket/cart_page.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/checkout/checkout_page.h"
#include "app/sale/sale_rules.h"
#include "app/sale/image/windows_image_payment.h"
#include "app/sale/windows_product_dialog.h"
#include "app/sale/sale_dialogs.h"
#include "app/sale/basket/windows_quantity_field.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/plain_text.h"
#include "tests/sale/sale_fixture.h"
#include "tests/support/await.h"
#include "tests/support/shown_text.h"

using namespace sale_test;

namespace {

// Builds the quantity field, the cart page and the checkout form as real widgets, changes their
// state or presses their buttons, and reads back what they show. A cart page works on lines and
// settings owned by the test, so a test edits those and emits changed() on the cart state to make
// the widgets follow. Some widgets are made or deleted on later turns of the event loop, which is
// why several tests wait before looking for them. The sheets at the end are tasks that finish only
// once their sheet is closed.
TEST(QuantityFieldWidget, TypingSteppingAndOutsideChanges) {
  // Collects each quantity the fields report, in order; an empty entry means that the text was not
  // a valid quantity.
  std::vector<std::optional<double>> told;
  WindowsQuantityField field(1.5, 0.001, true, [&](std::optional<double> q) { told.push_back(q); });
  field.show();
  EXPECT_EQ(field.edit()->text(), "1.5");
  // One step down is 1, so 1.5 becomes 0.5, which is still above the minimum of 0.001.
  field.down()->click();
  EXPECT_EQ(told.back(), 0.5);
  EXPECT_EQ(field.edit()->text(), "0.5");

  // With a minimum of 1 the same step would give 0.5, so nothing is reported and told keeps its
  // single entry.
  WindowsQuantityField image(1.5, 1, true, [&](std::optional<double> q) { told.push_back(q); });
  image.show();
  image.down()->click();
  EXPECT_EQ(told.size(), 1u);
  // At the minimum itself the button is disabled, not merely without effect.
  image.setValue(1);
  EXPECT_FALSE(image.down()->isEnabled());

  // Already at the upper limit of 1 000 000, so a step up reports nothing either.
  WindowsQuantityField top(1000000, 0.001, true, [&](std::optional<double> q) { told.push_back(q); });
  top.show();
  top.up()->click();
  EXPECT_EQ(told.size(), 1u);

  // A widget has keyboard focus only in the active window, and the field treats outside changes
  // differently while it has focus.
  QApplication::setActiveWindow(&field);
  field.edit()->setFocus();
  ASSERT_TRUE(field.edit()->hasFocus());
  field.edit()->selectAll();
  QTest::keyClicks(field.edit(), "abc");
  EXPECT_TRUE(field.invalid());
  EXPECT_EQ(told.back(), std::nullopt);
  EXPECT_EQ(field.toolTip(), "Quantité entre 0.001 et 1 000 000");
  // The cashier is typing: a change from elsewhere leaves the text.
  field.setValue(7);
  EXPECT_EQ(field.edit()->text(), "abc");
  // Without focus the outside value replaces the text and clears the invalid mark.
  field.edit()->clearFocus();
  field.setValue(8);
  EXPECT_EQ(field.edit()->text(), "8");
  EXPECT_FALSE(field.invalid());
}

class BasketRows : public SaleTest {};

TEST_F(BasketRows, ThePicturesButtonStillWorksWhileTheCheckoutIsShown) {
  std::vector<BasketLine> lines = {line(unit(10, 150))};
  Json settings = {{"line_discount_allowed", true}};
  std::vector<Json> asked;
  // Keeps the parameters of each picture request, so the test can see which product was asked for.
  script["sale_product_images"] = [&asked](const Json& params) {
    asked.push_back(params);
    return Json{{"images", Json::array()}};
  };
  // The page receives pointers to lines and settings, so both must be declared before it and
  // outlive it.
  CartPage cart(CartArgs{api, &lines, &settings});
  cart.show();
  // A held quote locks the basket and shows the checkout form under it.
  cart.state()->quote = Json{{"total", 150.0}, {"currency", "base"}, {"currency_label", "HTG"}, {"rate", 1}};
  cart.state()->payload = Json{{"lines", Json::array()}};
  emit cart.state()->changed();
  // The rows are made again for the locked basket; the old ones go later.
  ASSERT_TRUE(test_support::spinUntil([&]() { return cart.findChildren<QToolButton*>("lineRemove0").size() == 1; }));
  // Read only after the wait above: while two buttons share this name, findChild could return the
  // one from the old, unlocked row.
  EXPECT_FALSE(cart.findChild<QToolButton*>("lineRemove0")->isEnabled());
  EXPECT_FALSE(cart.findChild<QPushButton*>("lineRebate0")->isEnabled());
  auto* pictures = cart.findChild<QToolButton*>("lineImages0");
  ASSERT_NE(pictures, nullptr);
  EXPECT_EQ(pictures->toolTip(), "Images du produit");
  // Looking at pictures changes nothing in the sale, so the lock leaves this button enabled.
  ASSERT_TRUE(pictures->isEnabled());
  pictures->click();
  auto* dialog = cart.findChild<WindowsProductDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_TRUE(test_support::spinUntil([&]() { return !asked.empty(); }));
  // Product 1 is the one the fixture's line() puts in the basket.
  EXPECT_EQ(asked[0]["product_id"], 1);
  dialog->close();
}

TEST_F(BasketRows, ClientProductNamesAndFailuresShowAsTyped) {
  std::vector<BasketLine> lines = {line(unit(10, 150))};
  lines[0].product["name"] = "<b>Riz</b>";
  Json settings = Json::object();
  CartPage cart(CartArgs{api, &lines, &settings});
  cart.show();
  cart.state()->client = Json{{"id", 3}, {"prenom", "<b>Marie</b>"}, {"nom", "Joseph"}};
  cart.state()->error = QStringLiteral("<i>x</i>");
  emit cart.state()->changed();
  // A push button draws its text as it is, so it is compared directly. Labels and tooltips can be
  // taken as rich text by Qt, so the others are compared as the user would see them.
  EXPECT_EQ(cart.findChild<QPushButton*>("cartClient")->text(), "<b>Marie</b> Joseph");
  EXPECT_EQ(test_support::shownText(cart.findChild<QLabel*>("cartError")), "<i>x</i>");
  EXPECT_EQ(test_support::shownToolTip(cart.findChild<QLabel*>("lineName0")->toolTip()), "<b>Riz</b>");
  EXPECT_EQ(test_support::shownToolTip(cart.findChild<QToolButton*>("lineRemove0")->toolTip()), "Supprimer <b>Riz</b>");
  // Our own tooltips stay as they were.
  EXPECT_EQ(plain_text::toolTip("Vider cette fiche"), "Vider cette fiche");

  // A service refusal shown in the payment alert and in the message bar.
  cart.state()->host->alert(ScreenAlert{QStringLiteral("Paiement non effectué"), QStringLiteral("<i>x</i>")});
  QLabel* alert = nullptr;
  // The single = is meant: each try stores the label it finds, and the wait ends when the pointer
  // is not null.
  ASSERT_TRUE(test_support::spinUntil([&] { return (alert = cart.window()->findChild<QLabel*>("alertText")); }));
  EXPECT_EQ(test_support::shownText(alert), "<i>x</i>");
  business_widgets::businessMessage(&cart, QStringLiteral("<i>x</i>"));
  EXPECT_EQ(test_support::shownText(cart.window()->findChild<QLabel*>("businessMessageText")), "<i>x</i>");
}

TEST_F(BasketRows, QuickTenderButtonsStartFromTheDueAsShown) {
  // 100 × 1.10 is 110.00000000000001 in floating point.
  std::vector<BasketLine> lines = {line(unit(10, 100), 1.1)};
  Json settings = Json::object();
  CartPage cart(CartArgs{api, &lines, &settings});
  cart.show();
  emit cart.state()->changed();
  // Gives the captions of a row's buttons, or an empty list while the row has none.
  auto texts = [](QWidget* row) {
    std::vector<std::string> out;
    for (QPushButton* b : row->findChildren<QPushButton*>()) out.push_back(b->text().toStdString());
    return out;
  };
  // The quick buttons may be made after changed() returns, so the test waits for the first of
  // them.
  ASSERT_TRUE(test_support::spinUntil([&] { return !texts(cart.findChild<QWidget*>("tenderButtons")).empty(); }));
  const std::vector<std::string> shown = texts(cart.findChild<QWidget*>("tenderButtons"));
  EXPECT_EQ(shown.front(), "110");
  // Rounding the unrounded total up to the next 5 would give 115; the due as shown is already a
  // multiple of 5.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "115"), 0);

  const Json quote = {{"total", 100 * 1.1}, {"currency", "base"}, {"currency_label", "HTG"}, {"rate", 130}};
  // The same total goes in unrounded, so these functions must drop the floating point excess
  // themselves: 110 first, then 125.
  EXPECT_EQ(sale_page::roundedAmounts(100 * 1.1).front(), 110);
  EXPECT_EQ(sale_page::roundedAmounts(100 * 1.1).at(1), 125);
  const std::vector<double> image = sale_page::imageSuggestions(quote, "0.00", "0.00", false);
  EXPECT_EQ(image.front(), 110);
  EXPECT_EQ(image.at(1), 125);
}

// What each basket row shows, in the lines' order: every text, tooltip,
// enabled state and place in the table of its cells, with their names.
std::vector<std::string> shownRows(CartPage& cart) {
  // Lets pending row changes and layout finish, since positions are part of what is compared.
  QApplication::processEvents();
  auto* table = cart.findChild<CartLines*>("cartLines");
  std::vector<std::string> rows;
  for (CartLineRow* line : table->rows()) {
    std::string row;
    for (QWidget* cell : line->cells()) {
      // Measured from the table's corner, so two pages at different places on the screen can still
      // compare equal.
      const QRect place(cell->mapTo(table, QPoint(0, 0)), cell->size());
      row += QString("@%1,%2 %3x%4:").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height()).toStdString();
      QList<QWidget*> parts = cell->findChildren<QWidget*>();
      // findChildren leaves out the widget it is called on, so the cell is added by hand.
      parts.prepend(cell);
      for (QWidget* w : parts) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        // The unit button's text is cut to its width: its tooltip is whole.
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) text = w->objectName().startsWith("lineUnit") ? QString() : button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->text();
        // Holds the enabled state too, so a row that missed the basket's lock or unlock differs
        // from a fresh one.
        row += (w->objectName() + "=" + text + "/" + w->toolTip() + (w->isEnabled() ? "/on" : "/off") + ";").toStdString();
      }
      row += "|";
    }
    rows.push_back(row);
  }
  return rows;
}

// The cart updates its rows in place, so a stale text, state or position could survive a change.
// After each step a page built from nothing with the same data serves as the reference, and both
// must give identical row descriptions.
TEST_F(BasketRows, RowsKeptAcrossChangesShowWhatAFreshBasketShows) {
  std::vector<BasketLine> lines;
  Json settings = {{"line_discount_allowed", true}};
  CartPage cart(CartArgs{api, &lines, &settings});
  cart.resize(900, 600);
  cart.show();
  // Odd ids get the unit "Pièce" and even ones "Carton de 12", so neighbouring rows differ; the
  // unit's id is ten times the product's.
  auto other = [](int id, std::string name, double price) {
    BasketLine l = line(unit(id * 10, price, 0, 1, id % 2 ? "Pièce" : "Carton de 12"));
    l.product = product(id, name, Json::array({l.unit}));
    return l;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on each other, so their order and indexes matter. Products 1, 2, 3, 4 become
  // 2, 3, 4 and then 2, 4; product 2 next changes its unit, and product 4 is added a second time
  // with quantity 2.
  const std::vector<Step> steps = {
      {"first line", [&] { lines.push_back(other(1, "Riz", 150)); }},
      {"three more", [&] { for (int id : {2, 3, 4}) lines.push_back(other(id, "Article " + std::to_string(id), 20.0 * id)); }},
      {"a quantity", [&] { lines[1].quantity = 3.5; }},
      {"a rebate", [&] { lines[2].discount = 10, lines[2].discountType = "percent"; }},
      {"the first removed", [&] { lines.erase(lines.begin()); }},
      {"a middle one removed", [&] { lines.erase(lines.begin() + 1); }},
      {"another unit", [&] { lines[0].unit = unit(99, 500, 0, 12, "Sac"); }},
      {"the same product again", [&] { lines.push_back(lines[1]), lines.back().quantity = 2; }},
      {"locked", [&] { cart.state()->busy = true; }},
      {"unlocked, no rebates", [&] { cart.state()->busy = false, settings["line_discount_allowed"] = false; }},
      {"all removed", [&] { lines.clear(); }},
      {"one after an empty basket", [&] { lines.push_back(other(7, "Huile", 75)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Taken before the change, to tell afterwards whether the first row was kept or made again;
    // null when there is no row yet.
    QLabel* kept = cart.findChild<QLabel*>("lineName0");
    const std::size_t before = lines.size();
    step.change();
    emit cart.state()->changed();
    // Copies, so that the fresh page cannot touch the data the kept page works on.
    std::vector<BasketLine> copy = lines;
    Json copySettings = settings;
    CartPage fresh(CartArgs{api, &copy, &copySettings});
    // The lock lives in the cart state, not in the lines or settings, so it has to be carried over
    // separately.
    fresh.state()->busy = cart.state()->busy;
    emit fresh.state()->changed();
    // The same size as the first page, because the descriptions include pixel positions.
    fresh.resize(900, 600);
    fresh.show();
    const std::vector<std::string> shown = shownRows(cart);
    EXPECT_EQ(shown.size(), lines.size());
    EXPECT_EQ(shown, shownRows(fresh));
    // A line added at the end, or changed in place, leaves the first row's widgets.
    if (kept && lines.size() >= before && std::string(step.what) != "another unit") {
      // Compares addresses only: if the row was made again, kept may point to a deleted label and
      // must not be read.
      EXPECT_EQ(cart.findChild<QLabel*>("lineName0"), kept);
    }
  }
  // The buttons reach the line now at their place.
  cart.findChild<QToolButton*>("lineRemove0")->click();
  // The click removed the line from the test's own vector, through the pointer given to the page.
  EXPECT_TRUE(lines.empty());
}

class CheckoutForm : public SaleTest {};

TEST_F(CheckoutForm, ModeChoicesAndTheResumedFullPage) {
  CheckoutArgs a;
  a.api = api;
  a.quote = {{"total", 1000.0}, {"currency", "base"}, {"currency_label", "HTG"}, {"rate", 130},
             {"payment_modes_enabled", true}};
  // Mode 4 is payment by cheque: it sets the title, shows the bank list and hides the card list.
  a.initialPayment = Json{{"payment_mode", 4}};
  CheckoutPage form(a, [](Json) {}, []() {});
  form.show();
  EXPECT_EQ(form.findChild<QLabel*>("checkoutTitle")->text(), "Règlement · Chèque");
  EXPECT_TRUE(form.findChild<QComboBox*>("checkoutBank")->isVisible());
  EXPECT_FALSE(form.findChild<QComboBox*>("checkoutCard")->isVisible());
  EXPECT_EQ(form.findChild<QPushButton*>("checkoutSubmit")->text(), "TERMINER");

  // A stored sale already holds its request: mode 2 with card 2, which the form shows as VISA, and
  // the reference A-77.
  Json record = {{"request_key", "sale:3:4"},
                 {"request", {{"payment_mode", 2}, {"card", 2}, {"payment_reference", "A-77"}, {"cash", 1000.0},
                              {"cash_base", 1000.0}, {"cash_usd", 0.0}}},
                 {"quote", a.quote},
                 {"payload", Json::object()}};
  CheckoutArgs resumed;
  resumed.api = api;
  resumed.quote = a.quote;
  resumed.pending = record;
  CheckoutPage page(resumed, nullptr, nullptr);
  page.show();
  EXPECT_TRUE(page.fullPage());
  EXPECT_EQ(page.findChild<QPushButton*>("checkoutSubmit")->text(), "Réessayer la même demande");
  EXPECT_EQ(page.findChild<QComboBox*>("checkoutCard")->currentText(), "VISA");
  // The retry repeats the same request, so its stored values are shown but cannot be edited.
  EXPECT_FALSE(page.findChild<QComboBox*>("checkoutCard")->isEnabled());
  EXPECT_EQ(page.findChild<QLineEdit*>("checkoutReference")->text(), "A-77");
  EXPECT_FALSE(page.findChild<QLineEdit*>("checkoutBase")->isEnabled());
  // An automatic send could come on a later turn of the event loop, so some time must pass before
  // an empty call list proves anything.
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_TRUE(calls.empty());  // no automatic send
}

}  // namespace

namespace {

// The buttons shown on the topmost sheet of `window`.
QStringList sheetButtons(QWidget* window) {
  QApplication::processEvents();
  QStringList out;
  // Without a sheet the list stays empty. isVisibleTo judges a button relative to the sheet, so
  // only buttons hidden within it are left out.
  if (QWidget* sheet = desktop_ui::topmostSheet(window))
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
      if (button->isVisibleTo(sheet)) out << button->text();
  return out;
}

}  // namespace

// The rebate and notes sheets close with their own "Annuler" (and Escape):
// no "Fermer" beside it.
TEST(SaleSheets, TheRebateAndNotesSheetsShowOnlyTheirOwnButtons) {
  QWidget window;
  window.resize(900, 700);
  window.show();
  BasketLine line;
  line.product = {{"id", 1}, {"name", "Riz"}, {"price", 100}};
  {
    // The call returns with the sheet already open, and the task ends only when the sheet closes.
    // It is therefore kept and awaited after the key press; awaiting it here would block the test.
    auto rebate = sale_page::windowsArticleRebate(&window, line, "HTG", "HTG", 1.0, 100);
    const QStringList buttons = sheetButtons(&window);
    EXPECT_TRUE(buttons.contains("Annuler")) << buttons.join(", ").toStdString();
    EXPECT_FALSE(buttons.contains("Fermer")) << buttons.join(", ").toStdString();
    // Escape goes to the percent field, where the cashier would be typing, and must still close
    // the sheet.
    QTest::keyClick(desktop_ui::topmostSheet(&window)->findChild<QLineEdit*>("rebatePercent"), Qt::Key_Escape);
    // Closing without applying gives no rebate at all, rather than a rebate of zero.
    EXPECT_EQ(test_support::await(std::move(rebate)), std::nullopt);
  }
  auto notes = sale_page::notesDialog(&window, "Reçu", "Caissier");
  const QStringList buttons = sheetButtons(&window);
  // Compares the whole list, so an extra button or another order fails too.
  EXPECT_EQ(buttons, QStringList({"Annuler", "Conserver"}));
  for (QPushButton* button : desktop_ui::topmostSheet(&window)->findChildren<QPushButton*>())
    if (button->text() == "Annuler") button->click();
  // Cancelling returns nothing, so the caller can tell it from notes that were kept.
  EXPECT_EQ(test_support::await(std::move(notes)), std::nullopt);
}
