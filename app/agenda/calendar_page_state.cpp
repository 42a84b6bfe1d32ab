/*
 * Selects, loads and changes the appointments behind the agenda. The free functions turn raw rows
 * into sort and filter keys and pick the rows of a period; the state object holds the focus, the
 * view, the filters and the last loaded document. Moves such as shiftPeriod signal changed at
 * once, so rows already held show first, and then await load; a change of filter only signals.
 * rows_ and keys_ are parallel and must be replaced together. After a wait, the coroutines test a
 * guard before they touch members, as the object may be gone.
 */
#include "app/agenda/calendar_page_state.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include <QCoroSignal>
#include <QTimeZone>
#include <QTimer>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/company.h"
#include "app/data/store_record.h"

using store_record::member;

namespace calendar_page {
namespace {

// Wall time is kept under a UTC label, so a day is 24 hours long and comparisons in milliseconds
// are not shifted by daylight saving.
QDateTime wallClock(const QDate& date, const QTime& time) { return QDateTime(date, time, QTimeZone::utc()); }

// Cuts the fraction, so 3.7 gives 3. Non-finite values and those beyond 9e15 give 0: the limit
// lies just below 2^53, up to which a double holds whole numbers exactly, and casting a value
// outside the 64-bit range would be undefined.
std::int64_t whole(const Json& value) {
  const double n = std::trunc(business_api::number(value));
  if (!std::isfinite(n) || std::fabs(n) > 9e15) return 0;
  return static_cast<std::int64_t>(n);
}

std::string text(const Json& value) { return value.is_null() ? std::string() : catalog_cache::textOf(value); }

bool contains(const Json& list, const char* name) {
  if (!list.is_array()) return false;
  for (const Json& entry : list) {
    if (entry.is_string() && entry.get<std::string>() == name) return true;
  }
  return false;
}

}  // namespace

// An absent, null or unreadable date gives no value; calendarPick leaves such rows out of every
// view.
std::optional<QDateTime> appointmentStart(const Json& row) {
  const Json& value = member(member(row, "values"), "date_heure");
  if (value.is_null()) return std::nullopt;
  const QDateTime parsed = calendar_store::parseDateTime(text(value));
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

// Qt counts Monday as 1 and Sunday as 7, so Wednesday moves by 1 - 3 = -2 days and Sunday by 1 - 7
// = -6.
QDateTime weekStart(const QDateTime& focus) {
  const QDate day = focus.date();
  return wallClock(day.addDays(1 - day.dayOfWeek()), QTime(0, 0));
}

// The key is the date of the month's first day; loadOnce uses it to look up months in the loaded
// document.
std::string monthKey(const QDateTime& dateTime) {
  const QDate day = dateTime.date();
  return calendar_store::calendarDate(wallClock(QDate(day.year(), day.month(), 1), QTime(0, 0)));
}

// Returns one key per row in the same order, also for a row without a start, since calendarPick
// returns positions that are used to index the rows.
std::vector<RowKey> rowKeys(const Json& rows) {
  std::vector<RowKey> keys;
  if (!rows.is_array()) return keys;
  keys.reserve(rows.size());
  for (const Json& row : rows) {
    const Json& values = member(row, "values");
    RowKey key;
    key.start = appointmentStart(row);
    if (key.start) key.at = key.start->toMSecsSinceEpoch();
    key.status = whole(member(values, "statut"));
    key.responsible = whole(member(values, "idDocteur"));
    key.search = catalog_cache::searchKey(text(member(row, "title")) + " " + text(member(row, "client_phone")) + " " +
                                          text(member(row, "responsible_name")) + " " + text(member(values, "note")));
    keys.push_back(std::move(key));
  }
  return keys;
}

Json calendarFilter(const Json& rows, const QDateTime& focus, const QString& view, const QString& search,
                    int statusFilter, std::int64_t responsibleFilter) {
  return calendarFilter(rows, rowKeys(rows), focus, view, search, statusFilter, responsibleFilter);
}

Json calendarFilter(const Json& rows, const std::vector<RowKey>& keys, const QDateTime& focus, const QString& view,
                    const QString& search, int statusFilter, std::int64_t responsibleFilter) {
  Json result = Json::array();
  if (!rows.is_array()) return result;
  for (std::size_t i : calendarPick(keys, focus, view, search, statusFilter, responsibleFilter))
    if (i < rows.size()) result.push_back(rows[i]);
  return result;
}

// Returns the positions of matching rows, sorted by start. Week and day use a half-open window: a
// week runs from Monday 00:00 up to, but not including, the next Monday 00:00. Other views set no
// window, so the dates of the rows handed in decide what they show.
std::vector<std::size_t> calendarPick(const std::vector<RowKey>& keys, const QDateTime& focus, const QString& view,
                                      const QString& search, int statusFilter, std::int64_t responsibleFilter) {
  // The window as wall-clock milliseconds, as the keys hold the starts.
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  if (view == QLatin1String("week")) {
    const QDateTime from = weekStart(focus);
    window = std::make_pair(from.toMSecsSinceEpoch(), from.addDays(7).toMSecsSinceEpoch());
  } else if (view == QLatin1String("day")) {
    const QDateTime from = wallClock(focus.date(), QTime(0, 0));
    window = std::make_pair(from.toMSecsSinceEpoch(), from.addDays(1).toMSecsSinceEpoch());
  }
  const std::string needle = catalog_cache::searchKey(search.toStdString());
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const RowKey& key = keys[i];
    if (!key.start) continue;
    if (window && (key.at < window->first || key.at >= window->second)) continue;
    // A negative filter is off; 0 is a real value in both filters, the first status and the
    // unassigned rows.
    if (statusFilter >= 0 && key.status != statusFilter) continue;
    if (responsibleFilter >= 0 && key.responsible != responsibleFilter) continue;
    if (!needle.empty() && key.search.find(needle) == std::string::npos) continue;
    kept.push_back(i);
  }
  // Rows with the same start keep their incoming order, so they do not swap places between
  // repaints.
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return keys[a].at < keys[b].at; });
  return kept;
}

