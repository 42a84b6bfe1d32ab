/*
 * Keeps the ticket printing choices in a state object and shows them on a page that holds no
 * values of its own. A user action calls a setter on the state, which writes to storage, updates
 * its field only once the write has succeeded, and emits changed; the page answers by redrawing
 * every control from the state. Loading runs once, at the end of the page's constructor. The
 * storage keys are the ones the print after payment reads, so both sides must agree on the texts
 * stored under them.
 */
#include "app/printing/windows_printer_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/core/local_store.h"
#include "app/core/receiver_guard.h"
#include "app/printing/page_formats.h"
#include "app/ui/modal_frame.h"
#include "app/printing/print_texts.h"
#include "app/printing/windows_ticket_printer.h"
#include "app/ui/business_widgets.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

using namespace windows_ticket_printer;

namespace {
constexpr int kColumnWidth = 760;
// These names are at once the stored values, the combo box item data and what paper_ holds, so
// they can be compared directly.
const QString k58 = QString::fromUtf8(page_formats::kTicket58.name);
const QString k80 = QString::fromUtf8(page_formats::kTicket80.name);
}  // namespace

// 58 mm is only the value before load() has finished; it remains if loading fails.
WindowsPrinterSettingsState::WindowsPrinterSettingsState(QObject* parent) : QObject(parent), paper_(k58) {}

QCoro::Task<void> WindowsPrinterSettingsState::load() {
  auto guard = receiverGuard(this);
  try {
    // The three reads go into locals and the fields are set together afterwards, so a failure in
    // any of them leaves all three fields as they were.
    std::optional<Json> printer = co_await WindowsTicketPrinter::selected();
    std::optional<std::string> paper = co_await readText(kPaperKey);
    std::optional<std::string> automatic = co_await readText(kAutoKey);
    if (!guard) co_return;
    printer_ = std::move(printer);
    // With nothing stored the payment print uses 80 mm, so the page shows it.
    paper_ = !paper || *paper == page_formats::kTicket80.name ? k80 : k58;
    // Automatic printing is on unless the stored text is exactly "false", the same test the
    // payment print makes.
    automatic_ = !(automatic && *automatic == "false");
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    error_ = QString::fromStdString(failure.what());
  }
  // Reached after a failure too, so the page leaves its busy view and can show the error.
  loading_ = false;
  emit changed();
}

// Shared by the paper and automatic setters. It emits changed whether the write worked or not, and
// the result tells the caller if its field may now follow; false also covers a state destroyed
// during the wait.
QCoro::Task<bool> WindowsPrinterSettingsState::store(std::string key, std::string value) {
  auto guard = receiverGuard(this);
  try {
    co_await local_store::write(std::move(key), std::move(value));
    if (!guard) co_return false;
    // A successful write removes the message left by an earlier failure.
    error_.reset();
  } catch (const std::exception& failure) {
    if (!guard) co_return false;
    error_ = QString::fromStdString(failure.what());
  }
  emit changed();
  co_return !error_;
}

QCoro::Task<void> WindowsPrinterSettingsState::usePrinter(std::optional<Json> record) {
  // A cancelled picker gives no record: the current printer stays and no signal is sent.
  if (!record) co_return;
  auto guard = receiverGuard(this);
  try {
    // Remembered first, shown second: if the write throws, printer_ still names the previous
    // printer.
    co_await WindowsTicketPrinter::remember(*record);
    if (!guard) co_return;
    printer_ = std::move(record);
    error_.reset();
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    error_ = QString::fromStdString(failure.what());
  }
  emit changed();
}

QCoro::Task<void> WindowsPrinterSettingsState::setPaper(QString paper) {
  auto guard = receiverGuard(this);
  // From 58 to 80, store() first emits changed while paper_ is still 58, then the field becomes 80
  // and a second signal redraws the page. When the write fails only the first signal comes,
  // carrying the error.
  const bool stored = co_await store(kPaperKey, paper.toStdString());
  if (!guard || !stored) co_return;
  paper_ = paper;
  emit changed();
}

