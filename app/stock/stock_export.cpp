/*
 * Turns the product list into a workbook or a PDF and saves or prints it. StockExportState holds
 * the choices; its exportList splits the products with exportGroups, then either lays them out
 * with sheetRows for stockXlsx or hands the groups to stockPdf, which draws them on a worker
 * thread. Both outputs take their cell texts from tableFor and cellText, so a value reads the same
 * in each. Failures travel as exceptions up to exportList, which turns them into the error text,
 * and busy_ holds off new choices and a second export while one runs.
 */
#include "app/stock/stock_export.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>

#include <zip.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include "app/core/app_clock.h"
#include "app/printing/page_formats.h"
#include "app/printing/print_bridge.h"
#include "app/stock/stock_export_files.h"
#include "app/ui/windows_stock_actions.h"

namespace windows_stock_actions {

const std::vector<ExportColumn>& exportColumns() {
  static const std::vector<ExportColumn> columns = {
      {"name", "Article"},         {"code", "Code"},         {"category", "Catégorie"}, {"quantity", "Stock"},
      {"price", "Prix"},           {"usd", "Prix USD"},      {"location", "Emplacement"},
      {"expiration", "Expiration"}, {"limit", "Seuil"},       {"details", "Détails"}};
  return columns;
}

namespace {

QString titleOf(const QString& key) {
  for (const ExportColumn& c : exportColumns())
    if (key == QLatin1String(c.key)) return QString::fromUtf8(c.title);
  return key;
}

QString realText(double value) {
  char digits[64];
  // The shortest digits that read back as the same value, never in exponent form.
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  // The buffer cannot hold a value such as 1e300 in fixed form, which needs 301 digits. 17
  // significant digits still read back as the same value.
  if (error != std::errc()) return QString::number(value, 'g', 17);
  std::string text(digits, end);
  // 12 becomes "12.0" while 12.5 stays as it is, so a real is told apart from an integer, which
  // plainText writes without a decimal.
  if (text.find('.') == std::string::npos) text += ".0";
  return QString::fromStdString(text);
}

QString plainText(const Json& value) {
  if (value.is_null()) return QString();
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.is_number_integer()) return QString::fromStdString(value.dump());
  if (value.is_number_float()) return realText(value.get<double>());
  return QString::fromStdString(value.dump());
}

QString categoryText(const Json& product) {
  auto found = product.find("category");
  return found == product.end() ? QString() : plainText(*found);
}

// categoryText gives an empty text both for a missing category and for an empty one. This check
// tells them apart, so that a missing or null one goes under "Sans catégorie".
bool hasCategory(const Json& product) {
  auto found = product.find("category");
  return found != product.end() && !found->is_null();
}

}  // namespace

QString cellText(const Json& product, const QString& key) {
  if (!product.is_object()) return QString();
  const std::string k = key.toStdString();
  if (k == "quantity") {
    // Only a boolean false hides the quantity; a product without the field, or with another type
    // in it, shows its quantity as usual.
    auto tracked = product.find("tracked");
    if (tracked != product.end() && tracked->is_boolean() && !tracked->get<bool>()) return QStringLiteral("Sans suivi");
  }
  auto found = product.find(k);
  return found == product.end() ? QString() : plainText(*found);
}

