// Pictures of the record editor and the service reports for a look by eye,
// run by hand under a display:
//   Xvfb :88 -screen 0 1280x720x24 & DISPLAY=:88 QT_QPA_PLATFORM=xcb TAVRINO_SHOTS=<folder>
//   build/tests/services_reports/test_services_reports --gtest_also_run_disabled_tests --gtest_filter='*ReportsShots*'
// The cycles, payments and lookups are the demo service's own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QProcess>

#include "app/services/tool_editor.h"
#include "app/services/windows_service_reports.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/screen_kit.h"
#include "tools/demo_service/demo_reports.h"

namespace {

using test_support::FakeReply;
using test_support::RecordedRequest;

// The company is a clinic, to go with the demo service's patients and treatments.
class ReportsShots : public test_support::SignedInCompany {
 protected:
  ReportsShots() : SignedInCompany(test_support::companyNamed("Clinique Démo Santé", BusinessType::Clinic)) {}
};

// Two themes by two sizes, with six pictures each (payments, patient, cycles and three editors),
// give 24 files. The theme and width in the name keep them apart, as in
// reports_cycles_dark_1280.png.
TEST_F(ReportsShots, DISABLED_Capture) {
  const QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
  ASSERT_FALSE(folder.isEmpty());
  for (const char* action : {"tools_list", "tools_lookup", "tools_save"}) {
    // The action is captured by value because the handler runs long after the loop variable has
    // moved on; the text it points to is a literal and stays valid.
    service.handle(action, [action](const RecordedRequest& r) {
      const demo::Response reply = demo::reports::answer(action, r.json());
      return FakeReply::json(reply.body, reply.status);
    });
  }
  WindowsThemeController::instance().attachApplication(false);
  // The editors get this fixed record instead of a row of the list, so their pictures do not
  // depend on the demo rows. Names shown to the user stand beside the values, ids inside them.
  const Json row = {{"id", 5120},
                    {"revision", "r1"},
                    {"client_name", "Marie Joseph"},
                    {"product_name", "Détartrage"},
                    {"responsible_name", "Dr Paul Étienne"},
                    {"values",
                     {{"date_heure", "2026-12-21 09:00:00"}, {"statut", 1}, {"idPatient", 1}, {"idproduit", 201},
                      {"idDocteur", 7}, {"note", "Contrôle après soin"}}}};
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    test_support::await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    for (QSize size : {QSize(1280, 720), QSize(1000, 720)}) {
      const QString tag = QString("%1_%2").arg(theme).arg(size.width());
      // Waits before each capture so that whatever was just opened or changed is painted. The
      // lambda reads size and tag by reference and is used only within this pass.
      auto grab = [&](const QString& name) {
        test_support::spin(std::chrono::milliseconds(400));
        QProcess::execute("/usr/bin/import", {"-window", "root", "-crop",
                                              QString("%1x%2+0+0").arg(size.width()).arg(size.height()),
                                              QString("%1/reports_%2_%3.png").arg(folder, name, tag)});
      };
      for (const char* kind : {"cycles", "payments"}) {
        WindowsServiceReports view(api, kind);
        view.setWindowFlag(Qt::FramelessWindowHint);
        view.move(0, 0);
        view.resize(size);
        view.show();
        // The rows arrive after the view is shown, and the payments branch reads rows()[0]
        // straight after this wait.
        test_support::spinUntil([&] { return view.state().restored() && !view.state().busy(); });
        if (QString(kind) == "payments") {
          view.state().toggle(view.state().rows()[0]);
          grab("payments");
          // A QPointer turns null if the dialog is deleted while the event loop runs in grab,
          // hence the test before closing it.
          QPointer<QDialog> patient = WindowsServiceReports::openPatient(&view, api, 1);
          grab("patient");
          if (patient) patient->close();
          // The editors below belong to the cycles pictures only.
          continue;
        }
        grab("cycles");
        for (const char* operation : {"save", "complete", "delete"}) {
          // The std::string makes this a comparison of text; two char pointers would be compared
          // by address. The result is a task that ends when the editor closes.
          auto result = ToolEditor::open(&view, api, "tasks", operation == std::string("save") ? "Modifier le rendez-vous" : "Rendez-vous",
                                         Json{{"calendar_native", true}}, row, operation);
          QPointer<ToolEditor> editor;
          // An editor from the previous pass may still be a child of the window, so only a visible
          // one with the wanted operation is accepted.
          test_support::spinUntil([&] {
            for (ToolEditor* open : view.window()->findChildren<ToolEditor*>())
              if (open->isVisible() && open->state().operation() == operation) editor = open;
            return editor != nullptr;
          });
          // Centred across the captured area and kept near its top: an editor 600 wide on a 1280
          // screen would start at x = 340.
          editor->move((size.width() - editor->width()) / 2, 20);
          grab(QString("editor_%1").arg(operation));
          editor->reject();
          // The editor's task is finished before the next one opens and before the view it belongs
          // to is destroyed.
          test_support::await(std::move(result));
        }
      }
    }
  }
}

}  // namespace
