/*
 * Drives the client picker against a scripted gateway, first through its state object and at the
 * end through the dialog. Each test starts with the same two clients on the server, and most then
 * swap single replies to play a lost connection, a refusal or a late answer. The client list and
 * the creation draft are stored behind the shared api and not in the picker, so loading a second
 * picker plays a reopening. A reply has to be set before the load or creation that should meet it.
 */
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/local_store.h"
#include "app/sale/image/windows_image_client_picker.h"
#include "tests/sale/screen_fixture.h"

namespace {

using test_support::await;
using test_support::FakeReply;

class ImagePicker : public cache_test::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    list.add("1", {{"nom", "Joseph"}, {"prenom", "Hélène"}, {"telephone", "509 3712 4455"}});
    list.add("2", {{"nom", "Pierre"}, {"prenom", "Marc"}});
    service.handle("sale_clients", [this](const test_support::RecordedRequest& r) { return list(r); });
    // This reply grants the right to add; its list can be empty because the two clients come from
    // sale_clients.
    answer("clients_list", FakeReply::json(Json{{"can_add", true}, {"clients", Json::array()}}));
  }
  // Every later request of the action gets this reply.
  void answer(const std::string& action, FakeReply reply) {
    service.handle(action, [reply](const test_support::RecordedRequest&) { return reply; });
  }
  Json draft() { return await(WindowsFinanceStore::read(api, "image-client-create")); }
  std::unique_ptr<ImageClientPickerState> loaded() {
    auto state = std::make_unique<ImageClientPickerState>(api);
    await(state->load());
    return state;
  }
  void fill(ImageClientPickerState& s, const char* nom, const char* prenom) {
    s.creating = true;
    s.nom = QString::fromUtf8(nom);
    s.prenom = QString::fromUtf8(prenom);
    s.telephone = " 3700 ";
    s.email = "";
  }
  screen_test::ClientList list;
};

TEST_F(ImagePicker, LoadListsTheClientsOnline) {
  auto s = loaded();
  EXPECT_FALSE(s->loading);
  EXPECT_TRUE(s->online);
  EXPECT_TRUE(s->canAdd);
  EXPECT_EQ(s->clients.size(), 2u);
  EXPECT_EQ(s->status, QString::fromUtf8("2 clients · recherche disponible hors ligne"));
  EXPECT_EQ(service.requestsFor("clients_list").at(0).json()["page_size"], 1);
}

TEST_F(ImagePicker, OfflineKeepsTheStoredListAndA401ClearsIt) {
  // This picker is dropped at once; its load leaves the list in the store for the offline one to
  // find.
  loaded();
  answer("clients_list", FakeReply::hangUpNow());
  auto offline = loaded();
  EXPECT_EQ(offline->clients.size(), 2u);
  EXPECT_FALSE(offline->mayCreate());
  EXPECT_EQ(offline->status, QString::fromUtf8("Hors ligne · clients enregistrés sur cet ordinateur"));

  // A 401 is an answer, unlike a dropped connection, so the stored clients are erased instead of
  // being shown.
  answer("clients_list", FakeReply::json(Json{{"error", "Session expirée."}}, 401));
  auto refused = loaded();
  EXPECT_TRUE(refused->clients.empty());
  EXPECT_FALSE(refused->stored.has_value());
  EXPECT_TRUE(refused->status.startsWith(QString::fromUtf8("Clients indisponibles : "))) << refused->status.toStdString();
  EXPECT_FALSE(await(ClientsCache(api).read()).has_value());
}

TEST_F(ImagePicker, BlankNamesAreRefusedBeforeAnythingIsStoredOrSent) {
  auto s = loaded();
  // One blank name is enough to refuse, and two spaces count as blank.
  fill(*s, "  ", "Anne");
  EXPECT_FALSE(await(s->create()).has_value());
  EXPECT_EQ(s->formError, QString::fromUtf8("Indiquez le nom et le prénom du client."));
  EXPECT_TRUE(service.requestsFor("clients_save").empty());
  // The check has to come before the draft is written, or the next picker would open with an
  // invalid request to resend.
  EXPECT_TRUE(draft().empty());
}

