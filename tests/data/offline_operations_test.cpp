// The cash journal through the gateway, against the fake service and the real store.
#include <vector>

#include <QCoroTimer>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/clients_cache.h"
#include "tests/data/offline_journal_fixture.h"

using namespace journal_test;
using namespace std::chrono_literals;

namespace {

// Checks the journal from both ends: what it stores and what the service receives. Most tests seed
// a record, through storeJournal or a downloaded status reply, drive it with a gateway call,
// attachSale, sync or retry, then read back journal() and the request bodies the fake service
// kept. Events are replayed in their stored order, so the position of an event in "events" is part
// of each replay scenario. Two helpers, step and both, serve the test of the lock that makes the
// calls of one company run in turn.
class Journal : public JournalTest {};

// A store without a record must read as emptyRecord(), so callers need no special case before the
// first download.
TEST_F(Journal, NoRecordReadsEmptyAndTheFirstStatusReplyCreatesIt) {
  Json empty = journal();
  EXPECT_FALSE(OfflineOperations::pending(empty));
  EXPECT_TRUE(OfflineOperations::current(empty).is_null());
  EXPECT_EQ(empty, OfflineOperations::emptyRecord());

  // The extra object is merged over the default status reply, so "unfinished" arrives beside the
  // register and has to end up inside the register's own entry.
  downloadOpenRegister({{"unfinished", Json::array({7})}});
  Json record = journal();
  EXPECT_EQ(record["access"]["enabled"], true);
  EXPECT_EQ(record["current"], "server:9");
  Json reg = OfflineOperations::current(record);
  EXPECT_EQ(reg["caisse"], 3);
  EXPECT_EQ(reg["token"], "server:9");
  EXPECT_EQ(reg["report"], (Json{{"payments", Json::array()}}));
  EXPECT_EQ(reg["unfinished"], Json::array({7}));
  EXPECT_EQ(reg["closed"], false);
  const std::string query = OfflineOperations::queryKey("cash_register_status", Json::object());
  EXPECT_EQ(query, "cash_register_status|{}");
  // The journal holds no event when this reply arrives, so the list of keys saved with the cached
  // reply is empty.
  EXPECT_EQ(record["cache"][query]["_journal_seen"], Json::array());
  // The service gets the parameters without the journal's additions.
  EXPECT_EQ(service.requests().back().json(), (Json{{"id", "12"}}));

  // A later reply without an open register clears "current" but keeps the register.
  answer("cash_register_status", Json{{"enabled", true}, {"open", false}});
  // The same query again, now without a register: the register's entry has to survive since
  // journal events refer to it by its token.
  call("cash_register_status");
  record = journal();
  EXPECT_TRUE(record["current"].is_null());
  EXPECT_TRUE(record["registers"].contains("server:9"));
}

// Top-level keys sort by byte value, capitals first: b, a, B becomes B, a, b. The nested object
// keeps the order it was written in, z before y, so two calls that differ only in nested order get
// different keys.
TEST_F(Journal, QueryKeySortsTopLevelKeysOnly) {
  Json params = {{"b", 1}, {"a", {{"z", 1}, {"y", 2}}}, {"B", true}};
  EXPECT_EQ(OfflineOperations::queryKey("finance_list", params),
            "finance_list|{\"B\":true,\"a\":{\"z\":1,\"y\":2},\"b\":1}");
}

// A refusal is an answer: it reaches the caller and leaves the journal alone. Only a request that
// gets no answer is handed on to the local road.
TEST_F(Journal, ServiceRefusalsPassBackUnwrittenAndNoAnswerGoesLocal) {
  answer("cash_status", Json{{"error", "Refusé."}}, 403);
  ApiFailure refused = failureOf([&] { call("cash_status"); });
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(journal(), OfflineOperations::emptyRecord());
  // Read from the store itself, because journal() gives an empty record both when nothing is
  // stored and when an empty record was written.
  EXPECT_EQ(await(local_store::read(OfflineOperations::key(api))), std::nullopt);

  // Without an answer the road goes on to the local answer.
  const bool down = true;
  // The handler keeps the pointer and reads it at each request, so down has to outlive the calls
  // below.
  unreachable("cash_open", &down, Json::object());
  Json params = {{"amount", 10}};
  // Whether the local answer succeeds or throws does not matter here; the checks below look only
  // at the request that went out first.
  try {
    call("cash_open", params);
  } catch (const ApiFailure&) {
  }
  ASSERT_FALSE(service.requestsFor("cash_open").empty());
  Json sent = service.requestsFor("cash_open").back().json();
  // The caller gave no request_key: the gateway added one before sending, so that a later replay
  // can carry the same key as this attempt.
  EXPECT_EQ(sent["request_key"].get<std::string>().rfind("open:", 0), 0u);
  EXPECT_EQ(sent["amount"], 10);
  EXPECT_EQ(api.connection()->value(), -1);
  // Local mode now (connection -1): the service is not asked again.
  try {
    call("cash_register_status");
  } catch (const ApiFailure&) {
  }
  // The service had no status request in this test before, so an empty list proves that the last
  // call stayed local.
  EXPECT_TRUE(service.requestsFor("cash_register_status").empty());
}

// The steps build on one stored journal: the sale attached first is still there when management is
// switched on, which is what lets its key be repeated while a new key is refused.
TEST_F(Journal, AttachSaleChecksTheRegisterOnceAndMarksTheRequest) {
  // No downloaded state.
  ApiFailure noAccess = failureOf([&] { await(OfflineOperations::attachSale(api, saleRequest("sale:1:1"), receipt())); });
  EXPECT_EQ(noAccess.message, "Téléchargez l’état de la caisse avant une vente hors ligne.");
  EXPECT_EQ(noAccess.status, 0);

  // Register management off, no register: attached with no register.
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", false}};
  storeJournal(record);
  Json marked = await(OfflineOperations::attachSale(api, saleRequest("sale:1:1"), receipt()));
  EXPECT_EQ(marked["local_journal"], true);
  // Equal to the created_at of receipt(), the time of the sale itself.
  EXPECT_EQ(marked["offline_recorded_at"], "2026-12-19 09:30:00");
  record = journal();
  ASSERT_EQ(record["events"].size(), 1u);
  // A reference into record, usable only until record is assigned again further down.
  const Json& event = record["events"][0];
  EXPECT_EQ(event["key"], "sale:1:1");
  EXPECT_EQ(event["action"], "sale_checkout");
  // The event keeps the marked request, with its two added fields, and not the one the caller
  // passed in.
  EXPECT_EQ(event["body"], marked);
  EXPECT_TRUE(event["register"].is_null());
  EXPECT_EQ(event["status"], "pending");

  // Management on without an open register refuses a new sale...
  record["access"] = {{"enabled", true}};
  // "current" is still null in this record, so management is on with no register open.
  storeJournal(record);
  ApiFailure closed = failureOf([&] { await(OfflineOperations::attachSale(api, saleRequest("sale:1:2"), receipt())); });
  EXPECT_EQ(closed.message, "Ouvrez votre caisse avant de vendre.");
  // ... but the same key again adds nothing and checks nothing, and still
  // hands back the request as the journal's.
  Json again = await(OfflineOperations::attachSale(api, saleRequest("sale:1:1"), receipt()));
  EXPECT_EQ(again["local_journal"], true);
  EXPECT_EQ(again["offline_recorded_at"], "2026-12-19 09:30:00");
  // Still one event: the refused sale:1:2 left nothing behind and the repeated sale:1:1 was not
  // added twice.
  EXPECT_EQ(journal()["events"].size(), 1u);

  // With the register open, the sale belongs to it.
  record = journal();
  record["registers"]["server:9"] = {{"id", 9}, {"token", "server:9"}, {"closed", false}};
  record["current"] = "server:9";
  storeJournal(record);
  await(OfflineOperations::attachSale(api, saleRequest("sale:1:3"), receipt()));
  // The event stores the register's token and not its id 9, so it also works for a register that
  // has no service id yet.
  EXPECT_EQ(journal()["events"].back()["register"], "server:9");
}

// What is left to the client is 100 of credit, less the balance of 40, less 10 from the first
// local sale, less 0.1 dollar at rate 100, which is 10: so 40. The sale of session 77 is skipped
// because the downloaded balance already includes it; ids match whether stored as text or as
// number.
TEST_F(Journal, CreditCheckCountsLocalSalesAndAllowsHalfACent) {
  const Json client = {{"id", 4}, {"credit", 100.0}, {"credit_balance", 40.0}, {"credit_sessions", {"77"}}};
  const Json rules = {{"credit_allowed", true}, {"credit_limit_enabled", true}};
  auto sale = [](Json clientId, double debt, Json extra = Json::object()) {
    Json event = {{"action", "sale_checkout"},
                  {"body", {{"client_id", clientId}}},
                  {"receipt", {{"debt", debt}}}};
    // update replaces a top-level value whole, so a case that passes its own "receipt" must repeat
    // the debt in it.
    event.update(extra);
    return event;
  };
  // Local sales of this client: 10 counted; the replayed one (session 77) and
  // another client's are not; a dollar sale counts at its rate.
  const Json events = Json::array({sale("4", 10.0), sale(4, 30.0, {{"server_session", 77}}), sale(5, 50.0),
                                   sale(4, 0.1, {{"receipt", {{"debt", 0.1}, {"currency", "usd"}, {"rate", 100}}}}),
                                   {{"action", "finance_save"}, {"body", {{"client_id", 4}}}}});
  struct Case {
    const char* name;
    Json receipt;
    Json client;
    const char* error;  // nullptr: passes
  };
  // The case's values win over the rules, which lets a case switch one rule off or set it to null.
  auto with = [&rules](Json extra) {
    Json r = rules;
    r.update(extra);
    return r;
  };
  // With 40 left, 40.005 passes and 40.0051 does not. In dollars at rate 100, 0.4 makes 40 and
  // passes, 0.41 makes 41 and is refused. A debt of zero gets the limit text too.
  const std::vector<Case> cases = {
      {"exactly the limit plus 0.005", with({{"debt", 40.005}}), client, nullptr},
      {"above it", with({{"debt", 40.0051}}), client, "La limite de crédit du client est dépassée, en incluant les ventes locales."},
      {"dollar debt converted", with({{"debt", 0.4}, {"currency", "usd"}, {"rate", 100}}), client, nullptr},
      {"dollar debt too high", with({{"debt", 0.41}, {"currency", "usd"}, {"rate", 100}}), client,
       "La limite de crédit du client est dépassée, en incluant les ventes locales."},
      {"no debt", with({{"debt", 0}}), client, "La limite de crédit du client est dépassée, en incluant les ventes locales."},
      {"credit not allowed", with({{"debt", 1}, {"credit_allowed", false}}), client,
       "Le crédit hors ligne nécessite un client téléchargé et une autorisation."},
      {"no client", with({{"debt", 1}}), nullptr, "Le crédit hors ligne nécessite un client téléchargé et une autorisation."},
      {"rules not downloaded", with({{"debt", 1}, {"credit_limit_enabled", nullptr}}), client,
       "Actualisez le catalogue pour télécharger les règles de crédit."},
      {"limit off", with({{"debt", 1e6}, {"credit_limit_enabled", false}}), client, nullptr},
      {"client without sessions", with({{"debt", 1}}), {{"id", 4}, {"credit", 100.0}, {"credit_balance", 0}},
       "Actualisez les clients avant de vendre à crédit hors ligne."},
  };
  for (const auto& c : cases) {
    if (!c.error) {
      EXPECT_NO_THROW(offline_operations::validateLocalCredit(c.receipt, c.client, events)) << c.name;
      continue;
    }
    ApiFailure failure = failureOf([&] { offline_operations::validateLocalCredit(c.receipt, c.client, events); });
    EXPECT_EQ(failure.message, c.error) << c.name;
    EXPECT_EQ(failure.status, 422) << c.name;
  }
}

// Covers the path around the check above: attachSale finds the client in the stored clients record
// by the request's client_id, and takes the credit rules from the receipt.
TEST_F(Journal, AttachSaleOnCreditReadsTheDownloadedClient) {
  downloadOpenRegister();
  Json clients = {{"version", 1},
                  {"index", Json::object()},
                  {"clients", Json::array({{{"id", 4}, {"credit", 50.0}, {"credit_balance", 0.0},
                                            {"credit_sessions", Json::array()}}})}};
  await(local_store::write(ClientsCache(api).key(), clients.dump()));
  Json credit = {{"credit_allowed", true}, {"credit_limit_enabled", true}};
  // The id is text here and a number in the clients record and in the next sale; all must be taken
  // as the same client.
  await(OfflineOperations::attachSale(api, saleRequest("sale:1:1", "4"), receipt(30, credit)));
  // The first local sale counts against the second.
  ApiFailure over = failureOf([&] { await(OfflineOperations::attachSale(api, saleRequest("sale:1:2", 4), receipt(30, credit))); });
  // 30 from the first sale plus 30 from this one makes 60, above the credit of 50, though each
  // alone would fit.
  EXPECT_EQ(over.status, 422);
  // An unknown client has no credit offline.
  ApiFailure unknown = failureOf([&] { await(OfflineOperations::attachSale(api, saleRequest("sale:1:3", 8), receipt(1, credit))); });
  EXPECT_EQ(unknown.message, "Le crédit hors ligne nécessite un client téléchargé et une autorisation.");
  EXPECT_EQ(journal()["events"].size(), 1u);
}

// A journal with the given events on register "server:9" (open, current).
Json journalWith(Json events) {
  // Holds two open registers: "server:9", known to the service, and "local:1", opened offline. The
  // second has no "server_id" until the replay of its cash_open stores one.
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", true}};
  record["registers"]["server:9"] = {{"id", 9}, {"token", "server:9"}, {"closed", false}};
  record["registers"]["local:1"] = {{"id", -5}, {"token", "local:1"}, {"closed", false}};
  record["current"] = "server:9";
  record["events"] = std::move(events);
  return record;
}

Json financeEvent(const std::string& key, const std::string& status = "pending") {
  // The key is repeated as the body's request_key, and created_at is what the replay sends as
  // offline_recorded_at.
  return Json{{"key", key},     {"action", "finance_save"}, {"body", {{"kind", "expense"}, {"request_key", key}}},
              {"register", nullptr}, {"created_at", "2026-12-19 10:00:00"}, {"status", status}};
}

// Three events: one already synced and skipped, one the service refuses, and an opening behind it.
// The opening belongs to another register than the refused event and is held back all the same, as
// the order of the journal counts and not the register.
TEST_F(Journal, ConflictHoldsBackEveryLaterEventUntilRetry) {
  storeJournal(journalWith(Json::array({financeEvent("finance:1:1", "synced"), financeEvent("finance:1:2"),
                                        {{"key", "open:1:3"}, {"action", "cash_open"},
                                         {"body", {{"request_key", "open:1:3"}}}, {"register", "local:1"},
                                         {"created_at", "2026-12-19 10:05:00"}, {"status", "pending"}}})));
  service.handle("finance_save", [](const RecordedRequest&) {
    return FakeReply::json(Json{{"error", "Déjà clôturé."}}, 409);
  });
  await(OfflineOperations::sync(api));
  Json record = journal();
  EXPECT_EQ(record["events"][1]["status"], "conflict");
  EXPECT_EQ(firstLine(record["events"][1]["error"]), "Déjà clôturé.");
  // "sent" is the body as the journal built it; the company's "id" is added by the gateway on the
  // way out and is not stored.
  EXPECT_EQ(record["events"][1]["sent"],
            (Json{{"kind", "expense"}, {"request_key", "finance:1:2"}, {"offline_recorded_at", "2026-12-19 10:00:00"}}));
  EXPECT_EQ(record["events"][2]["status"], "pending");

  // A second pass sends nothing: the conflict holds back the opening too.
  service.clearRequests();
  await(OfflineOperations::sync(api));
  EXPECT_TRUE(service.requests().empty());

  // After retry the same "sent" goes again, then the opening follows.
  service.handle("finance_save", [](const RecordedRequest&) { return FakeReply::json(Json{{"saved", true}}); });
  answer("cash_open", Json{{"register", {{"id", 31}}}, {"number", 12}});
  // retry only makes the event pending again; the sending is left to the next sync.
  await(OfflineOperations::retry(api));
  EXPECT_EQ(journal()["events"][1]["status"], "pending");
  await(OfflineOperations::sync(api));
  record = journal();
  // Index 0 is the request made after the retry, since clearRequests dropped the refused one.
  Json sent = bodiesOf("finance_save").at(0);
  EXPECT_EQ(sent, (Json{{"kind", "expense"}, {"request_key", "finance:1:2"},
                        {"offline_recorded_at", "2026-12-19 10:00:00"}, {"id", "12"}}));
  EXPECT_EQ(record["events"][1]["status"], "synced");
  EXPECT_FALSE(record["events"][1].contains("error"));
  EXPECT_EQ(record["events"][2]["status"], "synced");
  // The opening's reply gives the local register its service id and number, which later sales and
  // closures of that register are sent with.
  EXPECT_EQ(record["registers"]["local:1"]["server_id"], 31);
  EXPECT_EQ(record["registers"]["local:1"]["server_number"], 12);
  // An opening carries its created_at as offline_opened_at, where a finance event carries it as
  // offline_recorded_at.
  EXPECT_EQ(bodiesOf("cash_open").at(0), (Json{{"request_key", "open:1:3"},
                                               {"offline_opened_at", "2026-12-19 10:05:00"}, {"id", "12"}}));
}

// An event that already has "sent" must go out with exactly those parameters, so the service sees
// the same request under the same key however often it is tried.
TEST_F(Journal, NoAnswerKeepsTheEventPendingAndTheNextPassSendsTheSameParameters) {
  // An opening first attempted online: its "sent" is that attempt's parameters.
  Json opening = {{"key", "open:1:1"}, {"sent", {{"request_key", "open:1:1"}, {"amount", 5}}},
                  {"action", "cash_open"}, {"body", {{"request_key", "open:1:1"}, {"amount", 5}}},
                  {"register", "local:1"}, {"created_at", "2026-12-19 10:00:00"}, {"status", "pending"}};
  storeJournal(journalWith(Json::array({opening, financeEvent("finance:1:2")})));
  bool down = true;
  unreachable("cash_open", &down, Json{{"register", {{"id", 31}}}, {"number", 2}});
  await(OfflineOperations::sync(api));
  Json record = journal();
  // No answer is not a refusal: the event stays pending with an error text, needs no retry, and
  // the pass ends there, so the finance event behind it is not sent out of order.
  EXPECT_EQ(record["events"][0]["status"], "pending");
  EXPECT_EQ(record["events"][0]["error"].get<std::string>().rfind("Connexion Internet indisponible.", 0), 0u);
  EXPECT_TRUE(service.requestsFor("finance_save").empty());

  down = false;
  answer("finance_save", Json{{"saved", true}});
  await(OfflineOperations::sync(api));
  std::vector<Json> bodies = bodiesOf("cash_open");
  // At least one request for each of the two passes; comparing the first with the last shows that
  // nothing changed between them.
  ASSERT_GE(bodies.size(), 2u);
  EXPECT_EQ(bodies.front(), bodies.back());
  // No offline_opened_at here, unlike an opening first sent by the replay: the stored "sent" is
  // used as it is and not rebuilt from the body.
  EXPECT_EQ(bodies.back(), (Json{{"request_key", "open:1:1"}, {"amount", 5}, {"id", "12"}}));
  EXPECT_EQ(journal()["events"][1]["status"], "synced");
}

// The first request asks without "confirm", even though the event's body has it. If the reply says
// closed, that is the end; otherwise a second request confirms with the fingerprint, and the
// closure token if there is one, taken from that reply.
TEST_F(Journal, ClosureReplaySendsOneRequestWhenAlreadyClosedElseTwo) {
  auto closure = [](const std::string& key, Json body) {
    return Json{{"key", key},         {"action", "cash_close"}, {"body", body}, {"register", "local:1"},
                {"created_at", "2026-12-19 18:00:00"}, {"status", "pending"}};
  };
  struct Case {
    const char* name;
    Json preview;
    std::vector<Json> sent;
  };
  const Json first = {{"register_id", 31}, {"offline_closed_at", "2026-12-19 18:00:00"}, {"id", "12"}};
  const std::vector<Case> cases = {
      {"already closed", {{"closed", true}}, {first}},
      {"preview then confirm",
       {{"closed", false}, {"fingerprint", "fp"}, {"closure_token", "tok"}},
       {first,
        {{"register_id", 31}, {"fingerprint", "fp"}, {"closure_token", "tok"}, {"confirm", true},
         {"offline_closed_at", "2026-12-19 18:00:00"}, {"id", "12"}}}},
      {"no closure token",
       {{"closed", false}, {"fingerprint", "fp"}, {"closure_token", nullptr}},
       {first,
        {{"register_id", 31}, {"fingerprint", "fp"}, {"confirm", true},
         {"offline_closed_at", "2026-12-19 18:00:00"}, {"id", "12"}}}},
  };
  for (const auto& c : cases) {
    Json record = journalWith(Json::array({closure("close:1:1", {{"confirm", true}})}));
    // Sent as register_id; the token "local:1" means nothing to the service.
    record["registers"]["local:1"]["server_id"] = 31;
    storeJournal(record);
    service.clearRequests();
    int calls = 0;
    Json preview = c.preview;
    // The first request gets the case's preview, any later one a closed register.
    service.handle("cash_close", [&calls, preview](const RecordedRequest&) {
      return FakeReply::json(calls++ == 0 ? preview : Json{{"closed", true}});
    });
    await(OfflineOperations::sync(api));
    // Compares the whole list, so an extra request, a missing one or a wrong order fails as well.
    EXPECT_EQ(bodiesOf("cash_close"), c.sent) << c.name;
    EXPECT_EQ(journal()["events"][0]["status"], "synced") << c.name;
  }

  // An unconfirmed closure is never sent.
  storeJournal(journalWith(Json::array({closure("close:1:2", Json::object())})));
  service.clearRequests();
  await(OfflineOperations::sync(api));
  EXPECT_TRUE(service.requests().empty());
  Json event = journal()["events"][0];
  // The journal makes this a conflict by itself, without asking the service.
  EXPECT_EQ(event["status"], "conflict");
  EXPECT_EQ(event["error"], "Fermeture non confirmee : aucune cloture ne sera transmise.");
}

// A journal sale lives in two records: the journal decides when it goes, the queue sends it. The
// opening must be replayed first, because its reply supplies the id 31 that the sale then carries
// as offline_register_id.
TEST_F(Journal, JournalSaleIsReplayedThroughTheQueueWithTheRegisterOfTheService) {
  downloadOpenRegister({{"enabled", false}});
  Json opening = {{"key", "open:1:1"}, {"action", "cash_open"}, {"body", {{"request_key", "open:1:1"}}},
                  {"register", "local:1"}, {"created_at", "2026-12-19 08:00:00"}, {"status", "pending"}};
  Json record = journal();
  record["registers"]["local:1"] = {{"id", -5}, {"token", "local:1"}, {"closed", false}};
  record["current"] = "local:1";
  record["events"] = Json::array({opening});
  storeJournal(record);
  // Adds the sale to the journal under the current register "local:1", behind the opening, and to
  // the queue.
  await(OfflineSales::enqueue(api, saleRequest("sale:1:1"), receipt()));
  // A sale recorded in the journal but missing from the queue waits.
  Json orphan = journal();
  orphan["events"].push_back({{"key", "sale:1:9"}, {"action", "sale_checkout"}, {"body", saleRequest("sale:1:9")},
                              {"register", "local:1"}, {"created_at", "2026-12-19 09:00:00"}, {"status", "pending"}});
  // The journal now holds the opening, sale:1:1 and the orphan at indexes 0, 1 and 2, which the
  // checks below rely on.
  storeJournal(orphan);

  answer("cash_open", Json{{"register", {{"id", 31}}}, {"number", 7}});
  answer("sale_checkout", Json{{"session", 501}});
  await(OfflineOperations::sync(api));

  std::vector<Json> sales = bodiesOf("sale_checkout");
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0]["offline_register_id"], 31);
  // The journal's own markers are for the app alone and are taken off before sending.
  EXPECT_FALSE(sales[0].contains("local_journal"));
  EXPECT_FALSE(sales[0].contains("_journal_sale_sync"));
  EXPECT_EQ(sales[0]["offline_recorded_at"], "2026-12-19 09:30:00");
  record = journal();
  EXPECT_EQ(record["events"][1]["status"], "synced");
  EXPECT_EQ(record["events"][1]["server_session"], 501);
  // An orphan stays pending instead of becoming a conflict, so it needs no retry once its queue
  // entry exists.
  EXPECT_EQ(record["events"][2]["status"], "pending");
  EXPECT_EQ(record["events"][2]["error"], "Une vente locale attend la fin de son enregistrement.");
  EXPECT_EQ(queue()[0]["status"], "synced");

  // A refused journal sale becomes a conflict of the journal with the queue's text.
  await(OfflineSales::enqueue(api, saleRequest("sale:1:2"), receipt()));
  record = journal();
  // Index 2 is the orphan, ahead of sale:1:2; without it the new sale is the only event left to
  // send.
  record["events"].erase(2);
  storeJournal(record);
  answer("sale_checkout", Json{{"error", "Stock épuisé."}}, 422);
  await(OfflineOperations::sync(api));
  Json event = journal()["events"].back();
  EXPECT_EQ(event["key"], "sale:1:2");
  EXPECT_EQ(event["status"], "conflict");
  EXPECT_EQ(firstLine(event["error"]), "Stock épuisé.");
}

