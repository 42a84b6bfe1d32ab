/*
 * Checks how a basket's lines reach the desktop image cart: which line gets highlighted after a
 * change, when payment is blocked, and which row widgets survive an update. The tracker test feeds
 * successive snapshots of the lines to one tracker, so its steps depend on those before them. The
 * view tests share a fixture whose state and view work on the same vector of lines. They fill that
 * vector before opening the view, and later edits made straight to it are followed by the state's
 * changed signal.
 */
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/sale/basket/cart_page_state.h"
#include "app/sale/image/windows_image_cart.h"
#include "app/sale/basket/windows_quantity_field.h"

namespace {

// Product and unit ids together form the key the tracker reports: line(3, 1) is expected as "3|1".
BasketLine line(int product, double quantity, double price = 10, int unit = 1) {
  BasketLine l;
  l.product = Json{{"id", product}, {"name", "Produit " + std::to_string(product)}};
  l.unit = Json{{"id", unit}, {"name", "Pièce"}, {"price", price}};
  l.quantity = quantity;
  return l;
}

TEST(ImageCartTracker, HighlightRules) {
  using windows_image_cart::ChangeTracker;
  ChangeTracker tracker;
  std::vector<BasketLine> lines = {line(1, 2), line(2, 1)};
  EXPECT_FALSE(tracker.update(lines, "base", 1));  // the first build marks nothing
  EXPECT_FALSE(tracker.changedLine.has_value());

  lines[0].quantity = 3;
  EXPECT_TRUE(tracker.update(lines, "base", 1));
  EXPECT_EQ(tracker.changedLine, "1|1");
  EXPECT_EQ(tracker.label, QString::fromUtf8("Modifié"));

  lines.push_back(line(3, 1));
  EXPECT_TRUE(tracker.update(lines, "base", 1));
  EXPECT_EQ(tracker.changedLine, "3|1");
  EXPECT_EQ(tracker.label, QString::fromUtf8("Ajouté"));

  // Nothing changed, or a line left: the highlight stays.
  EXPECT_FALSE(tracker.update(lines, "base", 1));
  // Product 1 leaves, so index 0 below is product 2, which is why the rebate is expected on "2|1".
  lines.erase(lines.begin());
  EXPECT_FALSE(tracker.update(lines, "base", 1));
  EXPECT_EQ(tracker.changedLine, "3|1");

  // A rebate change marks its line; a rate change marks every line whose price moved, the last one wins.
  lines[0].discount = 2;
  EXPECT_TRUE(tracker.update(lines, "base", 1));
  EXPECT_EQ(tracker.changedLine, "2|1");
  EXPECT_TRUE(tracker.update(lines, "usd", 130));
  EXPECT_EQ(tracker.changedLine, "3|1");
}

class ImageCartView : public ::testing::Test {
 protected:
  // Call this once lines is filled, since the first build takes its rows from it. The state gets
  // pointers to lines and settings, and the view a raw pointer to the state. The members are
  // declared in that order so that they are destroyed in reverse, the view first.
  void open() {
    state = std::make_unique<CartPageState>(CartArgs(api, &lines, &settings));
    view = std::make_unique<WindowsImageCart>(state.get());
    view->resize(460, 640);
    view->show();
  }
  QPushButton* pay() { return view->findChild<QPushButton*>("image-cart-pay"); }
  QList<WindowsQuantityField*> fields() { return view->findChildren<WindowsQuantityField*>("image-cart-quantity"); }

