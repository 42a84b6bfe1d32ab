// The A4 detail print: the fonts folder's rule, the pages read back through
// Qt PDF, and the hand-off to the print dialog.
#include <optional>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>

#include "app/printing/detail_fonts.h"
#include "app/printing/print_bridge.h"
#include "app/printing/windows_closure_details_print.h"
#include "tests/printing/read_pdf.h"
#include "tests/support/await.h"

using test_support::await;
namespace print = windows_closure_details_print;

namespace {

using printing_test::ReadPdf;

// Sets or clears an environment variable for one test.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so callers pass a literal. An unset variable is
  // remembered as nullopt, apart from one set to an empty value, so the destructor can put back
  // either state.
  ScopedEnv(const char* name, std::optional<QByteArray> value)
      : name_(name), saved_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
    value ? qputenv(name, *value) : qunsetenv(name);
  }
  // Runs also when an ASSERT leaves the test early, so later tests find the old environment.
  ~ScopedEnv() { saved_ ? qputenv(name_, *saved_) : qunsetenv(name_); }

 private:
  const char* name_;
  std::optional<QByteArray> saved_;
};

// Cells are named by zero-based row and column: section("Riz", 2, 10) runs from c0-0 to c1-9. An
// empty product also leaves the subtotal line empty.
ClosurePrintSection section(const QString& product, int rows, int columns) {
  ClosurePrintSection s;
  s.productTitle = product;
  s.subtotalLine = product.isEmpty() ? QString() : "S.Total : 10.00 HTG / US 0.00";
  for (int r = 0; r < rows; ++r) {
    QStringList cells;
    for (int c = 0; c < columns; ++c) cells << QString("c%1-%2").arg(r).arg(c);
    s.rows.push_back(cells);
  }
  return s;
}

// Zero-based as well: the last of ten headings is "Colonne 9", which the page checks look for to
// see that the heading row is complete.
QStringList headings(int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) out << QString("Colonne %1").arg(i);
  return out;
}

}  // namespace

TEST(DetailFonts, TheFolderComesFromWindirElseTheUsualPlace) {
  {
    ScopedEnv unset("WINDIR", std::nullopt);
    // The fallback keeps its backslash and takes "/Fonts" after it, so the mixed separators are
    // expected.
    EXPECT_EQ(detail_fonts::fontsFolder(), "C:\\Windows/Fonts");
  }
  ScopedEnv set("WINDIR", QByteArray("/srv/win"));
  EXPECT_EQ(detail_fonts::fontsFolder(), "/srv/win/Fonts");
}

TEST(DetailFonts, BothFilesOrNone) {
  QTemporaryDir windir;
  ASSERT_TRUE(QDir(windir.path()).mkpath("Fonts"));
  const QString fonts = windir.path() + "/Fonts";
  ScopedEnv set("WINDIR", windir.path().toUtf8());
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile file(fonts + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  // The folder exists but is still empty. Each face is then tried alone before the pair, which
  // catches a result built from one face only.
  EXPECT_FALSE(detail_fonts::systemFonts());
  write(detail_fonts::kRegularFile, "regular");
  EXPECT_FALSE(detail_fonts::systemFonts()) << "the regular face alone";
  // With the regular file left in place, writing the bold one would complete the pair and the bold
  // face would not be tried alone.
  QFile::remove(fonts + "/" + detail_fonts::kRegularFile);
  write(detail_fonts::kBoldFile, "bold");
  EXPECT_FALSE(detail_fonts::systemFonts()) << "the bold face alone";
  write(detail_fonts::kRegularFile, "regular");
  const auto pair = detail_fonts::systemFonts();
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->regular, "regular");
  EXPECT_EQ(pair->bold, "bold");
}

