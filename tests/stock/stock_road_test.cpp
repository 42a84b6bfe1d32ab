// A stock manager's visit through the whole program on the fake service:
// sign in, open the stock destination, watch the catalogue arrive, search,
// sort and filter, remove a product, close a window with a change, then the
// same catalogue while the service cannot be reached.
#include <set>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/data/offline_sales.h"
#include "app/stock/stock_page.h"
#include "app/stock/stock_window.h"
#include "app/stock/stock_windows.h"
#include "app/stock/windows_stock_workspace.h"
#include "app/shell/workspace_pages.h"
#include "tests/support/program_road.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

// Odd ids are "Boissons" and even ids "Riz", which gives the category filter a predictable result.
// Product 3 alone has a limit (20) above its quantity (10).
Json product(int id) {
  return {{"id", id},           {"name", "Article " + std::to_string(id)}, {"category", id % 2 ? "Boissons" : "Riz"},
          {"tracked", true},    {"quantity", 10},                          {"limit", id == 3 ? 20 : 2},
          {"price", 125.0},     {"revision", 1}};
}

// A real encoded picture, in base64 as the image replies carry it, so that the thumbnail can be
// decoded and shown.
std::string png() {
  QImage image(6, 6, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// Runs the whole program against a service with 30 products. The handlers are set up before any
// test signs in, and stockActions() turns the recorded traffic into a short list whose order the
// tests can compare.
class StockRoad : public test_support::ProgramRoad {
 protected:
  StockRoad() {
    Json select = test_support::opened("7", true);
    // Set before serveSignIn() hands the reply over, so that the signed-in user has the stock
    // destination.
    select["permissions"] = Json{{"services", true}, {"stock", true}};
    serveSignIn(select);
    quietBackground();
    for (int id = 1; id <= 30; ++id) catalogue.push_back(product(id));
    service.handle("stock_list", [this](const RecordedRequest& r) {
      const Json params = r.json();
      if (params.value("index_only", false)) {
        Json index = Json::object();
        for (const Json& p : catalogue) index[std::to_string(p["id"].get<int>())] = p["revision"];
        // The revision is constant, so the closing index call of a synchronisation agrees with the
        // opening one.
        return FakeReply::json(Json{{"catalog_index", index}, {"catalog_revision", "r1"}, {"currency", "HTG"}});
      }
      Json out = Json::array();
      for (const Json& id : params["product_ids"])
        for (const Json& p : catalogue)
          if (p["id"] == id) out.push_back(p);
      return FakeReply::json(Json{{"products", out}, {"currency", "HTG"}});
    });
    // The warm-up's answers are not kept, so each thumbnail reaches the fake.
    answer("sale_product_images", FakeReply::json(Json::object()));
    const Json images = {{"images", Json::array({{{"data", png()}, {"primary", true}}})}};
    answer("stock_images", FakeReply::json(images));
    answer("stock_summary", FakeReply::json(Json{{"counts", {{"trash", 2}}}}));
    answer("stock_delete", FakeReply::json(Json{{"ok", true}}));
    // A test below puts its own productEditor in this registry, which is shared by the whole
    // process; without restoring it, later tests would open that window.
    restoreAfter(stock_windows::registry());
  }

  std::vector<std::string> stockActions() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      const std::string a = r.action();
      // An index request and a batch request are both "stock_list" and are told apart by their
      // parameters. Image requests are left out because their number depends on how many rows fit
      // on screen.
      if (a == "stock_list") {
        const Json p = r.json();
        out.push_back(p.value("index_only", false) ? "index" : "batch");
      } else if (a.rfind("stock_", 0) == 0 && a != "stock_images") {
        out.push_back(a);
      }
    }
    return out;
  }
  std::size_t indexCalls() const {
    std::size_t n = 0;
    for (const auto& a : stockActions()) n += a == "index" ? 1 : 0;
    return n;
  }
  // Gives null when the table shows too few rows or the row has no button for this mode. Look the
  // button up again after the table changes, as its row may have been replaced.
  QToolButton* rowButton(WindowsStockWorkspace* table, const QString& mode, int row = 0) {
    auto rows = table->shownRowWidgets();
    if (static_cast<int>(rows.size()) <= row) return nullptr;
    return rows[static_cast<std::size_t>(row)]->findChild<QToolButton*>("stockRowAction-" + mode);
  }

  std::vector<Json> catalogue;
};

