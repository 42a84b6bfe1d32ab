#include "app/sale/classic/windows_classic_workspace.h"
#include "app/shell/workspace_pages.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/core/local_store.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/basket/cart_lines.h"
#include "app/sale/basket/cart_page.h"
#include "app/sale/classic/classic_catalogue_model.h"
#include "app/sale/classic/windows_classic_sale.h"
#include "app/sale/classic/windows_sale_toolbar.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/sale/sale_widget_helpers.h"
#include "tests/support/await.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

Json product(int id, const char* name, bool tracked, double quantity) {
  return Json{{"id", id},
              {"name", name},
              {"tracked", tracked},
              {"quantity", quantity},
              {"units", Json::array({{{"id", id * 10}, {"name", "pce"}, {"price", 25.0}}})}};
}

class ClassicWorkspaceTest : public sale_test::ClassicGatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    restoreAfter(workspace_pages::opener(Destination::PaymentPrint)) = [this](QWidget*, BusinessApi, Json args) -> QCoro::Task<std::optional<Json>> {
      printed.push_back(args["receipt"]);
      co_return std::nullopt;
    };
    answer("sale_history", Json{{"sales", Json::array()}});
    answer("cash_register_status", Json{{"enabled", true}, {"open", true}, {"number", 4}});
    state.loading = false;
    state.restoring = false;
  }
  void settle() {
    for (int i = 0; i < 20; ++i) test_support::spin(std::chrono::milliseconds(5));
  }
  QTableView* list(WindowsClassicWorkspace& w) { return w.findChild<QTableView*>("saleCatalogueList"); }
  static QString cell(QTableView* rows, int row, int column, int role = Qt::DisplayRole) {
    return rows->model()->index(row, column).data(role).toString();
  }

  SalePageState state{SaleArgs(api)};
  std::vector<Json> printed;
};

TEST_F(ClassicWorkspaceTest, CatalogueRowsShowStockAndBasketUnits) {
  WindowsClassicWorkspace workspace(&state);
  state.available = Json::array({product(1, "Riz", false, 3), product(2, "Huile", true, 4.5)});
  state.filtered = {0, 1};
  BasketLine a, b;
  a.product = state.available[0];
  a.quantity = 2;
  b.product = state.available[0];
  b.unit = Json{{"id", 11}};
  b.quantity = 1.5;
  state.lines = {a, b};
  emit state.changed();
  QTableView* rows = list(workspace);
  ASSERT_EQ(rows->model()->rowCount(), 2);
  EXPECT_EQ(cell(rows, 0, 2), "∞");
  EXPECT_EQ(cell(rows, 1, 2), "4.5");
  EXPECT_EQ(cell(rows, 0, 3), "3.5");
  EXPECT_EQ(cell(rows, 1, 3), "0");
  EXPECT_EQ(cell(rows, 0, 3, Qt::ToolTipRole), "Ajouter Riz");

  state.filtered.clear();
  emit state.changed();
  auto* empty = workspace.findChild<QLabel*>("saleCatalogueEmpty");
  EXPECT_EQ(empty->text(), "Aucun article trouvé.");
  EXPECT_EQ(qobject_cast<QStackedWidget*>(empty->parentWidget())->currentWidget(), empty);
}

