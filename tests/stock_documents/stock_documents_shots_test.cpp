// Pictures of the export form, the goods receipts (draft, pending,
// validated) and the PDF pages, for a look by eye, run by hand:
//   xvfb-run -a -s "-screen 0 1280x720x24" env QT_QPA_PLATFORM=xcb TAVRINO_SHOTS=<folder>
//   build/tests/stock_documents/test_stock_documents --gtest_also_run_disabled_tests --gtest_filter='*Shots*'
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPdfDocument>
#include <QProcess>
#include <QTemporaryDir>

#include "app/stock/stock_export.h"
#include "app/stock/stock_export_form.h"
#include "app/stock/stock_window.h"
#include "app/stock/windows_stock_receipts.h"
#include "app/stock/windows_stock_receipts_journal.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/printing/read_pdf.h"
#include "tests/support/await.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::FakeReply;

// Builds one catalogue article from its id, which must be 1 or more because id - 1 picks from the
// two arrays of six. From id 7 on the names repeat, so the id is added: article 8 is "Huile de
// soja 1 L 8" at 150 + 8 * 12.5 = 250. Unit ids are 10 * id and 10 * id + 1, which keeps them
// apart between articles.
Json article(int id) {
  const char* names[] = {"Riz parfumé 5 kg", "Huile de soja 1 L", "Farine de blé", "Sucre roux 2 kg",
                         "Lait concentré sucré", "Savon de Marseille"};
  const char* categories[] = {"Épicerie", "Épicerie", "Boulangerie", "Épicerie", "Laitages", "Hygiène"};
  return {{"id", id},
          {"revision", 1},
          {"name", names[(id - 1) % 6] + std::string(id > 6 ? " " + std::to_string(id) : "")},
          {"code", "ART-" + std::to_string(1000 + id)},
          {"category", categories[(id - 1) % 6]},
          {"tracked", id % 7 != 0},
          {"quantity", 12 + id},
          {"price", 150.0 + id * 12.5},
          {"usd", 1.25 * id},
          {"location", "Rayon " + std::to_string(id % 4 + 1)},
          {"units", Json::array({{{"id", 10 * id}, {"name", "Pièce"}, {"factor", 1.0}, {"default", true}},
                                 {{"id", 10 * id + 1}, {"name", "Carton de 12"}, {"factor", 12.0}}})}};
}

class StockDocumentsShots : public test_support::SignedInCompany {};