QString time(const QDateTime& dateTime) {
  return QStringLiteral("%1:%2")
      .arg(dateTime.time().hour(), 2, 10, QLatin1Char('0'))
      .arg(dateTime.time().minute(), 2, 10, QLatin1Char('0'));
}

QString statusLabel(std::int64_t code) {
  switch (code) {
    case 0: return QStringLiteral("À confirmer");
    case 1: return QStringLiteral("Confirmé");
    case 2: return QStringLiteral("Annulé");
    case 3: return QStringLiteral("Reporté");
    case 4: return QStringLiteral("Effectué");
    default: return QStringLiteral("Statut %1").arg(code);
  }
}

// placed maps an id to its position in choices. The two fixed entries take 0 and 1, so the first
// person found lands at 2; a later row with the same id only replaces the label there.
std::vector<Choice> responsibleChoices(const Json& rows, std::int64_t current) {
  std::vector<Choice> choices{{-1, QStringLiteral("Tous les responsables")}, {0, QStringLiteral("Non attribué")}};
  std::map<std::int64_t, std::size_t> placed;
  if (rows.is_array()) {
    for (const Json& row : rows) {
      const std::int64_t id = whole(member(member(row, "values"), "idDocteur"));
      if (id <= 0) continue;
      const Json& name = member(row, "responsible_name");
      const QString label = name.is_null() ? QStringLiteral("Responsable #%1").arg(id) : QString::fromStdString(text(name));
      auto found = placed.find(id);
      if (found != placed.end()) {
        choices[found->second].label = label;
      } else {
        placed[id] = choices.size();
        choices.push_back({id, label});
      }
    }
  }
  // The active filter stays selectable even if no loaded row carries it, for example after a move
  // to another month.
  const bool listed = std::any_of(choices.begin(), choices.end(), [&](const Choice& c) { return c.id == current; });
  if (!listed) choices.push_back({current, QStringLiteral("Responsable #%1").arg(current)});
  return choices;
}

// Pairs a menu label with the operation that is passed to edit. Either edit or web_status is
// enough for the first entry.
std::vector<std::pair<QString, QString>> rowMenu(const Json& row, const Json& meta) {
  std::vector<std::pair<QString, QString>> entries;
  if (!store_record::isTrue(meta, "can_write")) return entries;
  const Json& actions = member(row, "actions");
  if (contains(actions, "edit") || contains(actions, "web_status"))
    entries.emplace_back(QStringLiteral("Modifier / déplacer"), QStringLiteral("save"));
  if (contains(actions, "complete")) entries.emplace_back(QStringLiteral("Marquer effectué"), QStringLiteral("complete"));
  entries.emplace_back(QStringLiteral("Annuler le rendez-vous"), QStringLiteral("delete"));
  return entries;
}

}  // namespace calendar_page

using namespace calendar_page;

