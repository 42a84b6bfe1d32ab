/*
 * Renders receipts with windowsReceiptPdf and checks what a PDF reader gets back: pages and their
 * size, the words on them, embedded images, and failure on a broken document. A fixture document,
 * sometimes with a key changed, is awaited into bytes, and ReadPdf loads those so that text and
 * text boxes can be looked up. Positions come back in points while formats are given in
 * millimetres, so the checks convert between the two. Window titles and file names are checked
 * without rendering.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>

#include "app/printing/windows_receipt_printer.h"
#include "tests/printing/printing_fixtures.h"
#include "tests/printing/read_pdf.h"
#include "tests/support/await.h"
#include "tests/support/test_images.h"

using test_support::await;
namespace pf = page_formats;

namespace {

using printing_test::ReadPdf;

// A point is 1/72 inch and an inch is 25.4 mm, so an 80 mm ticket is about 226.77 points wide.
constexpr double kPointsPerMm = 72.0 / 25.4;

}  // namespace

TEST(ReceiptPdfTest, EachFormatHasItsPageAndScale) {
  struct Case {
    pf::PageFormat format;
    const char* cutName;  // the 58 mm layout cuts names after 9 characters, the 80 mm after 12
  };
  // Filled in the order of the cases: 0 is 58 mm, 1 is 80 mm, 2 is A4. A failed ASSERT leaves the
  // whole test, so the comparisons after the loop never read a missing entry.
  std::vector<double> heights;
  for (const Case& c : {Case{pf::kTicket58, "Riz parfu..."}, Case{pf::kTicket80, "Riz parfumé ..."}, Case{pf::kA4, "Riz parfumé ..."}}) {
    ReadPdf pdf(await(windows_receipt_printer::windowsReceiptPdf(printing_test::sale(), c.format)));
    ASSERT_EQ(pdf.document.status(), QPdfDocument::Status::Ready) << c.format.name;
    EXPECT_EQ(pdf.document.pageCount(), 1);
    const QSizeF page = pdf.document.pagePointSize(0);
    EXPECT_NEAR(page.width(), c.format.widthMm * kPointsPerMm, 0.5) << c.format.name;
    EXPECT_NEAR(page.height(), 297 * kPointsPerMm, 0.5);
    // The dots are part of the search: "Riz parfu..." does not occur in "Riz parfumé ...", so a
    // name cut at the wrong length fails.
    EXPECT_TRUE(pdf.text(0).contains(c.cutName)) << c.format.name << ": " << pdf.text(0).toStdString();
    // The thanks line is centred in the content width, inside the margins.
    const QRectF thanks = pdf.box(0, "Merci de nous avoir choisi !");
    ASSERT_FALSE(thanks.isNull());
    EXPECT_NEAR(thanks.center().x(), page.width() / 2, 2.0) << c.format.name;
    // The text grows with the format's scale (0.28051, 0.38878, 1.01378 points per line unit).
    const double scale = (c.format.widthMm - 2 * c.format.marginMm) * kPointsPerMm / 576;
    // Dividing by the scale turns points back into line units, which makes the three formats
    // comparable.
    heights.push_back(thanks.height() / scale);
  }
  // The same text in line units on every format (the 58 mm layout's size is 1.12 times larger before the refit).
  EXPECT_NEAR(heights[1], heights[2], heights[1] * 0.05);
  // A tolerance of 5% would reject the 1.12 factor of the 58 mm layout, so this one is wider.
  EXPECT_NEAR(heights[0], heights[1], heights[1] * 0.25);
}

TEST(ReceiptPdfTest, LongContentFlowsOntoMorePages) {
  Json sale = printing_test::sale();
  Json lines = Json::array();
  // Names stay within the 12 characters kept at 80 mm, so none is cut. "Article 0" is no part of
  // "Article 10" or "Article 100" and can only match the first line.
  for (int i = 0; i < 150; ++i) lines.push_back({{"name", "Article " + std::to_string(i)}, {"quantity", 1}, {"price", 2}, {"total", 2}});
  sale["lines"] = lines;
  ReadPdf pdf(await(windows_receipt_printer::windowsReceiptPdf(sale, pf::kTicket80)));
  ASSERT_GE(pdf.document.pageCount(), 2);
  EXPECT_TRUE(pdf.text(0).contains("Article 0"));
  EXPECT_TRUE(pdf.text(pdf.document.pageCount() - 1).contains("Merci de nous avoir choisi !"));
  EXPECT_NEAR(pdf.document.pagePointSize(1).width(), 80 * kPointsPerMm, 0.5);
}

TEST(ReceiptPdfTest, LogosAndBrokenDocuments) {
  Json sale = printing_test::sale();
  const QByteArray plain = await(windows_receipt_printer::windowsReceiptPdf(sale, pf::kTicket80));
  sale["receipt_logo"] = test_support::pngBytes().toBase64().toStdString();
  const QByteArray withLogo = await(windows_receipt_printer::windowsReceiptPdf(sale, pf::kTicket80));
  EXPECT_GT(withLogo.size(), plain.size());
  // Searched in the raw bytes of the file, not in the extracted text, which would not show an
  // image.
  EXPECT_TRUE(withLogo.contains("/Subtype /Image"));
  // Valid Base64 that is no image, and text that is no Base64: no logo, no failure.
  for (const char* logo : {"aGVsbG8gd29ybGQ=", "%%% pas du base64"}) {
    sale["receipt_logo"] = logo;
    ReadPdf pdf(await(windows_receipt_printer::windowsReceiptPdf(sale, pf::kTicket80)));
    EXPECT_EQ(pdf.document.status(), QPdfDocument::Status::Ready) << logo;
    EXPECT_FALSE(pdf.data.contains("/Subtype /Image")) << logo;
  }
  Json broken = printing_test::sale();
  broken.erase("lines");
  EXPECT_ANY_THROW(await(windows_receipt_printer::windowsReceiptPdf(broken, pf::kA4)));
}

TEST(ReceiptPdfTest, TitlesAndFileNames) {
  Json closure = printing_test::closure();
  EXPECT_EQ(windows_receipt_printer::previewTitle(closure), "Imprimer · Fermeture");
  EXPECT_EQ(windows_receipt_printer::pdfFileName(closure), "TavrinoShop-fermeture.pdf");
  EXPECT_EQ(windows_receipt_printer::previewTitle(printing_test::sale()), "Imprimer · Fiche #1042");
  Json odd = printing_test::sale();
  // The value is a, slash, b, backslash, c, tab, d; each of the three separators becomes one
  // underscore.
  odd["session"] = "a/b\\c\td";
  EXPECT_EQ(windows_receipt_printer::pdfFileName(odd), "TavrinoShop-a_b_c_d.pdf");
  // A closure prints as a PDF too.
  ReadPdf pdf(await(windows_receipt_printer::windowsReceiptPdf(closure, pf::kTicket58)));
  EXPECT_EQ(pdf.document.status(), QPdfDocument::Status::Ready);
}
