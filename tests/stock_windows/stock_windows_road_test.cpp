// A stock clerk's round of the windows of the stock table, through the whole
// program on the fake service: edit a price, record an exit, add a picture,
// restore from the trash, read a product's movements and sales. Each change
// sends one request and then one synchronisation; the readers none.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/stock/stock_page.h"
#include "app/stock/windows_stock_workspace.h"
#include "app/ui/windows_stock_actions.h"
#include "tests/support/program_road.h"

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

// Walks through the program from sign-in to the stock table, then opens each window from it and
// counts the requests that follow. The fixture scripts the service from an in-memory catalogue and
// uses the stock_summary requests as its count of synchronisations. Each step clears the recorded
// requests before it acts, since waitForSync() and the counts only have meaning from that point.
// The steps share one running program, so a window left open would stand in the way of the next.
Json product(int id) {
  return {{"id", id},        {"name", "Article " + std::to_string(id)}, {"category", "Riz"}, {"tracked", true},
          {"quantity", 10},  {"limit", 2},  {"price", 125.0}, {"purchase_price", 100}, {"revision", 1}};
}

// Encodes a real picture, so that the file chosen in the image step can be decoded.
QByteArray png() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class StockWindowsRoad : public test_support::ProgramRoad {
 protected:
  StockWindowsRoad() {
    Json select = test_support::opened("7", true);
    // The stock permission must be in the reply before serveSignIn() takes it, as the test enters
    // through the Stock module.
    select["permissions"] = Json{{"services", true}, {"stock", true}};
    serveSignIn(select);
    quietBackground();
    for (int id = 1; id <= 6; ++id) catalogue.push_back(product(id));
    // The catalogue is read in two steps: an index of ids and revisions, then the products named
    // by id. The handler reads `catalogue` at each request, so a test that changes the vector
    // changes the next answer.
    service.handle("stock_list", [this](const RecordedRequest& r) {
      const Json params = r.json();
      if (params.value("index_only", false)) {
        Json index = Json::object();
        // JSON object keys are text, so the ids are converted: product 1 becomes "1" with revision
        // 1.
        for (const Json& p : catalogue) index[std::to_string(p["id"].get<int>())] = p["revision"];
        return FakeReply::json(Json{{"catalog_index", index}, {"catalog_revision", "r1"}, {"currency", "HTG"}});
      }
      Json out = Json::array();
      // A request without index_only must carry product_ids, because `params` is const and cannot
      // gain a missing key. Products come back in the order asked, and unknown ids are left out.
      for (const Json& id : params["product_ids"])
        for (const Json& p : catalogue)
          if (p["id"] == id) out.push_back(p);
      return FakeReply::json(Json{{"products", out}, {"currency", "HTG"}});
    });
    answer("sale_product_images", FakeReply::json(Json::object()));
    answer("stock_images", FakeReply::json(Json{{"images", Json::array()}}));
    answer("stock_summary", FakeReply::json(Json{{"counts", {{"trash", 1}}}}));
    // The change actions only acknowledge: the catalogue itself does not change, so the table
    // shows the same values after each synchronisation.
    for (const char* action : {"stock_save", "stock_move", "stock_image_save", "stock_restore"})
      answer(action, FakeReply::json(Json{{"ok", true}}));
    answer("stock_trash", FakeReply::json(Json{{"products", {{{"id", 9}, {"name", "Ancien"}, {"revision", 2}}}}}));
    answer("stock_movements", FakeReply::json(Json{{"items", {{{"id", 1}, {"type", "Entrée"}, {"quantity", 4}}}}}));
    answer("stock_sales", FakeReply::json(Json{{"detailed", true}, {"months", {"2026-02"}}, {"month_offset", 0},
                                               {"groups", {{{"month", "2026-02"}, {"sales", Json::array()}}}}}));
  }

  // Each synchronisation of the catalogue ends with the counters.
  std::size_t syncs() const { return service.requestsFor("stock_summary").size(); }
  // Looks in the first shown row only. It gives null when no row is shown, and the test clicks the
  // result directly, so rows must be there first.
  QToolButton* rowButton(WindowsStockWorkspace* table, const QString& mode) {
    auto rows = table->shownRowWidgets();
    return rows.empty() ? nullptr : rows.front()->findChild<QToolButton*>("stockRowAction-" + mode);
  }
  // Waits for the synchronisation that a change starts, then for its end.
  void waitForSync(StockPage* page) {
    // Waiting for `syncing` to be false is not enough, as it is also false before the
    // synchronisation starts; one counted summary proves that it ran. The count starts at the last
    // clearRequests(), so an earlier summary left uncleared would end the wait too soon.
    ASSERT_TRUE(until([&] { return syncs() >= 1 && !page->state().syncing; }));
  }

  std::vector<Json> catalogue;
};

