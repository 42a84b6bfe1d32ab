#pragma once
// The counter sale in its classic layout, as a page: the sale state with the
// dialogs it opens, shown by the classic workspace (or by the image layout
// while the company's switch asks for it).
#include <QPointer>
#include <QWidget>

#include "app/sale/sale_page_state.h"
#include "app/sale/image/windows_image_sale.h"
#include "app/ui/page_navigator.h"

class QStackedLayout;
class WindowsClassicWorkspace;

class ClassicSalePage : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  explicit ClassicSalePage(SaleArgs args, QWidget* parent = nullptr);

  SalePageState* state() const { return state_; }
  WindowsClassicWorkspace* workspace() const { return workspace_; }
  // The image layout while it is shown, else none.
  WindowsImageSale* imageSale() const { return image_.data(); }

  // The leave confirmation while the basket holds lines.
  QCoro::Task<bool> mayClose() override;

 private:
  // The image (or market) layout on the same state while the company's
  // switches ask for it, so the basket is kept across a switch.
  void showLayout();

  SalePageState* state_ = nullptr;
  WindowsClassicWorkspace* workspace_ = nullptr;
  QStackedLayout* layouts_ = nullptr;
  QPointer<WindowsImageSale> image_;
};
