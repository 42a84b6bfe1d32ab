// What the report and editor views decide offscreen: the payment cards and
// their tables, the patient button of clinics only, the totals' defaults,
// the pending line with every change control locked, and the editor's form.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "app/core/app_clock.h"
#include "app/data/calendar_store.h"
#include "app/services/tool_editor.h"
#include "app/services/windows_service_reports.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::until;

// The amounts add up: 10 dollars at 132.5 make 1325, plus 500 gourdes gives 1825, and with the
// first payment of 500 the group's total is 2325. The same group appears twice, so two cards share
// client 8. No overall totals are included, which makes the view fall back on its defaults.
Json paymentsReply() {
  Json payment = {{"datepaiement", "2026-12-19 10:02"}, {"montantgourdes", 500}, {"montantdollar", 0},
                  {"tauxdollar", 132.5}, {"montant", 500}, {"agent_name", "Ana"}};
  Json dollars = payment;
  dollars["montantdollar"] = 10;
  dollars["montant"] = 1825;
  Json group = {{"client_id", 8}, {"client_name", "Marie Joseph"}, {"total", 2325},
                {"payments", Json::array({payment, dollars})},
                {"interventions", Json::array({{{"intervention", "Détartrage"}, {"responsible_name", "Dr Paul"}}})}};
  return {{"groups", Json::array({group, group})},
          {"without_payment", Json::array({{{"client_name", "Luc"},
                                            {"interventions", Json::array({{{"intervention", "Contrôle"},
                                                                            {"responsible_name", "Dr Anne"}}})}}})}};
}

// Waits because the views build their widgets after a reply. isVisibleTo asks whether the widget
// would show if w were shown, so w itself need not be on screen. When the wait runs out, the
// result is the last match, which may be null or still hidden.
template <typename T>
T* child(QWidget& w, const QString& name) {
  T* found = nullptr;
  until([&] { return (found = w.findChild<T*>(name)) != nullptr && found->isVisibleTo(&w); });
  return found;
}

// The company has to be chosen at construction, before the test body runs, so a test for another
// kind of company needs its own fixture, as the clinic one below does.
class ReportsView : public test_support::SignedInCompany {
 protected:
  explicit ReportsView(Company open = company()) : SignedInCompany(std::move(open)) {}
};

class ClinicReportsView : public ReportsView {
 protected:
  ClinicReportsView() : ReportsView(test_support::companyNamed("Clinique", BusinessType::Clinic)) {}
};

TEST_F(ReportsView, PaymentCardsOpenTogetherAndShowTheirTables) {
  answer("tools_list", paymentsReply());
  WindowsServiceReports view(api, "payments");
  view.resize(1000, 720);
  view.show();
  ASSERT_TRUE(until([&] { return view.state().restored() && !view.state().busy(); }));
  EXPECT_EQ(child<QLabel>(view, "paymentsTotal")->text(), "0.00 GDES");
  // Uses findChild directly: child() would wait its full time for a button that must not exist.
  EXPECT_EQ(view.findChild<QToolButton*>("paymentPatient-0"), nullptr);
  // Object names count from 0 and the shown titles from 1, so paymentGroup-1 is titled "2.".
  auto* header = child<QPushButton>(view, "paymentGroup-1");
  EXPECT_TRUE(header->text().startsWith("2. Marie Joseph")) << header->text().toStdString();
  EXPECT_TRUE(header->text().contains("2325.00 GDES"));
  // Only the second card is clicked, yet tables 0 and 1 must both appear, because both groups
  // belong to client 8.
  header->click();
  auto* paid = child<QWidget>(view, "paymentTable-0");
  ASSERT_NE(paid, nullptr);
  ASSERT_NE(child<QWidget>(view, "paymentTable-1"), nullptr);
  auto* table = paid->findChild<QTableWidget*>();
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "GDES");
  // The first payment does carry a rate of 132.5, but no dollars were paid, so its rate cell stays
  // empty. The second has 10 dollars and shows 132.50.
  EXPECT_EQ(table->item(0, 3)->text(), "");
  EXPECT_EQ(table->item(1, 3)->text(), "132.50");
  EXPECT_EQ(table->item(1, 4)->text(), "1825.00");
  EXPECT_GE(table->minimumWidth(), 850);
  EXPECT_TRUE(child<QWidget>(view, "paymentsWithout")->findChildren<QLabel*>().back()->text() ==
              "Contrôle · Dr Anne");
}

