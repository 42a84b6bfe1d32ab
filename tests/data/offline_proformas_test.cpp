// The proforma journal through the gateway, against the fake service and the
// real store.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/data/offline_proformas.h"
#include "app/data/store_record.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/data/store_test_helpers.h"
#include "tests/support/await.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using testing::HasSubstr;
using namespace store_test;

namespace {

// New documents take their local id from this clock: one saved now gets the record id
// -1741000000000000 and the session LOCAL-1741000000000000. Tests that need distinct ids move the
// clock between saves.
constexpr std::int64_t kNow = 1'741'000'000'000'000;  // microseconds

// Drives saves, lists and details through the gateway, then reads the journal back to check what
// was kept. The journal has three parts: the queue holds the saves in sending order, the documents
// hold the local copies under their id as text, and the links lead from a local id to the record
// the service made for it. Replies of the service have to be set up before the call that needs
// them.
class OfflineProformasTest : public cache_test::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    app_clock::set(kNow);
  }
  // A save as the proforma workspace sends it.
  static Json save(const std::string& key, Json recordId, const std::string& client = "Jean Pierre") {
    // The receipt has no record id and no session, so when an answer contains them, the code under
    // test has filled them in.
    Json receipt = {{"document_type", "proforma"},
                    {"client_name", client},
                    {"lines", Json::array({{{"name", "Riz"}, {"quantity", 2}}})},
                    {"total", 10.0},
                    {"created_at", "2025-03-05 10:00:00"}};
    // Any id but 0 gets the revision r0, a negative local id included. The replay has to replace
    // that value when an earlier save of the same document has brought a newer revision.
    const std::string revision = recordId == Json(0) ? "" : "r0";
    return Json{{"request_key", key},
                {"record_id", std::move(recordId)},
                {"revision", revision},
                {"lines", Json::array({{{"product_id", 1}}})},
                {"_local_receipt", receipt}};
  }
  Json call(const std::string& action, Json params) { return await(api.call(action, std::move(params))); }
  Json journal() { return await(OfflineProformas::read(api)); }
  // The value -1 marks the network as gone. It stays so until a test sets 0 again, which must
  // happen before a request can be expected at the service.
  void offline() { api.connection()->setValue(-1); }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    // The journal needs a name here: looping directly over a member of the returned temporary
    // would leave the loop with a dangling reference.
    const Json stored = journal();
    for (const Json& entry : stored["queue"]) out.push_back(entry["status"]);
    return out;
  }
};

TEST_F(OfflineProformasTest, ASaveIsQueuedOnceAndAnsweredFromItsLocalCopy) {
  Json first = call("proforma_save", save("proforma:1", 0));
  EXPECT_EQ(first["record_id"], -kNow);
  EXPECT_EQ(first["session"], "LOCAL-" + std::to_string(kNow));
  EXPECT_EQ(first["offline"], true);
  EXPECT_EQ(first["sync_status"], "pending");
  EXPECT_EQ(first["client_name"], "Jean Pierre");

  // One second later a new document would get an id lower by 1,000,000. Getting the first answer
  // back unchanged shows that the request key found the existing entry.
  app_clock::advance(std::chrono::seconds(1));
  EXPECT_EQ(call("proforma_save", save("proforma:1", 0)), first);
  Json stored = journal();
  ASSERT_EQ(stored["queue"].size(), 1u);
  EXPECT_EQ(stored["queue"][0]["document"], std::to_string(-kNow));
  // The receipt is taken out of the queued request; its content lives on as the document's local
  // copy.
  EXPECT_FALSE(stored["queue"][0]["request"].contains("_local_receipt"));
  EXPECT_EQ(stored["documents"][std::to_string(-kNow)], first);

  // A document of the service keeps its id; without a session it shows its
  // id's magnitude. Offline or not, nothing reaches the service.
  offline();
  Json existing = call("proforma_save", save("proforma:2", 42));
  EXPECT_EQ(existing["record_id"], 42);
  EXPECT_EQ(existing["session"], "LOCAL-42");
  Json named = save("proforma:3", 43);
  named["_local_receipt"]["session"] = "P-43";
  EXPECT_EQ(call("proforma_save", named)["session"], "P-43");
  EXPECT_TRUE(service.requests().empty());

  // A save without a local copy goes to the service and is not kept.
  api.connection()->setValue(0);
  answer("proforma_save", FakeReply::json(Json{{"record_id", 5}}));
  Json direct = save("proforma:4", 5);
  direct.erase("_local_receipt");
  EXPECT_EQ(call("proforma_save", direct)["record_id"], 5);
  // The three entries are proforma:1 to proforma:3; proforma:4 left no trace in the queue.
  EXPECT_EQ(journal()["queue"].size(), 3u);
}