StockRows tableFor(const QStringList& keys, const Json& products) {
  StockRows rows;
  rows.reserve(products.size() + 1);
  StockRow header;
  for (const QString& key : keys) header << titleOf(key);
  // The header row is there even without products; renderStockPdf relies on it when it takes the
  // first row away.
  rows.push_back(std::move(header));
  for (const Json& product : products) {
    StockRow row;
    row.reserve(keys.size());
    for (const QString& key : keys) row << cellText(product, key);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<StockGroup> exportGroups(const Json& products, bool grouping) {
  std::vector<StockGroup> groups;
  if (!grouping) {
    // One group is returned even when there is nothing to list, so the PDF still gets its title
    // and header.
    groups.push_back({QString(), products.is_array() ? products : Json::array()});
    return groups;
  }
  if (!products.is_array()) return groups;
  std::vector<std::pair<QString, const Json*>> sorted;
  sorted.reserve(products.size());
  for (const Json& p : products) sorted.emplace_back(categoryText(p), &p);
  // QString orders by UTF-16 code units.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Holds each name's index in groups, since a pointer would be lost when the vector grows.
  // Categories B, none, A, B give the groups "Sans catégorie", A and B, the last with its two
  // products in list order: a missing category sorts as empty text and so comes first.
  std::map<QString, std::size_t> at;
  for (const auto& [category, product] : sorted) {
    const QString name = hasCategory(*product) ? category : QStringLiteral("Sans catégorie");
    auto found = at.find(name);
    if (found == at.end()) {
      found = at.emplace(name, groups.size()).first;
      groups.push_back({name, Json::array()});
    }
    groups[found->second].products.push_back(*product);
  }
  return groups;
}

StockRows sheetRows(const QStringList& keys, const std::vector<StockGroup>& groups, bool grouping) {
  if (!grouping) return tableFor(keys, groups.empty() ? Json::array() : groups.front().products);
  StockRows rows;
  for (const StockGroup& group : groups) {
    // With groups of 3 and 1 products the sheet has 6 + 4 = 10 rows, as title, header and empty
    // row come with each group.
    rows.push_back({QStringLiteral("Catégorie : ") + group.name});
    StockRows table = tableFor(keys, group.products);
    for (StockRow& row : table) rows.push_back(std::move(row));
    rows.emplace_back();
  }
  return rows;
}

QString columnLetters(int index) {
  QString letters;
  // No letter stands for zero, hence the - 1 at each step. For 701, 701 % 26 = 25 gives Z, 701 /
  // 26 - 1 = 25 gives Z again, then 25 / 26 - 1 = -1 ends the loop with "ZZ".
  for (int j = index; j >= 0; j = j / 26 - 1) letters.prepend(QChar('A' + j % 26));
  return letters;
}

QString escapeCell(const QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c)) {
      // The pair is copied whole and the index moved past its second half, so a low surrogate met
      // further down is one without a partner.
      if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
        out += text.at(i);
        out += text.at(++i);
      }
      continue;
    }
    if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) continue;
    // One such character would make the whole worksheet malformed XML, so it is removed rather
    // than escaped.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    switch (c) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      default: out += QChar(c);
    }
  }
  return out;
}

