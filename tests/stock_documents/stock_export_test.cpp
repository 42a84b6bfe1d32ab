// The stock export: the rows, the workbook byte for byte, the PDF read back,
// and the export form's state with the file dialog and the print bridge.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <zip.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/core/app_clock.h"
#include "app/printing/print_bridge.h"
#include "app/stock/stock_export.h"
#include "app/stock/stock_export_files.h"
#include "app/ui/windows_stock_actions.h"
#include "tests/printing/read_pdf.h"
#include "tests/support/await.h"
#include "tests/support/screen_kit.h"

using namespace windows_stock_actions;
using test_support::await;

namespace {

// One archive entry as read back. The compression method is kept beside the data so that a test
// can tell a deflated part from a stored one.
struct ZipEntry {
  std::string name;
  int method = -1;
  QByteArray data;
};

// Reads an archive from memory and returns its entries unpacked, in the order of the archive.
// ZIP_CHECKCONS makes libzip compare the local headers with the central directory, so an
// inconsistent file is refused rather than read leniently. When opening fails, the test is marked
// as failed and the list comes back empty; callers check its size before they index it.
std::vector<ZipEntry> unzip(const QByteArray& bytes) {
  std::vector<ZipEntry> out;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It still belongs to bytes, which must therefore
  // live until zip_close.
  zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    // The archive takes over the source only when it opens; after a failure the source is still
    // ours to free.
    zip_source_free(source);
    ADD_FAILURE() << "not a zip archive: " << zip_error_strerror(&error);
    return out;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    ZipEntry entry{st.name, st.comp_method, QByteArray()};
    // st.size is the unpacked size, and zip_fread unpacks while it reads, so the buffer is made
    // that large beforehand.
    entry.data.resize(static_cast<qsizetype>(st.size));
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, entry.data.data(), st.size);
    zip_fclose(file);
    out.push_back(std::move(entry));
  }
  zip_close(archive);
  return out;
}

// Gives an empty array both for a missing file and for an empty one, so a comparison with expected
// content fails in either case.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE leaves only this helper when the file can't be opened; the calling test goes on with
// a failure recorded. The QFile destructor flushes and closes.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Builds a tracked article in the category "Riz", then lays extra over it. update() replaces or
// adds keys but never removes one: {"category", nullptr} leaves a null category, and a product
// without the key needs an erase() afterwards.
Json product(int id, Json extra = Json::object()) {
  Json p = {{"id", id},          {"name", "Article " + std::to_string(id)}, {"code", "C" + std::to_string(id)},
            {"category", "Riz"}, {"quantity", 4},                          {"tracked", true},
            {"price", 125.5},    {"usd", 1.0}};
  p.update(extra);
  return p;
}

}  // namespace

TEST(StockXlsx, WritesTheFivePartsInOrderDeflatedAndByteExact) {
  // Three rows for three cases: plain text, text that needs escaping, and an empty row. The empty
  // one must still come out as row 3 with no cells, because the blank lines between groups rely on
  // it.
  const StockRows rows = {{"Article", "Stock"}, {"Riz \"A\" & <b>", "3"}, {}};
  const std::vector<ZipEntry> entries = unzip(stockXlsx(rows));
  // The loop below indexes five entries, so a wrong count has to end the test here.
  ASSERT_EQ(entries.size(), 5u);
  const char* names[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                         "xl/worksheets/sheet1.xml"};
  const char* texts[] = {
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>",
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
      "name=\"Stock\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/></Relationships>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Article</t></is></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Stock</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Riz &quot;A&quot; &amp; "
      "&lt;b&gt;</t></is></c><c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">3</t></is></c></row>"
      "<row r=\"3\"/></sheetData></worksheet>"};
  // The texts are compared after unpacking, while the method is checked by itself; a stored part
  // with the right text would fail.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << names[i];
    EXPECT_EQ(entries[i].data.toStdString(), std::string(texts[i])) << names[i];
  }
}

// Indexes start at 0 and the letters have no zero digit, so after "Z" comes "AA" and not "BA". One
// letter covers 0 to 25, two letters cover the next 26 * 26 = 676 up to 701, and 702 is the first
// with three.
TEST(StockXlsx, ColumnLettersAreBijectiveBase26) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "A"}, {1, "B"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [index, letters] : cases) EXPECT_EQ(columnLetters(index), QString(letters)) << index;
}

