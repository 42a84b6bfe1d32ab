// The stock tools page without widgets: what each view asks "tools_list" for,
// its paging, which answers it takes, the low-stock groups, and the pending
// journal of its changes in the page's record of the real store.
#include <gtest/gtest.h>

#include "tests/stock_tools/stock_tools_fixture.h"
#include "tests/support/faulty_store.h"

namespace {

using namespace stock_tools_test;
using test_support::await;
using test_support::FakeReply;
using test_support::until;

// Runs the page state directly against the fake service and the real store, with no widgets. The
// tests follow a change through its life: it is written to the record, sent, then cleared or kept
// depending on the answer, and the page is locked while it is pending. Held replies freeze a
// request midway so that the record can be read at that point, and a faulty store breaks a chosen
// read or write.
class StockTools : public test_support::SignedInCompany {
 protected:
  // Bodies in order of arrival, so back() is the latest request. As text they also reveal a
  // changed field order or an extra field.
  std::vector<std::string> lists() const {
    std::vector<std::string> out;
    for (const auto& r : service.requestsFor("tools_list")) out.push_back(body(r).dump());
    return out;
  }
  // The faulty store is told which record to refuse by its full store key, not by the short record
  // name.
  std::string key(const std::string& name) const { return WindowsFinanceStore::key(api, name); }
  // A draft change as the product view sends it.
  static Json draft() { return Json{{"kind", "loss"}, {"operation", "draft"}, {"product_id", 31}}; }
};

TEST_F(StockTools, EachViewAsksForItsOwnListAndTheDateStaysAcrossViews) {
  answer("tools_list", listReply({}));
  answer("tools_save", Json{{"saved", true}});
  {
    // The low-stock view asks for 100 rows at a time and the other views for 10; each view also
    // adds a field of its own.
    Page low(api, "low", "Stocks faibles");
    ASSERT_TRUE(low.settled());
    EXPECT_EQ(lists().back(), R"({"kind":"low","search":"","date":"","offset":0,"page_size":100,"web_low":true})");
  }
  Page page(api, "cashloss");
  ASSERT_TRUE(page.settled());
  EXPECT_EQ(lists().back(), R"({"kind":"cashloss","search":"","date":"","offset":0,"page_size":10,"web_cashloss":true})");
  // Stands in for the calendar: it checks the range offered and answers 1 December 2026, which the
  // next list request carries as "2026-12-01".
  page.state->hooks.pickDate = [](QDate current, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    EXPECT_EQ(first, QDate(2000, 1, 1));
    EXPECT_EQ(last, QDate(2100, 1, 1));
    EXPECT_TRUE(current.isValid());
    co_return QDate(2026, 12, 1);
  };
  await(page.state->pickDate());
  EXPECT_EQ(lists().back(),
            R"({"kind":"cashloss","search":"","date":"2026-12-01","offset":0,"page_size":10,"web_cashloss":true})");
  // The date survives the change of view, while web_cashloss gives way to the status "draft" of
  // the loss view.
  await(page.state->showView("loss"));
  EXPECT_EQ(lists().back(), R"({"kind":"loss","search":"","date":"2026-12-01","offset":0,"page_size":10,"status":"draft"})");
  await(page.state->toggleHistory());
  EXPECT_EQ(body(service.requestsFor("tools_list").back())["status"], "confirmed");
  // The record keeps the opening kind whatever the view.
  EXPECT_EQ(page.state->recordName(), "stock-tools-cashloss");
  // Saved from the loss view, yet it passes through the record named after cashloss, the kind the
  // page was opened on.
  await(page.state->save(draft()));
  EXPECT_EQ(sent("tools_save"), 1u);
  EXPECT_EQ(test_support::await(WindowsFinanceStore::read(api, "stock-tools-cashloss")).dump(), "{}");
}

TEST_F(StockTools, PagesStepByTenOrAHundredAndStayInRange) {
  // With "more" true in each reply there is a next page to go to, however far the test steps.
  answer("tools_list", listReply({cashRow(1)}, {{"more", true}}));
  Page page(api, "loss");
  ASSERT_TRUE(page.settled());
  EXPECT_FALSE(page.state->canPageBack());
  await(page.state->nextPage());
  await(page.state->nextPage());
  // Two steps of 10 from 0 give offset 20, and 20 / 10 + 1 makes it page 3.
  EXPECT_EQ(page.state->offset(), 20);
  EXPECT_EQ(page.state->pageLabel(), "Page 3");
  await(page.state->previousPage());
  EXPECT_EQ(body(service.requestsFor("tools_list").back())["offset"], 10);
  await(page.state->previousPage());
  EXPECT_EQ(page.state->offset(), 0);
  EXPECT_FALSE(page.state->canPageBack());

  Page low(api, "low");
  ASSERT_TRUE(low.settled());
  await(low.state->nextPage());
  // One step here is 100, so offset 100 is page 2.
  EXPECT_EQ(body(service.requestsFor("tools_list").back())["offset"], 100);
  EXPECT_EQ(low.state->pageLabel(), "Page 2");

  // No "more": no next page.
  answer("tools_list", listReply({}));
  await(page.state->load());
  EXPECT_FALSE(page.state->canPageOn());
}

TEST_F(StockTools, OnlyTheLatestListCountsAndAFailureKeepsThePreviousRows) {
  answer("tools_list", listReply({cashRow(1)}));
  Page page(api, "cashloss");
  ASSERT_TRUE(page.settled());
  // The two answers differ in length, two rows and then one, so the row count tells which of them
  // the page took.
  service.reply("tools_list", FakeReply::json(listReply({cashRow(2), cashRow(3)})).hold());
  service.reply("tools_list", FakeReply::json(listReply({cashRow(4)})).hold());
  page.state->load();
  // The second load starts only once the first request holds its reply; otherwise the queued
  // answers could go to the wrong requests.
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  page.state->load();
  ASSERT_TRUE(until([&] { return service.heldReplies() == 2; }));
  std::vector<bool> busyWithOldRows;
  // Notes at each idle notification whether the two stale rows are showing. A true entry would
  // mean that the older answer had ended the progress.
  QObject::connect(page.state.get(), &WindowsStockToolsState::changed, [&] {
    if (!page.state->busy()) busyWithOldRows.push_back(page.state->rows().size() == 2);
  });
  service.release();
  ASSERT_TRUE(until([&] { return !page.state->busy(); }));
  // Gives a late first answer time to arrive, so that the checks below would notice it overwriting
  // the rows.
  test_support::spin(std::chrono::milliseconds(50));
  ASSERT_EQ(page.state->rows().size(), 1u);
  EXPECT_EQ(page.state->rows()[0]["id"], 4);
  for (bool old : busyWithOldRows) EXPECT_FALSE(old) << "the stale answer neither shows nor ends the progress";

  answer("tools_list", Json{{"error", "Liste indisponible."}}, 500);
  // The failed load sets the error but leaves row 4 from the last good answer in place.
  await(page.state->load());
  EXPECT_EQ(page.firstLine(), "Liste indisponible.");
  EXPECT_EQ(page.state->rows()[0]["id"], 4);
  // Rows that are not objects are a failed load too.
  answer("tools_list", Json{{"rows", Json::array({1})}});
  await(page.state->load());
  EXPECT_TRUE(page.state->error());
  EXPECT_EQ(page.state->rows().size(), 1u);
}

TEST_F(StockTools, LowStockGroupsRowsByCategoryInTheOrderTheyCome) {
  using windows_stock_tools::lowGroups;
  // The rows cover the odd cases: "Sel" has no category, "Balance" has an empty one, and "Riz"
  // names its group under "kind" instead of "group".
  const Json rows = Json::array({
      {{"group", "product"}, {"category", "Boissons"}, {"name", "Jus"}, {"quantity", 2}, {"limit", 5}},
      {{"group", "product"}, {"name", "Sel"}, {"quantity", 0}, {"quantity_label", "0 sac"}, {"limit", 3}, {"unit_name", "Sac"}},
      {{"kind", "product"}, {"category", "Alimentation"}, {"name", "Riz"}, {"quantity", 1}, {"limit", 4}},
      {{"group", "product"}, {"category", "Boissons"}, {"name", "Eau"}, {"quantity", 1}, {"limit", 9}},
      {{"group", "material"}, {"category", ""}, {"name", "Balance"}, {"quantity", 0}, {"limit", 1}},
  });
  const auto groups = lowGroups(Json::object(), rows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].title, "Produit(s) en rupture de stock");
  std::vector<std::pair<QString, std::size_t>> bands;
  // Bands follow first appearance: Jus opens BOISSONS, Sel opens SANS CATÉGORIE and Riz opens
  // ALIMENTATION. Eau comes fourth but joins the first band, giving it 2 rows.
  for (const auto& band : groups[0].bands) bands.emplace_back(band.title, band.rows.size());
  const std::vector<std::pair<QString, std::size_t>> expected = {{"BOISSONS", 2}, {"SANS CATÉGORIE", 1}, {"ALIMENTATION", 1}};
  EXPECT_EQ(bands, expected);
  EXPECT_EQ(groups[0].bands[0].rows[1]["name"], "Eau") << "reply order inside a band";
  // Without a unit_name the limit 5 is shown as "5 Unite".
  EXPECT_EQ(windows_stock_tools::lowCells(groups[0].bands[0].rows[0]), (std::vector<QString>{"Jus", "2", "5 Unite"}));
  // A quantity_label replaces the bare number, so 0 is shown as "0 sac", and the limit uses the
  // row's own unit.
  EXPECT_EQ(windows_stock_tools::lowCells(groups[0].bands[1].rows[0]), (std::vector<QString>{"Sel", "0 sac", "3 Sac"}));
  EXPECT_EQ(groups[1].title, "Materiel(s) en rupture de stock");
  ASSERT_EQ(groups[1].bands.size(), 1u);
  EXPECT_EQ(groups[1].bands[0].title, "SANS CATÉGORIE");

