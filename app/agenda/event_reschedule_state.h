#pragma once
// The reschedule dialog without widgets: the new start, end and responsible
// of one agenda row, the responsible's other appointments of the chosen day
// (loaded again after every change; only the latest load may change them)
// and the check that the end follows the start. It changes nothing itself:
// saving gives the choice back to the opener.
#include <cstdint>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"

class EventRescheduleState : public QObject {
  Q_OBJECT
 public:
  enum class Which { Start, End };
  static constexpr int kPageSize = 100;
  static constexpr std::int64_t kMaxRows = 100000;
  static constexpr const char* kRefine = "Affinez la journée consultée.";
  static constexpr const char* kEndBeforeStart = "La fin doit suivre le début.";

  EventRescheduleState(BusinessApi api, Json row, QObject* parent = nullptr);

  // The picker of another responsible (the lookup picker in the dialog);
  // gives the chosen lookup row or nothing.
  std::function<QCoro::Task<std::optional<Json>>()> pickResponsible;

  // The initial values of a row (the start defaults to `now`).
  static QDateTime initialStart(const Json& row, const QDateTime& now);
  static QDateTime initialEnd(const Json& row, const QDateTime& start);
  // Whether a loaded row stays listed beside the row being moved.
  static bool listed(const Json& loaded, const Json& movedId);
  // "yyyy-MM-dd HH:mm" of a wall-clock value.
  static std::string minuteText(const QDateTime& at);

  const Json& row() const { return row_; }
  const QDateTime& start() const { return start_; }
  const QDateTime& end() const { return end_; }
  const std::optional<Json>& responsible() const { return responsible_; }
  // The chosen responsible's id, else the row's "idDocteur", else null.
  Json responsibleId() const;
  // What the responsible button shows.
  QString responsibleLabel() const;
  const Json& rows() const { return rows_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  const std::optional<QString>& validation() const { return validation_; }
  std::int64_t generation() const { return generation_; }

  // A picked date keeps the value's hour and minute; a picked time keeps
  // its date. Each change loads the list again.
  void pickDate(Which which, const QDate& date);
  void pickTime(Which which, const QTime& time);
  // Asks pickResponsible; a row given becomes the responsible.
  QCoro::Task<void> chooseResponsible();
  void setResponsible(Json lookupRow);
  // Every page of the responsible's day.
  QCoro::Task<void> load();
  // The result {"start", "end", "responsible_id"}, or none (with the
  // validation text) when the end does not follow the start.
  std::optional<Json> save();
  // The dialog is closing: loads in flight no longer change anything.
  void close() { closed_ = true; }

 signals:
  void changed();

 private:
  BusinessApi api_;
  Json row_;
  QDateTime start_, end_;
  std::optional<Json> responsible_;
  Json rows_ = Json::array();
  bool busy_ = false;
  bool closed_ = false;
  std::optional<QString> loadError_;
  std::optional<QString> validation_;
  std::int64_t generation_ = 0;
};