TEST_F(OfflineProformasTest, TheFirstPageShowsLocalDocumentsBeforeTheServiceRows) {
  const Json local = call("proforma_save", save("proforma:1", 0, "Jean Pierre"));
  // This gives record 42 a local version, which must hide the service's row for 42 in the lists
  // below.
  call("proforma_save", save("proforma:2", 42, "Marie"));
  answer("proforma_list",
         FakeReply::json(Json{{"rows", Json::array({{{"id", 42}, {"session", "P-42"}, {"client_name", "Marie"}},
                                                    {{"id", 43}, {"session", "P-43"}, {"client_name", "Luc"}}})},
                              {"more", false}}));

  Json page = call("proforma_list", Json{{"offset", 0}, {"search", ""}});
  std::vector<Json> ids;
  for (const Json& row : page["rows"]) ids.push_back(row["id"]);
  EXPECT_EQ(ids, (std::vector<Json>{-kNow, 42, 43}));
  // The offset counts the service's two rows, not the three rows shown. Counting the local
  // document too would make the next page skip a row of the service.
  EXPECT_EQ(page["next_offset"], 2);
  EXPECT_FALSE(page.contains("local_copy"));
  // The downloaded row is kept, the local version of 42 is left alone.
  EXPECT_EQ(journal()["documents"]["43"]["record_id"], 43);
  EXPECT_EQ(journal()["documents"]["42"]["offline"], true);

  // Past the first page no local document is added, but row 42 is still dropped because its local
  // version was already shown. The offset advances by the rows received, hidden ones included: 100
  // + 2 = 102.
  page = call("proforma_list", Json{{"offset", 100}, {"search", ""}});
  ASSERT_EQ(page["rows"].size(), 1u);
  EXPECT_EQ(page["rows"][0]["id"], 43);
  EXPECT_EQ(page["next_offset"], 102);

  // The search reaches the local documents by client or session.
  page = call("proforma_list", Json{{"offset", 0}, {"search", "jéan"}});
  // The search ignores case and accents: "jéan" finds "Jean Pierre".
  EXPECT_EQ(page["rows"][0]["id"], -kNow);
  EXPECT_EQ(page["rows"].size(), 2u);  // and the service's own rows
  page = call("proforma_list", Json{{"offset", 0}, {"exact_session", local["session"]}});
  EXPECT_EQ(page["rows"][0]["session"], local["session"]);
}

TEST_F(OfflineProformasTest, OfflineListsAndDetailsAnswerFromTheStoredDocuments) {
  Json stored = OfflineProformas::empty();
  // One document more than a page of 100 holds, so the first page must announce more and the
  // second must hold the single one left.
  for (int id = 1; id <= 101; ++id) {
    stored["documents"][std::to_string(id)] =
        Json{{"record_id", id}, {"session", "P-" + std::to_string(id)}, {"lines", Json::array()}};
  }
  // The other documents have no client name at all, so the search must also cope with a missing
  // field.
  stored["documents"]["7"]["client_name"] = "Jean";
  await(OfflineProformas::write(api, stored));
  offline();

  Json page = call("proforma_list", Json{{"offset", 0}});
  EXPECT_EQ(page["rows"].size(), 100u);
  EXPECT_EQ(page["more"], true);
  EXPECT_EQ(page["local_copy"], true);
  EXPECT_EQ(page["rows"][0]["id"], 1);
  page = call("proforma_list", Json{{"offset", 100}});
  EXPECT_EQ(page["rows"].size(), 1u);
  EXPECT_EQ(page["more"], false);
  page = call("proforma_list", Json{{"offset", 0}, {"search", "jean"}});
  ASSERT_EQ(page["rows"].size(), 1u);
  EXPECT_EQ(page["rows"][0]["id"], 7);

  EXPECT_EQ(call("proforma_detail", Json{{"record_id", 7}})["session"], "P-7");
  ApiFailure missing = failureOf(api.call("proforma_detail", Json{{"record_id", 500}}));
  EXPECT_EQ(missing.message, "Ce proforma n’a pas été téléchargé sur cet ordinateur.");
  // Status 0 tells a failure without any service answer from a refusal, which carries its HTTP
  // status.
  EXPECT_EQ(missing.status, 0);
  EXPECT_TRUE(service.requests().empty());

  // Online, a refusal reaches the screen unchanged; no answer falls back.
  api.connection()->setValue(0);
  answer("proforma_detail", FakeReply::json(Json{{"error", "Interdit"}}, 403));
  EXPECT_EQ(failureOf(api.call("proforma_detail", Json{{"record_id", 500}})).status, 403);
  answer("proforma_detail", FakeReply::hangUpNow());
  EXPECT_EQ(call("proforma_detail", Json{{"record_id", 8}})["local_copy"], true);
  api.connection()->setValue(0);  // the failure above marked the network as gone
  // The stored copy of 9 has no lines; one line in the journal afterwards shows that a successful
  // download replaces it.
  answer("proforma_detail", FakeReply::json(Json{{"record_id", 9}, {"lines", Json::array({1})}}));
  EXPECT_EQ(call("proforma_detail", Json{{"record_id", 9}})["lines"].size(), 1u);
  EXPECT_EQ(journal()["documents"]["9"]["lines"].size(), 1u);
}

