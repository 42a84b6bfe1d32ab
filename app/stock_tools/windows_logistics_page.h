/*
 * Declares a page whose widgets are made once and then follow its state object through render(),
 * with the row list rebuilt separately when its content or lock changes.
 */
#pragma once
// The equipment page ("Logistique"): the view of WindowsLogisticsPageState.
// It opens the editor and the usage history as dialogs over itself.
#include <QWidget>

#include "app/data/business_api.h"
#include "embedding/json.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class WindowsLogisticsPageState;

class WindowsLogisticsPage : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsLogisticsPage(BusinessApi api, QWidget* parent = nullptr);
  ~WindowsLogisticsPage() override;

  // The state belongs to the page as a child object, so the pointer must not be kept beyond the
  // page's life.
  WindowsLogisticsPageState* state() const { return state_; }

 private:
  void render();
  void renderRows();

  BusinessApi api_;
  WindowsLogisticsPageState* state_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* searchChip_ = nullptr;
  QPushButton* scanChip_ = nullptr;
  QLineEdit* search_ = nullptr;
  QAction* searchIcon_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* retryStore_ = nullptr;
  QWidget* pendingLine_ = nullptr;
  QPushButton* resume_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  // What the list shows at the moment, together with shownLocked_; render() compares both with the
  // state to decide on a rebuild.
  Json shownRows_;
  bool shownLocked_ = false;
};
