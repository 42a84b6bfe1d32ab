/*
 * Checks the product catalogue from its rules up to the painted grid: columns, categories and
 * prices, picture requests, filtering and sorting, card placement, taps, and the row of category
 * chips. An input carries a shared list, the indexes of the products to show and a revision, while
 * the category and sort are set on the view's state and take effect at the next setInput. Pictures
 * are answered by a fake that records each request, so the tests can count them. Much of the work
 * finishes through the event loop, so the tests wait or process events before they read results.
 */
#include <QApplication>
#include <QCoroTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "app/sale/image/windows_image_catalogue.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/sale/screen_fixture.h"
#include "tests/support/test_images.h"

namespace {

using test_support::await;

// By default the product has one unit at 25. Passing an empty array makes a product without a
// unit, which has a price of 0 and ignores taps.
Json product(int id, const char* name, const char* category, Json units = Json::array({Json{{"id", 1}, {"price", 25}}}),
             int revision = 1) {
  return Json{{"id", id}, {"name", name}, {"category", category}, {"units", units}, {"revision", revision}, {"quantity", 4}};
}

TEST(ImageCatalogueRules, ColumnsChipsAndPrices) {
  // These values fit one column per full 180 pixels, held between 2 and 6: 359 gives 1, raised to
  // 2; 540 gives 3; 1500 gives 8, lowered to 6.
  const struct {
    int width;
    int columns;
  } widths[] = {{200, 2}, {359, 2}, {360, 2}, {540, 3}, {900, 5}, {1080, 6}, {1500, 6}};
  for (const auto& w : widths) EXPECT_EQ(ImageCatalogueState::columns(w.width), w.columns) << w.width;

  const Json available = Json::array({product(1, "a", "Épices"), product(2, "b", "epices"), product(3, "c", ""),
                                      product(4, "d", "Boissons"), product(5, "e", "Épices"), Json{{"id", 6}}});
  // The repeated category appears once, and the empty and absent ones give no entry. "Épices" and
  // "epices" remain two categories, yet both sort after "Boissons", so the accent does not affect
  // the place in the list.
  EXPECT_EQ(ImageCatalogueState::categories(available),
            (std::vector<QString>{"Boissons", QString::fromUtf8("Épices"), "epices"}));

  // The base price is 0, so the card price comes from the dollar price: 2 x 130 = 260 in base
  // currency, and 2 when shown in dollars.
  const Json units = Json::array({Json{{"id", 1}, {"price", 0}, {"usd", 2}}});
  EXPECT_DOUBLE_EQ(ImageCatalogueState::cardPrice(product(1, "a", "", units), "base", 130), 260);
  EXPECT_DOUBLE_EQ(ImageCatalogueState::cardPrice(product(1, "a", "", units), "usd", 130), 2);
  EXPECT_DOUBLE_EQ(ImageCatalogueState::cardPrice(product(1, "a", "", Json::array()), "base", 130), 0);
}

class ImageCatalogueTest : public cache_test::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    business_api::handoffs().productImages = [this](std::string, std::string, business_api::Send, bool, Json productId,
                                                    Json revision) -> QCoro::Task<Json> {
      // Each request is noted as id:revision, so product 7 at revision 1 gives "7:1".
      asked.push_back(productId.dump() + ":" + revision.dump());
      Json image = Json{{"data", test_support::pngBytes(12).toBase64().toStdString()}};
      co_return Json{{"images", Json::array({image})}};
    };
  }
  std::vector<std::string> asked;
};

TEST_F(ImageCatalogueTest, APictureIsAskedOncePerRevision) {
  ImageCatalogueState state(api);
  auto first = state.picture(product(7, "Riz", ""));
  // Asked again before the first answer is in, the state hands back the same entry and does not
  // start a second request.
  EXPECT_EQ(state.picture(product(7, "Riz", "")), first);
  ASSERT_TRUE(test_support::until([&] { return first->finished; }));
  EXPECT_FALSE(first->image.isNull());
  state.picture(product(7, "Riz", ""));
  // A higher revision counts as another picture, so this call does start a request. The repeated
  // call above, made once the picture was loaded, does not.
  auto newer = state.picture(product(7, "Riz", "", Json::array(), 2));
  ASSERT_TRUE(test_support::until([&] { return newer->finished; }));
  EXPECT_EQ(asked, (std::vector<std::string>{"7:1", "7:2"}));
}

