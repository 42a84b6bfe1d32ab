/*
 * Builds the screen of two reports, cycles by month and payments by day, on top of one state
 * object that holds the data and runs the requests. Controls call the state; the state emits
 * changed, and render answers by refreshing the fixed frame and building the middle view anew from
 * the current reply. The lookup, date and reschedule dialogs are handed to the state as hooks, so
 * it can ask for them without touching widgets. Hooks, host and the changed connection have to be
 * in place before restore starts, because restore begins to emit and load straight away.
 */
#include "app/services/windows_service_reports.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/agenda/event_reschedule.h"
#include "app/clients/patient_page.h"
#include "app/data/catalog_cache.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/shell_icons.h"
#include "app/ui/widget_screen_host.h"
#include "app/data/json_fields.h"

namespace {

using json_fields::member;

// Null becomes an empty string here, before the shared conversion is reached, so a null name or
// phone leaves its cell blank.
QString textOf(const Json& value) {
  return value.is_null() ? QString() : QString::fromStdString(catalog_cache::textOf(value));
}

// Plain text is forced because names and messages come from data: under Qt's automatic format a
// client name holding <b> would be read as rich text. The label has no parent yet; the layout that
// receives it gives it one.
QLabel* text(const QString& content, int px = 13, bool bold = false) {
  auto* label = new QLabel(content);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPixelSize(px);
  if (bold) font.setWeight(QFont::DemiBold);
  label->setFont(font);
  return label;
}

// Each row carries the actions permitted on it. Without an array of actions nothing is allowed;
// entries that are not strings are skipped and the match is exact.
bool allows(const Json& row, const char* action) {
  const Json& actions = member(row, "actions");
  if (!actions.is_array()) return false;
  for (const Json& a : actions)
    if (a.is_string() && a.get<std::string>() == action) return true;
  return false;
}

const char* const kAdd = R"(<path d="M12 5v14M5 12h14"/>)";
const char* const kTrash =
    R"(<path d="M5 7h14M10 7V5h4v2M7 7l1 12h8l1-12"/><path d="M10.5 10.5v5.5M13.5 10.5v5.5"/>)";

QColor muted(const QWidget* context) { return desktop_ui::desktopMuted(context); }

// The position in this list is the status value handed to the state: choosing "Renvoyé" sends 2.
// Reordering or inserting an entry would change what is saved, and it would also move the values 1
// and 2, which open the reschedule dialog first.
const QStringList kStatuses = {"Non-confirmé", "Confirmer l’heure", "Renvoyé", "Effectué", "Mettre fin"};

}  // namespace