// Each text is written into its cell as an inline string, so no shared string part is needed, and
// numbers too are stored as text. Row numbers start at 1 and columns at A: the second cell of the
// first row is B1. The reserved size is only an estimate.
QByteArray stockSheetXml(const StockRows& rows) {
  QByteArray xml;
  xml.reserve(static_cast<qsizetype>(rows.size()) * 400 + 256);
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  std::vector<QByteArray> letters;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const QByteArray number = QByteArray::number(static_cast<qulonglong>(r + 1));
    const StockRow& row = rows[r];
    // An empty row still uses up its number, so the rows after it keep their place.
    if (row.isEmpty()) {
      xml += "<row r=\"" + number + "\"/>";
      continue;
    }
    xml += "<row r=\"" + number + "\">";
    for (qsizetype c = 0; c < row.size(); ++c) {
      while (static_cast<qsizetype>(letters.size()) <= c)
        letters.push_back(columnLetters(static_cast<int>(letters.size())).toLatin1());
      xml += "<c r=\"";
      xml += letters[static_cast<std::size_t>(c)];
      xml += number;
      xml += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
      xml += escapeCell(row[c]).toUtf8();
      xml += "</t></is></c>";
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return xml;
}

namespace {

// The part names here carry a leading slash but must otherwise match the entry names in stockXlsx.
const char* const kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";
const char* const kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The r:id must equal the Id in kWorkbookRels, which leads to the worksheet. The rId1 of kRootRels
// belongs to another relationship file and does not clash with it.
const char* const kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Stock\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char* const kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";

[[noreturn]] void zipFailure(zip_error_t* error) {
  const std::string text = std::string("Classeur impossible à créer : ") + zip_error_strerror(error);
  throw std::runtime_error(text);
}

}  // namespace

QByteArray stockXlsx(const StockRows& rows) {
  const QByteArray sheet = stockSheetXml(rows);
  // libzip does not copy these buffers and reads them while zip_close runs, so the array must live
  // until then.
  const std::pair<const char*, QByteArray> parts[] = {
      {"[Content_Types].xml", QByteArray(kContentTypes)},
      {"_rels/.rels", QByteArray(kRootRels)},
      {"xl/workbook.xml", QByteArray(kWorkbook)},
      {"xl/_rels/workbook.xml.rels", QByteArray(kWorkbookRels)},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!memory) zipFailure(&error);
  // The buffer is empty and not yet an archive; ZIP_TRUNCATE starts a new one whatever it holds.
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(memory);
    zipFailure(&error);
  }
  // The archive is built into `memory`, which must outlive zip_close.
  zip_source_keep(memory);
  const time_t stamp = static_cast<time_t>(app_clock::nowMicros() / 1000000);
  for (const auto& [name, bytes] : parts) {
    zip_source_t* part = zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    // A part that was added belongs to the archive; one that was refused must still be freed here.
    const zip_int64_t index = part ? zip_file_add(archive, name, part, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (part) zip_source_free(part);
      // The code is copied before zip_discard, which frees the archive and the error held in it.
      zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
      zip_discard(archive);
      zip_source_free(memory);
      zipFailure(&error);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), stamp, 0);
  }
  // The compression and writing happen here. On success the archive is freed; on failure it is
  // still alive and must be discarded.
  if (zip_close(archive) != 0) {
    zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
    zip_discard(archive);
    zip_source_free(memory);
    zipFailure(&error);
  }
  QByteArray out;
  if (zip_source_open(memory) == 0) {
    zip_source_seek(memory, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(memory);
    zip_source_seek(memory, 0, SEEK_SET);
    if (size > 0) {
      out.resize(static_cast<qsizetype>(size));
      const zip_int64_t read = zip_source_read(memory, out.data(), static_cast<zip_uint64_t>(size));
      // A short read leaves nothing rather than a cut workbook, and the empty result throws below.
      if (read != size) out.clear();
    }
    zip_source_close(memory);
  }
  zip_source_free(memory);
  if (out.isEmpty()) throw std::runtime_error("Classeur impossible à créer.");
  return out;
}

// --- PDF --------------------------------------------------------------------

