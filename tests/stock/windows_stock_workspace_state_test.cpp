// The stock table's rules without widgets: alerts, kinds, filters, orders,
// pages, counters, row contents, thumbnails and what the actions hand over.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QImage>

#include "app/core/app_clock.h"
#include "app/stock/windows_stock_workspace_state.h"
#include "tests/support/await.h"

namespace {

using test_support::await;
using test_support::until;
using State = WindowsStockWorkspaceState;

// A healthy tracked product: 10 in stock against a limit of 2 and no expiration, so a test sees an
// alert only where extra brings one. update() overwrites top-level keys, and a null in extra is
// stored as null. It does not remove the key, so tests that need a key absent must erase it
// afterwards.
Json row(int id, Json extra = Json::object()) {
  Json p = {{"id", id}, {"name", "P" + std::to_string(id)}, {"revision", 1}, {"tracked", true},
            {"quantity", 10}, {"limit", 2}, {"price", 50.0}};
  p.update(extra);
  return p;
}

std::shared_ptr<const Json> list(Json products) { return std::make_shared<const Json>(std::move(products)); }

// The state answers with positions in products(), not with product ids. This turns them into ids,
// so it must run before another show() replaces the list those positions refer to.
std::vector<int> ids(State& s, const std::vector<std::size_t>& at) {
  std::vector<int> out;
  for (std::size_t i : at) out.push_back(s.products()[i]["id"].get<int>());
  return out;
}

class StockTable : public ::testing::Test {
 protected:
  // The clock stands at noon on 10 March 2026, which makes the expiry cases fixed. The destructor
  // resets it so that later tests do not inherit the date.
  StockTable() { app_clock::set(QDateTime(QDate(2026, 3, 10), QTime(12, 0))); }
  ~StockTable() override { app_clock::reset(); }
  // Each call hands over a newly allocated list, which the thumbnails treat as another list even
  // when its rows are equal. The state object stays the same, so a chosen tab or category outlives
  // the call.
  void show(Json products, Json settings = Json::object()) {
    State::Inputs in;
    in.products = list(std::move(products));
    in.settings = std::move(settings);
    state.setInputs(std::move(in));
  }
  State state;
};

TEST_F(StockTable, LowStockRule) {
  struct Case {
    Json extra;
    bool low;
  };
  // The limit itself is low: 2 against 2 is, 3 against 2 is not. A quantity written as text counts
  // as its number. Untracked products and services are never low here, even at 0. In the last case
  // the nulls stand for absent keys, and a product without any of the three is expected to be low.
  for (const Case& c : std::vector<Case>{{{{"quantity", 2}, {"limit", 2}}, true},
                                         {{{"quantity", "1.5"}, {"limit", 2}}, true},
                                         {{{"quantity", 3}, {"limit", 2}}, false},
                                         {{{"tracked", false}, {"quantity", 0}}, false},
                                         {{{"service", true}, {"quantity", 0}}, false},
                                         {Json{{"tracked", nullptr}, {"quantity", nullptr}, {"limit", nullptr}}, true}}) {
    SCOPED_TRACE(c.extra.dump());
    Json p = row(1, c.extra);
    // The loop walks the case and erases from p, so the iterator stays valid.
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
      if (it->is_null()) p.erase(it.key());
    EXPECT_EQ(State::low(p), c.low);
  }
}

TEST_F(StockTable, NearExpiryRule) {
  const QDateTime now = app_clock::nowLocal();  // 2026-03-10 12:00 local
  struct Case {
    Json expiration;
    Json days;
    bool near;
  };
  // The alert reaches from now to now plus the whole days of alert_days, and a date without a time
  // means its midnight. With 2.9 cut to 2 the end is 12 March 12:00: midnight of the 12th is
  // inside, 13:00 the same day is not, 11:59 is. Without alert_days, tomorrow's midnight is not
  // near. Text that is no valid date gives no alert, even with 400 days.
  for (const Case& c : std::vector<Case>{
           {"2026-03-09", nullptr, true},              // already past
           {"2026-03-10", nullptr, true},              // its midnight is past
           {"2026-03-11", nullptr, false},
           {"2026-03-12", 2.9, true},                  // 2 days: before 03-12 12:00
           {"2026-03-13", 2.9, false},
           {"2026-03-12T13:00:00", 2, false},
           {"2026-03-12 11:59", 2, true},
           {"31/12/2025", 400, false},                 // day first: never parses
           {"2026-02-30", 400, false},
           {"", 400, false},
           {nullptr, 400, false}}) {
    SCOPED_TRACE(c.expiration.dump() + " " + c.days.dump());
    Json p = row(1, {{"expiration", c.expiration}, {"alert_days", c.days}});
    // row() would keep the null as a value, while these cases are about a missing key.
    if (c.expiration.is_null()) p.erase("expiration");
    if (c.days.is_null()) p.erase("alert_days");
    EXPECT_EQ(State::expiry(p, now), c.near);
  }
  // A service counts too.
  EXPECT_TRUE(State::expiry(row(1, {{"service", true}, {"expiration", "2026-01-01"}}), now));
}

TEST_F(StockTable, EmptyCatalogue) {
  show(Json::array());
  EXPECT_EQ(state.selectedKind(), "products");
  EXPECT_EQ(state.productCount(), 0);
  EXPECT_EQ(state.serviceCount(), 0);
  EXPECT_EQ(state.lowCount(), 0);
  EXPECT_EQ(state.expiryCount(), 0);
  EXPECT_TRUE(state.filtered().empty());
  // No rows still make one page, so the shown page 0 stays valid.
  EXPECT_EQ(state.pageCount(), 1);
  EXPECT_EQ(state.shownPage(), 0);
  EXPECT_FALSE(state.trashBadge());
}

TEST_F(StockTable, KindTabs) {
  // Nobody has chosen a tab yet, so it follows the content: services when there is nothing else,
  // products as soon as one is listed.
  show(Json::array({row(1, {{"service", true}}), row(2, {{"service", true}})}));
  EXPECT_EQ(state.selectedKind(), "services");
  show(Json::array({row(1, {{"service", true}}), row(2)}));
  EXPECT_EQ(state.selectedKind(), "products");
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{2}));
  // From here the tab is a choice, and it holds although the next list has more products than
  // services.
  state.chooseKind("services");
  show(Json::array({row(1), row(2), row(3, {{"service", true}})}));
  EXPECT_EQ(state.selectedKind(), "services");
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{3}));
  EXPECT_EQ(state.productCount(), 2);
  EXPECT_EQ(state.serviceCount(), 1);
}

