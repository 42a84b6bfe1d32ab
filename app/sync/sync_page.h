#pragma once
// The "Synchronisation" screen: every piece of work that this PC holds for
// the open company, filtered by status, with "Synchroniser" for all waiting
// and failed items, and "Réessayer" and "Consulter" per item.
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/sync/sync_page_state.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class SyncPage : public QWidget {
  Q_OBJECT
 public:
  explicit SyncPage(BusinessApi api, QWidget* parent = nullptr);
  SyncPageState* state() const { return state_; }

 private:
  void redraw();
  QWidget* card(const SyncItem& item);

  SyncPageState* state_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* syncAll_ = nullptr;
  QToolButton* reload_ = nullptr;
  QLabel* error_ = nullptr;
  std::vector<std::pair<QString, QPushButton*>> chips_;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  std::vector<SyncItem> shownItems_;
  bool shownDark_ = false;
};