namespace {

constexpr int kResolution = 1200;
constexpr double kUnit = kResolution / 72.0;  // device units per point
// Written in points, unlike kPad and kRule, which are in device units: 2 / 2.54 * 72 = 56.6929,
// while 5 points of padding are 5 * 1200 / 72 = 83.3 units.
constexpr double kMargin = 56.6929;           // 2 cm
constexpr double kPad = 5 * kUnit;
constexpr double kRule = 1 * kUnit;

QFont documentFont(double points, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

struct PdfFaces {
  // The metrics are made for the writer, so they measure at its resolution, as the painter draws.
  // That resolution must be set before this runs.
  PdfFaces(QPdfWriter& writer)
      : title(documentFont(18, true)),
        group(documentFont(12, false)),
        heading(documentFont(9, true)),
        cell(documentFont(9, false)),
        titleMetrics(title, &writer),
        groupMetrics(group, &writer),
        headingMetrics(heading, &writer),
        cellMetrics(cell, &writer) {}
  // The fonts stand before the metrics because members are initialised in this order and the
  // metrics read the fonts.
  QFont title, group, heading, cell;
  QFontMetricsF titleMetrics, groupMetrics, headingMetrics, cellMetrics;
};

// Measuring and drawing must share these flags, or lines would break elsewhere than the row height
// allows for. Breaking anywhere keeps a long code without spaces inside its column.
constexpr int kWrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;

// The height a text needs in a box of that width: one line unless it is too
// wide or holds a line break.
double textHeight(const QFontMetricsF& metrics, const QString& text, double width, double advance) {
  if (advance <= width && !text.contains('\n')) return metrics.height();
  return metrics.boundingRect(QRectF(0, 0, width, 1e9), kWrap, text).height();
}

// Draws one section after another in device units. y_ is the next free position on the page;
// section resets it and drawRow moves it on. columns_ must be filled by widths before rowHeight or
// drawRow runs, since both take the column widths from it.
class SectionPainter {
 public:
  SectionPainter(QPainter& painter, QPdfWriter& writer, PdfFaces& faces, double width, double height)
      : painter_(painter), writer_(writer), faces_(faces), width_(width), height_(height) {}

  void section(const QString& title, const QString& group, const StockRow& header, const StockRows& body,
               bool first) {
    // The writer already has an open page when painting starts, so asking for one before the first
    // section would put a blank page in front.
    if (!first) writer_.newPage();
    y_ = 0;
    painter_.setFont(faces_.title);
    const double titleHeight = faces_.titleMetrics.boundingRect(QRectF(0, 0, width_, 1e9), kWrap, title).height();
    painter_.drawText(QRectF(0, 0, width_, titleHeight), kWrap | Qt::AlignLeft | Qt::AlignTop, title);
    y_ += titleHeight;
    if (!group.isEmpty()) {
      painter_.setFont(faces_.group);
      const double h = faces_.groupMetrics.boundingRect(QRectF(0, 0, width_, 1e9), kWrap, group).height();
      painter_.drawText(QRectF(0, y_, width_, h), kWrap | Qt::AlignLeft | Qt::AlignTop, group);
      y_ += h;
    }
    y_ += 12 * kUnit;
    widths(header, body);
    headerHeight_ = rowHeight(header, true, nullptr);
    drawRow(header, true, headerHeight_);
    std::vector<double> advances;
    for (const StockRow& row : body) {
      const double h = rowHeight(row, false, &advances);
      // A row moves whole to the next page. Right under a repeated header y_ equals headerHeight_,
      // so the second test fails and a row taller than the space left is drawn there, instead of
      // leaving a page with only a header.
      if (y_ + h > height_ && y_ > headerHeight_ + kRule) {
        writer_.newPage();
        y_ = 0;
        drawRow(header, true, headerHeight_);
      }
      drawRow(row, false, h);
    }
  }

 private:
  // Each column's share of the width follows what its widest text needs.
  void widths(const StockRow& header, const StockRows& body) {
    const qsizetype n = header.size();
    std::vector<double> need(static_cast<std::size_t>(n), 0.0);
    for (qsizetype c = 0; c < n; ++c) need[c] = faces_.headingMetrics.horizontalAdvance(header[c]);
    for (const StockRow& row : body)
      for (qsizetype c = 0; c < n && c < row.size(); ++c)
        need[c] = std::max(need[c], faces_.cellMetrics.horizontalAdvance(row[c]));
    double total = 0;
    for (double& w : need) total += (w += 2 * kPad);
    columns_.assign(need.size(), 0.0);
    // Scales the needs up or down to fill the width: needs of 3000 and 1000 over 8000 units give
    // 6000 and 2000. A column made narrower than its need wraps its text.
    for (std::size_t c = 0; c < need.size(); ++c) columns_[c] = total > 0 ? need[c] * width_ / total : 0;
  }
  double rowHeight(const StockRow& row, bool heading, std::vector<double>* advances) {
    const QFontMetricsF& metrics = heading ? faces_.headingMetrics : faces_.cellMetrics;
    double h = metrics.height();
    if (advances) advances->clear();
    for (qsizetype c = 0; c < row.size() && c < static_cast<qsizetype>(columns_.size()); ++c) {
      // This must stay the inner width of the box that drawRow adjusts, or the text will not fit
      // the height found here.
      const double inner = columns_[c] - 2 * kPad;
      h = std::max(h, textHeight(metrics, row[c], inner, metrics.horizontalAdvance(row[c])));
    }
    return h + 2 * kPad;
  }
  void drawRow(const StockRow& row, bool heading, double h) {
    painter_.setFont(heading ? faces_.heading : faces_.cell);
    const int align = heading ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop);
    double x = 0;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const QRectF box(x, y_, columns_[c], h);
      painter_.drawRect(box);
      if (static_cast<qsizetype>(c) < row.size() && !row[static_cast<qsizetype>(c)].isEmpty())
        painter_.drawText(box.adjusted(kPad, kPad, -kPad, -kPad), kWrap | align, row[static_cast<qsizetype>(c)]);
      x += columns_[c];
    }
    y_ += h;
  }

