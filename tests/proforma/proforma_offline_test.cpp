// The proforma workspace while the service cannot be reached: the stored
// catalogue and copies, local saves, print, mail and conversion refused with
// the journal's reason, and the journal's sending once the service is back.
#include <string>
#include <vector>

#include "app/data/catalog_cache.h"
#include "tests/proforma/proforma_fixture.h"

namespace {

using namespace proforma_test;

// Runs the workspace over the real journal with one catalogue in two places, the local cache and
// the service's scripted answer, so a test sees the same two products whether or not the service
// can be reached.
class ProformaOffline : public ProformaTest {
 protected:
  ProformaOffline() {
    journal();
    Json record = {{"products", Json::array({product(1, "Riz", {unit(1, "Sac", 100)}), product(2, "Huile", {unit(1, "Litre", 40)})})},
                   {"settings", {{"currency", "HTG"}, {"line_discount_allowed", true}}},
                   {"saved_at", "2026-12-19 08:00:00"}};
    await(CatalogCache::write(api, record));
    // The cache nests the settings beside the products, while the service's answer is flat: the
    // settings' own keys become the top level and the products join them.
    Json online = record["settings"];
    online["products"] = record["products"];
    online["more"] = false;
    answer("sale_catalog", online);
  }
  // Call it before loaded() when the load itself must fall back on the stored data. Going back
  // online takes both steps in reverse, the service started and the connection value set to 1.
  void goOffline() {
    service.stop();
    api.connection()->setValue(-1);
  }
};

TEST_F(ProformaOffline, TheStoredCatalogueAndAtMost100StoredCopiesAreShown) {
  Json journalRecord = OfflineProformas::empty();
  // 150 copies exceed the 100 that the list may show, so 50 of them must be left out.
  for (int i = 1; i <= 150; ++i) {
    journalRecord["documents"][std::to_string(i)] = record(i, Json::array({line(1, 1, 100, 1)}));
  }
  await(OfflineProformas::write(api, journalRecord));
  goOffline();
  loaded();
  // The message is evaluated only when the check fails, which is when the optional holds a text to
  // dereference.
  EXPECT_FALSE(state->statusMessage()) << state->statusMessage()->toStdString();
  EXPECT_EQ(state->products().size(), 2u);
  EXPECT_EQ(state->proformaList().size(), 100u);
  EXPECT_EQ(state->record()["record_id"], 1);
}

TEST_F(ProformaOffline, SavesGoOnLocallyPrintWorksAndMailOrConvertOpenNothing) {
  goOffline();
  loaded();
  await(state->add(state->products()[0]));
  autosave();
  EXPECT_TRUE(proforma::text(state->record()["session"]).startsWith("LOCAL-"));
  EXPECT_EQ(state->syncLabel(), proforma::kLocalLabel);
  await(state->actions("print"));
  EXPECT_EQ(printed.size(), 1u);
  await(state->actions("mail"));
  EXPECT_TRUE(mailed.empty());
  // Read after the mail attempt, because that attempt's failure is what fills the copy's
  // sync_error.
  const QString reason = proforma::text(state->record()["sync_error"]);
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_EQ(state->statusMessage().value_or(""), reason);
  EXPECT_EQ(state->syncLabel(), proforma::kLocalLabel);
  await(state->actions("convert"));
  EXPECT_TRUE(sales.empty());
  // The refusal comes before any question is put to the host.
  EXPECT_TRUE(host->asked.empty());
  // The second attempt recorded its own failure.
  EXPECT_EQ(state->statusMessage().value_or(""), proforma::text(state->record()["sync_error"]));
  // Without this check, two empty texts would satisfy the comparison above.
  EXPECT_FALSE(state->statusMessage().value_or("").isEmpty());
  EXPECT_TRUE(proforma::text(state->record()["session"]).startsWith("LOCAL-"));
}

TEST_F(ProformaOffline, WithoutARecordedReasonTheActionSaysSynchronisationIsNeeded) {
  loaded();
  await(state->add(state->products()[0]));
  autosave();
  // An earlier refused proforma blocks the queue: this copy is never tried.
  Json journalRecord = stored();
  // Placed ahead of the entry that the autosave has just queued, since only an earlier entry can
  // hold that one back.
  journalRecord["queue"].insert(journalRecord["queue"].begin(),
                                Json{{"document", "5"}, {"request", {{"record_id", 5}}}, {"receipt", Json::object()}, {"status", "conflict"}});
  await(OfflineProformas::write(api, journalRecord));
  await(state->actions("mail"));
  EXPECT_EQ(state->statusMessage().value_or(""), proforma::kNeedsSync);
  EXPECT_TRUE(mailed.empty());
  // The service is running in this test, so a count of zero comes from the blocked queue and not
  // from a lost connection.
  EXPECT_EQ(sent("proforma_save"), 0u);
}

TEST_F(ProformaOffline, BackOnlineEachWaitingSaveIsSentOnceInOrderWithItsKey) {
  goOffline();
  loaded();
  await(state->add(state->products()[0]));
  autosave();
  type(state->quantityCell(state->lines()[0]), "2");
  autosave();
  // Leaves the first proforma, so the next product starts a second one instead of adding a line.
  await(state->select(std::nullopt));
  await(state->add(state->products()[1]));
  autosave();
  // Copied before the synchronisation, to compare its keys with those sent.
  const Json queue = stored()["queue"];
  ASSERT_EQ(queue.size(), 3u);
  service.start();
  api.connection()->setValue(1);
  int next = 700;
  service.handle("proforma_save", [&next](const test_support::RecordedRequest& r) {
    Json reply = r.json();
    // An id of 0 asks for a new record: the first save gets 700, the second arrives with 700 and
    // keeps it, the third gets 701.
    if (reply.value("record_id", 0) == 0) reply["record_id"] = next++;
    reply["revision"] = "s1";
    reply["session"] = 500000000000LL + reply["record_id"].get<long long>();
    return FakeReply::json(reply);
  });
  await(OfflineProformas::sync(api));
  // The second pass must find nothing left to send, so the count below stays at three.
  await(OfflineProformas::sync(api));
  const auto sentBodies = bodies("proforma_save");
  ASSERT_EQ(sentBodies.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sentBodies[i]["request_key"], queue[i]["request"]["request_key"]) << i;
    EXPECT_EQ(sentBodies[i].count("_sync_proforma"), 0u);
  }
  EXPECT_EQ(sentBodies[0]["record_id"], 0);
  EXPECT_EQ(sentBodies[1]["record_id"], 700);  // the second save of the same proforma updates it
  EXPECT_EQ(sentBodies[2]["record_id"], 0);
  EXPECT_EQ(sentBodies[1]["lines"][0]["quantity"], 2.0);
}

}  // namespace