// One call of a body under the journal lock that records when it starts and ends.
QCoro::Task<Json> step(std::vector<std::string>* log, std::string name, bool* gate, bool fail) {
  // A QCoro task runs as soon as it is called, up to its first suspension, so this entry marks the
  // moment the lock let the body in.
  log->push_back(name + " start");
  while (gate && !*gate) co_await QCoro::sleepFor(1ms);
  // Suspends even without a gate, giving another call the chance to slip in between start and end
  // if the lock did not hold it back.
  co_await QCoro::sleepFor(1ms);
  log->push_back(name + " end");
  // Thrown after the end entry, so a failing call leaves a complete pair in the log too.
  if (fail) throw ApiFailure("échec", 0);
  co_return Json(name);
}

QCoro::Task<void> both(QCoro::Task<Json> a, QCoro::Task<Json> b) {
  // Both tasks are already running when they get here. The failure of the first is swallowed so
  // that the second is still awaited to its end; a failure of the second goes to the caller.
  try {
    co_await std::move(a);
  } catch (const ApiFailure&) {
  }
  co_await std::move(b);
}

TEST_F(Journal, CallsOfOneCompanyRunInTurnAndOtherCompaniesDoNotWait) {
  std::vector<std::string> log;
  auto run = [&](BusinessApi on, std::string name, bool* gate, bool fail) {
    // log is shared by reference, the rest copied, since the body may start long after run has
    // returned.
    return OfflineOperations::locked(on, [&log, name, gate, fail]() { return step(&log, name, gate, fail); });
  };
  // Three calls of one company in the order they asked; the failing first
  // one does not block the others.
  auto first = run(api, "a", nullptr, true);
  auto second = run(api, "b", nullptr, false);
  auto third = run(api, "c", nullptr, false);
  await(both(std::move(first), std::move(second)));
  EXPECT_EQ(await(std::move(third)), "c");
  // Each start is followed by its own end, so no two bodies overlapped, and b and c ran although a
  // threw.
  EXPECT_EQ(log, (std::vector<std::string>{"a start", "a end", "b start", "b end", "c start", "c end"}));

  // A call of another company runs while this company's call waits on it.
  log.clear();
  Company other = company();
  other.id = "13";
  BusinessApi otherApi{session, other};
  bool gate = false;
  // Holds its company's lock until the gate opens, and only the other company's call opens it:
  // with one lock for both, neither would finish.
  auto waiting = run(api, "held", &gate, false);
  auto otherCall = OfflineOperations::locked(otherApi, [&log, &gate]() -> QCoro::Task<Json> {
    log.push_back("other");
    gate = true;
    co_return Json();
  });
  await(both(std::move(waiting), std::move(otherCall)));
  EXPECT_EQ(log.front(), "held start");
  // "other" comes before "held end", which shows that it ran while the first lock was still held.
  EXPECT_EQ(log[1], "other");
}

}  // namespace

