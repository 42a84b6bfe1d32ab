#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include "app/printing/print_bridge.h"
#include "app/printing/windows_ticket_printer.h"
#include "tests/printing/printer_screens_fixture.h"
#include "tests/printing/printing_fixtures.h"
#include "tests/support/await.h"

using namespace printer_screens;
using test_support::await;

namespace {

// The queue that scripts/print_queue adds (CUPS with its PDF printer).
QString queueName() {
  const QString name = qEnvironmentVariable("TAVRINO_PDF_QUEUE");
  return name.isEmpty() ? QStringLiteral("TavrinoPDF") : name;
}

bool schedulerRunning() {
  QProcess lpstat;
  lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-r")});
  if (!lpstat.waitForFinished(10000)) return false;
  return QString::fromUtf8(lpstat.readAll()).contains(QStringLiteral("is running"));
}

// Where the PDF printer writes: its "Out" setting, ${HOME} expanded.
QString outputFolder() {
  QString out = QStringLiteral("${HOME}/PDF");
  QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
  if (conf.open(QIODevice::ReadOnly)) {
    for (const QString& line : QString::fromUtf8(conf.readAll()).split('\n')) {
      const QString t = line.trimmed();
      if (t.startsWith(QStringLiteral("Out "))) out = t.mid(4).trimmed();
    }
  }
  out.replace(QStringLiteral("${HOME}"), QDir::homePath());
  return out;
}

}  // namespace

TEST(SystemPrintTest, AReceiptPrintsToTheSystemsPdfQueue) {
  if (!schedulerRunning()) GTEST_SKIP() << "no running CUPS scheduler on this machine (scripts/print_queue starts one)";
  bool listed = false;
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) listed = listed || info.printerName() == queueName();
  if (!listed) GTEST_SKIP() << "the CUPS PDF queue " << queueName().toStdString() << " is not installed (scripts/print_queue adds it)";

  test_support::TestMessenger messenger;
  FakeBluetooth bluetooth(messenger);
  // The queue is listed with its state by the system bridge.
  Json devices = await(WindowsTicketPrinter::devices());
  Json record;
  for (const Json& d : devices)
    if (d.value("url", "") == queueName().toStdString()) record = d;
  ASSERT_TRUE(record.is_object());
  ASSERT_EQ(record["available"], true);

  const QString session = QStringLiteral("ci%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
  Json sale = printing_test::sale();
  sale["session"] = session.toStdString();
  await(WindowsTicketPrinter::printReceipt(sale, record, 80), std::chrono::seconds(60));

  // The PDF printer names its file after the job.
  const QDir folder(outputFolder());
  QString written;
  const bool found = test_support::until(
      [&] {
        const QStringList names = folder.entryList({QStringLiteral("TavrinoShop-") + session + QStringLiteral("*.pdf")}, QDir::Files);
        if (names.isEmpty()) return false;
        written = folder.filePath(names.first());
        return QFileInfo(written).size() > 0;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(found) << "no PDF for the job in " << folder.path().toStdString();
  // The file may still be growing when it first shows up.
  ASSERT_TRUE(test_support::until(
      [&] {
        QFile file(written);
        if (!file.open(QIODevice::ReadOnly)) return false;
        QBuffer buffer;
        buffer.setData(file.readAll());
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return false;
        EXPECT_NEAR(document.pagePointSize(0).width(), 80 * 72.0 / 25.4, 3.0);
        return true;
      },
      std::chrono::seconds(30)));
  QFile::remove(written);
}

// The system dialog hands the PDF on once accepted: the task ends and the
// file chosen in the dialog holds the pages. Its end must not be lost when
// the dialog goes away.
TEST(SystemPrintTest, TheSystemDialogPrintsToTheChosenFileOnceAccepted) {
  QWidget parent;
  parent.show();
  QByteArray pdf;
  {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("Sorties"));
  }
  const QString out = QDir::temp().filePath(QStringLiteral("tavrino-dialog-%1.pdf")
                                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
  bool ended = false;
  // Kept alive while the print runs: the coroutine reads its captures.
  auto print = [&]() -> QCoro::Task<void> {
    co_await print_bridge::systemBridge().printWithDialog(&parent, pdf, QStringLiteral("Sorties"), page_formats::kA4);
    ended = true;
  };
  QCoro::Task<void> printing = print();
  QPrintDialog* dialog = nullptr;
  ASSERT_TRUE(test_support::until([&] {
    dialog = parent.findChild<QPrintDialog*>();
    return dialog && dialog->isVisible();
  }));
  // The dialog's own choice of a PDF file, as a user makes it.
  auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
  auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
  if (!printers || !file) GTEST_SKIP() << "this platform's print dialog has no file choice";
  printers->setCurrentIndex(printers->count() - 1);
  if (!file->isEnabled()) GTEST_SKIP() << "this platform's print dialog does not print to a file";
  file->setText(out);
  // Accepted from within the event loop, as a click on "Print" is.
  QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
  ASSERT_TRUE(test_support::until([&] { return ended; }));
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << out.toStdString();
  EXPECT_TRUE(written.read(5).startsWith("%PDF"));
  written.close();
  QFile::remove(out);
}