TEST_F(ImageCatalogueTest, ThePaintedGridAsksOnlyForItsCardsAndShowsTheChosenCategory) {
  ImageCatalogue view(api);
  view.resize(760, 600);
  view.show();
  ImageCatalogueInput input;
  input.available = std::make_shared<const Json>(
      Json::array({product(1, "Riz", "Épicerie"), product(2, "Jus", "Boissons"), product(3, "Pain", "Épicerie")}));
  // Positions in the available list, not product ids.
  input.products = {0, 1, 2};
  input.label = "HTG";
  view.setInput(input);
  EXPECT_EQ(view.grid()->model()->rowCount(), 3);
  EXPECT_EQ(view.grid()->columnCount(), 4);
  // Three cards fit in the first row of four columns, so all of them are painted and each asks for
  // its picture.
  ASSERT_TRUE(test_support::until([&] { return asked.size() == 3; }));

  // Category and sort live in the state, and the grid follows them when setInput is called again.
  view.state().category = QString::fromUtf8("Épicerie");
  view.state().sort = "name_asc";
  view.setInput(input);
  ASSERT_EQ(view.grid()->model()->rowCount(), 2);
  // Of the two products left, Pain sorts before Riz, so product 3 comes first.
  EXPECT_EQ(view.grid()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "image-product-3");  // Pain
  test_support::spin(std::chrono::milliseconds(50));
  EXPECT_EQ(asked.size(), 3u);  // repainting asks nothing again

  // A category gone from the available products keeps filtering.
  view.state().category = "Disparue";
  view.setInput(input);
  EXPECT_TRUE(view.findChild<QWidget*>("image-catalogue-empty")->isVisible());

  // The same list at a new revision: its chips and cards are made again.
  auto chips = [&] {
    std::vector<QString> values;
    for (auto* chip : view.findChildren<QPushButton*>("image-category-chip")) values.push_back(chip->property("value").toString());
    return values;
  };
  // The empty value comes first and stands for no filter. "Disparue" has no chip here although it
  // is the current category, because chips come from the products.
  EXPECT_EQ(chips(), (std::vector<QString>{"", "Boissons", QString::fromUtf8("Épicerie")}));
  // The input points to a const list, so the list is copied, extended and handed over as a new one
  // along with a new revision.
  Json grown = *input.available;
  grown.push_back(product(4, "Savon", "Disparue"));
  input.available = std::make_shared<const Json>(grown);
  input.revision = 2;
  input.products = {0, 1, 2, 3};
  view.setInput(input);
  EXPECT_EQ(chips(), (std::vector<QString>{"", "Boissons", "Disparue", QString::fromUtf8("Épicerie")}));
  // The category is still "Disparue", so the new product is the only one that passes the filter.
  ASSERT_EQ(view.grid()->model()->rowCount(), 1);
  EXPECT_EQ(view.grid()->productAt(0)["name"], "Savon");
}

