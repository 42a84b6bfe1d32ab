#pragma once
// The stock tools page: the thin view of WindowsStockToolsState. Top to
// bottom in one scrolling column: the bar with its refresh button, the
// progress, the local-store retry, the error, the pending-change panel, the
// two view buttons (not for the low-stock report), then the current view
// (low stock, product losses or cash losses) ending with its paging row.
// Every list is a page of at most 100 rows: the view is made of widgets and
// built again when the state changes.
#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/stock_tools/windows_stock_tools_state.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class WidgetScreenHost;

class WindowsStockTools : public QWidget {
  Q_OBJECT
 public:
  WindowsStockTools(BusinessApi api, QString kind, QString title, QWidget* parent = nullptr);
  ~WindowsStockTools() override;

  WindowsStockToolsState& state() const { return *state_; }
  const QString& title() const { return state_->title(); }

 private:
  void render();
  QWidget* buildView();
  QWidget* buildLow();
  QWidget* buildLosses();
  QWidget* buildCash();
  QWidget* pagination();

  std::shared_ptr<WidgetScreenHost> host_;
  WindowsStockToolsState* state_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* retry_ = nullptr;
  QFrame* errorPanel_ = nullptr;
  QLabel* error_ = nullptr;
  QFrame* pendingPanel_ = nullptr;
  QPushButton* resume_ = nullptr;
  QWidget* viewButtons_ = nullptr;
  QPushButton* lossView_ = nullptr;
  QPushButton* cashView_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> view_;
};
