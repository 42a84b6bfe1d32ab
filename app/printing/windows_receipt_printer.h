#pragma once
// The PDF of a document map in one of the three page formats, and the print
// preview page that shows it, prints it through the system's dialog and sends
// the ticket to the PC's ticket printer.
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "embedding/json.h"
#include "app/printing/page_formats.h"
#include "app/printing/windows_receipt_printer_page_state.h"
#include "app/ui/page_navigator.h"

class QBuffer;
class QComboBox;
class QLabel;
class QPdfDocument;
class QPdfView;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace windows_receipt_printer {

// The PDF of the document's thermal layout, one flowing section in that
// format. Fails when the layout fails (a missing "lines" list or "report").
QCoro::Task<QByteArray> windowsReceiptPdf(Json document, page_formats::PageFormat format);

// "Imprimer · Fermeture" for a cash report, else "Imprimer · Fiche #" and the session.
QString previewTitle(const Json& document);
// "TavrinoShop-" and the session (or "fermeture") and ".pdf".
QString pdfFileName(const Json& document);

// Opens ReceiptPrinterPage for the document as a full page over `context`
// (on its navigator, else in a window of its own).
void openPreview(QWidget* context, Json document);
// The preview of the document in a dialog of its own over `parent`, named
// `objectName` and sized `size`; completes when it closes. Leaving the
// preview closes the dialog. A `title` names the dialog and the preview's bar
// in place of previewTitle (a report that is not a closure).
QCoro::Task<void> previewDialog(QWidget* parent, Json document, QString objectName, QSize size,
                                QString title = QString());
// Makes ReceiptPrinterPage show this preview (done once at start).
void installPreview();

inline constexpr const char* kThermalOnly = "Choisissez Ticket 58 mm ou Ticket 80 mm pour cette impression thermique.";
inline constexpr const char* kSent = "Ticket transmis à l’imprimante.";

}  // namespace windows_receipt_printer

class WindowsReceiptPrinterPage : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  explicit WindowsReceiptPrinterPage(Json document, QWidget* parent = nullptr);
  ~WindowsReceiptPrinterPage() override;
  WindowsReceiptPrinterPageState* state() const { return state_; }
  // The PDF shown (empty until built).
  const QByteArray& pdf() const { return pdf_; }

  // While a ticket is being sent the page stays.
  QCoro::Task<bool> mayClose() override;

 Q_SIGNALS:
  // The preview's PDF was built (or failed) for the format shown.
  void pdfReady();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Keeps the preview's own window open while it sends.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void build();
  QCoro::Task<void> rebuild();
  QCoro::Task<void> printSystem();
  WindowsReceiptPrinterPageState* state_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* choose_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* preview_ = nullptr;
  QComboBox* format_ = nullptr;
  QToolButton* print_ = nullptr;
  QStackedLayout* pages_ = nullptr;
  QLabel* pdfError_ = nullptr;
  QPdfView* view_ = nullptr;
  QPdfDocument* pdfDocument_ = nullptr;
  QBuffer* pdfBuffer_ = nullptr;
  QByteArray pdf_;
  std::optional<page_formats::PageFormat> shown_;
  int generation_ = 0;
};
