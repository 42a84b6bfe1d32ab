// A storekeeper's visit through the whole program on the fake service: the
// stock destination, "Entrée de stock" on a row, a delivery saved and
// validated through the journal file, the list exported; then the same
// without the service, across a restart of the program.
#include <memory>

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/stock/stock_export_form.h"
#include "app/stock/stock_page.h"
#include "app/stock/stock_window.h"
#include "app/stock/stock_windows.h"
#include "app/stock/windows_stock_receipts.h"
#include "app/stock/windows_stock_receipts_journal.h"
#include "app/stock/windows_stock_workspace.h"
#include "app/ui/windows_stock_actions.h"
#include "tests/support/program_road.h"

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

Json product(int id) {
  // The revision is what the catalogue index reports for a product. Unit ids start at 101, apart
  // from the product ids.
  return {{"id", id},
          {"name", "Article " + std::to_string(id)},
          {"category", "Riz"},
          {"tracked", true},
          {"quantity", 10},
          {"limit", 2},
          {"price", 125.0},
          {"revision", 1},
          {"units", Json::array({{{"id", 100 + id}, {"name", "Sac"}, {"factor", 1.0}, {"default", true}}})}};
}

// The fake service holds six articles and one receipt, and the journal and the workbook live in a
// temporary folder. A test signs in, then calls openStock(), which sets the key the journal path
// depends on, and only then openEntry().
class StockDocumentsRoad : public test_support::ProgramRoad {
 protected:
  StockDocumentsRoad() {
    Json select = test_support::opened("7", true);
    select["permissions"] = Json{{"services", true}, {"stock", true}};
    serveSignIn(select);
    quietBackground();
    for (int id = 1; id <= 6; ++id) catalogue.push_back(product(id));
    // One action serves three kinds of request: the index of revisions, chosen products by id, and
    // the plain list by pages. The order of the checks matters, since the last kind is whatever
    // the first two did not take.
    service.handle("stock_list", [this](const RecordedRequest& r) {
      const Json params = r.json();
      if (params.value("index_only", false)) {
        Json index = Json::object();
        for (const Json& p : catalogue) index[std::to_string(p["id"].get<int>())] = p["revision"];
        return FakeReply::json(Json{{"catalog_index", index}, {"catalog_revision", "r1"}, {"currency", "HTG"}});
      }
      Json out = Json::array();
      if (params.contains("product_ids")) {
        // Products come back in the order asked, and an unknown id adds nothing.
        for (const Json& id : params["product_ids"])
          for (const Json& p : catalogue)
            if (p["id"] == id) out.push_back(p);
        return FakeReply::json(Json{{"products", out}, {"currency", "HTG"}});
      }
      // The receipts' download by pages.
      const std::size_t offset = params.value("offset", 0);
      // Pages hold at most 4 rows, so the six articles need two: offset 0 gives 4 and 4 < 6
      // announces more, offset 4 gives 2 and 6 < 6 ends it.
      for (std::size_t i = offset; i < catalogue.size() && out.size() < 4; ++i) out.push_back(catalogue[i]);
      return FakeReply::json(Json{{"products", out}, {"more", offset + out.size() < catalogue.size()}});
    });
    answer("sale_product_images", FakeReply::json(Json::object()));
    answer("stock_images", FakeReply::json(Json{{"images", Json::array()}}));
    answer("stock_summary", FakeReply::json(Json{{"counts", {{"trash", 0}}}}));
    answer("stock_receipts", FakeReply::json(Json{{"receipts", Json::array()}, {"more", false}}));
    service.handle("stock_receipt_save", [this](const RecordedRequest& r) {
      // Noted while the request is being answered, which shows that the journal file was written
      // before sending. The path is worked out at this moment from the key set by openStock().
      journalDuringSend.push_back(QFile::exists(journal()));
      // The reply is the request itself with a number and a revision added, so the lines the form
      // sent come back to it unchanged.
      Json doc = r.json();
      doc["record_id"] = 12;
      doc["number"] = "BR-12";
      doc["revision"] = "a";
      doc["status"] = 0;
      return FakeReply::json(doc);
    });
    service.handle("stock_receipt_validate", [this](const RecordedRequest& r) {
      journalDuringSend.push_back(QFile::exists(journal()));
      return FakeReply::json(Json{{"record_id", r.json()["record_id"]}, {"number", "BR-12"}, {"status", 1},
                                  {"revision", "b"}, {"lines", Json::array()}});
    });
    // Registered before stockAction is replaced below, so that the replacement does not outlast
    // the test.
    restoreAfter(stock_windows::registry());
    restoreAfter(windows_stock_receipts::journalBase()) = [path = folder.filePath("data")] { return path; };
    // The router of the stock windows, as far as these two windows go.
    stock_windows::registry().stockAction = [](QWidget* context,
                                               StockActionArgs args) -> QCoro::Task<std::optional<Json>> {
      // Any mode other than "entry" opens the export form, which is enough as these tests use just
      // those two.
      if (args.mode == "entry") return stock_windows::registry().receipts(context, std::move(args));
      return stock_window::show(context, stock_windows::registry().exportForm(std::move(args)), 980, 740);
    };
    // The previous dialog is kept for the destructor. This one captures the fixture and would
    // point to a destroyed object if it stayed installed.
    previousDialog = windows_stock_actions::setFileDialog(
        [this](const windows_stock_actions::FileDialogRequest&, QWidget*) -> std::optional<QString> {
          return folder.filePath("stock.xlsx");
        });
  }
  ~StockDocumentsRoad() override { windows_stock_actions::setFileDialog(previousDialog); }

