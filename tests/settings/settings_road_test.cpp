// An administrator's settings through the whole program on the fake
// service: sign in, open the company, the Paramètres destination, then an
// operation change, a logo, a new user and, for a clinic, a practitioner.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings/company_settings_page.h"
#include "app/settings/settings_form.h"
#include "app/shell/main.h"
#include "app/ui/windows_stock_actions.h"
#include "tests/support/program_road.h"

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

// Answers for each section by name. The shapes differ as the screens need them: users has no
// revision, practitioners has the number 3 as revision, and a section without its own case gets
// empty values so that its page can still load.
Json sectionReply(const std::string& section) {
  if (section == "company")
    return {{"revision", "c1"},
            {"fields", {{"entreprise", {{"label", "Nom"}, {"type", "text"}}}}},
            {"values", {{"entreprise", "Boutique"}}}};
  if (section == "operation")
    return {{"revision", "o1"},
            {"fields",
             {{"monnaie", {{"label", "Monnaie"}, {"type", "text"}}},
              {"tauxdollar", {{"label", "Taux"}, {"type", "number"}}}}},
            {"values", {{"monnaie", "HTG"}, {"tauxdollar", "130"}}}};
  if (section == "users")
    return {{"users", Json::array()}, {"rights", {{"enligne", "En ligne"}, {"stock", "Stock"}}}, {"actor_id", 1}};
  if (section == "practitioners") return {{"revision", 3}, {"people", Json::array()}, {"available_users", Json::array()}};
  return {{"revision", "x"}, {"values", Json::object()}};
}

// Drives the real program from sign-in to the settings pages. The handlers are registered in the
// constructor, before a test creates the app, so the first request already finds its answer.
class SettingsRoad : public test_support::ProgramRoad {
 protected:
  // The company type goes into the login answer, which is how the program learns whether it is a
  // shop or a clinic.
  explicit SettingsRoad(const std::string& type = "shop") {
    Json select = test_support::opened("7", true);
    select["permissions"] = Json{{"services", true}, {"parametre", true}};
    serveSignIn(select);
    answer("login", FakeReply::json(Json{{"email", "ana@example.com"},
                                         {"companies", Json::array({test_support::companyJson("7", "Boutique", type)})}}));
    quietBackground();
    service.handle("settings_get", [](const RecordedRequest& r) {
      return FakeReply::json(sectionReply(r.json().value("section", "")));
    });
    // Echoes the values sent over the section's standard reply with a new revision. Nothing is
    // remembered: a later settings_get gives the first values again, so tests check the request
    // and not a reread.
    service.handle("settings_save", [](const RecordedRequest& r) {
      Json body = r.json();
      // Practitioners are answered first because their page expects the list back, not a set of
      // values with the change merged in.
      if (body.value("section", "") == "practitioners") return FakeReply::json(sectionReply("practitioners"));
      Json reply = sectionReply(body.value("section", ""));
      reply["revision"] = "o2";
      for (auto it = body["values"].begin(); it != body["values"].end(); ++it) reply["values"][it.key()] = it.value();
      return FakeReply::json(reply);
    });
    answer("settings_logo", FakeReply::json(Json{{"ok", true}}));
    answer("settings_user_save", FakeReply::json(Json{{"saved", true}}));
  }

  std::vector<Json> sent(const std::string& action) const {
    std::vector<Json> out;
    for (const RecordedRequest& r : service.requestsFor(action)) out.push_back(r.json());
    return out;
  }
  std::vector<std::string> gets() const {
    std::vector<std::string> out;
    for (const Json& b : sent("settings_get")) out.push_back(b.value("section", ""));
    return out;
  }
  // Counts the reads of one section. Tests wait on this number to know that a page has loaded or
  // reloaded, so an extra read elsewhere would change what they wait for.
  std::size_t gets(const std::string& section) const {
    std::size_t n = 0;
    for (const std::string& s : gets()) n += s == section;
    return n;
  }
  // Looks at every settings request of the whole run, not just the last one. rfind with position 0
  // matches only at the start, so it tests the prefix.
  void noRequestKeys() const {
    for (const RecordedRequest& r : service.requests()) {
      if (r.action().rfind("settings_", 0) == 0) {
        EXPECT_FALSE(r.json().contains("request_key")) << r.action();
      }
    }
  }
  // The size is set before the window is shown because the click below needs the desktop
  // navigation. The caller has to check the result for null.
  CompanySettingsPage* openSettings(TavrinoShopApp& app) {
    app.resize(1280, 720);
    app.show();
    signIn(app);
    click(QString::fromUtf8("desktop-nav-Paramètres"));
    return find<CompanySettingsPage>("companySettingsPage");
  }
};

class ClinicSettingsRoad : public SettingsRoad {
 protected:
  ClinicSettingsRoad() : SettingsRoad("clinique") {}
};

