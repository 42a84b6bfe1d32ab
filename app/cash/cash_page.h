#pragma once
// The cash register closure screen: its bar, the progress and the banners
// over the closure view, and the dialogs the page's operations open.
#include <QWidget>

#include "app/cash/cash_page_state.h"
#include "app/data/business_api.h"

class QLabel;
class QProgressBar;
class QPushButton;
class WindowsClosureWorkspace;

class CashPage : public QWidget {
  Q_OBJECT
 public:
  // Starts the first load before the first display.
  explicit CashPage(BusinessApi api, QWidget* parent = nullptr);
  CashPageState& state() { return *state_; }
  WindowsClosureWorkspace* workspace() const { return workspace_; }

 private:
  void render();
  QCoro::Task<std::optional<bool>> confirm(cash_page::Confirmation confirmation);
  QCoro::Task<std::optional<QDate>> pickDay(QDate current, QDate first, QDate last);
  QCoro::Task<void> print(Json document);
  QCoro::Task<void> mail(Json selection);
  QCoro::Task<void> details(ClosureDetails details, QString title);

  CashPageState* state_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* offline_ = nullptr;
  QLabel* error_ = nullptr;
  WindowsClosureWorkspace* workspace_ = nullptr;
};
