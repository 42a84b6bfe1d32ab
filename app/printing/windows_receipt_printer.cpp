/*
 * Shows a receipt or cash report as a PDF preview and prints it, either through the system's
 * dialog or on the PC's ticket printer. The state object holds the document, format, printer and
 * sending flag, and emits changed(); the page answers by redrawing itself from that state and
 * rebuilds the PDF only when the format differs from the one shown. Until load() has set a format,
 * the page shows its busy screen. The work runs in coroutines that may outlive the page, so they
 * check a receiver guard after a wait before they touch members again. While a ticket is being
 * sent, the page refuses to close.
 */
#include "app/printing/windows_receipt_printer.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QPointer>
#include <QDialog>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/core/receiver_guard.h"
#include "app/printing/print_bridge.h"
#include "app/ui/modal_frame.h"
#include "app/printing/print_texts.h"
#include "app/printing/receipt_printer.h"
#include "app/printing/windows_ticket_printer.h"
#include "app/ui/business_widgets.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

using print_texts::textOf;

namespace windows_receipt_printer {

namespace {
bool cashReport(const Json& document) {
  return document.is_object() && document.value("document_type", Json()) == "cash_report";
}
}  // namespace

// Serves as the preview's bar title, the title of a separate window and the title stored in the
// PDF. A document that is no object is treated as a receipt with a null session.
QString previewTitle(const Json& document) {
  if (cashReport(document)) return QStringLiteral("Imprimer · Fermeture");
  return QStringLiteral("Imprimer · Fiche #") +
         QString::fromStdString(textOf(document.is_object() ? document.value("session", Json()) : Json()));
}

QString pdfFileName(const Json& document) {
  return QString::fromStdString("TavrinoShop-" + print_texts::sessionName(document, "fermeture") + ".pdf");
}

// ReceiptPrinterPage gets its content from this factory, which is how the preview comes to sit
// inside the pages that openPreview and previewDialog create.
void installPreview() {
  ReceiptPrinterPage::setContentFactory(
      [](const Json& document, QWidget* parent) -> QWidget* { return new WindowsReceiptPrinterPage(document, parent); });
}

QCoro::Task<void> previewDialog(QWidget* parent, Json document, QString objectName, QSize size, QString title) {
  // Held weakly because the parent may destroy the dialog during the wait below; the pointer is
  // then null and the deleteLater is skipped.
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(objectName);
  dialog->setWindowTitle(title.isEmpty() ? QStringLiteral("Imprimer") : title);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  // The preview goes back through its navigator: leaving it closes the dialog.
  auto* navigator = new PageNavigator;
  // An empty page at the bottom of the stack. Leaving the preview brings the navigator back to
  // this single page, which is the sign to close the dialog.
  navigator->push(new QWidget);
  auto* page = new ReceiptPrinterPage(std::move(document));
  if (!title.isEmpty()) {
    for (auto* bar : page->findChildren<business_widgets::ElidedLabel*>(QStringLiteral("businessBarTitle")))
      bar->setFullText(title);
  }
  navigator->push(page);
  // Connected only after both pages are pushed: with the first push the stack holds one page,
  // which this handler would take for the preview being left.
  QObject::connect(navigator, &PageNavigator::pagesChanged, dialog, [navigator, d = dialog.data()] {
    if (navigator->pages().size() <= 1) d->accept();
  });
  layout->addWidget(navigator);
  dialog->resize(size);
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
}

// With a navigator around `context` the page is pushed there. Without one, or with a null context,
// it becomes a top-level window that deletes itself on closing.
void openPreview(QWidget* context, Json document) {
  auto* page = new ReceiptPrinterPage(std::move(document));
  if (PageNavigator* navigator = context ? PageNavigator::of(context) : nullptr) {
    navigator->push(page);
    return;
  }
  // Outside any navigator: the preview gets a window of its own, which
  // stays open while a ticket is being sent.
  page->setAttribute(Qt::WA_DeleteOnClose);
  // The close event goes to the outer window, not to the preview inside it, so the preview has to
  // watch that window to hold it open during a send.
  if (auto* preview = page->findChild<WindowsReceiptPrinterPage*>()) page->installEventFilter(preview);
  page->setWindowTitle(previewTitle(page->document()));
  page->resize(900, 760);
  page->show();
}

}  // namespace windows_receipt_printer

