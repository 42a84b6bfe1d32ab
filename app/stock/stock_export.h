#pragma once
// The stock list taken out of the program: its rows of texts, the workbook
// (written by our own writer into a zip container), the PDF, and the export
// form's state that runs them and saves or prints the result.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "app/data/business_api.h"
#include "embedding/json.h"

class QWidget;

namespace windows_stock_actions {

// One row of an output: a text per cell (an empty row has none).
using StockRow = QStringList;
using StockRows = std::vector<StockRow>;

struct ExportColumn {
  const char* key;
  const char* title;
};
// Every column that can be exported, in the order of every output.
const std::vector<ExportColumn>& exportColumns();

// The header (the titles of `keys`, kept in the column table's order by the
// caller) and one row per product.
StockRows tableFor(const QStringList& keys, const Json& products);
// One cell: "Sans suivi" in "quantity" for an untracked product, else the
// value's plain text ("" when missing, reals with a point and a decimal).
QString cellText(const Json& product, const QString& key);

struct StockGroup {
  QString name;
  Json products = Json::array();
};
// Without grouping one group with no name; with it the products sorted by
// their category text (UTF-16 order) and gathered by category, "Sans
// catégorie" for those that have none.
std::vector<StockGroup> exportGroups(const Json& products, bool grouping);
// The workbook's rows: the header and products, or per group its title row,
// header, products and an empty row.
StockRows sheetRows(const QStringList& keys, const std::vector<StockGroup>& groups, bool grouping);

// "A" for 0, "Z" for 25, "AA" for 26, "AAA" for 702.
QString columnLetters(int index);
// The cell text as XML content: & < > " escaped, and every character that XML
// cannot hold removed (controls but tab, line feed and return; U+FFFE, U+FFFF
// and surrogates without their pair).
QString escapeCell(const QString& text);
// The workbook file: five deflated parts in a zip archive. Throws
// std::runtime_error when the archive cannot be made.
QByteArray stockXlsx(const StockRows& rows);
// The worksheet part alone (the fifth part's text).
QByteArray stockSheetXml(const StockRows& rows);

// The PDF: a section per group, A4 (landscape from 7 columns), the title
// "<company> - Stock et articles", the group's name, then the table whose
// header comes again at the top of each further page. Drawn on the calling
// thread; throws std::runtime_error on failure.
QByteArray renderStockPdf(const QString& company, const QStringList& keys, const std::vector<StockGroup>& groups);
// The same on a worker thread.
QCoro::Task<QByteArray> stockPdf(QString company, QStringList keys, std::vector<StockGroup> groups);

}  // namespace windows_stock_actions

// The export form's state: the choices of one opening of the action dialog
// and the export itself.
class StockExportState : public QObject {
  Q_OBJECT
 public:
  StockExportState(BusinessApi api, QString mode, std::shared_ptr<const Json> products, QObject* parent = nullptr);

  const QString& mode() const { return mode_; }
  std::size_t count() const { return products_ ? products_->size() : 0; }
  bool busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }

  // "xlsx" or "pdf" (not used when printing).
  QString format;
  // Keys of the chosen columns, in the column table's order.
  QStringList columns() const;
  bool chosen(const QString& key) const;
  bool grouping = false;

  void setFormat(const QString& value);
  void setColumn(const QString& key, bool on);
  void setGrouping(bool on);

  // Builds the output and saves or prints it; on success or a cancel the
  // window closes (finish), on a failure it stays with its choices.
  QCoro::Task<void> exportList();

  // Filled by the view: closes the window holding the form with this result.
  std::function<void(bool changed)> finish;
  // The widget over which the file and print dialogs open.
  QPointer<QWidget> dialogParent;

 signals:
  void changed();

 private:
  BusinessApi api_;
  QString mode_;
  std::shared_ptr<const Json> products_;
  QStringList chosen_;
  bool busy_ = false;
  std::optional<QString> error_;
};