// The DISABLED_ prefix keeps this out of a normal run. Its result is the PNG files: four pictures
// for each pairing of theme and size, sixteen in all, then up to two pages of each PDF.
TEST_F(StockDocumentsShots, DISABLED_Capture) {
  const QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
  ASSERT_FALSE(folder.isEmpty());
  QTemporaryDir data;
  // The failed save further down writes a real journal file, so the journal is moved to a
  // temporary folder, away from the data of whoever runs this.
  restoreAfter(windows_stock_receipts::journalBase()) = [path = data.path()] { return path; };
  Json catalogue = Json::array();
  for (int id = 1; id <= 40; ++id) catalogue.push_back(article(id));
  // The whole catalogue goes out as the first page; a request with a later offset gets an empty
  // list.
  service.handle("stock_list", [catalogue](const test_support::RecordedRequest& r) {
    const std::size_t offset = r.json().value("offset", 0);
    return FakeReply::json(Json{{"products", offset == 0 ? catalogue : Json::array()}, {"more", false}});
  });
  answer("stock_receipts", Json{{"receipts", Json::array({{{"id", 3}, {"numero", "BR-0003"}, {"fournisseur", "Moulin du Nord"}, {"statut", 0}},
                                                          {{"id", 2}, {"numero", "BR-0002"}, {"fournisseur", "Distribution Caraïbes"}, {"statut", 1}},
                                                          {{"id", 1}, {"numero", "BR-0001"}, {"fournisseur", "Marché Hyppolite"}, {"statut", 1}}})},
                                {"more", true}});
  // A 503 is a failure that keeps the request, which is how the window gets into its pending state
  // for the second receipts picture.
  answer("stock_receipt_save", Json{{"error", "Service indisponible"}}, 503);
  const auto products = std::make_shared<const Json>(catalogue);

  WindowsThemeController::instance().attachApplication(false);
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    test_support::await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    for (QSize size : {QSize(1280, 720), QSize(1000, 720)}) {
      // The tag tells the rounds apart in the file names, for example
      // "receipts_draft_dark_1000.png".
      const QString tag = QString("%1_%2").arg(theme).arg(size.width());
      // Runs the event loop for 400 ms so that pending layout and painting are done, then has
      // ImageMagick's import copy the top left part of the X11 root window. This only works while
      // the main window lies at 0,0 and the screen is at least as large as the size asked for.
      auto grab = [&](const QString& name) {
        test_support::spin(std::chrono::milliseconds(400));
        QProcess::execute("/usr/bin/import", {"-window", "root", "-crop",
                                              QString("%1x%2+0+0").arg(size.width()).arg(size.height()),
                                              QString("%1/%2_%3.png").arg(folder, name, tag)});
      };
      QWidget main;
      // Without a frame, the content starts at the screen corner and fills the cropped area
      // exactly.
      main.setWindowFlag(Qt::FramelessWindowHint);
      main.setStyleSheet("background: palette(window);");
      main.move(0, 0);
      main.resize(size);
      main.show();
      test_support::spin(std::chrono::milliseconds(200));

      StockActionArgs args{api, "export", std::nullopt, "HTG", products};
      auto* form = new StockExportForm(args);
      auto exportWindow = stock_window::show(&main, form, 980, 740);
      grab("export_form");
      // The form is closed and the task from show() awaited before the receipts window opens, so
      // the two never overlap in a picture.
      stock_window::closeWith(form, Json(false));
      test_support::await(std::move(exportWindow));

      auto* receipts = new StockReceipts(api, catalogue[0], "HTG", Json::array());
      auto window = stock_window::show(&main, receipts, 1300, 780);
      StockReceiptsState& state = receipts->state();
      // Editing starts once loading is over, so that the draft is built on the loaded catalogue.
      test_support::spinUntil([&] { return !state.loading; });
      state.pickProduct(catalogue[3]);
      state.setHeader(0, "Moulin du Nord");
      state.setHeader(1, "L-2026-03");
      // The search text stays in the field for the draft picture and is cleared before the save.
      state.setProductSearch("riz");
      grab("receipts_draft");
      state.setProductSearch("");
      test_support::await(state.save());
      grab("receipts_pending");
      // Takes back what the failed save left. With the file still there, the window of the next
      // round would open locked on the old request instead of showing a fresh draft.
      windows_stock_receipts::removePendingFile(state.pendingFile());
      state.pending = false;
      state.journal.reset();
      state.message.reset();
      // A document as the service would return it, with status 1 for validated. Units 20 and 51
      // are the piece of article 2 and the carton of article 5, by the id rule in article().
      Json validated = {{"record_id", 2}, {"number", "BR-0002"}, {"status", 1}, {"fournisseur", "Distribution Caraïbes"},
                        {"date", "2026-03-02"}, {"lot", "L42"}, {"order", "CMD-702"}, {"location", "Réserve"},
                        {"comment", "Livraison complète"},
                        {"lines", Json::array({{{"product_id", 2}, {"name", "Huile de soja 1 L"}, {"unit_id", 20}, {"unit", "Pièce"},
                                                {"quantity", 24.0}, {"buy_price", 95.0}, {"buy_usd", 0.7}},
                                               {{"product_id", 5}, {"name", "Lait concentré sucré"}, {"unit_id", 51}, {"unit", "Carton de 12"},
                                                {"quantity", 3.0}, {"buy_price", 1400.0}, {"buy_usd", 10.5}}})}};
      state.adopt(validated);
      grab("receipts_validated");
      stock_window::closeWith(receipts, Json(false));
      test_support::await(std::move(window));
    }
  }
  // Puts the theme back to light for whatever runs later in the same process.
  test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));

  // PDF pages as pictures: portrait with six columns, landscape grouped.
  QStringList six = {"name", "code", "category", "quantity", "price", "usd"};
  QStringList eight = six;
  eight << "location" << "expiration";
  const std::pair<QString, QByteArray> pdfs[] = {
      {"pdf_portrait", windows_stock_actions::renderStockPdf("Boutique Démo Tavrino", six,
                                                             windows_stock_actions::exportGroups(catalogue, false))},
      {"pdf_grouped_landscape",
       windows_stock_actions::renderStockPdf("Boutique Démo Tavrino", eight,
                                             windows_stock_actions::exportGroups(catalogue, true))}};
  for (const auto& [name, bytes] : pdfs) {
    printing_test::ReadPdf pdf(bytes);
    // The catalogue has four categories and each starts its own page when grouped, so the
    // landscape file has more pages than are kept here.
    for (int page = 0; page < std::min(2, pdf.document.pageCount()); ++page) {
      const QSizeF points = pdf.document.pagePointSize(page);
      // Page sizes are in points of 1/72 inch, so the factor 1.5 gives 108 dpi: a portrait A4 page
      // becomes about 893 x 1263 pixels.
      const QImage image = pdf.document.render(page, (points * 1.5).toSize());
      image.save(QString("%1/%2_%3.png").arg(folder, name).arg(page + 1));
    }
  }
}

}  // namespace
