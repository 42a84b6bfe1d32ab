#pragma once
// The events report without widgets: the appointments of a day or of a
// range, by client and products, a page of 100 at a time, and one change of
// status or time at a time, kept in the per-screen store ("events-report")
// before it is sent and until the service answers it.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/data/business_api.h"
#include "embedding/json.h"

namespace windows_events_report {

inline constexpr const char* kScreen = "events-report";
inline constexpr int kPage = 100;

// The five status labels of a row, by value 0 to 4 (cycle rows have their own).
QStringList labels(const Json& row);
bool isCycle(const Json& row);
// The row's status value, clamped to 0 to 4.
int statusValue(const Json& row);
// The value labelled "Renvoyé": 3, or 2 for a cycle row.
int rescheduleValue(const Json& row);
// The background of a row by its status value.
QString rowColour(const Json& row);
// A time column: the whole text with a client chosen, else its hours and
// minutes (characters 12 to 16) when it is long enough.
QString timeText(const Json& value, bool clientChosen);

}  // namespace windows_events_report

class WindowsEventsReportState : public QObject {
  Q_OBJECT
 public:
  enum class Field { Day, From, Until };

  struct Hooks {
    // The date picker over [first, last]; none when cancelled.
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDate;
    // The lookup picker of "client" or "product"; the row chosen, or none.
    std::function<QCoro::Task<std::optional<Json>>(QString entity)> lookup;
    // The reschedule dialog: {"start", "end", "responsible_id"} or none.
    std::function<QCoro::Task<std::optional<Json>>(Json row)> reschedule;
  };

  explicit WindowsEventsReportState(BusinessApi api, QObject* parent = nullptr);

  const QString& day() const { return day_; }
  const QString& from() const { return from_; }
  const QString& until() const { return until_; }
  bool rangeMode() const { return range_; }
  int offset() const { return offset_; }
  std::int64_t clientId() const { return clientId_; }
  const QString& clientName() const { return clientName_; }
  const Json& products() const { return products_; }
  const Json& rows() const { return rows_; }
  const Json& lastReply() const { return lastReply_; }
  bool more() const { return more_; }
  const QString& errorText() const { return error_; }
  bool busy() const { return busy_; }
  bool storeReady() const { return storeReady_; }
  const std::optional<Json>& pending() const { return pending_; }
  bool expanded(const Json& row) const;
  // "total_count" of the reply, else the rows of the page.
  std::int64_t total() const;
  // The status menu of the row may be used.
  bool canChange(const Json& row) const;
  // The text of a date button: its limit, or the report day when empty.
  QString shownDate(Field field) const;
  // The list request of the moment.
  Json request() const;

  QCoro::Task<void> restore();
  QCoro::Task<void> load();
  QCoro::Task<void> datePick(Field field);
  QCoro::Task<void> selectClient();
  QCoro::Task<void> clearClient();
  QCoro::Task<void> selectProduct();
  QCoro::Task<void> removeProduct(std::size_t index);
  QCoro::Task<void> toggleRange();
  QCoro::Task<void> previous();
  QCoro::Task<void> next();
  QCoro::Task<void> change(Json row, int value);
  // "Reprendre": the pending payload sent again with its own request key.
  QCoro::Task<void> sendPending();
  void toggleExpanded(const Json& row);

  Hooks hooks;

 signals:
  void changed();

 private:
  QCoro::Task<void> fetch();
  QCoro::Task<void> send();

  BusinessApi api_;
  QString day_;
  QString from_;
  QString until_;
  bool range_ = false;
  int offset_ = 0;
  std::int64_t clientId_ = 0;
  QString clientName_;
  Json products_ = Json::array();
  Json rows_ = Json::array();
  Json lastReply_ = Json::object();
  bool more_ = false;
  std::set<std::int64_t> expanded_;
  QString error_;
  bool busy_ = false;
  bool dayAdopted_ = false;
  bool dayPicked_ = false;
  std::optional<Json> pending_;
  bool storeReady_ = false;
};