// The rows are rebuilt only for a new search result or catalogue; a basket
// change repaints the cart badges, a change of currency the prices.
TEST_F(ClassicWorkspaceTest, TheListRebuildsForTheSearchAndRepaintsForTheBasket) {
  WindowsClassicWorkspace workspace(&state);
  state.setAvailable(Json::array({product(1, "Riz", false, 3), product(2, "Huile", true, 4)}));
  state.load();
  QTableView* rows = list(workspace);
  ASSERT_EQ(rows->model()->rowCount(), 2);
  EXPECT_EQ(cell(rows, 1, 4), state.label() + "25");
  QSignalSpy resets(rows->model(), &QAbstractItemModel::modelReset);
  QSignalSpy changes(rows->model(), &QAbstractItemModel::dataChanged);

  await(state.add(state.filteredAt(1)));
  EXPECT_EQ(cell(rows, 1, 3), "1");
  EXPECT_EQ(cell(rows, 0, 3), "0");
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toModelIndex().column(), 3);
  EXPECT_EQ(changes[0][1].toModelIndex().column(), 3);
  EXPECT_EQ(changes[0][1].toModelIndex().row(), 1);
  emit state.changed();
  EXPECT_EQ(changes.count(), 1);
  // A line removed in the basket itself takes its badge back to 0.
  auto* basket = workspace.findChild<CartPage*>("saleBasket");
  ASSERT_TRUE(basket);
  basket->state()->removeDesktopLine(0);
  EXPECT_EQ(cell(rows, 1, 3), "0");
  ASSERT_EQ(changes.count(), 2);
  await(state.add(state.filteredAt(1)));
  ASSERT_EQ(changes.count(), 3);
  changes.clear();

  state.settings["currency"] = "USD";
  emit state.changed();
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toModelIndex().column(), 4);
  EXPECT_EQ(cell(rows, 1, 4), state.label() + "25");
  
  // A search is no reset: the rows past its end leave, the kept ones are
  // repainted.
  QSignalSpy removed(rows->model(), &QAbstractItemModel::rowsRemoved);
  state.search = "huile";
  state.load();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 1);
  ASSERT_EQ(rows->model()->rowCount(), 1);
  EXPECT_EQ(cell(rows, 0, 1), "Huile");
  EXPECT_EQ(cell(rows, 0, 3), "1");
  // The same search again is a new result as well: its rows are repainted.
  const qsizetype before = changes.count();
  state.load();
  EXPECT_EQ(resets.count(), 0);
  EXPECT_GT(changes.count(), before);
}

// The cells are copied from pixmaps kept per look: after each change the
// list must look exactly as a list drawn afresh for the same state.
TEST_F(ClassicWorkspaceTest, KeptCellsLookAsCellsDrawnAfresh) {
  Json products = Json::array();
  for (int id = 1; id <= 30; ++id)
    products.push_back(product(id, id % 2 ? "Riz parfumé de la vallée en sac de cinq kilos" : "Huile", id % 3 != 0, id));
  state.setAvailable(products);
  state.load();
  auto looks = [this](WindowsClassicWorkspace& shown) {
    // The basket settles its columns over a few posted rounds, and the
    // catalogue's width follows what the basket then needs.
    for (int round = 0; round < 6; ++round) QApplication::processEvents();
    return list(shown)->viewport()->grab().toImage();
  };
  auto afresh = [&] {
    WindowsClassicWorkspace fresh(&state);
    fresh.resize(900, 640);
    fresh.show();
    return looks(fresh);
  };
  WindowsClassicWorkspace workspace(&state);
  workspace.resize(900, 640);
  workspace.show();
  const QImage first = looks(workspace);
  EXPECT_EQ(first, afresh());

  // A unit in the basket changes one badge; a search moves rows to the other
  // ground of the alternating rows; a new price changes every price.
  await(state.add(state.filteredAt(3)));
  const QImage added = looks(workspace);
  EXPECT_NE(added, first);
  EXPECT_EQ(added, afresh());
  state.search = "riz";
  state.load();
  EXPECT_EQ(looks(workspace), afresh());
  state.search.clear();
  state.load();
  EXPECT_EQ(looks(workspace), added);
  state.settings["currency"] = "USD";
  emit state.changed();
  const QImage dollars = looks(workspace);
  EXPECT_NE(dollars, added);
  EXPECT_EQ(dollars, afresh());
  list(workspace)->verticalScrollBar()->setValue(4 * 52 + 17);
  // The basket's line took some of the catalogue's width: the scrolled list
  // keeps the width it had with that line.
  EXPECT_EQ(looks(workspace).size(), dollars.size());
}