  // Valid only after openStock(), because the key is empty until then.
  QString journal() const { return windows_stock_receipts::pendingPath(key); }
  // Waits until the synchronisation is over and a row widget exists, because openEntry() takes the
  // first one. Called again after a restart, it works the key out afresh. On failure it returns
  // null, which the tests must check before going on.
  StockPage* openStock(TavrinoShopApp& app) {
    click("homeModuleOpen-Stock");
    auto* page = find<StockPage>("stockPage");
    if (!page) return nullptr;
    key = CatalogCache::key(page->state().api());
    EXPECT_TRUE(until([&] { return !page->state().syncing && !page->state().loading; }));
    EXPECT_TRUE(until([&] { return !page->workspace()->shownRowWidgets().empty(); }));
    (void)app;
    return page;
  }
  StockReceipts* openEntry(StockPage* page) {
    auto* button = page->workspace()->shownRowWidgets().front()->findChild<QToolButton*>("stockRowAction-entry");
    // EXPECT with an early return, because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_NE(button, nullptr);
    if (!button) return nullptr;
    button->click();
    auto* receipts = find<StockReceipts>("stockReceipts");
    if (receipts) {
      // Loading also has to end when the service is stopped, so this wait serves both tests.
      EXPECT_TRUE(until([&] { return !receipts->state().loading; }));
    }
    return receipts;
  }
  void exportWorkbook() {
    // A workbook left by an earlier export would satisfy the wait below at once.
    QFile::remove(folder.filePath("stock.xlsx"));
    click("stockButton-export");
    click("stockExportRun");
    ASSERT_TRUE(until([&] { return QFile::exists(folder.filePath("stock.xlsx")); }));
    // The file can exist before the form has closed, and the next click has to find the stock page
    // free again.
    ASSERT_TRUE(until([&] { return !find<QWidget>("stockPage")->window()->findChild<StockExportForm*>(); }));
  }
  std::vector<std::string> documentActions() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      const std::string a = r.action();
      // Plain list requests are renamed "page" to tell them from the catalogue's own
      // synchronisation, which asks with index_only or product_ids. The prefix test below takes
      // the list, save and validate actions alike; everything else is left out.
      if (a == "stock_list" && !r.json().contains("index_only") && !r.json().contains("product_ids"))
        out.push_back("page");
      else if (a.rfind("stock_receipt", 0) == 0)
        out.push_back(a);
    }
    return out;
  }
  std::size_t indexCalls() const {
    std::size_t n = 0;
    for (const auto& r : service.requestsFor("stock_list")) n += r.json().value("index_only", false) ? 1 : 0;
    return n;
  }

  QTemporaryDir folder;
  std::string key;
  std::vector<Json> catalogue;
  // One entry for each save or validate request, in the order they arrived.
  std::vector<bool> journalDuringSend;
  windows_stock_actions::FileDialog previousDialog;
};

TEST_F(StockDocumentsRoad, ADeliveryIsSavedThenValidatedOnceEachAndTheListIsExported) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  StockPage* page = openStock(app);
  ASSERT_NE(page, nullptr);
  // Forgets the sign-in and the first synchronisation, so the sequence checked below starts with
  // the receipts window.
  service.clearRequests();

  StockReceipts* receipts = openEntry(page);
  ASSERT_NE(receipts, nullptr);
  // The product of the row that was clicked is already on the receipt as its first line.
  ASSERT_EQ(receipts->state().lines.size(), 1u);
  type("stockReceiptsLine_0_quantity", "4");
  // Typed with a decimal comma, and expected as the number 150.5 in the request.
  type("stockReceiptsLine_0_buy_price", "150,5");
  // The receipt has not been saved yet, so validating it saves first and then validates under the
  // number received.
  click("stockReceiptsValidate");
  click("confirmAccept");
  ASSERT_TRUE(until([&] { return receipts->state().validated() && !receipts->state().busy; }));
  // Two pages for six articles, then the list of receipts, which is read again after the save and
  // after the validation.
  EXPECT_EQ(documentActions(), (std::vector<std::string>{"page", "page", "stock_receipts", "stock_receipt_save",
                                                         "stock_receipts", "stock_receipt_validate",
                                                         "stock_receipts"}));
  const Json save = service.requestsFor("stock_receipt_save").at(0).json();
  const Json validate = service.requestsFor("stock_receipt_validate").at(0).json();
  EXPECT_EQ(save["lines"][0]["quantity"], 4.0);
  EXPECT_EQ(save["lines"][0]["buy_price"], 150.5);
  EXPECT_TRUE(save["request_key"].get<std::string>().starts_with("stock:"));
  EXPECT_TRUE(validate["request_key"].get<std::string>().starts_with("stock:"));
  // Saving and validating are separate requests, each with a key of its own.
  EXPECT_NE(save["request_key"], validate["request_key"]);
  EXPECT_EQ(journalDuringSend, (std::vector<bool>{true, true}));
  // The journal was there during both requests and is gone once both have been answered.
  EXPECT_FALSE(QFile::exists(journal()));
  EXPECT_EQ(find<QLabel>("stockReceiptsDocumentTitle")->text(), "Réception n° BR-12");

  // Closed with true: the catalogue is synchronised once.
  service.clearRequests();
  click("stockReceiptsClose");
  ASSERT_TRUE(until([&] { return service.requestsFor("stock_summary").size() == 1 && !page->state().syncing; }));
  // A single synchronisation asks for the index twice, so 2 here still means one run.
  EXPECT_EQ(indexCalls(), 2u);

  service.clearRequests();
  ASSERT_NO_FATAL_FAILURE(exportWorkbook());
  EXPECT_TRUE(QFile(folder.filePath("stock.xlsx")).size() > 0);
  // The export works from the catalogue already held: it sends no receipt request and no list
  // request.
  for (const auto& r : service.requests()) EXPECT_EQ(r.action().find("stock_receipt"), std::string::npos);
  EXPECT_EQ(service.requestsFor("stock_list").size(), 0u);
}

