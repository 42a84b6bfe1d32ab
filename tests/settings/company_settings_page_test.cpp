// The settings workspace: its tabs per company type, what opening and
// switching tabs ask the service, the leave guard, the frame's breakpoint,
// and the small helpers every settings screen shares.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/settings/company_settings_page.h"
#include "app/settings/settings_form.h"
#include "app/settings/windows_settings_workspace.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/page_navigator.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

// Only "company" and "operation" have a field to edit. "users" has a shape of its own, and other
// sections, "print" among them, get an empty set of values, enough for their request to succeed.
Json section(const std::string& name) {
  if (name == "company")
    return {{"revision", "c1"},
            {"fields", {{"entreprise", {{"label", "Nom"}, {"type", "text"}}}}},
            {"values", {{"entreprise", "Boutique"}}}};
  if (name == "operation")
    return {{"revision", "o1"},
            {"fields", {{"monnaie", {{"label", "Monnaie"}, {"type", "text"}}}}},
            {"values", {{"monnaie", "HTG"}}}};
  if (name == "users") return {{"users", Json::array()}, {"rights", Json::object()}, {"actor_id", 1}};
  return {{"revision", "x"}, {"values", Json::object()}};
}

class SettingsPageTest : public test_support::SignedInCompany {
 protected:
  // One handler serves all tabs by reading the section from the request, so a test can open them
  // in any order without preparing replies.
  explicit SettingsPageTest(Company open = company()) : SignedInCompany(std::move(open)) {
    service.handle("settings_get", [](const RecordedRequest& r) {
      return FakeReply::json(section(r.json().value("section", "")));
    });
  }
  // Sections in the order they were asked for, repeats included, so a tab that loads twice shows
  // up as an extra entry.
  std::vector<std::string> sections() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : service.requestsFor("settings_get")) out.push_back(r.json().value("section", ""));
    return out;
  }
  // The text field of a form's field, once the form shows it.
  static QLineEdit* fieldOf(QWidget* form, const char* name) {
    // The form creates its fields after the reply, so the holder may be missing at first. The line
    // edit is looked up inside the holder, because the object name belongs to the field as a
    // whole. The result is null if the wait runs out.
    QLineEdit* edit = nullptr;
    until([&] {
      QWidget* holder = form->findChild<QWidget*>(name);
      edit = holder ? holder->findChild<QLineEdit*>() : nullptr;
      return edit != nullptr;
    });
    return edit;
  }
  // A button of the confirmation sheet, once shown.
  QPushButton* sheetButton(const char* name) {
    // Searches all top-level widgets, so it doesn't matter which window carries the sheet. Hidden
    // buttons are passed over, since an earlier sheet that has closed may not have been deleted
    // yet.
    QPushButton* found = nullptr;
    until([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* b = top->findChild<QPushButton*>(name); b && b->isVisible()) found = b;
      return found != nullptr;
    });
    return found;
  }
};