QCoro::Task<void> WindowsPrinterSettingsState::setAutomatic(bool on) {
  auto guard = receiverGuard(this);
  // Stored as text; load() and the payment print compare it with "false", so the spelling must
  // stay the same.
  const bool stored = co_await store(kAutoKey, on ? "true" : "false");
  if (!guard || !stored) co_return;
  automatic_ = on;
  emit changed();
}

// ----- Page ---------------------------------------------------------------

WindowsPrinterSettingsPage::WindowsPrinterSettingsPage(QWidget* parent) : QWidget(parent) {
  setObjectName("windowsPrinterSettingsPage");
  state_ = new WindowsPrinterSettingsState(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(business_widgets::businessBar(QStringLiteral("Imprimante")));
  // Pages are picked by index in render(): the busy view must be added first as 0, the form second
  // as 1.
  stack_ = new QStackedLayout;
  outer->addLayout(stack_, 1);

  stack_->addWidget(modal_frame::busyPage(this, "printerSettingsLoading"));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(24, 20, 24, 20);
  auto* panel = new QWidget(holder);
  panel->setMaximumWidth(kColumnWidth);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Up to 760 wide, centred: the free width goes to both sides.
  centre->addStretch(1);
  // The factor 100 against 1 on each side lets the panel take nearly all the width until it
  // reaches its maximum. With 1200 available it stops at 760 and the other 440 is split into about
  // 220 per side.
  centre->addWidget(panel, 100);
  centre->addStretch(1);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* heading = new QLabel(QStringLiteral("Impression des fiches"), panel);
  QFont big = heading->font();
  big.setPixelSize(22);
  big.setBold(true);
  heading->setFont(big);
  column->addWidget(heading);
  auto* memo = new QLabel(QStringLiteral("Réglages mémorisés sur cet ordinateur."), panel);
  windows_desktop_style::setTextRole(memo, windows_desktop_style::TextRole::Muted);
  column->addWidget(memo);

  auto* printerRow = new QHBoxLayout;
  printerRow->setSpacing(14);
  auto* icon = new QLabel(panel);
  // Colour and pixel ratio are taken once, here; render() does not redraw the icon.
  icon->setPixmap(shell_icons::pixmap("printer", shell_palette::primary(this), 28, devicePixelRatioF()));
  printerRow->addWidget(icon);
  auto* printerTexts = new QVBoxLayout;
  printerTexts->setSpacing(2);
  printerName_ = new QLabel(panel);
  printerName_->setTextFormat(Qt::PlainText);
  printerName_->setObjectName("printerSettingsName");
  QFont bold = printerName_->font();
  bold.setBold(true);
  printerName_->setFont(bold);
  printerKind_ = new QLabel(panel);
  printerKind_->setObjectName("printerSettingsKind");
  windows_desktop_style::setTextRole(printerKind_, windows_desktop_style::TextRole::Muted);
  printerTexts->addWidget(printerName_);
  printerTexts->addWidget(printerKind_);
  printerRow->addLayout(printerTexts, 1);
  auto* change = new QPushButton(QStringLiteral("Changer"), panel);
  change->setObjectName("printerSettingsChange");
  printerRow->addWidget(change);
  column->addLayout(printerRow);

  auto* divider = new QFrame(panel);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  column->addWidget(divider);

  auto* paperLabel = new QLabel(QStringLiteral("Largeur du ticket"), panel);
  paperLabel->setProperty("fieldLabel", true);
  column->addWidget(paperLabel);
  paper_ = new QComboBox(panel);
  paper_->setObjectName("printerSettingsPaper");
  // The order matters: render() selects index 0 for 58 mm and 1 for 80 mm. The data, not the
  // label, is what gets stored.
  paper_->addItem(QStringLiteral("58 mm"), k58);
  paper_->addItem(QStringLiteral("80 mm"), k80);
  paper_->setMaximumWidth(240);
  paperLabel->setBuddy(paper_);
  column->addWidget(paper_);

  automatic_ = new QCheckBox(QStringLiteral("Imprimer automatiquement après paiement"), panel);
  automatic_->setObjectName("printerSettingsAutomatic");
  column->addWidget(automatic_);
  auto* automaticLine = new QLabel(
      QStringLiteral("Si l’imprimante manque, choisissez-en une. Une erreur d’impression ne répète pas le paiement."),
      panel);
  automaticLine->setWordWrap(true);
  windows_desktop_style::setTextRole(automaticLine, windows_desktop_style::TextRole::Muted);
  column->addWidget(automaticLine);
  auto* note = new QLabel(
      QStringLiteral("Une ligne par article · marges très fines. Les marges mécaniques dépendent de l’imprimante."),
      panel);
  note->setWordWrap(true);
  windows_desktop_style::setTextRole(note, windows_desktop_style::TextRole::BodySmall);
  column->addWidget(note);
  error_ = new QLabel(panel);
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName("printerSettingsError");
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color:%1;").arg(modal_frame::errorCss()));
  column->addWidget(error_);
  column->addStretch(1);
  scroll->setWidget(holder);
  stack_->addWidget(scroll);

  // Connected before load() is called, since the coroutine starts running at once and reports its
  // result through this signal.
  connect(state_, &WindowsPrinterSettingsState::changed, this, &WindowsPrinterSettingsPage::render);
  connect(change, &QPushButton::clicked, this, [this] { changePrinter(); });
  // activated comes only from a user's choice, so setting the index in render() cannot start a
  // write.
  connect(paper_, &QComboBox::activated, this, [this](int index) {
    state_->setPaper(paper_->itemData(index).toString());
    // Until the write succeeds the field shows the width in force.
    render();
  });
  // clicked, unlike toggled, is not emitted by setChecked(), so redrawing does not store the value
  // again. The render() call puts the tick back to the state's value until the write is done.
  connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
    state_->setAutomatic(on);
    render();
  });
  render();
  state_->load();
}

