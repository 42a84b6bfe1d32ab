#pragma once
// "Bilan de la journée": the thin view of WindowsDailySummaryState. A bar
// with "Tous les outils" and "Actualiser", then the date button and the
// figure panels, in one row from 1,050 px, else two per line; and the
// SummarySheet dialog of one sheet.
#include <set>
#include <vector>

#include <QWidget>

#include "app/data/business_api.h"
#include "app/finance/windows_daily_summary_state.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

class WindowsDailySummary : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsDailySummary(BusinessApi api, QWidget* parent = nullptr);
  WindowsDailySummaryState& state() const { return *state_; }
  // True while the panels stand in one row.
  bool oneRow() const { return wide_; }
  QCoro::Task<void> openSheet(Json sheet);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void build();
  QWidget* panelWidget(const windows_daily_summary::Panel& panel, int index);
  QWidget* badge(const Json& sheet, const QString& owner);
  // Where the keyboard is among the built panels, to find it again after
  // they are built anew: the focused control's mark, and the painted chip.
  struct FocusMark {
    QString mark;
    int chip = -1;
  };
  FocusMark focusMark() const;
  void restoreFocus(const FocusMark& at);
  void orderTabs();

  WindowsDailySummaryState* state_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QGridLayout* grid_ = nullptr;
  bool wide_ = false;
  // What the built panels show: the reply's revision and the lines expanded.
  QPushButton* date_ = nullptr;
  std::vector<QWidget*> panels_;
  int shownRevision_ = -1;
  std::set<QString> shownExpanded_;
  bool stale_ = false;
};

// One sheet of the summary in a dialog 900 by 500.
class SummarySheet : public QWidget {
  Q_OBJECT
 public:
  SummarySheet(BusinessApi api, Json sheet, QString date, QWidget* parent = nullptr);
  SummarySheetState& state() const { return *state_; }

 private:
  void render();
  SummarySheetState* state_ = nullptr;
  QWidget* body_ = nullptr;
};
