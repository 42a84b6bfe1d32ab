/*
 * Finds, remembers and drives the ticket printer, which is either a Bluetooth device or a printer
 * installed in the system. Both kinds travel as JSON records whose "transport" field decides how
 * they are identified, listed and printed to; whatever is not "windows" is handled as Bluetooth.
 * The picker fills its list from an asynchronous search and hands the clicked record back through
 * chooseWindowsTicketPrinter, which does not store it: that takes a separate call to remember.
 * Errors in a search end up as text in the picker, while printing errors are thrown to the caller.
 */
#include "app/printing/windows_ticket_printer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/local_store.h"
#include "app/core/receiver_guard.h"
#include "app/printing/print_bridge.h"
#include "app/printing/print_texts.h"
#include "app/printing/windows_bluetooth_printer.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

namespace windows_ticket_printer {

QCoro::Task<std::optional<std::string>> readText(std::string key) {
  co_return co_await local_store::read(std::move(key));
}

// Gives none for a missing key, for text that does not parse and for JSON that is not an object,
// so callers need only one test. Parsing runs with exceptions turned off and reports failure as a
// discarded value.
QCoro::Task<std::optional<Json>> readRecord(std::string key) {
  std::optional<std::string> text = co_await local_store::read(std::move(key));
  if (!text) co_return std::nullopt;
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) co_return std::nullopt;
  co_return value;
}

QCoro::Task<std::optional<Json>> chooseWindowsTicketPrinter(QWidget* context) {
  auto* picker = new TicketPrinterPicker(context);
  // The picker can be destroyed while the coroutine waits for the dialog, so it is read afterwards
  // only through this pointer, which turns null in that case.
  QPointer<TicketPrinterPicker> held(picker);
  picker->refresh();
  const int result = co_await ModalFrame::run(picker);
  if (result != QDialog::Accepted || !held) co_return std::nullopt;
  co_return held->picked();
}

}  // namespace windows_ticket_printer

using namespace windows_ticket_printer;
using print_texts::textOf;

// The prefix keeps the two kinds apart even if a url and an address have the same text. A record
// without "transport" counts as Bluetooth, and a value that is not an object still yields a
// string.
std::string WindowsTicketPrinter::identity(const Json& printer) {
  const bool windows = printer.is_object() && printer.contains("transport") && printer["transport"] == "windows";
  if (windows) return "windows:" + textOf(printer.value("url", Json()));
  return "bluetooth:" + textOf(printer.is_object() ? printer.value("address", Json()) : Json());
}

QCoro::Task<std::optional<Json>> WindowsTicketPrinter::selected() {
  // The older key is read only when the current one holds no usable record. As remember writes
  // just the current key, a new choice takes precedence without the old entry being removed.
  if (auto record = co_await readRecord(kPrinterKey)) co_return record;
  co_return co_await readRecord(kOldBluetoothKey);
}

QCoro::Task<void> WindowsTicketPrinter::remember(Json printer) {
  co_await local_store::write(kPrinterKey, printer.dump());
}

// One source may fail without hiding the other: a Bluetooth error is only noted, and a system
// error still returns the Bluetooth entries. The call throws only when both fail, with the text of
// the second error.
QCoro::Task<Json> WindowsTicketPrinter::devices() {
  Json list = Json::array();
  bool bluetoothFailed = false;
  try {
    Json found = co_await WindowsBluetoothPrinter::devices();
    for (Json entry : found) {
      entry["transport"] = "bluetooth";
      list.push_back(std::move(entry));
    }
  } catch (const std::exception&) {
    bluetoothFailed = true;
  }
  std::vector<print_bridge::SystemPrinter> printers;
  try {
    printers = co_await print_bridge::bridge().listPrinters();
  } catch (const std::exception& failure) {
    if (bluetoothFailed) throw PrintFailure(std::string(kSearchFailed) + failure.what());
    co_return list;
  }
  for (const print_bridge::SystemPrinter& printer : printers) {
    Json record = Json::object();
    record["transport"] = "windows";
    record["url"] = printer.id;
    // The id doubles as the name when the system gives none, so the picker row has a title.
    record["name"] = printer.name.empty() ? printer.id : printer.name;
    record["available"] = printer.available;
    record["model"] = printer.model;
    list.push_back(std::move(record));
  }
  co_return list;
}

