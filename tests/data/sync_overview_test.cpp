// The synchronisation overview: items of every store as they are stored,
// their status, labels and order, and the retry of one item.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/clinic_cache.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_proformas.h"
#include "app/data/offline_sales.h"
#include "app/data/offline_settings.h"
#include "app/data/sync_overview.h"
#include "tests/data/offline_journal_fixture.h"
#include "tests/data/store_test_helpers.h"

using namespace journal_test;

namespace {

// Writes records into the local store, then reads them back through a new SyncOverview for each
// listing, so a test sees what is stored at that moment.
class SyncOverviewTest : public JournalTest {
 protected:
  // Writes the JSON as given, without going through the owning store's own writer, so that tests
  // can leave members out or bypass an index.
  void store(const std::string& key, const Json& value) { await(local_store::write(key, value.dump())); }
  std::vector<SyncItem> all() { return await(SyncOverview(api).all()); }
  // The pointer leads into the given vector and is valid only as long as that vector lives. Null
  // means the item is not listed, which the tests use to check omissions.
  static const SyncItem* find(const std::vector<SyncItem>& items, const std::string& key) {
    for (const SyncItem& item : items)
      if (item.key == key) return &item;
    return nullptr;
  }
};

// The pending flag is decisive: without it an entry is synced, even with a conflict status. With
// it, a conflict status or code 409 gives conflict, even where the status says pending. Another
// error gives error, with or without a code, except code 0, which stays pending.
TEST(SyncOverviewState, StatusOfAnEntry) {
  struct Case {
    Json record;
    bool pending;
    std::string status;
  };
  const std::vector<Case> cases = {
      {Json::object(), false, "synced"},
      {Json{{"status", "conflict"}}, false, "synced"},
      {Json::object(), true, "pending"},
      {Json{{"error", "Internet indisponible"}, {"error_code", 0}}, true, "pending"},
      {Json{{"error", "Refusé"}}, true, "error"},
      {Json{{"error", "Refusé"}, {"error_code", 500}}, true, "error"},
      {Json{{"status", "pending"}, {"error_code", 409}}, true, "conflict"},
      {Json{{"status", "conflict"}}, true, "conflict"},
  };
  for (const Case& c : cases) EXPECT_EQ(SyncOverview::state(c.record, c.pending), c.status) << c.record.dump();
}

TEST_F(SyncOverviewTest, NoLocalWorkGivesNoItem) { EXPECT_TRUE(all().empty()); }

TEST_F(SyncOverviewTest, EveryStoreGivesItsItemsNotSentFirstNewestFirst) {
  // Within the journal's retention window.
  app_clock::set(QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC));
  // The sales queue keeps UTC stamps, the cash journal local ones: 09:30
  // local is later than 08:00 UTC only when the zone is compared, not the text.
  const QDateTime localLater = QDateTime::fromString("2026-03-05T08:00:00.000Z", Qt::ISODateWithMs).addSecs(3600);
  // The stamp is 09:00 UTC written as local time without a zone. Five hours behind UTC it reads
  // 04:00:00, smaller as text than 08:00, yet ev:sale must still come before sale:a.
  const std::string localStamp = localLater.toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
  // Four sales: a complete one, one with neither receipt nor date, one marked local_journal that
  // must not be listed, and a synced one dated by synced_at.
  store(OfflineSales::key(api),
        Json::array({{{"request", {{"request_key", "sale:a"}}},
                      {"receipt", {{"session", "S-7"}, {"total", "150.5"}, {"currency_label", "HTG"}}},
                      {"status", "pending"},
                      {"queued_at", "2026-03-05T08:00:00.000Z"}},
                     {{"request", {{"request_key", "sale:b"}}}, {"status", "conflict"}, {"error_code", 409}},
                     {{"request", {{"request_key", "sale:j"}, {"local_journal", true}}}, {"status", "pending"}},
                     {{"request", {{"request_key", "sale:c"}}},
                      {"receipt", {{"total", 10}}},
                      {"status", "synced"},
                      {"synced_at", "2026-03-06T08:00:00.000Z"}}}));
  // Begins with the journal's empty record, so only the events are replaced and its other members
  // keep their initial values.
  Json journal = OfflineOperations::emptyRecord();
  journal["events"] = Json::array(
      {{{"key", "ev:sale"}, {"action", "sale_checkout"}, {"receipt", {{"session", 31}}}, {"status", "pending"},
        {"created_at", localStamp}},
       {{"key", "ev:exp"}, {"action", "finance_save"}, {"body", {{"kind", "expense"}, {"name", "Taxi"}}},
        {"status", "pending"}, {"error", "Refusé"}, {"error_code", 422}, {"created_at", "2026-03-01 10:00:00"}},
       {{"key", "ev:debt"}, {"action", "finance_save"}, {"body", {{"kind", "debt"}, {"record_id", 88}}},
        {"status", "synced"}, {"created_at", "2026-03-02 10:00:00"}}});
  storeJournal(journal);
  Json proformas = OfflineProformas::empty();
  // Has no date, so it sorts among the unsent items after the dated ones, next to sale:b.
  proformas["queue"] = Json::array({{{"document", -3}, {"request", {{"request_key", "pf:1"}}}, {"status", "conflict"}}});
  store(OfflineProformas::key(api), proformas);
  store(CalendarStore(api).key(),
        Json{{"queue", Json::array({{{"request", {{"request_key", "ag:1"}, {"record_id", 5}}},
                                     {"status", "error"},
                                     {"error", "Créneau pris"},
                                     {"queued_at", "2026-03-04T08:00:00.000Z"}}})}});
  // An empty patch that was never synced is no item; with a synced_at, as for print, it is a
  // synced one; a patch with content, as for modules, is pending.
  store(OfflineSettings::key(api, "company"), Json{{"patch", Json::object()}});
  store(OfflineSettings::key(api, "print"), Json{{"patch", Json::object()}, {"synced_at", "2026-03-03T08:00:00.000Z"}});
  store(OfflineSettings::key(api, "modules"), Json{{"patch", {{"stock", true}}}, {"queued_at", "2026-03-02T08:00:00Z"}});