// Each search, clear and new catalogue leaves the view on the state's rows.
TEST_F(ClassicWorkspaceTest, TheViewShowsTheSearchRowsAfterEachChange) {
  WindowsClassicWorkspace workspace(&state);
  workspace.resize(1000, 600);
  workspace.show();
  Json catalogue = Json::array();
  for (int id = 1; id <= 60; ++id)
    catalogue.push_back(product(id, (id % 3 ? "Riz " + std::to_string(id) : "Savon " + std::to_string(id)).c_str(), false, 1));
  state.setAvailable(catalogue);
  state.load();
  QTableView* rows = list(workspace);
  QSignalSpy resets(rows->model(), &QAbstractItemModel::modelReset);
  auto shows = [&] {
    if (rows->model()->rowCount() != static_cast<int>(state.filtered.size())) return false;
    for (int row = 0; row < rows->model()->rowCount(); ++row) {
      if (cell(rows, row, 1) != QString::fromStdString(state.filteredAt(static_cast<std::size_t>(row))["name"].get<std::string>()))
        return false;
    }
    // The painted rows read the same model: the first row in view is a row of the result.
    const QModelIndex top = rows->indexAt(QPoint(4, 4));
    return state.filtered.empty() || (top.isValid() && top.row() < static_cast<int>(state.filtered.size()));
  };
  ASSERT_TRUE(shows());
  rows->scrollToBottom();
  for (const char* search : {"savon", "savon 1", "riz", "", "r", "savon 3", "xyz", ""}) {
    state.search = search;
    state.load();
    settle();
    EXPECT_TRUE(shows()) << search;
  }
  EXPECT_EQ(resets.count(), 0);
  // Another catalogue is a reset: none of the old rows stands for it.
  catalogue.erase(0);
  state.setAvailable(catalogue);
  state.load();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_TRUE(shows());
}

TEST_F(ClassicWorkspaceTest, ACompletedSaleIsPrintedOncePerKey) {
  WindowsClassicWorkspace workspace(&state);
  settle();
  const std::size_t historyBefore = service.requestsFor("sale_history").size();
  const Json receipt = {{"session", 77}, {"request_key", "sale-1"}, {"total", 50.0}};
  const int generation = state.generation;
  workspace.desktopCompleted(receipt);
  EXPECT_EQ(state.generation, generation + 1);
  ASSERT_TRUE(state.receipt.has_value());
  settle();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["session"], 77);
  EXPECT_GT(service.requestsFor("sale_history").size(), historyBefore);

  // Looked at again from the tabs, or completed again under the same key.
  workspace.findChild<WindowsSaleToolbar*>()->onSelectReceipt(receipt);
  workspace.desktopCompleted(Json{{"session", 78}, {"request_key", "sale-1"}});
  settle();
  EXPECT_EQ(printed.size(), 1u);
  workspace.desktopCompleted(Json{{"session", 79}, {"request_key", "sale-2"}});
  settle();
  EXPECT_EQ(printed.size(), 2u);
}

TEST_F(ClassicWorkspaceTest, ReceiptsFailureOffersTheReload) {
  answer("sale_history", Json{{"error", "Panne."}}, 500);
  WindowsClassicWorkspace workspace(&state);
  test_support::until([&] { return state.receiptsError.has_value(); });
  ASSERT_TRUE(state.receiptsError.has_value());
  auto* reload = workspace.findChild<QPushButton*>("saleReloadReceipts");
  EXPECT_FALSE(reload->isHidden());
  answer("sale_history", Json{{"sales", Json::array({{{"session", 5}}})}});
  reload->click();
  test_support::until([&] { return !state.receiptsError; });
  EXPECT_FALSE(state.receiptsError.has_value());
  EXPECT_EQ(state.receipts.size(), 1u);
  EXPECT_TRUE(reload->isHidden());
}

TEST_F(ClassicWorkspaceTest, SearchOptionsAreReadAndSaved) {
  await(windows_classic_sale::saveSearchPreferences("12", {true, "advanced", false}));
  WindowsClassicWorkspace workspace(&state);
  test_support::until([&] { return workspace.optionsVisible(); });
  EXPECT_TRUE(workspace.optionsVisible());
  EXPECT_EQ(state.searchMode, "advanced");
  EXPECT_FALSE(state.searchCategories);

  workspace.findChild<QPushButton*>("saleSearchScanner")->click();
  EXPECT_EQ(state.searchMode, "scanner");
  workspace.findChild<QToolButton*>("saleSearchOptionsToggle")->click();
  settle();
  EXPECT_EQ(await(windows_classic_sale::readSearchPreferences("12")),
            (windows_classic_sale::SearchPreferences{false, "scanner", false}));
}

