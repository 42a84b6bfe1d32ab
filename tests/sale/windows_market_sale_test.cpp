/*
 * Tests the market catalogue from its rules up to its pixels: first MarketCatalogueState alone,
 * then a shown MarketCatalogue fed by keystrokes, then its MarketProductList. Products go in
 * through setProducts, a search picks the rows that filtered() and the list show, and a scan or
 * tap hands one product to the onInsert coroutine, whose answer decides what becomes of the typed
 * text. state().inserting is true while that coroutine runs, so tests wait for it to fall before
 * reading what an insertion left behind. The list tests compare geometry, repaints and colours.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>

#include <QCoroTimer>
#include <gtest/gtest.h>

#include "app/core/channel.h"
#include "app/sale/sale_dialogs.h"
#include "app/sale/market/market_product_list.h"
#include "app/sale/market/windows_market_sale.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/sale/screen_fixture.h"
#include "tests/support/painted_contrast.h"

namespace {

using test_support::await;

Json catalogue() {
  // The entries are made to collide and to lack things: 111 is the main code of id 1 and a further
  // code of id 3, so it names two products, and id 5 has no main code and an empty string among
  // its further ones.
  return Json::parse(R"([
    {"id": 1, "name": "Café moulu", "category": "Épicerie", "code": "111", "quantity": 5, "price": 250},
    {"id": 2, "name": "Thé vert", "category": "Épicerie", "code": "222", "codes": ["777"], "usd": 2.5},
    {"id": 3, "name": "Jus", "category": "Boissons", "code": "333", "codes": ["111"]},
    {"id": 4, "name": "Lait", "category": "Boissons", "code": "4445556"},
    {"id": 5, "name": "Sel", "category": "", "codes": ["", "999"]}
  ])");
}

std::vector<std::string> names(const MarketCatalogueState& s) {
  std::vector<std::string> out;
  for (std::size_t at : s.filtered()) out.push_back(s.products()[at]["name"]);
  return out;
}

TEST(MarketCatalogueRules, CodesAndFilter) {
  // The main code comes first, then the further ones; empty strings are dropped, so id 5 yields
  // just 999.
  EXPECT_EQ(MarketCatalogueState::codes(catalogue()[1]), (std::vector<QString>{"222", "777"}));
  EXPECT_EQ(MarketCatalogueState::codes(catalogue()[4]), (std::vector<QString>{"999"}));
  EXPECT_TRUE(MarketCatalogueState::codes(Json::object()).empty());
  // One state runs through all the cases, so their order counts: the second e has to bring back
  // the two rows that el removed, and the e after zzz starts from no rows at all. Matching ignores
  // case, accents and outer spaces, and a part of a code is enough: 555 finds 4445556.
  MarketCatalogueState s;
  auto products = std::make_shared<const Json>(catalogue());
  s.setProducts(products, 1);
  // Typed one letter after another, each search narrowing the one before.
  const struct {
    const char* search;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {"Café moulu", "Thé vert", "Jus", "Lait", "Sel"}},
      {"cafe", {"Café moulu"}},
      {" BOISSONS ", {"Jus", "Lait"}},
      {"777", {"Thé vert"}},
      {"555", {"Lait"}},
      {"zzz", {}},
      {"e", {"Café moulu", "Thé vert", "Sel"}},
      {"el", {"Sel"}},
      {"e", {"Café moulu", "Thé vert", "Sel"}},
      {"3", {"Jus"}},
      {"33", {"Jus"}},
  };
  for (const auto& c : cases) {
    s.setSearch(QString::fromUtf8(c.search));
    EXPECT_EQ(names(s), c.expected) << c.search;
  }

  // A new catalogue (its revision grows) is searched and scanned again.
  Json more = catalogue();
  // The search is still 33 from the last case and the new product shares code 333 with Jus, so
  // both must appear without another setSearch.
  more.push_back(Json{{"id", 6}, {"name", "Jus de mangue"}, {"category", "Boissons"}, {"code", "333"}});
  s.setProducts(std::make_shared<const Json>(more), 2);
  EXPECT_EQ(names(s), (std::vector<std::string>{"Jus", "Jus de mangue"}));
}

// Shows the five products with an onInsert steered by two flags: hold keeps an insertion
// unfinished, answer is what it returns. The name is recorded before the wait, so inserted tells
// which insertions began, not which succeeded.
class MarketScan : public ::testing::Test {
 protected:
  void SetUp() override {
    view.state().setProducts(std::make_shared<const Json>(catalogue()));
    // The coroutine reaches this through the stored lambda, not through a copy in its own frame,
    // so onInsert must not be replaced while an insertion is running.
    view.state().onInsert = [this](Json p) -> QCoro::Task<bool> {
      inserted.push_back(p["name"]);
      while (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
      co_return answer;
    };
    view.refresh();
    view.resize(480, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    field = view.searchField();
  }
  // Plays a reader that acts as a keyboard: the characters go in after whatever the field already
  // holds, then Enter. Text left by an earlier scan has to be cleared first, or the two run
  // together.
  void scan(const char* code) {
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
  }
  QString status() const { return view.findChild<QLabel*>("market-status")->text(); }

  MarketCatalogue view;
  QLineEdit* field = nullptr;
  std::vector<std::string> inserted;
  bool hold = false;
  bool answer = true;
};

TEST_F(MarketScan, AScanInsertsTheExactCodeAndKeepsTheFocus) {
  scan("222");
  // inserted grows when the insertion starts, but the field and the status depend on its answer,
  // hence both conditions.
  ASSERT_TRUE(test_support::until([&] { return !view.state().inserting && !inserted.empty(); }));
  EXPECT_EQ(inserted, std::vector<std::string>{"Thé vert"});
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(status(), QString::fromUtf8("Dernier ajout : Thé vert - +1"));
  EXPECT_TRUE(field->hasFocus());

  scan("777");  // a second code of the same product
  ASSERT_TRUE(test_support::until([&] { return inserted.size() == 2; }));
  EXPECT_EQ(inserted.back(), "Thé vert");
}

TEST_F(MarketScan, SharedAndPartialCodesInsertNothing) {
  // A scan inserts when its text is the whole code of exactly one product. 111 belongs to ids 1
  // and 3, and 4445 is only the start of 4445556, so each is turned down with its own message and
  // the text stays.
  scan("111");  // the code of one product and in the other codes of another
  EXPECT_EQ(status(), QString::fromUtf8("Plusieurs articles portent ce code. Choisissez le bon article."));
  EXPECT_EQ(field->text(), "111");
  field->clear();
  view.state().setSearch("");
  scan("4445");  // only a part of the Lait's code: its row is shown, not inserted
  EXPECT_EQ(view.list()->model()->rowCount(), 1);
  EXPECT_EQ(status(), QString::fromUtf8("Aucun article pour ce code ou ce nom."));
  EXPECT_TRUE(inserted.empty());
  EXPECT_EQ(field->text(), "4445");

  // The arrow keys choose the row on purpose: Enter then inserts it.
  QTest::keyClick(field, Qt::Key_Down);
  // With one row left, Down cannot move the highlight, yet it counts as a choice: this Enter
  // inserts what the Enter of the scan did not.
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(test_support::until([&] { return inserted.size() == 1; }));
  EXPECT_EQ(inserted, std::vector<std::string>{"Lait"});
}

TEST_F(MarketScan, ScansDuringASlowInsertionAllArriveInOrder) {
  // The first insertion stays in its waiting loop, so 333 and 999 are read while it runs and have
  // to wait their turn. Had hold been dropped earlier, the scans might not overlap at all.
  hold = true;
  scan("222");
  ASSERT_TRUE(test_support::until([&] { return view.state().inserting; }));
  scan("333");
  scan("999");
  // No Enter follows, so 44 is not a scan; it shows that emptying the field takes away the
  // inserted codes and not what was typed after them.
  QTest::keyClicks(field, "44");  // the cashier goes on typing
  hold = false;
  ASSERT_TRUE(test_support::until([&] { return inserted.size() == 3 && !view.state().inserting; }));
  EXPECT_EQ(inserted, (std::vector<std::string>{"Thé vert", "Jus", "Sel"}));
  EXPECT_EQ(field->text(), "44");  // only the inserted codes left the field
  EXPECT_EQ(status(), QString::fromUtf8("Dernier ajout : Sel - +1"));
}

TEST_F(MarketScan, ScansReadWhileTheUnitSheetIsOpenGoInAfterIt) {
  // Thé vert sells by two units: its insertion asks for one in the sheet.
  view.state().onInsert = [this](Json p) -> QCoro::Task<bool> {
    inserted.push_back(p["name"]);
    if (p["name"] == "Thé vert") {
      // The units are added to a copy, since the catalogue entry has none. An empty optional from
      // the sheet then becomes false, a refused insertion, and a chosen unit becomes true.
      Json product = p;
      product["units"] = Json::array({Json{{"id", 1}, {"name", "Sachet"}, {"factor", 1}, {"price", 10}},
                                      Json{{"id", 2}, {"name", "Boîte"}, {"factor", 20}, {"price", 180}}});
      std::optional<Json> unit = co_await sale_page::unitSheet(&view, product, "base", 1, "HTG", "Thé vert");
      co_return unit.has_value();
    }
    co_return true;
  };
  scan("222");
  QWidget* sheet = nullptr;
  ASSERT_TRUE(test_support::until([&] {
    for (QWidget* w : QApplication::allWidgets())
      if (w->objectName() == "unitSheet" && w->isVisible()) sheet = w;
    return sheet != nullptr;
  }));
  // The reader types into whatever has the focus now: the sheet.
  auto* row = sheet->findChild<QPushButton*>("unitRow1");
  ASSERT_NE(row, nullptr);
  row->setFocus();
  // The codes and their Enter go to a unit button, yet they must be taken as scans and kept:
  // inserted holds one name until the sheet is answered, then Lait and Sel follow in the order
  // read.
  QTest::keyClicks(row, "4445556");
  QTest::keyClick(row, Qt::Key_Return);
  QTest::keyClicks(row, "999");
  QTest::keyClick(row, Qt::Key_Return);
  EXPECT_EQ(inserted, std::vector<std::string>{"Thé vert"});
  EXPECT_TRUE(sheet->isVisible());  // the reader's Enter chose no unit
  row->click();
  ASSERT_TRUE(test_support::until([&] { return inserted.size() == 3 && !view.state().inserting; }));
  EXPECT_EQ(inserted, (std::vector<std::string>{"Thé vert", "Lait", "Sel"}));
  EXPECT_EQ(field->text(), "");
}

TEST_F(MarketScan, RefusedOrDisabledInsertionsKeepTheText) {
  // A false answer means nothing was added, so the code stays in the field and the status shows
  // its idle text instead of naming a last addition.
  answer = false;
  scan("222");
  ASSERT_TRUE(test_support::until([&] { return inserted.size() == 1 && !view.state().inserting; }));
  EXPECT_EQ(field->text(), "222");
  EXPECT_EQ(status(), QString::fromUtf8(MarketCatalogueState::kIdle));

  field->clear();
  view.state().setSearch("");
  // Set once the first insertion has ended. A valid code then does not reach onInsert and the
  // count stays at 1, while an unknown code still gets its message.
  view.state().disabled = true;
  scan("333");
  EXPECT_EQ(inserted.size(), 1u);
  scan("zz");
  EXPECT_EQ(status(), QString::fromUtf8("Aucun article pour ce code ou ce nom."));
}

TEST_F(MarketScan, ArrowsClampAndEscapeClears) {
  // Five products give indexes 0 to 4: Up at 0 stays there, and eight Downs stop at 4 without
  // wrapping round. Typing puts the highlight back to 0, which matters as sel leaves one row and
  // index 4 would point past it.
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(view.state().selectedIndex, 0);
  for (int i = 0; i < 8; ++i) QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(view.state().selectedIndex, 4);
  QTest::keyClicks(field, "sel");
  EXPECT_EQ(view.state().selectedIndex, 0);
  EXPECT_EQ(view.findChild<QLabel*>("market-count")->text(), "1 produits");
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(view.findChild<QLabel*>("market-count")->text(), "5 produits");
}

// Sixty products, half of them in each category.
std::shared_ptr<const Json> sixty() {
  // Multiples of 3 are named Ail and the other ids Riz, 20 and 40 rows. Odd ids are Alpha and even
  // ones Beta, 30 each, so switching category changes the rows but not their number.
  Json list = Json::array();
  for (int id = 1; id <= 60; ++id)
    list.push_back({{"id", id},
                    {"name", std::string(id % 3 ? "Riz " : "Ail ") + std::to_string(id)},
                    {"category", id % 2 ? "Alpha" : "Beta"},
                    {"code", "C" + std::to_string(id)},
                    {"price", id}});
  return std::make_shared<const Json>(std::move(list));
}

// The list places its rows by arithmetic: after any search, highlight and
// width the kept list shows, places, hits and scrolls its rows as a list
// built for them afresh.
TEST(MarketList, AKeptListShowsWhatAFreshListShows) {
  const auto products = sixty();
  // Built, given its products and shown as the workspace does it.
  auto open = [&](MarketCatalogue& view, int width) {
    view.state().setProducts(products, 1);
    view.refresh();
    view.resize(width, 600);
    view.show();
    QApplication::processEvents();
  };
  // kept goes through all the steps while a fresh view is built for each one, so anything left
  // over from an earlier step shows up as a difference.
  MarketCatalogue kept;
  open(kept, 480);
  struct Shown {
    std::vector<int> ids;
    std::vector<QRect> rows;
    std::vector<int> hits;
    int scroll = 0, scrollRange = 0, selected = 0;
    QSize viewport;
  };
  // Pending events are handled first, so that layout and scroll range have settled. indexAt is
  // asked at the centre of each row, also of rows scrolled out of view, so hits must come out as
  // 0, 1, 2 and so on.
  auto shown = [](MarketCatalogue& view) {
    QApplication::processEvents();
    MarketProductList* list = view.list();
    Shown out;
    out.scroll = list->verticalScrollBar()->value();
    out.scrollRange = list->verticalScrollBar()->maximum();
    out.selected = list->selected();
    out.viewport = list->viewport()->size();
    for (int row = 0; row < list->rowCount(); ++row) {
      out.ids.push_back(list->productAt(row)["id"].get<int>());
      out.rows.push_back(list->rowRect(row));
      const QModelIndex hit = list->indexAt(list->rowRect(row).center());
      out.hits.push_back(hit.isValid() ? hit.row() : -1);
    }
    return out;
  };
  // The moves stay within the rows found: 30 among 40 Riz rows, or 59 among 60, which reaches the
  // last one. A search is repeated only after a step without moves, so the kept view starts from
  // the top row as the fresh one does.
  const struct {
    const char* search;
    int moves;
    int width;
  } steps[] = {{"", 0, 480},     {"", 25, 480},    {"riz", 0, 480}, {"riz", 30, 700}, {"ail", 3, 700},
               {"1", 0, 360},    {"zzz", 0, 480},  {"c59", 0, 480}, {"beta", 12, 480}, {"", 59, 420}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.search) + " " + std::to_string(step.moves) + " " + std::to_string(step.width));
    kept.resize(step.width, 600);
    kept.state().setSearch(QString::fromUtf8(step.search));
    for (int i = 0; i < step.moves; ++i) kept.state().move(1);
    MarketCatalogue fresh;
    open(fresh, step.width);
    fresh.state().setSearch(QString::fromUtf8(step.search));
    for (int i = 0; i < step.moves; ++i) fresh.state().move(1);
    const Shown now = shown(kept), anew = shown(fresh);
    EXPECT_EQ(now.ids, anew.ids);
    // Without rows there is no highlight or rectangle to compare, and the label takes the place of
    // the list. The next step, c59, checks that the list comes back.
    if (anew.ids.empty()) {
      EXPECT_TRUE(kept.findChild<QLabel*>("market-empty")->isVisible());
      continue;
    }
    EXPECT_EQ(now.rows, anew.rows);
    EXPECT_EQ(now.hits, anew.hits);
    EXPECT_EQ(now.scroll, anew.scroll);
    EXPECT_EQ(now.scrollRange, anew.scrollRange);
    EXPECT_EQ(now.selected, anew.selected);
    EXPECT_EQ(now.viewport, anew.viewport);
    for (std::size_t row = 0; row < now.hits.size(); ++row) EXPECT_EQ(now.hits[row], static_cast<int>(row));
    // The highlighted row is in view, and rows fill the width one under another.
    MarketProductList* list = kept.list();
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->viewport()->rect().contains(list->rowRect(list->selected())));
    EXPECT_EQ(list->rowRect(0).size(), QSize(list->viewport()->width(), MarketProductList::kRowHeight));
    // Scrolled to its end, the last row is the one under its place.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    const int last = list->rowCount() - 1;
    EXPECT_TRUE(list->viewport()->rect().contains(list->rowRect(last)));
    EXPECT_EQ(list->rowRect(list->verticalScrollBar()->value()).top(), 0);  // the top row whole
    EXPECT_EQ(list->indexAt(list->rowRect(last).center()).row(), last);
    // Puts the scroll back where the highlight had left it, so the next step starts from the
    // list's own position and not from the end forced above.
    list->verticalScrollBar()->setValue(now.scroll);
  }
}

// A search that keeps the number of rows changes every row in view: they
// are all repainted, wherever the list stands.
TEST(MarketList, ANewSearchRepaintsEveryRowInView) {
  MarketCatalogue view;
  view.state().setProducts(sixty(), 1);
  view.refresh();
  view.resize(480, 500);
  view.show();
  view.state().setSearch("alpha");
  QApplication::processEvents();
  MarketProductList* list = view.list();
  ASSERT_EQ(list->rowCount(), 30);
  // Adds up the regions of the viewport's paint events. Returning false lets each event go on, so
  // the list still paints itself.
  struct PaintedRegion : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
      return false;
    }
  } painted;
  list->viewport()->installEventFilter(&painted);
  // alpha is already on screen, so beta comes first and each search is a real change. Both find 30
  // rows: a list that compared only row counts would see nothing to repaint.
  for (const char* search : {"beta", "alpha"}) {
    painted.region = QRegion();
    view.state().setSearch(search);
    ASSERT_EQ(list->rowCount(), 30);
    ASSERT_TRUE(test_support::until([&] {
      QApplication::processEvents();
      return !painted.region.isEmpty();
    }));
    EXPECT_TRUE(painted.region.contains(list->viewport()->rect())) << search;
  }
}

// A tap inserts the product under it, the list scrolled or not.
TEST(MarketList, ATapInsertsTheRowUnderIt) {
  MarketCatalogue view;
  view.state().setProducts(sixty(), 1);
  std::vector<int> inserted;
  view.state().onInsert = [&](Json p) -> QCoro::Task<bool> {
    inserted.push_back(p["id"].get<int>());
    co_return true;
  };
  view.refresh();
  view.resize(480, 500);
  view.show();
  view.state().setSearch("riz");
  QApplication::processEvents();
  MarketProductList* list = view.list();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
  ASSERT_TRUE(test_support::until([&] { return inserted.size() == 1 && !view.state().inserting; }));
  EXPECT_EQ(inserted.back(), 2);  // "Riz 1", "Riz 2", ...
  // The riz rows skip the multiples of 3 (ids 1, 2, 4, 5...), so row 10, now at the top, is id 16.
  // The point 100 pixels down lies 100 / kRowHeight whole rows below it.
  list->verticalScrollBar()->setValue(10);  // the list scrolls by rows
  QApplication::processEvents();
  const QModelIndex under = list->indexAt(QPoint(40, 100));
  ASSERT_TRUE(under.isValid());
  const int expected = list->productAt(under.row())["id"].get<int>();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, 100));
  ASSERT_TRUE(test_support::until([&] { return inserted.size() == 2 && !view.state().inserting; }));
  EXPECT_EQ(inserted.back(), expected);
  EXPECT_EQ(under.row(), 10 + 100 / MarketProductList::kRowHeight);
}

// The rows and the status line are painted in the appearance in use: a page
// opened in dark and a page kept open while the cashier picks dark alike, and
// back in light the rows have their own colours again.
TEST(MarketList, RowsAndStatusTakeTheAppearanceInUse) {
  // Mode, palette and messenger are shared by the whole process, so the first two are saved here
  // and put back at the end. none is a local object and must be out of the channel before the test
  // returns.
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  auto& controller = WindowsThemeController::instance();
  const auto before = controller.mode();
  const QPalette palette = QApplication::palette();
  using Mode = WindowsThemeController::Mode;
  auto choose = [&](Mode mode) {
    controller.select(mode);
    // The theme is read after select; the other order would apply the palette of the previous
    // mode.
    QApplication::setPalette(windows_desktop_style::palette(controller.theme()));
  };
  auto open = [](MarketCatalogue& view) {
    view.state().setProducts(sixty(), 1);
    view.refresh();
    view.resize(480, 500);
    view.show();
  };
  // Row 0 is highlighted, 1 and 2 are the two alternating rows.
  auto backgrounds = [](MarketCatalogue& view) {
    QApplication::processEvents();
    MarketProductList* list = view.list();
    const QImage image = list->viewport()->grab().toImage();
    std::vector<QColor> out;
    // Three pixels from the right edge lies beyond the price, whose area in expectDark ends about
    // 14 pixels from that edge, so the sample is plain background.
    for (int row = 0; row < 3; ++row) out.push_back(image.pixelColor(list->rowRect(row).right() - 3, list->rowRect(row).center().y()));
    return out;
  };
  auto expectDark = [&](MarketCatalogue& view) {
    const std::vector<QColor> grounds = backgrounds(view);
    MarketProductList* list = view.list();
    const QImage image = list->viewport()->grab().toImage();
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      const QColor ground = grounds[static_cast<std::size_t>(row)];
      EXPECT_LT(test_support::luminance(ground), 0.1) << ground.name().toStdString();
      const QRect r = list->rowRect(row);
      // The name, the code and stock under it, the price on the right.
      for (QRect text : {QRect(60, r.top() + 12, 120, 20), QRect(60, r.top() + 34, 120, 18),
                         QRect(r.right() - 110, r.top() + 20, 96, 26)})
        EXPECT_GE(test_support::strongestContrast(image, text, ground), 4.5);
    }
    // "Lecteur USB / Bluetooth ou clavier" under its top rule, on the panel.
    auto* status = view.findChild<QLabel*>("market-status");
    ASSERT_EQ(status->text(), QString::fromUtf8(MarketCatalogueState::kIdle));
    const QImage line = status->grab().toImage();
    // The top 3 pixels are cut off, so that the rule drawn there cannot pass for text with enough
    // contrast.
    EXPECT_GE(test_support::strongestContrast(line, line.rect().adjusted(0, 3, 0, 0), desktop_ui::desktopSurface(status)),
              4.5);
  };
  const std::vector<QColor> light = {QColor(0xdb, 0xea, 0xfe), QColor(0xf8, 0xfa, 0xfc), QColor(0xff, 0xff, 0xff)};
  {
    SCOPED_TRACE("opened in dark");
    choose(Mode::Dark);
    MarketCatalogue view;
    open(view);
    expectDark(view);
  }
  {
    SCOPED_TRACE("kept open");
    choose(Mode::Light);
    // This view lives through both switches: rows that kept the colours they were built with would
    // fail in dark, and dark colours left behind would fail in the last comparison.
    MarketCatalogue view;
    open(view);
    EXPECT_EQ(backgrounds(view), light);
    choose(Mode::Dark);
    expectDark(view);
    choose(Mode::Light);
    EXPECT_EQ(backgrounds(view), light);
  }
  controller.select(before);
  QApplication::setPalette(palette);
  channel::setMessenger(nullptr);
}

}  // namespace