  // The logistics_only flag leaves just the material group, which is returned even without rows so
  // that its empty message can be shown.
  const auto logistics = lowGroups(Json{{"logistics_only", true}}, Json::array());
  ASSERT_EQ(logistics.size(), 1u);
  EXPECT_EQ(logistics[0].name, "material");
  EXPECT_TRUE(logistics[0].bands.empty());
  EXPECT_EQ(logistics[0].empty, "Aucun materiel en rupture de stock !");
}

TEST_F(StockTools, AChangeIsStoredBeforeItLeavesAndClearedWhenTakenKeepingOtherKeys) {
  // Another key is put in the record beforehand, to show that storing and clearing a change touch
  // only "pending".
  await(WindowsFinanceStore::write(api, "stock-tools-loss", Json{{"note", "kept"}}));
  answer("tools_list", listReply({}));
  service.reply("tools_save", FakeReply::json(Json{{"saved", true}}).hold());
  Page page(api, "loss");
  ASSERT_TRUE(page.settled());
  EXPECT_FALSE(page.state->locked());
  // The task is kept and awaited only after the release, because the held reply would stop it from
  // finishing here.
  auto saving = page.state->save(draft());
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  EXPECT_TRUE(page.state->locked());
  const Json sentBody = body(service.requestsFor("tools_save").at(0));
  const std::string key = sentBody.value("request_key", "");
  EXPECT_EQ(key.rfind("tool:", 0), 0u) << key;
  EXPECT_EQ(sentBody.dump(), Json({{"kind", "loss"}, {"operation", "draft"}, {"product_id", 31}, {"request_key", key}}).dump());
  const Json frozen = stored(api, "stock-tools-loss");
  EXPECT_EQ(frozen["note"], "kept");
  EXPECT_EQ(frozen["pending"]["action"], "tools_save");
  // The stored payload is the sent body, key included, which is what lets a later resend be
  // identical.
  EXPECT_EQ(frozen["pending"]["payload"].dump(), sentBody.dump());
  service.release();
  EXPECT_TRUE(await(std::move(saving)));
  EXPECT_EQ(stored(api, "stock-tools-loss").dump(), R"({"note":"kept"})");
  EXPECT_FALSE(page.state->pending());
  EXPECT_FALSE(page.state->locked());
  // One list request comes from opening the page and one from the successful save.
  EXPECT_EQ(sent("tools_list"), 2u) << "reloaded after the change";
}

