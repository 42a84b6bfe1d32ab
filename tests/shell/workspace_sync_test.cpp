// The background synchronisation end to end: work made offline in every
// local store reaches the fake service within one run, in the steps' order.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/api_failure.h"
#include "app/data/cache_handoffs.h"
#include "app/data/calendar_store.h"
#include "app/data/clinic_cache.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_proformas.h"
#include "app/data/offline_sales.h"
#include "app/data/offline_settings.h"
#include "app/data/sync_overview.h"
#include "app/shell/windows_home.h"
#include "app/shell/workspace_flow.h"
#include "app/shell/workspace_sync.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/faulty_store.h"
#include "tests/support/screen_kit.h"
#include "tests/support/await.h"

using namespace shell_test;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

namespace {

// Drives the flow's state directly, without windows, against canned answers for a clinic. The
// tests fill the local stores offline, then run synchronise() and read back both the requests and
// the stores.
class WorkspaceSyncTest : public ShellFixture {
 protected:
  WorkspaceSyncTest() {
    cache_handoffs::install();
    workspace_sync::install();
    answer("bootstrap", FakeReply::json(Json::object()));
    answer("login", FakeReply::json(Json{{"email", "ana@example.com"},
                                         {"companies", Json::array({companyJson("9", "Cabinet", "clinique")})}}));
    answer("select", FakeReply::json(opened("9", false)));
  }

  // Logs in, opens the only company and returns an api on the flow's own session, so stores
  // written through it are the ones the synchronisation reads. If opening fails, the flow's error
  // text is reported.
  BusinessApi openClinic() {
    state.setEmail("ana@example.com");
    state.setPassword("pw");
    await(state.login());
    await(state.open(state.companies()->at(0)));
    EXPECT_TRUE(state.openCompany().has_value()) << state.errorText().value_or("");
    return BusinessApi(state.session(), *state.openCompany());
  }

  // One piece of work in each local store, made while offline.
  void workOffline(BusinessApi api) {
    // The register state is downloaded online, then the register is opened
    // and a sale is made with the service out of reach.
    answer("cash_register_status", FakeReply::json(Json{{"enabled", true}, {"open", false}, {"can_close", true}}));
    // This call has to go through before the connection is cut: the register opened offline below
    // builds on the state it leaves behind.
    await(api.call("cash_register_status", Json::object()));
    api.connection()->setValue(-1);
    // With the service out of reach, the call is answered locally and still reports the register
    // as created.
    Json opened = await(api.call("cash_open", Json::object()));
    EXPECT_EQ(opened["created"], true);
    Json sale = {{"request_key", "sale:1"}, {"cash", 100.0}, {"payment_mode", 0}};
    Json saleReceipt = {{"session", "LOCAL-1"}, {"total", 100.0}, {"debt", 0.0}, {"created_at", "2025-03-06 09:30:00"}};
    await(OfflineSales::enqueue(api, sale, saleReceipt));
    // A pending change as the store keeps it: the values last seen, the patch to send (Paris
    // becomes Lyon) and the error that held it back.
    await(OfflineSettings::write(api, "company",
                                 Json{{"snapshot", {{"revision", "s1"}, {"values", {{"city", "Paris"}}}}},
                                      {"patch", {{"city", "Lyon"}}},
                                      {"error", "Connexion Internet indisponible."},
                                      {"error_code", 0}}));
    Json receipt = {{"document_type", "proforma"}, {"client_name", "Jean"}, {"lines", Json::array()}};
    await(
        api.call("proforma_save",
                 Json{{"request_key", "proforma:1"}, {"record_id", 0}, {"revision", ""}, {"_local_receipt", receipt}}));
    await(ClinicCache(api, 5).save(Json{{"revision", "c1"}}, Json{{"note", "détartrage"}}));
    CalendarStore agenda(api);
    // The agenda's meta with its write permission is stored first, before the appointment is
    // queued on it.
    await(agenda.write(Json{{"meta", {{"can_write", true}}}}));
    await(agenda.enqueue(Json{{"request_key", "tool:1"},
                              {"operation", "save"},
                              {"record_id", 0},
                              {"start", "2025-03-06 09:00"},
                              {"end", "2025-03-06 10:00"},
                              {"product_id", 3}}));
  }

