// The offline data page, its entries and the offline notice.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/core/local_store.h"
#include "app/data/api.h"
#include "app/data/catalog_cache.h"
#include "app/data/clinic_cache.h"
#include "app/data/offline_settings.h"
#include "app/shell/offline_access_page.h"
#include "app/ui/offline_notice.h"
#include "tests/support/screen_kit.h"
#include "tests/shell/shell_fixture.h"

using test_support::await;

namespace {

// Places records in local storage under the keys the production classes compute, then checks what
// is read back, either as raw entries from OfflineData::read or through a page built on top of it.
// All tests share one session and one business, so a change to the session identity or the company
// type must come before the read or the page that should see it.
class OfflineAccessTest : public shell_test::ShellFixture {
 protected:
  void SetUp() override { session->setIdentity("https://shop.test|anne@shop.test"); }
  // Copies the current company, changes only its type and rebuilds api on the same session. Call
  // it before making any key or cache, because those are given api as it stands at that moment.
  void useClinic() {
    Company c = api.company();
    c.type = BusinessType::Clinic;
    api = BusinessApi(session, c);
  }
  void store(const std::string& key, const Json& value) { await(local_store::write(key, value.dump())); }
  // Text values are taken as they are and others as their JSON text, so a number 7 becomes "7".
  // The entries are const, so each one must already have the named member.
  static std::vector<std::string> column(const Json& entries, const char* name) {
    std::vector<std::string> out;
    for (const Json& entry : entries) out.push_back(entry[name].is_string() ? entry[name].get<std::string>() : entry[name].dump());
    return out;
  }
  // Waits only until the page leaves "loading". The phase may then be "ready" or "failed", so a
  // test that depends on one of them has to check it.
  std::unique_ptr<OfflineAccessPage> page() {
    auto shown = std::make_unique<OfflineAccessPage>(api);
    test_support::until([&] { return shown->phase() != "loading"; });
    return shown;
  }
  // Keeps the text before the first line break of each detail label, so further lines in a label
  // do not affect the comparisons.
  static QStringList details(const OfflineAccessPage& page) {
    QStringList out;
    for (auto* label : page.findChildren<QLabel*>("offlineAccessEntryDetail")) out << label->text().section('\n', 0, 0);
    return out;
  }

  // Must stay declared before api: members are initialised in declaration order, and api is built
  // from this pointer.
  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  BusinessApi api{session, test_support::companyNamed("Quincaillerie du Port")};
};

TEST_F(OfflineAccessTest, AFreshShopHasSevenEntriesNotDownloaded) {
  const Json entries = await(OfflineData::read(api));
  EXPECT_EQ(column(entries, "title"),
            (std::vector<std::string>{"Produits et stock", "Clients et contacts", "Paramètres · Entreprise",
                                      "Paramètres · Fonctionnement", "Paramètres · Impression", "Paramètres · Modules",
                                      "Paramètres · WhatsApp"}));
  EXPECT_EQ(entries[0]["detail"], "0 produits · recherche locale. Les stocks et prix peuvent avoir changé en ligne.");
  auto shown = page();
  // The expected list is seven copies of the same text, so this checks the number of entries and
  // their state together.
  EXPECT_EQ(details(*shown), QStringList(7, "Non téléchargé"));
  EXPECT_EQ(shown->findChild<QLabel*>("offlineAccessCompany")->text(), "Quincaillerie du Port");
}

TEST_F(OfflineAccessTest, StoredDataShowsItsDate) {
  const QString saved = QDateTime(QDate(2025, 3, 3), QTime(9, 5)).toString(Qt::ISODate);
  store(CatalogCache::key(api),
        Json{{"version", 1}, {"products", Json::array({{{"id", 1}}, {{"id", 2}}})}, {"saved_at", saved.toStdString()}});
  // A date that cannot be parsed does not hide the record: entry 4, the print settings, still
  // counts as available but with an unknown date.
  store(OfflineSettings::key(api, "print"), Json{{"snapshot", Json::object()}, {"saved_at", "n’importe quand"}});
  auto shown = page();
  const QStringList lines = details(*shown);
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[0], "Disponible · 03/03/2025 à 09:05");
  EXPECT_EQ(lines[4], "Disponible · date inconnue — actualisez en ligne");
  EXPECT_TRUE(shown->entries()[0]["detail"].get<std::string>().starts_with("2 produits"));
}

TEST_F(OfflineAccessTest, AClinicPatientShowsOnceAndOnlyWithASnapshot) {
  useClinic();
  // Patient 12 has a snapshot and is also in the client list below, yet must give one entry.
  // Patient 13 has only pending work and gives none.
  await(ClinicCache(api, 12).write(Json{{"snapshot", Json::object()}, {"saved_at", "2025-03-03T09:05:00"}}));
  await(ClinicCache(api, 13).write(Json{{"pending", {{"note", "x"}}}}));
  store(ClinicCache(api, 30).key(), Json{{"snapshot", Json::object()}});
  // The client ids mix a number, a numeric string and plain text: "30" still leads to patient 30,
  // while "abc" adds no entry.
  store("clients|" + CatalogCache::key(api),
        Json{{"version", 1}, {"index", Json::object()}, {"clients", Json::array({{{"id", 12}}, {{"id", "30"}}, {{"id", "abc"}}})}});
  const Json entries = await(OfflineData::read(api));
  std::vector<std::string> titles = column(entries, "title");
  // Skips the seven fixed entries, which come first for a clinic too, and compares only the
  // patient entries after them.
  EXPECT_EQ(std::vector<std::string>(titles.begin() + 7, titles.end()),
            (std::vector<std::string>{"Dossier patient #12", "Dossier patient #30"}));
}

TEST_F(OfflineAccessTest, SignedOutShowsTheTextsAndNoEntry) {
  session->setIdentity("");
  auto shown = page();
  EXPECT_EQ(shown->phase(), "ready");
  EXPECT_TRUE(shown->findChildren<QFrame*>("offlineAccessEntry").isEmpty());
  EXPECT_TRUE(shown->findChild<QPushButton*>("offlineAccessOpenSync"));
}

TEST_F(OfflineAccessTest, AnUnreadableRecordShowsTheErrorPanelAndRetryReadsAgain) {
  // Written directly rather than with store(), which dumps a Json value and so could only produce
  // valid JSON.
  await(local_store::write(OfflineSettings::key(api, "modules"), "pas du json"));
  auto shown = page();
  ASSERT_EQ(shown->phase(), "failed");
  EXPECT_EQ(shown->findChild<QLabel*>("errorPanelMessage")->text(),
            "Lecture du stockage impossible. Réglages locaux illisibles.");
  // The bad record has to go before the click, otherwise the retry would read the same text and
  // fail again.
  await(local_store::clear(OfflineSettings::key(api, "modules")));
  shown->findChild<QPushButton*>("errorPanelRetry")->click();
  test_support::until([&] { return shown->phase() == "ready"; });
  EXPECT_EQ(shown->findChildren<QFrame*>("offlineAccessEntry").size(), 7);
}

TEST_F(OfflineAccessTest, TheNoticeFollowsTheConnectionState) {
  // Built before the connection value changes, so the later checks prove that an existing notice
  // follows -1 and 1 and does not just read the value once.
  OfflineNotice notice(api);
  EXPECT_EQ(notice.stateText(), "Disponibilité hors ligne");
  api.connection()->setValue(-1);
  EXPECT_EQ(notice.stateText(), "Réseau indisponible · données locales");
  api.connection()->setValue(1);
  EXPECT_EQ(notice.stateText(), "Dernier échange serveur réussi");
}

}  // namespace