using namespace windows_receipt_printer;

// ----- State ----------------------------------------------------------------

WindowsReceiptPrinterPageState::WindowsReceiptPrinterPageState(Json document, QWidget* context)
    : QObject(context), document_(std::move(document)), context_(context) {}

// Reads the stored paper and the remembered printer, and announces both with a single changed().
// Each read has its own catch, so a failure in one leaves just that value empty and the page still
// opens.
QCoro::Task<void> WindowsReceiptPrinterPageState::load() {
  auto guard = receiverGuard(this);
  std::optional<std::string> stored;
  try {
    stored = co_await local_store::read(windows_ticket_printer::kPaperKey);
  } catch (const std::exception&) {
  }
  std::optional<Json> printer;
  try {
    printer = co_await WindowsTicketPrinter::selected();
  } catch (const std::exception&) {
  }
  // The results wait in locals until here, because the page, and this state with it, may be gone
  // after the reads.
  if (!guard) co_return;
  printer_ = std::move(printer);
  // Nothing stored, a failed read or an unknown name all end at the 80 mm ticket, so after load()
  // a format is always set.
  pageFormat_ = (stored ? page_formats::byName(*stored) : std::nullopt).value_or(page_formats::kTicket80);
  emit changed();
}

// The new format applies at once and the preview follows it; storing comes second. If the write
// fails, the format still holds for this page but is not remembered for the next one.
QCoro::Task<void> WindowsReceiptPrinterPageState::save(page_formats::PageFormat format) {
  pageFormat_ = format;
  emit changed();
  // Writes the name of the first known format with the same width, then stops. Nothing after the
  // wait uses this object, so no receiver guard is needed here.
  for (const page_formats::PageFormat& known : page_formats::kAll) {
    if (known.widthMm != format.widthMm) continue;
    try {
      co_await local_store::write(windows_ticket_printer::kPaperKey, known.name);
    } catch (const std::exception&) {
    }
    break;
  }
}

// Opens the picker and keeps its choice only once it has been remembered as the PC's printer. A
// cancelled picker changes nothing; a failed save leaves the former printer in place and shows the
// error.
QCoro::Task<void> WindowsReceiptPrinterPageState::chooseBluetooth() {
  auto guard = receiverGuard(this);
  std::optional<Json> picked = co_await windows_ticket_printer::chooseWindowsTicketPrinter(context_);
  if (!guard || !picked) co_return;
  try {
    co_await WindowsTicketPrinter::remember(*picked);
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    guard->error_ = QString::fromStdString(failure.what());
    emit guard->changed();
    co_return;
  }
  if (!guard) co_return;
  guard->printer_ = std::move(picked);
  guard->error_.reset();
  emit guard->changed();
}

// Asked by sendBluetooth when this page has already sent its ticket once. Any way out of the
// dialog other than the confirm button's acceptance counts as no.
QCoro::Task<bool> WindowsReceiptPrinterPageState::confirmReprint() {
  auto* dialog = new ModalFrame(context_, QStringLiteral("Réimprimer ce ticket ?"), 380);
  dialog->setObjectName("reprintConfirm");
  auto* text = new QLabel(QStringLiteral("La vente ne sera pas encaissée une seconde fois."), dialog);
  text->setWordWrap(true);
  dialog->body()->addWidget(text);
  dialog->addChoice(QStringLiteral("Annuler"), QStringLiteral("Réimprimer"), "reprintCancel", "reprintConfirmButton");
  co_return co_await ModalFrame::run(dialog) == QDialog::Accepted;
}