  QPainter& painter_;
  QPdfWriter& writer_;
  PdfFaces& faces_;
  double width_;
  double height_;
  double y_ = 0;
  double headerHeight_ = 0;
  std::vector<double> columns_;
};

}  // namespace

QByteArray renderStockPdf(const QString& company, const QStringList& keys, const std::vector<StockGroup>& groups) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool landscape = keys.size() >= 7;
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("TavrinoShop"));
    writer.setTitle(QStringLiteral("Stock"));
    const QPageSize a4(QSizeF(595.2756, 841.8898), QPageSize::Point, QStringLiteral("A4"), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(a4, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
    // The layout takes the portrait size and turns it itself, but the drawing area has to be
    // swapped by hand. Portrait gives a width of (595.2756 - 113.3858) * 1200 / 72, about 8031
    // units.
    const QSizeF page = landscape ? QSizeF(841.8898, 595.2756) : QSizeF(595.2756, 841.8898);
    const double width = (page.width() - 2 * kMargin) * kUnit;
    const double height = (page.height() - 2 * kMargin) * kUnit;
    QPainter painter(&writer);
    if (!painter.isActive()) throw std::runtime_error("Document PDF impossible à créer.");
    painter.setPen(QPen(Qt::black, kRule));
    painter.setBrush(Qt::NoBrush);
    PdfFaces faces(writer);
    SectionPainter sections(painter, writer, faces, width, height);
    const QString title = company + QStringLiteral(" - Stock et articles");
    bool first = true;
    for (const StockGroup& group : groups) {
      StockRows table = tableFor(keys, group.products);
      StockRow header = std::move(table.front());
      table.erase(table.begin());
      sections.section(title, group.name, header, table, first);
      first = false;
    }
    // Ending the painter finishes the document, so a failure to write may show only here.
    if (!painter.end()) throw std::runtime_error("Document PDF impossible à écrire.");
  }
  return bytes;
}

namespace {

struct PdfResult {
  QByteArray bytes;
  QString failure;
};

// Started from a plain function taking copies: the worker owns what it reads.
QFuture<PdfResult> startPdf(QString company, QStringList keys, std::vector<StockGroup> groups) {
  return QtConcurrent::run([company = std::move(company), keys = std::move(keys), groups = std::move(groups)]() {
    PdfResult result;
    try {
      result.bytes = renderStockPdf(company, keys, groups);
    } catch (const std::exception& failure) {
      // The exception leaves the worker as text and is thrown again by stockPdf, where the caller
      // awaits it.
      result.failure = QString::fromUtf8(failure.what());
    }
    return result;
  });
}

}  // namespace

QCoro::Task<QByteArray> stockPdf(QString company, QStringList keys, std::vector<StockGroup> groups) {
  PdfResult result = co_await startPdf(std::move(company), std::move(keys), std::move(groups));
  if (!result.failure.isEmpty()) throw std::runtime_error(result.failure.toStdString());
  co_return result.bytes;
}

}  // namespace windows_stock_actions

// --- The form's state ---------------------------------------------------------