QCoro::Task<void> WindowsTicketPrinter::printReceipt(Json document, Json printer, int paper) {
  const bool windows = printer.is_object() && printer.value("transport", Json()) == "windows";
  if (!windows) {
    co_await WindowsBluetoothPrinter::printReceipt(std::move(document), std::move(printer), paper);
    co_return;
  }
  // Presence and state come from a fresh listing, never from the record.
  std::vector<print_bridge::SystemPrinter> printers = co_await print_bridge::bridge().listPrinters();
  // The stored url is compared with the id of each listed printer, the same value devices put into
  // the record. A printer whose id has changed is therefore reported as missing, even if its name
  // is the same.
  const std::string url = textOf(printer.value("url", Json()));
  const print_bridge::SystemPrinter* target = nullptr;
  for (const auto& candidate : printers) {
    if (candidate.id == url) {
      target = &candidate;
      break;
    }
  }
  if (!target) throw PrintFailure(kWindowsMissing);
  if (!target->available) throw PrintFailure(kWindowsOffline);
  // Any width other than 80 gets the 58 format.
  const page_formats::PageFormat format = paper == 80 ? page_formats::kTicket80 : page_formats::kTicket58;
  const std::string job = "TavrinoShop-" + print_texts::sessionName(document, "ticket");
  const std::string id = target->id;
  // The document and format are captured by value, so the PDF can be produced whenever the source
  // is called, independently of this coroutine's own variables.
  print_bridge::PdfSource pdf = [document, format]() { return windows_receipt_printer::windowsReceiptPdf(document, format); };
  const bool accepted = co_await print_bridge::bridge().printPdf(id, job, format, pdf);
  if (!accepted) throw PrintFailure(kWindowsRefused);
}

// ----- Picker -------------------------------------------------------------