// The catalogue column is narrow: under the program's look every option chip
// shows its whole text, as wide as the style asks for it, and no two chips
// overlap, from a 1000 px window to a wide one.
TEST_F(ClassicWorkspaceTest, SearchOptionChipsShowTheirWholeTextsSideBySideOrWrapped) {
  sale_test::ProgramLook look;
  look.apply(false);
  const char* names[] = {"saleSearchSimple", "saleSearchAdvanced", "saleSearchScanner", "saleSearchCategories",
                         "saleQuickSearch"};
  for (int width : {1000, 1280, 1440, 1920}) {
    SCOPED_TRACE(width);
    await(windows_classic_sale::saveSearchPreferences("12", {true, "simple", true}));
    QWidget window;
    window.setProperty("page", true);
    auto* workspace = new WindowsClassicWorkspace(&state, &window);
    window.resize(width, 720);
    workspace->resize(width, 720);
    window.show();
    auto* options = workspace->findChild<QWidget*>("saleSearchOptions");
    ASSERT_TRUE(test_support::spinUntil([&] { return options->isVisible(); }));
    settle();
    std::vector<QRect> places;
    for (const char* name : names) {
      auto* chip = options->findChild<QPushButton*>(name);
      ASSERT_TRUE(chip->isVisible()) << name;
      EXPECT_EQ(chip->text().toStdString(), chip->property("label").toString().toStdString());
      EXPECT_GE(chip->width(), chip->sizeHint().width()) << name;
      const QRect place(chip->mapTo(options, QPoint(0, 0)), chip->size());
      EXPECT_TRUE(options->rect().contains(place)) << name;
      for (const QRect& other : places) EXPECT_FALSE(place.intersects(other)) << name;
      places.push_back(place);
    }
    // Where there is room the two toggles keep one row, else they stack.
    EXPECT_EQ(places[4].left() > places[3].right(), width == 1920);
    // A chip still answers where it is shown.
    workspace->findChild<QPushButton*>("saleSearchCategories")->click();
    EXPECT_FALSE(state.searchCategories);
    workspace->findChild<QPushButton*>("saleSearchCategories")->click();
    EXPECT_TRUE(state.searchCategories);
  }
}

// In a 1000 px window the basket fits beside the catalogue with no sideways
// scroll bar: every header is whole, no cell is squeezed under its least
// size (the amounts are whole) and no cell runs into the next column; the
// long name is cut with an ellipsis instead.
TEST_F(ClassicWorkspaceTest, TheBasketFitsBesideTheCatalogueWithEveryColumnReadable) {
  sale_test::ProgramLook look;
  look.apply(false);
  auto line = [](int id, const char* name, const char* unit, double price, double quantity) {
    BasketLine l;
    l.unit = Json{{"id", id * 10}, {"name", unit}, {"factor", 12}, {"price", price}, {"usd", price / 130}};
    l.product = Json{{"id", id}, {"name", name}, {"tracked", false}, {"quantity", 0}, {"units", Json::array({l.unit})}};
    l.quantity = quantity;
    return l;
  };
  state.settings = Json{{"currency", "HTG"}, {"rate", 132.5}, {"line_discount_allowed", true}, {"discount_allowed", true}};
  state.lines = {line(1, "Savon de Marseille extra-doux parfum lavande 500 g", "carton de 12", 2415, 3),
                 line(2, "Riz", "sac", 25, 2)};
  state.lines[0].discount = 10;
  state.lines[0].discountType = "percent";
  for (int width : {980, 1000, 1280}) {
    SCOPED_TRACE(width);
    QWidget window;
    window.setProperty("page", true);
    auto* workspace = new WindowsClassicWorkspace(&state, &window);
    window.resize(width, 710);
    workspace->resize(width, 710);
    window.show();
    auto* table = workspace->findChild<CartLines*>("cartLines");
    ASSERT_TRUE(test_support::spinUntil([&] { return table->isVisible() && table->rows().size() == 2; }));
    settle();
    auto* scroll = workspace->findChild<CartPage*>("saleBasket")->findChild<QScrollArea*>();
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(table->mapTo(scroll->viewport(), QPoint(table->width(), 0)).x(), scroll->viewport()->width());

    for (QLabel* header : table->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (header->text().isEmpty()) continue;
      EXPECT_GE(header->width(), header->fontMetrics().horizontalAdvance(header->text())) << header->text().toStdString();
    }
    for (CartLineRow* row : table->rows()) {
      int right = -1;
      for (QWidget* cell : row->cells()) {
        const std::string name = cell->objectName().toStdString();
        EXPECT_GE(cell->width(), cell->minimumSizeHint().width()) << name;
        EXPECT_GT(cell->x(), right) << name;
        right = cell->x() + cell->width() - 1;
      }
      for (int amount : {3, 4}) {
        auto* label = qobject_cast<QLabel*>(row->cells()[amount]);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
      }
    }
  }
}

