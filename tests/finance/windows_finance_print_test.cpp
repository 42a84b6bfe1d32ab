// The journal's two printouts: every row of the list fetched in pages of
// 100, its two failures, the shown page alone while offline, the A4 PDF's
// content and job name, and the small printout's cash report map.
#include <QDate>
#include <QFile>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "tests/finance/finance_fixture.h"
#include "tests/printing/read_pdf.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace finance_test;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// A scripted gateway: "finance_list" pages of `rows` rows in all, with
// "more" on every page when `endless`.
int totalRows = 0;
bool endless = false;
// Counts the pages of 100 that printing asks for; the screen's own smaller pages are left out.
int pagesAsked = 0;
// Answers from the globals above, whatever operation is named. An offset at or past totalRows
// gives an empty page.
QCoro::Task<Json> pagedList(BusinessApi, std::string, Json params, business_api::Remote) {
  const int offset = params["offset"].get<int>();
  const int size = params["page_size"].get<int>();
  if (size == 100) ++pagesAsked;
  Json rows = Json::array();
  // Ids start at 1 and amounts at 100, both rising by one, so a row's position can be told from
  // its content: index 249 has id 250.
  for (int i = offset; i < std::min(totalRows, offset + size); ++i) rows.push_back(expenseRow(i + 1, 100 + i));
  // With 250 rows, offsets 0 and 100 report more, while at 200 the sum of 300 exceeds the total
  // and the list ends.
  Json reply = listReply({}, {{"more", endless || offset + size < totalRows}, {"total_count", totalRows}});
  reply["rows"] = std::move(rows);
  co_return reply;
}

// Runs the page state without its widget, on the scripted gateway. What would be shown or printed
// lands in the three vectors below.
class FinancePrint : public test_support::SignedInCompany {
 protected:
  FinancePrint() {
    app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0)));
    restoreAfter(business_api::handoffs()).operations = &pagedList;
    // The globals outlive a test, so they are reset here. A test sets its own values afterwards,
    // usually before open() loads the first page.
    totalRows = 0;
    endless = false;
    pagesAsked = 0;
  }
  // Opens the screen with its print hooks recording.
  std::unique_ptr<Screen> open(const std::string& kind) {
    auto screen = std::make_unique<Screen>(api, kind, kind == "expense" ? "Sorties" : "Fin de caisse");
    // Both hooks record and finish at once, so printReport() completes without a dialog or a
    // printer. They must be set before a print starts.
    screen->state->hooks.showReport = [this](Json document) -> QCoro::Task<void> {
      documents.push_back(std::move(document));
      co_return;
    };
    screen->state->hooks.printPdf = [this](QByteArray pdf, QString job) -> QCoro::Task<void> {
      pdfs.push_back(std::move(pdf));
      jobs.push_back(job);
      co_return;
    };
    EXPECT_TRUE(screen->settled());
    return screen;
  }
  std::vector<Json> documents;
  std::vector<QByteArray> pdfs;
  std::vector<QString> jobs;
};

TEST_F(FinancePrint, AnEmptyListsSmallPrintoutHoldsOnlyTheTotal) {
  auto screen = open("expense");
  // The argument picks the printout: false hands a cash report to showReport, true hands a PDF to
  // printPdf.
  await(screen->state->printReport(false));
  ASSERT_EQ(documents.size(), 1u);
  const Json expected = Json::parse(R"({
    "document_type": "cash_report", "document_title": "SORTIES", "company_name": "Boutique", "currency": "HTG",
    "report": {"start": "2026-12-19", "end": "2026-12-19", "payments": [],
               "totals": [{"label": "TOTAL", "base": 0.0, "usd": 0.0}]}})");
  // Comparing the dumped text is stricter than comparing values: a total written as 0 instead of
  // 0.0 would differ.
  EXPECT_EQ(documents[0].dump(), expected.dump());
  EXPECT_FALSE(screen->state->busy());
}

TEST_F(FinancePrint, TheSmallPrintoutMapFieldByField) {
  totalRows = 2;
  auto screen = open("ending");
  await(screen->state->printReport(false));
  ASSERT_EQ(documents.size(), 1u);
  const Json& doc = documents[0];
  EXPECT_EQ(doc["document_title"], "FIN DE CAISSE");
  // This journal is printed without a chosen day, so the two date fields carry the words
  // "Historique" and "complet".
  EXPECT_EQ(doc["report"]["start"], "Historique");
  EXPECT_EQ(doc["report"]["end"], "complet");
  const Json& totals = doc["report"]["totals"];
  // Two rows plus the closing TOTAL line make three entries, with the total last.
  ASSERT_EQ(totals.size(), 3u);
  // Declarations' rows read their "gourdes": none here.
  EXPECT_EQ(totals[0]["label"], std::string(kDay) + " 09:15:00\nTaxi aller");
  EXPECT_EQ(totals[0]["base"], 0.0);
  EXPECT_EQ(totals[2]["label"], "TOTAL");
  for (const char* absent : {"scope", "lines", "details", "reconstructed", "cashier"}) EXPECT_FALSE(doc.contains(absent));
}