TEST_F(StockTable, PagesOfTwenty) {
  Json products = Json::array();
  // Five rows in one category and forty in the other: 45 rows make pages of 20, 20 and 5, and the
  // small category fits on one page.
  for (int id = 1; id <= 45; ++id) products.push_back(row(id, {{"category", id <= 5 ? "Boissons" : "Riz"}}));
  show(products);
  EXPECT_EQ(state.pageCount(), 3);
  EXPECT_EQ(state.shownRows().size(), 20u);
  EXPECT_EQ(ids(state, state.shownRows()).front(), 45);  // newest first
  state.nextPage();
  state.nextPage();
  EXPECT_EQ(state.shownPage(), 2);
  EXPECT_EQ(state.shownRows().size(), 5u);
  state.nextPage();  // past the end: the last page still
  EXPECT_EQ(state.shownPage(), 2);
  // Show all keeps the page index; a filter sets it back to 0.
  state.toggleShowAll();
  EXPECT_EQ(state.shownRows().size(), 45u);
  state.toggleShowAll();
  EXPECT_EQ(state.shownPage(), 2);
  state.chooseCategory("Boissons");
  EXPECT_EQ(state.pageIndex(), 0);
  EXPECT_EQ(state.shownRows().size(), 5u);
  // A stored index beyond the last page shows the last page.
  state.setPageIndex(7);
  EXPECT_EQ(state.pageIndex(), 7);
  EXPECT_EQ(state.shownPage(), 0);
  // Each change starts from index 2 so that the reset can be seen. Choosing the tab that is
  // already selected resets it too. The filters pile up over the loop, which is why just the index
  // is checked.
  for (auto change : std::vector<std::function<void()>>{[&] { state.setSearch("P1"); },
                                                        [&] { state.chooseAlert("low"); },
                                                        [&] { state.chooseSort("name_asc"); },
                                                        [&] { state.chooseKind("products"); }}) {
    state.setPageIndex(2);
    change();
    EXPECT_EQ(state.pageIndex(), 0);
  }
}

