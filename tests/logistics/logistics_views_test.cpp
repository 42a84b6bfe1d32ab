// What the views decide themselves: which controls a lock disables, and the
// inventory table's three parts keeping one set of column widths while the
// product rows scroll.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>

#include "app/stock_tools/inventory_sticky_table.h"
#include "app/stock_tools/windows_inventory_movements.h"
#include "app/stock_tools/windows_inventory_movements_state.h"
#include "app/stock_tools/windows_logistics_page.h"
#include "app/stock_tools/windows_logistics_page_state.h"
#include "tests/logistics/logistics_fixture.h"

namespace {

using test_support::until;

// The pages are built here directly on the kit's api, without sign-in screens or the hub around
// them.
class LogisticsViewTest : public logistics_test::LogisticsTest {};

// The pending request is stored before the page exists, since the page reads it while restoring.
TEST_F(LogisticsViewTest, APendingRequestLocksTheRowsAndPagingButNotTheSearch) {
  store(Json{{"pending", {{"operation", "save"}, {"request_key", "tool:1:1"}}}});
  // The first row has only "use" and a lifespan of 30 days; the second adds "edit". Neither has a
  // category, so both fall under the heading for none.
  const Json rows = Json::array({Json{{"id", 1}, {"actions", {"use"}}, {"values", {{"materiel", "Chaise"}, {"dureedeviemateriel", 30}}}},
                                 Json{{"id", 2}, {"actions", {"use", "edit"}}, {"values", {{"materiel", "Table"}}}}});
  // "more" is true, so the end of the list cannot be what disables the next button.
  answer("tools_list", Json{{"rows", rows}, {"more", true}, {"can_edit", true}});
  WindowsLogisticsPage page(api);
  page.resize(1000, 700);
  page.show();
  ASSERT_TRUE(until([&] { return page.state()->restored() && !page.state()->busy(); }));
  // Every row names its buttons alike, so they are collected by name and counted.
  auto buttons = [&](const char* name) { return page.findChildren<QAbstractButton*>(name); };
  ASSERT_TRUE(until([&] { return buttons("logisticsRowUse").size() == 2; }));
  EXPECT_EQ(buttons("logisticsRowEdit").size(), 1);  // the row holding only "use" has no edit button
  for (auto* b : buttons("logisticsRowUse")) EXPECT_FALSE(b->isEnabled());
  EXPECT_FALSE(page.findChild<QAbstractButton*>("logisticsAdd")->isEnabled());
  EXPECT_FALSE(page.findChild<QAbstractButton*>("logisticsNext")->isEnabled());
  // Resuming is the way out of the lock and has to stay enabled, while searching and scanning only
  // read.
  EXPECT_TRUE(page.findChild<QAbstractButton*>("logisticsResume")->isEnabled());
  EXPECT_TRUE(page.findChild<QWidget*>("logisticsSearch")->isEnabled());
  EXPECT_TRUE(page.findChild<QWidget*>("logisticsScanChip")->isEnabled());
  // findChild returns a single match. Only the first row has a lifespan to show.
  EXPECT_EQ(page.findChild<QLabel*>("logisticsRowLifespan")->text(), "30 Jour(s)");
  EXPECT_EQ(page.findChild<QLabel*>("logisticsGroup")->text(), "Aucune catégorie");
}

// The page is 700 wide and gets 200 rows, so it must scroll in both directions.
TEST_F(LogisticsViewTest, TheInventoryTableScrollsSidewaysAsOneAndKeepsItsHeaderAndTotal) {
  Json rows = Json::array();
  for (int i = 0; i < 200; ++i) rows.push_back({{"name", "P" + std::to_string(i)}, {"depart", i}, {"ecart", i % 2}});
  answer("tools_list", Json{{"is_today", true}, {"rows", rows}, {"summary", {{"depart", 5}}}});
  WindowsInventoryMovements page(api);
  page.resize(700, 600);
  page.show();
  ASSERT_TRUE(until([&] { return page.state()->answered() && !page.state()->busy(); }));
  InventoryStickyTable* table = page.table();
  ASSERT_TRUE(until([&] { return table->body()->model()->rowCount() == 200; }));
  // The content keeps its minimum width in the narrower page, and that leaves the sideways bar a
  // range above 0.
  EXPECT_GE(table->sideways()->widget()->width(), InventoryStickyTable::kMinWidth);
  EXPECT_GT(table->sideways()->horizontalScrollBar()->maximum(), 0);
  // With is_today true there are eight columns. Header, body and total are separate tables, so a
  // width changed in one alone would put the figures under the wrong heading.
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(table->headerTable()->columnWidth(c), table->body()->columnWidth(c)) << c;
    EXPECT_EQ(table->totalTable()->columnWidth(c), table->body()->columnWidth(c)) << c;
  }
  EXPECT_EQ(table->headerTable()->item(0, 5)->text(), "STOCK ACTUEL");
  EXPECT_EQ(table->totalTable()->item(0, 0)->text(), "Total");
  // Positions are taken in page coordinates before the scroll and compared after it.
  const QPoint header = table->headerTable()->mapTo(&page, QPoint(0, 0));
  const QPoint total = table->totalTable()->mapTo(&page, QPoint(0, 0));
  table->body()->verticalScrollBar()->setValue(table->body()->verticalScrollBar()->maximum());
  // A range above 0 proves that the rows really moved; without it the two position checks would
  // pass on a table that cannot scroll.
  EXPECT_GT(table->body()->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(table->headerTable()->mapTo(&page, QPoint(0, 0)), header);
  EXPECT_EQ(table->totalTable()->mapTo(&page, QPoint(0, 0)), total);
}

}  // namespace