// Of the control characters, XML 1.0 allows only tab, line feed and carriage return, and it also
// excludes U+FFFE, U+FFFF and lone surrogates. One such character in an article name would make
// the whole sheet unreadable, so escapeCell drops it and keeps the text around it. The apostrophe
// stays as it is.
TEST(StockXlsx, EscapingKeepsTextAndDropsWhatXmlCannotHold) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"a&b<c>\"d\"'e", "a&amp;b&lt;c&gt;&quot;d&quot;'e"},
      {QString("x") + QChar(1) + "y" + QChar(0x1F) + QChar(0x0B) + QChar(0x0C), "xy"},
      {"tab\there\nline\rret", "tab\there\nline\rret"},
      {QString("Caf") + QChar(0xE9) + QChar(0xFFFE) + QChar(0xFFFF), QString("Caf") + QChar(0xE9)},
      // An unpaired surrogate goes; a pair (an emoji) stays.
      {QString("a") + QChar(0xD800) + "b" + QChar(0xDC00), "ab"},
      {QString::fromUtf8("ok 🍚"), QString::fromUtf8("ok 🍚")},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escapeCell(text), escaped) << text.toStdString();
  // The sheet part stays well-formed UTF-8 with such a name.
  const QByteArray sheet = stockSheetXml({{QString("R") + QChar(0xD800) + QChar(0xFFFF)}});
  // Both bad characters are gone and the R before them is kept, with the cell still in place.
  EXPECT_TRUE(sheet.contains("<t xml:space=\"preserve\">R</t>"));
}

// The text depends on the JSON type as well as the value: the integer 3 gives "3" and the double
// 3.0 gives "3.0". Null and a missing key both give an empty cell. An untracked article shows
// "Sans suivi" whatever its quantity, here 3.
TEST(StockExportRows, CellTextsFollowTheValueKinds) {
  const Json p = {{"name", "Riz"}, {"quantity", 3}, {"tracked", false}, {"price", 2.5}, {"usd", 3.0},
                  {"limit", 3},    {"details", true}, {"location", nullptr}};
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"name", "Riz"},  {"quantity", "Sans suivi"}, {"price", "2.5"}, {"usd", "3.0"},
      {"limit", "3"},   {"details", "true"},        {"location", ""}, {"code", ""}};
  for (const auto& [key, text] : cases) EXPECT_EQ(cellText(p, key), QString(text)) << key;
  Json tracked = p;
  tracked["tracked"] = true;
  EXPECT_EQ(cellText(tracked, "quantity"), "3");
  EXPECT_EQ(cellText(Json{{"price", 0.1}}, "price"), "0.1");
  // A large double is written out in full, without an exponent, unlike the usual shortest JSON
  // form.
  EXPECT_EQ(cellText(Json{{"price", 1e21}}, "price"), "1000000000000000000000.0");
}

// Covers the order of the groups and the rows made from them. A missing category and an empty one
// are two separate groups, both ahead of the named ones. Between these two, the group whose
// product is listed first comes first, here article 4 before article 6; the PDF test below lists
// them the other way round.
TEST(StockExportRows, GroupsSortByUtf16AndGatherTheProductsWithoutCategory) {
  const Json products = Json::array({product(1, {{"category", "riz"}}), product(2, {{"category", "Zèbre"}}),
                                     product(3, {{"category", "Riz"}}), product(4, Json::object()),
                                     product(5, {{"category", "Épices"}}), product(6, {{"category", ""}})});
  // product() fills in "Riz" by default, so the key is erased from a copy. The untouched list
  // serves the ungrouped case at the end.
  Json noCategory = products;
  noCategory[3].erase("category");
  const std::vector<StockGroup> groups = exportGroups(noCategory, true);
  std::vector<QString> names;
  for (const StockGroup& g : groups) names.push_back(g.name);
  // Upper case before lower case, accented letters after every plain one.
  EXPECT_EQ(names, (std::vector<QString>{"Sans catégorie", "", "Riz", "Zèbre", "riz", "Épices"}));

  // Each group gives a title row, a header row, its products and a blank row. With one product in
  // each of the six groups that makes 6 * 4 = 24 rows.
  const StockRows rows = sheetRows({"name", "category"}, groups, true);
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[0], StockRow({"Catégorie : Sans catégorie"}));
  EXPECT_EQ(rows[1], StockRow({"Article", "Catégorie"}));
  // The group title names the missing category, but the cell of the product itself stays empty.
  EXPECT_EQ(rows[2], StockRow({"Article 4", ""}));
  EXPECT_TRUE(rows[3].isEmpty());
  EXPECT_EQ(rows[4], StockRow({"Catégorie : "}));
  EXPECT_EQ(rows.size(), 6u * 4u);

  // Without grouping there is one header and no title or blank row: 1 + 6 = 7 rows, in the order
  // of the catalogue.
  const StockRows flat = sheetRows({"name"}, exportGroups(products, false), false);
  ASSERT_EQ(flat.size(), 7u);
  EXPECT_EQ(flat[0], StockRow({"Article"}));
  EXPECT_EQ(flat[1], StockRow({"Article 1"}));
  EXPECT_EQ(flat[6], StockRow({"Article 6"}));
}