// From a 1000 px window on, the catalogue's name column holds at least
// twelve characters of a typical name beside the fixed columns, and every
// column fits the list with no sideways scroll, in either look. The basket
// beside it keeps its own fit (checked above).
TEST_F(ClassicWorkspaceTest, TheCatalogueNamesStayReadableFrom1000Wide) {
  sale_test::ProgramLook look;
  // Enough rows for the list's scroll bar.
  const char* names[] = {"Savon de Marseille", "Riz long grain 5 kg", "Huile d’arachide 1 L", "Café moulu 250 g",
                         "Lessive en poudre", "Cahier 96 pages"};
  Json products = Json::array();
  for (int i = 0; i < 30; ++i) products.push_back(product(i + 1, names[i % 6], i % 2 == 0, 12));
  state.setAvailable(products);
  state.load();
  state.settings = Json{{"currency", "HTG"}, {"rate", 132.5}, {"line_discount_allowed", true}, {"discount_allowed", true}};
  for (bool dark : {false, true}) {
    look.apply(dark);
    for (int width : {1000, 1280, 1440}) {
      SCOPED_TRACE(testing::Message() << width << (dark ? " dark" : " light"));
      QWidget window;
      window.setProperty("page", true);
      auto* workspace = new WindowsClassicWorkspace(&state, &window);
      window.resize(width, 710);
      workspace->resize(width, 710);
      window.show();
      QTableView* rows = list(*workspace);
      ASSERT_TRUE(test_support::spinUntil([&] { return rows->isVisible() && rows->model()->rowCount() == 30; }));
      settle();
      int columns = 0;
      for (int c = 0; c < rows->model()->columnCount(); ++c) columns += rows->columnWidth(c);
      EXPECT_LE(columns, rows->viewport()->width());
      // The name is drawn inside a 4 px inset on each side.
      const int room = rows->columnWidth(classic_catalogue::NameColumn) - 8;
      EXPECT_GE(room, 12 * rows->fontMetrics().averageCharWidth());
      EXPECT_GE(room, rows->fontMetrics().horizontalAdvance(QStringLiteral("Riz long gra")));
      auto* scroll = workspace->findChild<CartPage*>("saleBasket")->findChild<QScrollArea*>();
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
      // The basket's header buttons keep their whole texts too.
      for (QPushButton* b : scroll->widget()->findChildren<QPushButton*>("cartClient"))
        EXPECT_GE(b->width(), b->sizeHint().width());
      if (width != 1000) continue;
      // A wide line put in the basket while shown takes back the room the
      // catalogue was given.
      BasketLine wide;
      wide.unit = Json{{"id", 10}, {"name", "carton de 12"}, {"factor", 12}, {"price", 2415}, {"usd", 18.2}};
      wide.product = product(1, "Savon de Marseille extra-doux parfum lavande 500 g", false, 0);
      wide.product["units"] = Json::array({wide.unit});
      wide.quantity = 3;
      wide.discount = 10;
      wide.discountType = "percent";
      BasketLine small;
      small.product = products[1];
      small.unit = products[1]["units"][0];
      small.quantity = 2;
      state.lines = {wide, small};
      emit state.changed();
      auto* table = workspace->findChild<CartLines*>("cartLines");
      ASSERT_TRUE(test_support::spinUntil([&] { return table->rows().size() == 2; }));
      settle();
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
      state.lines.clear();
    }
  }
}

