// Pictures of the closure screen for a look by eye, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1280x900x24" env QT_QPA_PLATFORM=xcb TAVRINO_SHOTS=<folder>
//   build/tests/cash/test_cash --gtest_also_run_disabled_tests --gtest_filter='*ClosureShots*'
// With TAVRINO_SHOTS_REPLY naming a "cash_status" reply of the demo service
// (written by test_demo's detail rows test), the pictures show that reply.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QProcess>

#include "app/cash/cash_page.h"
#include "app/cash/closure_details.h"
#include "app/printing/windows_closure_details_print.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"

namespace {

using test_support::FakeReply;

// Drives the real closure page against a fake service and saves crops of the screen for a person
// to look at, so it asserts little beyond being able to write its output. One reply feeds
// everything: the page loads it, the close preview extends a copy of it, and the detail prints at
// the end read it directly. The pictures come from a loop over two themes and two window sizes,
// with a new page for each pair. Within a pass the order matters, since each dialog is closed
// before the next one opens and would otherwise show in the later pictures.
Json dayReply() {
  Json lines = Json::array();
  // Three sales at 10:05, 11:05 and 12:05 with bases 450, 900 and 1350. They add up to 2700, the
  // "Recette" total below, and each has a different payment mode.
  for (int i = 0; i < 3; ++i) {
    lines.push_back({{"fiche", 1001 + i},
                     {"date", "2026-12-19 1" + std::to_string(i) + ":05:00"},
                     {"modepaiement", i},
                     {"base", 450.0 * (i + 1)},
                     {"usd", 0.0},
                     {"articles", Json::array({{{"name", "Riz 5 kg"}, {"quantity", 2}, {"unit", "Sac"}},
                                               {{"name", "Huile"}, {"quantity", 1}, {"unit", "Bouteille"}}})}});
  }
  // The HTG amounts agree with each other, so keep them in step when changing one. Recette 2700 +
  // fond 2500 + deposits 600 gives 5800 "Cash avec fond", and less 350 of expenses gives 5450 "En
  // caisse". The deposits are 400 + 200, and the single expense is 220 + 1 USD at 130 = 350. The
  // payments (2250 + 450) and the transactions (1700 + 550 + 450) both come to 2700, and the
  // equivalent of 10 USD at 130 is 1300.
  return {{"company_name", "Boutique Démo Tavrino"},
          {"currency", "HTG"},
          {"options", {{"register_mode", true}, {"can_filter", true}}},
          {"registers", Json::array({{{"id", 9}, {"debut", "2026-12-19 08:00:00"}, {"fin", "0000-00-00 00:00:00"},
                                      {"caisse", 3}, {"agentouverture", "Admin Démo"}, {"agentfin", ""}},
                                     {{"id", 8}, {"debut", "2026-12-18 08:00:00"}, {"fin", "2026-12-18 18:30:00"},
                                      {"caisse", 2}, {"agentouverture", "Admin Démo"}, {"agentfin", "Admin Démo"}}})},
          {"open", Json::array({{{"id", 9}}})},
          {"selected_register", {{"id", 9}}},
          {"agents", Json::array({{{"email", "admin@demo.ht"}, {"nom", "Démo"}, {"prenom", "Admin"}}})},
          {"unfinished", 2},
          {"report",
           {{"start", "2026-12-19 08:00:00"},
            {"end", "2026-12-19 18:00:00"},
            {"scope", "Caisse 3 · Admin Démo"},
            {"totals", Json::array({{{"label", "Recette"}, {"base", 2700.0}, {"usd", 10.0}},
                                    {{"label", "Dépenses"}, {"base", 350.0}, {"usd", 0.0}},
                                    {{"label", "Fond de caisse"}, {"base", 2500.0}, {"usd", 0.0}},
                                    {{"label", "Dépôts clients"}, {"base", 600.0}, {"usd", 0.0}},
                                    {{"label", "Cash avec fond"}, {"base", 5800.0}, {"usd", 10.0}},
                                    {{"label", "En caisse"}, {"base", 5450.0}, {"usd", 10.0}, {"equivalent", 1300.0}}})},
            {"payments", Json::array({{{"modepaiement", 0}, {"count", 2}, {"base", 2250.0}, {"usd", 10.0}},
                                      {{"modepaiement", "3"}, {"count", 1}, {"base", 450.0}, {"usd", 0.0}}})},
            {"lines", lines},
            {"details",
             {{"transactions",
               Json::array({{{"idproduit", 11}, {"product", "Riz parfumé 5 kg"}, {"session", 1001}, {"unit", "Sac × 2"},
                             {"client", "Marie Joseph"}, {"phone", "509 3412 1188"}, {"base", 1700.0}, {"usd", 0.0},
                             {"agent", "admin@demo.ht"}, {"date", "2026-12-19 10:05:00"}, {"note", ""}},
                            {{"idproduit", 12}, {"product", "Huile 1 L"}, {"session", 1002}, {"unit", "Bouteille"},
                             {"client", "Jean Pierre"}, {"phone", ""}, {"base", 550.0}, {"usd", 10.0},
                             {"agent", "admin@demo.ht"}, {"date", "2026-12-19 11:05:00"},
                             {"note", "Payé en partie en dollars, le reste à la livraison demain matin"}},
                            {{"idproduit", 11}, {"product", "Riz parfumé 5 kg"}, {"session", 1003}, {"unit", "Sac"},
                             {"client", "Comptoir"}, {"phone", ""}, {"base", 450.0}, {"usd", 0.0},
                             {"agent", "admin@demo.ht"}, {"date", "2026-12-19 12:05:00"}, {"note", ""}}})},
              {"deposits", Json::array({{{"label", "Marie Joseph"}, {"base", 400.0}, {"usd", 0.0}, {"payment_mode", 0},
                                         {"note", "Acompte"}},
                                        {{"label", "Rose Étienne"}, {"base", 200.0}, {"usd", 0.0}, {"payment_mode", 3}}})},
              {"expenses", Json::array({{{"label", "Transport"}, {"base", 220.0}, {"usd", 1.0}, {"rate", 130.0}}})}}}}}};
}

// An unset variable and a file that cannot be opened both fall back to the built-in day, so the
// pictures can be taken without running the demo service first.
Json shownReply() {
  const QString path = qEnvironmentVariable("TAVRINO_SHOTS_REPLY");
  if (path.isEmpty()) return dayReply();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return dayReply();
  return Json::parse(file.readAll().toStdString());
}

// Gives the suite the name that the command-line filter matches; the fake service and the api come
// from the base fixture.
class ClosureShots : public cache_test::GatewayTest {};

TEST_F(ClosureShots, DISABLED_Capture) {
  const QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
  // Stops before a window opens, because with an empty folder the file names below would start at
  // the root directory.
  ASSERT_FALSE(folder.isEmpty());
  const Json reply = shownReply();
  // A handler rather than a single queued reply, since each of the four pages asks for the status
  // again. It holds its own copy of the reply.
  service.handle("cash_status", [reply](const test_support::RecordedRequest&) { return FakeReply::json(reply); });
  // The close button gets the same day back with "closed" false, so the page has something to
  // confirm and the day is not reported as closed. The copy leaves the reply used for the prints
  // untouched.
  Json preview = reply;
  preview["closed"] = false;
  preview["fingerprint"] = "f";
  service.reply("cash_close", FakeReply::json(preview));
  WindowsThemeController::instance().attachApplication(false);
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    // The theme change is awaited before the page is built, so no picture mixes the two themes.
    test_support::await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    for (QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      // Captures the root window from its top left corner, for example "1280x720+0+0", so the page
      // must sit exactly there. The call blocks until the capture program ends, which keeps the
      // page from moving on to the next step meanwhile.
      auto grab = [&size](const QString& file) {
        QProcess::execute("/usr/bin/import",
                          {"-window", "root", "-crop", QString("%1x%2+0+0").arg(size.width()).arg(size.height()), file});
      };
      CashPage page(api);
      // A window frame would shift the content and put part of the page outside the crop.
      page.setWindowFlag(Qt::FramelessWindowHint);
      page.move(0, 0);
      page.resize(size);
      page.show();
      // The first wait is for the data and the second gives the widgets time to lay out and paint
      // it; without them the picture could show the loading state.
      test_support::spinUntil([&] { return page.state().lastReply() != nullptr; });
      test_support::spin(std::chrono::milliseconds(400));
      const QString tag = QString("%1_%2x%3").arg(theme).arg(size.width()).arg(size.height());
      grab(QString("%1/closure_%2.png").arg(folder, tag));
      // The buttons are looked up by object name at each step, and one that is absent only skips
      // its click. The picture is still taken, so the absence shows there and not as a test
      // failure.
      if (auto* close = page.findChild<QAbstractButton*>("closureClose")) close->click();
      test_support::spin(std::chrono::milliseconds(600));
      grab(QString("%1/closure_confirm_%2.png").arg(folder, tag));
      if (auto* cancel = page.findChild<QAbstractButton*>("closureCancel")) cancel->click();
      // The mail button is disabled during a load, and clicking a disabled button does nothing, so
      // the load has to end first.
      test_support::spinUntil([&] { return !page.state().loading(); });
      if (auto* mail = page.findChild<QAbstractButton*>("closureMail")) mail->click();
      test_support::spin(std::chrono::milliseconds(400));
      grab(QString("%1/closure_mail_%2.png").arg(folder, tag));
      if (auto* cancel = page.findChild<QAbstractButton*>("closureMailCancel")) cancel->click();
      test_support::spin(std::chrono::milliseconds(200));
      // Opens the list through the page state instead of a link, which makes this step independent
      // of where the links stand in the layout.
      page.state().details("transactions", "Transaction");
      test_support::spin(std::chrono::milliseconds(600));
      grab(QString("%1/closure_details_%2.png").arg(folder, tag));
      if (auto* close = page.findChild<QAbstractButton*>("closureDetailsClose")) close->click();
      page.state().details("expenses", "Sortie de caisse");
      test_support::spin(std::chrono::milliseconds(400));
      grab(QString("%1/closure_details_expenses_%2.png").arg(folder, tag));
      if (auto* close = page.findChild<QAbstractButton*>("closureDetailsClose")) close->click();
      test_support::spin(std::chrono::milliseconds(200));
    }
  }
  // The theme controller is shared by the whole process, so light is put back for whatever runs
  // afterwards.
  test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));

  // Both detail prints, as PNG pages.
  for (const auto& [kind, title] : {std::pair<QString, QString>{"transactions", "Transactions"},
                                    std::pair<QString, QString>{"deposits", "Dépôt client"}}) {
    // The sections and the total line are both made from the rows of this one object, so the
    // printed total belongs to the printed rows.
    const ClosureDetails details(reply, kind);
    const QByteArray pdf = test_support::await(windows_closure_details_print::closureDetailsPdf(
        details.company(), details.headings(), details.period(), details.sections(details.rows()), title,
        details.totalLine(details.rows(), "Total")));
    const QString base = QString("%1/closure_pdf_%2").arg(folder, kind);
    QFile file(base + ".pdf");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    // Closing flushes the bytes to disk, which must happen before another process reads the file.
    file.close();
    // The base name serves as the output prefix, to which the tool adds a page number. The PDF is
    // only a step on the way and is removed once the pages exist.
    QProcess::execute("pdftoppm", {"-png", "-r", "90", base + ".pdf", base});
    QFile::remove(base + ".pdf");
  }
}

}  // namespace