WindowsServiceReports::WindowsServiceReports(BusinessApi api, QString kind, QWidget* parent) : QWidget(parent) {
  setObjectName("serviceReports");
  // Made before the widgets because the bar's title already asks it which report this is. As a
  // child of this widget it is deleted with the screen.
  state_ = new WindowsServiceReportsState(api, std::move(kind), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  refresh_ = new QPushButton;
  refresh_->setIcon(shell_icons::icon("refresh", muted(this), 20));
  refresh_->setObjectName("reportsRefresh");
  refresh_->setToolTip("Actualiser");
  connect(refresh_, &QPushButton::clicked, this, [this] { state_->load(); });
  outer->addWidget(business_widgets::businessBar(state_->cycles() ? "Cycles" : "Versements", {refresh_}));
  progress_ = new QProgressBar;
  progress_->setObjectName("reportsProgress");
  // An equal minimum and maximum makes Qt draw a moving busy bar instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  outer->addWidget(progress_);

  auto* scroll = new QScrollArea;
  scroll->setObjectName("reportsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  // Visible until the local record has been read once. A successful restore goes on to load the
  // list, so one press completes the normal opening.
  retryStore_ = new QPushButton("Réessayer le stockage local");
  retryStore_->setObjectName("reportsRetryStore");
  retryStore_->setFlat(true);
  connect(retryStore_, &QPushButton::clicked, this, [this] { state_->restore(); });
  column->addWidget(retryStore_, 0, Qt::AlignLeft);
  error_ = text(QString());
  error_->setObjectName("reportsError");
  error_->setStyleSheet("color: " + modal_frame::errorCss() + ";");
  column->addWidget(error_);
  pendingLine_ = new QWidget;
  auto* pendingRow = new QHBoxLayout(pendingLine_);
  pendingRow->setContentsMargins(0, 0, 0, 0);
  auto* pendingText = text(WindowsServiceReportsState::kPending);
  pendingText->setObjectName("reportsPending");
  pendingRow->addWidget(pendingText, 1);
  resume_ = new QPushButton("Reprendre");
  resume_->setObjectName("reportsResume");
  // The empty object is never sent from here: the line is shown only while a change is pending,
  // and save then ignores its argument and repeats the frozen change with its original key.
  connect(resume_, &QPushButton::clicked, this, [this] { state_->save(Json::object()); });
  pendingRow->addWidget(resume_);
  column->addWidget(pendingLine_);
  // Everything above is built once; this layout holds only the view that render swaps.
  viewHolder_ = new QVBoxLayout;
  viewHolder_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(viewHolder_);
  column->addStretch(1);
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);

  // The hooks run long after the constructor has returned, so they hold their own copies of the
  // kind and of api.
  const QString screenKind = state_->kind();
  state_->hooks.pickLookup = [this, api, screenKind](QString entity) {
    return StockToolLookup::pick(this, api, screenKind, std::move(entity));
  };
  // The calendar uses the US locale, the one the state also formats cycle dates with.
  state_->hooks.pickDate = [this](QDate current, QDate first, QDate last) {
    return desktop_ui::pickDay(this, "reportsDay", "reportsCalendar", current, first, last,
                               QLocale(QLocale::English, QLocale::UnitedStates));
  };
  state_->hooks.reschedule = [this, api](Json row) { return EventReschedule::open(this, api, std::move(row)); };
  state_->host = std::make_shared<WidgetScreenHost>(this, api);
  connect(state_, &WindowsServiceReportsState::changed, this, &WindowsServiceReports::render);
  // Draws the frame and an empty view before any request is made. The coroutine started next emits
  // changed before its first wait and continues once the constructor has returned.
  render();
  state_->restore();
}

// open() makes the dialog modal to its window but returns at once, so the caller gets a pointer
// that is valid only until the dialog closes, when Qt deletes it. The page belongs to the dialog
// through the layout.
QDialog* WindowsServiceReports::openPatient(QWidget* context, BusinessApi api, std::int64_t clientId) {
  QWidget* window = context ? context->window() : nullptr;
  auto* dialog = new QDialog(window);
  dialog->setObjectName("reportsPatientDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Dossier du patient");
  // A window 800 px high gives 720; without a context there is nothing to measure and 650 is used.
  // The multiplication comes first because 9 / 10 alone is 0 in integers.
  const int height = window ? window->height() * 9 / 10 : 650;
  dialog->resize(1100, height);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new PatientPage(std::move(api), clientId));
  dialog->open();
  return dialog;
}

// Frame widgets are kept and only updated, while the view is thrown away whole. Anything the user
// has typed, chosen or opened must therefore live in the state to survive a render.
void WindowsServiceReports::render() {
  const bool busy = state_->busy();
  refresh_->setEnabled(!busy);
  progress_->setVisible(busy);
  retryStore_->setVisible(!state_->restored());
  retryStore_->setEnabled(!busy);
  error_->setVisible(state_->error().has_value());
  error_->setText(state_->error().value_or(QString()));
  pendingLine_->setVisible(state_->pending().has_value());
  resume_->setEnabled(!busy);
  // The old view may hold the very button whose click led here, since changed is emitted
  // synchronously. Deleting it now would destroy the sender during its own signal, so it is hidden
  // and deleted once control is back in the event loop.
  if (view_) {
    view_->hide();
    view_->deleteLater();
  }
  // The field goes away with the old view. cycleView sets the pointer again only when the reply
  // allows configuring the cycle, so it stays null in the payments report and for users without
  // that right.
  days_ = nullptr;
  view_ = state_->cycles() ? cycleView() : paymentView();
  viewHolder_->addWidget(view_);
}