TEST_F(StockRoad, TheDestinationDownloadsSearchesRemovesAndSynchronisesAfterAChange) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("homeModuleOpen-Stock");  // the home's tile
  auto* page = find<StockPage>("stockPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return !page->state().syncing && !page->state().loading; }));
  EXPECT_EQ(page->state().status.value_or("").toStdString(), "30 produits disponibles hors ligne");
  // Thirty products fit in one batch of at most 250, between the opening and closing index calls;
  // the counters come last.
  EXPECT_EQ(stockActions(), (std::vector<std::string>{"index", "batch", "index", "stock_summary"}));
  WindowsStockWorkspace* table = page->workspace();
  ASSERT_TRUE(until([&] { return !table->shownRowWidgets().empty(); }));
  EXPECT_EQ(find<QLabel>("stockCount")->text(), "30 résultat(s)");
  EXPECT_EQ(find<QLabel>("stockTrashBadge")->text(), "2");

  // One "stock_images" per row shown, for those rows only.
  std::set<int> shown;
  // A row's position is its index in available, not the product id.
  for (auto* row : table->shownRowWidgets()) shown.insert(page->state().available->at(row->position())["id"].get<int>());
  ASSERT_TRUE(until([&] { return service.requestsFor("stock_images").size() >= shown.size(); }));
  std::multiset<int> asked;
  for (const auto& r : service.requestsFor("stock_images")) asked.insert(r.json()["product_id"].get<int>());
  // The set shows that exactly the visible products were asked for, and the equal sizes that none
  // was asked for twice.
  EXPECT_EQ(std::set<int>(asked.begin(), asked.end()), shown);
  EXPECT_EQ(asked.size(), shown.size());
  // Only part of the 30 products has a row widget, so the table does not build or load rows far
  // out of view.
  EXPECT_LT(shown.size(), 20u);

  // Search, filter and sort.
  typeIn(find<QLineEdit>("stockSearch"), "Article 2");
  EXPECT_EQ(find<QLabel>("stockCount")->text(), "12 résultat(s)");  // 2, 12 and 20 to 29
  auto* category = find<QComboBox>("stockCategory");
  category->setCurrentIndex(category->findData(QString("Riz")));
  // Qt emits activated only when the user picks an entry, not from setCurrentIndex, so the test
  // emits it itself.
  emit category->activated(category->currentIndex());
  // Of the 12 matches the even ids remain: 2, 12, 20, 22, 24, 26 and 28.
  EXPECT_EQ(find<QLabel>("stockCount")->text(), "7 résultat(s)");
  auto* sort = find<QComboBox>("stockSort");
  sort->setCurrentIndex(sort->findData(QString("name_asc")));
  emit sort->activated(sort->currentIndex());
  ASSERT_TRUE(until([&] { return !table->shownRowWidgets().empty(); }));
  EXPECT_EQ(table->shownRowWidgets().front()->facts().name, "Article 12");  // "article 12" < "article 2"
  // Back to all products, but the sort by name stays in force for the removal below.
  find<QLineEdit>("stockSearch")->clear();
  category->setCurrentIndex(0);
  emit category->activated(0);

  // "Retirer du catalogue", then "Annuler": nothing is sent.
  service.clearRequests();
  QToolButton* remove = rowButton(table, "delete");
  ASSERT_NE(remove, nullptr);
  remove->click();
  click("confirmCancel");
  // Leaves time for a wrongly sent request to arrive before its absence is checked.
  test_support::spin(std::chrono::milliseconds(50));
  EXPECT_TRUE(service.requestsFor("stock_delete").empty());
  // Then "Retirer": one removal, one synchronisation.
  const Json removed = page->state().available->at(table->shownRowWidgets().front()->position());
  rowButton(table, "delete")->click();
  click("confirmAccept");
  // The counters are the last request of a synchronisation, so once they have been asked for and
  // syncing is off, the removal and its index calls are done.
  ASSERT_TRUE(until([&] { return service.requestsFor("stock_summary").size() == 1 && !page->state().syncing; }));
  const auto deletes = service.requestsFor("stock_delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].json()["product_id"], removed["id"]);
  EXPECT_EQ(deletes[0].json()["revision"], 1);
  EXPECT_EQ(deletes[0].json()["request_key"].get<std::string>().rfind("delete:", 0), 0u);
  // No batch here: the fake accepts the removal without changing its catalogue, so every revision
  // is still known.
  EXPECT_EQ(stockActions(), (std::vector<std::string>{"stock_delete", "index", "index", "stock_summary"}));

  // A window that closes with true starts exactly one synchronisation;
  // false starts none.
  for (const auto& [value, syncs] : std::vector<std::pair<Json, std::size_t>>{{Json(true), 1}, {Json(false), 0}}) {
    SCOPED_TRACE(value.dump());
    service.clearRequests();
    // The zero timer closes the form only once control is back in the event loop, after the form
    // has been returned to the caller. The value is copied into the lambda because the registry
    // keeps it beyond this statement.
    stock_windows::registry().productEditor = [value = value](ProductEditorArgs) -> QWidget* {
      auto* form = stock_windows::plainForm("Modifier");
      QTimer::singleShot(0, form, [form, value] { stock_window::closeWith(form, value); });
      return form;
    };
    await(page->workspace()->state().action("edit", catalogue[4]));
    // Two index calls for each synchronisation: 2 after true, 0 after false.
    EXPECT_EQ(indexCalls(), 2 * syncs);
    EXPECT_EQ(service.requestsFor("stock_summary").size(), syncs);
  }
}

TEST_F(StockRoad, OfflineTheStoredCatalogueStaysWithItsLocalSalesAndPictures) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("desktop-nav-Stock");
  auto* online = find<StockPage>("stockPage");
  ASSERT_NE(online, nullptr);
  ASSERT_TRUE(until([&] { return !online->state().syncing && !online->state().loading; }));
  // Waits until a picture has been requested for each visible row, as none can be downloaded once
  // the service stops.
  ASSERT_TRUE(until([&] { return service.requestsFor("stock_images").size() >= online->workspace()->shownRowWidgets().size(); }));
  const BusinessApi api = online->state().api();
  // Copied now, to compare with the time the second page reads from the store.
  const std::string savedAt = *online->state().savedAt;
  // A local sale of 3 units of the newest product waits to be sent.
  Json queue = Json::array();
  queue.push_back({{"status", "pending"}, {"stock_lines", Json::array({{{"product_id", 30}, {"stock_quantity", 3}}})}});
  await(OfflineSales::write(api, queue));
  // A background image warm-up still running would lose the service halfway.
  ASSERT_TRUE(until([&] { return CatalogCache::imageSyncs().empty(); }));

  service.stop();
  // Cleared after the stop, so the empty list at the end of the test means that nothing has
  // reached the service since.
  service.clearRequests();
  // A second page for the same company, built as the program's own registry builds it. It has a
  // fresh state, so its catalogue can only come from the store, and the unique_ptr owns it because
  // it has no parent.
  std::unique_ptr<QWidget> again(workspace_pages::registry().stock(api));
  auto* page = qobject_cast<StockPage*>(again.get());
  ASSERT_NE(page, nullptr);
  again->resize(1280, 900);
  again->show();
  ASSERT_TRUE(until([&] { return !page->state().syncing && !page->state().loading; }));
  EXPECT_EQ(page->state().status.value_or("").toStdString(),
            "Catalogue local · " + savedAt + " · Prix et stocks à actualiser");
  EXPECT_FALSE(page->state().error);
  ASSERT_EQ(page->state().available->size(), 30u);
  WindowsStockWorkspace* table = page->workspace();
  ASSERT_TRUE(until([&] { return !table->shownRowWidgets().empty(); }));
  StockRowWidget* first = table->shownRowWidgets().front();
  EXPECT_EQ(first->facts().name, "Article 30");
  // 10 in the stored catalogue less the 3 units waiting to be sent.
  EXPECT_EQ(first->facts().stock, "7");
  // The pictures come from the image cache.
  ASSERT_TRUE(until([&] {
    // The thumbnail is loaded asynchronously and stays Pending until the cache has answered.
    auto t = table->state().thumbnail(page->state().available->at(first->position()));
    return t->look != WindowsStockWorkspaceState::Thumbnail::Look::Pending;
  }));
  EXPECT_EQ(table->state().thumbnail(page->state().available->at(first->position()))->look,
            WindowsStockWorkspaceState::Thumbnail::Look::Image);

  // A removal shows the network's text and changes nothing.
  first->findChild<QToolButton*>("stockRowAction-delete")->click();
  click("confirmAccept");
  QLabel* message = nullptr;
  // The bar is looked for in the window of the second page, not in the app's, and may not exist
  // until the removal has failed.
  ASSERT_TRUE(until([&] {
    QWidget* bar = again->window()->findChild<QWidget*>("businessMessageBar");
    message = bar ? bar->findChild<QLabel*>() : nullptr;
    return message && !message->text().isEmpty();
  }));
  EXPECT_EQ(page->state().available->size(), 30u);
  EXPECT_TRUE(service.requests().empty());
  // Started again before the page and the app are destroyed at the end of the test.
  service.start();
}

}  // namespace
