/*
 * Shows a modal dialog for moving one agenda row and gives the choice back to the caller. The
 * state object holds the start, end and responsible and loads that responsible's day, while the
 * widgets hold no data of their own. Clicks open a nested picker whose answer goes to the state;
 * the state then emits changed and render rewrites the widgets from it. Saving stores the result
 * before accepting, so the coroutine waiting in open can read it. Closing the dialog closes the
 * state too, which makes late loads harmless to it.
 */
#include "app/agenda/event_reschedule.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using Which = EventRescheduleState::Which;

// A missing key or a row that is not an object gives an empty string, so list lines can be joined
// without checks.
QString textOf(const Json& row, const char* key) {
  if (!row.is_object() || !row.contains(key)) return QString();
  return QString::fromStdString(catalog_cache::textOf(row[key]));
}

// Reads one level down, under "values"; when that is not an object, textOf still answers with an
// empty string.
QString valueText(const Json& row, const char* key) {
  return row.is_object() && row.contains("values") ? textOf(row["values"], key) : QString();
}

// The toolkit's pickers speak the application's locale (US English).
QCoro::Task<std::optional<QDate>> pickDay(QWidget* context, QDate current) {
  auto frame = modal_frame::frame(context, "rescheduleDatePicker", "Select date", 320);
  auto* calendar = new QCalendarWidget(frame.dialog);
  calendar->setObjectName("rescheduleCalendar");
  calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  calendar->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
  calendar->setSelectedDate(current);
  frame.body->addWidget(calendar);
  QPushButton* cancel = frame.addButton("Cancel");
  cancel->setObjectName("reschedulePickerCancel");
  QPushButton* ok = frame.addButton("OK", true);
  ok->setObjectName("reschedulePickerOk");
  QObject::connect(cancel, &QPushButton::clicked, frame.dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, frame.dialog, &QDialog::accept);
  // The dialog can be destroyed while the coroutine waits, which turns this pointer null. The
  // calendar is its child, so it may be read only after that test.
  QPointer<ModalFrame> dialog = frame.dialog;
  const int result = co_await ModalFrame::run(frame.dialog);
  if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
  co_return calendar->selectedDate();
}

QCoro::Task<std::optional<QTime>> pickClock(QWidget* context, QTime current) {
  auto frame = modal_frame::frame(context, "rescheduleTimePicker", "Select time", 240);
  auto* edit = new QTimeEdit(current, frame.dialog);
  edit->setObjectName("rescheduleTimeEdit");
  edit->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  // The PC's setting decides between 12 and 24 hours, while the locale above keeps AM and PM in
  // English. Neither format has seconds, so only hours and minutes can be edited.
  edit->setDisplayFormat(EventReschedule::twelveHourClock() ? "h:mm AP" : "HH:mm");
  frame.body->addWidget(edit);
  QPushButton* cancel = frame.addButton("Cancel");
  cancel->setObjectName("reschedulePickerCancel");
  QPushButton* ok = frame.addButton("OK", true);
  ok->setObjectName("reschedulePickerOk");
  QObject::connect(cancel, &QPushButton::clicked, frame.dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, frame.dialog, &QDialog::accept);
  QPointer<ModalFrame> dialog = frame.dialog;
  const int result = co_await ModalFrame::run(frame.dialog);
  if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
  co_return edit->time();
}

}  // namespace

