// The stock tools page from the program's first screen against the fake
// service: the hub's "Pertes et surplus" opens the cash view; a product loss
// is drafted through the picker and one cash adjustment recorded, each kept
// in the page's record from before it is sent until the service takes it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/services/service_dialog_frame.h"
#include "app/services/service_tools_page.h"
#include "app/services/services_page.h"
#include "app/shell/main.h"
#include "app/shell/workspace_flow.h"
#include "app/shell/workspace_sync.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "app/stock_tools/windows_stock_tools.h"
#include "tests/stock_tools/stock_tools_fixture.h"
#include "tests/support/program_road.h"

namespace {

using namespace stock_tools_test;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

// Drives the real widgets and checks both ends: the bodies that reach the fake service and the
// record in the store. The constructor prepares the sign-in and the list and lookup answers, which
// are chosen from the request body, while the test queues the save answers itself. Steps wait on
// the state's kind and busy flag, because the order of requests is compared later.
class StockToolsRoad : public test_support::ProgramRoad {
 protected:
  StockToolsRoad() {
    Json select = test_support::opened("7", true);
    select["permissions"] = Json{{"services", true}, {"stock", true}};
    serveSignIn(select);
    workspace_sync::install();
    quietBackground();
    // The summary matches its single row: a loss of 250 and no surplus give a net of -250.
    service.handle("tools_list", [](const RecordedRequest& r) {
      const Json b = r.json();
      if (b.value("kind", "") == "loss") return FakeReply::json(listReply({lossRow(8, Json::object())}));
      return FakeReply::json(listReply({cashRow(5)}, {{"summary", {{"loss", 250}, {"surplus", 0}, {"net", -250}}}}));
    });
    // Two products come back, and the test waits for that count to know that the lookup has its
    // answer.
    service.handle("tools_lookup", [](const RecordedRequest& r) {
      const Json b = r.json();
      if (b.value("entity", "") == "unit")
        return FakeReply::json(Json{{"rows", Json::array({{{"id", 4}, {"name", "Sac"}}})}});
      return FakeReply::json(Json{{"rows", Json::array({{{"id", 31}, {"name", "Riz 5 kg"}}, {{"id", 32}, {"name", "Huile"}}})},
                                  {"more", false}});
    });
  }

  // The record of the page, read through the store while the program runs.
  Json record(const BusinessApi& api) { return stored(api, "stock-tools-cashloss"); }
};

TEST_F(StockToolsRoad, FromTheHubTileAProductLossAndACashAdjustmentAreEachSentOnce) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("desktop-nav-Services");
  auto* hub = find<ServicesPage>("servicesPage");
  ASSERT_NE(hub, nullptr);
  // Drops the sign-in and hub requests, so that the indexes and counts below start at the page's
  // own traffic.
  service.clearRequests();
  click("service-Pertes et surplus");
  ASSERT_TRUE(until([&] { return hub->openDialog() && hub->openDialog()->isVisible(); }));
  auto* host = qobject_cast<ServiceToolsPage*>(hub->openDialog()->screen());
  ASSERT_NE(host, nullptr);
  auto* page = qobject_cast<WindowsStockTools*>(host->screen());
  ASSERT_NE(page, nullptr);
  WindowsStockToolsState& state = page->state();
  EXPECT_EQ(state.openingKind(), "cashloss");
  EXPECT_EQ(page->title(), "Pertes et surplus");
  // Until the record has been read the page is locked, so no button is pressed before this.
  ASSERT_TRUE(until([&] { return state.restored() && !state.busy(); }));

  click("stockToolsViewLoss");
  // Waiting for idle as well as for the kind ends the second list request before the lookup
  // starts.
  ASSERT_TRUE(until([&] { return state.kind() == "loss" && !state.busy(); }));
  click("stockToolsSearchProduct");
  StockToolLookup* lookup = nullptr;
  // The lookup is searched for again on each poll, since it exists only some time after the click.
  ASSERT_TRUE(until([&] {
    lookup = page->window()->findChild<StockToolLookup*>();
    return lookup && lookup->isVisible() && lookup->findChild<QListWidget*>()->count() == 2;
  }));
  auto* list = lookup->findChild<QListWidget*>("stockToolLookupList");
  // Emitting the signal picks the first row, product 31, without a mouse. The pick also asks for
  // that product's units, hence the wait for idle.
  emit list->itemClicked(list->item(0));
  ASSERT_TRUE(until([&] { return state.product().has_value() && !state.busy(); }));
  // The decimal comma is read as 2.5 in the request checked below.
  type("stockToolsQuantity", "2,5");