TEST_F(ClinicReportsView, ClinicsOpenThePatientRecordAtItsSize) {
  answer("tools_list", paymentsReply());
  // The patient dialog makes its own request, which needs a reply of its own.
  answer("clinic_patient", Json::object());
  QWidget window;
  window.resize(1280, 720);
  auto* view = new WindowsServiceReports(api, "payments", &window);
  view->resize(1280, 720);
  window.show();
  auto* patient = child<QToolButton>(*view, "paymentPatient-0");
  ASSERT_NE(patient, nullptr);
  EXPECT_EQ(patient->toolTip(), "Dossier du patient");
  // Called directly, not by clicking the button, because the test needs the returned dialog to
  // measure it.
  QDialog* dialog = WindowsServiceReports::openPatient(view, api, 8);
  // In a 1280 by 720 window, nine tenths would be 1152 by 648. The height follows that, while the
  // width stops at 1100.
  EXPECT_EQ(dialog->width(), 1100);
  EXPECT_EQ(dialog->height(), 648);
  dialog->close();
}

TEST_F(ReportsView, APendingChangeLocksEveryChangeControl) {
  // The reply grants everything: writing, configuring, both row actions and a next page. A
  // disabled control can therefore only be the work of the pending change.
  answer("tools_list", Json{{"rows", Json::array({{{"id", 81}, {"actions", Json::array({"web_status", "delete"})}}})},
                            {"more", true},
                            {"can_write", true},
                            {"can_configure_cycle", true}});
  // Written before the view exists, since the view reads the store while it restores. A request
  // key alone is enough to count as a pending change.
  await(WindowsFinanceStore::write(api, "report-cycles", Json{{"pending", {{"request_key", "tool:1:2"}}}}));
  WindowsServiceReports view(api, "cycles");
  view.resize(1000, 720);
  view.show();
  ASSERT_TRUE(until([&] { return view.state().restored() && !view.state().busy(); }));
  EXPECT_TRUE(child<QLabel>(view, "reportsPending")->isVisible());
  // Resuming is the way out of the lock, so this button has to stay usable while the others are
  // off.
  EXPECT_TRUE(child<QPushButton>(view, "reportsResume")->isEnabled());
  for (const char* name : {"cycleClient", "cycleProduct", "cycleStart", "cycleAdd", "reportsNext"})
    EXPECT_FALSE(view.findChild<QPushButton*>(name)->isEnabled()) << name;
  EXPECT_FALSE(view.findChild<QLineEdit*>("cycleDays")->isEnabled());
  for (const char* name : {"cycleStatus-0", "cycleDelete-0", "cycleMonthPrevious"})
    EXPECT_FALSE(view.findChild<QToolButton*>(name)->isEnabled()) << name;
  EXPECT_EQ(view.findChild<QLineEdit*>("cycleDays")->text(), "15");
}

// The row has a client name, only an id for the responsible person and nothing for the product.
// The three subtitles show the order of choice: a name if there is one, then "Sélection #12", then
// the optional label.
TEST_F(ReportsView, TheEditorShowsItsFormOrItsSentence) {
  QWidget host;
  host.resize(1000, 720);
  host.show();
  Json row = {{"id", 5}, {"values", {{"idDocteur", 12}, {"statut", 3}}}, {"client_name", "Marie"}};
  ToolEditor form(&host, api, "tasks", "Modifier le rendez-vous", Json::object(), row, "save");
  // Each lookup button holds a subtitle label of the same object name, so the search must start
  // from the button. From the form it could return another lookup's label.
  auto subtitle = [&](const char* entity) {
    return form.findChild<QPushButton*>(QString("toolEditorLookup-%1").arg(entity))
        ->findChild<QLabel*>("toolEditorLookupSubtitle")
        ->text();
  };
  EXPECT_EQ(subtitle("client"), "Marie");
  EXPECT_EQ(subtitle("responsible"), "Sélection #12");
  EXPECT_EQ(subtitle("product"), "Facultatif");
  auto* status = form.findChild<QComboBox*>("toolEditorStatus");
  EXPECT_EQ(status->currentText(), "Reporté");
  EXPECT_EQ(status->count(), 5);
  EXPECT_EQ(form.findChild<QPushButton*>("toolEditorSave")->text(), "Enregistrer");
  EXPECT_EQ(form.findChild<QLabel*>("toolEditorFooter")->text(), ToolEditorState::kFooter);
  // The same row opened with "complete" asks a question instead of showing a form: there is no
  // status box, and the button confirms instead of saving.
  ToolEditor done(&host, api, "cycles", "Rendez-vous", Json::object(), row, "complete");
  EXPECT_EQ(done.findChild<QLabel*>("toolEditorConfirmation")->text(),
            "Terminer ce cycle et créer sa prochaine échéance ?");
  EXPECT_EQ(done.findChild<QComboBox*>(), nullptr);
  EXPECT_EQ(done.findChild<QPushButton*>("toolEditorSave")->text(), "Confirmer");
}

}  // namespace
