#pragma once
// Our stand-in for the PDF printing plug-in: the system's printers (CUPS
// underneath, through Qt print support), printing a PDF on one named printer
// without a dialog, and the system print dialog for a PDF.
//
// Contract (what a Windows implementation would keep):
// - listPrinters: every installed printer, in the system's order, with its
//   identifier, display name (the identifier when it has none), model ("" when
//   unknown) and availability (false when offline or paused; true when the
//   system says nothing). Throws std::runtime_error with a French text when the
//   system cannot be asked.
// - printPdf: sends the PDF that `pdf` produces to the printer with that
//   identifier under the job name, on the given page format instead of the
//   printer's own paper; true when the system accepted the job, false when it
//   was refused or cancelled. Failures of `pdf` pass through.
// - printWithDialog: opens the system print dialog over `parent` for the PDF
//   (document name `fileName`); completes when the dialog is closed and the
//   pages handed over; throws std::runtime_error when printing fails.
// Tests replace the bridge through `bridge()`.
#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include "app/printing/page_formats.h"

class QWidget;

namespace print_bridge {

struct SystemPrinter {
  std::string id;
  std::string name;
  std::string model;
  bool available = true;
};

using PdfSource = std::function<QCoro::Task<QByteArray>()>;

struct Bridge {
  std::function<QCoro::Task<std::vector<SystemPrinter>>()> listPrinters;
  std::function<QCoro::Task<bool>(std::string printerId, std::string jobName, page_formats::PageFormat format,
                                  PdfSource pdf)>
      printPdf;
  std::function<bool()> canPrint;
  std::function<QCoro::Task<void>(QWidget* parent, QByteArray pdf, QString fileName,
                                  page_formats::PageFormat format)>
      printWithDialog;
};

// The bridge in use (the system's unless a test replaced it).
Bridge& bridge();
// The system's bridge.
Bridge systemBridge();

// A job or file name made safe: path separators and control characters
// become "_" (names come from the service's receipts).
std::string safeName(const std::string& name);

}  // namespace print_bridge