  // Traced through the dates: ev:sale on 5 March at 09:00 UTC, sale:a at 08:00, ag:1 on the 4th,
  // modules on the 2nd, ev:exp on the 1st, then the two undated ones. sale:c, of 6 March, is the
  // newest of all but follows them because it is synced.
  const std::vector<SyncItem> items = all();
  std::vector<std::string> keys;
  for (const SyncItem& item : items) keys.push_back(item.key);
  // Not synced, newest first (unreadable dates last); then the synced ones.
  EXPECT_EQ(keys, (std::vector<std::string>{"ev:sale", "sale:a", "ag:1", "modules", "ev:exp", "sale:b", "pf:1",
                                            "sale:c", "print", "ev:debt"}));

  EXPECT_EQ(*find(items, "sale:a"), (SyncItem{"sale", "sale:a", "Vente · S-7 · 150.50 HTG", "pending", "",
                                              "2026-03-05T08:00:00.000Z"}));
  // Without a receipt the session becomes "locale", the total 0.00 and the currency empty, which
  // leaves the trailing space.
  EXPECT_EQ(find(items, "sale:b")->label, "Vente · locale · 0.00 ");
  EXPECT_EQ(find(items, "sale:b")->status, "conflict");
  EXPECT_EQ(find(items, "sale:j"), nullptr);
  EXPECT_EQ(find(items, "ev:sale")->label, "Vente · 31");
  // The kind follows the store, not the action: a sale_checkout event from the journal is an
  // operation, while the sales queue gives the kind sale.
  EXPECT_EQ(find(items, "ev:sale")->kind, "operation");
  EXPECT_EQ(find(items, "ev:exp")->label, "Dépense · Taxi");
  EXPECT_EQ(find(items, "ev:exp")->status, "error");
  // This event has no name, so the label falls back to its record_id; ev:exp has one and shows it.
  EXPECT_EQ(find(items, "ev:debt")->label, "Versement sur dette · fiche 88");
  EXPECT_EQ(find(items, "pf:1")->label, "Proforma · -3");
  EXPECT_EQ(*find(items, "ag:1"), (SyncItem{"calendar", "ag:1", "Rendez-vous · 5", "error", "Créneau pris",
                                            "2026-03-04T08:00:00.000Z"}));
  EXPECT_EQ(find(items, "company"), nullptr);
  EXPECT_EQ(*find(items, "print"), (SyncItem{"settings", "print", "Paramètres · Impression", "synced", "",
                                             "2026-03-03T08:00:00.000Z"}));
  // The error text of an unsent settings item is a notice, not a failure: its status stays
  // pending.
  EXPECT_EQ(find(items, "modules")->error, "Modifications enregistrées sur cet ordinateur.");
  EXPECT_EQ(find(items, "modules")->status, "pending");
}