// A keystroke, a chip, a sort and a cleared search over the same list tell
// the grid which cards left or came, and the cards are the expected ones.
TEST_F(ImageCatalogueTest, SearchChipAndSortLeaveTheGridOnTheRightCards) {
  ImageCatalogue view(api);
  view.resize(760, 600);
  view.show();
  const char* const names[] = {"Riz", "Jus", "Pain", "Zeste", "Ail", "Miel", "Riz", "Thé"};
  Json list = Json::array();
  // Odd ids go to A and even ids to B. "Riz" is used by both 1 and 7, which gives the name sorts a
  // tie to settle.
  for (int id = 1; id <= 8; ++id) list.push_back(product(id, names[id - 1], id % 2 ? "A" : "B"));
  ImageCatalogueInput input;
  input.available = std::make_shared<const Json>(list);
  input.products = {0, 1, 2, 3, 4, 5, 6, 7};
  view.setInput(input);
  // The spy is created after the first setInput, so that the initial loading of the list is not
  // counted.
  QSignalSpy resets(view.grid()->model(), &QAbstractItemModel::modelReset);
  auto cards = [&] {
    std::vector<int> out;
    for (int row = 0; row < view.grid()->model()->rowCount(); ++row) out.push_back(view.grid()->productAt(row)["id"].get<int>());
    return out;
  };
  // "newest" puts the highest id first. For equal names the order stays 1 then 7 in both
  // directions: name_desc over ids 1, 3, 5, 7 and 8 gives 8, 1, 7, 3, 5, not the exact reverse of
  // name_asc.
  const struct {
    std::vector<std::size_t> searched;
    const char* category;
    const char* sort;
    std::vector<int> expected;
  } steps[] = {
      {{0, 2, 4, 6}, "", "newest", {7, 5, 3, 1}},
      {{0, 2, 4, 6, 7}, "", "newest", {8, 7, 5, 3, 1}},
      {{0, 2, 4, 6, 7}, "", "name_asc", {5, 3, 1, 7, 8}},
      {{0, 2, 4, 6, 7}, "", "name_desc", {8, 1, 7, 3, 5}},
      {{0, 1, 2, 3, 4, 5, 6, 7}, "B", "name_desc", {4, 8, 6, 2}},
      {{0, 1, 2, 3, 4, 5, 6, 7}, "", "name_asc", {5, 2, 6, 3, 1, 7, 8, 4}},
      {{1}, "", "name_asc", {2}},
      {{0, 1, 2, 3, 4, 5, 6, 7}, "A", "newest", {7, 5, 3, 1}},
  };
  for (const auto& step : steps) {
    input.products = step.searched;
    view.state().category = QString::fromUtf8(step.category);
    view.state().sort = step.sort;
    view.setInput(input);
    QApplication::processEvents();
    EXPECT_EQ(cards(), step.expected) << step.category << " " << step.sort;
    // The first card must be in view after each step, so a shorter list may not leave the grid
    // scrolled past its cards.
    EXPECT_TRUE(view.grid()->cardRect(0).intersects(view.grid()->viewport()->rect()));
  }
  // A reset would make the grid drop everything it knows about its rows, so none may occur while
  // the list itself is unchanged.
  EXPECT_EQ(resets.count(), 0);
  // The cards run in rows of the grid's columns, one cell apart.
  view.state().category.clear();
  input.products = {0, 1, 2, 3, 4, 5, 6, 7};
  view.setInput(input);
  QApplication::processEvents();
  ASSERT_EQ(view.grid()->model()->rowCount(), 8);
  const QRect first = view.grid()->cardRect(0);
  bool wrapped = false;
  for (int row = 1; row < 8; ++row) {
    const QRect before = view.grid()->cardRect(row - 1), card = view.grid()->cardRect(row);
    EXPECT_EQ(card.size(), first.size()) << row;
    // A card either shares the top of the one before and lies to its right, or starts a new row
    // lower down, aligned with the very first card.
    if (card.top() == before.top()) {
      EXPECT_GT(card.left(), before.right()) << row;
    } else {
      wrapped = true;
      EXPECT_GT(card.top(), before.bottom()) << row;
      EXPECT_EQ(card.left(), first.left()) << row;
    }
  }
  // Without this, eight cards on one single row would pass the loop and leave the wrapping
  // unchecked.
  EXPECT_TRUE(wrapped);
}