  void serviceAnswers() {
    // Returns the same revision "s1" and city as the stored snapshot, so the service side has not
    // changed in the meantime and the patch can be sent.
    answer("settings_get", FakeReply::json(Json{{"revision", "s1"}, {"values", {{"city", "Paris"}}}}));
    answer("settings_save", FakeReply::json(Json{{"revision", "s2"}, {"values", {{"city", "Lyon"}}}}));
    answer("cash_open", FakeReply::json(Json{{"ok", true}}));
    answer("sale_checkout", FakeReply::json(Json{{"ok", true}}));
    answer("proforma_save", FakeReply::json(Json{{"record_id", 80}, {"revision", "p1"}}));
    answer("clinic_save", FakeReply::json(Json{{"ok", true}}));
    answer("clinic_get", FakeReply::json(Json{{"revision", "c2"}}));
    answer("tools_save", FakeReply::json(Json{{"id", 31}}));
  }

  // Action names in the order of arrival, repeats included, so a comparison catches wrong order,
  // omissions and double sending alike.
  std::vector<std::string> sent() {
    std::vector<std::string> actions;
    for (const RecordedRequest& request : service.requests()) actions.push_back(request.action());
    return actions;
  }

  WorkspaceFlowState state;
};

// Settings go first, then the register opening before the sale made in it, then proforma, clinic
// record and agenda. Afterwards each store must show its work as sent.
TEST_F(WorkspaceSyncTest, OfflineWorkReachesTheServiceInOneRunInTheStepsOrder) {
  BusinessApi api = openClinic();
  workOffline(api);
  serviceAnswers();
  service.clearRequests();

  // An offline session runs nothing.
  state.session()->setOffline(true);
  await(state.synchronise());
  EXPECT_TRUE(service.requests().empty());
  state.session()->setOffline(false);

  // A tick during a run is skipped: every piece of work goes once.
  QCoro::Task<void> run = state.synchronise();
  EXPECT_TRUE(state.synchronising());
  await(state.synchronise());
  await(std::move(run));
  EXPECT_EQ(sent(), (std::vector<std::string>{"settings_get", "settings_save", "cash_open", "sale_checkout",
                                              "proforma_save", "clinic_save", "clinic_get", "tools_save"}));
  EXPECT_EQ(service.requestsFor("proforma_save")[0].json()["request_key"], "proforma:1");
  EXPECT_EQ(service.requestsFor("tools_save")[0].json()["request_key"], "tool:1");
  EXPECT_EQ(service.requestsFor("clinic_save")[0].json()["note"], "détartrage");
  EXPECT_EQ(service.requestsFor("sale_checkout")[0].json()["request_key"], "sale:1");
  // This key was made locally when the register was opened, so it is compared with the journal's
  // first event instead of a fixed text. Sending the stored key lets a repeated request be
  // recognised as the same one.
  EXPECT_EQ(service.requestsFor("cash_open")[0].json()["request_key"],
            await(OfflineOperations::read(api))["events"][0]["key"]);

  // Everything is recorded as sent: the next run sends nothing of it again.
  EXPECT_FALSE(await(OfflineSettings::read(api, "company")).contains("patch"));
  EXPECT_EQ(await(OfflineProformas::read(api))["queue"][0]["status"], "synced");
  EXPECT_FALSE(await(ClinicCache(api, 5).read()).contains("pending"));
  EXPECT_EQ(CalendarStore::queue(await(CalendarStore(api).read()))[0]["status"], "synced");
  EXPECT_FALSE(OfflineOperations::pending(await(OfflineOperations::read(api))));
  EXPECT_EQ(await(OfflineSales::read(api))[0]["status"], "synced");
  service.clearRequests();
  await(state.synchronise());
  EXPECT_TRUE(sent().empty());
}

// The steps run one after the other and a failure stops those behind it. Their work stays pending
// and goes out on the next run, while the settings already sent are not sent again.
TEST_F(WorkspaceSyncTest, AFailingStepEndsTheRunAndTheNextTickResumes) {
  BusinessApi api = openClinic();
  workOffline(api);
  serviceAnswers();
  service.clearRequests();

  // A cash journal that cannot be read ends the run after the settings.
  WorkspaceSyncSteps& steps = WorkspaceFlowState::syncSteps();
  WorkspaceSyncSteps::Step journal = steps.offlineOperations;
  steps.offlineOperations = [](BusinessApi) -> QCoro::Task<void> {
    throw ApiFailure("Journal de caisse indisponible.", 0);
    // Never reached, but it makes the lambda a coroutine, so the failure comes out of the awaited
    // task and not out of the call itself.
    co_return;
  };
  // The failure stays inside the run: awaiting it does not throw, and the running flag is cleared,
  // so a later run can start.
  await(state.synchronise());
  EXPECT_FALSE(state.synchronising());
  EXPECT_EQ(sent(), (std::vector<std::string>{"settings_get", "settings_save"}));
  EXPECT_EQ(await(OfflineProformas::read(api))["queue"][0]["status"], "pending");

  steps.offlineOperations = journal;
  service.clearRequests();
  await(state.synchronise());
  EXPECT_EQ(sent(), (std::vector<std::string>{"cash_open", "sale_checkout", "proforma_save", "clinic_save",
                                              "clinic_get", "tools_save"}));
}

// The host's refusal of a record past its size limit.
constexpr const char* kRefusal = "Donnees trop volumineuses pour le stockage local.";

// A pass whose cash journal and sales queue cannot be written ends with the
// work unsent: the synchronisation screen's items and the home card say so
// until a pass goes through.
TEST_F(WorkspaceSyncTest, ARefusedJournalWriteIsAFailureTheScreensShow) {
  test_support::FaultyStore store(messenger);
  store.failure = kRefusal;
  BusinessApi api = openClinic();
  workOffline(api);
  serviceAnswers();
  // Refused only now, after the work was stored; earlier, the sale and the register opening could
  // not have been saved at all.
  store.refuseWrites(OfflineSales::key(api));
  store.refuseWrites(OfflineOperations::key(api));
  await(state.synchronise());
  EXPECT_FALSE(state.synchronising());

  // Reads the overview anew on each call, so the same check serves before and after the store is
  // healed.
  auto refusals = [&] {
    std::vector<SyncItem> found;
    for (const SyncItem& item : await(SyncOverview(api).all())) {
      if (item.error == kRefusal) found.push_back(item);
    }
    return found;
  };
  const std::vector<SyncItem> shown = refusals();
  // Two stores refuse their writes, yet the refusal is shown as one item.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].status, "error");
  {
    HomeArguments arguments{"", false, Json::object(), api, {}};
    WindowsHome home(std::move(arguments));
    home.show();
    // The home fills its summary after it is shown, so the test waits for the text instead of
    // reading it at once.
    EXPECT_TRUE(test_support::until([&] { return home.summary().contains(kRefusal); }))
        << home.summary().toStdString();
  }

  store.heal();
  await(state.synchronise());
  EXPECT_TRUE(refusals().empty());
  EXPECT_EQ(await(OfflineSales::read(api))[0]["status"], "synced");
  // The requests were not cleared between the passes, so a count of one shows that the failed pass
  // sent no sale and the second sent it once.
  EXPECT_EQ(service.requestsFor("sale_checkout").size(), 1u);
}

}  // namespace
