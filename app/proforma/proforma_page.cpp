/*
 * Fills the page with the proforma workspace and ties leaving it to the workspace's leave(). The
 * window guard asks mayClose() directly, while back() goes through the navigator when this page is
 * on top and otherwise closes the window itself.
 */
#include "app/proforma/proforma_page.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/proforma/windows_proforma_workspace.h"
#include "app/ui/window_close_guard.h"

ProformaPage::ProformaPage(BusinessApi api, QWidget* parent) : QWidget(parent) {
  setObjectName("proformaPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  workspace_ = new WindowsProformaWorkspace(std::move(api), this);
  layout->addWidget(workspace_);
  workspace_->onBack = [this] { back(); };
  // Closing the window stores the last change first, as leaving the page does.
  QPointer<ProformaPage> self(this);
  // A page already destroyed answers true, so it cannot hold the window open.
  window_close_guard::add(this, [self]() -> QCoro::Task<bool> {
    if (!self) co_return true;
    co_return co_await self->mayClose();
  });
}

QCoro::Task<bool> ProformaPage::mayClose() {
  QPointer<WindowsProformaWorkspace> workspace(workspace_);
  if (!workspace) co_return true;
  co_return co_await workspace->state().leave();
}

QCoro::Task<void> ProformaPage::back() {
  QPointer<ProformaPage> self(this);
  if (PageNavigator* navigator = PageNavigator::of(this)) {
    QPointer<PageNavigator> where(navigator);
    if (where->top() == this) {
      co_await where->maybePop();
      co_return;
    }
  }
  // Outside a navigator (a window of its own): close once stored.
  const bool stored = co_await mayClose();
  // The page may be destroyed during the wait, hence the second check of self; a refused leave
  // keeps the window open.
  if (stored && self) self->window()->close();
}