// The page may be gone by the time the picker closes, hence the guard before state_ is used. An
// empty record is passed on as it is, because usePrinter() ignores it.
QCoro::Task<void> WindowsPrinterSettingsPage::changePrinter() {
  auto guard = receiverGuard(this);
  std::optional<Json> record = co_await chooseWindowsTicketPrinter(this);
  if (!guard) co_return;
  co_await guard->state_->usePrinter(std::move(record));
}

// Safe to call at any moment after construction of the controls, as it only copies the state into
// them and starts no write.
void WindowsPrinterSettingsPage::render() {
  stack_->setCurrentIndex(state_->loading() ? 0 : 1);
  const std::optional<Json>& printer = state_->printer();
  if (!printer) {
    printerName_->setText(QStringLiteral("Aucune imprimante sélectionnée"));
    printerKind_->setText(QStringLiteral("Bluetooth direct ou imprimante du système USB / réseau"));
  } else {
    printerName_->setText(QString::fromStdString(print_texts::textOf(printer->value("name", Json()))));
    // Only the transport "windows" gets the system printer text; any other value, or none, is
    // shown as Bluetooth.
    const bool windows = printer->value("transport", Json()) == "windows";
    printerKind_->setText(windows ? QStringLiteral("Imprimante du système · USB / réseau") : QStringLiteral("Bluetooth direct"));
  }
  {
    // Keeps the box from announcing an index change that comes from the state and not from the
    // user.
    QSignalBlocker block(paper_);
    paper_->setCurrentIndex(state_->paper() == k80 ? 1 : 0);
  }
  {
    QSignalBlocker block(automatic_);
    automatic_->setChecked(state_->automatic());
  }
  error_->setVisible(state_->error().has_value());
  error_->setText(state_->error().value_or(QString()));
}