// Checks the format, makes sure there is a printer, asks before a repeat, and only then raises
// sending_ and prints. Each question is a wait during which the page can vanish, hence the guard
// test after each one.
QCoro::Task<void> WindowsReceiptPrinterPageState::sendBluetooth() {
  if (sending_ || !pageFormat_) co_return;
  auto guard = receiverGuard(this);
  if (!pageFormat_->thermal()) {
    error_ = QString::fromUtf8(kThermalOnly);
    emit changed();
    co_return;
  }
  // The first send on a PC without a printer goes through the picker. If it is cancelled or its
  // choice cannot be stored, printer_ is still empty and the send ends there.
  if (!printer_) {
    co_await chooseBluetooth();
    if (!guard || !guard->printer_) co_return;
  }
  if (guard->printed_) {
    const bool again = co_await guard->confirmReprint();
    if (!guard || !again) co_return;
  }
  // Tested again because the picker and the confirmation let other events run: a second call may
  // have passed the first test and started sending meanwhile.
  if (guard->sending_) co_return;
  guard->sending_ = true;
  guard->error_.reset();
  emit guard->changed();
  const int paper = guard->pageFormat_->layoutPaper();
  try {
    co_await WindowsTicketPrinter::printReceipt(guard->document_, *guard->printer_, paper);
    // printed_ is set only after printReceipt returns without an exception, so a failed ticket can
    // be tried again without the reprint question.
    if (guard) {
      guard->printed_ = true;
      emit guard->notice(QString::fromUtf8(kSent));
    }
  } catch (const ChannelError& failure) {
    if (guard) guard->error_ = failure.message.empty() ? QStringLiteral("Impression impossible") : QString::fromStdString(failure.message);
  } catch (const std::exception& failure) {
    if (guard) guard->error_ = QString::fromStdString(failure.what());
  }
  if (!guard) co_return;
  // Reached after success and failure alike; without it the buttons would stay disabled and the
  // page could not be closed.
  guard->sending_ = false;
  emit guard->changed();
}

// ----- Page -----------------------------------------------------------------

