// The shop-network set-up: its record, the preflight checks and the page,
// with the real encrypted store and the fake service.
#include <chrono>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/local_network/local_shop_preflight.h"
#include "app/data/local_network/local_shop_setup.h"
#include "app/sync/local_shop_setup_page.h"
#include "app/data/offline_operations.h"
#include "app/data/pending_sale.h"
#include "tests/data/local_network/shop_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

class Setup : public ::testing::Test {
 protected:
  Setup() : use_(service), session(WorkspaceApi::create()), api(session, shopCompany()) {
    session->setIdentity(identity());
    service.reply("settings_get", FakeReply::json(Json{{"values", Json::object()}}));
  }

  static std::string identity() { return WorkspaceApi::origin() + "|caisse@example.com"; }
  std::optional<Json> record() {
    std::optional<std::string> text = await(local_store::read(LocalShopSetupStore::key(api)));
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }
  void store(const std::string& key, const Json& value) { await(local_store::write(key, value.dump())); }
  std::optional<ApiFailure> saveFailure(LocalShopSetup setup) {
    try {
      await(LocalShopSetupStore(api).save(setup));
    } catch (const ApiFailure& failure) {
      return failure;
    }
    return std::nullopt;
  }
  std::vector<LocalShopCheck> inspect(LocalShopSetup setup = {}) {
    return await(LocalShopPreflight(api).inspect(setup));
  }

  TestMessenger messenger;
  FakeService service;
  UseFakeService use_;
  std::shared_ptr<WorkspaceApi> session;
  BusinessApi api;
};

TEST_F(Setup, PageOpensOnMixedAndHostThenRestoresTheSavedChoice) {
  LocalShopSetupPageState state(api);
  EXPECT_TRUE(state.busy());
  await(state.load());
  EXPECT_FALSE(state.busy());
  EXPECT_EQ(state.mode(), ShopWorkMode::mixed);
  EXPECT_EQ(state.role(), ShopComputerRole::host);
  EXPECT_EQ(state.address(), "");

  state.chooseMode(ShopWorkMode::local);
  state.chooseRole(ShopComputerRole::join);
  state.setAddress("  https://192.168.1.20:8443  ");
  await(state.save());
  EXPECT_EQ(state.errorText(), "");
  EXPECT_EQ(state.notice(), "Choix enregistré pour cette entreprise. Le mode actuel reste inchangé.");
  Json sent = service.requestsFor("settings_get").at(0).json();
  EXPECT_EQ(sent["id"], "42");
  EXPECT_EQ(sent["section"], "operation");

  LocalShopSetupPageState reopened(api);
  await(reopened.load());
  EXPECT_EQ(reopened.mode(), ShopWorkMode::local);
  EXPECT_EQ(reopened.role(), ShopComputerRole::join);
  EXPECT_EQ(reopened.address(), "https://192.168.1.20:8443");

  // Another card removes the notice.
  state.chooseRole(ShopComputerRole::host);
  EXPECT_EQ(state.notice(), "");
}

TEST_F(Setup, RecordHoldsThePolicyOfTheModeAndIsNeverApplied) {
  const std::vector<std::pair<ShopWorkMode, const char*>> cases = {
      {ShopWorkMode::online, "sell"}, {ShopWorkMode::local, "read_only"}, {ShopWorkMode::mixed, "read_only"}};
  for (const auto& [mode, policy] : cases) {
    SCOPED_TRACE(local_shop_setup::name(mode));
    ASSERT_FALSE(saveFailure(LocalShopSetup{mode, ShopComputerRole::host, "n'importe quoi"}));
    Json saved = *record();
    std::vector<std::string> members;
    for (auto it = saved.begin(); it != saved.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"mode", "role", "address", "web_sales_policy", "version", "company",
                                                 "origin", "prepared_by", "prepared_at", "applied"}));
    EXPECT_EQ(saved["web_sales_policy"], policy);
    EXPECT_EQ(saved["applied"], false);
    EXPECT_EQ(saved["mode"], local_shop_setup::toJson(mode));
    EXPECT_EQ(saved["address"], "n'importe quoi");  // a hosting PC's address is not examined
    EXPECT_EQ(saved["prepared_by"], identity());
    EXPECT_EQ(saved["origin"], WorkspaceApi::origin());
    EXPECT_TRUE(QString::fromStdString(saved["prepared_at"]).endsWith('Z'));
  }
  EXPECT_EQ(local_shop_setup::name(ShopWorkMode::mixed), "ShopWorkMode.mixed");
  EXPECT_EQ(local_shop_setup::name(ShopComputerRole::join), "ShopComputerRole.join");
}

