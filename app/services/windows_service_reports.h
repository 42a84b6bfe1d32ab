#pragma once
// The cycles and payments reports (see WindowsServiceReportsState): the
// common frame (bar, progress, store retry, error, pending line) and the
// view of the kind, rebuilt from the state's rows (one page of at most 100).
#include <QWidget>

#include "app/data/business_api.h"
#include "app/services/windows_service_reports_state.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class WindowsServiceReports : public QWidget {
  Q_OBJECT
 public:
  WindowsServiceReports(BusinessApi api, QString kind, QWidget* parent = nullptr);

  WindowsServiceReportsState& state() { return *state_; }
  // The patient record of a clinic's client in a dialog 1,100 px wide and
  // nine tenths of the window's height.
  static QDialog* openPatient(QWidget* context, BusinessApi api, std::int64_t clientId);

 private:
  void render();
  QWidget* cycleView();
  QWidget* paymentView();
  QWidget* pager();
  static QWidget* panel(QWidget* content);
  static QWidget* table(const QStringList& headers, const std::vector<QStringList>& lines);

  WindowsServiceReportsState* state_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* retryStore_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* pendingLine_ = nullptr;
  QPushButton* resume_ = nullptr;
  // The creation panel of the cycles keeps its field between renders.
  QLineEdit* days_ = nullptr;
  QVBoxLayout* viewHolder_ = nullptr;
  QWidget* view_ = nullptr;
};
