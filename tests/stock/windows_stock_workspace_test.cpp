// What the stock table's view decides itself: the layouts by width, the
// empty table, the paging controls, and that showing every row of a big
// catalogue builds and asks pictures for the rows in view only.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "app/stock/windows_stock_workspace.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/await.h"
#include "tests/support/program_look.h"

namespace {

using test_support::until;

Json catalogue(int count) {
  Json list = Json::array();
  for (int id = 1; id <= count; ++id) {
    list.push_back({{"id", id}, {"name", "Article " + std::to_string(id)}, {"revision", 1}, {"quantity", 5},
                    {"limit", 1}, {"price", 10.0}, {"category", "C" + std::to_string(id % 7)}});
  }
  return list;
}

class StockTableView : public ::testing::Test {
 protected:
  void show(Json products, int width) {
    view.resize(width, 720);
    view.show();
    WindowsStockWorkspaceState::Inputs in;
    in.products = std::make_shared<const Json>(std::move(products));
    view.state().setInputs(std::move(in));
  }
  template <typename T>
  T* child(const char* name) {
    return view.findChild<T*>(name);
  }
  WindowsStockWorkspace view;
};

TEST_F(StockTableView, EmptyTable) {
  show(Json::array(), 1280);
  EXPECT_TRUE(child<QLabel>("stockEmpty")->isVisible());
  EXPECT_EQ(child<QLabel>("stockCount")->text(), "0 résultat(s)");
  EXPECT_EQ(child<QLabel>("stockPageText")->text(), "Page 1 / 1");
  EXPECT_FALSE(child<QPushButton>("stockPrevious")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("stockNext")->isEnabled());
  EXPECT_TRUE(view.shownRowWidgets().empty());
  EXPECT_EQ(child<QPushButton>("stockAdd")->text(), "Ajouter un produit");
}

TEST_F(StockTableView, ColumnsFromTenFiftyAndTwoLineRowsBelow) {
  show(catalogue(3), 1050);
  ASSERT_TRUE(until([&] { return !view.shownRowWidgets().empty(); }));
  EXPECT_TRUE(view.wide());
  EXPECT_TRUE(child<QWidget>("stockColumns")->isVisible());
  StockRowWidget* row = view.shownRowWidgets().front();
  const QWidget* price = row->findChild<QWidget*>("stockRowPrice");
  const QWidget* name = row->findChild<QWidget*>("stockRowName");
  // One line: the price in its column right of the information.
  EXPECT_GT(price->x(), name->geometry().right());
  EXPECT_LT(std::abs(price->geometry().center().y() - row->height() / 2), 20);
  EXPECT_GE(row->height(), 85);
  const int wideHeight = row->height();

  view.resize(1000, 720);
  ASSERT_TRUE(until([&] { return !view.wide(); }));
  EXPECT_FALSE(child<QWidget>("stockColumns")->isVisible());
  row = view.shownRowWidgets().front();
  price = row->findChild<QWidget*>("stockRowPrice");
  name = row->findChild<QWidget*>("stockRowName");
  // The price goes to a second line under the name and its category line.
  EXPECT_GT(price->y(), name->y() + 30);
  EXPECT_GT(row->height(), wideHeight);
  for (QToolButton* b : row->findChildren<QToolButton*>()) {
    if (b->isVisible()) {
      EXPECT_LE(b->geometry().right(), row->width()) << b->objectName().toStdString();
    }
  }
}

TEST_F(StockTableView, PagingButtons) {
  show(catalogue(45), 1280);
  auto* next = child<QPushButton>("stockNext");
  auto* previous = child<QPushButton>("stockPrevious");
  EXPECT_EQ(child<QLabel>("stockPageText")->text(), "Page 1 / 3");
  EXPECT_FALSE(previous->isEnabled());
  next->click();
  next->click();
  EXPECT_EQ(child<QLabel>("stockPageText")->text(), "Page 3 / 3");
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(previous->isEnabled());
  child<QPushButton>("stockShowAll")->click();
  EXPECT_EQ(child<QPushButton>("stockShowAll")->text(), "Par pages");
  EXPECT_FALSE(child<QWidget>("stockPrevious")->isVisible());
  child<QPushButton>("stockShowAll")->click();
  EXPECT_EQ(child<QLabel>("stockPageText")->text(), "Page 3 / 3");
}

TEST_F(StockTableView, ShowingEveryRowOfABigCatalogueBuildsOnlyWhatIsSeen) {
  int asked = 0;
  view.state().loadImages = [&asked](Json) -> QCoro::Task<Json> {
    ++asked;
    co_return Json{{"images", Json::array()}};
  };
  show(catalogue(100'000), 1280);
  child<QPushButton>("stockShowAll")->click();
  EXPECT_EQ(child<QLabel>("stockCount")->text(), "100000 résultat(s)");
  const std::size_t built = view.shownRowWidgets().size();
  EXPECT_GT(built, 0u);
  EXPECT_LT(built, 20u);
  EXPECT_EQ(asked, static_cast<int>(built));
  // Deep down the list the same few widgets show other rows.
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
  const auto rows = view.shownRowWidgets();
  EXPECT_LT(rows.size(), 20u);
  EXPECT_GT(rows.front()->position(), 1000u);
  EXPECT_LT(asked, 40);
}

using test_support::ProgramLook;

// Under the program's look, every button of the table is at least as wide as
// it asks to be and wider than its text and icon: built apart and placed in
// its window afterwards as the shell does, at both layouts, in either theme,
// after its text changed and after the theme changed under it.
TEST(StockTableLook, ButtonsAreAsWideAsTheirTexts) {
  for (int width : {1280, 1000}) {
    for (bool dark : {false, true}) {
      ProgramLook look;
      look.apply(dark);
      auto* built = new WindowsStockWorkspace;
      WindowsStockWorkspaceState::Inputs in;
      in.products = std::make_shared<const Json>(catalogue(45));
      built->state().setInputs(std::move(in));
      QWidget window;
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      column->addWidget(built);
      window.resize(width, 720);
      window.show();
      const auto check = [&](const char* when) {
        QApplication::processEvents();
        for (QPushButton* b : built->findChildren<QPushButton*>()) {
          if (!b->isVisible() || b->text().isEmpty()) continue;
          const std::string where = b->objectName().toStdString() + " at " + std::to_string(width) +
                                    (dark ? " dark, " : " light, ") + when;
          EXPECT_GE(b->width(), b->sizeHint().width()) << where;
          const int icon = b->icon().isNull() ? 0 : b->iconSize().width();
          EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + icon + 16) << where;
        }
      };
      check("first shown");
      built->findChild<QPushButton*>("stockShowAll")->click();
      built->findChild<QPushButton*>("stockTab-services")->click();
      check("after its text changed");
      look.apply(!dark);
      check("after the theme changed");
    }
  }
}

}  // namespace