// Stacks the creation row, the month with its arrows, and the rows with their pager. The lock is
// read once so that the controls of one build agree; the state checks it again itself before it
// saves a change or steps the month.
QWidget* WindowsServiceReports::cycleView() {
  const bool locked = state_->locked();
  const Json& reply = state_->reply();
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* creation = new QWidget;
  auto* row = new QHBoxLayout(creation);
  row->setContentsMargins(12, 12, 12, 12);
  // The button doubles as the display of the choice: it shows the picked client's name, or the
  // prompt while none is picked.
  auto* client = new QPushButton(state_->client() ? textOf(member(*state_->client(), "name")) : "Nom du client");
  client->setIcon(shell_icons::icon("search", muted(this), 18));
  client->setObjectName("cycleClient");
  client->setFixedWidth(250);
  client->setEnabled(!locked);
  connect(client, &QPushButton::clicked, this, [this] { state_->lookup("client"); });
  row->addWidget(client);
  // Only a real boolean true opens these fields; a missing or non-boolean value hides them. Hiding
  // does not clear anything: addCycle still sends the product and duration held by the state.
  if (member(reply, "can_configure_cycle") == Json(true)) {
    auto* product = new QPushButton(state_->product() ? textOf(member(*state_->product(), "name")) : "Travaux");
    product->setObjectName("cycleProduct");
    product->setEnabled(!locked);
    connect(product, &QPushButton::clicked, this, [this] { state_->lookup("product"); });
    row->addWidget(product);
    row->addWidget(text("Durée (Nb jours)", 12));
    // Filled from the state, so a half-typed duration comes back after a rebuild.
    days_ = new QLineEdit(state_->days());
    days_->setObjectName("cycleDays");
    days_->setPlaceholderText("Durée (Nb jours)");
    days_->setToolTip("Durée (Nb jours)");
    days_->setFixedWidth(140);
    days_->setEnabled(!locked);
    // textEdited fires for the user's typing and not for text set by code, so building the field
    // cannot write back to the state.
    connect(days_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->setDays(t); });
    row->addWidget(days_);
  }
  auto* start = new QPushButton(state_->cycleStart().date().toString("yyyy-MM-dd"));
  start->setIcon(shell_icons::icon("calendar_month", muted(this), 18));
  start->setObjectName("cycleStart");
  start->setEnabled(!locked);
  // True edits the start of the new cycle; the payments view passes false, which moves the report
  // day and reloads.
  connect(start, &QPushButton::clicked, this, [this] { state_->datePick(true); });
  row->addWidget(start);
  auto* add = new QPushButton("Ajouter le cycle");
  add->setIcon(shell_icons::drawnIcon(kAdd, muted(this), 18));
  add->setObjectName("cycleAdd");
  // Without the right to write, the button stays visible but disabled, unlike the product and
  // duration fields, which are left out.
  add->setEnabled(!locked && member(reply, "can_write") == Json(true));
  connect(add, &QPushButton::clicked, this, [this] { state_->addCycle(); });
  row->addWidget(add);
  row->addStretch(1);
  column->addWidget(panel(creation));

  auto* month = new QHBoxLayout;
  auto* previous = new QToolButton;
  previous->setObjectName("cycleMonthPrevious");
  previous->setText("‹");
  previous->setEnabled(!locked);
  connect(previous, &QToolButton::clicked, this, [this] { state_->stepMonth(-1); });
  auto* next = new QToolButton;
  next->setObjectName("cycleMonthNext");
  next->setText("›");
  next->setEnabled(!locked);
  connect(next, &QToolButton::clicked, this, [this] { state_->stepMonth(1); });
  const QDate date = state_->reportDate().date();
  auto* label = text(date.toString("MM") + " / " + date.toString("yyyy"), 15, true);
  label->setObjectName("cycleMonth");
  month->addWidget(previous);
  month->addWidget(label);
  month->addWidget(next);
  month->addStretch(1);
  column->addLayout(month);

  const Json& rows = state_->rows();
  if (rows.empty()) {
    auto* none = text("Aucun cycle pour ce mois.");
    none->setObjectName("cycleEmpty");
    column->addWidget(none);
  } else {
    auto* table = new QTableWidget(static_cast<int>(rows.size()), 6);
    table->setObjectName("cycleTable");
    table->setHorizontalHeaderLabels({"Date", "Client", "Téléphone", "Travaux", "Statut", ""});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(false);
    QHeaderView* header = table->horizontalHeader();
    // The call without an index sets every column, so it has to come before the two that let
    // client and product share the remaining width. The other four keep the widths given below.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    table->setColumnWidth(0, 150);
    table->setColumnWidth(2, 120);
    table->setColumnWidth(4, 170);
    table->setColumnWidth(5, 48);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      // The lambdas below capture r by value. A load replaces the state's rows, and a button of
      // the old view may still exist then, so a reference could dangle.
      const Json& r = rows[static_cast<std::size_t>(i)];
      table->setItem(i, 0, new QTableWidgetItem(WindowsServiceReportsState::cycleDate(member(r, "values"))));
      table->setItem(i, 1, new QTableWidgetItem(textOf(member(r, "client_name"))));
      table->setItem(i, 2, new QTableWidgetItem(textOf(member(r, "client_phone"))));
      table->setItem(i, 3, new QTableWidgetItem(textOf(member(r, "product_name"))));
      const Json& face = member(r, "status_label");
      auto* status = new QToolButton;
      status->setObjectName(QString("cycleStatus-%1").arg(i));
      status->setText(face.is_null() ? "Non-confirmé" : textOf(face));
      status->setPopupMode(QToolButton::InstantPopup);
      status->setToolButtonStyle(Qt::ToolButtonTextOnly);
      // A row without this action still shows its status, but its menu cannot be opened.
      status->setEnabled(!locked && allows(r, "web_status"));
      // setMenu does not take ownership; the button is given as parent so that the menu is deleted
      // with it.
      auto* menu = new QMenu(status);
      menu->setObjectName(QString("cycleStatusMenu-%1").arg(i));
      for (int value = 0; value < kStatuses.size(); ++value) {
        QAction* action = menu->addAction(kStatuses[value]);
        connect(action, &QAction::triggered, this, [this, r, value] { state_->status(r, value); });
      }
      status->setMenu(menu);
      table->setCellWidget(i, 4, status);
      // The delete button is left out altogether when the row does not permit it; a lock merely
      // disables it.
      if (allows(r, "delete")) {
        auto* remove = new QToolButton;
        remove->setObjectName(QString("cycleDelete-%1").arg(i));
        remove->setIcon(shell_icons::drawnIcon(kTrash, QColor(0xdc, 0x26, 0x26), 18));
        remove->setToolTip("Supprimer le cycle");
        remove->setEnabled(!locked);
        connect(remove, &QToolButton::clicked, this, [this, r] { state_->remove(r); });
        table->setCellWidget(i, 5, remove);
      }
    }
    // Rows need their final height before they are added up. The table is then made tall enough
    // for all of them and gets no vertical scroll bar, so the page's own scroll area is what
    // moves.
    table->resizeRowsToContents();
    int height = header->height() + 4;
    for (int i = 0; i < table->rowCount(); ++i) height += table->rowHeight(i);
    table->setFixedHeight(height);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(table);
  }
  column->addWidget(pager());
  return view;
}

