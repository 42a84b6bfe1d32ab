#pragma once
// The cycles and payments reports without widgets. Lists come from
// "tools_list"; a change of the cycles report is one "tools_save" request,
// stored with its key under "report-cycles" before it is sent, dropped on
// success or on a refusal the user must mend (400, 401, 403, 409, 422) and
// kept otherwise until "Reprendre" sends it again with the same key.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/ui/screen_host.h"

class WindowsServiceReportsState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 100;
  static constexpr std::int64_t kMaxOffset = 100000;
  static constexpr const char* kPending = "Modification en attente de confirmation.";
  static constexpr const char* kNoClient = "Choisissez un client.";

  // The screen's dialogs: the lookup picker of an entity, the day picker
  // over [first, last] and the reschedule dialog of a row; none when closed.
  struct Hooks {
    std::function<QCoro::Task<std::optional<Json>>(QString entity)> pickLookup;
    std::function<QCoro::Task<std::optional<QDate>>(QDate current, QDate first, QDate last)> pickDate;
    std::function<QCoro::Task<std::optional<Json>>(Json row)> reschedule;
  };

  WindowsServiceReportsState(BusinessApi api, QString kind, QObject* parent = nullptr);

  // Questions (the deletion) go through the host.
  std::shared_ptr<ScreenHost> host;
  Hooks hooks;

  const BusinessApi& api() const { return api_; }
  const QString& kind() const { return kind_; }
  bool cycles() const { return kind_ == "cycles"; }
  bool locked() const { return busy_ || !restored_ || pending_.has_value(); }
  bool clinic() const;

  const Json& reply() const { return reply_; }
  const Json& rows() const { return rows_; }
  bool busy() const { return busy_; }
  bool restored() const { return restored_; }
  bool more() const { return more_; }
  bool initialised() const { return initialised_; }
  const std::optional<QString>& error() const { return error_; }
  std::int64_t offset() const { return offset_; }
  const QDateTime& reportDate() const { return reportDate_; }
  const QDateTime& cycleStart() const { return cycleStart_; }
  const std::optional<Json>& client() const { return client_; }
  const std::optional<Json>& product() const { return product_; }
  const std::optional<Json>& pending() const { return pending_; }
  const QString& days() const { return days_; }
  void setDays(const QString& text) { days_ = text; }
  QString currency() const;
  bool canPrevious() const { return !locked() && offset_ > 0; }
  bool canNext() const { return !locked() && more_ && offset_ < kMaxOffset; }

  // The list request of the kind, as `load` sends it.
  Json listRequest() const;
  QCoro::Task<void> restore();
  QCoro::Task<void> load();
  // An empty payload sends the pending request again.
  QCoro::Task<void> save(Json payload);
  QCoro::Task<void> status(Json row, int value);
  QCoro::Task<void> lookup(QString entity);
  QCoro::Task<void> datePick(bool creation = false);
  // "Ajouter le cycle".
  QCoro::Task<void> addCycle();
  // The delete button of a row, after its question.
  QCoro::Task<void> remove(Json row);
  // The month bar: -1 or +1 month, offset 0.
  QCoro::Task<void> stepMonth(int months);
  QCoro::Task<void> previousPage();
  QCoro::Task<void> nextPage();

  // The Date column of a cycle row's values.
  static QString cycleDate(const Json& values);
  // A group's "client_id" as an integer (0 when not numeric).
  static std::int64_t groupClient(const Json& group);
  bool expanded(const Json& group) const { return expanded_.count(groupClient(group)) > 0; }
  void toggle(const Json& group);
  // Amounts of the payments view: two decimals and a point.
  static QString money(const Json& value);

 signals:
  void changed();

 private:
  QCoro::Task<bool> loadOnce();
  void fail(const std::exception& failure);

  BusinessApi api_;
  QString kind_;
  Json reply_ = Json::object();
  Json rows_ = Json::array();
  bool busy_ = false;
  bool restored_ = false;
  bool more_ = false;
  bool initialised_ = false;
  std::optional<QString> error_;
  std::int64_t offset_ = 0;
  QDateTime reportDate_;
  QDateTime cycleStart_;
  std::optional<Json> client_;
  std::uint64_t clientPick_ = 0;
  std::optional<Json> product_;
  std::optional<Json> pending_;
  QString days_ = "15";
  QString note_;
  std::set<std::int64_t> expanded_;
};