TEST_F(OfflineProformasTest, TwoSavesOfANewDocumentMakeOneServiceRecord) {
  const Json first = call("proforma_save", save("proforma:1", 0));
  const std::string localId = std::to_string(-kNow);
  // The screen knows the document by its local id alone, so the second save names that id although
  // the service will never have heard of it.
  call("proforma_save", save("proforma:2", first["record_id"]));

  int saves = 0;
  service.handle("proforma_save", [&saves](const RecordedRequest&) {
    ++saves;
    // Each reply carries a new revision, r1 then r2, so the checks can tell which reply a value
    // came from.
    return FakeReply::json(Json{{"record_id", 77}, {"revision", "r" + std::to_string(saves)}, {"session", "P-77"}});
  });
  await(OfflineProformas::sync(api));
  const std::vector<Json> sent = bodies(service, "proforma_save");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["record_id"], 0);
  EXPECT_EQ(sent[0]["revision"], "");
  EXPECT_EQ(sent[0]["request_key"], "proforma:1");
  EXPECT_EQ(sent[1]["record_id"], 77);  // not the local id
  // This is the revision from the first reply. Sending the queued r0 would present an outdated
  // revision for record 77.
  EXPECT_EQ(sent[1]["revision"], "r1");
  EXPECT_EQ(sent[1]["request_key"], "proforma:2");
  for (const Json& body : sent) {
    EXPECT_FALSE(body.contains("_sync_proforma"));
    EXPECT_FALSE(body.contains("_local_receipt"));
  }
  Json stored = journal();
  EXPECT_EQ(statuses(), (std::vector<std::string>{"synced", "synced"}));
  // After the first reply the copy moves from its local id to 77. The link stays behind, with the
  // latest revision, for screens that still use the local id.
  EXPECT_FALSE(stored["documents"].contains(localId));
  EXPECT_EQ(stored["documents"]["77"]["revision"], "r2");
  EXPECT_EQ(stored["links"][localId]["revision"], "r2");

  // The local id still opens the service's record.
  answer("proforma_detail", FakeReply::json(Json{{"record_id", 77}, {"lines", Json::array()}}));
  call("proforma_detail", Json{{"record_id", first["record_id"]}});
  EXPECT_EQ(bodies(service, "proforma_detail").at(0)["record_id"], 77);

  // A later pass sends nothing again.
  service.clearRequests();
  await(OfflineProformas::sync(api));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(OfflineProformasTest, ADocumentSavedAgainAfterItsFirstSendIsListedOnce) {
  const Json first = call("proforma_save", save("proforma:1", 0, "Jean Pierre"));
  answer("proforma_save", FakeReply::json(Json{{"record_id", 77}, {"revision", "r1"}, {"session", "P-77"}}));
  await(OfflineProformas::sync(api));
  // The workspace still knows the document by its local id.
  app_clock::advance(std::chrono::seconds(1));
  call("proforma_save", save("proforma:2", first["record_id"], "Jean Pierre"));

  answer("proforma_list",
         FakeReply::json(Json{{"rows", Json::array({{{"id", 77}, {"session", "P-77"}, {"client_name", "Jean Pierre"}},
                                                    {{"id", 78}, {"session", "P-78"}, {"client_name", "Luc"}}})},
                              {"more", false}}));
  auto ids = [this] {
    const Json page = call("proforma_list", Json{{"offset", 0}, {"search", ""}});
    std::vector<Json> out;
    for (const Json& row : page["rows"]) out.push_back(row["id"]);
    return out;
  };
  // The link tells that -kNow and 77 are the same document, so the service's row 77 gives way to
  // the newer local version.
  EXPECT_EQ(ids(), (std::vector<Json>{-kNow, 78}));
  offline();
  // The online list above stored row 78, which is why it can be shown here. The copy of 77 left by
  // the pass must stay hidden as well.
  EXPECT_EQ(ids(), (std::vector<Json>{-kNow, 78}));
}

