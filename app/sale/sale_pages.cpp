/*
 * Waits on the navigator found around the context until the page has left, and deletes a page it
 * cannot push.
 */
#include "app/sale/sale_pages.h"

#include <QWidget>

#include "app/ui/page_navigator.h"

namespace sale_pages {

QCoro::Task<void> pushAndWait(QWidget* context, QWidget* page) {
  if (!page) co_return;
  PageNavigator* navigator = context ? PageNavigator::of(context) : nullptr;
  if (!navigator) {
    delete page;
    co_return;
  }
  co_await navigator->pushAndWait(page);
}

}  // namespace sale_pages