namespace {

QCoro::Task<void> replayWhileSelling(BusinessApi api, Json request, Json receipt, bool* sold) {
  // Starts at once and takes the journal's lock before the sale below asks for it. The task is
  // kept and awaited last, so the replay is over when this function returns.
  auto replay = OfflineOperations::sync(api);
  // Asks for the journal lock while the replay holds it and waits for the
  // general lock inside: both must end.
  co_await OfflineSales::enqueue(api, std::move(request), std::move(receipt));
  *sold = true;
  co_await std::move(replay);
}

// Both paths take the journal's lock before the general one. If the sale took them the other way
// round, it and the replay could each wait for the lock the other holds.
TEST_F(Journal, ASaleRecordedDuringAJournalReplayWaitsItsTurnWithoutDeadlock) {
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", false}};
  storeJournal(record);
  await(OfflineSales::enqueue(api, saleRequest("sale:1:1"), receipt()));
  service.handle("sale_checkout", [](const RecordedRequest&) {
    // The delay keeps the replay waiting for its reply, locks in hand, while the second sale is
    // being recorded.
    return FakeReply::json(Json{{"session", 7}}).after(std::chrono::milliseconds(20));
  });
  bool sold = false;
  await(replayWhileSelling(api, saleRequest("sale:2:1"), receipt(), &sold));
  EXPECT_TRUE(sold);
  Json events = journal()["events"];
  // The replay writes its result back into the same record the sale is added to; two events show
  // that neither write overwrote the other.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["status"], "synced");
  EXPECT_EQ(events[1]["key"], "sale:2:1");
  EXPECT_EQ(queue().size(), 2u);
}

}  // namespace
