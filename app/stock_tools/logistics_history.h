#pragma once
// The usage history dialog of one piece of equipment: the view of
// LogisticsHistoryState.
#include <QCoroTask>

#include "app/data/business_api.h"
#include "app/stock_tools/logistics_send.h"
#include "app/ui/modal_frame.h"
#include "embedding/json.h"

class LogisticsHistoryState;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

class LogisticsHistory : public ModalFrame {
  Q_OBJECT
 public:
  LogisticsHistory(QWidget* context, BusinessApi api, Json row, LogisticsSend send, bool mayUse);
  ~LogisticsHistory() override;

  // Shows the history over `context` and completes once it has closed.
  static QCoro::Task<void> run(QWidget* context, BusinessApi api, Json row, LogisticsSend send, bool mayUse);

  LogisticsHistoryState* state() const { return state_; }

 private:
  void render();

  LogisticsHistoryState* state_ = nullptr;
  QPushButton* newUse_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QTableWidget* table_ = nullptr;
};