TEST_F(StockTable, SearchFiltersAndOrders) {
  show(Json::array({row(1, {{"name", "Zèbre"}, {"category", "Jouets"}}),
                    row(2, {{"name", "abricot"}, {"category", "Fruits"}, {"quantity", 1}}),
                    row(3, {{"name", "Abricot"}, {"category", "Fruits"}, {"expiration", "2026-03-01"}}),
                    row(4, {{"name", "Riz"}, {"code", "RZ-9"}, {"category", "fruits"}})}));
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{4, 3, 2, 1}));
  state.chooseSort("name_asc");
  // Case is ignored, so "abricot" and "Abricot" tie and keep their list order, 2 before 3. The
  // descending order below keeps 2 before 3 as well: it is a stable sort with the comparison
  // turned round, not the ascending list reversed.
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{2, 3, 4, 1}));
  state.chooseSort("name_desc");
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{1, 4, 2, 3}));
  state.chooseSort("");
  EXPECT_EQ(state.sort(), "newest");
  // The search also looks in the category and the code and ignores case, so "fruits" finds both
  // spellings.
  state.setSearch("fruits");
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{4, 3, 2}));
  state.setSearch("rz-9");
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{4}));
  // Filters combine, so the search is cleared before the category is tried alone.
  state.setSearch("");
  state.chooseCategory("Fruits");  // exact: not "fruits"
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{3, 2}));
  state.chooseCategory("");
  state.chooseAlert("low");
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{2}));
  state.chooseAlert("expiry");
  EXPECT_EQ(ids(state, state.filtered()), (std::vector<int>{3}));
  // The list has no duplicates but keeps spellings apart, with capitals before small letters.
  EXPECT_EQ(state.categories(), (QStringList{"Fruits", "Jouets", "fruits"}));
  // The expiry alert is still on and hides product 2, yet it is counted: the counters cover more
  // than the filtered rows.
  EXPECT_EQ(state.lowCount(), 1);
  EXPECT_EQ(state.expiryCount(), 1);
  // A chosen category that is no longer listed shows as all.
  state.chooseCategory("Jouets");
  show(Json::array({row(5, {{"category", "Riz"}})}));
  EXPECT_EQ(state.shownCategory(), "");
}