TEST(StockExportPdf, PortraitToSixColumnsLandscapeFromSevenAPagePerGroupAndTheHeaderRepeated) {
  const QStringList six = {"name", "code", "category", "quantity", "price", "usd"};
  Json many = Json::array();
  // Ninety rows are more than one portrait page holds, which the repeated header needs.
  for (int id = 1; id <= 90; ++id) many.push_back(product(id));
  printing_test::ReadPdf portrait(renderStockPdf("Boutique", six, exportGroups(many, false)));
  ASSERT_GE(portrait.document.pageCount(), 2);
  // A4 in points: 210 mm / 25.4 * 72 = 595.3 and 297 mm gives 841.9. The tolerance of 1 leaves
  // room for rounding.
  EXPECT_NEAR(portrait.document.pagePointSize(0).width(), 595.3, 1);
  EXPECT_NEAR(portrait.document.pagePointSize(0).height(), 841.9, 1);
  EXPECT_TRUE(portrait.text(0).contains("Boutique - Stock et articles"));
  EXPECT_TRUE(portrait.text(0).contains("Article 1"));
  // The header comes again; the title does not.
  EXPECT_TRUE(portrait.text(1).contains("Prix USD"));
  EXPECT_FALSE(portrait.text(1).contains("Stock et articles"));
  // The table spans the width between the 2 cm margins.
  const QRectF first = portrait.box(0, "Article 1");
  // 2 cm is 2 / 2.54 * 72 = 56.69 points, and the text is expected 5 points inside the edge of the
  // table.
  EXPECT_NEAR(first.left(), 56.69 + 5, 2);

  QStringList seven = six;
  // The seventh column is what turns the page: the width expected below is the portrait height.
  seven << "location";
  // Three products in three groups, hence three pages. A null category counts as missing, while
  // the empty string is a group of its own.
  const Json grouped = Json::array({product(1, {{"category", "Riz"}}), product(2, {{"category", ""}}),
                                    product(3, Json{{"category", nullptr}})});
  printing_test::ReadPdf landscape(renderStockPdf("Boutique", seven, exportGroups(grouped, true)));
  ASSERT_EQ(landscape.document.pageCount(), 3);
  for (int page = 0; page < 3; ++page) {
    EXPECT_NEAR(landscape.document.pagePointSize(page).width(), 841.9, 1);
    EXPECT_TRUE(landscape.text(page).contains("Boutique - Stock et articles")) << page;
    EXPECT_TRUE(landscape.text(page).contains("Emplacement")) << page;
  }
  // The empty category first, with no group line; then "Sans catégorie".
  EXPECT_TRUE(landscape.text(0).contains("Article 2"));
  EXPECT_FALSE(landscape.text(0).contains("Sans catégorie"));
  EXPECT_TRUE(landscape.text(1).contains("Sans catégorie"));
  EXPECT_TRUE(landscape.text(1).contains("Article 3"));
  EXPECT_TRUE(landscape.text(2).contains("Article 1"));
}

