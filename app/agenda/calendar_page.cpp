/*
 * Builds the agenda view, wires its actions to the page state and redraws it on every changed
 * signal. The view calls an action, the state updates itself and signals, and render copies the
 * state into a fresh input for the view. The state reaches back for dialogs through hooks, which
 * open over the visible card or else the page. The host and the hooks must be set before the first
 * load. Dialog coroutines hold guarded pointers, as the page can be destroyed while they wait.
 */
#include "app/agenda/calendar_page.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/agenda/event_reschedule.h"
#include "app/agenda/windows_agenda_view.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/modal_frame.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

using store_record::member;

namespace {

QString textOf(const Json& value) {
  return value.is_null() ? QString() : QString::fromStdString(catalog_cache::textOf(value));
}

// QLabel guesses rich text by default; the plain format shows markup characters in a record
// literally.
QLabel* plain(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

CalendarPage::CalendarPage(BusinessApi api, QString kind, QString title, Editor editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)) {
  setObjectName("calendarPage");
  state_ = new CalendarPageState(std::move(api), std::move(kind), std::move(title), this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  // A QPointer turns null when the page is destroyed; the hooks test it before they use the page.
  QPointer<CalendarPage> self(this);
  AgendaViewActions actions;
  actions.onSearch = [this](QString text) { state_->setSearch(std::move(text)); };
  // Where the state returns a task, the action drops it: a QCoro task starts at once and goes on
  // without being awaited.
  actions.onView = [this](QString view) { state_->setView(std::move(view)); };
  actions.onStatus = [this](int status) { state_->setStatusFilter(status); };
  actions.shiftPeriod = [this](int step) { state_->shiftPeriod(step); };
  actions.onToday = [this] { state_->today(); };
  actions.chooseDate = [this] { state_->chooseDate(); };
  // No row means a new appointment. Without a start the state proposes 09:00 on the focused day,
  // while onSlot passes the slot's own start.
  actions.onNew = [this] { state_->edit(std::nullopt); };
  actions.filters = [this] { filters(); };
  actions.onReset = [this] { state_->reset(); };
  actions.appointment = [this](const Json& row) { return appointment(row); };
  actions.pendingTile = [this](const Json& tile) { return pendingTile(tile); };
  actions.onDay = [this](QDateTime day) { state_->chooseDay(std::move(day)); };
  actions.onOpen = [this](Json row) { openCard(std::move(row)); };
  actions.onSlot = [this](QDateTime start) { state_->edit(std::nullopt, QStringLiteral("save"), std::move(start)); };
  view_ = new WindowsAgendaView(std::move(actions), this);
  layout->addWidget(view_);

  state_->host = std::make_shared<WidgetScreenHost>(this, state_->api());
  state_->hooks.pickDate = [self](QDate current, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    if (!self) co_return std::nullopt;
    co_return co_await desktop_ui::pickDay(self, "calendarDatePicker", "calendarDateCalendar", current, first, last);
  };
  state_->hooks.reschedule = [self](Json row) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await EventReschedule::open(self->dialogContext(), self->state_->api(), std::move(row));
  };
  state_->hooks.editor = [self](QString kind, QString title, Json meta, Json record,
                                QString operation) -> QCoro::Task<bool> {
    if (!self || !self->editor_) co_return false;
    // The local copy keeps the function object alive through the wait, even if the page and its
    // editor_ are destroyed meanwhile.
    Editor editor = self->editor_;
    co_return co_await editor(self->dialogContext(), self->state_->api(), std::move(kind), std::move(title),
                              std::move(meta), std::move(record), std::move(operation));
  };
  // The connection comes before load, which emits changed before its first wait and so shows the
  // loading state.
  connect(state_, &CalendarPageState::changed, this, &CalendarPage::render);
  render();
  state_->load();
}

// The state is a child object and is deleted only after this body; stopping its timer first ends
// the periodic repaints.
CalendarPage::~CalendarPage() { state_->stop(); }

// Hands over a complete snapshot: a field left out here would reach the view with its default, not
// with its last value.
void CalendarPage::render() {
  AgendaViewInput input;
  input.title = QString::fromStdString(state_->api().company().name);
  input.view = state_->view();
  input.focus = state_->focus();
  input.rows = state_->shown();
  input.meta = state_->meta();
  input.loading = state_->loading();
  input.offline = state_->offline();
  input.statusFilter = state_->statusFilter();
  input.responsibleFilter = state_->responsibleFilter();
  input.warning = state_->warning();
  input.search = state_->search();
  input.pendingTiles = state_->pendingTiles();
  input.pendingCount = static_cast<int>(input.pendingTiles.size());
  view_->setInput(std::move(input));
  // The view keeps the tiles while they stay the same: their retry follows the load here.
  for (QToolButton* retry : view_->findChildren<QToolButton*>("calendarPendingRetry"))
    retry->setEnabled(!state_->loading());
}

// The tile is returned without a parent, so the caller has to place it. The retry handler keeps a
// copy of the request key, because the tile reference need not last until the click.
QWidget* CalendarPage::pendingTile(const Json& tile) {
  auto* box = new QFrame;
  box->setObjectName("calendarPendingTile");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(8, 4, 8, 4);
  auto* texts = new QVBoxLayout;
  auto* title = plain(textOf(member(tile, "title")), box);
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::TitleSmall);
  auto* subtitle = plain(textOf(member(tile, "subtitle")), box);
  windows_desktop_style::setTextRole(subtitle, windows_desktop_style::TextRole::Muted);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  auto* retry = new QToolButton(box);
  retry->setObjectName("calendarPendingRetry");
  retry->setToolTip(QStringLiteral("Réessayer"));
  retry->setIcon(desktop_ui::icon(desktop_ui::Icon::Sync, desktop_ui::desktopMuted(this)));
  retry->setEnabled(!state_->loading());
  const std::string key = catalog_cache::textOf(member(tile, "request_key"));
  connect(retry, &QToolButton::clicked, this, [this, key] { state_->retry(key); });
  row->addWidget(retry);
  return box;
}