namespace {

constexpr int kPickerWidth = 540;
constexpr int kPickerHeight = 350;

// A row that takes its height from its own layout.
class RowButton : public QToolButton {
 public:
  using QToolButton::QToolButton;
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QToolButton::sizeHint(); }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

QLabel* textLabel(const QString& text, QWidget* parent, bool bold = false) {
  auto* label = new QLabel(text, parent);
  // Printer names come from devices and drivers; plain text keeps any markup in them from being
  // interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

}  // namespace

TicketPrinterPicker::TicketPrinterPicker(QWidget* context)
    : ModalFrame(context, QStringLiteral("Choisir l’imprimante"), kPickerWidth) {
  setObjectName("ticketPrinterPicker");
  area_ = new QScrollArea(this);
  area_->setObjectName("ticketPrinterList");
  area_->setWidgetResizable(true);
  area_->setFrameShape(QFrame::NoFrame);
  area_->setFixedSize(kPickerWidth, kPickerHeight);
  body()->addWidget(area_);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  refresh_ = new QPushButton(QStringLiteral("Actualiser"), this);
  refresh_->setObjectName("pickerRefresh");
  auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
  cancel->setObjectName("pickerCancel");
  windows_desktop_style::setButtonKind(refresh_, windows_desktop_style::ButtonKind::Text);
  windows_desktop_style::setButtonKind(cancel, windows_desktop_style::ButtonKind::Text);
  actions->addWidget(refresh_);
  actions->addWidget(cancel);
  body()->addLayout(actions);
  connect(refresh_, &QPushButton::clicked, this, &TicketPrinterPicker::refresh);
  connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

void TicketPrinterPicker::setContent(QWidget* content) {
  // takeWidget gives ownership back to the caller, so the old page has to be deleted here.
  // Deletion waits for the event loop, and the scroll area then owns the new page.
  if (QWidget* old = area_->takeWidget()) old->deleteLater();
  area_->setWidget(content);
}

void TicketPrinterPicker::refresh() {
  // The busy page must come first: search runs at once up to its first suspension, and a result
  // that was ready immediately would otherwise be covered by the progress page.
  setContent(modal_frame::busyPage(nullptr, "pickerProgress"));
  search();
}

QCoro::Task<void> TicketPrinterPicker::search() {
  // Each search takes a new number and shows its outcome only if that number is still current.
  // After a second click the first search holds 1 while the field is 2, so its late list or error
  // is dropped. The guard is tested first because the picker may be gone after the wait.
  const int generation = ++generation_;
  auto guard = receiverGuard(this);
  try {
    Json records = co_await WindowsTicketPrinter::devices();
    if (!guard || generation != guard->generation_) co_return;
    guard->showList(records);
  } catch (const std::exception& failure) {
    if (!guard || generation != guard->generation_) co_return;
    guard->showMessage(QString::fromStdString(failure.what()));
  }
}

void TicketPrinterPicker::showMessage(const QString& text) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  auto* label = textLabel(text, box);
  label->setObjectName("pickerError");
  label->setAlignment(Qt::AlignCenter);
  column->addStretch(1);
  column->addWidget(label);
  column->addStretch(1);
  setContent(box);
}

QWidget* TicketPrinterPicker::row(const Json& record) {
  const bool windows = record.value("transport", Json()) == "windows";
  auto* button = new RowButton;
  button->setObjectName("pickerRow");
  button->setCursor(Qt::PointingHandCursor);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* line = new QHBoxLayout(button);
  line->setContentsMargins(10, 8, 10, 8);
  line->setSpacing(12);
  auto* icon = new QLabel(button);
  const QColor accent = shell_palette::primary(this);
  icon->setPixmap(windows ? shell_icons::pixmap("printer", accent, 24, devicePixelRatioF())
                          : print_texts::bluetoothIcon(accent).pixmap(24, 24));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = textLabel(QString::fromStdString(textOf(record.value("name", Json()))), button, true);
  title->setObjectName("pickerRowTitle");
  QString second;
  if (windows) {
    // Only an explicit false marks the printer as offline; a record without the field shows its
    // model.
    const Json available = record.value("available", Json(true));
    second = available == false ? QStringLiteral("Hors ligne / en pause")
                                : QString::fromStdString(textOf(record.value("model", Json(""))));
  } else {
    second = QString::fromStdString(textOf(record.value("port", Json())) + " · " +
                                    textOf(record.value("address", Json())));
  }
  auto* subtitle = textLabel(second, button);
  subtitle->setObjectName("pickerRowSubtitle");
  windows_desktop_style::setTextRole(subtitle, windows_desktop_style::TextRole::Muted);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  // The labels cover most of the button, so mouse events have to pass through them for a click on
  // the text or icon to reach it.
  for (QLabel* label : {icon, title, subtitle}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(icon);
  line->addLayout(texts, 1);
  // The record is copied into the handler because the list it came from ends with the search. It
  // is stored before done, since the chooser reads picked once the dialog has finished.
  connect(button, &QToolButton::clicked, this, [this, record] {
    picked_ = record;
    done(QDialog::Accepted);
  });
  return button;
}

void TicketPrinterPicker::showList(const Json& records) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setSpacing(6);
  auto* memo = textLabel(QStringLiteral("Le choix est mémorisé pour les prochains paiements."), box);
  memo->setObjectName("pickerMemo");
  column->addWidget(memo);
  // Both headings appear even with no printers, each with its own hint. The comparison sends every
  // record to exactly one section, those with an unknown or absent transport going under
  // Bluetooth.
  auto section = [&](bool windows, const QString& heading, const QString& hint) {
    auto* title = textLabel(heading, box, true);
    title->setObjectName(windows ? "pickerWindowsHeading" : "pickerBluetoothHeading");
    column->addWidget(title);
    bool any = false;
    for (const Json& record : records) {
      if ((record.value("transport", Json()) == "windows") != windows) continue;
      any = true;
      column->addWidget(row(record));
    }
    if (!any) {
      auto* label = textLabel(hint, box);
      label->setObjectName(windows ? "pickerWindowsHint" : "pickerBluetoothHint");
      windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::Muted);
      // The hint stands right under its heading.
      column->insertWidget(column->indexOf(title) + 1, label);
    }
  };
  section(false, QStringLiteral("Bluetooth direct · ESC/POS"), QStringLiteral("Jumelez votre imprimante Bluetooth dans les réglages Bluetooth du système."));
  section(true, QStringLiteral("Imprimantes du système · USB / réseau"),
          QStringLiteral("Branchez votre imprimante USB et installez son pilote."));
  column->addStretch(1);
  setContent(box);
}