TEST_F(SyncOverviewTest, ClinicDraftsComeFromTheClinicIndex) {
  // The company type is changed before any cache is built, because the clinic caches and their
  // keys are made from this api.
  api = BusinessApi(session, [] {
    Company c = company();
    c.type = BusinessType::Clinic;
    return c;
  }());
  await(ClinicCache(api, 12).write(Json{{"pending", {{"note", "carie"}}}, {"queued_at", "2026-03-01T08:00:00.000Z"}}));
  // Holds neither pending work nor a sync date, so client 13 gives no item.
  await(ClinicCache(api, 13).write(Json{{"snapshot", Json::object()}}));
  await(ClinicCache(api, 14).write(Json{{"synced_at", "2026-03-01T09:00:00.000Z"}}));
  // A draft record outside the index is not looked for among the clients.
  store(ClinicCache(api, 20).key(), Json{{"pending", {{"note", "x"}}}});
  // Client 20 is known to the client list and has a draft, but that draft was stored without the
  // clinic cache's write. Finding exactly two items below proves that it is left out, as is client
  // 13.
  store("clients|" + CatalogCache::key(api), Json{{"version", 1}, {"index", Json::object()}, {"clients", Json::array({{{"id", 20}}})}});

  const std::vector<SyncItem> items = all();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (SyncItem{"clinic", "12", "Dossier patient #12", "pending", "Brouillon conservé sur cet ordinateur.",
                                "2026-03-01T08:00:00.000Z"}));
  EXPECT_EQ(items[1].key, "14");
  EXPECT_EQ(items[1].status, "synced");
}

TEST_F(SyncOverviewTest, SignedOutFailsWithTheAgendaRefusal) {
  // An empty identity makes the whole listing fail instead of returning an empty list, so being
  // signed out cannot be mistaken for having nothing to send.
  session->setIdentity("");
  const ApiFailure failure = store_test::failureOf(SyncOverview(api).all());
  EXPECT_EQ(failure.status, 401);
  EXPECT_EQ(failure.message, "Reconnectez votre compte pour accéder au planning.");
}

TEST_F(SyncOverviewTest, RetryOfASaleInConflictSendsThatSaleAlone) {
  store(OfflineSales::key(api),
        Json::array({{{"request", saleRequest("sale:1")}, {"receipt", receipt()}, {"status", "conflict"}},
                     {{"request", saleRequest("sale:2")}, {"receipt", receipt()}, {"status", "pending"}}}));
  answer("sale_checkout", Json{{"session", 900}});
  // Only the kind, key and status are filled in: retry finds the stored sale without the label,
  // error or date. sale:2 is pending as well, so a general send of the queue would show up as a
  // second body.
  await(SyncOverview(api).retry(SyncItem{"sale", "sale:1", "", "conflict", "", ""}));
  const std::vector<Json> sent = bodiesOf("sale_checkout");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["request_key"], "sale:1");
  EXPECT_EQ(find(all(), "sale:1")->status, "synced");
}

}  // namespace