TEST_F(ClassicWorkspaceTest, PayingLocksTheToolbarBarAndProforma) {
  WindowsClassicWorkspace workspace(&state);
  state.receipts = Json::array({{{"session", 1}}, {{"session", 2}}});
  state.setPaying(true);
  emit state.changed();
  for (QAbstractButton* b : workspace.findChild<WindowsSaleToolbar*>()->findChildren<QAbstractButton*>())
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_FALSE(workspace.findChild<QToolButton*>("cashRegisterRefresh")->isEnabled());
  EXPECT_FALSE(workspace.findChild<QToolButton*>("saleActionProforma")->isEnabled());
  EXPECT_FALSE(workspace.findChild<QToolButton*>("saleActionPrint")->isEnabled());
  state.setPaying(false);
  emit state.changed();
  EXPECT_TRUE(workspace.findChild<QToolButton*>("saleActionProforma")->isEnabled());
}

TEST_F(ClassicWorkspaceTest, PullingTheListDownOrRetryingSynchronisesTheCatalogue) {
  WindowsClassicWorkspace workspace(&state);
  workspace.resize(1000, 500);
  workspace.show();
  for (int i = 0; i < 30; ++i) {
    state.available.push_back(product(i + 1, "Article", true, 1));
    state.filtered.push_back(static_cast<std::size_t>(i));
  }
  emit state.changed();
  QTableView* rows = list(workspace);
  QWidget* viewport = rows->viewport();
  auto wheel = [&](int dy) {
    const QPointF at(40, 40);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
  };
  auto drag = [&](int from, int to) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, from), viewport->mapToGlobal(QPointF(40, from)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, to), viewport->mapToGlobal(QPointF(40, to)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
  };
  // The service has no catalogue here: each synchronisation fails, and the
  // list is shown again for the next pull.
  auto finished = [&] {
    ASSERT_TRUE(test_support::spinUntil([&] { return !state.syncing; }));
    state.catalogueError.reset();
    emit state.changed();
  };

  // One notch up at the top is no pull; a second one is.
  wheel(120);
  EXPECT_FALSE(state.syncing);
  wheel(120);
  EXPECT_TRUE(state.syncing);
  finished();
  // Lower down the wheel only scrolls.
  rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
  ASSERT_GT(rows->verticalScrollBar()->value(), 0);
  drag(10, 200);
  EXPECT_FALSE(state.syncing);
  rows->verticalScrollBar()->setValue(0);
  wheel(120);
  wheel(-120);  // a turn back down starts over
  wheel(120);
  EXPECT_FALSE(state.syncing);
  // A drag downwards from the top, long enough.
  drag(10, 40);
  EXPECT_FALSE(state.syncing);
  const std::size_t lines = state.lines.size();
  drag(10, 200);
  EXPECT_TRUE(state.syncing);
  EXPECT_EQ(state.lines.size(), lines);
  finished();
  // Nothing while the basket is paying.
  state.setPaying(true);
  drag(10, 200);
  EXPECT_FALSE(state.syncing);
  state.setPaying(false);

  // The error panel's retry clears the error as the synchronisation starts.
  state.catalogueError = QString("Catalogue indisponible.");
  emit state.changed();
  QPushButton* retry = nullptr;
  ASSERT_TRUE(test_support::spinUntil([&] {
    retry = workspace.findChild<QPushButton*>("errorPanelRetry");
    return retry && retry->isVisible();
  }));
  retry->click();
  EXPECT_TRUE(state.syncing);
  EXPECT_FALSE(state.catalogueError.has_value());
  finished();
}

}  // namespace
