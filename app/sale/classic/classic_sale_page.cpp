/*
 * Builds the classic sale page around one SalePageState, which is given its screen host and
 * dialogs before it starts and is shared by the workspace and the image layout. Each change signal
 * runs showLayout, which leaves the switch between the two to followSwitch.
 */
#include "app/sale/classic/classic_sale_page.h"

#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/sale/checkout/checkout_page.h"
#include "app/sale/checkout/receipt_page.h"
#include "app/sale/sale_dialogs.h"
#include "app/ui/widget_screen_host.h"
#include "app/sale/sale_pages.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/sale/image/windows_image_sale.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"

ClassicSalePage::ClassicSalePage(SaleArgs args, QWidget* parent) : QWidget(parent) {
  setObjectName("salePage");
  setProperty("page", true);
  state_ = new SalePageState(std::move(args), this);
  state_->host = std::make_shared<WidgetScreenHost>(this, state_->api());
  // The receipt callback is held by the state and may be called late, so it checks this guarded
  // pointer before using the page.
  QPointer<ClassicSalePage> self(this);
  SaleDialogs& d = state_->dialogs;
  sale_page::installPageDialogs(this, d);
  // A pending sale settled in full page: its receipt as a page of its own.
  d.receiptPage = [self](Json receipt) -> QCoro::Task<void> {
    if (!self) co_return;
    co_await sale_pages::pushAndWait(self, new ReceiptPage(std::move(receipt)));
  };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  layouts_ = new QStackedLayout;
  column->addLayout(layouts_);
  workspace_ = new WindowsClassicWorkspace(state_, this);
  layouts_->addWidget(workspace_);
  connect(state_, &SalePageState::changed, this, &ClassicSalePage::showLayout);
  // The signal is connected first, so changes raised while starting are followed; the direct call
  // afterwards covers a start that raises none.
  state_->start();
  showLayout();
}

void ClassicSalePage::showLayout() { windows_image_sale::followSwitch(state_, this, layouts_, workspace_, image_); }

QCoro::Task<bool> ClassicSalePage::mayClose() { co_return co_await state_->requestLeave(); }
