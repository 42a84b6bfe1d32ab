#pragma once
// The inventory page ("Mouvement de stock"): the view of
// WindowsInventoryMovementsState, with its table as a virtual view over the
// state's rows (pictures decoded when a row is painted).
#include <QWidget>

#include "app/data/business_api.h"

class InventoryStickyTable;
class InventoryRowsModel;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class WindowsInventoryMovementsState;

class WindowsInventoryMovements : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsInventoryMovements(BusinessApi api, QWidget* parent = nullptr);
  ~WindowsInventoryMovements() override;

  WindowsInventoryMovementsState* state() const { return state_; }
  InventoryStickyTable* table() const { return table_; }

 private:
  void render();

  WindowsInventoryMovementsState* state_ = nullptr;
  InventoryRowsModel* model_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* date_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* cards_[4] = {};
  QLabel* dateLine_ = nullptr;
  QLabel* today_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QStackedWidget* content_ = nullptr;
  InventoryStickyTable* table_ = nullptr;
  QLabel* emptyText_ = nullptr;
  int shownRevision_ = -1;
  bool shownToday_ = false;
};