// The grid places its cards by arithmetic: after any change the kept grid
// shows, places, hits and scrolls its cards as a grid built for it afresh.
TEST_F(ImageCatalogueTest, AKeptGridShowsWhatAFreshGridShows) {
  Json list = Json::array();
  // Only two names for 40 products, so the name sorts are full of ties that the kept and fresh
  // grids must settle alike.
  for (int id = 1; id <= 40; ++id) list.push_back(product(id, id % 3 ? "Riz" : "Ail", id % 2 ? "A" : "B"));
  ImageCatalogueInput input;
  input.available = std::make_shared<const Json>(list);
  for (std::size_t i = 0; i < 40; ++i) input.products.push_back(i);
  // This view lives through all the steps and carries over whatever the previous ones left, while
  // a fresh one is built inside the loop for comparison.
  ImageCatalogue kept(api);
  kept.resize(760, 600);
  kept.show();
  kept.setInput(input);
  struct Shown {
    std::vector<int> ids;
    std::vector<QRect> cards;
    // The row found under the centre of each card, or -1 where the grid finds none.
    std::vector<int> hits;
    int scrollRange = 0;
  };
  auto shown = [](ImageCatalogue& view) {
    // Pending layout work must run first, or the rectangles and scroll range could be those of the
    // previous size.
    QApplication::processEvents();
    ImageProductGrid* grid = view.grid();
    Shown out;
    out.scrollRange = grid->verticalScrollBar()->maximum();
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      out.ids.push_back(grid->productAt(row)["id"].get<int>());
      out.cards.push_back(grid->cardRect(row));
      const QModelIndex hit = grid->indexAt(grid->cardRect(row).center());
      out.hits.push_back(hit.isValid() ? hit.row() : -1);
    }
    return out;
  };
  const struct {
    std::vector<std::size_t> searched;
    const char* category;
    const char* sort;
    int width;
  } steps[] = {
      {{}, "", "newest", 760},           {{0, 3, 5, 9, 12, 30}, "", "newest", 760},
      {{}, "B", "name_asc", 760},        {{}, "", "name_desc", 1100},
      {{1}, "", "newest", 1100},         {{}, "A", "newest", 420},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.category) + " " + step.sort + " " + std::to_string(step.width));
    input.products = step.searched;
    // An empty selection in the table is shorthand for all 40 products. {1} is the second product
    // alone, which takes the grid from a full list down to one card.
    if (input.products.empty())
      for (std::size_t i = 0; i < 40; ++i) input.products.push_back(i);
    kept.resize(step.width, 600);
    kept.state().category = QString::fromUtf8(step.category);
    kept.state().sort = step.sort;
    kept.setInput(input);
    ImageCatalogue fresh(api);
    fresh.resize(step.width, 600);
    fresh.show();
    fresh.state().category = kept.state().category;
    fresh.state().sort = step.sort;
    fresh.setInput(input);
    // Both laid out (a chip row settling resizes the grid once more).
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const Shown now = shown(kept), anew = shown(fresh);
    EXPECT_EQ(now.ids, anew.ids);
    EXPECT_EQ(now.cards, anew.cards);
    EXPECT_EQ(now.hits, anew.hits);
    EXPECT_EQ(now.scrollRange, anew.scrollRange);
    EXPECT_EQ(kept.grid()->viewport()->size(), fresh.grid()->viewport()->size());
    // Matching the fresh grid is not enough, as both could be wrong in the same way, so each
    // card's centre must also lead back to its own row.
    for (std::size_t row = 0; row < now.hits.size(); ++row) EXPECT_EQ(now.hits[row], static_cast<int>(row));
    // Scrolled down, the card under a point is still the one drawn there.
    ImageProductGrid* grid = kept.grid();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    const int last = grid->model()->rowCount() - 1;
    EXPECT_TRUE(grid->cardRect(last).intersects(grid->viewport()->rect()));
    EXPECT_EQ(grid->indexAt(grid->cardRect(last).center()).row(), last);
    // Card rectangles move with the scroll position, so the kept grid goes back to the top before
    // the next step compares it with a fresh one.
    grid->verticalScrollBar()->setValue(0);
  }
}

TEST_F(ImageCatalogueTest, AHiddenGridLetsGoOfAListReplacedInPlace) {
  // The sale page replaces its list in place and says so by the revision.
  Json list = Json::array({product(1, "Riz", "A"), product(2, "Jus", "A"), product(3, "Pain", "A")});
  ImageCatalogue view(api);
  view.resize(760, 600);
  view.show();
  ImageCatalogueInput input;
  // This form of shared_ptr points to list without owning it. The list is declared before the view
  // and so outlives it.
  input.available = std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &list);
  input.products = {0, 1, 2};
  view.setInput(input);
  // Marks a card of the old list as chosen, so that the light's tick has something to look for
  // once the list is emptied.
  view.state().chosenId = "1";
  ASSERT_EQ(view.grid()->model()->rowCount(), 3);

  // A refused synchronisation empties it: the message shows, and the light's
  // next tick finds no card of the old list.
  list = Json::array();
  input.revision = 1;
  // The indexes must go along with the products: 0, 1 and 2 would point past the end of the
  // emptied list.
  input.products.clear();
  input.message = QStringLiteral("Accès refusé");
  view.setInput(input);
  EXPECT_TRUE(view.findChild<QWidget*>("image-catalogue-message")->isVisible());
  EXPECT_EQ(view.grid()->model()->rowCount(), 0);
  // There is no expectation after this: the tick itself must run without reaching for product 1,
  // which no longer exists.
  Q_EMIT view.state().lightTick();
}