WindowsReceiptPrinterPage::WindowsReceiptPrinterPage(Json document, QWidget* parent) : QWidget(parent) {
  setObjectName("windowsReceiptPrinterPage");
  state_ = new WindowsReceiptPrinterPageState(std::move(document), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(business_widgets::businessBar(previewTitle(state_->document())));
  stack_ = new QStackedLayout;
  outer->addLayout(stack_, 1);
  // Index 0 of the stack; build() adds the real body as index 1. render() relies on that order.
  stack_->addWidget(modal_frame::busyPage(this, "previewLoading"));
  build();
  connect(state_, &WindowsReceiptPrinterPageState::changed, this, &WindowsReceiptPrinterPage::render);
  connect(state_, &WindowsReceiptPrinterPageState::notice, this, [this](const QString& text) {
    business_widgets::businessMessage(this, text, std::chrono::seconds(4));
  });
  // Drawn once now, with no format yet, so the busy screen shows while load() reads. The widgets
  // and connections must exist before this point, since changed() leads straight to render().
  render();
  state_->load();
}

WindowsReceiptPrinterPage::~WindowsReceiptPrinterPage() {
  // The view lets go of the document before the document and its bytes go.
  if (view_) view_->setDocument(nullptr);
}

// Creates the widgets once and wires them to the state; their texts, visibility and enabled state
// are left to render().
void WindowsReceiptPrinterPage::build() {
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 10, 16, 10);
  column->setSpacing(8);
  const QColor ink = shell_palette::onSurface(this);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(10);
  send_ = new QPushButton(body);
  send_->setObjectName("previewSend");
  send_->setIcon(print_texts::printIcon(Qt::white));
  windows_desktop_style::setButtonKind(send_, windows_desktop_style::ButtonKind::Filled);
  choose_ = new QPushButton(body);
  choose_->setObjectName("previewChoose");
  choose_->setIcon(print_texts::printIcon(ink));
  auto* hint = new QLabel(QStringLiteral("USB / pilote du système : icône imprimante en bas"), body);
  hint->setObjectName("previewHint");
  windows_desktop_style::setTextRole(hint, windows_desktop_style::TextRole::Muted);
  bar->addWidget(send_);
  bar->addWidget(choose_);
  bar->addWidget(hint, 1);
  column->addLayout(bar);
  progress_ = new QProgressBar(body);
  progress_->setObjectName("previewProgress");
  // An empty range makes the bar an endless busy indicator, as the send reports no progress.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(6);
  column->addWidget(progress_);
  error_ = new QLabel(body);
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName("previewError");
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
  column->addWidget(error_);

  preview_ = new QWidget(body);
  auto* previewColumn = new QVBoxLayout(preview_);
  previewColumn->setContentsMargins(0, 0, 0, 0);
  pages_ = new QStackedLayout;
  pdfDocument_ = new QPdfDocument(this);
  view_ = new QPdfView(preview_);
  view_->setObjectName("previewPdf");
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setDocument(pdfDocument_);
  pdfError_ = new QLabel(preview_);
  pdfError_->setTextFormat(Qt::PlainText);
  pdfError_->setObjectName("previewPdfError");
  pdfError_->setAlignment(Qt::AlignCenter);
  pdfError_->setWordWrap(true);
  // The PDF view is index 0 and the error text index 1; rebuild() switches between them by number.
  pages_->addWidget(view_);
  pages_->addWidget(pdfError_);
  previewColumn->addLayout(pages_, 1);
  auto* tools = new QHBoxLayout;
  format_ = new QComboBox(preview_);
  format_->setObjectName("previewFormat");
  // Filled in the order of kAll, so the chosen index can be used directly to look up the format
  // below.
  for (const page_formats::PageFormat& format : page_formats::kAll) format_->addItem(QString::fromUtf8(format.name));
  tools->addWidget(format_);
  tools->addStretch(1);
  print_ = new QToolButton(preview_);
  print_->setObjectName("previewSystemPrint");
  print_->setIcon(print_texts::printIcon(ink, 22));
  print_->setToolTip(QStringLiteral("Imprimer"));
  // The bridge's canPrint may be unset, so it is tested before it is called; the button is hidden
  // in that case too.
  print_->setVisible(print_bridge::bridge().canPrint && print_bridge::bridge().canPrint());
  tools->addWidget(print_);
  previewColumn->addLayout(tools);
  column->addWidget(preview_, 1);
  stack_->addWidget(body);

  connect(send_, &QPushButton::clicked, this, [this] { state_->sendBluetooth(); });
  connect(choose_, &QPushButton::clicked, this, [this] { state_->chooseBluetooth(); });
  // activated comes only from the user's choice. When render() sets the index itself, nothing is
  // saved, so the two cannot trigger each other.
  connect(format_, &QComboBox::activated, this, [this](int index) {
    state_->save(page_formats::kAll[static_cast<std::size_t>(index)]);
  });
  connect(print_, &QToolButton::clicked, this, [this] { printSystem(); });
}