TEST_F(FinancePrint, AllRowsFetchesPagesOfAHundredAndFailsOnAnEmptyPageThatSaysMore) {
  totalRows = 250;
  auto screen = open("expense");
  std::vector<Json> rows = await(screen->state->allRows());
  EXPECT_EQ(rows.size(), 250u);
  // 250 rows take the offsets 0, 100 and 200; the last page holds 50 rows and ends the fetch.
  EXPECT_EQ(pagesAsked, 3);
  EXPECT_EQ(rows[249]["id"], 250);

  // Changed after the screen has loaded, so the print alone meets an empty page that still
  // announces more. Going on would not advance, so it stops with a message and no document.
  totalRows = 0;
  endless = true;
  await(screen->state->printReport(false));
  EXPECT_EQ(screen->message(), "Historique incomplet. Rechargez la page.");
  EXPECT_TRUE(documents.empty());
}

TEST_F(FinancePrint, AHundredThousandRowsThatStillSayMoreAreTooLong) {
  // 1000 pages of 100 rows reach the limit while "more" is still true. The wait is raised to 120
  // seconds because all the pages are really fetched.
  totalRows = 100000;
  endless = true;
  auto screen = open("expense");
  await(screen->state->printReport(true), std::chrono::seconds(120));
  EXPECT_EQ(screen->message(), "Historique trop long. Choisissez une journée pour imprimer.");
  // The fetch stops after the thousandth page and gives up the whole print rather than printing a
  // part.
  EXPECT_EQ(pagesAsked, 1000);
  EXPECT_TRUE(pdfs.empty());
}

TEST_F(FinancePrint, OfflineBothPrintoutsHoldTheShownPageMarkedLocal) {
  totalRows = 30;
  auto screen = open("expense");
  // The next list arrives from the local journal.
  restoreAfter(business_api::handoffs()).operations = [](BusinessApi, std::string, Json params,
                                                         business_api::Remote) -> QCoro::Task<Json> {
    // Two rows arrive with "more" set, yet offline the printouts hold just these two and mark
    // themselves as a local copy.
    Json reply = listReply({expenseRow(1, 2600, 10, 130), expenseRow(2, 40)}, {{"offline", true}, {"more", true}});
    reply["page_size"] = params["page_size"];
    co_return reply;
  };
  // The state learns that it is offline from a list reply, so this load must come before the
  // prints.
  await(screen->state->load());
  ASSERT_TRUE(screen->state->offline());
  await(screen->state->printReport(false));
  await(screen->state->printReport(true));
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0]["document_title"], "SORTIES - COPIE LOCALE");
  EXPECT_EQ(documents[0]["report"]["totals"].size(), 3u);
  // Row 1 is 2600 with 10 USD at 130, which leaves 2600 - 1300 = 1300 in local money; the 40 of
  // row 2 brings the total to 1340.
  EXPECT_EQ(documents[0]["report"]["totals"][2]["base"], 1340.0);
  EXPECT_EQ(documents[0]["report"]["totals"][2]["usd"], 10.0);
  ASSERT_EQ(pdfs.size(), 1u);
  printing_test::ReadPdf pdf(pdfs[0]);
  EXPECT_TRUE(pdf.text(0).contains("COPIE LOCALE - lignes disponibles sur cet ordinateur"));
  EXPECT_EQ(pagesAsked, 0);
}

TEST_F(FinancePrint, TheStandardPrintoutIsAnA4PdfWithItsRowsAndTotal) {
  totalRows = 3;
  auto screen = open("expense");
  await(screen->state->printReport(true));
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(jobs[0], "Sorties 2026-12-19");
  printing_test::ReadPdf pdf(pdfs[0]);
  ASSERT_EQ(pdf.document.pageCount(), 1);
  const QSizeF page = pdf.document.pagePointSize(0);
  // A4 is 210 by 297 mm, which is 595.28 by 841.89 points at 72 per inch.
  EXPECT_NEAR(page.width(), 595.28, 0.5);
  EXPECT_NEAR(page.height(), 841.89, 0.5);
  const QString text = pdf.text(0);
  // Words are looked for one by one, as the extracted text may break lines inside a cell. The
  // three amounts 100, 101 and 102 add up to the 303.00 of the total.
  for (const char* expected : {"Boutique", "Sorties", "2026-12-19", "Date", "Motif / note", "HTG", "USD", "Taux",
                               "2026-12-19 09:15:00", "Taxi", "aller", "100.00", "102.00", "130.00",
                               "Total : 303.00 HTG / 0.00 USD"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
  }
  EXPECT_FALSE(text.contains("COPIE LOCALE"));
  // Left margin of 2 cm.
  EXPECT_NEAR(pdf.box(0, "Boutique").left(), 56.7, 3);
  // With the variable set, the PDF is also written to that path for viewing.
  if (const char* out = std::getenv("TAVRINO_FINANCE_PDF")) {
    QFile file(QString::fromUtf8(out));
    if (file.open(QIODevice::WriteOnly)) file.write(pdfs[0]);
  }
}

TEST_F(FinancePrint, ALongListRunsOverSeveralPages) {
  totalRows = 120;
  auto screen = open("expense");
  await(screen->state->printReport(true));
  ASSERT_EQ(pdfs.size(), 1u);
  printing_test::ReadPdf pdf(pdfs[0]);
  // The number of pages is only bounded from below because it depends on line heights; the total
  // must stand on the last one.
  EXPECT_GT(pdf.document.pageCount(), 2);
  EXPECT_TRUE(pdf.text(pdf.document.pageCount() - 1).contains("Total : "));
}

}  // namespace