CalendarPageState::CalendarPageState(BusinessApi api, QString kind, QString title, QObject* parent)
    : QObject(parent), api_(std::move(api)), kind_(std::move(kind)), title_(std::move(title)) {
  // The device clock gives a first focus, which the first load replaces with the time from the
  // agenda's meta. The timer only emits changed, so it repaints without loading.
  const QDateTime local = app_clock::nowLocal();
  focus_ = wallClock(local.date(), local.time());
  repaint_ = new QTimer(this);
  repaint_->setInterval(kRepaintMs);
  connect(repaint_, &QTimer::timeout, this, &CalendarPageState::changed);
  repaint_->start();
}

// Only the periodic repaints end here; a load under way goes on until its guard finds the object
// gone.
void CalendarPageState::stop() { repaint_->stop(); }

// Created on first use. The coroutines take a copy into their own frame, so the store they await
// does not vanish with this object.
CalendarStore& CalendarPageState::store() {
  if (!store_) store_.emplace(api_);
  return *store_;
}

bool CalendarPageState::canWrite() const { return store_record::isTrue(meta_, "can_write"); }

bool CalendarPageState::clinic() const { return api_.company().type == BusinessType::Clinic; }

Json CalendarPageState::shownRows() const {
  return calendarFilter(rows_.all(), keys_, focus_, view_, search_, statusFilter_, responsibleFilter_);
}

AgendaRows CalendarPageState::shown() const {
  return rows_.picked(calendarPick(keys_, focus_, view_, search_, statusFilter_, responsibleFilter_));
}

Json CalendarPageState::pendingTiles() const {
  Json tiles = Json::array();
  for (const Json& entry : CalendarStore::queue(document_)) {
    const std::string status = text(member(entry, "status"));
    // Synced entries need no tile. An entry without a start is titled Modification, one without an
    // error reads En attente, and request_key is what retry later takes to address the entry.
    if (status == "synced") continue;
    const Json& request = member(entry, "request");
    const Json& start = member(request, "start");
    const Json& error = member(entry, "error");
    Json tile = Json::object();
    tile["title"] = start.is_null() ? std::string("Modification") : text(start);
    tile["subtitle"] = error.is_null() ? std::string("En attente") : text(error);
    tile["request_key"] = text(member(request, "request_key"));
    tile["status"] = status;
    tiles.push_back(std::move(tile));
  }
  return tiles;
}

int CalendarPageState::pendingCount() const { return static_cast<int>(pendingTiles().size()); }

void CalendarPageState::fail(const std::exception_ptr& failure) {
  warning_ = QString::fromStdString(store_record::failureText(failure));
}

// Merges overlapping calls. A call during a running load sets again_ and waits for settled; if the
// user moves on twice during one pass, the loop makes a single further pass, which reads the
// latest focus.
QCoro::Task<void> CalendarPageState::load() {
  auto guard = receiverGuard(this);
  if (loading_) {
    // The period chosen meanwhile is loaded once the running load ends.
    again_ = true;
    co_await qCoro(this, &CalendarPageState::settled);
    co_return;
  }
  loading_ = true;
  do {
    // Cleared before the pass, so that a request arriving during it is not lost.
    again_ = false;
    co_await loadOnce();
  } while (guard && guard->again_);
  if (!guard) co_return;
  // loading_ must be false before changed, as the page enables the retry buttons from it; settled
  // comes last and releases the callers that waited.
  loading_ = false;
  emit changed();
  emit settled();
}