// The card is a snapshot and does not follow later changes of the row. Its handlers copy row,
// since the reference may end before a click.
QWidget* CalendarPage::appointment(const Json& row, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName("calendarCard");
  card->setStyleSheet(desktop_ui::desktopPanelShape(this).css("QFrame#calendarCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(4);

  const Json& values = member(row, "values");
  auto* head = new QHBoxLayout;
  QString when;
  // A start that is absent or unreadable leaves the date out. A row from 9:00 to 9:30 shows its
  // date followed by 09:00 – 09:30.
  if (const auto start = calendar_page::appointmentStart(row)) {
    when = QString::fromStdString(calendar_store::calendarDate(*start)) + " · " + calendar_page::time(*start);
  }
  const QDateTime end = calendar_store::parseDateTime(textOf(member(values, "adateheure")).toStdString());
  if (end.isValid()) when += " – " + calendar_page::time(end);
  auto* date = plain(when, card);
  date->setObjectName("calendarCardWhen");
  // A style sheet colour: the application's sheet overrides a palette.
  date->setStyleSheet(QStringLiteral("color: %1;").arg(desktop_ui::desktopMuted(this).name()));
  head->addWidget(date, 1);
  const auto entries = calendar_page::rowMenu(row, state_->meta());
  // rowMenu returns nothing without write access, and the card then has no menu button.
  if (!entries.empty()) {
    auto* menuButton = new QToolButton(card);
    menuButton->setObjectName("calendarCardMenu");
    menuButton->setToolTip(QStringLiteral("Actions du rendez-vous"));
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    menu->setObjectName("calendarCardActions");
    for (const auto& [label, operation] : entries) {
      QAction* action = menu->addAction(label);
      const QString op = operation;
      connect(action, &QAction::triggered, this, [this, menuButton, row, op] {
        // window() is read at the click, when the card sits in its final parent. If that window is
        // not a ModalFrame, the cast gives null and editFromCard skips its dialog handling.
        editFromCard(qobject_cast<ModalFrame*>(menuButton->window()), row, op);
      });
    }
    menuButton->setMenu(menu);
    head->addWidget(menuButton);
  }
  column->addLayout(head);

  auto* title = plain(textOf(member(row, "title")), card);
  title->setObjectName("calendarCardTitle");
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);

  // The code is cut to a whole number before the label is chosen: 2.0 gives 2 and so Annulé. Type
  // 3 marks a cycle, which the state's edit also treats apart.
  const double statusNumber = business_api::number(member(values, "statut"));
  QString status = calendar_page::statusLabel(static_cast<std::int64_t>(std::trunc(statusNumber)));
  if (business_api::number(member(values, "type")) == 3) status += QStringLiteral(" · Cycle");
  auto* statusLine = plain(status, card);
  statusLine->setObjectName("calendarCardStatus");
  statusLine->setStyleSheet(
      QStringLiteral("color: %1;").arg(WindowsThemeController::instance().theme().scheme.primary.name()));
  column->addWidget(statusLine);

  // Empty fields add no line, so the card has no blank gaps. The field name becomes part of the
  // object name, as in calendarCard-detail.
  for (const char* name : {"client_phone", "detail"}) {
    const QString text = textOf(member(row, name));
    if (text.isEmpty()) continue;
    auto* line = plain(text, card);
    line->setObjectName(QStringLiteral("calendarCard-%1").arg(name));
    column->addWidget(line);
  }
  // openPatient tests the same two conditions, so a card without this button has no record to
  // open.
  if (state_->clinic() && business_api::number(member(values, "idPatient")) > 0) {
    auto* patient = new QPushButton(QStringLiteral("Dossier et historique du patient"), card);
    patient->setObjectName("calendarCardPatient");
    patient->setIcon(desktop_ui::icon(desktop_ui::Icon::Inventory, desktop_ui::desktopMuted(this)));
    windows_desktop_style::setButtonKind(patient, windows_desktop_style::ButtonKind::Outlined);
    connect(patient, &QPushButton::clicked, this, [this, row] { state_->openPatient(row); });
    column->addWidget(patient, 0, Qt::AlignLeft);
  }
  return card;
}

QCoro::Task<void> CalendarPage::openCard(Json row) {
  modal_frame::Frame frame = modal_frame::frame(this, "calendarCardDialog", QStringLiteral("Rendez-vous"),
                                                kCardDialogWidth - 48);
  frame.dialog->setFixedWidth(kCardDialogWidth);
  QWidget* card = appointment(row, frame.dialog);
  frame.body->addWidget(card);
  QPushButton* close = frame.addButton(QStringLiteral("Fermer"));
  close->setObjectName("calendarCardClose");
  QPointer<ModalFrame> dialog = frame.dialog;
  // Set before the dialog runs, so that dialogs started from the card open over it through
  // dialogContext.
  card_ = dialog;
  // The patient's record is a full page of its own: the card gives way to it.
  if (auto* patient = card->findChild<QPushButton*>("calendarCardPatient")) {
    // Qt calls slots in the order of connection: appointment has already connected openPatient,
    // which starts first with its own copy of row, and then the card closes.
    connect(patient, &QPushButton::clicked, dialog, [dialog] {
      if (dialog) dialog->reject();
    });
  }
  connect(close, &QPushButton::clicked, dialog, [dialog] {
    if (dialog) dialog->reject();
  });
  QPointer<CalendarPage> self(this);
  co_await ModalFrame::run(frame.dialog);
  // Another card may have been opened during the wait, so card_ is cleared only if it still points
  // to this dialog.
  if (self && self->card_ == dialog) self->card_ = nullptr;
}

// card_ can outlast the display of its dialog, so visibility is tested as well; a deleted dialog
// has already turned the pointer null.
QWidget* CalendarPage::dialogContext() {
  if (card_ && card_->isVisible()) return card_;
  return this;
}

// A null card skips both switches. After the wait only card is used, which the coroutine holds
// itself, so neither the page nor the dialog has to survive the edit.
QCoro::Task<void> CalendarPage::editFromCard(QPointer<ModalFrame> card, Json row, QString operation) {
  if (card) card->setClosesOnOutsideClick(false);
  co_await state_->edit(std::move(row), std::move(operation));
  if (card) card->setClosesOnOutsideClick(true);
}

// Choices take effect at once: both drop-downs write to the state, whose changed signal redraws
// the page behind the sheet. Appliquer therefore just closes the sheet, and the reset button
// clears both filters first.
QCoro::Task<void> CalendarPage::filters() {
  QPointer<CalendarPage> self(this);
  std::function<QWidget*(desktop_ui::ActionSheet<int>&)> builder = [self](desktop_ui::ActionSheet<int>& sheet) {
    auto* content = new QWidget(sheet.context());
    content->setObjectName("calendarFilters");
    auto* column = new QVBoxLayout(content);
    auto* statusLabel = new QLabel(QStringLiteral("Statut"), content);
    auto* status = new QComboBox(content);
    status->setObjectName("calendarFilterStatus");
    // -1 stands for no filter; 0 cannot serve, as it is the first status code.
    status->addItem(QStringLiteral("Tous les statuts"), -1);
    for (int code = 0; code <= 4; ++code) status->addItem(calendar_page::statusLabel(code), code);
    auto* responsibleLabel = new QLabel(QStringLiteral("Responsable"), content);
    auto* responsible = new QComboBox(content);
    responsible->setObjectName("calendarFilterResponsible");
    // The width hint rests on 24 characters instead of the longest name, so a long name does not
    // widen the sheet.
    responsible->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    responsible->setMinimumContentsLength(24);
    column->addWidget(statusLabel);
    column->addWidget(status);
    column->addWidget(responsibleLabel);
    column->addWidget(responsible);
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Réinitialiser les filtres"), content);
    reset->setObjectName("calendarFilterReset");
    windows_desktop_style::setButtonKind(reset, windows_desktop_style::ButtonKind::Text);
    auto* apply = new QPushButton(QStringLiteral("Appliquer"), content);
    apply->setObjectName("calendarFilterApply");
    windows_desktop_style::setButtonKind(apply, windows_desktop_style::ButtonKind::Filled);
    buttons->addStretch(1);
    buttons->addWidget(reset);
    buttons->addWidget(apply);
    column->addLayout(buttons);

    // Fills both drop-downs from the screen's state of the moment.
    auto fill = [self, status, responsible] {
      if (!self) return;
      const QSignalBlocker blockStatus(status);
      const QSignalBlocker blockResponsible(responsible);
      const int statusIndex = status->findData(self->state_->statusFilter());
      // activated is emitted only for a user's choice, so selecting an index here does not call
      // the handlers below.
      status->setCurrentIndex(statusIndex < 0 ? 0 : statusIndex);
      responsible->clear();
      // responsibleChoices adds the current filter if no row names it, so findData has an entry to
      // select: with filter 7 and no such row, the last entry is Responsable #7.
      for (const auto& choice : calendar_page::responsibleChoices(self->state_->rows(), self->state_->responsibleFilter()))
        responsible->addItem(choice.label, QVariant::fromValue<qlonglong>(choice.id));
      const int index = responsible->findData(QVariant::fromValue<qlonglong>(self->state_->responsibleFilter()));
      responsible->setCurrentIndex(index < 0 ? 0 : index);
    };
    fill();
    QObject::connect(status, &QComboBox::activated, content, [self, status, fill](int index) {
      if (!self) return;
      const QVariant value = status->itemData(index);
      self->state_->setStatusFilter(value.isValid() ? value.toInt() : -1);
      fill();
    });
    QObject::connect(responsible, &QComboBox::activated, content, [self, responsible, fill](int index) {
      if (!self) return;
      const QVariant value = responsible->itemData(index);
      self->state_->setResponsibleFilter(value.isValid() ? value.toLongLong() : -1);
      // Filled again after the change: an entry that was listed only because it was the previous
      // filter disappears once another is chosen.
      fill();
    });
    // sheet is captured by reference, which relies on it outliving content, the context object of
    // these connections.
    QObject::connect(apply, &QPushButton::clicked, content, [&sheet] { sheet.dismiss(); });
    QObject::connect(reset, &QPushButton::clicked, content, [self, &sheet] {
      if (self) self->state_->resetFilters();
      sheet.dismiss();
    });
    return content;
  };
  // Its own two buttons close it (and Escape or a click outside): no "Fermer".
  co_await desktop_ui::desktopActionSheet<int>(this, std::move(builder), desktop_ui::SheetClose::ContentOnly);
}
