#pragma once
// The reschedule dialog: a new start, end and responsible for one agenda
// row, beside that responsible's other appointments of the day. Its result
// is {"start", "end", "responsible_id"}; the opener sends or queues the move.
#include <optional>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/agenda/event_reschedule_state.h"
#include "app/data/business_api.h"
#include "app/ui/modal_frame.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

class EventReschedule : public ModalFrame {
  Q_OBJECT
 public:
  static constexpr int kWidth = 600;

  // The first load of the responsible's day starts at once.
  EventReschedule(QWidget* context, BusinessApi api, Json row);
  ~EventReschedule() override;

  // Shows the dialog over `context`; the result once saved, else none.
  static QCoro::Task<std::optional<Json>> open(QWidget* context, BusinessApi api, Json row);

  EventRescheduleState& state() { return state_; }
  const std::optional<Json>& result() const { return result_; }

  // The PC's clock shows 12 hours (with AM and PM) rather than 24.
  static bool twelveHourClock();
  // A time as the PC's clock writes it.
  static QString clockText(const QTime& time, bool twelveHour);

 private:
  void render();
  QCoro::Task<void> pick(EventRescheduleState::Which which, bool date);

  EventRescheduleState state_;
  std::optional<Json> result_;
  QPushButton* startDate_ = nullptr;
  QPushButton* startTime_ = nullptr;
  QPushButton* endDate_ = nullptr;
  QPushButton* endTime_ = nullptr;
  QPushButton* responsible_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* loadError_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* validation_ = nullptr;
};