TEST_F(StockTable, RowContents) {
  const QDateTime now = app_clock::nowLocal();
  // A dollar price of 0 gives an empty text, and an untracked product shows no quantity although
  // the row holds 10.
  StockRowFacts untracked = State::product(row(1, {{"tracked", false}, {"code", "C1"}, {"usd", 0}}), "HTG", now);
  EXPECT_EQ(untracked.stock, "∞");
  EXPECT_EQ(untracked.stockNote, "Sans suivi");
  EXPECT_EQ(untracked.category, "Sans catégorie · C1");
  EXPECT_EQ(untracked.price, "50.00 HTG");
  EXPECT_EQ(untracked.usd, "");
  std::vector<QString> modes;
  for (const auto& a : untracked.actions) modes.push_back(a.first);
  EXPECT_EQ(modes, (std::vector<QString>{"entry", "edit", "history", "sales", "delete"}));

  StockRowFacts service = State::product(row(2, {{"service", true}, {"name", "Coupe"}}), "HTG", now);
  // A service has no "entry" action, so the positions in its list are one lower than in a
  // product's.
  modes.clear();
  for (const auto& a : service.actions) modes.push_back(a.first);
  EXPECT_EQ(modes, (std::vector<QString>{"edit", "history", "sales", "delete"}));
  EXPECT_EQ(service.actions[0].second, "Modifier Coupe");
  EXPECT_EQ(service.actions[2].second, "Ventes de Coupe");

  // 2.5 is under the limit of 3, hence the low note. The day-first expiration cannot be read as a
  // date, so it is printed as given and raises no alert.
  StockRowFacts low = State::product(row(3, {{"quantity", 2.5}, {"limit", 3}, {"usd", 1.5}, {"category", "Riz"},
                                             {"details", "Sac de 5 kg"}, {"location", "Rayon 2"},
                                             {"expiration", "31/12/2025"}}),
                                     "HTG", now);
  EXPECT_EQ(low.stock, "2.5");
  EXPECT_EQ(low.stockNote, "Stock faible");
  EXPECT_TRUE(low.low);
  EXPECT_EQ(low.usd, "US 1.50");
  EXPECT_EQ(low.details, (QStringList{"Sac de 5 kg", "Emplacement : Rayon 2"}));
  EXPECT_EQ(low.expiration, "Expiration : 31/12/2025");
  EXPECT_FALSE(low.expiryNear);
  EXPECT_EQ(low.actions[1].second, "Sortie / correction");
  EXPECT_EQ(State::product(row(4), "HTG", now).stockNote, "En stock");
}

TEST_F(StockTable, TrashBadge) {
  show(Json::array(), {{"stock_counts", {{"trash", 0}}}});
  // A count of 0 is still a badge. value_or turns a missing badge into a failed comparison instead
  // of an access to an empty optional.
  EXPECT_EQ(state.trashBadge().value_or("none"), "0");
  show(Json::array(), {{"stock_counts", {{"low", 4}}}});
  EXPECT_FALSE(state.trashBadge());
  show(Json::array(), {{"stock_counts", "x"}});
  EXPECT_FALSE(state.trashBadge());
}

QString pngBase64(QColor colour) {
  // Twice as wide as high, so that the square thumbnail checked later cannot come from the
  // source's own shape. PNG keeps colours exactly, which allows comparing pixels.
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QString::fromLatin1(bytes.toBase64());
}