// Makes one pass: stored head, sync unless access is denied, the months of the period, then the
// merged rows. Failures inside the try end as a warning instead of leaving the coroutine, so load
// can go on to clear loading_.
QCoro::Task<void> CalendarPageState::loadOnce() {
  auto guard = receiverGuard(this);
  warning_.reset();
  emit changed();
  CalendarStore agenda = store();
  std::exception_ptr failure;
  try {
    // Only its meta and access flag are read here.
    Json stored = co_await agenda.readHead();
    if (!guard) co_return;
    if (!clockReady_) focus_ = calendar_store::calendarNow(store_record::objectOf(stored, "meta"));
    if (!store_record::isTrue(stored, "denied")) {
      co_await agenda.sync();
      if (!guard) co_return;
    }
    // Remembers which month is requested. If the clock in the loaded meta falls in another one,
    // say 1 June after a request for 31 May, that month is loaded too.
    const std::string noted = monthKey(focus_);
    Json current = co_await agenda.load(focus_);
    if (!guard) co_return;
    if (!clockReady_) {
      focus_ = calendar_store::calendarNow(store_record::objectOf(current, "meta"));
      clockReady_ = true;
      if (monthKey(focus_) != noted) {
        current = co_await agenda.load(focus_);
        if (!guard) co_return;
      }
    }
    // The period's months; the edges of a week that spans two.
    const QDateTime focus = focus_;
    // The focus is copied, because another action may move focus_ during the waits. For Wednesday
    // 1 May the week runs from 29 April to 5 May: May is listed first, Monday adds April, and
    // Sunday's month is already there.
    std::vector<std::string> keys{monthKey(focus)};
    if (view_ == QLatin1String("week")) {
      const QDateTime monday = weekStart(focus);
      for (const QDateTime& edge : {monday, monday.addDays(6)}) {
        const std::string key = monthKey(edge);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        current = co_await agenda.load(edge);
        if (!guard) co_return;
      }
    }
    static const Json noMonths = Json::object();
    const Json& months = member(current, "months").is_object() ? member(current, "months") : noMonths;
    Json rows = Json::array();
    // A row found in two months appears once: seen holds its position, and the later copy
    // overwrites the earlier one in place.
    std::map<std::string, std::size_t> seen;
    bool missing = false;
    bool partial = false;
    for (const std::string& key : keys) {
      if (!months.contains(key)) {
        missing = true;
        continue;
      }
      const Json& month = months[key];
      partial = partial || store_record::isTrue(month, "more");
      const Json& list = member(month, "rows");
      if (!list.is_array()) continue;
      for (const Json& row : list) {
        const std::string id = text(member(row, "id"));
        auto found = seen.find(id);
        if (found != seen.end()) {
          rows[found->second] = row;
        } else {
          seen[id] = rows.size();
          rows.push_back(row);
        }
      }
    }
    // No wait interrupts these assignments, so a repaint cannot see new rows with old keys.
    // rowKeys must read rows before they are moved.
    meta_ = store_record::objectOf(current, "meta");
    offline_ = store_record::isTrue(current, "offline");
    document_ = std::move(current);
    keys_ = rowKeys(rows);
    rows_ = AgendaRows(std::move(rows));
    // An absent month outweighs one that is cut short, as there is room for one warning.
    if (missing) {
      warning_ = QString::fromUtf8(kUnavailable);
    } else if (partial) {
      warning_ = QString::fromUtf8(kPartial);
    } else {
      warning_.reset();
    }
  } catch (...) {
    // Kept until after the handler, where the guard decides whether members may still be touched.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    fail(failure);
    const std::optional<std::int64_t> status = store_record::apiStatus(failure);
    // With 401 or 403 the held data is dropped, and the empty meta takes write access away too.
    // Other failures keep the last rows on show beside the warning.
    if (status && (*status == 401 || *status == 403)) {
      rows_ = AgendaRows();
      keys_.clear();
      document_ = Json::object();
      meta_ = Json::object();
    }
  }
}

QCoro::Task<void> CalendarPageState::shiftPeriod(int step) {
  if (view_ == QLatin1String("month") || view_ == QLatin1String("list")) {
    // Steps from the first of the month, since addMonths shortens days that do not exist: 31
    // January plus one month would give 28 or 29 February, and later steps would keep that day.
    const QDate first(focus_.date().year(), focus_.date().month(), 1);
    focus_ = wallClock(first.addMonths(step), QTime(0, 0));
  } else if (view_ == QLatin1String("week")) {
    focus_ = focus_.addDays(7 * step);
  } else {
    focus_ = focus_.addDays(step);
  }
  emit changed();
  co_await load();
}

QCoro::Task<void> CalendarPageState::today() {
  focus_ = calendar_store::calendarNow(meta_);
  co_await load();
}

QCoro::Task<void> CalendarPageState::chooseDate() {
  if (!hooks.pickDate) co_return;
  auto guard = receiverGuard(this);
  const std::optional<QDate> picked = co_await hooks.pickDate(focus_.date(), QDate(2000, 1, 1), QDate(2100, 1, 1));
  if (!guard || !picked) co_return;
  focus_ = wallClock(*picked, QTime(0, 0));
  emit changed();
  co_await load();
}

QCoro::Task<void> CalendarPageState::setView(QString view) {
  view_ = std::move(view);
  emit changed();
  co_await load();
}

// Both fields change before the signal, so no repaint shows the old view at the new day.
QCoro::Task<void> CalendarPageState::chooseDay(QDateTime day) {
  focus_ = wallClock(day.date(), QTime(0, 0));
  view_ = QStringLiteral("day");
  emit changed();
  co_await load();
}

void CalendarPageState::setSearch(QString text) {
  search_ = std::move(text);
  emit changed();
}

// Filters work on rows already held, so a repaint is enough and nothing is loaded.
void CalendarPageState::setStatusFilter(int status) {
  statusFilter_ = status;
  emit changed();
}

