#pragma once
// The planning screen without widgets: the period around the focus date in
// one of four views, the rows of its months read through the agenda store
// (which sends the waiting changes first), the search and the filters, the
// changes handed to the record editor or queued as cycle moves, and the
// queued changes still waiting. It reaches the user through `host` and the
// hooks its page fills (tests record them).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include "app/agenda/windows_calendar_board.h"
#include "app/data/business_api.h"
#include "app/data/calendar_store.h"
#include "app/ui/screen_host.h"
#include "embedding/json.h"

class QTimer;

namespace calendar_page {

inline constexpr const char* kUnavailable =
    "Cette période n’est pas disponible sur cet appareil. Connectez-vous pour la charger.";
inline constexpr const char* kPartial =
    "Planning partiel : plus de 5 000 éléments dans cette période. Consultez le site pour la liste complète.";
inline constexpr const char* kKept = "Modification conservée. Vérifiez les opérations en attente.";
inline constexpr const char* kSaved = "Planning enregistré.";

// The row's start ("values" → "date_heure") as wall-clock fields, none when
// absent or unreadable.
std::optional<QDateTime> appointmentStart(const Json& row);
// What the filter reads of one row, worked out once per load rather than
// at every keystroke: its start, status, responsible and search key.
struct RowKey {
  std::optional<QDateTime> start;
  std::int64_t at = 0;  // the start's wall clock in ms, compared without dates
  std::int64_t status = 0;
  std::int64_t responsible = 0;
  std::string search;
};
std::vector<RowKey> rowKeys(const Json& rows);
// The rows of the period that pass the search and the filters, by start.
Json calendarFilter(const Json& rows, const QDateTime& focus, const QString& view, const QString& search,
                    int statusFilter, std::int64_t responsibleFilter);
// The same over the rows' keys made beforehand (one per row, in order).
Json calendarFilter(const Json& rows, const std::vector<RowKey>& keys, const QDateTime& focus, const QString& view,
                    const QString& search, int statusFilter, std::int64_t responsibleFilter);
// The positions of those rows, in the same order (nothing copied).
std::vector<std::size_t> calendarPick(const std::vector<RowKey>& keys, const QDateTime& focus, const QString& view,
                                      const QString& search, int statusFilter, std::int64_t responsibleFilter);
// Hours and minutes on two digits each, joined by ":".
QString time(const QDateTime& dateTime);
// The label of a status code ("Statut N" past the table).
QString statusLabel(std::int64_t code);
// The Monday at 00:00 of the date's week.
QDateTime weekStart(const QDateTime& focus);
// The month key of a date: the calendar date of its month's first day.
std::string monthKey(const QDateTime& dateTime);

// One responsible choice of the filter sheet.
struct Choice {
  std::int64_t id = -1;
  QString label;
};
// "Tous les responsables", "Non attribué", then each responsible of the
// rows in order (a later label replaces an earlier one), then the current
// filter when it is none of them.
std::vector<Choice> responsibleChoices(const Json& rows, std::int64_t current);

// The entries of a row's "Actions du rendez-vous" menu: label and
// operation; none without the right to write.
std::vector<std::pair<QString, QString>> rowMenu(const Json& row, const Json& meta);

}  // namespace calendar_page

class CalendarPageState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRepaintMs = 60 * 1000;

  // The page's own dialogs.
  struct Hooks {
    // The date picker over [first, last]; none when cancelled.
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDate;
    // The reschedule dialog of a cycle row: {"start", "end", "responsible_id"} or none.
    std::function<QCoro::Task<std::optional<Json>>(Json row)> reschedule;
    // The tool record editor: true when it saved (queued) the change.
    std::function<QCoro::Task<bool>(QString kind, QString title, Json meta, Json record, QString operation)> editor;
  };

  CalendarPageState(BusinessApi api, QString kind, QString title, QObject* parent = nullptr);

  const BusinessApi& api() const { return api_; }
  const QString& kind() const { return kind_; }
  const QString& title() const { return title_; }
  const Json& document() const { return document_; }
  const Json& meta() const { return meta_; }
  const Json& rows() const { return rows_.all(); }
  const QDateTime& focus() const { return focus_; }
  const QString& view() const { return view_; }
  const QString& search() const { return search_; }
  int statusFilter() const { return statusFilter_; }
  std::int64_t responsibleFilter() const { return responsibleFilter_; }
  bool loading() const { return loading_; }
  bool clockReady() const { return clockReady_; }
  bool offline() const { return offline_; }
  const std::optional<QString>& warning() const { return warning_; }
  bool canWrite() const;
  bool clinic() const;

  // The rows shown: the filter of the loaded rows for the state of the moment.
  Json shownRows() const;
  // The same, as positions in the loaded rows (what the view draws).
  AgendaRows shown() const;
  // One tile per queued change not yet synced: {"title", "subtitle", "request_key", "status"}.
  Json pendingTiles() const;
  int pendingCount() const;

  // Loads the period; asked for during a load, it runs once that load ends
  // and completes after it.
  QCoro::Task<void> load();
  QCoro::Task<void> shiftPeriod(int step);
  QCoro::Task<void> today();
  QCoro::Task<void> chooseDate();
  QCoro::Task<void> setView(QString view);
  // A day chosen on the board: that day in the day view.
  QCoro::Task<void> chooseDay(QDateTime day);

  void setSearch(QString text);
  void setStatusFilter(int status);
  void setResponsibleFilter(std::int64_t responsible);
  // The view's "Réinitialiser": search and both filters.
  void reset();
  // The sheet's "Réinitialiser les filtres": both filters, the search stays.
  void resetFilters();

  // A new appointment (no row) or a change of one; a cycle's "save" is a move.
  QCoro::Task<void> edit(std::optional<Json> row, QString operation = QStringLiteral("save"),
                         std::optional<QDateTime> start = std::nullopt);
  // "Réessayer" of a pending tile: that change sent again, then a load.
  QCoro::Task<void> retry(std::string requestKey);
  // The record of the row's patient, over the planning.
  QCoro::Task<void> openPatient(Json row);

  // Stops the 60 s repaint (the page is closing).
  void stop();

  std::shared_ptr<ScreenHost> host;
  Hooks hooks;

 signals:
  void changed();
  // A load (with the one asked for during it) has ended.
  void settled();

 private:
  CalendarStore& store();
  QCoro::Task<void> loadOnce();
  QCoro::Task<void> reschedule(Json row);
  void fail(const std::exception_ptr& failure);

  BusinessApi api_;
  QString kind_;
  QString title_;
  std::optional<CalendarStore> store_;
  Json document_ = Json::object();
  Json meta_ = Json::object();
  // Shared with the view and the board, which draw them without copies
  // (and read each row's times once for every pick of them).
  AgendaRows rows_;
  std::vector<calendar_page::RowKey> keys_;
  QDateTime focus_;
  QString view_ = QStringLiteral("week");
  QString search_;
  int statusFilter_ = -1;
  std::int64_t responsibleFilter_ = -1;
  bool loading_ = false;
  bool again_ = false;
  bool clockReady_ = false;
  bool offline_ = false;
  std::optional<QString> warning_;
  QTimer* repaint_ = nullptr;
};