  BusinessApi api{WorkspaceApi::create(), Company{}};
  std::vector<BasketLine> lines;
  Json settings = Json{{"currency", "HTG"}};
  std::unique_ptr<CartPageState> state;
  std::unique_ptr<WindowsImageCart> view;
};

TEST_F(ImageCartView, AnInvalidQuantityBlocksPayUntilTheLineGoes) {
  lines = {line(1, 2), line(2, 1)};
  open();
  EXPECT_TRUE(pay()->isEnabled());
  EXPECT_FALSE(view->findChild<QPushButton*>("image-cart-create")->isEnabled());
  // 2 x 10 + 1 x 10 gives 30.00.
  EXPECT_EQ(view->findChild<QLabel*>("image-cart-to-pay")->text(), "HTG 30.00");
  auto* edit = fields().at(1)->edit();
  edit->selectAll();
  // The whole text is selected, so the key replaces it and the field reads 0, below the minimum of
  // 1.
  QTest::keyClicks(edit, "0");
  EXPECT_EQ(state->invalidQuantities.size(), 1u);
  EXPECT_FALSE(pay()->isEnabled());
  EXPECT_TRUE(view->findChild<QLabel*>("image-cart-invalid")->isVisibleTo(view.get()));

  // The line holding the bad quantity is the one removed, so its entry must leave
  // invalidQuantities too, or payment would stay blocked by a line that is gone.
  state->removeDesktopLine(1);
  EXPECT_TRUE(pay()->isEnabled());
  EXPECT_FALSE(view->findChild<QLabel*>("image-cart-invalid")->isVisibleTo(view.get()));
}

TEST_F(ImageCartView, FractionalLinesThatCameWithTheBasketStayValid) {
  lines = {line(1, 1.5), line(2, 1)};
  open();
  // The minimum depends on the quantity the line came with: 1.5 is fractional and lowers it to
  // 0.001, while 1 keeps it at 1.
  EXPECT_DOUBLE_EQ(view->minimumFor(lines[0]), 0.001);
  EXPECT_DOUBLE_EQ(view->minimumFor(lines[1]), 1);
  EXPECT_TRUE(state->invalidQuantities.empty());
  EXPECT_TRUE(pay()->isEnabled());
  auto* edit = fields().at(0)->edit();
  edit->selectAll();
  // The text passes through "0" while being typed, which is under the minimum, so a passing
  // invalid state must be cleared by the following keys.
  QTest::keyClicks(edit, "0.25");
  EXPECT_TRUE(state->invalidQuantities.empty());
  EXPECT_DOUBLE_EQ(lines[0].quantity, 0.25);
  // A new line keeps the minimum of 1.
  edit = fields().at(1)->edit();
  edit->selectAll();
  QTest::keyClicks(edit, "0.5");
  // The set holds positions in the basket, not product ids: 1 is the second line.
  EXPECT_EQ(state->invalidQuantities, std::set<std::size_t>{1});
}

TEST_F(ImageCartView, ClientChoiceAndHighlightedRow) {
  lines = {line(1, 1)};
  open();
  std::optional<Json> answer = Json{{"id", 8}, {"prenom", "Anne"}, {"nom", "Durand"}};
  // Replacing the picker avoids a dialog. The lambda reads answer by reference, so assigning
  // answer again changes what the next call picks.
  view->pickClient = [&](QWidget*, BusinessApi, std::optional<Json>) { return answer; };
  view->chooseClient();
  auto* client = view->findChild<QPushButton*>("image-cart-client");
  EXPECT_EQ(client->text(), "Anne Durand");
  // A client with id 0 stands for the counter: the state keeps no client and the button returns to
  // its default text.
  answer = Json{{"id", 0}};
  view->chooseClient();
  EXPECT_EQ(client->text(), "Client comptoir");
  EXPECT_FALSE(state->client.has_value());

  lines.push_back(line(2, 1));
  Q_EMIT state->changed();
  auto labels = view->findChildren<QLabel*>("image-cart-change");
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[1]->text(), QString::fromUtf8("Ajouté"));
  EXPECT_EQ(labels[0]->text(), "");
}

// A product added keeps the rows already shown (a basket of many lines is not
// rebuilt at each tap); the rows always follow the lines, in their order.
TEST_F(ImageCartView, RowsFollowTheLinesAndKeepThoseThatStay) {
  lines = {line(1, 1), line(2, 1)};
  open();
  auto rows = [&] { return view->findChildren<QFrame*>("image-cart-row"); };
  auto names = [&] {
    QStringList out;
    // The product name is expected to be the first label found inside a row.
    for (QFrame* row : rows()) out << row->findChildren<QLabel*>().at(0)->text();
    return out;
  };
  // Keeps the widget pointers, so that the checks below compare identity and not just content.
  const QList<QFrame*> before = rows();
  ASSERT_EQ(before.size(), 2);

  lines.push_back(line(3, 1));
  Q_EMIT state->changed();
  ASSERT_EQ(rows().size(), 3);
  EXPECT_EQ(rows()[0], before[0]);
  EXPECT_EQ(rows()[1], before[1]);
  EXPECT_EQ(names(), (QStringList{"Produit 1", "Produit 2", "Produit 3"}));
  EXPECT_EQ(view->findChildren<QLabel*>("image-cart-change")[2]->text(), QString::fromUtf8("Ajouté"));

  // The first line leaves: every row after it stands for another line now.
  state->removeDesktopLine(0);
  EXPECT_EQ(names(), (QStringList{"Produit 2", "Produit 3"}));
  // Taken after the removal, because the next check is about a quantity edit alone: the field must
  // stay the same widget and only change its text.
  const QList<WindowsQuantityField*> quantities = fields();
  ASSERT_EQ(quantities.size(), 2);
  lines[1].quantity = 4;
  Q_EMIT state->changed();
  EXPECT_EQ(fields()[1], quantities[1]);
  EXPECT_EQ(fields()[1]->edit()->text(), WindowsQuantityField::format(4));
}

}  // namespace