TEST(ClosureDetailsPdf, OrientationFollowsTheHeadingCount) {
  // Five and six stand on either side of the switch to landscape. The sizes are A4 in points: 210
  // mm / 25.4 × 72 = 595.28, and 297 mm gives 841.89.
  for (int count : {5, 6, 10}) {
    ReadPdf pdf(await(print::closureDetailsPdf("Boutique", headings(count), "2026-12-19 — 2026-12-19",
                                               {section("", 3, count)}, "Dépenses", "Total : 1.00 HTG / US 0.00")));
    ASSERT_EQ(pdf.document.status(), QPdfDocument::Status::Ready) << count;
    const QSizeF page = pdf.document.pagePointSize(0);
    const bool landscape = count >= 6;
    EXPECT_NEAR(page.width(), landscape ? 841.89 : 595.28, 0.5) << count;
    EXPECT_NEAR(page.height(), landscape ? 595.28 : 841.89, 0.5) << count;
  }
}

TEST(ClosureDetailsPdf, EveryPageCarriesTheHeaderAndItsNumber) {
  // Enough rows for several pages, in groups with their subtotals.
  std::vector<ClosurePrintSection> sections;
  for (int g = 0; g < 4; ++g) sections.push_back(section(QString("Produit %1").arg(g), 40, 10));
  // A cell too long for its column wraps instead of being cut.
  sections[0].rows[0][9] = QString("note ").repeated(80) + "fin-de-note";
  ReadPdf pdf(await(print::closureDetailsPdf("Boutique Démo", headings(10), "2026-12-19 08:00:00 — 2026-12-19 18:00:00",
                                             sections, "Transactions", "Total : 99.00 HTG / US 1.00")));
  ASSERT_EQ(pdf.document.status(), QPdfDocument::Status::Ready);
  const int pages = pdf.document.pageCount();
  ASSERT_GE(pages, 3);
  for (int p = 0; p < pages; ++p) {
    const QString text = pdf.text(p);
    EXPECT_TRUE(text.contains("Boutique Démo")) << p;
    EXPECT_TRUE(text.contains("Transactions")) << p;
    EXPECT_TRUE(text.contains("2026-12-19 08:00:00 — 2026-12-19 18:00:00")) << p;
    // The page count must be known when the first page is numbered: of three pages, p = 0 reads "1
    // / 3".
    EXPECT_TRUE(text.contains(QString("%1 / %2").arg(p + 1).arg(pages))) << p << ": " << text.toStdString();
    // A table that goes on over a page starts again under its headings.
    EXPECT_TRUE(text.contains("Colonne 9")) << p;
  }
  QString all;
  for (int p = 0; p < pages; ++p) all += pdf.text(p);
  for (int g = 0; g < 4; ++g) EXPECT_TRUE(all.contains(QString("Produit %1").arg(g)));
  // An exact count: one subtotal for each of the four groups, not repeated when a group runs on to
  // another page.
  EXPECT_EQ(all.count("S.Total : 10.00 HTG / US 0.00"), 4);
  // The marker follows 80 × 5 = 400 characters in the same cell, so finding it shows that the
  // wrapped text was printed to its end.
  EXPECT_TRUE(all.contains("fin-de-note"));
  EXPECT_TRUE(all.contains("c39-9"));
  EXPECT_TRUE(pdf.text(pages - 1).contains("Total : 99.00 HTG / US 1.00"));
}

TEST(ClosureDetailsPdf, AnEmptyListStillPrintsItsHeadingsAndTotal) {
  ReadPdf pdf(await(print::closureDetailsPdf("", headings(5), " — ", {section("", 0, 5)}, "Dépôts",
                                             "Total : 0.00 HTG / US 0.00")));
  ASSERT_EQ(pdf.document.pageCount(), 1);
  EXPECT_TRUE(pdf.text(0).contains("Colonne 4"));
  EXPECT_TRUE(pdf.text(0).contains("Total : 0.00 HTG / US 0.00"));
  EXPECT_TRUE(pdf.text(0).contains("1 / 1"));
}