TEST_F(StockDocumentsRoad, OfflineTheSaveIsKeptAcrossARestartAndSentOnceWithItsKeyWhenBack) {
  // Held by pointer so that the program can be destroyed and built again within the test.
  auto app = std::make_unique<TavrinoShopApp>();
  app->resize(1280, 900);
  app->show();
  ASSERT_NO_FATAL_FAILURE(signIn(*app));
  StockPage* page = openStock(*app);
  ASSERT_NE(page, nullptr);
  // Stopped after the catalogue has been loaded, which is what the export and the product search
  // rely on from here.
  service.stop();
  ASSERT_NO_FATAL_FAILURE(exportWorkbook());

  StockReceipts* receipts = openEntry(page);
  ASSERT_NE(receipts, nullptr);
  // Without the service the opener's product is not added; the opener's
  // catalogue still offers it.
  EXPECT_TRUE(receipts->state().lines.empty());
  // The name fits one of the six articles, so the wait for a single match also tells that the
  // filter has been applied.
  type("stockReceiptsProductSearch", "Article 2");
  auto* matches = find<QListWidget>("stockReceiptsMatches");
  ASSERT_NE(matches, nullptr);
  ASSERT_TRUE(until([&] { return matches->count() == 1; }));
  emit matches->itemClicked(matches->item(0));
  ASSERT_EQ(receipts->state().lines.size(), 1u);
  click("stockReceiptsSave");
  ASSERT_TRUE(until([&] { return receipts->state().pending && !receipts->state().busy; }));
  ASSERT_TRUE(QFile::exists(journal()));
  QFile file(journal());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // Read before the restart, to compare the stored key and lines with what is sent later.
  const Json entry = Json::parse(text.begin(), text.end());
  EXPECT_EQ(find<QPushButton>("stockReceiptsSave")->text(), "Réessayer la demande");
  click("stockReceiptsClose");
  ASSERT_TRUE(until([&] { return !page->window()->findChild<StockReceipts*>(); }));

  // The program starts again; the service is back.
  app.reset();
  // The first program is gone before the service returns, so it cannot send the request itself.
  // Clearing the log leaves the new program's requests alone to be counted.
  service.start();
  service.clearRequests();
  app = std::make_unique<TavrinoShopApp>();
  app->resize(1280, 900);
  app->show();
  ASSERT_NO_FATAL_FAILURE(signIn(*app));
  page = openStock(*app);
  ASSERT_NE(page, nullptr);
  receipts = openEntry(page);
  ASSERT_NE(receipts, nullptr);
  // The new program has nothing in memory, so the pending request can only come from the journal
  // file.
  EXPECT_TRUE(receipts->state().pending);
  EXPECT_EQ(find<QLabel>("stockReceiptsMessage")->text(), StockReceiptsState::kPendingNotice);
  EXPECT_TRUE(receipts->state().lines.empty());
  // With a request pending, the same button sends that one again instead of saving the empty form.
  click("stockReceiptsSave");
  ASSERT_TRUE(until([&] { return !receipts->state().pending && !receipts->state().busy; }));
  const auto saves = service.requestsFor("stock_receipt_save");
  ASSERT_EQ(saves.size(), 1u);
  // Key and lines equal those in the journal although the form shows no lines: the stored body is
  // sent, not one built anew.
  EXPECT_EQ(saves[0].json()["request_key"], entry["key"]);
  EXPECT_EQ(saves[0].json()["lines"], entry["body"]["lines"]);
  EXPECT_FALSE(QFile::exists(journal()));
  // The reply was taken over as the current document, as after an ordinary save.
  EXPECT_EQ(receipts->state().document.value("number", ""), "BR-12");
}

}  // namespace
