#pragma once
// The A4 print of the closure detail lists: the PDF (built off the UI thread)
// and its hand-off to the system print dialog.
#include <optional>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "embedding/json.h"
#include "app/printing/detail_fonts.h"

class QWidget;

// One section of a detail print.
struct ClosurePrintSection {
  QString productTitle;  // the product of a transactions group, else empty
  QString subtotalLine;  // the group's "S.Total" line, else empty
  std::vector<QStringList> rows;  // cell texts in heading order
};

namespace windows_closure_details_print {

// The local-currency value of a detail row: "base", plus "usd" × "rate" for an expense.
double closureDetailsBase(const QString& kind, const Json& row);

// The PDF, drawn on the calling thread with the given fonts (none: the standard ones).
QByteArray renderClosureDetailsPdf(const QString& company, const QStringList& headings, const QString& period,
                                   const std::vector<ClosurePrintSection>& sections, const QString& title,
                                   const QString& totalLine, const std::optional<detail_fonts::FontPair>& fonts);

// Reads the fonts and draws the PDF on a worker thread; completes with its bytes.
QCoro::Task<QByteArray> closureDetailsPdf(QString company, QStringList headings, QString period,
                                          std::vector<ClosurePrintSection> sections, QString title,
                                          QString totalLine);

// The PDF made first, then the system print dialog over `parent` with the
// title as the job's name; the same bytes whatever format the dialog picks.
QCoro::Task<void> printClosureDetails(QWidget* parent, QString company, QStringList headings, QString period,
                                      std::vector<ClosurePrintSection> sections, QString title, QString totalLine);

}  // namespace windows_closure_details_print