void CalendarPageState::setResponsibleFilter(std::int64_t responsible) {
  responsibleFilter_ = responsible;
  emit changed();
}

void CalendarPageState::reset() {
  search_.clear();
  statusFilter_ = -1;
  responsibleFilter_ = -1;
  emit changed();
}

// The search text stays, unlike in reset.
void CalendarPageState::resetFilters() {
  statusFilter_ = -1;
  responsibleFilter_ = -1;
  emit changed();
}

QCoro::Task<void> CalendarPageState::edit(std::optional<Json> row, QString operation, std::optional<QDateTime> start) {
  if (!canWrite()) co_return;
  // Type 3 is a cycle. Saving one goes to the reschedule dialog; its other operations use the
  // editor under the kind cycles.
  const bool cycle = row && whole(member(member(*row, "values"), "type")) == 3;
  if (cycle && operation == QLatin1String("save")) {
    co_await reschedule(*row);
    co_return;
  }
  if (!hooks.editor) co_return;
  auto guard = receiverGuard(this);
  // Without a slot a new entry starts at 09:00 on the focused day and ends 30 minutes later, at
  // 09:30; a slot at 14:15 ends at 14:45.
  const QDateTime from = start ? *start : wallClock(focus_.date(), QTime(9, 0));
  Json record;
  if (row) {
    record = *row;
  } else {
    const QDateTime to = from.addSecs(30 * 60);
    Json values = Json::object();
    values["date_heure"] = calendar_store::calendarDate(from) + " " + calendar_page::time(from).toStdString();
    values["adateheure"] = calendar_store::calendarDate(to) + " " + calendar_page::time(to).toStdString();
    record = Json::object();
    record["values"] = std::move(values);
  }
  const QString kind = cycle ? QStringLiteral("cycles") : kind_;
  QString title = QStringLiteral("Rendez-vous");
  if (operation == QLatin1String("save")) title = row ? QStringLiteral("Modifier le rendez-vous") : QStringLiteral("Nouveau rendez-vous");
  Json meta = meta_;
  // Set on a copy, so the flag reaches the editor but not meta_.
  meta["calendar_native"] = true;
  const bool saved = co_await hooks.editor(kind, title, std::move(meta), std::move(record), operation);
  if (!saved || !guard) co_return;
  co_await load();
  if (!guard) co_return;
  // Reads the queue after the reload: one entry that is not synced, even from an earlier change,
  // selects kKept.
  bool waiting = false;
  for (const Json& entry : CalendarStore::queue(document_)) waiting = waiting || text(member(entry, "status")) != "synced";
  if (host) host->say(QString::fromUtf8(waiting ? kKept : kSaved));
}

// Queues the move as a request that names the record and its revision from row and takes the new
// times and responsible from the dialog's answer. Without a hook or an answer nothing is queued.
QCoro::Task<void> CalendarPageState::reschedule(Json row) {
  if (!hooks.reschedule) co_return;
  auto guard = receiverGuard(this);
  std::optional<Json> moved = co_await hooks.reschedule(row);
  if (!moved || !guard) co_return;
  Json request = Json::object();
  request["kind"] = "cycles";
  request["operation"] = "web_reschedule";
  request["record_id"] = member(row, "id");
  request["revision"] = member(row, "revision");
  request["request_key"] = business_api::requestKey("tool");
  for (const char* name : {"start", "end", "responsible_id"}) request[name] = member(*moved, name);
  CalendarStore agenda = store();
  std::exception_ptr failure;
  try {
    co_await agenda.enqueue(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    fail(failure);
    emit changed();
    co_return;
  }
  // load signals changed itself, unlike the failure path above, which has to do so for its warning
  // to show.
  co_await load();
}

// requestKey is taken by value, so it lives in the coroutine through the sync. A failure sets the
// warning without a reload, because loadOnce would clear it.
QCoro::Task<void> CalendarPageState::retry(std::string requestKey) {
  auto guard = receiverGuard(this);
  CalendarStore agenda = store();
  std::exception_ptr failure;
  try {
    co_await agenda.sync(requestKey);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    fail(failure);
    emit changed();
    co_return;
  }
  co_await load();
}

QCoro::Task<void> CalendarPageState::openPatient(Json row) {
  const std::int64_t patient = whole(member(member(row, "values"), "idPatient"));
  if (!clinic() || patient <= 0 || !host) co_return;
  // The copy keeps the host alive until open has finished, even if this object is destroyed
  // meanwhile.
  std::shared_ptr<ScreenHost> opener = host;
  Json args = Json::object();
  args["patient"] = patient;
  co_await opener->open(Destination::Patient, std::move(args));
}