TEST_F(StockWindowsRoad, EachChangeSendsOneRequestAndSynchronisesTheReadersDoNot) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  // An ASSERT inside signIn() only leaves that function; this wrapper also stops the test.
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("homeModuleOpen-Stock");
  auto* page = find<StockPage>("stockPage");
  ASSERT_NE(page, nullptr);
  // The opening load and synchronisation must finish before the requests are cleared, or their
  // summary would be counted as the first change's.
  ASSERT_TRUE(until([&] { return !page->state().syncing && !page->state().loading; }));
  WindowsStockWorkspace* table = page->workspace();
  ASSERT_TRUE(until([&] { return !table->shownRowWidgets().empty(); }));
  service.clearRequests();

  // "Modifier", price 12,5, "Enregistrer".
  rowButton(table, "edit")->click();
  typeIn(find<QLineEdit>("productEditorPrice"), "12,5");
  click("productEditorSave");
  waitForSync(page);
  ASSERT_EQ(service.requestsFor("stock_save").size(), 1u);
  const Json save = service.requestsFor("stock_save")[0].json();
  // The comma typed by the user is sent as a point, and the price travels as text.
  EXPECT_EQ(save["price"], "12.5");
  // rfind with position 0 tests for a prefix: the key must start with "product:".
  EXPECT_EQ(save["request_key"].get<std::string>().rfind("product:", 0), 0u);
  EXPECT_EQ(syncs(), 1u);

  // "Sortie / correction".
  service.clearRequests();
  rowButton(table, "move")->click();
  typeIn(find<QLineEdit>("stockMovementQuantity"), "2");
  typeIn(find<QLineEdit>("stockMovementReason"), "Casse");
  click("stockMovementSave");
  waitForSync(page);
  ASSERT_EQ(service.requestsFor("stock_move").size(), 1u);
  // The test picks no direction, so "out" is what the window sends by itself.
  EXPECT_EQ(service.requestsFor("stock_move")[0].json()["movement"], "out");
  EXPECT_EQ(syncs(), 1u);

  // A thumbnail, "Choisir une image": the picture goes, then the list comes from the service.
  QTemporaryDir dir;
  const QString picture = dir.filePath("photo.png");
  {
    // The block closes the file, and so flushes it, before the program reads the picture.
    QFile f(picture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png());
  }
  // Replaces the system's file dialog, which would wait for a user. The path is captured by value,
  // and the previous dialog is put back once the picture has gone.
  auto previous = windows_stock_actions::setFileDialog(
      [picture](const windows_stock_actions::FileDialogRequest&, QWidget*) { return std::optional<QString>(picture); });
  service.clearRequests();
  // The list first comes from the image cache, fresh from the table's thumbnails.
  table->shownRowWidgets().front()->findChild<QAbstractButton*>("stockRowThumbnail")->click();
  click("stockImageChoose");
  // The list is asked for after the save, so its arrival also means that the save was answered.
  ASSERT_TRUE(until([&] { return service.requestsFor("stock_images").size() == 1; }));
  windows_stock_actions::setFileDialog(previous);
  ASSERT_EQ(service.requestsFor("stock_image_save").size(), 1u);
  EXPECT_EQ(service.requestsFor("stock_image_save")[0].json()["name"], "photo.png");
  std::vector<std::string> order;
  for (const auto& r : service.requests())
    if (r.action().rfind("stock_image", 0) == 0) order.push_back(r.action());
  EXPECT_EQ(order, (std::vector<std::string>{"stock_image_save", "stock_images"}));
  click("stockActionClose");
  waitForSync(page);

  // "Corbeille", "Restaurer", then the close: one synchronisation.
  service.clearRequests();
  click("stockTrash");
  click("stockTrashRestore");
  // The first stock_trash request fills the window, the second reloads it after the restore.
  ASSERT_TRUE(until([&] { return service.requestsFor("stock_trash").size() == 2; }));
  EXPECT_EQ(service.requestsFor("stock_restore").size(), 1u);
  // Restoring alone does not synchronise: the count stays at 0 while the window is open and
  // becomes 1 after the close.
  EXPECT_EQ(syncs(), 0u);
  click("stockActionClose");
  waitForSync(page);
  EXPECT_EQ(syncs(), 1u);

  // The history and the sales: one request each, no synchronisation.
  service.clearRequests();
  rowButton(table, "history")->click();
  ASSERT_TRUE(until([&] { return service.requestsFor("stock_movements").size() == 1; }));
  click("stockHistoryClose");
  rowButton(table, "sales")->click();
  ASSERT_TRUE(until([&] { return service.requestsFor("stock_sales").size() == 1; }));
  click("stockSalesClose");
  // Waits until the sales window has really gone, so that the zero below also covers what its
  // closing might start.
  ASSERT_TRUE(until([&] { return !find<QWidget>("stockPage")->window()->findChild<QWidget*>("stockSalesFrame"); }));
  EXPECT_EQ(syncs(), 0u);
  EXPECT_EQ(service.requestsFor("stock_movements").size(), 1u);
  EXPECT_EQ(service.requestsFor("stock_sales").size(), 1u);
}

}  // namespace