  // The request is in the record before it leaves, and gone once taken.
  service.reply("tools_save", FakeReply::json(Json{{"saved", true}}).hold());
  click("stockToolsAdd");
  // A held reply shows that the request has arrived and is still unanswered, the moment at which
  // the record must already contain it.
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  const Json frozen = record(state.api());
  ASSERT_TRUE(frozen["pending"].is_object()) << frozen.dump();
  EXPECT_TRUE(find<QWidget>("stockToolsPending") != nullptr);
  service.release();
  ASSERT_TRUE(until([&] { return !state.locked(); }));
  EXPECT_EQ(record(state.api()).dump(), "{}");

  std::vector<std::string> actions;
  for (const RecordedRequest& r : service.requests()) {
    if (r.action().rfind("tools_", 0) == 0) actions.push_back(r.action());
  }
  // In order: the cash list on opening, the loss list, the product lookup, the unit lookup, the
  // save, and the reload that follows it.
  const std::vector<std::string> expected = {"tools_list", "tools_list", "tools_lookup", "tools_lookup", "tools_save", "tools_list"};
  EXPECT_EQ(actions, expected);
  const auto lookups = service.requestsFor("tools_lookup");
  // Comparing the text checks the order of the fields and the absence of others, not just the
  // values.
  EXPECT_EQ(body(lookups[0]).dump(), R"({"kind":"loss","entity":"product","search":"","offset":0})");
  EXPECT_EQ(body(lookups[1]).dump(), R"({"kind":"loss","entity":"unit","product_id":31})");
  const Json save = body(service.requestsFor("tools_save")[0]);
  const std::string key = save.value("request_key", "");
  EXPECT_EQ(key.rfind("tool:", 0), 0u);
  // The key is made for each change, so it is copied from the request. No unit was chosen, so
  // unit_id is 0 although the lookup offered unit 4.
  EXPECT_EQ(save.dump(), Json({{"kind", "loss"}, {"operation", "draft"}, {"product_id", 31}, {"unit_id", 0}, {"quantity", 2.5},
                               {"direction", "loss"}, {"note", ""}, {"request_key", key}})
                             .dump());
  EXPECT_EQ(frozen["pending"]["payload"].dump(), save.dump());
  EXPECT_FALSE(state.product()) << "the entry line closed";

  // One cash adjustment.
  answer("tools_save", Json{{"saved", true}});
  click("stockToolsViewCash");
  ASSERT_TRUE(until([&] { return state.kind() == "cashloss" && !state.busy(); }));
  auto* nature = find<QComboBox>("stockToolsNature");
  ASSERT_NE(nature, nullptr);
  nature->setCurrentIndex(1);
  // Qt emits activated only on user interaction, not from setCurrentIndex, so it is sent by hand;
  // index 1 becomes "surplus" in the request.
  emit nature->activated(1);
  type("stockToolsBase", "75");
  type("stockToolsCashNote", "erreur de rendu");
  click("stockToolsCashSave");
  // Both conditions are needed: the page is still unlocked just before the save starts, and the
  // count reaches 2 while the change is still pending.
  ASSERT_TRUE(until([&] { return sent("tools_save") == 2 && !state.locked(); }));
  const Json cash = body(service.requestsFor("tools_save")[1]);
  EXPECT_EQ(cash["kind"], "cashloss");
  EXPECT_EQ(cash["operation"], "save");
  EXPECT_EQ(cash["direction"], "surplus");
  EXPECT_EQ(cash["base"], 75.0);
  EXPECT_EQ(cash["note"], "erreur de rendu");
  EXPECT_NE(cash["request_key"], key);
  EXPECT_EQ(record(state.api()).dump(), "{}");
}

}  // namespace