TEST_F(Setup, JoiningPcNeedsABareHttpsServerAddress) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://192.168.1.20:8443/local/v1", false},
      {"https://192.168.1.20:8443?x=1", false},
      {"https://caisse:secret@192.168.1.20:8443", false},
      {"http://192.168.1.20:8443", false},
      {"192.168.1.20", false},
      {"https://192.168.1.20", true},
      {"https://192.168.1.20:8443", true},
      {"https://192.168.1.20:8443/", true},
  };
  for (const auto& [address, accepted] : cases) {
    SCOPED_TRACE(address);
    await(local_store::clear(LocalShopSetupStore::key(api)));
    std::optional<ApiFailure> refused = saveFailure(LocalShopSetup{ShopWorkMode::mixed, ShopComputerRole::join, address});
    EXPECT_EQ(refused.has_value(), !accepted);
    EXPECT_EQ(record().has_value(), accepted);
    if (refused) {
      EXPECT_EQ(refused->status, 422);
      EXPECT_EQ(refused->message, "Indiquez une adresse telle que https://192.168.1.20:8443");
    }
  }
  // Online, the address is not examined.
  EXPECT_FALSE(saveFailure(LocalShopSetup{ShopWorkMode::online, ShopComputerRole::join, "http://x/y"}));
}

TEST_F(Setup, SaveRefusalsWriteNothing) {
  service.handle("settings_get",
                 [](const RecordedRequest&) { return FakeReply::json(Json{{"password_required", true}}); });
  std::optional<ApiFailure> refused = saveFailure({});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->message, "Reouvrez votre entreprise pour confirmer votre acces.");

  session->setOffline(true);
  refused = saveFailure({});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 0);

  session->setIdentity("");
  refused = saveFailure({});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->message, "Reconnectez votre compte.");
  EXPECT_FALSE(record());
}

TEST_F(Setup, StoredRecordOfAnotherVersionCompanyOrOriginIsInvalid) {
  ASSERT_FALSE(saveFailure(LocalShopSetup{ShopWorkMode::local, ShopComputerRole::join, "https://10.0.0.2"}));
  const Json good = *record();
  const std::vector<std::pair<const char*, Json>> changes = {
      {"version", 2}, {"company", 42}, {"origin", "https://ailleurs.example"}};
  for (const auto& [member, value] : changes) {
    SCOPED_TRACE(member);
    Json changed = good;
    changed[member] = value;
    store(LocalShopSetupStore::key(api), changed);
    LocalShopSetupPageState state(api);
    await(state.load());
    EXPECT_EQ(state.errorText(), "Preparation du reseau invalide.");
    EXPECT_EQ(state.mode(), ShopWorkMode::mixed);
    EXPECT_EQ(state.role(), ShopComputerRole::host);
    EXPECT_FALSE(state.busy());
  }
  Json unknown = good;
  unknown["mode"] = "cloud";
  store(LocalShopSetupStore::key(api), unknown);
  LocalShopSetupPageState state(api);
  await(state.load());
  EXPECT_NE(state.errorText(), "");
}

TEST_F(Setup, PreflightCountsTheLocalWorkInItsFixedOrder) {
  const std::string ns = CatalogCache::key(api);
  Json sales = Json::array();
  for (const char* status : {"pending", "conflict", "pending", "synced"}) sales.push_back(Json{{"status", status}});
  store("offline-sales|" + ns, sales);
  Json journal = OfflineOperations::emptyRecord();
  journal["events"].push_back(Json{{"key", "a"}, {"status", "synced"}});
  journal["registers"]["r1"] = Json{{"closed", false}};
  journal["current"] = "r1";
  store(OfflineOperations::key(api), journal);
  store("settings-v1|" + ns + "|print", Json{{"patch", Json{{"logo", "x"}}}});
  store("settings-v1|" + ns + "|company", Json{{"patch", Json::object()}});

  std::vector<LocalShopCheck> checks = inspect();
  const std::vector<LocalShopCheck> expected = {
      {"Ventes locales", false, "3 operation(s) a regulariser."},
      {"Caisses et finances", false, "Aucune operation en attente. Une caisse locale est encore ouverte."},
      {"Proformas", true, "Aucune operation en attente."},
      {"Paiement a verifier", true, "Aucun paiement incertain."},
      {"Parametres locaux", false, "1 operation(s) a regulariser."},
      {"Catalogue sur ce PC", false, "Telechargez le catalogue avant de preparer le serveur."},
  };
  EXPECT_EQ(checks, expected);

  // Waiting events, a pending payment, a proforma queue, a catalogue.
  journal["events"].push_back(Json{{"key", "b"}, {"status", "pending"}});
  journal["events"].push_back(Json{{"key", "c"}, {"status", "conflict"}});
  journal["registers"]["r1"]["closed"] = true;
  store(OfflineOperations::key(api), journal);
  await(PendingSale::write(PendingSale::key(api), Json{{"request_key", "sale:1:1"}}));
  store("proformas-v1|" + ns, Json{{"queue", Json::array({Json{{"status", "synced"}}})}});
  store(ns, Json{{"version", 1}, {"products", Json::array({Json::object(), Json::object()})}});
  checks = inspect();
  EXPECT_EQ(checks[1], (LocalShopCheck{"Caisses et finances", false, "2 operation(s) a synchroniser."}));
  EXPECT_EQ(checks[2], (LocalShopCheck{"Proformas", true, "Aucune operation en attente."}));
  EXPECT_EQ(checks[3],
            (LocalShopCheck{"Paiement a verifier", false, "Un paiement attend sa confirmation. Ne le recreez pas."}));
  EXPECT_EQ(checks[5], (LocalShopCheck{"Catalogue sur ce PC", true,
                                       "2 article(s) en cache. Le stock sera revalide avant le transfert."}));

  // A record that cannot be read fails its check only.
  store("offline-sales|" + ns, Json::object());
  checks = inspect(LocalShopSetup{ShopWorkMode::online, ShopComputerRole::host, ""});
  ASSERT_EQ(checks.size(), 5u);  // no catalogue check online
  EXPECT_EQ(checks[0],
            (LocalShopCheck{"Ventes locales", false, "Lecture impossible : ne changez pas de mode avant verification."}));
  EXPECT_EQ(checks[4].label, "Parametres locaux");
}