// Looks for the letter "a" of the AM/PM marker in the system's short format: "h:mm AP" gives true,
// "HH:mm" gives false.
bool EventReschedule::twelveHourClock() {
  const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
  return format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

// The fixed locale keeps the text the same on every PC: 14:05 reads "2:05 PM" with twelveHour and
// "14:05" without.
QString EventReschedule::clockText(const QTime& time, bool twelveHour) {
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(time, twelveHour ? "h:mm AP" : "HH:mm");
}

// The state is both a member and a QObject child of the dialog. Members are destroyed before
// QObject deletes its children, and the state then leaves the child list, so it is not deleted
// twice. The api is copied into it, not moved, because the lambda below still needs it.
EventReschedule::EventReschedule(QWidget* context, BusinessApi api, Json row)
    : ModalFrame(context, QStringLiteral("Nouvelle date et heure pour renvoyer"), kWidth - 48),
      state_(api, std::move(row), this) {
  setObjectName("eventReschedule");
  // Another responsible is picked over this dialog.
  state_.pickResponsible = [this, api]() -> QCoro::Task<std::optional<Json>> {
    return StockToolLookup::pick(this, api, QStringLiteral("events"), QStringLiteral("responsible"));
  };
  const QColor muted = desktop_ui::desktopMuted(this);
  // Builds one line and fills the two member pointers passed by reference, which render writes to
  // later. The name makes the object names, "Start" giving rescheduleStartDate and
  // rescheduleStartTime. The click handlers copy `which`, since they outlive this call.
  auto line = [&](const QString& label, Which which, QPushButton*& date, QPushButton*& time, const char* name) {
    auto* row = new QHBoxLayout;
    auto* text = new QLabel(label, this);
    text->setMinimumWidth(110);
    row->addWidget(text);
    date = new QPushButton(this);
    date->setObjectName(QStringLiteral("reschedule%1Date").arg(name));
    date->setIcon(shell_icons::icon("calendar_month", muted, 18));
    time = new QPushButton(this);
    time->setObjectName(QStringLiteral("reschedule%1Time").arg(name));
    time->setIcon(shell_icons::icon("history", muted, 18));
    for (QPushButton* button : {date, time}) windows_desktop_style::setButtonKind(button, windows_desktop_style::ButtonKind::Outlined);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(date, &QPushButton::clicked, this, [this, which] { pick(which, true); });
    connect(time, &QPushButton::clicked, this, [this, which] { pick(which, false); });
    row->addWidget(date, 1);
    row->addWidget(time, 1);
    body()->addLayout(row);
  };
  line(QStringLiteral("Heure début"), Which::Start, startDate_, startTime_, "Start");
  line(QStringLiteral("Heure fin"), Which::End, endDate_, endTime_, "End");

  responsible_ = new QPushButton(this);
  responsible_->setObjectName("rescheduleResponsible");
  responsible_->setIcon(shell_icons::icon("people", muted, 18));
  windows_desktop_style::setButtonKind(responsible_, windows_desktop_style::ButtonKind::Outlined);
  connect(responsible_, &QPushButton::clicked, this, [this] { state_.chooseResponsible(); });
  body()->addWidget(responsible_);

  auto* heading = new QLabel(QStringLiteral("Rendez-vous du responsable"), this);
  windows_desktop_style::setTextRole(heading, windows_desktop_style::TextRole::TitleSmall);
  body()->addWidget(heading);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("rescheduleProgress");
  // An empty range turns the bar into a moving busy indicator; the number of pages is not known
  // before the last one arrives.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  body()->addWidget(progress_);
  loadError_ = new QLabel(this);
  loadError_->setObjectName("rescheduleLoadError");
  // Failure texts can come from outside the program, so they are shown as written and not read as
  // rich text.
  loadError_->setTextFormat(Qt::PlainText);
  loadError_->setWordWrap(true);
  loadError_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  body()->addWidget(loadError_);
  list_ = new QListWidget(this);
  list_->setObjectName("rescheduleRows");
  list_->setFixedHeight(160);
  // The list is only for reading: its rows can be neither selected nor reached with the keyboard.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  body()->addWidget(list_);
  validation_ = new QLabel(this);
  validation_->setObjectName("rescheduleValidation");
  validation_->setTextFormat(Qt::PlainText);
  validation_->setStyleSheet(QStringLiteral("color: %1;").arg(modal_frame::errorCss()));
  body()->addWidget(validation_);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Fermer"), this);
  close->setObjectName("rescheduleClose");
  windows_desktop_style::setButtonKind(close, windows_desktop_style::ButtonKind::Text);
  auto* save = new QPushButton(QStringLiteral("Enregistrer"), this);
  save->setObjectName("rescheduleSave");
  windows_desktop_style::setButtonKind(save, windows_desktop_style::ButtonKind::Filled);
  connect(close, &QPushButton::clicked, this, &ModalFrame::reject);
  // When the end does not follow the start, save gives nothing and the dialog stays open; the
  // state has already emitted changed, so the validation text is showing. Otherwise result_ must
  // be set before accept, because open reads it once the dialog has finished.
  connect(save, &QPushButton::clicked, this, [this] {
    if (auto chosen = state_.save()) {
      result_ = std::move(chosen);
      accept();
    }
  });
  actions->addWidget(close);
  actions->addWidget(save);
  body()->addLayout(actions);

  // Connected before load, which emits changed before its first wait. Both come after the widgets
  // are built, since render uses each of them without a null check.
  connect(&state_, &EventRescheduleState::changed, this, &EventReschedule::render);
  // Finished is emitted for accept and reject alike, so a page that arrives after either one
  // changes nothing.
  connect(this, &QDialog::finished, &state_, &EventRescheduleState::close);
  render();
  state_.load();
}

// Also covers a dialog destroyed without having finished.
EventReschedule::~EventReschedule() { state_.close(); }

// Runs on each change and rewrites everything from the state, so no caller has to know which part
// moved.
void EventReschedule::render() {
  const bool twelve = twelveHourClock();
  startDate_->setText(state_.start().toString("yyyy-MM-dd"));
  endDate_->setText(state_.end().toString("yyyy-MM-dd"));
  startTime_->setText(clockText(state_.start().time(), twelve));
  endTime_->setText(clockText(state_.end().time(), twelve));
  responsible_->setText(state_.responsibleLabel());
  progress_->setVisible(state_.busy());
  loadError_->setVisible(state_.loadError().has_value());
  loadError_->setText(state_.loadError().value_or(QString()));
  validation_->setVisible(state_.validation().has_value());
  validation_->setText(state_.validation().value_or(QString()));
  // Emptied first, or each render would add the same rows again.
  list_->clear();
  for (const Json& row : state_.rows()) {
    // Two lines per row: start — end, then client · product. An absent value leaves its place
    // empty and the separators stay.
    const QString text = valueText(row, "date_heure") + QStringLiteral(" — ") + valueText(row, "adateheure") +
                         QLatin1Char('\n') + textOf(row, "client_name") + QStringLiteral(" · ") +
                         textOf(row, "product_name");
    list_->addItem(text);
  }
  // Said only after a load that succeeded: during a load or after a failure, an empty list does
  // not mean a free day.
  if (state_.rows().empty() && !state_.busy() && !state_.loadError()) {
    auto* empty = new QListWidgetItem(QStringLiteral("Aucun rendez-vous pour cette journée."), list_);
    empty->setFlags(Qt::NoItemFlags);
  }
}

// Opens the picker on the current value and passes on only the part chosen; the state keeps the
// other part. Cancelling changes nothing and starts no load. The dialog may be gone once the
// picker returns, so the state is reached through `self` and not through `this`.
QCoro::Task<void> EventReschedule::pick(Which which, bool date) {
  QPointer<EventReschedule> self(this);
  const QDateTime current = which == Which::Start ? state_.start() : state_.end();
  if (date) {
    const std::optional<QDate> chosen = co_await pickDay(this, current.date());
    if (self && chosen) self->state_.pickDate(which, *chosen);
  } else {
    const std::optional<QTime> chosen = co_await pickClock(this, current.time());
    if (self && chosen) self->state_.pickTime(which, *chosen);
  }
}

// The result is copied out of the dialog while the pointer is still valid. Closing, cancelling or
// destroying the dialog all give none, so the caller has a single case to handle.
QCoro::Task<std::optional<Json>> EventReschedule::open(QWidget* context, BusinessApi api, Json row) {
  QPointer<EventReschedule> dialog = new EventReschedule(context, std::move(api), std::move(row));
  const int result = co_await ModalFrame::run(dialog);
  if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
  co_return dialog->result();
}