TEST_F(StockTools, ADefinitiveRefusalDropsTheRequestAnyOtherFailureKeepsItForReprendre) {
  answer("tools_list", listReply({}));
  struct Case {
    FakeReply reply;
    bool dropped;
  };
  // The first five answers are decisions on the request, so repeating it is pointless and it is
  // dropped. A lost connection, 408, 429 and 503 settle nothing, so the request must stay.
  const std::vector<Case> cases = {
      {FakeReply::json(Json{{"error", "Refus 400."}}, 400), true},
      {FakeReply::json(Json{{"error", "Refus 401."}}, 401), true},
      {FakeReply::json(Json{{"error", "Refus 403."}}, 403), true},
      {FakeReply::json(Json{{"error", "Déjà modifié."}}, 409), true},
      {FakeReply::json(Json{{"error", "Refus 422."}}, 422), true},
      {FakeReply::hangUpNow(), false},
      {FakeReply::json(Json{{"error", "Trop tôt."}}, 408), false},
      {FakeReply::json(Json{{"error", "Trop de demandes."}}, 429), false},
      {FakeReply::json(Json{{"error", "Service en pause."}}, 503), false},
  };
  // Each round opens a new page on the same store, so a round has to leave the record empty or the
  // next page would open locked.
  for (const Case& c : cases) {
    answer("tools_save", c.reply);
    Page page(api, "cashloss");
    ASSERT_TRUE(page.settled());
    page.state->setNote("typed");
    EXPECT_FALSE(await(page.state->save(draft())));
    const Json record = stored(api, "stock-tools-cashloss");
    SCOPED_TRACE(record.dump());
    EXPECT_FALSE(page.error().empty());
    EXPECT_EQ(page.state->noteField(), "typed") << "the form stays as typed";
    if (c.dropped) {
      EXPECT_EQ(record.dump(), "{}");
      EXPECT_FALSE(page.state->locked());
      continue;
    }
    EXPECT_TRUE(record["pending"].is_object());
    EXPECT_TRUE(page.state->locked());
    // "Reprendre" sends the same request, key included, and settles it.
    answer("tools_save", Json{{"saved", true}});
    // Requests add up over the rounds, so positions are relative. In the sixth case, the first one
    // kept, before is 6: saves[5] is the original and saves[6] the resend.
    const std::size_t before = sent("tools_save");
    EXPECT_TRUE(await(page.state->resume()));
    const auto saves = service.requestsFor("tools_save");
    ASSERT_EQ(saves.size(), before + 1);
    EXPECT_EQ(body(saves[before]).dump(), body(saves[before - 1]).dump());
    EXPECT_EQ(stored(api, "stock-tools-cashloss").dump(), "{}");
    EXPECT_FALSE(page.state->locked());
  }
}