TEST_F(Setup, VerificationOfAJoiningPcEndsWithTheNetworkCheck) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
  LocalShopSetupPageState state(api);
  await(state.load());
  state.chooseRole(ShopComputerRole::join);
  state.setAddress("https://127.0.0.1:" + std::to_string(listening.serverPort()));
  await(state.verify());
  ASSERT_EQ(state.checks().size(), 6u);  // five local checks, no catalogue, the network
  EXPECT_EQ(state.checks().back(),
            (LocalShopCheck{"Reseau local", true,
                            "Port reseau accessible. Identite TavrinoShop non verifiee : association encore necessaire."}));
  // Editing the address removes the checks.
  state.setAddress("https://127.0.0.1");
  EXPECT_TRUE(state.checks().empty());

  // Signed out: the account check alone, then the network.
  session->setIdentity("");
  await(state.verify());
  ASSERT_EQ(state.checks().size(), 2u);
  EXPECT_EQ(state.checks()[0], (LocalShopCheck{"Compte", false, "Reconnectez votre compte avant la preparation."}));
  EXPECT_EQ(state.checks()[1].label, "Reseau local");
}

TEST_F(Setup, ProbeIsABareTcpConnect) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
  const std::string open = "https://127.0.0.1:" + std::to_string(listening.serverPort()) + "/";
  EXPECT_TRUE(await(LocalShopPreflight::probe(open)).ok);

  const std::string closed = FakeService::closedEndpoint().adjusted(QUrl::RemovePath).toString().toStdString();
  EXPECT_EQ(await(LocalShopPreflight::probe(closed)),
            (LocalShopCheck{"Reseau local", false,
                            "Serveur inaccessible. Verifiez son adresse, son demarrage, le Wi-Fi et le pare-feu."}));
  EXPECT_EQ(await(LocalShopPreflight::probe("https://127.0.0.1/local/v1")),
            (LocalShopCheck{"Reseau local", false, "Adresse HTTPS du serveur invalide."}));
}

TEST_F(Setup, PageShowsTheRoleAndAddressOnlyWhenTheyMatter) {
  LocalShopSetupPage page(api);
  page.resize(900, 700);
  page.show();
  while (page.state()->busy()) spin(10ms);
  auto* address = page.findChild<QLineEdit*>("shopnet-address");
  auto* join = page.findChild<LocalShopChoiceCard*>("shopnet-role-join");
  auto* online = page.findChild<LocalShopChoiceCard*>("shopnet-mode-online");
  ASSERT_TRUE(address && join && online);
  EXPECT_TRUE(page.findChild<LocalShopChoiceCard*>("shopnet-mode-mixed")->selected());
  EXPECT_TRUE(join->isVisible());
  EXPECT_FALSE(address->isVisible());
  QTest::mouseClick(join, Qt::LeftButton);
  EXPECT_TRUE(join->selected());
  EXPECT_TRUE(address->isVisible());
  EXPECT_EQ(address->placeholderText(), "https://192.168.1.20:8443");
  QTest::mouseClick(online, Qt::LeftButton);
  EXPECT_FALSE(join->isVisible());
}

}  // namespace
