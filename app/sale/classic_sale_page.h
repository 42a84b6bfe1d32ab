#pragma once
// The counter sale in its classic layout, as a page: the sale state with the
// dialogs it opens, shown by the classic workspace.
#include <QWidget>

#include "app/sale/sale_page_state.h"
#include "app/shell/page_navigator.h"

class WindowsClassicWorkspace;

class ClassicSalePage : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  explicit ClassicSalePage(SaleArgs args, QWidget* parent = nullptr);

  SalePageState* state() const { return state_; }
  WindowsClassicWorkspace* workspace() const { return workspace_; }

  // The leave confirmation while the basket holds lines.
  QCoro::Task<bool> mayClose() override;

 private:
  SalePageState* state_ = nullptr;
  WindowsClassicWorkspace* workspace_ = nullptr;
};
