// The gateway against the fake HTTPS service and the real encrypted store.
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/local_store.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_operations.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

// Member order is not what these tests are about.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// The id is a string, so the bodies the gateway sends carry "id":"42" and not the number 42.
Company shop() {
  Company company;
  company.id = "42";
  company.name = "Boutique";
  return company;
}

// Each call makes a separate session under the same identity. Local store keys built from identity
// and company are therefore the same in each Gateway test, and a record written by one test may
// still be there for the next.
std::shared_ptr<WorkspaceApi> signedIn() {
  auto session = WorkspaceApi::create();
  session->setIdentity(WorkspaceApi::origin() + "|caisse@example.com");
  return session;
}

// Members are built in declaration order: service has to exist before use_ takes it, and both come
// before the gateway in api. Destruction runs the other way, so api goes first. The handoffs are
// shared by the whole process, which is why they are reset on both sides of a test.
class Gateway : public ::testing::Test {
 protected:
  Gateway() : use_(service), api(signedIn(), shop()) {
    business_api::handoffs() = {};
    // Actions without a scripted reply get {"ok": true}, so a test scripts a reply only where the
    // answer matters.
    service.setFallback([](const RecordedRequest&) { return FakeReply::json(Json{{"ok", true}}); });
  }
  // Tests install handoffs that capture their own local variables by reference. Those locals are
  // gone once the test body ends, so the handoffs must not stay installed for a later test.
  ~Gateway() override { business_api::handoffs() = {}; }

  Json call(std::string action, Json params = Json::object()) {
    return await(api.call(std::move(action), std::move(params)));
  }
  // Runs a call that should fail and hands back the ApiFailure for inspection. Other exception
  // types pass through to the test. When nothing is thrown the test is marked failed, and an empty
  // failure is returned so that the caller's checks can still run.
  ApiFailure failure(std::string action, Json params = Json::object()) {
    try {
      call(std::move(action), std::move(params));
    } catch (const ApiFailure& failure) {
      return failure;
    }
    ADD_FAILURE() << "no ApiFailure";
    return ApiFailure("");
  }
  // Writes straight to the local store under the key OfflineOperations uses, so the gateway meets
  // the record as if the journal had saved it.
  void storeJournal(const Json& record) {
    await(local_store::write(OfflineOperations::key(api), record.dump()));
  }
  nlohmann::json lastBody() {
    // EXPECT does not stop the function, so the next line checks for emptiness again before
    // calling back(), which is undefined on an empty container.
    EXPECT_FALSE(service.requests().empty());
    return service.requests().empty() ? nlohmann::json() : unordered(service.requests().back().json());
  }
  // The values seen in these tests are 1 after an exchange in which the server gave a usable reply
  // or asked for a login, -1 when it is unreachable or too slow, and 0 for other failures or
  // before any exchange.
  int state() const { return api.connection()->value(); }

  TestMessenger messenger;
  FakeService service;
  UseFakeService use_;
  BusinessApi api;
};