TEST_F(ImageCatalogueTest, SelectionsRunInOrderAndOnlyAnAdditionLightsTheCard) {
  ImageCatalogueState state(api);
  std::vector<std::string> order;
  // Answers are taken from the front in the order the selections finish: the first is refused, the
  // next two are accepted.
  std::vector<bool> answers = {false, true, true};
  state.onSelect = [&](Json p) -> QCoro::Task<bool> {
    const std::string id = ImageCatalogueState::idText(p);
    order.push_back("start " + id);
    // The first selection is the slow one, 60 ms against 5. If the two ran side by side, "end 2"
    // would come before "end 1".
    co_await QCoro::sleepFor(std::chrono::milliseconds(id == "1" ? 60 : 5));
    order.push_back("end " + id);
    const bool answer = answers.front();
    answers.erase(answers.begin());
    co_return answer;
  };
  // Both are started before either is awaited, so the second has to queue behind the first.
  auto a = state.select(product(1, "Riz", ""));
  auto b = state.select(product(2, "Jus", ""));
  await(std::move(a));
  EXPECT_FALSE(state.chosenId.has_value());  // refused: left unlit
  await(std::move(b));
  EXPECT_EQ(order, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2"}));
  EXPECT_EQ(state.chosenId, "2");
  ASSERT_TRUE(state.lightProgress().has_value());
  EXPECT_EQ(state.light()->duration(), 4000);

  // Reduced animations: lit without the light.
  state.light()->stop();
  // The setting is static and shared by every state in the process, so it is put back right after
  // the selection.
  ImageCatalogueState::setReducedAnimations(true);
  await(state.select(product(3, "Pain", "")));
  ImageCatalogueState::setReducedAnimations(false);
  EXPECT_EQ(state.chosenId, "3");
  EXPECT_FALSE(state.lightProgress().has_value());

  // A failing workspace completes the turn: the next tap still runs.
  state.onSelect = [](Json) -> QCoro::Task<bool> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine: the exception is then kept in the task
    // and thrown when awaited, not at the call.
    co_return false;
  };
  // The caller sees the error, but the turn must still be released, or the next selection would
  // wait forever.
  EXPECT_THROW(await(state.select(product(4, "Sel", ""))), std::runtime_error);
  state.onSelect = [](Json) -> QCoro::Task<bool> { co_return true; };
  await(state.select(product(5, "Thé", "")));
  EXPECT_EQ(state.chosenId, "5");

  // Locked: nothing is asked.
  state.locked = true;
  bool asked = false;
  state.onSelect = [&](Json) -> QCoro::Task<bool> {
    asked = true;
    co_return true;
  };
  await(state.select(product(6, "Lait", "")));
  EXPECT_FALSE(asked);
}

TEST_F(ImageCatalogueTest, TapsAddAndTheMinusButtonRemoves) {
  ImageCatalogue view(api);
  view.resize(760, 600);
  view.show();
  ImageCatalogueInput input;
  // The second product has no unit: tapping its card must add nothing, while its minus button must
  // still work.
  input.available = std::make_shared<const Json>(Json::array({product(2, "Jus", "B"), product(1, "Vide", "B", Json::array())}));
  input.products = {0, 1};
  view.setInput(input);
  std::vector<std::string> added, removed;
  view.state().onSelect = [&](Json p) -> QCoro::Task<bool> {
    added.push_back(ImageCatalogueState::idText(p));
    co_return true;
  };
  view.state().onRemove = [&](Json p) { removed.push_back(ImageCatalogueState::idText(p)); };
  auto* viewport = view.grid()->viewport();
  const QRect first = view.grid()->cardRect(0), second = view.grid()->cardRect(1);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, first.center());
  QTest::mouseClick(viewport, Qt::LeftButton, {}, second.center());  // no unit: ignored
  QTest::mouseClick(viewport, Qt::LeftButton, {}, ImageProductGrid::minusRect(second).center());
  // Selections run as coroutines, so the addition may only be recorded once the event loop has
  // run.
  ASSERT_TRUE(test_support::until([&] { return !added.empty(); }));
  EXPECT_EQ(added, std::vector<std::string>{"2"});
  EXPECT_EQ(removed, std::vector<std::string>{"1"});

  input.locked = true;
  view.setInput(input);
  // The lock arrives through the input this time. The count stays at 1, so the minus button is
  // ignored while locked.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, ImageProductGrid::minusRect(first).center());
  EXPECT_EQ(removed.size(), 1u);
}

