#include "app/printing/print_bridge.h"

#include <stdexcept>

#include <QBuffer>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>

namespace print_bridge {
namespace {

// Dots per inch of the pages handed to a printer from the print dialog.
constexpr int kDialogResolution = 300;
// How long the spooler may take to take a job.
constexpr int kSpoolLimitMs = 60'000;

QPageSize pageSize(const page_formats::PageFormat& format) {
  return QPageSize(QSizeF(format.widthMm, format.heightMm), QPageSize::Millimeter, QString::fromUtf8(format.name),
                   QPageSize::ExactMatch);
}

QCoro::Task<std::vector<SystemPrinter>> listSystemPrinters() {
  std::vector<SystemPrinter> printers;
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
    SystemPrinter printer;
    printer.id = info.printerName().toStdString();
    printer.name = info.description().isEmpty() ? printer.id : info.description().toStdString();
    printer.model = info.makeAndModel().toStdString();
    // CUPS reports a stopped (paused) queue as an error state.
    const QPrinter::PrinterState state = info.state();
    printer.available = state == QPrinter::Idle || state == QPrinter::Active;
    printers.push_back(std::move(printer));
  }
  co_return printers;
}

// The CUPS client takes the PDF on its standard input; the printer and the job
// name go as separate arguments, never through a shell.
QCoro::Task<bool> printSystemPdf(std::string printerId, std::string jobName, page_formats::PageFormat format,
                                 PdfSource pdf) {
  QByteArray bytes = co_await pdf();
  const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
  if (lp.isEmpty() || printerId.empty()) co_return false;
  const QString media = QStringLiteral("media=Custom.%1x%2mm").arg(format.widthMm).arg(format.heightMm);
  QStringList arguments{QStringLiteral("-d"), QString::fromStdString(printerId),
                        QStringLiteral("-t"), QString::fromStdString(safeName(jobName)),
                        QStringLiteral("-o"), media,
                        QStringLiteral("-")};
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  auto coro = qCoro(process);
  if (!co_await coro.start(lp, arguments)) co_return false;
  process.write(bytes);
  process.closeWriteChannel();
  if (!co_await coro.waitForFinished(std::chrono::milliseconds(kSpoolLimitMs))) {
    process.kill();
    process.waitForFinished(1000);
    co_return false;
  }
  co_return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void paintPdf(QPrinter& printer, const QByteArray& pdf) {
  QBuffer buffer;
  buffer.setData(pdf);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&buffer);
  if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
    throw std::runtime_error("document PDF illisible");
  // A landscape document goes on the paper turned, not squeezed onto it upright.
  const QSizeF first = document.pagePointSize(0);
  if (first.width() > first.height()) printer.setPageOrientation(QPageLayout::Landscape);
  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("imprimante indisponible");
  const QRect target = printer.pageLayout().fullRectPixels(printer.resolution());
  for (int page = 0; page < document.pageCount(); ++page) {
    if (page > 0 && !printer.newPage()) throw std::runtime_error("page suivante refusée");
    QImage image = document.render(page, target.size());
    if (image.isNull()) throw std::runtime_error("rendu de la page impossible");
    painter.drawImage(QRect(QPoint(0, 0), target.size()), image);
  }
  if (!painter.end()) throw std::runtime_error("travail refusé");
}

QCoro::Task<void> printSystemDialog(QWidget* parent, QByteArray pdf, QString fileName,
                                    page_formats::PageFormat format) {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setResolution(kDialogResolution);
  printer->setFullPage(true);
  printer->setPageSize(pageSize(format));
  printer->setPageMargins(QMarginsF(0, 0, 0, 0));
  printer->setDocName(QString::fromStdString(safeName(fileName.toStdString())));
  QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), parent);
  dialog->open();
  // Deleted only once its end is heard: the awaited signal is delivered
  // through the dialog's own queue, which a close-time deletion would drop,
  // and the print would then never go on.
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  if (result != QDialog::Accepted) co_return;
  paintPdf(*printer, pdf);
}

}  // namespace

std::string safeName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    const bool control = c < 0x20 || c == 0x7F;
    out.push_back(control || c == '/' || c == '\\' ? '_' : static_cast<char>(c));
  }
  return out;
}

Bridge systemBridge() {
  Bridge b;
  b.listPrinters = listSystemPrinters;
  b.printPdf = printSystemPdf;
  b.canPrint = [] { return true; };
  b.printWithDialog = printSystemDialog;
  return b;
}

Bridge& bridge() {
  static Bridge current = systemBridge();
  return current;
}

}  // namespace print_bridge