// Brings the widgets in line with the state after each changed(). It can run many times during one
// send, so it must stay cheap and repeatable.
void WindowsReceiptPrinterPage::render() {
  const auto& format = state_->pageFormat();
  stack_->setCurrentIndex(format ? 1 : 0);
  if (!format) return;
  const bool sending = state_->sending();
  send_->setText(sending ? QStringLiteral("Envoi en cours…") : QStringLiteral("Imprimer le ticket"));
  send_->setEnabled(!sending);
  const auto& printer = state_->printer();
  choose_->setText(printer ? QString::fromStdString(textOf(printer->value("name", Json()))) + QStringLiteral(" · Changer")
                           : QStringLiteral("Choisir l’imprimante"));
  choose_->setEnabled(!sending);
  progress_->setVisible(sending);
  error_->setVisible(state_->error().has_value());
  error_->setText(state_->error().value_or(QString()));
  preview_->setEnabled(!sending);
  for (int i = 0; i < static_cast<int>(page_formats::kAll.size()); ++i)
    if (QString::fromUtf8(page_formats::kAll[static_cast<std::size_t>(i)].name) == QString::fromUtf8(format->name))
      format_->setCurrentIndex(i);
  // Only a change of format needs a new PDF; changes to the printer, the error or the sending flag
  // leave the preview and its zoom alone.
  if (!shown_ || QString::fromUtf8(shown_->name) != QString::fromUtf8(format->name)) {
    shown_ = format;
    // A ticket reads best near its printed size; a sheet fills the width.
    if (format->thermal()) {
      view_->setZoomMode(QPdfView::ZoomMode::Custom);
      view_->setZoomFactor(1.6);
    } else {
      view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    }
    rebuild();
  }
}

// Builds the PDF for the shown format and puts either the pages or the failure's text on screen.
// pdfReady() is emitted in both cases, but not for a result that has been overtaken.
QCoro::Task<void> WindowsReceiptPrinterPage::rebuild() {
  // Numbers this build. If the user picks another format while build 1 is waiting, the counter
  // becomes 2, and build 1 finds 1 against 2 on its return and drops its bytes.
  const int generation = ++generation_;
  const page_formats::PageFormat format = *shown_;
  auto guard = receiverGuard(this);
  QByteArray bytes;
  std::optional<QString> failure;
  try {
    bytes = co_await windowsReceiptPdf(state_->document(), format);
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  if (!guard || generation != guard->generation_) co_return;
  if (failure) {
    guard->pdf_.clear();
    guard->pdfDocument_->close();
    guard->pdfError_->setText(*failure);
    guard->pages_->setCurrentIndex(1);
    emit guard->pdfReady();
    co_return;
  }
  guard->pdf_ = bytes;
  // The document reads from the buffer, so it is closed before the old buffer is deleted. The new
  // buffer stays a member because it has to live as long as the document is loaded from it.
  guard->pdfDocument_->close();
  delete guard->pdfBuffer_;
  guard->pdfBuffer_ = new QBuffer(guard.get());
  guard->pdfBuffer_->setData(guard->pdf_);
  guard->pdfBuffer_->open(QIODevice::ReadOnly);
  guard->pdfDocument_->load(guard->pdfBuffer_);
  guard->pages_->setCurrentIndex(0);
  emit guard->pdfReady();
}

// Builds a PDF of its own instead of using pdf_, which may be empty or still belong to the
// previous format while a rebuild is under way.
QCoro::Task<void> WindowsReceiptPrinterPage::printSystem() {
  auto guard = receiverGuard(this);
  const auto& format = state_->pageFormat();
  if (!format) co_return;
  try {
    // `format` refers to the state's own value, which may change during the wait; the copy keeps
    // the PDF and the paper given to the dialog the same.
    const page_formats::PageFormat chosen = *format;
    QByteArray bytes = co_await windowsReceiptPdf(state_->document(), chosen);
    if (!guard) co_return;
    co_await print_bridge::bridge().printWithDialog(guard.get(), bytes, pdfFileName(guard->state_->document()), chosen);
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    business_widgets::businessMessage(guard.get(), QStringLiteral("Impression impossible : ") + QString::fromStdString(failure.what()));
  }
}

QCoro::Task<bool> WindowsReceiptPrinterPage::mayClose() { co_return !state_->sending(); }

// Swallows the close of the watched outer window during a send. closeEvent does the same for this
// widget itself, and mayClose answers for the page as a close guard.
bool WindowsReceiptPrinterPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && state_->sending()) {
    event->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void WindowsReceiptPrinterPage::closeEvent(QCloseEvent* event) {
  if (state_->sending()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}