// The application's own look (style sheet, font) is what squeezes buttons:
// the chips are checked under it, in panels narrower than their row.
TEST_F(ImageCatalogueTest, ChipsKeepTheirWholeNameAndTheRowScrollsSideways) {
  // Saves the application's look when constructed and puts it back when destroyed, which also
  // happens if an ASSERT leaves the test early. Later tests would otherwise run under this theme.
  struct AppLook {
    QString style = QApplication::style()->name();
    QFont font = QApplication::font();
    QPalette palette = QApplication::palette();
    QString sheet = qApp->styleSheet();
    ~AppLook() {
      QApplication::setStyle(style);
      QApplication::setFont(font);
      QApplication::setPalette(palette);
      qApp->setStyleSheet(sheet);
    }
  } restored;
  // Declared after the saved look, so the theme is destroyed before the old look returns.
  WindowsThemeController theme;
  theme.attachApplication(false);

  for (const int width : {650, 420}) {
    // The panel is made anew for each width and owns the layout and the view, which go away with
    // it.
    QWidget panel;
    auto* layout = new QHBoxLayout(&panel);
    auto* view = new ImageCatalogue(api);
    layout->addWidget(view);
    panel.resize(width, 500);
    panel.show();
    ImageCatalogueInput input;
    input.available = std::make_shared<const Json>(
        Json::array({product(1, "Eau", "Boissons"), product(2, "Riz", "Épicerie"), product(3, "Savon", "Hygiène"),
                     product(4, "Seau", "Maison"), product(5, "Cahier", "Papeterie")}));
    input.products = {0, 1, 2, 3, 4};
    view->setInput(input);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QApplication::processEvents();

    const auto chips = view->findChildren<QPushButton*>("image-category-chip");
    // Five categories plus the chip for no filter.
    ASSERT_EQ(chips.size(), 6);
    for (QPushButton* chip : chips) {
      // The width needed is the text, 12 pixels of padding on each side and the border on each
      // side. A text of 50 pixels needs 50 + 24 + 2 = 76, or 78 on the selected chip with its
      // thicker border.
      const int border = chip->property("selected").toBool() ? 2 : 1;
      const int needed = QFontMetrics(chip->font()).horizontalAdvance(chip->text()) + 2 * 12 + 2 * border;
      EXPECT_GE(chip->width(), needed) << width << " " << chip->text().toStdString();
    }
    // Whatever does not fit is reached by the wheel, up to the last chip.
    auto* strip = view->findChild<QScrollArea*>("image-category-chips");
    QScrollBar* bar = strip->horizontalScrollBar();
    if (width == 420) {
      ASSERT_GT(bar->maximum(), 0);
      // The cap of 20 turns lets the test fail on the check below instead of looping forever if
      // the wheel has no effect.
      for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i) {
        const QPoint at = strip->viewport()->rect().center();
        // The wheel turns vertically by one notch, with no horizontal part, so the strip itself
        // has to turn it into a sideways move.
        QWheelEvent wheel(at, strip->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(strip->viewport(), &wheel);
      }
      EXPECT_EQ(bar->value(), bar->maximum());
      // The chip's position is translated into viewport coordinates, which take the scrolling into
      // account. The whole chip has to be inside, not just its edge.
      const QRect last(chips.back()->mapTo(strip->viewport(), QPoint()), chips.back()->size());
      EXPECT_TRUE(strip->viewport()->rect().contains(last)) << last.x() << "," << last.y() << " " << last.width() << "x" << last.height() << " in " << strip->viewport()->width() << "x" << strip->viewport()->height();
    }
  }
}

}  // namespace
