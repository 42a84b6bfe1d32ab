/*
 * Shows the events report page and passes each click on to WindowsEventsReportState, which holds
 * the filters, the rows and the paging. Data comes back one way: the state emits changed, and
 * render() reads the state again and updates the widgets, rebuilding the chips and table lines
 * from nothing. The constructor builds the widgets, gives the state its dialog hooks, connects
 * changed, renders once and then calls restore(), in that order. The dialogs are coroutines that
 * answer with a value or with nothing.
 */
#include "app/agenda/windows_events_report.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/agenda/event_reschedule.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/windows_desktop_style.h"

using store_record::member;
using Field = WindowsEventsReportState::Field;

namespace windows_events_report {

// Reads a date whose day may be 00, which no calendar date can have: "2025-03-00" is read as
// 2025-03-01. A null or an unreadable text gives nullopt.
std::optional<QDateTime> eventCivilDate(const Json& value) {
  if (value.is_null()) return std::nullopt;
  QString text = QString::fromStdString(catalog_cache::textOf(value));
  static const QRegularExpression dayZero(QStringLiteral("^\\d{4}-\\d{2}-00"));
  // Positions 8 and 9 are the day digits, and the pattern has just confirmed that they are there.
  // A month of 00 is left as it is.
  if (dayZero.match(text).hasMatch()) text.replace(8, 2, QStringLiteral("01"));
  const QDateTime parsed = calendar_store::parseDateTime(text.toStdString());
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

}  // namespace windows_events_report

namespace {

QString textOf(const Json& value) {
  return value.is_null() ? QString() : QString::fromStdString(catalog_cache::textOf(value));
}

QPushButton* button(const QString& text, const char* name, windows_desktop_style::ButtonKind kind, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  windows_desktop_style::setButtonKind(b, kind);
  return b;
}

// For controls placed over a coloured row. The background is transparent so that the colour of the
// cell's item shows through, and the disabled colour serves status buttons of rows that cannot be
// changed.
const QString kOnRow = QStringLiteral(
    "QToolButton { color: #1F2937; background: transparent; border: none; } QToolButton:disabled { color: #6B7280; }");

// The order is that of the columns on screen. The header labels and the texts array in
// renderTable() follow it, so a new column must be added in all three places. Columns is their
// number.
enum Column { Details, Start, End, Client, Phone, Responsible, Status, Columns };

}  // namespace

WindowsEventsReport::WindowsEventsReport(BusinessApi api, QWidget* parent) : QWidget(parent), api_(api) {
  using windows_desktop_style::ButtonKind;
  setObjectName("eventsReport");
  state_ = new WindowsEventsReportState(api, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  refresh_ = new QPushButton(QStringLiteral("⟳"));
  refresh_->setObjectName("eventsRefresh");
  refresh_->setToolTip(QStringLiteral("Actualiser"));
  connect(refresh_, &QPushButton::clicked, this, [this] { state_->load(); });
  outer->addWidget(business_widgets::businessBar(QStringLiteral("Événements"), {refresh_}));
  progress_ = new QProgressBar;
  progress_->setObjectName("eventsProgress");
  // An empty range makes the bar show activity without a percentage; render() shows it while the
  // state is busy.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  outer->addWidget(progress_);

  auto* scroll = new QScrollArea;
  scroll->setObjectName("eventsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  // The 32 is the two side margins of 16 set below, so the table still gets its full minimum
  // width. In a narrower window the page scrolls sideways.
  page->setMinimumWidth(kTableMinimum + 32);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(10);
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);

  storeRetry_ = button(QStringLiteral("Réessayer le stockage local"), "eventsStoreRetry", ButtonKind::Outlined, page);
  // Runs the same restore() that the constructor ends with. The button is visible while the
  // state's store is not ready.
  connect(storeRetry_, &QPushButton::clicked, this, [this] { state_->restore(); });
  column->addWidget(storeRetry_, 0, Qt::AlignLeft);

  pendingLine_ = new QWidget(page);
  auto* pendingRow = new QHBoxLayout(pendingLine_);
  pendingRow->setContentsMargins(0, 0, 0, 0);
  auto* pendingText = new QLabel(QStringLiteral("Une modification attend confirmation."), pendingLine_);
  pendingText->setObjectName("eventsPendingText");
  resume_ = button(QStringLiteral("Reprendre"), "eventsResume", ButtonKind::Filled, pendingLine_);
  connect(resume_, &QPushButton::clicked, this, [this] { state_->sendPending(); });
  pendingRow->addWidget(pendingText);
  pendingRow->addWidget(resume_);
  pendingRow->addStretch(1);
  column->addWidget(pendingLine_);

  error_ = new QLabel(page);
  error_->setObjectName("eventsError");
  // The message is shown literally, so characters such as < in it are not taken for markup.
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  column->addWidget(error_);

  auto* dates = new QHBoxLayout;
  dates->setSpacing(18);
  // Created without text, like the From, Until and client buttons: render() writes their labels
  // from the state.
  day_ = button(QString(), "eventsDay", ButtonKind::Outlined, page);
  connect(day_, &QPushButton::clicked, this, [this] { state_->datePick(Field::Day); });
  advanced_ = button(QStringLiteral("Recherche avancée"), "eventsAdvanced", ButtonKind::Text, page);
  connect(advanced_, &QPushButton::clicked, this, [this] { state_->toggleRange(); });
  dates->addWidget(day_);
  dates->addWidget(advanced_);
  dates->addStretch(1);
  column->addLayout(dates);

  range_ = new QFrame(page);
  range_->setObjectName("eventsRange");
  // The selector names this frame, so the background and the rounded corners do not spread to the
  // buttons and labels inside it.
  range_->setStyleSheet(QStringLiteral("QFrame#eventsRange { background: rgba(127, 127, 127, 0.08); border-radius: 6px; }"));
  auto* rangeColumn = new QVBoxLayout(range_);
  auto* limits = new QHBoxLayout;
  limits->addWidget(new QLabel(QStringLiteral("De"), range_));
  from_ = button(QString(), "eventsFrom", ButtonKind::Outlined, range_);
  connect(from_, &QPushButton::clicked, this, [this] { state_->datePick(Field::From); });
  limits->addWidget(from_);
  limits->addWidget(new QLabel(QStringLiteral("À"), range_));
  until_ = button(QString(), "eventsUntil", ButtonKind::Outlined, range_);
  connect(until_, &QPushButton::clicked, this, [this] { state_->datePick(Field::Until); });
  limits->addWidget(until_);
  productsButton_ = button(QStringLiteral("Liste des tâches"), "eventsProducts", ButtonKind::Outlined, range_);
  connect(productsButton_, &QPushButton::clicked, this, [this] { state_->selectProduct(); });
  limits->addWidget(productsButton_);
  limits->addStretch(1);
  rangeColumn->addLayout(limits);
  chips_ = new QHBoxLayout;
  // renderChips() counts on this stretch being the last entry: it clears the entries before it and
  // inserts new chips in front of it.
  chips_->addStretch(1);
  rangeColumn->addLayout(chips_);
  column->addWidget(range_);

  auto* clientRow = new QHBoxLayout;
  client_ = button(QString(), "eventsClient", ButtonKind::Outlined, page);
  client_->setFixedWidth(300);
  // The application's sheet gives buttons their own widths: this one keeps 300 px.
  client_->setStyleSheet(QStringLiteral("min-width: 276px; max-width: 276px;"));
  connect(client_, &QPushButton::clicked, this, [this] { state_->selectClient(); });
  clearClient_ = new QToolButton(page);
  clearClient_->setObjectName("eventsClearClient");
  clearClient_->setToolTip(QStringLiteral("Tous les clients"));
  clearClient_->setIcon(desktop_ui::icon(desktop_ui::Icon::Close, desktop_ui::desktopMuted(this)));
  // The signal belongs to QAbstractButton, which QToolButton also inherits, so naming it through
  // QPushButton works here.
  connect(clearClient_, &QPushButton::clicked, this, [this] { state_->clearClient(); });
  total_ = new QLabel(page);
  total_->setObjectName("eventsTotal");
  clientRow->addWidget(client_);
  clientRow->addWidget(clearClient_);
  clientRow->addStretch(1);
  clientRow->addWidget(total_);
  column->addLayout(clientRow);

  table_ = new QTableWidget(0, Columns, page);
  table_->setObjectName("eventsTable");
  table_->setMinimumWidth(kTableMinimum);
  table_->setHorizontalHeaderLabels({QString(), QStringLiteral("Heure D"), QStringLiteral("Heure F"),
                                     QStringLiteral("Client"), QStringLiteral("Téléphone"),
                                     QStringLiteral("Responsable"), QStringLiteral("Statut")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  // The general mode has to be set first: called after the next line, it would make the Details
  // column stretch again and its width of 36 would be lost.
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->horizontalHeader()->setSectionResizeMode(Details, QHeaderView::Fixed);
  table_->setColumnWidth(Details, 36);
  column->addWidget(table_, 1);
  empty_ = new QLabel(QStringLiteral("Aucun rendez-vous pour cette sélection."), page);
  empty_->setObjectName("eventsEmpty");
  column->addWidget(empty_);

  auto* paging = new QHBoxLayout;
  paging->addStretch(1);
  previous_ = button(QStringLiteral("Précédent"), "eventsPrevious", ButtonKind::Text, page);
  next_ = button(QStringLiteral("Suivant"), "eventsNext", ButtonKind::Text, page);
  connect(previous_, &QPushButton::clicked, this, [this] { state_->previous(); });
  connect(next_, &QPushButton::clicked, this, [this] { state_->next(); });
  paging->addWidget(previous_);
  paging->addWidget(next_);
  column->addLayout(paging);

  // The pointer turns null when the page is destroyed. A hook called after that answers nullopt,
  // as if nothing had been chosen, instead of opening a dialog on a dead parent.
  QPointer<WindowsEventsReport> self(this);
  // The arguments are taken by value because a coroutine outlives the call that starts it:
  // references to the caller's variables could dangle while the dialog is open.
  state_->hooks.pickDate = [self](QDate current, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    if (!self) co_return std::nullopt;
    co_return co_await desktop_ui::pickDay(self, "eventsDatePicker", "eventsDateCalendar", current, first, last);
  };
  state_->hooks.lookup = [self](QString entity) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await StockToolLookup::pick(self, self->api_, QStringLiteral("events"), std::move(entity));
  };
  state_->hooks.reschedule = [self](Json row) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await EventReschedule::open(self, self->api_, std::move(row));
  };
  // Connected before restore(), so that changes it reports reach the page. The direct render()
  // gives the widgets their first texts and visibility without waiting for a signal.
  connect(state_, &WindowsEventsReportState::changed, this, &WindowsEventsReport::render);
  render();
  state_->restore();
}

// Can be called at any time, since it sets the widgets from the state and depends on nothing drawn
// before. While the state is busy, the filters, paging and refresh are disabled, so the user
// cannot start another of these requests on top of the running one.
void WindowsEventsReport::render() {
  const bool busy = state_->busy();
  refresh_->setEnabled(!busy);
  progress_->setVisible(busy);
  storeRetry_->setVisible(!state_->storeReady());
  pendingLine_->setVisible(state_->pending().has_value());
  resume_->setEnabled(!busy);
  error_->setVisible(!state_->errorText().isEmpty());
  error_->setText(state_->errorText());
  day_->setText(state_->day());
  advanced_->setEnabled(!busy);
  range_->setVisible(state_->rangeMode());
  from_->setText(state_->shownDate(Field::From));
  until_->setText(state_->shownDate(Field::Until));
  from_->setEnabled(!busy);
  until_->setEnabled(!busy);
  day_->setEnabled(!busy);
  productsButton_->setEnabled(!busy);
  renderChips();
  // An id of 0 means that no client is chosen: the button then shows its prompt and the clear
  // button is hidden.
  const bool client = state_->clientId() != 0;
  client_->setText(client ? state_->clientName() : QStringLiteral("Rechercher un client"));
  client_->setEnabled(!busy);
  clearClient_->setVisible(client);
  clearClient_->setEnabled(!busy);
  total_->setText(QStringLiteral("%1 Rendez-vous au total").arg(state_->total()));
  total_->setEnabled(!busy);
  renderTable();
  empty_->setVisible(state_->rows().empty());
  // Paging back needs an offset other than 0, paging forward needs the state to report more rows,
  // and both wait until it is idle.
  previous_->setEnabled(!busy && state_->offset() != 0);
  next_->setEnabled(!busy && state_->more());
}

void WindowsEventsReport::renderChips() {
  // Stops at one entry, which is the stretch. takeAt hands the entry over, and deleting it does
  // not delete its widget, so both are deleted here.
  while (chips_->count() > 1) {
    QLayoutItem* item = chips_->takeAt(0);
    delete item->widget();
    delete item;
  }
  const Json& products = state_->products();
  for (std::size_t i = 0; i < products.size(); ++i) {
    auto* chip = new QPushButton(textOf(member(products[i], "name")) + QStringLiteral("  ✕"), range_);
    chip->setObjectName("eventsProductChip");
    chip->setToolTip(QStringLiteral("Retirer"));
    windows_desktop_style::setButtonKind(chip, windows_desktop_style::ButtonKind::Chip);
    chip->setEnabled(!state_->busy());
    // The chip remembers its index, not its product. This holds because a change of the state
    // rebuilds the chips, so the indexes match the current list.
    connect(chip, &QPushButton::clicked, this, [this, i] { state_->removeProduct(i); });
    // Inserting just before the stretch keeps the products in order: the first chip goes to index
    // 0, the second to index 1.
    chips_->insertWidget(chips_->count() - 1, chip);
  }
}

void WindowsEventsReport::renderTable() {
  const Json& rows = state_->rows();
  const bool client = state_->clientId() != 0;
  // Spans are tied to line numbers, and a line that held details last time may hold an ordinary
  // row now.
  table_->clearSpans();
  // Dropping the lines also deletes their items and cell widgets; the header and column settings
  // stay.
  table_->setRowCount(0);
  int line = 0;
  for (const Json& row : rows) {
    const Json& values = member(row, "values");
    const QColor colour(windows_events_report::rowColour(row));
    table_->insertRow(line);
    auto* details = new QToolButton;
    details->setObjectName("eventsDetails");
    details->setText(state_->expanded(row) ? QStringLiteral("▾") : QStringLiteral("▸"));
    details->setToolTip(QStringLiteral("Détails"));
    // The row colours are light in both appearances: their controls draw dark.
    details->setStyleSheet(kOnRow);
    // The row is captured as a copy. A reference into the state's rows could be gone by the time
    // of the click, if they were loaded again. The status menu does the same.
    connect(details, &QToolButton::clicked, this, [this, row] { state_->toggleExpanded(row); });
    table_->setCellWidget(line, Details, details);
    // The five texts stand in the order of the columns Start to Responsible. Whether a client is
    // chosen is passed on to timeText for both times.
    const QString texts[] = {windows_events_report::timeText(member(values, "date_heure"), client),
                             windows_events_report::timeText(member(values, "adateheure"), client),
                             textOf(member(row, "client_name")), textOf(member(row, "client_phone")),
                             textOf(member(row, "responsible_name"))};
    // The columns are consecutive, so c - Start is the index into texts: Phone is column 4 and
    // takes texts[3].
    for (int c = Start; c <= Responsible; ++c) {
      auto* item = new QTableWidgetItem(texts[c - Start]);
      item->setBackground(colour);
      item->setForeground(QColor(Qt::black));
      table_->setItem(line, c, item);
    }
    // The item has no text; it gives the cell its row colour beneath the transparent button. The
    // status cell gets one for the same reason.
    auto* background = new QTableWidgetItem;
    background->setBackground(colour);
    table_->setItem(line, Details, background);
    const QStringList labels = windows_events_report::labels(row);
    auto* status = new QToolButton;
    status->setObjectName("eventsStatus");
    // The status value is used directly as an index, so it must lie within the labels of this row.
    status->setText(labels[windows_events_report::statusValue(row)]);
    status->setPopupMode(QToolButton::InstantPopup);
    status->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Disabling the button also keeps its menu closed, so a row that cannot be changed still shows
    // its status.
    status->setEnabled(state_->canChange(row));
    status->setStyleSheet(kOnRow);
    // setMenu does not take ownership, so the button is made the parent: the menu then goes away
    // with it when the table is rebuilt.
    auto* menu = new QMenu(status);
    menu->setObjectName("eventsStatusMenu");
    // The position of a label is the status number sent to change(), so the order of the labels
    // matters.
    for (int value = 0; value < labels.size(); ++value) {
      QAction* action = menu->addAction(labels[value]);
      connect(action, &QAction::triggered, this, [this, row, value] { state_->change(row, value); });
    }
    status->setMenu(menu);
    auto* statusItem = new QTableWidgetItem;
    statusItem->setBackground(colour);
    table_->setItem(line, Status, statusItem);
    table_->setCellWidget(line, Status, status);
    ++line;
    if (state_->expanded(row)) {
      table_->insertRow(line);
      // The label is shown as rich text because of its tags, so the product name and the note are
      // escaped: a < in a note appears as typed. Both go in with one arg call, which leaves a "%2"
      // in the name untouched.
      auto* detail = new QLabel(QStringLiteral("<b>%1</b><br>%2")
                                    .arg(textOf(member(row, "product_name")).toHtmlEscaped(),
                                         textOf(member(values, "note")).toHtmlEscaped()));
      detail->setObjectName("eventsDetailLine");
      detail->setContentsMargins(8, 4, 8, 4);
      // The detail line is one cell across the full width. Its widget belongs in column 0, where
      // the span begins.
      table_->setSpan(line, 0, 1, Columns);
      table_->setCellWidget(line, 0, detail);
      table_->setRowHeight(line, 48);
      ++line;
    }
  }
}