TEST_F(SettingsPageTest, TabsAndTitlesPerCompanyType) {
  // The order lists tab indexes, not positions: a clinic shows index 4 second. An index can also
  // change title with the company type, as 1 is "Fonctionnement" for a shop and "Paramètres" for a
  // clinic. Code that selects a tab must use the index.
  const struct {
    bool clinic;
    std::vector<int> order;
    std::vector<std::string> titles;
  } cases[] = {
      {false, {0, 1, 2, 3}, {"Paramètres", "Fonctionnement", "Utilisateurs", "WhatsApp"}},
      {true,
       {0, 4, 1, 2, 5, 3},
       {"Clinique", "Modules cliniques", "Paramètres", "Utilisateurs", "Praticiens", "WhatsApp"}},
  };
  for (const auto& c : cases) {
    std::vector<int> order;
    std::vector<std::string> titles;
    for (const auto& entry : company_settings_page::navigation(c.clinic)) {
      order.push_back(entry.index);
      titles.push_back(entry.title.toStdString());
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(company_settings_page::tabCount(c.clinic), static_cast<int>(c.order.size()));
  }
  EXPECT_EQ(company_settings_page::header(0, true).heading.toStdString(), "Informations de la clinique");
  EXPECT_EQ(company_settings_page::header(0, false).heading.toStdString(), "Informations de l’entreprise");
  EXPECT_EQ(company_settings_page::header(5, true).kicker.toStdString(), "ÉQUIPE");
  EXPECT_EQ(company_settings_page::section(4), "modules");
  EXPECT_EQ(company_settings_page::section(3), "whatsapp");
}

TEST_F(SettingsPageTest, SettingOnAndADismissedConfirmation) {
  // Only true, the number 1 and the text "1" count as on. The text "true" and the number 2 are
  // off, so this is not a general test for truth.
  const struct {
    Json value;
    bool on;
  } cases[] = {{true, true}, {1, true}, {"1", true}, {"true", false}, {"0", false},
               {0, false},   {false, false}, {Json(), false}, {"", false}, {2, false}};
  for (const auto& c : cases) EXPECT_EQ(company_settings_page::settingOn(c.value), c.on) << c.value.dump();

  QWidget window;
  window.resize(800, 600);
  window.show();
  // Optional, so that "not answered yet" can be told from an answer of false.
  std::optional<bool> answer;
  // The lambda is a coroutine and reaches its captures through the lambda object. It needs a name
  // that outlives the task; a temporary would be gone by the time the answer arrives.
  auto ask = [&]() -> QCoro::Task<void> { answer = co_await company_settings_page::settingsConfirm(&window, "Sûr ?"); };
  auto task = ask();
  ASSERT_TRUE(sheetButton("confirmAccept"));
  // Closing the sheet without pressing a button has to end the wait and count as a refusal.
  // Otherwise the coroutine would never resume.
  EXPECT_TRUE(desktop_ui::closeTopmost(&window));
  ASSERT_TRUE(until([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
}

// Tab 1 blocks leaving once it has changes, while tab 2 is ignored even when marked. A refusal
// leaves the question open, so the next attempt asks again. An acceptance is remembered: the third
// confirmLeave() says yes without asking, which is why only two questions are recorded.
TEST_F(SettingsPageTest, DirtyTabsAndTheLeaveQuestion) {
  auto host = std::make_shared<test_support::RecordingScreenHost>();
  CompanySettingsPageState state(api, host);
  EXPECT_TRUE(state.mayLeave());
  state.setDirty(2, true);  // the users tab never reports
  EXPECT_TRUE(state.mayLeave());
  state.setDirty(1, true);
  host->answerConfirm(false);
  EXPECT_FALSE(await(state.confirmLeave()));
  EXPECT_EQ(host->asked.at(0).text.toStdString(), "Quitter sans enregistrer les modifications ?");
  EXPECT_EQ(host->asked.at(0).accept.toStdString(), "Continuer");
  host->answerConfirm(true);
  EXPECT_TRUE(await(state.confirmLeave()));
  EXPECT_TRUE(state.leaveConfirmed());
  EXPECT_TRUE(await(state.confirmLeave()));
  EXPECT_EQ(host->asked.size(), 2u);
}

TEST_F(SettingsPageTest, OpeningAsksTheCompanyAndPrintSectionsThenEachTabOnce) {
  PageNavigator navigator;
  // A plain page lies underneath so that the settings page can be popped. The count of 1 at the
  // end means that only this page is left.
  navigator.push(new QWidget);
  auto* page = new CompanySettingsPage(api);
  navigator.push(page);
  navigator.resize(1280, 720);
  navigator.show();
  // The whole list is compared, so a request from a tab nobody has opened would fail here.
  ASSERT_TRUE(until([&] { return sections() == std::vector<std::string>{"company", "print"}; }))
      << Json(sections()).dump();
  page->state().select(1);
  ASSERT_TRUE(until([&] { return sections().size() == 3; }));
  EXPECT_EQ(sections().back(), "operation");
  auto* form = qobject_cast<SettingsForm*>(page->body(1));
  ASSERT_TRUE(form);
  // The field appears only after the "operation" reply, and the key press needs it to hold the
  // loaded "HTG" first.
  QLineEdit* edit = fieldOf(form, "settingsField-monnaie");
  ASSERT_TRUE(edit);
  edit->setFocus();
  QTest::keyClicks(edit, "X");
  EXPECT_EQ(page->state().dirty(), std::set<int>{1});
  // Going away and back must neither load again, which keeps the count at 3, nor rebuild the form,
  // which would lose the typed X and leave edit pointing at a deleted widget.
  page->state().select(0);
  page->state().select(1);
  EXPECT_EQ(sections().size(), 3u);
  EXPECT_EQ(edit->text().toStdString(), "HTGX");

  // Leaving: "Annuler" keeps the page and the change, "Continuer" closes it.
  auto leave = [&]() -> QCoro::Task<void> { co_await navigator.maybePop(); };
  // The task waits on the leave question, so it is kept and the button is pressed from outside.
  // Awaiting it here would block before the click.
  auto first = leave();
  sheetButton("confirmCancel")->click();
  // The pop must have finished before the page is checked. Right after the click, the page would
  // still be on top whatever the answer.
  ASSERT_TRUE(until([&] { return !first.isReady() ? false : true; }));
  EXPECT_EQ(navigator.top(), page);
  EXPECT_EQ(edit->text().toStdString(), "HTGX");
  auto second = leave();
  sheetButton("confirmAccept")->click();
  ASSERT_TRUE(until([&] { return navigator.count() == 1; }));
}

TEST_F(SettingsPageTest, TypingBackTheLoadedValueLeavesWithoutAsking) {
  PageNavigator navigator;
  navigator.push(new QWidget);
  auto* page = new CompanySettingsPage(api);
  navigator.push(page);
  navigator.resize(1280, 720);
  navigator.show();
  page->state().select(1);
  auto* form = qobject_cast<SettingsForm*>(page->body(1));
  ASSERT_TRUE(form);
  QLineEdit* edit = fieldOf(form, "settingsField-monnaie");
  ASSERT_TRUE(edit);
  edit->setFocus();
  QTest::keyClicks(edit, "X");
  // The text goes from HTG to HTGX and back. Being dirty is a comparison with the loaded value,
  // not a record of key presses, so the set is empty again.
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_TRUE(page->state().dirty().empty());
  // The users tab never counts.
  page->state().select(2);
  // No button is pressed here: if the question were asked, the pop would not complete.
  EXPECT_TRUE(await(navigator.maybePop()));
  EXPECT_EQ(navigator.count(), 1);
}

TEST_F(SettingsPageTest, SideColumnFrom800PixelsElseChips) {
  auto* page = new CompanySettingsPage(api);
  // The page has no parent, so this pointer owns it and deletes it at the end, even when an
  // assertion returns early.
  std::unique_ptr<QWidget> held(page);
  page->resize(1000, 700);
  page->show();
  QWidget* area = page->findChild<QWidget*>("settingsArea");
  ASSERT_TRUE(area);
  ASSERT_TRUE(until([&] { return area->width() > 0; }));
  // The breakpoint depends on the width of the inner area, not of the page. The difference between
  // the two is measured once and added to each target, so the area lands exactly on 799 and then
  // on 800.
  const int delta = page->width() - area->width();
  page->resize(799 + delta, 700);
  // The layout follows a resize with a delay, so the width is awaited before the mode is read.
  ASSERT_TRUE(until([&] { return area->width() == 799; }));
  EXPECT_FALSE(page->workspace()->wide());
  EXPECT_EQ(page->workspace()->titles(),
            (QStringList{"Paramètres", "Fonctionnement", "Utilisateurs", "WhatsApp"}));
  page->resize(800 + delta, 700);
  ASSERT_TRUE(until([&] { return area->width() == 800; }));
  EXPECT_TRUE(page->workspace()->wide());
  EXPECT_TRUE(page->findChild<QWidget*>("settingsSide")->isVisible());
  EXPECT_EQ(page->findChild<QWidget*>("settingsSide")->width(), 238);
}

TEST_F(SettingsPageTest, FieldsTakeTwoColumnsFrom700Pixels) {
  // The limit itself belongs to the wider layout: 699 gives one column, 700 gives two.
  EXPECT_EQ(settings_form::columnsFor(699), 1);
  EXPECT_EQ(settings_form::columnsFor(700), 2);
}

}  // namespace