TEST_F(SettingsRoad, OperationChangeLogoAndNewUser) {
  TavrinoShopApp app;
  CompanySettingsPage* page = openSettings(app);
  ASSERT_NE(page, nullptr);
  // Opening the page reads both company and print, as the print form sits inside the company form.
  // Waiting for both keeps the later counts of reads exact.
  ASSERT_TRUE(until([&] { return gets("company") == 1 && gets("print") == 1; }));

  // An operation field changed and saved.
  click("settingsNav1");
  ASSERT_TRUE(until([&] { return gets("operation") == 1; }));
  auto* form = qobject_cast<SettingsForm*>(page->body(1));
  // The body can exist before its values have arrived. Typing earlier would race with the load, so
  // the test waits for a reply and for the form to be idle.
  ASSERT_TRUE(until([&] { return form && form->state().reply().has_value() && !form->state().busy(); }));
  QLineEdit* rate = nullptr;
  // The field is looked up again at each try, since its widgets may appear after the reply does.
  ASSERT_TRUE(until([&] {
    QWidget* holder = form->findChild<QWidget*>("settingsField-tauxdollar");
    rate = holder ? holder->findChild<QLineEdit*>() : nullptr;
    return rate != nullptr;
  }));
  typeIn(rate, "131,5");
  auto* save = form->findChild<QAbstractButton*>("settingsSave");
  ASSERT_TRUE(save);
  ASSERT_TRUE(until([&] { return save->isEnabled(); }));
  // Taken just before the click so that the check below measures only the reads made by the save.
  const std::size_t opened = gets("operation");
  save->click();
  ASSERT_TRUE(until([&] { return sent("settings_save").size() == 1 && !form->state().busy(); }));
  // The save reads the online values once (the check for changes made
  // elsewhere), then sends the changed key alone.
  EXPECT_EQ(gets("operation"), opened + 1);
  const Json saved = sent("settings_save").at(0);
  EXPECT_EQ(saved["section"], "operation");
  EXPECT_EQ(saved["revision"], "o1");
  // The typed "131,5" leaves as "131.5", and monnaie, which was not touched, stays out of the
  // request.
  EXPECT_EQ(saved["values"], (Json{{"tauxdollar", "131.5"}}));
  // The page follows the changes of its sections as well; after the save it must hold none.
  EXPECT_TRUE(page->state().dirty().empty());

  // A logo for the company.
  QTemporaryDir dir;
  const QString logo = dir.filePath("logo.png");
  {
    // The block closes the file before the program opens it, so all its bytes are written by then.
    QFile f(logo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG fake");
  }
  // The dialog is replaced for the whole program, so the old one is kept and put back once the
  // upload has ended. The path is captured by value.
  auto previous = windows_stock_actions::setFileDialog(
      [logo](const windows_stock_actions::FileDialogRequest&, QWidget*) { return std::optional<QString>(logo); });
  click("settingsNav0");
  auto* company = qobject_cast<SettingsForm*>(page->body(0));
  ASSERT_TRUE(company);
  QAbstractButton* choose = nullptr;
  ASSERT_TRUE(until([&] {
    // The company and print forms both have a button of this name, and the search also enters the
    // nested print form. Buttons inside it are skipped, otherwise the logo could be sent for the
    // wrong kind.
    for (auto* b : company->findChildren<QAbstractButton*>("settingsLogoChoose"))
      if (b->isEnabled() && (!company->printForm() || !company->printForm()->isAncestorOf(b))) choose = b;
    return choose != nullptr;
  }));
  choose->click();
  // The second read of company is the reload after the upload; once it is done and the form is
  // idle, the dialog is no longer needed.
  ASSERT_TRUE(until([&] { return gets("company") == 2 && !company->state().busy(); }));
  windows_stock_actions::setFileDialog(previous);
  ASSERT_EQ(sent("settings_logo").size(), 1u);
  EXPECT_EQ(sent("settings_logo")[0]["kind"], "company");
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(sent("settings_logo")[0]["image"].get<std::string>())),
            QByteArray("\x89PNG fake"));

  // A new user.
  click("settingsNav2");
  click("settingsUsersAdd");
  type("settingsUser-nom", "Paul");
  type("settingsUser-prenom", "Jean");
  type("settingsUser-email", "jp@shop.test");
  type("settingsUser-password", "motdepasse10");
  click("settingsUserSave");
  // The users list is read once on opening and once after the save, so the second read shows that
  // the new account led to a refresh.
  ASSERT_TRUE(until([&] { return sent("settings_user_save").size() == 1 && gets("users") == 2; }));
  const Json user = sent("settings_user_save").at(0);
  EXPECT_EQ(user["password"], "motdepasse10");
  // Zero stands for an account that does not exist yet.
  EXPECT_EQ(user["user_id"], 0);
  // The test did not touch this right: a new account starts with it on, and the starting values
  // are sent with the rest.
  EXPECT_EQ(user["values"]["enligne"], 1);
  noRequestKeys();
}

TEST_F(ClinicSettingsRoad, AddAPractitioner) {
  TavrinoShopApp app;
  CompanySettingsPage* page = openSettings(app);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->state().clinic());
  click("settingsNav5");
  click("settingsPractitionersAdd");
  type("settingsPractitioner-nom", "Roy");
  click("settingsPractitionerSave");
  ASSERT_TRUE(until([&] { return sent("settings_save").size() == 1; }));
  const Json body = sent("settings_save").at(0);
  EXPECT_EQ(body["op"], "create");
  // The section answered the number 3, but the editor holds the revision as text and sends "3".
  EXPECT_EQ(body["revision"], "3");
  EXPECT_EQ(body["values"]["nom"], "Roy");
  // The colour was not typed either; a new practitioner carries the default one.
  EXPECT_EQ(body["values"]["couleur_agenda"], "#087dc1");
  // The editor is a separate top-level window. It closes only after the answer has been handled,
  // so the test waits until none is visible before counting the saves again.
  ASSERT_TRUE(until([] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "settingsRoute" && top->isVisible()) return false;
    return true;
  }));
  // Closing the editor must not send the record a second time.
  EXPECT_EQ(sent("settings_save").size(), 1u);
  noRequestKeys();
}

}  // namespace