TEST_F(StockTools, AStoredRequestLocksThePageUntilReprendreSendsItWithItsKey) {
  const Json payload = {{"kind", "cashloss"}, {"operation", "save"}, {"base", 250.0}, {"request_key", "tool:1:2"}};
  // Writes the record as an interrupted run would leave it, before the page opens and reads it.
  await(WindowsFinanceStore::write(api, "stock-tools-cashloss", Json{{"pending", {{"action", "tools_save"}, {"payload", payload}}}}));
  answer("tools_list", listReply({}));
  answer("tools_save", Json{{"saved", true}});
  Page page(api, "cashloss");
  ASSERT_TRUE(page.settled());
  EXPECT_TRUE(page.state->pending());
  EXPECT_TRUE(page.state->locked());
  // Nothing but "Reprendre" acts: a new change sends the stored one.
  EXPECT_FALSE(await(page.state->cashSave()));
  // cashSave() gives up on a locked page and sends nothing, whereas save() below goes on to the
  // stored request.
  EXPECT_EQ(sent("tools_save"), 0u);
  // The change passed in is not sent. The true result speaks for the stored request, as the body
  // compared below shows, so a caller must not take it as its own change being recorded.
  EXPECT_TRUE(await(page.state->save(Json{{"kind", "loss"}})));
  ASSERT_EQ(sent("tools_save"), 1u);
  EXPECT_EQ(body(service.requestsFor("tools_save")[0]).dump(), payload.dump());
  EXPECT_FALSE(page.state->locked());
}