// Whether a page can be turned is decided by the state alone. The buttons are created again at
// each render, so nothing has to update them later.
QWidget* WindowsServiceReports::pager() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  auto* previous = new QPushButton("Précédent");
  previous->setObjectName("reportsPrevious");
  previous->setEnabled(state_->canPrevious());
  connect(previous, &QPushButton::clicked, this, [this] { state_->previousPage(); });
  auto* next = new QPushButton("Suivant");
  next->setObjectName("reportsNext");
  next->setEnabled(state_->canNext());
  connect(next, &QPushButton::clicked, this, [this] { state_->nextPage(); });
  row->addWidget(previous);
  row->addWidget(next);
  return bar;
}

// The selector names this frame, so the border and background stay off the labels and buttons
// inside; an unscoped style would pass down to them. The layout makes the frame the owner of the
// content.
QWidget* WindowsServiceReports::panel(QWidget* content) {
  auto* frame = new QFrame;
  frame->setObjectName("reportsPanel");
  frame->setStyleSheet(desktop_ui::desktopPanelShape(content).css("QFrame#reportsPanel"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  return frame;
}

// Returns the scroll area and not the grid inside it, so the object name a caller sets lands on
// the outer widget. Code looking for the cells has to go one level down.
QWidget* WindowsServiceReports::table(const QStringList& headers, const std::vector<QStringList>& lines) {
  auto* grid = new QTableWidget(static_cast<int>(lines.size()), static_cast<int>(headers.size()));
  grid->setHorizontalHeaderLabels(headers);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Both limits are checked: a line with more cells than headers is cut, and one with fewer leaves
  // its last cells empty.
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    for (int c = 0; c < lines[static_cast<std::size_t>(i)].size() && c < headers.size(); ++c)
      grid->setItem(i, c, new QTableWidgetItem(lines[static_cast<std::size_t>(i)][c]));
  grid->resizeRowsToContents();
  // With a header of 26 px and three rows of 30 px the grid is 26 + 4 + 90 = 120 px high and the
  // area around it 136 px; the extra 16 px leave room for the horizontal scroll bar.
  int height = grid->horizontalHeader()->sizeHint().height() + 4;
  for (int i = 0; i < grid->rowCount(); ++i) height += grid->rowHeight(i);
  grid->setFixedHeight(height);
  grid->setMinimumWidth(850);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // As wide as the card, at least 850 px, scrolling sideways when narrower.
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(grid);
  scroll->setFixedHeight(height + 16);
  return scroll;
}

// The reply has already grouped the day by client. Each group becomes a card, followed by the
// total and, if there are such clients, the list of those who have services but no payment.
QWidget* WindowsServiceReports::paymentView() {
  const bool busy = state_->busy();
  const Json& reply = state_->reply();
  const QString currency = state_->currency();
  const QString day = state_->reportDate().date().toString("yyyy-MM-dd");
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* date = new QPushButton(day);
  date->setIcon(shell_icons::icon("calendar_month", muted(this), 18));
  date->setObjectName("paymentsDate");
  date->setEnabled(!busy);
  connect(date, &QPushButton::clicked, this, [this] { state_->datePick(false); });
  column->addWidget(date, 0, Qt::AlignLeft);
  column->addWidget(text("Services et paiements de la journée du " + day, 16, true));

  const Json& groups = state_->rows();
  if (groups.empty()) {
    auto* none = text("Aucun versement pour cette journée.");
    none->setObjectName("paymentsEmpty");
    column->addWidget(none);
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Json& group = groups[i];
    // toggle records the client id and not the position, so a group stays open when a reload moves
    // it to another place.
    const bool open = state_->expanded(group);
    auto* card = new QWidget;
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(12, 8, 12, 8);
    auto* headerRow = new QHBoxLayout;
    auto* header = new QPushButton(QString("%1. %2    %3 %4    %5")
                                       .arg(i + 1)
                                       .arg(textOf(member(group, "client_name")))
                                       .arg(WindowsServiceReportsState::money(member(group, "total")))
                                       .arg(currency)
                                       .arg(open ? "▾" : "▸"));
    header->setObjectName(QString("paymentGroup-%1").arg(i));
    header->setFlat(true);
    header->setStyleSheet("QPushButton { text-align: left; font-weight: 600; }");
    connect(header, &QPushButton::clicked, this, [this, group] { state_->toggle(group); });
    headerRow->addWidget(header, 1);
    if (state_->clinic()) {
      auto* patient = new QToolButton;
      patient->setObjectName(QString("paymentPatient-%1").arg(i));
      patient->setIcon(shell_icons::icon("local_hospital", muted(this), 18));
      patient->setToolTip("Dossier du patient");
      // The id is worked out now and copied with the api into the lambda, so a later click reads
      // nothing from a group that may have been replaced.
      const std::int64_t id = WindowsServiceReportsState::groupClient(group);
      const BusinessApi api = state_->api();
      connect(patient, &QToolButton::clicked, this, [this, api, id] { openPatient(this, api, id); });
      headerRow->addWidget(patient);
    }
    inside->addLayout(headerRow);
    // The two tables are built for open groups only; a closed one costs no more than its header.
    if (open) {
      std::vector<QStringList> payments;
      const Json& list = member(group, "payments");
      // A missing or malformed list gives a table with headers alone.
      if (list.is_array()) {
        for (const Json& p : list) {
          // The rate is shown only when dollars were received: with 20 in montantdollar it
          // appears, with 0 its cell stays blank.
          const bool dollars = business_api::number(member(p, "montantdollar")) > 0;
          payments.push_back({textOf(member(p, "datepaiement")), WindowsServiceReportsState::money(member(p, "montantgourdes")),
                              WindowsServiceReportsState::money(member(p, "montantdollar")),
                              dollars ? WindowsServiceReportsState::money(member(p, "tauxdollar")) : QString(),
                              WindowsServiceReportsState::money(member(p, "montant")), textOf(member(p, "agent_name"))});
        }
      }
      // Cells are matched to headers by position, so this list and the order of the values pushed
      // above must change together.
      auto* paid = table({"Versement", currency, "USD", "Taux US", "Montant total", "Agent"}, payments);
      paid->setObjectName(QString("paymentTable-%1").arg(i));
      inside->addWidget(paid);
      std::vector<QStringList> services;
      const Json& received = member(group, "interventions");
      if (received.is_array()) {
        for (const Json& s : received)
          services.push_back({textOf(member(s, "intervention")), textOf(member(s, "responsible_name"))});
      }
      auto* done = table({"Services reçus", "Responsable"}, services);
      done->setObjectName(QString("serviceTable-%1").arg(i));
      inside->addWidget(done);
    }
    column->addWidget(panel(card));
  }

  auto* total = new QWidget;
  auto* totalRow = new QHBoxLayout(total);
  totalRow->setContentsMargins(12, 10, 12, 10);
  totalRow->addWidget(text("Total", 15, true), 1);
  // Taken from the reply's summary, not added up from the groups shown.
  auto* amount = text(QString::fromStdString(business_api::amount(member(member(reply, "summary"), "total"))) + " " +
                          currency,
                      15, true);
  amount->setObjectName("paymentsTotal");
  totalRow->addWidget(amount);
  column->addWidget(panel(total));

  // These clients come in a list of their own. An empty or missing list leaves out the whole box,
  // while the total above is shown even for an empty day.
  const Json& without = member(reply, "without_payment");
  if (without.is_array() && !without.empty()) {
    auto* box = new QWidget;
    box->setObjectName("paymentsWithout");
    auto* list = new QVBoxLayout(box);
    list->setContentsMargins(12, 10, 12, 10);
    list->addWidget(text("Aucun versement", 15, true));
    for (const Json& entry : without) {
      list->addWidget(text(textOf(member(entry, "client_name")), 13, true));
      // The services of one client share a single label, one line each; a client without any shows
      // the name alone.
      QStringList lines;
      const Json& received = member(entry, "interventions");
      if (received.is_array()) {
        for (const Json& s : received)
          lines << textOf(member(s, "intervention")) + " · " + textOf(member(s, "responsible_name"));
      }
      if (!lines.isEmpty()) list->addWidget(text(lines.join("\n"), 12));
    }
    column->addWidget(panel(box));
  }
  return view;
}