StockExportState::StockExportState(BusinessApi api, QString mode, std::shared_ptr<const Json> products,
                                   QObject* parent)
    : QObject(parent), api_(std::move(api)), mode_(std::move(mode)), products_(std::move(products)) {
  format = mode_ == QLatin1String("pdf") ? QStringLiteral("pdf") : QStringLiteral("xlsx");
  // These six columns keep the PDF upright; choosing a seventh turns it to landscape.
  chosen_ = {"name", "code", "category", "quantity", "price", "usd"};
}

QStringList StockExportState::columns() const {
  QStringList keys;
  // Walks the table rather than chosen_, so the order of ticking has no effect and a key unknown
  // to the table is left out.
  for (const auto& c : windows_stock_actions::exportColumns())
    if (chosen_.contains(QLatin1String(c.key))) keys << QString::fromLatin1(c.key);
  return keys;
}

bool StockExportState::chosen(const QString& key) const { return chosen_.contains(key); }

void StockExportState::setFormat(const QString& value) {
  if (busy_ || (value != "xlsx" && value != "pdf")) return;
  format = value;
  emit changed();
}

void StockExportState::setColumn(const QString& key, bool on) {
  if (busy_) return;
  if (on && !chosen_.contains(key)) chosen_ << key;
  if (!on) chosen_.removeAll(key);
  emit changed();
}

void StockExportState::setGrouping(bool on) {
  if (busy_) return;
  grouping = on;
  emit changed();
}

QCoro::Task<void> StockExportState::exportList() {
  using namespace windows_stock_actions;
  if (busy_) co_return;
  const QStringList keys = columns();
  if (keys.isEmpty()) {
    error_ = QStringLiteral("Choisissez au moins une colonne.");
    emit changed();
    co_return;
  }
  busy_ = true;
  error_.reset();
  emit changed();
  // The object may be deleted during the wait for the worker or while a dialog is open; self is
  // null then. The choices are copied into locals so that the work does not read members after
  // such a wait.
  QPointer<StockExportState> self(this);
  const bool print = mode_ == QLatin1String("print");
  const bool pdf = print || format == QLatin1String("pdf");
  const bool group = grouping;
  const QString company = QString::fromStdString(api_.company().name);
  const std::shared_ptr<const Json> products = products_;
  QPointer<QWidget> parent = dialogParent;
  QString failure;
  try {
    std::vector<StockGroup> groups = exportGroups(products ? *products : Json::array(), group);
    if (!pdf) {
      const StockRows rows = sheetRows(keys, groups, group);
      FileDialogRequest request;
      request.filter = QStringLiteral("Classeur Excel|*.xlsx");
      request.name = QStringLiteral("stock.xlsx");
      request.save = true;
      // No path means the user cancelled: nothing is written, failure stays empty and the form
      // finishes as after a save. The workbook is built only once a path is known, whereas the PDF
      // is drawn before its dialog opens.
      const std::optional<QString> path = stockFileDialog(request, parent);
      if (path) stock_files::writeAtomically(*path, stockXlsx(rows));
    } else {
      const QByteArray bytes = co_await stockPdf(company, keys, std::move(groups));
      if (!self) co_return;
      if (print) {
        // The copy keeps the function alive in the coroutine for as long as the print is awaited.
        auto printWithDialog = print_bridge::bridge().printWithDialog;
        co_await printWithDialog(parent, bytes, QStringLiteral("Stock"), page_formats::kA4);
      } else {
        FileDialogRequest request;
        request.filter = QStringLiteral("PDF|*.pdf");
        request.name = QStringLiteral("stock.pdf");
        request.save = true;
        const std::optional<QString> path = stockFileDialog(request, parent);
        if (path) stock_files::writeAtomically(*path, bytes);
      }
    }
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
    // An empty failure means success below, so an exception without a message needs a text.
    if (failure.isEmpty()) failure = QStringLiteral("Erreur inconnue.");
  }
  if (!self) co_return;
  busy_ = false;
  if (!failure.isEmpty()) {
    error_ = failure;
    emit changed();
    co_return;
  }
  emit changed();
  // Comes last, since closing the window may delete this object. The argument is false because an
  // export changes no stock.
  if (finish) finish(false);
}
