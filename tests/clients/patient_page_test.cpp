/*
 * Follows a patient's record through download, stored copy and waiting draft, and checks what the
 * page shows at each stage. The cache keeps the last snapshot and at most one pending change side
 * by side; a load tries to send that change and to download the record, and the draft goes away
 * only when the service accepts it or the user discards it. Most tests first fill the cache and
 * set the answers, then build a page, which loads by itself, or a bare state, which waits for
 * load(). The reload interval is static, so it has to be set before the page is built and restored
 * afterwards.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/clients/patient_page.h"
#include "app/data/clinic_cache.h"
#include "app/ui/business_widgets.h"
#include "app/ui/offline_notice.h"
#include "app/ui/page_navigator.h"
#include "tests/support/screen_kit.h"
#include "tests/support/shown_text.h"

namespace {

using test_support::await;
using test_support::until;
using test_support::FakeReply;

// Flags are spelled both as a number (allergie) and as text (diabete) on purpose, since a record
// may hold either. The revision r3 is what a draft made from this snapshot has to send back.
Json snapshot() {
  return Json::parse(R"({
    "patient": {"nom": "Pierre", "prenom": "José", "telephone": "+509 3412 0000", "sexe": "1"},
    "medical": {"allergie": 1, "diabete": "1", "motif": "Douleur molaire"},
    "can_edit": true, "revision": "r3",
    "teeth": [{"id": 7, "dent_numero": "16", "surface": "mesiale", "statut": "diagnostic",
               "diagnostic_libelle": "Carie", "couleur": "#E53935", "date_evenement": "2024-03-01", "note": ""}],
    "diagnoses": {"carie": ["Carie", "#E53935"]}
  })");
}

// The body of a refusal by the service, as opposed to a dropped connection, which has no body at
// all.
FakeReply failure(int status, const std::string& text) {
  return FakeReply::json(Json{{"error", text}, {"reference", "abcdefabcdef"}}, status);
}

class PatientPageTest : public test_support::SignedInCompany {
 protected:
  // Replaces the fixture's api with one for a clinic, so that the cache and the pages built from
  // it share the same company.
  PatientPageTest() { api = BusinessApi(session, company(BusinessType::Clinic)); }
  // Reloads come from the page's own timer; only the test about the next tick
  // makes it fast, so that no other test races a reload it did not ask for.
  void SetUp() override { PatientPageState::setReloadInterval(std::chrono::hours(1)); }
  void TearDown() override { PatientPageState::setReloadInterval(std::chrono::seconds(30)); }

  // Built anew on each call from the same api and patient 42, so it sees whatever the page under
  // test has stored.
  ClinicCache cache() const { return ClinicCache(api, 42); }
  // A stored copy with one waiting draft.
  void storeWithDraft() {
    // The copy is stored before the change. save() is then given the same snapshot, which is where
    // the draft gets its revision.
    Json record = {{"snapshot", snapshot()}, {"saved_at", "2024-06-03T09:00:00.000Z"}};
    await(cache().write(record));
    Json change = {{"patient", {{"nom", "Pierre-Louis"}, {"sexe", "1"}}}};
    await(cache().save(snapshot(), change));
  }
  template <typename T>
  static T* child(QWidget& w, const char* name) {
    // Null when no descendant has both this type and this name, so the two must follow the page's
    // own widgets.
    return w.findChild<T*>(name);
  }
};

TEST_F(PatientPageTest, StoredDraftWaitsOfflineThenTheNextTickSendsIt) {
  storeWithDraft();
  answer("clinic_save", FakeReply::hangUpNow());
  answer("clinic_get", FakeReply::hangUpNow());
  // Replaces the hour set in SetUp and must come before the page is built. From here on the timer,
  // not the test, starts the reloads.
  PatientPageState::setReloadInterval(std::chrono::milliseconds(40));
  PatientPage page(api, 42);
  PatientPageState& s = *page.state();
  // Reloads follow one another while the draft waits: wait on what they all leave alike.
  ASSERT_TRUE(until([&] { return s.record() && s.offlineError(); }));
  EXPECT_TRUE(s.hasDraft());
  // can_edit is true in the stored copy, but a waiting draft closes editing.
  EXPECT_FALSE(s.editable());
  EXPECT_EQ(s.errorLine(), "Hors ligne · dossier enregistré");
  EXPECT_TRUE(s.offlineError());
  EXPECT_FALSE(child<QWidget>(page, "patient-draft")->isHidden());
  EXPECT_TRUE(child<QToolButton>(page, "patient-edit")->isHidden());
  // nom is shown under a caption, while sexe keeps its key and its raw value.
  EXPECT_EQ(s.draftText(), "Nom : Pierre-Louis\nsexe : 1");
  EXPECT_EQ(s.data()["patient"]["nom"], "Pierre");  // the draft is never laid over the data

  // The new name has to come from the service's record, because the data is never taken from the
  // draft.
  Json updated = snapshot();
  updated["patient"]["nom"] = "Pierre-Louis";
  answer("clinic_save", FakeReply::json(Json{{"ok", true}}));
  answer("clinic_get", FakeReply::json(updated));
  // No load is called here: the next tick sends the draft and then downloads the record.
  ASSERT_TRUE(until([&] { return !s.hasDraft() && !s.loading(); }));
  const Json sentDraft = service.requestsFor("clinic_save").back().json();
  EXPECT_EQ(sentDraft["patient_id"], 42);
  EXPECT_EQ(sentDraft["revision"], "r3");
  EXPECT_EQ(s.data()["patient"]["nom"], "Pierre-Louis");
  EXPECT_TRUE(s.errorLine().isEmpty());
  EXPECT_TRUE(child<QWidget>(page, "patient-draft")->isHidden());
  EXPECT_FALSE(child<QToolButton>(page, "patient-edit")->isHidden());
}

TEST_F(PatientPageTest, RefusedDraftStaysShownUntilRemoved) {
  // Refused access (401, 403) also drops the stored copy, while a rejected content (422) keeps it.
  // The draft survives in all three cases, so the user's work is not lost.
  const struct {
    int status;
    bool copyKept;
  } cases[] = {{401, false}, {403, false}, {422, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Without this, sent() would also count the saves of the earlier cases.
    service.clearRequests();
    // Empties the record, so that no draft or copy of the previous case is left.
    await(cache().write(Json::object()));
    storeWithDraft();
    answer("clinic_save", failure(c.status, "Brouillon refusé " + std::to_string(c.status) + "."));
    answer("clinic_get", FakeReply::json(snapshot()));
    PatientPageState s(api, 42);
    await(s.load());
    // The record outlives its snapshot: with a 401 or 403 it still has to hold the draft.
    ASSERT_TRUE(s.record());
    EXPECT_TRUE(s.hasDraft());
    EXPECT_TRUE(s.draftRefused());
    EXPECT_TRUE(s.errorLine().startsWith(QString("Brouillon refusé %1.").arg(c.status)));
    EXPECT_EQ(s.record()->contains("snapshot"), c.copyKept);
    if (c.status == 422) {
      // Final for this draft: later loads download the record but do not send the draft again.
      await(s.load());
      await(s.load());
      // Three loads, one save: the 422 is remembered with the draft and stops it from being sent
      // again.
      EXPECT_EQ(sent("clinic_save"), 1u);
      EXPECT_TRUE(s.hasDraft());
      EXPECT_TRUE(s.errorLine().startsWith("Brouillon refusé 422."));
    }
    await(s.discard());
    EXPECT_FALSE(s.hasDraft());
    // Discarding is enough to allow editing again, even where the stored copy had been dropped;
    // the test asks for no further load.
    EXPECT_TRUE(s.editable());
  }
}

TEST_F(PatientPageTest, RemovingTheDraftAsksFirst) {
  storeWithDraft();
  answer("clinic_save", failure(422, "Date de naissance invalide."));
  answer("clinic_get", FakeReply::json(snapshot()));
  PageNavigator navigator;
  // The navigator takes the page over, so it is a plain pointer here.
  auto* page = new PatientPage(api, 42);
  navigator.push(page);
  navigator.show();
  ASSERT_TRUE(until([&] { return page->state()->record() && !page->state()->loading(); }));
  EXPECT_FALSE(child<QLabel>(*page, "patient-draft-refused")->isHidden());

  // Keep has to come first, since confirming removes the draft that the question is about.
  for (const char* button : {"patient-discard-keep", "patient-discard-confirm"}) {
    auto asked = page->askDiscard();
    QPushButton* choice = nullptr;
    ASSERT_TRUE(until([&] { return (choice = navigator.window()->findChild<QPushButton*>(button)) != nullptr; }));
    // The click runs from the event loop while await() waits for the answer to the question.
    QTimer::singleShot(0, choice, &QPushButton::click);
    await(std::move(asked));
  }
  EXPECT_FALSE(page->state()->hasDraft());
  // The draft must be gone from the store too, or the next page would show it again.
  EXPECT_FALSE(await(cache().read()).contains("pending"));
}

TEST_F(PatientPageTest, SecondChangeWhileADraftWaitsIsRefused) {
  storeWithDraft();
  answer("clinic_save", FakeReply::hangUpNow());
  answer("clinic_get", FakeReply::hangUpNow());
  PatientPageState s(api, 42);
  await(s.load());
  // There is room for one draft only, so a second change is turned away even though it touches
  // another part of the record.
  await(s.save(Json{{"events", Json::array({Json{{"dent_numero", "11"}}})}}));
  EXPECT_EQ(s.errorLine(), "Synchronisez ou retirez le brouillon précédent avant une autre modification.");
  // The first draft is still stored as it was, neither replaced nor merged.
  EXPECT_EQ(await(cache().read())["pending"]["patient"]["nom"], "Pierre-Louis");
}

TEST_F(PatientPageTest, NoStoredCopyShowsTheFailure) {
  answer("clinic_get", FakeReply::hangUpNow());
  PatientPage page(api, 42);
  // loading() alone could be false before the first load has begun, so the wait also asks for its
  // error.
  ASSERT_TRUE(until([&] { return !page.state()->loading() && !page.state()->errorLine().isEmpty(); }));
  EXPECT_FALSE(page.state()->record());
  // With no record there is nothing to fill the pages, so the notice takes their place.
  EXPECT_FALSE(child<QLabel>(page, "patient-unloaded")->isHidden());
  EXPECT_TRUE(child<QWidget>(page, "patient-pages")->isHidden());
}

TEST_F(PatientPageTest, NamesNotesAndServiceErrorsShowAsTyped) {
  Json record = snapshot();
  record["patient"]["nom"] = "<b>Marie</b>";
  record["medical"]["motif"] = "<i>urgent</i>";
  answer("clinic_get", FakeReply::json(record));
  PatientPage page(api, 42);
  ASSERT_TRUE(until([&] { return page.state()->record() && !page.state()->loading(); }));
  auto* title = child<business_widgets::ElidedLabel>(page, "businessBarTitle");
  // The label may shorten what it draws to fit, so the full text is compared and not the visible
  // one.
  EXPECT_EQ(title->fullText(), "José <b>Marie</b>");
  // With Qt's automatic format, a name that looks like markup would be drawn in bold and lose its
  // tags.
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  QStringList values;
  for (QLabel* value : page.findChildren<QLabel*>("dossier-value")) values << test_support::shownText(value);
  EXPECT_TRUE(values.contains("<b>Marie</b>")) << values.join('|').toStdString();
  EXPECT_TRUE(values.contains("<i>urgent</i>")) << values.join('|').toStdString();

  // The record stays loaded; this second load only adds an error, whose text has to be shown as it
  // came.
  answer("clinic_get", failure(400, "<i>x</i>"));
  page.state()->load();
  ASSERT_TRUE(until([&] { return !page.state()->loading() && !page.state()->errorLine().isEmpty(); }));
  EXPECT_TRUE(test_support::shownText(child<QLabel>(page, "patient-error")).startsWith("<i>x</i>"));
}

TEST_F(PatientPageTest, EditorRoundTripKeepsSpellingsAndUnknownSex) {
  Json data = snapshot();
  // "7" is not among the choices. The box shows "Non renseigné", but the original value must be
  // sent back unless the user picks another, or an unrelated edit would erase it.
  data["patient"]["sexe"] = "7";
  data["patient"]["nom"] = "  Pierre ";
  data["medical"]["hivSida"] = "1.0";
  PatientEditor editor(data);
  EXPECT_EQ(editor.findChild<QComboBox*>("patient-edit-sexe")->currentText(), "Non renseigné");
  EXPECT_TRUE(editor.findChild<QCheckBox*>("patient-edit-diabete")->isChecked());
  editor.findChild<QCheckBox*>("patient-edit-allergie")->setChecked(false);
  // change() returns the whole form, not only what was edited: trimmed text, empty text for a
  // missing datenaissance, and each flag as 0 or 1, so "1" and "1.0" both become 1.
  const Json change = editor.change();
  EXPECT_EQ(change["patient"]["sexe"], "7");
  EXPECT_EQ(change["patient"]["nom"], "Pierre");
  EXPECT_EQ(change["patient"]["datenaissance"], "");
  EXPECT_EQ(change["medical"]["diabete"], 1);
  EXPECT_EQ(change["medical"]["hivSida"], 1);
  EXPECT_EQ(change["medical"]["allergie"], 0);
  EXPECT_EQ(change["medical"]["motif"], "Douleur molaire");
  // All 45 medical fields are sent, although the snapshot holds only a few.
  EXPECT_EQ(change["medical"].size(), 45u);
  // The notes come first, then the flags, each in its table's order.
  EXPECT_EQ(change["medical"].begin().key(), "groupesang");
  EXPECT_EQ(std::prev(change["medical"].end()).key(), "malocclusion");

  auto* sex = editor.findChild<QComboBox*>("patient-edit-sexe");
  sex->setCurrentIndex(2);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex(), so the test
  // emits it itself. This is what marks the sex as chosen.
  emit sex->activated(2);
  EXPECT_EQ(editor.change()["patient"]["sexe"], "2");
}

TEST_F(PatientPageTest, EditorChangeBecomesTheDraftAndIsSentAtOnce) {
  // A stored copy without a pending change, so nothing stands in the way of editing.
  await(cache().write(Json{{"snapshot", snapshot()}}));
  answer("clinic_get", FakeReply::json(snapshot()));
  answer("clinic_save", FakeReply::json(Json{{"ok", true}}));
  PageNavigator navigator;
  auto* page = new PatientPage(api, 42);
  navigator.push(page);
  ASSERT_TRUE(until([&] { return page->state()->editable(); }));
  // The future stays open as long as the editor does, so it is not awaited until the save click
  // has been queued.
  auto edited = page->editRecord();
  // The editor is already on top when editRecord() returns; the cast gives null if another page is
  // there.
  auto* editor = qobject_cast<PatientEditor*>(navigator.top());
  ASSERT_TRUE(editor);
  editor->findChild<QLineEdit*>("patient-edit-telephone")->setText(" 3700 ");
  QTimer::singleShot(0, editor->findChild<QPushButton*>("patient-edit-save"), &QPushButton::click);
  await(std::move(edited));
  // Saving sends the change straight away and once, without waiting for the hourly timer.
  ASSERT_EQ(sent("clinic_save"), 1u);
  const Json draft = service.requestsFor("clinic_save")[0].json();
  // The spaces typed around the number are trimmed before it is sent.
  EXPECT_EQ(draft["patient"]["telephone"], "3700");
  EXPECT_TRUE(draft["request_key"].get<std::string>().rfind("clinic:", 0) == 0);
  // The editor has left the navigator and the record page is on top again.
  EXPECT_EQ(navigator.top(), page);
}

}  // namespace

namespace {

TEST_F(PatientPageTest, ReloadsWhenTheApplicationComesBack) {
  answer("clinic_get", FakeReply::json(snapshot()));
  PatientPage page(api, 42);
  ASSERT_TRUE(until([&] { return page.state()->record() && !page.state()->loading(); }));
  // Counted after the first load has ended, so that the difference below belongs to the return of
  // the application alone.
  const std::size_t before = sent("clinic_get");
  // No draft waits: the timer alone loads nothing.
  test_support::spin(std::chrono::milliseconds(100));
  EXPECT_EQ(sent("clinic_get"), before);
  // Emitted by hand, since a test cannot count on the window system to change the state.
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(until([&] { return sent("clinic_get") == before + 1 && !page.state()->loading(); }));
}

TEST_F(PatientPageTest, OfflineNoticeFollowsTheConnection) {
  // Text that is not a date must not break the notice; it reads "date inconnue" instead.
  OfflineNotice notice(api, Json("pas une date"));
  EXPECT_EQ(notice.dateText(), "Données du date inconnue — actualisez en ligne");
  // Three connection values: -1 after a failed exchange, 1 after a successful one, and 0 while
  // nothing is known either way.
  const struct {
    int state;
    const char* text;
  } cases[] = {{-1, "Réseau indisponible · données locales"}, {1, "Dernier échange serveur réussi"},
               {0, "Disponibilité hors ligne"}};
  for (const auto& c : cases) {
    // The same notice is kept through all cases, so its text has to follow the value as it
    // changes.
    api.connection()->setValue(c.state);
    EXPECT_EQ(notice.stateText(), c.text);
  }
  // Without a date the text is empty, which differs from a date that cannot be read.
  EXPECT_EQ(OfflineNotice(api).dateText(), "");
}

}  // namespace