// Runs the export form's state without a window. The file dialog and the print bridge are
// process-wide hooks, so the constructor swaps in recorders and the destructor puts the former
// ones back; otherwise later tests in the same process would call into a destroyed fixture.
class StockExportStateTest : public ::testing::Test {
 protected:
  StockExportStateTest() {
    previousDialog = setFileDialog([this](const FileDialogRequest& request, QWidget*) -> std::optional<QString> {
      requests.push_back(request);
      if (dialogFails) throw FileDialogFailure(kUnavailable);
      return chosen;
    });
    // The whole bridge is copied first, then only printWithDialog is replaced, so its other
    // members keep working.
    previousBridge = print_bridge::bridge();
    // Finishes at once without suspending, having recorded the bytes and the job name.
    print_bridge::bridge().printWithDialog = [this](QWidget*, QByteArray pdf, QString name,
                                                    page_formats::PageFormat) -> QCoro::Task<void> {
      printed.emplace_back(pdf, name);
      co_return;
    };
  }
  ~StockExportStateTest() override {
    setFileDialog(previousDialog);
    print_bridge::bridge() = previousBridge;
    // One test sets the clock; resetting it here covers that test even when an assertion ends it
    // early.
    app_clock::reset();
  }

  // The callback writes into this fixture, so a state must not outlive the test that made it.
  std::unique_ptr<StockExportState> make(const QString& mode) {
    auto state = std::make_unique<StockExportState>(api, mode, products);
    state->finish = [this](bool changed) { finished.push_back(changed); };
    return state;
  }

  BusinessApi api{WorkspaceApi::create(), test_support::companyNamed("Boutique")};
  // Product 2 is untracked so that "Sans suivi" can be looked for in the printed PDF.
  std::shared_ptr<const Json> products = std::make_shared<const Json>(
      Json::array({product(1), product(2, {{"tracked", false}}), product(3, {{"category", "Huile"}})}));
  QTemporaryDir folder;
  // Left empty, this is what the dialog returns when the user cancels.
  std::optional<QString> chosen;
  bool dialogFails = false;
  std::vector<FileDialogRequest> requests;
  std::vector<std::pair<QByteArray, QString>> printed;
  std::vector<bool> finished;
  FileDialog previousDialog;
  print_bridge::Bridge previousBridge;
};

TEST_F(StockExportStateTest, WithoutAColumnItSaysSoAndNeverGoesBusy) {
  auto state = make("export");
  for (const auto& c : exportColumns()) state->setColumn(c.key, false);
  bool wentBusy = false;
  // busy could rise and fall again within exportList, so it is sampled at each changed signal and
  // not just at the end.
  QObject::connect(state.get(), &StockExportState::changed, [&] { wentBusy |= state->busy(); });
  await(state->exportList());
  EXPECT_EQ(state->error().value_or(""), "Choisissez au moins une colonne.");
  EXPECT_FALSE(wentBusy);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(finished.empty());
}

TEST_F(StockExportStateTest, TheWorkbookReplacesAnExistingFileWholeAndClosesTheDialog) {
  // The workbook is built twice, by the state and again in the check, and compared byte for byte;
  // a fixed clock keeps the time from making a difference.
  app_clock::set(QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC));
  const QString path = folder.filePath("stock.xlsx");
  // The former file is far longer than the new workbook. If it were overwritten in place without
  // being cut, a tail of z would remain and the comparison below would fail.
  writeFile(path, QByteArray(200000, 'z'));
  chosen = path;
  auto state = make("export");
  state->setColumn("location", true);
  state->setColumn("code", false);
  await(state->exportList());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].filter, "Classeur Excel|*.xlsx");
  EXPECT_EQ(requests[0].name, "stock.xlsx");
  EXPECT_TRUE(requests[0].save);
  // The default columns with code taken out and location added.
  const QStringList keys = {"name", "category", "quantity", "price", "usd", "location"};
  EXPECT_EQ(readFile(path), stockXlsx(tableFor(keys, *products)));
  EXPECT_EQ(finished, std::vector<bool>{false});
  EXPECT_FALSE(state->busy());
}