TEST_F(OfflineProformasTest, AServerErrorStaysPendingWhileARefusalBlocksUntilRetry) {
  for (int i = 1; i <= 3; ++i) {
    // Without this step the three new documents would share one local id, since the id comes from
    // the clock.
    app_clock::advance(std::chrono::seconds(1));
    call("proforma_save", save("proforma:" + std::to_string(i), 0));
  }
  // These statuses say nothing against the save itself, so the entries must stay pending and be
  // sent again by the next pass.
  for (int status : {503, 500, 429}) {
    SCOPED_TRACE(status);
    service.clearRequests();
    answer("proforma_save", FakeReply::json(Json{{"error", "Service occupé"}}, status));
    await(OfflineProformas::sync(api));
    EXPECT_FALSE(service.requestsFor("proforma_save").empty());
    EXPECT_EQ(statuses(), (std::vector<std::string>{"pending", "pending", "pending"}));
  }
  Json stored = journal();
  const std::string firstId = stored["queue"][0]["document"];
  EXPECT_THAT(stored["queue"][0].value("error", ""), HasSubstr("Service occupé"));
  EXPECT_EQ(stored["documents"][firstId]["sync_status"], "pending");

  answer("proforma_save", FakeReply::json(Json{{"error", "Client inconnu"}}, 422));
  await(OfflineProformas::sync(api));
  // The refusal ends the pass at the first entry. The two behind it stay pending although they
  // belong to other documents, and the next pass sends nothing while the conflict stands.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"conflict", "pending", "pending"}));
  EXPECT_EQ(journal()["documents"][firstId]["sync_status"], "conflict");
  service.clearRequests();
  await(OfflineProformas::sync(api));
  EXPECT_TRUE(service.requests().empty());

  int next = 100;
  service.handle("proforma_save", [&next](const RecordedRequest&) {
    // Each reply gets its own record id, 101 to 103, so the three documents stay separate.
    return FakeReply::json(Json{{"record_id", ++next}, {"revision", "r"}});
  });
  // Unlike a plain pass, a retry takes up the conflict again, and the entries behind it follow.
  // Success also removes the stored error.
  await(OfflineProformas::retry(api));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"synced", "synced", "synced"}));
  EXPECT_FALSE(journal()["queue"][0].contains("error"));
}

TEST_F(OfflineProformasTest, ASaveMadeDuringAPassIsKeptAfterIt) {
  call("proforma_save", save("proforma:1", 0));
  // The delay holds the pass open at its first request, leaving time to save a second document
  // before the reply arrives.
  answer("proforma_save", FakeReply::json(Json{{"record_id", 70}}).after(std::chrono::milliseconds(200)));
  QCoro::Task<void> pass = OfflineProformas::sync(api);
  ASSERT_TRUE(service.waitForRequests(1));
  app_clock::advance(std::chrono::seconds(1));
  Json later = await(api.call("proforma_save", save("proforma:2", 0)));
  await(std::move(pass));
  // The pass must add its result to the journal as it stands by then. Writing back the copy it
  // started from would lose the second save, which waits here for a later pass.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"synced", "pending"}));
  EXPECT_TRUE(journal()["documents"].contains(store_record::idText(later["record_id"])));
}

TEST_F(OfflineProformasTest, SignedOutNothingIsKept) {
  session->setIdentity("");
  EXPECT_EQ(journal(), OfflineProformas::empty());
  // Reading falls back to an empty journal, but writing must fail aloud: a silent write would let
  // the user believe the proforma was kept.
  EXPECT_EQ(failureOf(OfflineProformas::write(api, OfflineProformas::empty())).message,
            "Reconnectez le compte avant de conserver un proforma.");
}

}  // namespace