TEST_F(StockTools, StoreFailuresNeverLoseOrDoubleAChange) {
  answer("tools_list", listReply({}));
  // Breaks the store at three points in turn: before the send, after an accepted send, and after a
  // refused one.
  test_support::FaultyStore store(messenger);
  const std::string record = key("stock-tools-loss");
  Page page(api, "loss");
  ASSERT_TRUE(page.settled());

  // Before the send: nothing leaves, the request waits in memory.
  store.refuseWrites(record);
  EXPECT_FALSE(await(page.state->save(draft())));
  EXPECT_EQ(sent("tools_save"), 0u);
  EXPECT_EQ(page.error(), store.failure);
  EXPECT_TRUE(page.state->locked());
  // The key exists although no write succeeded; keeping it from the first attempt is what ties the
  // later sends together.
  const std::string firstKey = page.state->pending()->at("payload").value("request_key", "");
  store.heal();

  // After the service took it: still pending, sent again with the same key.
  answer("tools_save", Json{{"saved", true}});
  // One write passes and the next fails. The resume stores the waiting request, sends it, and then
  // cannot clear the record, so the service has accepted a change that the page still counts as
  // pending.
  store.failWritesAfter(1);
  EXPECT_FALSE(await(page.state->resume()));
  EXPECT_EQ(page.error(), store.failure);
  EXPECT_TRUE(page.state->locked());
  EXPECT_TRUE(stored(api, "stock-tools-loss")["pending"].is_object());
  store.heal();
  EXPECT_TRUE(await(page.state->resume()));
  const auto saves = service.requestsFor("tools_save");
  // One send per resume. The first attempt never left, so the two bodies share its key and the
  // service can recognise the repeat.
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(body(saves[0])["request_key"], firstKey);
  EXPECT_EQ(body(saves[1])["request_key"], firstKey);

  // After a refusal: the store's text, and the request still waits.
  answer("tools_save", Json{{"error", "Déjà modifié."}}, 409);
  store.failWritesAfter(1);
  // Storing the request uses up the one good write, so the failure falls on the clearing that
  // follows the 409.
  EXPECT_FALSE(await(page.state->save(draft())));
  EXPECT_EQ(page.error(), store.failure);
  EXPECT_TRUE(page.state->pending());
  EXPECT_TRUE(stored(api, "stock-tools-loss")["pending"].is_object());
  store.heal();
  // The service refuses again, hence false, but this time the record can be cleared and the
  // request is dropped.
  EXPECT_FALSE(await(page.state->resume()));
  EXPECT_FALSE(page.state->pending());
  EXPECT_EQ(stored(api, "stock-tools-loss").dump(), "{}");
}

TEST_F(StockTools, AnUnreadableRecordLocksThePageUntilTheRetryReadsIt) {
  answer("tools_list", listReply({cashRow(1)}));
  test_support::FaultyStore store(messenger);
  // Must come before the page is built, because its constructor opens the state and that reads the
  // record.
  store.refuseReads(key("stock-tools-cashloss"));
  Page page(api, "cashloss");
  ASSERT_TRUE(until([&] { return page.state->error().has_value(); }));
  EXPECT_EQ(page.error(), store.failure);
  EXPECT_FALSE(page.state->restored());
  EXPECT_TRUE(page.state->locked());
  // The list waits for the record: nothing is asked of the service while it is unread.
  EXPECT_EQ(sent("tools_list"), 0u);
  store.heal();
  // A successful retry unlocks the page and also loads the list, which is where the single row
  // comes from.
  await(page.state->restore());
  EXPECT_TRUE(page.state->restored());
  EXPECT_FALSE(page.state->locked());
  EXPECT_EQ(page.state->rows().size(), 1u);
}

TEST_F(StockTools, AChangeInFlightWhenThePageClosesStillSettlesItsRecord) {
  answer("tools_list", listReply({}));
  service.reply("tools_save", FakeReply::json(Json{{"saved", true}}).hold());
  auto page = std::make_unique<Page>(api, "loss");
  ASSERT_TRUE(page->settled());
  auto saving = page->state->save(draft());
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  // Destroys the state while its save still waits for the reply. The save must therefore finish
  // without the page, using only what it keeps alive itself.
  page.reset();
  service.release();
  // The closed page's task still ends with true and clears the record; otherwise the next page on
  // this kind would open locked on a change already taken.
  EXPECT_TRUE(await(std::move(saving)));
  EXPECT_EQ(stored(api, "stock-tools-loss").dump(), "{}");
  EXPECT_EQ(sent("tools_list"), 1u) << "no reload once closed";
}

}  // namespace