TEST(ClosureDetailsPdf, PrintingHandsTheSamePagesToTheDialogUnderASafeName) {
  // The bridge is shared by the whole process, so it is copied here and put back on the last line;
  // later prints would otherwise reach the fake dialogs.
  print_bridge::Bridge saved = print_bridge::bridge();
  struct Handed {
    QByteArray pdf;
    QString name;
    std::string format;
  };
  std::vector<Handed> handed;
  print_bridge::bridge().printWithDialog = [&](QWidget*, QByteArray pdf, QString name,
                                               page_formats::PageFormat format) -> QCoro::Task<void> {
    handed.push_back({pdf, name, format.name});
    co_return;
  };
  await(print::printClosureDetails(nullptr, "Boutique", headings(10), "a — b", {section("Riz", 2, 10)},
                                   "Riz 5/10\tkg", "Total : 2.00 HTG / US 0.00"));
  ASSERT_EQ(handed.size(), 1u);
  // The slash and the tab each become an underscore in the name: "Riz 5/10\tkg" gives "Riz
  // 5_10_kg". The title printed on the page keeps its slash, as checked below.
  EXPECT_EQ(handed[0].name, "Riz 5_10_kg");
  EXPECT_EQ(handed[0].format, "A4");
  ReadPdf pdf(handed[0].pdf);
  ASSERT_EQ(pdf.document.status(), QPdfDocument::Status::Ready);
  EXPECT_GT(pdf.document.pagePointSize(0).width(), pdf.document.pagePointSize(0).height());
  EXPECT_TRUE(pdf.text(0).contains("Riz 5/10"));

  // A failing dialog fails the print.
  print_bridge::bridge().printWithDialog = [](QWidget*, QByteArray, QString, page_formats::PageFormat) -> QCoro::Task<void> {
    // The co_return after the throw makes this lambda a coroutine: the exception is stored in the
    // task and comes out when the task is awaited, not at the call.
    throw std::runtime_error("aucune imprimante");
    co_return;
  };
  EXPECT_THROW(await(print::printClosureDetails(nullptr, "B", headings(5), "a — b", {section("", 1, 5)}, "T", "Total")),
               std::runtime_error);
  print_bridge::bridge() = saved;
}

TEST(ClosureDetailsPdf, TheWindowsFontsAreUsedWhenBothAreThere) {
  // The DejaVu pair stands in for the Windows files in a fake folder: the
  // standard fonts would be Liberation Sans.
  const QString regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const QString bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  if (!QFile::exists(regular) || !QFile::exists(bold)) GTEST_SKIP() << "fonts-dejavu-core missing";
  QTemporaryDir windir;
  ASSERT_TRUE(QDir(windir.path()).mkpath("Fonts"));
  ASSERT_TRUE(QFile::copy(regular, windir.path() + "/Fonts/" + detail_fonts::kRegularFile));
  ASSERT_TRUE(QFile::copy(bold, windir.path() + "/Fonts/" + detail_fonts::kBoldFile));
  // The folder is found through WINDIR when the PDF is made, so both faces must be in place and
  // the variable set before closureDetailsPdf runs.
  ScopedEnv set("WINDIR", windir.path().toUtf8());
  const QByteArray bytes = await(print::closureDetailsPdf("Boutique", headings(5), "a — b", {section("", 2, 5)},
                                                          "Dépenses", "Total : 1.00 HTG / US 0.00"));
  ReadPdf pdf(bytes);
  ASSERT_EQ(pdf.document.status(), QPdfDocument::Status::Ready);
  EXPECT_TRUE(pdf.text(0).contains("Boutique"));
  // The extracted page text does not tell which face drew it, so the font names are looked for in
  // the raw PDF bytes.
  EXPECT_TRUE(bytes.contains("DejaVuSans")) << "the folder's faces are embedded";
  EXPECT_FALSE(bytes.contains("LiberationSans"));
}

TEST(ClosureDetailsBase, ExpensesAddTheirDollarsAtTheirRate) {
  const Json expense = {{"base", 100}, {"usd", 10}, {"rate", 130}};
  // 100 + 10 × 130 = 1400. The same record read as a deposit stays at 100, its dollars left out.
  EXPECT_DOUBLE_EQ(print::closureDetailsBase("expenses", expense), 1400);
  EXPECT_DOUBLE_EQ(print::closureDetailsBase("deposits", expense), 100);
  // An amount may come as text, and absent ones count as zero.
  EXPECT_DOUBLE_EQ(print::closureDetailsBase("transactions", {{"base", "12.5"}}), 12.5);
  EXPECT_DOUBLE_EQ(print::closureDetailsBase("expenses", Json::object()), 0);
}
