/*
 * Checks how client names are joined and searched, then how the client list is synchronised and
 * stored. The sync tests put a small in-memory service behind the gateway, so each request runs
 * against its current fields and a test steers the next answer by changing them. A sync asks for
 * the index first, then fetches by batches the clients whose revision changed or whose data is
 * missing. The tests read the outcome in three places: the record returned, the requests the
 * service received and the text left in the store.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/clients_cache.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"

namespace {

// Trimming applies to the joined text, not to each part: " Anne " and "Durand " keep the two
// blanks between them and lose only the outer ones. A null or absent part leaves no stray blank.
TEST(ClientName, JoinsFirstAndLastNameTrimmed) {
  EXPECT_EQ(clients_cache::clientName(Json{{"nom", "Durand"}}), "Durand");
  EXPECT_EQ(clients_cache::clientName(Json{{"prenom", "Anne"}}), "Anne");
  EXPECT_EQ(clients_cache::clientName(Json{{"prenom", " Anne "}, {"nom", "Durand "}}), "Anne  Durand");
  EXPECT_EQ(clients_cache::clientName(Json{{"prenom", nullptr}, {"nom", "Durand"}}), "Durand");
  EXPECT_EQ(clients_cache::clientName(Json::object()), "");
}

std::vector<int> ids(const Json& clients) {
  std::vector<int> out;
  for (const Json& c : clients) out.push_back(c["id"].get<int>());
  return out;
}

// Text made of digits and phone punctuation is also compared digits to digits, so "(509)3712"
// becomes 5093712 and matches "509 3712 4455". One letter, as in "37124455x", turns that off and
// leaves only the word search. The phone of client 3 is a JSON number and must still be found.
TEST(ClientSearch, WordsAndPhoneDigits) {
  const Json clients = Json::parse(R"([
    {"id": 1, "prenom": "Hélène", "nom": "Joseph", "telephone": "509 3712 4455"},
    {"id": 2, "prenom": "Marc", "nom": "Étienne", "telephone": "+509-4410-0000"},
    {"id": 3, "nom": "Pierre", "telephone": 37124455},
    {"id": 4, "prenom": "Joseph", "nom": "Louis"}
  ])");
  const struct {
    std::string text;
    std::vector<int> expected;
  } cases[] = {
      {"", {1, 2, 3, 4}},
      {"joseph", {1, 4}},
      {"HELENE jos", {1}},
      {"3712-4455", {1, 3}},        // hyphens typed, blanks stored
      {"(509)3712", {1}},
      {"+50944100000", {2}},
      {"etienne 4410", {2}},         // plain digits also match the haystack
      {"3712 4455", {1, 3}},
      {"37124455x", {}},             // not phone-like, not in any haystack
      {"louis 509", {}},
  };
  // The ids are compared as a list, so a result must also keep the order of the clients given.
  for (const auto& c : cases) EXPECT_EQ(ids(clients_cache::searchClients(clients, c.text)), c.expected) << c.text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Synchronisation against the fake service, stored in the real store.

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// A client service: an index and its clients; each batch answer may change
// the revision or leave a client out.
struct ClientService {
  // Client id to revision, kept apart from the client data so that a test can change one without
  // the other.
  Json index = Json::object();
  std::map<std::string, Json> clients;
  std::string revision = "r1";
  bool bumpEachBatch = false;
  std::string leaveOut;
  // Drops the revision from the index answer only; batch answers still carry it.
  bool noRevision = false;
  int batches = 0;

  // Adding an id again replaces its data and its revision.
  void add(const std::string& id, Json client, Json revisionOf = 1) {
    client["id"] = id;
    clients[id] = client;
    index[id] = revisionOf;
  }

  FakeReply operator()(const RecordedRequest& request) {
    const Json body = request.json();
    if (body.value("index_only", false)) {
      Json reply = {{"index", index}};
      if (!noRevision) reply["revision"] = revision;
      return FakeReply::json(reply);
    }
    ++batches;
    // The counter has just grown, so the batch carries a revision the preceding index answer did
    // not: index "r1", first batch "r2", next index "r2", second batch "r3".
    if (bumpEachBatch) revision = "r" + std::to_string(batches + 1);
    Json list = Json::array();
    for (const Json& id : body["client_ids"]) {
      if (id == leaveOut) continue;
      auto it = clients.find(id.get<std::string>());
      // An unknown id is skipped without an error, so the caller just gets a shorter list.
      if (it != clients.end()) list.push_back(it->second);
    }
    return FakeReply::json(Json{{"clients", list}, {"revision", revision}});
  }
};

class ClientsSync : public cache_test::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    // A fixed clock makes saved_at predictable to the microsecond.
    app_clock::set(QDateTime(QDate(2024, 6, 3), QTime(9, 0, 0)));
    // The handler goes through the fixture's own service object, so a field changed in the middle
    // of a test counts from the next request.
    service.handle("sale_clients", [this](const RecordedRequest& request) { return clients(request); });
  }
  ClientsCache cache{api};
  ClientService clients;

  // Index requests carry no client_ids and are left out. Only requests since the last
  // clearRequests are seen.
  std::vector<Json> batchesSent() {
    std::vector<Json> out;
    for (const auto& r : service.requestsFor("sale_clients"))
      if (r.json().contains("client_ids")) out.push_back(r.json()["client_ids"]);
    return out;
  }
  // The whole message must match, and only a FormatError is accepted as the failure.
  void expectFailure(std::optional<Json> previous, const std::string& text) {
    try {
      await(cache.sync(std::move(previous)));
      FAIL() << "expected " << text;
    } catch (const FormatError& error) {
      EXPECT_EQ(std::string(error.what()), text);
    }
  }
};

TEST_F(ClientsSync, FirstSyncFetchesByBatchesSortsAndStores) {
  // Starting the numbers at 1000 gives each name four digits, so sorting by text keeps c0 to c299
  // in numeric order.
  for (int i = 0; i < 300; ++i) clients.add("c" + std::to_string(i), {{"nom", "Nom" + std::to_string(1000 + i)}});
  clients.add("zz", {{"nom", "Émile"}, {"prenom", "Zoé"}});
  clients.add("aa", {{"nom", "Émile"}});  // sorts as "emile null", between anne and zoe
  clients.add("bb", {{"nom", "émile"}, {"prenom", "Anne"}});
  const Json record = await(cache.sync(std::nullopt));

  const auto sent = batchesSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].size(), 250u);
  EXPECT_EQ(sent[1].size(), 53u);
  // Sorted ids would put "aa" first; "c0" was added first.
  EXPECT_EQ(sent[0][0], "c0");  // in the index's order
  EXPECT_EQ(record["version"], 1);
  EXPECT_EQ(record["index"], clients.index);
  EXPECT_EQ(record["saved_at"], "2024-06-03T09:00:00.000000");
  ASSERT_EQ(record["clients"].size(), 303u);
  // Accents and case are folded for sorting: compared by raw bytes, "Émile" would come after every
  // "Nom".
  EXPECT_EQ(record["clients"][0]["id"], "bb");
  EXPECT_EQ(record["clients"][1]["id"], "aa");
  EXPECT_EQ(record["clients"][2]["id"], "zz");
  EXPECT_EQ(record["clients"][3]["id"], "c0");
  EXPECT_EQ(await(cache.read()), record);
}

TEST_F(ClientsSync, OnlyChangedOrMissingClientsAreFetched) {
  clients.add("1", {{"nom", "Alpha"}});
  clients.add("2", {{"nom", "Beta"}});
  clients.add("3", {{"nom", "Gamma"}});
  Json previous = await(cache.sync(std::nullopt));
  service.clearRequests();

  // Unchanged: the index alone, written again with a new time.
  app_clock::advance(std::chrono::minutes(3));
  const Json again = await(cache.sync(previous));
  EXPECT_EQ(service.requestsFor("sale_clients").size(), 1u);
  EXPECT_EQ(again["clients"], previous["clients"]);
  EXPECT_EQ(again["saved_at"], "2024-06-03T09:03:00.000000");
  EXPECT_EQ((*await(cache.read()))["saved_at"], "2024-06-03T09:03:00.000000");

  // One revision changed, one client gone, one new; a kept client dropped
  // from the stored list is fetched again.
  service.clearRequests();
  // The revision is what triggers the fetch; the new name alone would go unnoticed.
  clients.index["2"] = 2;
  clients.clients["2"]["nom"] = "Beta bis";
  clients.index.erase("3");
  clients.add("4", {{"nom", "Delta"}});
  // Alpha sorts first, so this removes "1". The previous index still holds its current revision,
  // which leaves the missing data as the only reason to fetch it.
  previous["clients"].erase(0);  // "1" is no longer in the stored list
  const Json changed = await(cache.sync(previous));
  ASSERT_EQ(batchesSent().size(), 1u);
  EXPECT_EQ(batchesSent()[0], Json::array({"1", "2", "4"}));
  std::vector<std::string> names;
  for (const Json& c : changed["clients"]) names.push_back(c["nom"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Beta bis", "Delta"}));
}

TEST_F(ClientsSync, AListThatKeepsChangingFailsAfterThreeAttempts) {
  clients.add("1", {{"nom", "Alpha"}});
  clients.add("2", {{"nom", "Beta"}});
  const Json previous = await(cache.sync(std::nullopt));
  const std::string storedBefore = *await(local_store::read(cache.key()));
  service.clearRequests();
  // Without a changed revision there would be no batch, and so nothing to disagree with the index.
  clients.index["1"] = 5;

  clients.bumpEachBatch = true;
  expectFailure(previous, "La liste change actuellement. Réessayez la synchronisation.");
  EXPECT_EQ(service.requestsFor("sale_clients").size(), 6u);  // index and one batch, three times
  EXPECT_EQ(*await(local_store::read(cache.key())), storedBefore);

  clients.bumpEachBatch = false;
  // The revision now stays the same throughout; a requested client missing from the answer is
  // enough to fail the attempt.
  clients.leaveOut = "1";
  service.clearRequests();
  expectFailure(previous, "La liste change actuellement. Réessayez la synchronisation.");
  EXPECT_EQ(service.requestsFor("sale_clients").size(), 6u);
  EXPECT_EQ(*await(local_store::read(cache.key())), storedBefore);

  // A revision that changed once: the second attempt succeeds.
  clients.leaveOut.clear();
  int calls = 0;
  service.handle("sale_clients", [&](const RecordedRequest& request) {
    ++calls;
    // Call 1 is the index and call 2 a batch with the new revision, which voids the attempt. Calls
    // 3 and 4 both see "r9", so the sync ends there.
    if (calls == 2) clients.revision = "r9";
    return clients(request);
  });
  EXPECT_EQ(await(cache.sync(previous))["index"]["1"], 5);
  EXPECT_EQ(calls, 4);
}

TEST_F(ClientsSync, ServiceOfTheWrongShapeOrFailing) {
  clients.add("1", {{"nom", "Alpha"}});
  clients.noRevision = true;
  expectFailure(std::nullopt, "Mettez à jour l’API des clients sur le serveur.");
  // An index without a revision fails at once, with no second attempt.
  EXPECT_EQ(service.requestsFor("sale_clients").size(), 1u);

  service.handle("sale_clients", [](const RecordedRequest&) {
    return FakeReply::json(Json{{"error", "Service en maintenance."}}, 503);
  });
  EXPECT_THROW(await(cache.sync(std::nullopt)), ApiFailure);
  // Neither failure left a record behind.
  EXPECT_FALSE(await(cache.read()));
}

// saved_at may be absent, but the version, the list and the index must be right. Unreadable text
// counts as no record, whereas valid JSON that is not an object throws.
TEST_F(ClientsSync, ReadsOnlyAValidRecord) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({"version":1,"clients":[],"index":{},"saved_at":"x"})", true},
      {R"({"version":1,"clients":[],"index":{}})", true},
      {R"({"version":2,"clients":[],"index":{}})", false},
      {R"({"version":1,"clients":[]})", false},
      {R"({"version":1,"clients":{},"index":{}})", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    await(local_store::write(cache.key(), c.text));
    EXPECT_EQ(await(cache.read()).has_value(), c.valid) << c.text;
  }
  await(local_store::write(cache.key(), "[1]"));
  EXPECT_THROW(await(cache.read()), FormatError);
  await(cache.clear());
  EXPECT_FALSE(await(local_store::read(cache.key())));
}

TEST_F(ClientsSync, SignedOutDownloadsWithoutStoring) {
  clients.add("1", {{"nom", "Alpha"}});
  await(local_store::write(cache.key(), R"({"version":1,"clients":[],"index":{}})"));
  const std::string key = cache.key();
  session->setIdentity("");
  EXPECT_FALSE(await(cache.read()));
  // The sync returns one client while the stored list is empty, so the last check would show an
  // overwrite.
  EXPECT_EQ(await(cache.sync(std::nullopt))["clients"].size(), 1u);
  session->setIdentity(identity);
  EXPECT_EQ(*await(local_store::read(key)), R"({"version":1,"clients":[],"index":{}})");
}

}  // namespace