TEST_F(ImagePicker, ALostAnswerIsResentWithTheSameKeyAfterAReopen) {
  auto s = loaded();
  fill(*s, " Durand ", "Anne");
  // After a dropped connection the picker cannot know whether the client was saved, so the request
  // and its key must survive.
  answer("clients_save", FakeReply::hangUpNow());
  EXPECT_FALSE(await(s->create()).has_value());
  ASSERT_TRUE(s->pending.has_value());
  EXPECT_FALSE(s->formError.isEmpty());
  const Json stored = draft();
  ASSERT_TRUE(stored.contains("pending"));
  EXPECT_EQ(stored["pending"]["nom"], "Durand");
  EXPECT_EQ(stored["pending"]["telephone"], "3700");
  EXPECT_EQ(stored["pending"]["client_id"], 0);
  const std::string key = stored["pending"]["request_key"];

  // A new picker opens on the form with the same values, and sends the same request.
  auto again = loaded();
  EXPECT_TRUE(again->creating);
  EXPECT_EQ(again->nom, "Durand");
  EXPECT_EQ(again->telephone, "3700");
  service.clearRequests();
  // A successful reply with id 0 names no client, so it must not clear the draft.
  answer("clients_save", FakeReply::json(Json{{"client_id", 0}}));
  EXPECT_FALSE(await(again->create()).has_value());
  EXPECT_EQ(service.requestsFor("clients_save").at(0).json()["request_key"], key);
  // Not confirmed: still pending.
  EXPECT_EQ(again->formError, QString::fromUtf8("Le serveur ne confirme pas le client créé."));
  EXPECT_TRUE(again->pending.has_value());
  EXPECT_EQ(draft()["pending"]["request_key"], key);

  answer("clients_save", FakeReply::json(Json{{"client_id", 31}}));
  const auto created = await(again->create());
  ASSERT_TRUE(created.has_value());
  // The reply holds just the id; the other fields come from the pending request, already trimmed.
  EXPECT_EQ(*created, (Json{{"id", 31}, {"nom", "Durand"}, {"prenom", "Anne"}, {"telephone", "3700"}, {"email", ""}}));
  EXPECT_EQ(service.requestsFor("clients_save").back().json()["request_key"], key);
  EXPECT_TRUE(draft().empty());
  EXPECT_FALSE(again->pending.has_value());
}

TEST_F(ImagePicker, DefinitiveRefusalsFreeTheFormOthersKeepThePendingRequest) {
  // 409, 422 and 400 settle the request, so the form is free again. After 500 or 404 the outcome
  // stays open and the same request is kept for a resend.
  const struct {
    int status;
    bool keeps;
  } cases[] = {{409, false}, {422, false}, {400, false}, {500, true}, {404, true}};
  for (const auto& c : cases) {
    // Without this reset, the draft kept by the 500 case would be restored by the picker of the
    // 404 case.
    await(WindowsFinanceStore::write(api, "image-client-create", Json::object()));
    auto s = loaded();
    fill(*s, "Durand", "Anne");
    answer("clients_save", FakeReply::json(Json{{"error", "Refusé."}}, c.status));
    EXPECT_FALSE(await(s->create()).has_value());
    EXPECT_EQ(s->pending.has_value(), c.keeps) << c.status;
    EXPECT_EQ(draft().contains("pending"), c.keeps) << c.status;
    EXPECT_FALSE(s->formError.isEmpty());
    EXPECT_FALSE(s->saving);
  }
}

TEST_F(ImagePicker, ARefusalArrivingAfterThePickerClosedFreesTheNextOne) {
  auto s = loaded();
  fill(*s, "Durand", "Anne");
  // The picker is destroyed while its own request is being answered, so clearing the draft must
  // not depend on the state still being there.
  service.handle("clients_save", [&s](const test_support::RecordedRequest&) {
    s.reset();
    return FakeReply::json(Json{{"error", "Refusé."}}, 409);
  });
  s->create();
  // Both parts are needed: before the request is made there may be no draft yet, and its absence
  // alone would end the wait too early.
  ASSERT_TRUE(test_support::spinUntil([&] { return !s && !draft().contains("pending"); }));
  auto next = loaded();
  EXPECT_FALSE(next->pending.has_value());
  EXPECT_FALSE(next->creating);
}

TEST_F(ImagePicker, DialogRowsAndEnterInTheSearch) {
  // The preset id is the number 2 while the list holds the text "2"; the row is still marked as
  // the current client.
  WindowsImageClientPicker picker(api, Json{{"id", 2}});
  ASSERT_TRUE(test_support::until([&] { return !picker.state().loading; }));
  auto* rows = picker.findChild<QListWidget*>("picker-rows");
  ASSERT_EQ(rows->count(), 3);
  EXPECT_EQ(rows->item(0)->data(Qt::AccessibleTextRole).toString(), "Client comptoir");
  EXPECT_NE(rows->itemWidget(rows->item(2))->findChild<QWidget*>("picker-row-check"), nullptr);  // Marc Pierre

  auto* search = picker.findChild<QLineEdit*>("picker-search");
  search->setText("zzz");
  ASSERT_EQ(rows->count(), 2);  // the counter row stays, then "Aucun client trouvé"
  EXPECT_EQ(rows->item(1)->text(), QString::fromUtf8("Aucun client trouvé"));
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_FALSE(picker.result().has_value());

  search->setText("pierre");
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_TRUE(picker.result().has_value());
  EXPECT_EQ((*picker.result())["id"], "2");
}

}  // namespace
