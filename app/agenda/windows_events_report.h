#pragma once
// The events report: the appointments of a day or of a range, by client and
// products, whose status a user changes or whose time a user moves, one
// change at a time (its state: windows_events_report_state.h). Beside it,
// the report's reading of appointment dates.
#include <optional>

#include <QDateTime>
#include <QWidget>

#include "app/agenda/windows_events_report_state.h"
#include "app/data/business_api.h"
#include "embedding/json.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace windows_events_report {

// An appointment date text as wall-clock fields, tolerating the service's
// "day 00" (read as the first of the month): a calendar date alone or with a
// time after a blank or "T". None for an absent or unreadable value.
std::optional<QDateTime> eventCivilDate(const Json& value);

}  // namespace windows_events_report

class WindowsEventsReport : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTableMinimum = 900;

  // Reads the stored change, then loads.
  explicit WindowsEventsReport(BusinessApi api, QWidget* parent = nullptr);

  WindowsEventsReportState& state() { return *state_; }
  QTableWidget* table() const { return table_; }

 private:
  void render();
  void renderChips();
  void renderTable();

  BusinessApi api_;
  WindowsEventsReportState* state_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* storeRetry_ = nullptr;
  QWidget* pendingLine_ = nullptr;
  QPushButton* resume_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* day_ = nullptr;
  QPushButton* advanced_ = nullptr;
  QFrame* range_ = nullptr;
  QPushButton* from_ = nullptr;
  QPushButton* until_ = nullptr;
  QPushButton* productsButton_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  QPushButton* client_ = nullptr;
  QToolButton* clearClient_ = nullptr;
  QLabel* total_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
};
