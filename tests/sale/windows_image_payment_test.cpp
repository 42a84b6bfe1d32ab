/*
 * Checks the image payment step from its arithmetic up to its widgets. Two free functions are
 * tested on their own: one edits an amount text for a pressed key, the other proposes amounts to
 * tender. The view tests then build a checkout state with a view on it, press keys and buttons,
 * and read the amounts back from the state. Flags set by hand on the state are passed to the view
 * by emitting its changed signal.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/sale/checkout/checkout_page_state.h"
#include "app/sale/image/windows_image_payment.h"

namespace {

TEST(ImagePaymentKeys, EditTheTargetText) {
  // start and end mark the selection, equal when there is just a cursor and -1 when there is none.
  // For "125" with 0 to 2 selected, back leaves "5" and the cursor at 0; with a cursor at 2 it
  // removes the 2 before it, giving "15" and 1.
  const struct {
    const char* text;
    int start, end;
    const char* key;
    const char* expected;
    int cursor;
  } cases[] = {
      {"0.00", 4, 4, "5", "5", 1},        // a new amount starts
      {"0", 1, 1, ".", ".", 1},           // a lone point
      {"12.5", 4, 4, ".", "12.5", 4},     // one point only
      {"12.5", 1, 3, ".", "1.5", 2},      // the selected point goes, the new one comes
      {"125", 0, 0, "back", "125", 0},    // nothing before the cursor
      {"125", 2, 2, "back", "15", 1},
      {"125", 0, 2, "back", "5", 0},
      {"125", -1, -1, "back", "12", 2},   // no selection: the cursor at the end
      {"125", 1, 1, "CE", "0", 1},
      {"125", 1, 1, "9", "1925", 2},
      {"125", 0, 3, "7", "7", 1},
  };
  for (const auto& c : cases) {
    const auto edit = sale_page::imageKeyEdit(c.text, c.start, c.end, c.key);
    EXPECT_EQ(edit.text.toStdString(), c.expected) << c.text << " " << c.key;
    EXPECT_EQ(edit.cursor, c.cursor) << c.text << " " << c.key;
  }
}

TEST(ImagePaymentSuggestions, RemainingThenRoundedUp) {
  const Json quote = Json{{"total", 152.5}, {"rate", 130}, {"currency", "base"}};
  // 152.5 itself comes first, then the next multiples of 5, 25, 100 and 500: 155, 175, 200 and
  // 500. The next multiple of 50 is also 200, which is listed once.
  EXPECT_EQ(sale_page::imageSuggestions(quote, "0.00", "0.00", false), (std::vector<double>{152.5, 155, 175, 200, 500}));
  EXPECT_EQ(sale_page::imageSuggestions(quote, "0.00", "1", false),
            (std::vector<double>{22.5, 25, 50, 100, 500}));  // the dollars already given count
  // The local field's own amount does not count for its suggestions.
  EXPECT_EQ(sale_page::imageSuggestions(quote, "200", "0.00", false), (std::vector<double>{152.5, 155, 175, 200, 500}));
  // Two dollars are worth 260, more than the total, so nothing remains and 0 is the single
  // suggestion.
  EXPECT_EQ(sale_page::imageSuggestions(quote, "0.00", "2", false), (std::vector<double>{0}));
  // Dollar target: what remains in dollars.
  const Json dollars = Json{{"total", 10}, {"rate", 130}, {"currency", "usd"}};
  // 650 at 130 pays 5 of the 10 dollars. The comma is read as a decimal separator, and 5 is
  // already a multiple of 5, so it appears once.
  EXPECT_EQ(sale_page::imageSuggestions(dollars, "650,00", "0.00", true), (std::vector<double>{5, 25, 50, 100, 500}));
}

class ImagePaymentView : public ::testing::Test {
 protected:
  static CheckoutArgs args(bool dollars) {
    CheckoutArgs a;
    a.quote = Json{{"total", 152.5}, {"rate", 130}, {"currency", "base"}, {"usd_payment_allowed", dollars}};
    a.imageLayout = true;
    a.initialPayment = Json{{"payment_mode", 0}};  // the image basket has no tender fields
    return a;
  }
  QString text(const char* name) { return view->findChild<QLabel*>(name)->text(); }
  QPushButton* button(const QString& name) { return view->findChild<QPushButton*>(name); }

  void open(bool dollars) {
    state = std::make_unique<CheckoutPageState>(args(dollars));
    // The view works on a plain pointer, so the state must exist first and outlive it; the member
    // order below destroys the view first. The currency label comes with markup, which the shown
    // total drops.
    view = std::make_unique<WindowsImagePayment>(state.get(), "<b>HTG</b>");
    view->onClose = [this] { ++closed; };
    view->show();
  }
  std::unique_ptr<CheckoutPageState> state;
  std::unique_ptr<WindowsImagePayment> view;
  int closed = 0;
};

TEST_F(ImagePaymentView, KeysSuggestionsAndBalance) {
  open(true);
  EXPECT_EQ(text("image-payment-total"), "152.50 HTG");
  EXPECT_EQ(view->findChild<QLabel*>("image-balance-label")->text(), "Balance");
  ASSERT_NE(button("image-suggestion-base-155"), nullptr);
  button("image-key-5")->click();
  button("image-key-0")->click();
  EXPECT_EQ(state->cashBase, "50");
  button("image-suggestion-base-155")->click();
  EXPECT_EQ(state->cashBase, "155.00");
  // 155 against 152.50 leaves 2.50 to give back, so the label changes from the balance due to the
  // change.
  EXPECT_EQ(view->findChild<QLabel*>("image-balance-label")->text(), "Monnaie");
  EXPECT_EQ(view->findChild<QLabel*>("image-balance-figure")->text(), "2.50 HTG");

  // The dollar field becomes the target only when tapped.
  auto* usd = view->findChild<QLineEdit*>("image-cash-usd");
  QTest::mouseClick(usd, Qt::LeftButton);
  EXPECT_TRUE(view->usdTarget());
  EXPECT_EQ(view->findChild<QLabel*>("image-suggestion-caption")->text(), QString::fromUtf8("Montants suggérés · USD"));
  button("image-key-CE")->click();
  EXPECT_EQ(state->cashUsd, "0");
  EXPECT_EQ(state->cashBase, "155.00");

  // Typed text beyond two decimals is refused.
  auto* base = view->findChild<QLineEdit*>("image-cash-base");
  base->setFocus();
  base->setText("12.3");
  QTest::keyClicks(base, "4");
  QTest::keyClicks(base, "5");
  EXPECT_EQ(state->cashBase, "12.34");
}

TEST_F(ImagePaymentView, NoDollarsNoDollarField) {
  open(false);
  EXPECT_FALSE(view->findChild<QLineEdit*>("image-cash-usd")->isVisible());
  view->setUsdTarget(true);
  EXPECT_FALSE(view->usdTarget());
  EXPECT_EQ(view->findChild<QLabel*>("image-suggestion-caption")->text(), QString::fromUtf8("Montants suggérés · GDES"));
}

TEST_F(ImagePaymentView, EscapeEnterAndLocks) {
  open(true);
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_EQ(closed, 1);
  // Enter on the focused close button closes instead of paying.
  auto* close = view->findChild<QToolButton*>("image-payment-close");
  close->setFocus();
  QTest::keyClick(close, Qt::Key_Return);
  EXPECT_EQ(closed, 2);

  // Keys typed outside the fields go to the target field.
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_7);
  QTest::keyClick(view.get(), Qt::Key_Comma);
  QTest::keyClick(view.get(), Qt::Key_5);
  EXPECT_EQ(state->cashBase, "7.5");
  QTest::keyClick(view.get(), Qt::Key_Backspace);
  EXPECT_EQ(state->cashBase, "7.");
  // Delete acts as CE and clears the whole amount to "0", not one character.
  QTest::keyClick(view.get(), Qt::Key_Delete);
  EXPECT_EQ(state->cashBase, "0");

  // Setting the field tells the view nothing; the signal does.
  state->frozen = true;
  Q_EMIT state->changed();
  EXPECT_EQ(button("image-payment-submit")->text(), QString::fromUtf8("Réessayer"));
  EXPECT_FALSE(button("image-key-5")->isEnabled());
  // Calls the view directly, past the disabled button, to show that the method refuses as well.
  view->imageKey("5");
  EXPECT_EQ(state->cashBase, "0");
  state->saving = true;
  Q_EMIT state->changed();
  EXPECT_EQ(button("image-payment-submit")->text(), QString::fromUtf8("Enregistrement…"));
  // The payment is under way, so Escape must not close the view and the count stays at 2.
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_EQ(closed, 2);
}

}  // namespace
