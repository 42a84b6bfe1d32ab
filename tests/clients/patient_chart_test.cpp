/*
 * Checks how tooth colours, the tooth editor and a patient's history are derived from the record's
 * JSON. The colour, editor and timeline tests call functions or build widgets straight from JSON,
 * with no service involved. The sheet test loads a page from a scripted service, opens the sheet
 * of one tooth, filters it by face, then leaves a draft waiting and opens it again. The same list
 * of observations feeds the button colour, the face colours and the sheet's entries, each with its
 * own rule for which observation counts.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/clients/patient_history.h"
#include "app/clients/patient_page.h"
#include "app/data/clinic_cache.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::until;
using test_support::FakeReply;

// The tooth is fixed at 16, since the cases vary only in id, face, date and colour.
Json observation(int id, const char* surface, const char* date, const char* colour) {
  return Json{{"id", id}, {"dent_numero", 16}, {"surface", surface}, {"date_evenement", date}, {"couleur", colour}};
}

TEST(ToothColours, FaceTakesTheNewestObservationOfThatFace) {
  // The colour of a face for which no observation gives a readable one.
  const QColor none(0xEE, 0xF1, 0xF4);
  // The date decides first: id 1 of March beats id 99 of January, wherever it stands in the list.
  // On the same date the greater id wins, compared as a number even when it is text: "12" beats 7,
  // although as text it would sort below.
  const struct {
    const char* name;
    Json observations;
    QColor expected;
  } cases[] = {
      {"same date: greater id", Json::array({observation(12, "mesiale", "2024-03-01", "#00FF00"),
                                             observation(7, "mesiale", "2024-03-01", "#FF0000")}),
       QColor(0, 255, 0)},
      {"same date, id as text", Json::array({observation(7, "mesiale", "2024-03-01", "#FF0000"),
                                             Json{{"id", "12"}, {"surface", "mesiale"},
                                                  {"date_evenement", "2024-03-01"}, {"couleur", "#0000FF"}}}),
       QColor(0, 0, 255)},
      {"newer date first", Json::array({observation(99, "mesiale", "2024-01-01", "#FF0000"),
                                        observation(1, "mesiale", "2024-03-01 10:00", "#00FF00")}),
       QColor(0, 255, 0)},
      {"other face only", Json::array({observation(1, "distale", "2024-03-01", "#FF0000")}), none},
      {"not hexadecimal", Json::array({observation(1, "mesiale", "2024-03-01", "#rouge")}), none},
      {"without #", Json::array({observation(1, "mesiale", "2024-03-01", "FF0000")}), none},
      {"none", Json::array(), none},
  };
  for (const auto& c : cases) {
    const QColor got = ToothFaces::faceColor(c.observations, "mesiale");
    // rgba() compares the packed channels; QColor's own equality also compares how the colour was
    // specified.
    EXPECT_EQ(got.rgba(), c.expected.rgba()) << c.name << " " << got.name(QColor::HexArgb).toStdString();
  }
}

TEST(ToothColours, ButtonTakesTheFirstObservationOfTheTooth) {
  // Two different fallbacks, to show that readColour() returns the one it is given and not a fixed
  // grey.
  const QColor grey(0x9E, 0x9E, 0x9E), unreadable(0x99, 0x99, 0x99);
  const struct {
    const char* colour;
    QColor expected;
  } cases[] = {{"#1E88E5", QColor(0x1E, 0x88, 0xE5)}, {"#zzzzzz", unreadable}, {"1E88E5", unreadable}, {"", unreadable}};
  // Only a # followed by hexadecimal digits is read: "#1E88E5" gives its colour, while the same
  // digits without # give the fallback, as does empty text.
  for (const auto& c : cases) {
    EXPECT_EQ(patient_page::readColour(Json(c.colour), unreadable).rgba(), c.expected.rgba()) << c.colour;
  }
  // A JSON null is not text at all, yet it must end in the fallback too.
  EXPECT_EQ(patient_page::readColour(Json(nullptr), grey).rgba(), grey.rgba());
}

TEST(ToothColours, LetterContrast) {
  // Light faces get black at alpha 222 and dark ones opaque white. The yellow #FFEB3B still counts
  // as light, the red #E53935 already as dark.
  EXPECT_EQ(ToothFaces::letterColor(QColor(0xEE, 0xF1, 0xF4)), QColor(0, 0, 0, 222));
  EXPECT_EQ(ToothFaces::letterColor(QColor(0xFF, 0xEB, 0x3B)), QColor(0, 0, 0, 222));
  EXPECT_EQ(ToothFaces::letterColor(QColor(0x1E, 0x3A, 0x8A)), QColor(Qt::white));
  EXPECT_EQ(ToothFaces::letterColor(QColor(0xE5, 0x39, 0x35)), QColor(Qt::white));
}

TEST(ToothChart, QuadrantsAndDeclaredFlags) {
  std::vector<std::vector<int>> child;
  // The order is that of the chart on screen, upper row before lower. The first quadrant of a row
  // counts down to the midline (55 to 51) and the second counts away from it (61 to 65).
  for (const auto& q : patient_page::toothQuadrants(true)) child.push_back(q.teeth);
  EXPECT_EQ(child, (std::vector<std::vector<int>>{{55, 54, 53, 52, 51}, {61, 62, 63, 64, 65},
                                                  {85, 84, 83, 82, 81}, {71, 72, 73, 74, 75}}));
  const auto adult = patient_page::toothQuadrants(false);
  EXPECT_EQ(adult[0].title, "Haut droit");
  EXPECT_EQ(adult[0].teeth.front(), 18);
  EXPECT_EQ(adult[3].teeth.back(), 38);

  // A flag is declared by the number 1 or by text that reads as 1 once trimmed, so "1.0" counts.
  // The boolean true does not, nor does any other number or word.
  for (const Json& yes : {Json(1), Json(1.0), Json("1"), Json(" 1 "), Json("1.0")})
    EXPECT_TRUE(patient_page::declared(yes)) << yes.dump();
  for (const Json& no : {Json(0), Json(2), Json("oui"), Json(true), Json(nullptr), Json("")})
    EXPECT_FALSE(patient_page::declared(no)) << no.dump();
}

TEST(ToothChart, EditorNeedsADiagnosisAndKeepsTheChildDentition) {
  // Each code maps to a pair of label and colour; the code, not the label, is what the observation
  // carries.
  const Json diagnoses = {{"carie", {"Carie", "#E53935"}}, {"fracture", {"Fracture", "#8E24AA"}}};
  ToothEditor editor("55", true, diagnoses, "mesiale", Json::array());
  auto* save = editor.findChild<QPushButton*>("tooth-editor-save");
  // No diagnosis is chosen at the start, so there is nothing to save yet; the choice alone unlocks
  // the button.
  EXPECT_FALSE(save->isEnabled());
  // Index 1 is the second code, fracture.
  editor.findChild<QComboBox*>("tooth-editor-diagnosis")->setCurrentIndex(1);
  EXPECT_TRUE(save->isEnabled());
  // A note of blanks only has to come out as empty text.
  editor.findChild<QPlainTextEdit*>("tooth-editor-note")->setPlainText("   \n ");
  editor.findChild<QAbstractButton*>("face-occlusale")->click();
  const Json o = editor.observation();
  // Comparing the dumped text also fixes the order of the keys and keeps the tooth number as text.
  // Tooth 55 of a child must give "temporaire", and the clicked face replaces the "mesiale" passed
  // in.
  EXPECT_EQ(o.dump(), R"({"dent_numero":"55","dentition":"temporaire","surface":"occlusale","statut":"diagnostic",)"
                      R"("diagnostic_code":"fracture","note":""})");
  editor.findChild<QPushButton*>("tooth-faces-whole")->click();
  EXPECT_EQ(editor.observation()["surface"], "globale");
}

class ToothSheetTest : public test_support::SignedInCompany {
 protected:
  // Replaces the fixture's api with one for a clinic on the same session, before any test body
  // runs.
  ToothSheetTest() { api = BusinessApi(session, company(BusinessType::Clinic)); }
  // Tooth 16 is written once as a number and once as text, so the sheet lists both only if it
  // treats the two spellings as the same tooth.
  Json data() {
    return Json{{"can_edit", true},
                {"teeth", Json::array({observation(7, "mesiale", "2024-03-01", "#E53935"),
                                       Json{{"id", 8}, {"dent_numero", "16"}, {"surface", "globale"},
                                            {"statut", "termine"}, {"diagnostic_libelle", "Couronne"},
                                            {"date_evenement", "2024-04-01"}, {"couleur", "#1E88E5"}}})},
                {"diagnoses", {{"carie", {"Carie", "#E53935"}}}}};
  }
};

TEST_F(ToothSheetTest, SheetListsByFaceAndOffersAnObservationOnlyWhenEditable) {
  answer("clinic_get", FakeReply::json(data()));
  QWidget window;
  window.resize(1000, 800);
  // The window owns the page, so the page is not deleted here.
  auto* page = new PatientPage(api, 5, &window);
  page->resize(1000, 800);
  window.show();
  // editable() turns true only after the record has arrived, so this also waits for the load.
  ASSERT_TRUE(until([&] { return page->state()->editable(); }));
  // The button takes the first observation in the list, although the second one is newer and has
  // another colour.
  EXPECT_EQ(page->state()->color("16").rgba(), QColor(0xE5, 0x39, 0x35).rgba());
  // Tooth 17 has no observation and gets the neutral grey.
  EXPECT_EQ(page->state()->color("17").rgba(), QColor(0x9E, 0x9E, 0x9E).rgba());

  page->openTooth("16");
  QWidget* sheet = window.findChild<QWidget*>("tooth-sheet");
  ASSERT_TRUE(sheet);
  QWidget* panel = sheet->findChild<QWidget*>("tooth-sheet-panel");
  // 800 × 0.65 = 520.
  EXPECT_EQ(panel->height(), 520);  // 65 % of the window
  EXPECT_EQ(sheet->findChild<QLabel*>("tooth-sheet-heading")->text(), "Historique de la dent");
  EXPECT_EQ(sheet->findChildren<QWidget*>("tooth-observation").size(), 2);
  EXPECT_TRUE(sheet->findChild<QPushButton*>("tooth-sheet-add"));
  // The whole-tooth observation colours no face cell.
  auto* occlusal = sheet->findChild<QAbstractButton*>("face-occlusale");
  // Choosing a face filters the list. The observation marked "globale" belongs to no single face,
  // so this one is empty.
  occlusal->click();
  EXPECT_EQ(sheet->findChild<QLabel*>("tooth-sheet-heading")->text(), "Historique · Occlusale");
  EXPECT_TRUE(sheet->findChild<QLabel*>("tooth-sheet-empty"));
  sheet->findChild<QAbstractButton*>("face-mesiale")->click();
  ASSERT_EQ(sheet->findChildren<QWidget*>("tooth-observation").size(), 1);
  EXPECT_TRUE(sheet->findChild<QAbstractButton*>("face-mesiale")->isChecked());
  sheet->close();
  // Lets the events left by closing run before another sheet is opened.
  test_support::spin(std::chrono::milliseconds(5));

  // While a draft waits there is nothing to add.
  Json draft = {{"events", Json::array({Json{{"dent_numero", "16"}, {"diagnostic_code", "carie"},
                                             {"statut", "planifie"}, {"note", "Contrôle"}}})}};
  // With both calls dropped, the save cannot be confirmed and stays as a draft.
  answer("clinic_save", FakeReply::hangUpNow());
  answer("clinic_get", FakeReply::hangUpNow());
  await(page->state()->save(draft));
  ASSERT_TRUE(page->state()->hasDraft());
  // The draft shows the diagnosis code as it was sent, not its label, and puts the note on a line
  // of its own.
  EXPECT_EQ(page->state()->draftText(), "Dent 16 · carie · planifie\nContrôle");
  page->openTooth("16");
  QWidget* again = nullptr;
  // The closed sheet may still be a child of the window under the same name, so only a visible one
  // is taken.
  for (QWidget* w : window.findChildren<QWidget*>("tooth-sheet"))
    if (w->isVisible()) again = w;
  ASSERT_TRUE(again);
  // The add button is withheld because a second change could not be saved while the first one
  // waits.
  EXPECT_FALSE(again->findChild<QPushButton*>("tooth-sheet-add"));
  // The waiting observation is not on the chart.
  EXPECT_EQ(again->findChildren<QWidget*>("tooth-observation").size(), 2);
}

TEST(PatientTimeline, MergesNewestFirst) {
  // The first care has a blank product and tooth 0, the second no product and no tooth at all:
  // both have to fall back to readable text.
  const Json data = Json::parse(R"({
    "care": [{"dateintervention": "2024-06-01", "produit": "  ", "dent": 0},
             {"dateintervention": "2024-01-10", "intervention": "Détartrage"},
             {"dateintervention": "2024-02-10", "produit": "Obturation", "dent": "16"}],
    "appointments": [{"date_heure": "2024-05-03 09:30", "note": "Contrôle"}],
    "teeth": [{"date_evenement": "2024-05-03", "dent_numero": 16, "diagnostic_libelle": "Carie",
               "surface": "mesiale", "statut": "diagnostic"}]
  })");
  const Json timeline = patient_history::patientTimeline(data);
  std::vector<std::string> order;
  for (const Json& e : timeline) order.push_back(e["kind"].get<std::string>() + " " + e["date"].get<std::string>());
  // Entries of the three lists are mixed by date. On 2024-05-03 the appointment, which has an
  // hour, comes before the tooth entry, which has only the day.
  EXPECT_EQ(order, (std::vector<std::string>{"Soins 2024-06-01", "Rendez-vous 2024-05-03 09:30", "Dents 2024-05-03",
                                             "Soins 2024-02-10", "Soins 2024-01-10"}));
  // A product of spaces counts as missing, and with no intervention either the title falls back to
  // "Soin".
  EXPECT_EQ(timeline[0]["title"], "Soin");
  EXPECT_EQ(timeline[0]["detail"], "Toute la bouche");
  EXPECT_EQ(timeline[1]["detail"], "Contrôle");
  EXPECT_EQ(timeline[2]["title"], "Dent 16 · Carie");
  // The entry has no note, but the line break in front of it remains.
  EXPECT_EQ(timeline[2]["detail"], "mesiale · diagnostic\n");
  EXPECT_EQ(timeline[3]["title"], "Obturation");
  EXPECT_EQ(timeline[3]["detail"], "Dent 16");
  EXPECT_EQ(timeline[4]["title"], "Détartrage");
  EXPECT_EQ(timeline[4]["detail"], "Toute la bouche");  // no "dent" counts as 0
  // Lists that are missing count as empty, so an empty record gives an empty timeline.
  EXPECT_TRUE(patient_history::patientTimeline(Json::object()).empty());
}

TEST(PatientTimeline, PrescriptionsAbsentEmptyOrCut) {
  // Builds the history, switches it to one view and joins the text of every label, so a check does
  // not depend on which label holds a phrase.
  auto texts = [](const Json& data) {
    PatientHistory history(data);
    history.setView("Ordonnances");
    QStringList out;
    for (QLabel* l : history.findChildren<QLabel*>()) out << l->text();
    return out.join("|");
  };
  // An absent or null list means that prescriptions were not part of the download; an empty array
  // means that there are none. The two must not read alike, since only the second says something
  // about the patient.
  EXPECT_TRUE(texts(Json::object()).contains("Ordonnances non disponibles dans ce dossier téléchargé."));
  EXPECT_TRUE(texts(Json{{"prescriptions", nullptr}}).contains("Ordonnances non disponibles"));
  const QString empty = texts(Json{{"prescriptions", Json::array()}});
  EXPECT_TRUE(empty.contains("Aucune ordonnance enregistrée"));
  EXPECT_FALSE(empty.contains("non disponibles"));
  const QString cut = texts(Json::parse(R"({"prescriptions_more": true, "prescriptions": [
      {"numero": "P-12", "dateprescription": "2024-05-02", "medicament": "Amoxicilline", "posologie": "1 gélule",
       "quantite": 12, "unite": "gélules", "nombrefoisjour": 3}]})"));
  // The notice follows the prescriptions_more flag and not the number of rows, which is only one
  // here.
  EXPECT_TRUE(cut.contains("500 lignes les plus récentes."));
  EXPECT_TRUE(cut.contains("Ordonnance P-12 · 2024-05-02"));
  EXPECT_TRUE(cut.contains("Quantité : 12 gélules"));
  // No duration was given: its caption stays, followed by nothing.
  EXPECT_TRUE(cut.contains("Fréquence : 3 · Durée : ")) << cut.toStdString();
}

}  // namespace