// Cancelling is not an error: the form finishes with false, just as after a finished export, and
// shows no message.
TEST_F(StockExportStateTest, CancellingTheSaveDialogClosesWithNothingWritten) {
  for (const char* mode : {"export", "pdf"}) {
    finished.clear();
    auto state = make(mode);
    await(state->exportList());
    EXPECT_EQ(finished, std::vector<bool>{false}) << mode;
    EXPECT_FALSE(state->error()) << mode;
  }
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

TEST_F(StockExportStateTest, FailuresStayOpenWithTheChoicesAndTheMessage) {
  auto state = make("export");
  state->setGrouping(true);
  // The folder "missing" does not exist and the export does not create it, so the write fails
  // after the dialog has returned a path.
  chosen = folder.filePath("missing/stock.xlsx");
  await(state->exportList());
  EXPECT_TRUE(state->error().value_or("").contains("Impossible d’écrire"));
  EXPECT_TRUE(state->grouping);
  EXPECT_FALSE(state->busy());
  EXPECT_TRUE(finished.empty());

  // Now the dialog itself throws; its text takes the place of the earlier message and the form
  // stays open.
  dialogFails = true;
  await(state->exportList());
  EXPECT_EQ(state->error().value_or(""), kUnavailable);
  EXPECT_TRUE(finished.empty());
}

TEST_F(StockExportStateTest, PdfModeStartsOnPdfAndSwitchesToTheWorkbook) {
  // The path has no extension, which shows that the content follows the chosen format and not the
  // file name. The second export replaces the PDF at the same path with a workbook of five parts.
  const QString path = folder.filePath("out");
  chosen = path;
  auto state = make("pdf");
  EXPECT_EQ(state->format, "pdf");
  await(state->exportList());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].filter, "PDF|*.pdf");
  EXPECT_EQ(requests[0].name, "stock.pdf");
  EXPECT_TRUE(readFile(path).startsWith("%PDF"));

  auto again = make("pdf");
  again->setFormat("xlsx");
  await(again->exportList());
  EXPECT_EQ(requests.back().name, "stock.xlsx");
  EXPECT_EQ(unzip(readFile(path)).size(), 5u);
}

TEST_F(StockExportStateTest, PrintSendsThePdfToTheBridgeAsTheJobStock) {
  auto state = make("print");
  await(state->exportList());
  EXPECT_TRUE(requests.empty());
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].second, "Stock");
  printing_test::ReadPdf pdf(printed[0].first);
  EXPECT_TRUE(pdf.text(0).contains("Sans suivi"));
  EXPECT_EQ(finished, std::vector<bool>{false});

  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
  // exception is thus stored in the task and comes out when the task is awaited.
  print_bridge::bridge().printWithDialog = [](QWidget*, QByteArray, QString,
                                              page_formats::PageFormat) -> QCoro::Task<void> {
    throw std::runtime_error("Imprimante indisponible");
    co_return;
  };
  auto failing = make("print");
  await(failing->exportList());
  EXPECT_EQ(failing->error().value_or(""), "Imprimante indisponible");
  // Still the one entry from the print that worked: a failed print does not close the form.
  EXPECT_EQ(finished.size(), 1u);
}

TEST(StockFiles, AFailedWriteLeavesTheFormerFileByteForByte) {
  QTemporaryDir folder;
  const QString path = folder.filePath("stock.xlsx");
  const QByteArray former = "former export, kept whole";
  writeFile(path, former);
  // Writes past 4 KiB fail (EFBIG) in the middle of the new content.
  std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again. SIGXFSZ
  // is ignored because its default action would kill the whole test program instead of letting the
  // write return an error.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(stock_files::writeAtomically(path, QByteArray(100000, 'n')), std::runtime_error);
  // Put back before anything else is written, as the limit holds for the whole process.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(readFile(path), former);
  // Hidden entries are listed too, so a leftover temporary file with a leading dot would be found.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"stock.xlsx"});
}

TEST(StockFiles, FilesAre0600AndFolders0700UnderUmask000) {
  QTemporaryDir folder;
  // With no mask, the modes seen below are exactly those the code asks for. Under a mask of 077, a
  // file created with 0666 would look private by chance.
  const mode_t previous = ::umask(0);
  // Both levels are created by this one call, and the outer folder must be as private as the inner
  // one.
  stock_files::makePrivateFolders(folder.filePath("a/b"));
  stock_files::writeAtomically(folder.filePath("a/b/file"), "x");
  ::umask(previous);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("a")).constData(), &st), 0);
  // The mask 0777 leaves out the file type bits, which st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("a/b")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("a/b/file")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