// No store handoffs are installed here, so even actions that a local store could take reach the
// service and their final body can be compared.
TEST_F(Gateway, ControlKeysAreStrippedAsEachBranchSaysAndIdIsAlwaysTheCompany) {
  struct Case {
    std::string action;
    Json params;
    Json sent;
  };
  // The flags are not stripped alike. _journal_sale_sync goes only when it is exactly true: false
  // and 1 both travel on. _sync_operations on cash and finance actions, and _sync_proforma on
  // proforma actions, are removed whatever their value. A flag on an action of another family,
  // such as _sync_operations on stock_list, is ordinary data and is sent. A caller's own id is
  // overwritten, so 99 becomes "42".
  const std::vector<Case> cases = {
      {"stock_list", {{"id", 99}, {"q", "x"}}, {{"id", "42"}, {"q", "x"}}},
      {"stock_list", {{"_sync_operations", true}}, {{"_sync_operations", true}, {"id", "42"}}},
      {"sale_checkout", {{"_journal_sale_sync", true}, {"n", 1}}, {{"n", 1}, {"id", "42"}}},
      {"sale_quote", {{"_journal_sale_sync", false}}, {{"_journal_sale_sync", false}, {"id", "42"}}},
      {"sale_quote", {{"_journal_sale_sync", 1}}, {{"_journal_sale_sync", 1}, {"id", "42"}}},
      {"cash_status", {{"_sync_operations", true}, {"id", 7}}, {{"id", "42"}}},
      {"finance_save", {{"_sync_operations", false}}, {{"id", "42"}}},
      {"proforma_list", {{"_sync_proforma", true}}, {{"id", "42"}}},
      {"proforma_save", {{"_sync_proforma", false}, {"n", 2}}, {{"n", 2}, {"id", "42"}}},
      {"stock_history", {{"refresh_local_history", true}, {"product_id", 5}}, {{"product_id", 5}, {"id", "42"}}},
      {"stock_images", {{"product_id", 5}, {"revision", 3}}, {{"product_id", 5}, {"revision", 3}, {"id", "42"}}},
      {"stock_image_primary", {{"product_id", 5}, {"id", "x"}}, {{"product_id", 5}, {"id", "42"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unordered(call(c.action, c.params)), unordered(Json{{"ok", true}})) << c.action;
    // ASSERT rather than EXPECT, because the next line calls back() on the list.
    ASSERT_FALSE(service.requests().empty());
    EXPECT_EQ(service.requests().back().action(), c.action);
    EXPECT_EQ(lastBody(), unordered(c.sent)) << c.action << " " << c.params.dump();
  }
  // callRemote on its own replaces "id" too.
  await(api.callRemote("stock_list", Json{{"id", "autre"}}));
  EXPECT_EQ(lastBody(), unordered(Json{{"id", "42"}}));
}

// The guard reads the stored journal before a sale is sent. With management enabled, a missing,
// unknown or closed current register gives 422. An open register with an event that is not synced
// gives status 0. Otherwise the sale goes to the service.
TEST_F(Gateway, RegisterGuardReadsTheCashJournal) {
  const Json openRegister = {{"token", "server:9"}, {"id", 9}, {"closed", false}};
  const Json closedRegister = {{"token", "server:9"}, {"id", 9}, {"closed", true}};
  auto record = [](Json access, Json registers, Json current, Json events) {
    Json r = OfflineOperations::emptyRecord();
    // A null access leaves what emptyRecord() holds, which is the "no access" case.
    if (!access.is_null()) r["access"] = access;
    r["registers"] = registers;
    r["current"] = current;
    r["events"] = events;
    return r;
  };
  const Json enabled = {{"enabled", true}};
  const Json synced = Json::array({{{"key", "sale:1:1"}, {"status", "synced"}}});
  // One synced event beside one in conflict: a single unsynced event is enough to hold the sale
  // back, even when it is a finance event and not a sale.
  const Json conflict = Json::array({{{"key", "sale:1:1"}, {"status", "synced"}},
                                     {{"key", "finance:2:2"}, {"status", "conflict"}}});
  struct Case {
    const char* name;
    std::optional<Json> stored;
    std::string action;
    Json params;
    int status;  // -1: goes to the service
  };
  // "management off" carries the conflict events on purpose: without management the events do not
  // count and the sale goes out. The last two cases differ in the replay flag, where true skips
  // the guard even with a closed register and false runs it.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, "sale_checkout", Json::object(), -1},
      {"no access", record(nullptr, Json::object(), nullptr, Json::array()), "sale_quote", Json::object(), -1},
      {"management off", record({{"enabled", false}}, Json::object(), nullptr, conflict), "sale_quote",
       Json::object(), -1},
      {"no current register", record(enabled, Json::object(), nullptr, Json::array()), "sale_quote",
       Json::object(), 422},
      {"current names nothing", record(enabled, Json::object(), "server:9", Json::array()), "sale_checkout",
       Json::object(), 422},
      {"register closed", record(enabled, {{"server:9", closedRegister}}, "server:9", Json::array()),
       "sale_checkout", Json::object(), 422},
      {"open and synced", record(enabled, {{"server:9", openRegister}}, "server:9", synced), "sale_checkout",
       Json::object(), -1},
      {"open with a conflict", record(enabled, {{"server:9", openRegister}}, "server:9", conflict), "sale_quote",
       Json::object(), 0},
      {"journal replay while closed",
       record(enabled, {{"server:9", closedRegister}}, "server:9", Json::array()), "sale_checkout",
       {{"_journal_sale_sync", true}}, -1},
      {"replay flag false runs the guard", record(enabled, Json::object(), nullptr, Json::array()),
       "sale_checkout", {{"_journal_sale_sync", false}}, 422},
  };
  for (const auto& c : cases) {
    if (c.stored) {
      storeJournal(*c.stored);
    } else {
      // Other tests write under this same key, so "nothing stored" has to be made true and cannot
      // be assumed.
      await(local_store::clear(OfflineOperations::key(api)));
    }
    // The counts below are per case: exactly one request when the sale passes, none when the guard
    // stops it.
    service.clearRequests();
    if (c.status == -1) {
      EXPECT_NO_THROW(call(c.action, c.params)) << c.name;
      EXPECT_EQ(service.requests().size(), 1u) << c.name;
      continue;
    }
    ApiFailure f = failure(c.action, c.params);
    EXPECT_EQ(f.status, c.status) << c.name;
    EXPECT_EQ(f.message, c.status == 422 ? "Ouvrez votre caisse avant de vendre."
                                         : "Opérations locales en attente : utilisation du catalogue téléchargé.")
        << c.name;
    // The refusal is made locally, so there is no server reference to report.
    EXPECT_FALSE(f.reference.has_value()) << c.name;
    EXPECT_TRUE(service.requests().empty()) << c.name;
  }

  // With the register open the replay key that is not true travels on.
  storeJournal(record(enabled, {{"server:9", openRegister}}, "server:9", synced));
  call("sale_checkout", Json{{"_journal_sale_sync", false}, {"lines", Json::array()}});
  EXPECT_EQ(lastBody(), unordered(Json{{"_journal_sale_sync", false}, {"lines", Json::array()}, {"id", "42"}}));
}

// The stored text is valid JSON but an array instead of an object. Reading it must not be taken
// for "no journal", which would let the sale through, so the call throws and nothing is sent.
TEST_F(Gateway, ABrokenJournalRecordFailsTheSaleInsteadOfLettingItThrough) {
  await(local_store::write(OfflineOperations::key(api), "[1, 2]"));
  EXPECT_ANY_THROW(call("sale_quote"));
  EXPECT_TRUE(service.requests().empty());
}

// Stands apart from the fixture because each case needs its own certificate, endpoint and gateway.
// It therefore resets the handoffs itself.
TEST(GatewayConnection, StateFollowsTheLastExchange) {
  TestMessenger messenger;
  business_api::handoffs() = {};
  // Closed still builds a service, but the gateway is pointed at an endpoint where nothing
  // listens.
  enum class Server { Trusted, Untrusted, Closed };
  struct Case {
    const char* name;
    Server server;
    std::optional<FakeReply> reply;
    int state;
    std::optional<std::int64_t> status;  // nothing: the reply comes back
    const char* text;
  };
  // State and status are independent. A reply asking for a code or a password becomes a 403
  // failure, yet the state is 1 because the server did answer. The flag counts only when it is
  // exactly true: "yes" comes back as an ordinary reply.
  const std::vector<Case> cases = {
      {"reply", Server::Trusted, FakeReply::json(Json{{"ok", true}}), 1, std::nullopt, ""},
      {"network failure", Server::Closed, std::nullopt, -1, 0, "Connexion Internet indisponible."},
      {"too slow", Server::Trusted, FakeReply::json(Json{{"ok", true}}).after(1500ms), -1, 0,
       "Le serveur met trop de temps à répondre."},
      {"secure connection", Server::Untrusted, std::nullopt, 0, 0, "La connexion sécurisée au serveur a échoué."},
      {"server error", Server::Trusted, FakeReply::json(Json{{"error", "Erreur interne"}}, 500), 0, 500,
       "Erreur interne"},
      {"not installed", Server::Trusted, FakeReply::raw(404, "none"), 0, 0,
       "L’API mobile doit être installée sur le serveur."},
      {"malformed", Server::Trusted, FakeReply::raw(200, "<html>"), 0, 0, "Réponse serveur incorrecte."},
      {"code asked", Server::Trusted, FakeReply::json(Json{{"code_required", true}}), 1, 403,
       "Votre accès a changé. Revenez à la liste des entreprises pour vous reconnecter."},
      {"password asked", Server::Trusted, FakeReply::json(Json{{"password_required", true}}), 1, 403,
       "Votre accès a changé. Revenez à la liste des entreprises pour vous reconnecter."},
      {"password flag not true", Server::Trusted, FakeReply::json(Json{{"password_required", "yes"}}), 1,
       std::nullopt, ""},
  };
  for (const auto& c : cases) {
    FakeService service(c.server == Server::Untrusted ? FakeService::Certificate::Untrusted
                                                      : FakeService::Certificate::Trusted);
    if (c.reply) service.reply("stock_list", *c.reply);
    UseFakeService use(c.server == Server::Closed ? FakeService::closedEndpoint() : service.endpoint());
    // Only the slow case waits for the (shortened) limit.
    if (c.reply && c.reply->delay > 0ms) WorkspaceApi::setTimeLimit(200ms);
    BusinessApi api(signedIn(), shop());
    // Starts from a value other than the expected one, so that a change must be signalled:
    // expected 1 starts at -1, expected 0 at 1, expected -1 at 0. Starting at the expected value
    // would hide a gateway that sets nothing.
    const int before = c.state == 1 ? -1 : c.state == 0 ? 1 : 0;
    api.connection()->setValue(before);
    int changes = 0;
    // Connected after the setValue above, so that the starting value is not counted and one
    // exchange must give exactly one change.
    QObject::connect(api.connection(), &ConnectionState::changed, [&](int) { ++changes; });
    try {
      Json reply = await(api.call("stock_list"));
      EXPECT_FALSE(c.status) << c.name << ": " << reply.dump();
    } catch (const ApiFailure& f) {
      ASSERT_TRUE(c.status) << c.name << ": " << f.message;
      EXPECT_EQ(f.status, *c.status) << c.name;
      // rfind with position 0 is a prefix test, so the message may carry further detail after the
      // expected text.
      EXPECT_EQ(f.message.rfind(c.text, 0), 0u) << c.name << ": " << f.message;
    }
    EXPECT_EQ(api.connection()->value(), c.state) << c.name;
    EXPECT_EQ(changes, 1) << c.name;
  }
}

TEST_F(Gateway, OtherErrorsLeaveTheStateAndOfflineSessionsShowUnavailable) {
  api.connection()->setValue(1);
  // JSON has no NaN, so the body cannot be encoded and the call fails before anything is sent.
  // That says nothing about the network, so the state must stay at 1.
  Json unwritable = {{"total", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_THROW(call("stock_save", unwritable), JsonEncodingError);
  EXPECT_EQ(state(), 1);

  api.session()->setOffline(true);
  ApiFailure f = failure("stock_list");
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(state(), -1);
  // Covers both calls above: neither the unwritable body nor the offline session reached the
  // service.
  EXPECT_TRUE(service.requests().empty());
}

// The connection is looked up with the session's identity at the time of the call, not the one
// present when the gateway was built. The -1 set under the first identity is thus not seen after
// setIdentity, where the value is 0 again. Another company in the same session gets its own
// connection.
TEST_F(Gateway, StateKeyHoldsTheIdentityOfTheMoment) {
  auto session = WorkspaceApi::create();
  BusinessApi early(session, shop());
  early.connection()->setValue(-1);
  session->setIdentity("https://x|a@b.c");
  EXPECT_EQ(early.connection()->value(), 0);
  BusinessApi other(session, shop());
  EXPECT_EQ(other.connection(), early.connection());  // shared through the session
  Company second = shop();
  second.id = "43";
  EXPECT_NE(BusinessApi(session, second).connection(), early.connection());
}

// The shop route is asked before the other branches and has three outcomes: a value is the answer,
// an exception reaches the caller, and nullopt lets the call go on to the service. Neither of the
// first two sends a request or moves the state.
TEST_F(Gateway, ShopRouteAnswersOrFailsBeforeAnythingElse) {
  std::vector<std::string> seen;
  // The capture lives in the closure, not in the coroutine's frame, so the closure has to live
  // until the awaited call is over. The arguments are taken by value and are kept by the frame.
  business_api::handoffs().shopRoute = [&seen](std::string identity, std::string companyId, std::string action,
                                               Json params) -> QCoro::Task<std::optional<Json>> {
    seen.push_back(identity + " " + companyId + " " + action + " " + params.dump());
    if (action == "routed") co_return Json{{"shop", true}};
    if (action == "broken") throw ApiFailure("Serveur de boutique injoignable.", 503);
    co_return std::nullopt;
  };
  api.connection()->setValue(1);
  EXPECT_EQ(call("routed", Json{{"_sync_operations", true}}), (Json{{"shop", true}}));
  EXPECT_EQ(failure("broken").status, 503);
  EXPECT_EQ(state(), 1);
  EXPECT_TRUE(service.requests().empty());
  call("stock_list");
  EXPECT_EQ(service.requests().size(), 1u);
  // Three and not two: the route was also asked about stock_list before declining it.
  ASSERT_EQ(seen.size(), 3u);
  // The route sees the parameters as the caller gave them, with _sync_operations still present.
  EXPECT_EQ(seen[0], api.identity() + " 42 routed {\"_sync_operations\":true}");
}

TEST_F(Gateway, LocalStoresGetTheirActionsAndAWayBackToTheService) {
  std::vector<std::string> seen;
  auto store = [&seen](const char* name) {
    return [&seen, name](BusinessApi, std::string action, Json params,
                         business_api::Remote remote) -> QCoro::Task<Json> {
      seen.push_back(std::string(name) + " " + action + " " + params.dump());
      if (params.contains("local")) co_return Json{{"from", name}};
      Json sent = {{"via", name}};
      co_return co_await remote(sent);
    };
  };
  business_api::handoffs().operations = store("journal");
  business_api::handoffs().proformas = store("proformas");

  // A false flag is removed before the store is called, which is why seen lists only {"local":1}.
  EXPECT_EQ(call("cash_status", Json{{"_sync_operations", false}, {"local", 1}}), (Json{{"from", "journal"}}));
  EXPECT_EQ(call("proforma_detail", Json{{"_sync_proforma", false}, {"local", 1}}), (Json{{"from", "proformas"}}));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(seen, (std::vector<std::string>{"journal cash_status {\"local\":1}",
                                             "proformas proforma_detail {\"local\":1}"}));

  call("finance_list", Json{{"q", 1}});
  EXPECT_EQ(service.requests().back().action(), "finance_list");
  // The body is what the store passed to remote plus the company id. The caller's "q" is absent
  // because the store did not pass it on, while the action name stayed that of the original call.
  EXPECT_EQ(lastBody(), unordered(Json{{"via", "journal"}, {"id", "42"}}));
  call("proforma_save", Json{{"q", 1}});
  EXPECT_EQ(lastBody(), unordered(Json{{"via", "proformas"}, {"id", "42"}}));

  // Replays skip the stores.
  seen.clear();
  call("cash_open", Json{{"_sync_operations", true}, {"request_key", "open:1:2"}});
  call("proforma_save", Json{{"_sync_proforma", true}});
  EXPECT_TRUE(seen.empty());
  // finance_list, the first proforma_save, and the two replays; the two "local" calls added
  // nothing.
  EXPECT_EQ(service.requests().size(), 4u);
}

TEST_F(Gateway, ImageAndHistoryCachesGetTheOfflineFlagAndTheirArguments) {
  std::vector<std::string> seen;
  // The images handoff receives product and revision as separate arguments, and send takes none
  // because the request is already settled by the caller's parameters.
  business_api::handoffs().productImages = [&seen](std::string identity, std::string companyId,
                                                   business_api::Send send, bool offline, Json productId,
                                                   Json revision) -> QCoro::Task<Json> {
    // identity.empty() prints as 0 directly before the company id, so "images 042" means a
    // non-empty identity and company 42.
    seen.push_back("images " + std::to_string(identity.empty()) + companyId + " " + std::to_string(offline) +
                   " " + productId.dump() + " " + revision.dump());
    if (offline) co_return Json{{"cached", true}};
    co_return co_await send();
  };
  business_api::handoffs().histories = [&seen](std::string, std::string action, std::string companyId,
                                               business_api::Send send, bool offline, Json params,
                                               bool refresh) -> QCoro::Task<Json> {
    // refresh_local_history arrives as the separate refresh argument and is gone from params, so
    // it does not reach the service through send either.
    seen.push_back("history " + action + " " + companyId + " " + std::to_string(offline) + " " + params.dump() +
                   " " + std::to_string(refresh));
    co_return co_await send();
  };

  call("stock_images", Json{{"product_id", 5}, {"revision", 3}});
  EXPECT_EQ(lastBody(), unordered(Json{{"product_id", 5}, {"revision", 3}, {"id", "42"}}));
  call("sale_product_history", Json{{"product_id", 5}, {"refresh_local_history", true}});
  EXPECT_EQ(lastBody(), unordered(Json{{"product_id", 5}, {"id", "42"}}));
  call("stock_sales", Json{{"refresh_local_history", false}});

  // The offline flag follows the connection state: the three answered calls before this ran with
  // 0, and -1 turns it to 1. The cache then answers without send, so the request count stays at 3.
  api.connection()->setValue(-1);
  EXPECT_EQ(call("sale_product_images"), (Json{{"cached", true}}));
  EXPECT_EQ(service.requests().size(), 3u);
  // The last entry shows that a missing product_id or revision is passed as null.
  EXPECT_EQ(seen, (std::vector<std::string>{"images 042 0 5 3", "history sale_product_history 42 0 {\"product_id\":5} 1",
                                             "history stock_sales 42 0 {} 0", "images 042 1 null null"}));
}

// Clearing follows a successful answer. A delete refused with 500 leaves the images in place,
// since they are still valid on the server.
TEST_F(Gateway, StockImageActionsClearTheProductsImagesOnlyAfterAnAnswer) {
  std::vector<std::string> cleared;
  std::size_t requestsWhenCleared = 0;
  business_api::handoffs().invalidateImages = [&](std::string identity, std::string companyId,
                                                  Json productId) -> QCoro::Task<void> {
    cleared.push_back(identity + " " + companyId + " " + productId.dump());
    requestsWhenCleared = service.requests().size();
    co_return;
  };
  service.reply("stock_image_delete", FakeReply::json(Json{{"error", "Image introuvable"}}, 500));
  EXPECT_EQ(failure("stock_image_delete", Json{{"product_id", 5}}).status, 500);
  EXPECT_TRUE(cleared.empty());

  call("stock_image_primary", Json{{"product_id", 5}});
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0], api.identity() + " 42 5");
  // The failed delete is request 1 and stock_image_primary is request 2, so a count of 2 shows
  // that the request had gone out before the clearing ran.
  EXPECT_EQ(requestsWhenCleared, 2u);

  // A product_id alone does not trigger clearing; the action decides.
  call("stock_save", Json{{"product_id", 5}});
  EXPECT_EQ(cleared.size(), 1u);

  // A failing clearing does not take the answer away.
  business_api::handoffs().invalidateImages = [](std::string, std::string, Json) -> QCoro::Task<void> {
    throw std::runtime_error("store");
    // Not reached, but a co_return makes the lambda a coroutine. The exception is then held in the
    // task and comes out when it is awaited, not at the call itself.
    co_return;
  };
  EXPECT_EQ(call("stock_image_upload", Json{{"product_id", 6}}), (Json{{"ok", true}}));
}

TEST_F(Gateway, FinanceStoreKeepsOneMapPerScreen) {
  EXPECT_EQ(WindowsFinanceStore::key(api, "fund"), "finance-windows-v1|" + api.identity() + "|42|fund");
  EXPECT_EQ(CatalogCache::key(api), api.identity() + "|42");
  // A screen that has not been written reads as an empty object, not as null or an error.
  EXPECT_EQ(await(WindowsFinanceStore::read(api, "never-written")), Json::object());

  Json state = {{"amount", "12.50"}, {"frozen", {{"request_key", "finance:1:2"}, {"total", 2.0}}}};
  await(WindowsFinanceStore::write(api, "fund", state));
  Json back = await(WindowsFinanceStore::read(api, "fund"));
  // Comparing the dumped text also covers member order.
  EXPECT_EQ(back.dump(), state.dump());
  // The JSON library treats 2 and 2.0 as equal, so the number's type is checked separately: a
  // frozen total must come back as a float.
  EXPECT_TRUE(back["frozen"]["total"].is_number_float());

  // An array, text that is not JSON, and a JSON string: whatever is not an object must throw, and
  // not pass for the empty map of an unwritten screen.
  for (const char* stored : {"[1]", "not json", "\"text\""}) {
    await(local_store::write(WindowsFinanceStore::key(api, "broken"), stored));
    EXPECT_ANY_THROW(await(WindowsFinanceStore::read(api, "broken"))) << stored;
  }
}

}  // namespace