TEST_F(StockTable, Thumbnails) {
  std::map<int, Json> replies;
  // The primary image comes second and is marked with the number 1 instead of true, so taking the
  // first image or accepting booleans alone would show red.
  replies[1] = {{"images", Json::array({{{"data", pngBase64(Qt::red).toStdString()}},
                                        {{"data", pngBase64(Qt::blue).toStdString()}, {"primary", 1}}})}};
  replies[2] = {{"images", Json::array({{{"data", pngBase64(Qt::green).toStdString()}, {"primary", false}}})}};
  replies[3] = {{"images", Json::array({{{"data", "@@not base64@@"}}})}};
  replies[4] = {{"images", Json::array({{{"data", QByteArray("plain text").toBase64().toStdString()}}})}};
  replies[5] = {{"images", Json::array()}};
  std::vector<Json> asked;
  // The request is noted before the failure, so product 6 counts as asked. Thrown inside a
  // coroutine, the error travels in the task and reaches whoever awaits it.
  state.loadImages = [&](Json product) -> QCoro::Task<Json> {
    asked.push_back(product);
    const int id = product["id"].get<int>();
    if (id == 6) throw std::runtime_error("réseau");
    co_return replies[id];
  };
  Json products = Json::array();
  for (int id = 1; id <= 6; ++id) products.push_back(row(id));
  show(products);
  using Look = State::Thumbnail::Look;
  // The same pointers are kept and polled below: a thumbnail handed out as Pending must be filled
  // in place, not replaced by another object.
  std::vector<std::shared_ptr<const State::Thumbnail>> shown;
  for (const Json& p : products) shown.push_back(state.thumbnail(p));
  ASSERT_TRUE(until([&] {
    return std::all_of(shown.begin(), shown.end(), [](const auto& t) { return t->look != Look::Pending; });
  }));
  EXPECT_EQ(shown[0]->look, Look::Image);
  EXPECT_EQ(shown[0]->image.pixelColor(2, 2), QColor(Qt::blue));  // "primary" 1
  EXPECT_EQ(shown[0]->image.width(), shown[0]->image.height());
  EXPECT_EQ(shown[1]->image.pixelColor(1, 1), QColor(Qt::green));  // none primary: the first
  // Data that is not base64 and data that decodes to something other than an image both end as
  // Broken. No images at all, or a failed request, gives the neutral Picture.
  EXPECT_EQ(shown[2]->look, Look::Broken);
  EXPECT_EQ(shown[3]->look, Look::Broken);
  EXPECT_EQ(shown[4]->look, Look::Picture);
  EXPECT_EQ(shown[5]->look, Look::Picture);
  // Asked once per id and revision while the list stays.
  for (const Json& p : products) state.thumbnail(p);
  // Still six: the failed request of product 6 is remembered as well and not repeated.
  EXPECT_EQ(asked.size(), 6u);
  EXPECT_EQ(State::thumbnailKey(Json{{"id", 9}}), "9:null");
  Json changed = products;
  changed[0]["revision"] = 2;
  State::Inputs same;
  // The very same pointer is passed on, and that is what keeps the thumbnails already loaded.
  same.products = state.inputs().products;
  state.setInputs(same);
  state.thumbnail(products[0]);
  EXPECT_EQ(asked.size(), 6u);
  // Another list: asked again.
  show(changed);
  state.thumbnail(changed[0]);
  state.thumbnail(changed[1]);
  // Product 1 has a new revision but product 2 has not, and both are asked: 6 + 2 = 8. A new list
  // therefore drops the thumbnails, whatever their keys.
  EXPECT_EQ(asked.size(), 8u);
}

TEST_F(StockTable, ActionsHandOverEveryListedRowAndRestoreTheScroll) {
  Json products = Json::array();
  // Ids 9, 18, 27, 36 and 45 are services, leaving 40 products with 44 as the highest id.
  for (int id = 1; id <= 45; ++id) products.push_back(row(id, {{"service", id % 9 == 0}}));
  show(products);
  std::vector<std::tuple<QString, std::optional<Json>, std::vector<int>>> calls;
  state.onAction = [&](QString mode, std::optional<Json> product,
                       std::shared_ptr<const Json> rows) -> QCoro::Task<void> {
    std::vector<int> listed;
    for (const Json& r : *rows) listed.push_back(r["id"].get<int>());
    calls.emplace_back(mode, product, listed);
    co_return;
  };
  int restored = -1;
  state.scrollOffset = [] { return 420; };
  state.restoreScroll = [&](int offset) { restored = offset; };
  // Every name contains "P", so the search drops nothing. It comes before nextPage() because it
  // sets the page back to 0.
  state.setSearch("P");
  state.nextPage();
  await(state.action("export"));
  await(state.action("edit", products[3]));
  ASSERT_EQ(calls.size(), 2u);
  const std::vector<int>& listed = std::get<2>(calls[0]);
  EXPECT_EQ(listed.size(), 40u);  // every page: the 40 products, not the 20 shown
  EXPECT_EQ(listed.front(), 44);
  EXPECT_EQ(listed.back(), 1);
  EXPECT_FALSE(std::get<1>(calls[0]));
  EXPECT_EQ((*std::get<1>(calls[1]))["id"], 4);
  // The offset read from the view was given back to it once the action ended.
  EXPECT_EQ(restored, 420);
}

}  // namespace
