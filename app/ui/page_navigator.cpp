/*
 * Keeps screens as a stack of widgets, the root at index 0 and the newest last, and lets
 * coroutines wait for a page to go away. push() shows a page; maybePop() asks its PageCloseGuard,
 * if it has one, and then remove() takes it off and deletes it later. The waiting side resumes on
 * the page's destroyed signal, so a page that is only hidden keeps its caller waiting. CoverStack
 * works alike without guards or signals.
 */
#include "app/ui/page_navigator.h"

#include <QEvent>
#include <QTimer>

#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"

PageNavigator::PageNavigator(QWidget* parent) : QStackedWidget(parent) {}

void PageNavigator::push(QWidget* page) {
  if (!page) return;
  addWidget(page);
  setCurrentWidget(page);
  Q_EMIT pagesChanged();
}

QCoro::Task<void> PageNavigator::pushAndWait(QWidget* page) {
  // Taken before push(), whose pagesChanged signal runs other code that might delete the page.
  QPointer<QWidget> guard(page);
  push(page);
  co_await DestroyedAwaiter(guard.data());
}

QCoro::Task<bool> PageNavigator::maybePop() {
  QPointer<PageNavigator> self(this);
  QPointer<QWidget> page(top());
  if (!page || !canGoBack()) co_return false;
  if (auto* guard = dynamic_cast<PageCloseGuard*>(page.data())) {
    bool agreed = co_await guard->mayClose();
    // The answer can take a while, and the navigator or the page may be gone by then.
    if (!self || !page || !agreed) co_return false;
  }
  if (self->count() <= 1) co_return false;  // a root that went back inside itself stays
  self->remove(page);
  co_return true;
}

void PageNavigator::remove(QWidget* page) {
  int index = indexOf(page);
  // Stops the root (0) and a page not held here (-1). A page below the top may be removed too; the
  // last one is shown afterwards.
  if (index <= 0) return;
  removeWidget(page);
  setCurrentIndex(count() - 1);
  page->hide();
  // Deleted on a later turn so that the page's own handler can finish first.
  page->setParent(nullptr);
  // removeWidget() does not delete the page. This deletion is what completes pushAndWait().
  page->deleteLater();
  Q_EMIT pagesChanged();
}

bool PageNavigator::canGoBack() const { return count() > 1; }

QWidget* PageNavigator::top() const { return count() ? widget(count() - 1) : nullptr; }

QList<QWidget*> PageNavigator::pages() const {
  QList<QWidget*> out;
  for (int i = 0; i < count(); ++i) out.append(widget(i));
  return out;
}

bool PageNavigator::holds(const QWidget* page) const { return page && indexOf(const_cast<QWidget*>(page)) >= 0; }

// The search starts at the parent, so a navigator passed in gets the one around it, not itself.
PageNavigator* PageNavigator::of(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<PageNavigator*>(w)) return navigator;
  }
  return nullptr;
}

// The timer has no receiver object, so it still fires once the awaited object is gone.
void DestroyedAwaiter::await_suspend(std::coroutine_handle<> handle) {
  // Resumed from the event loop, never from inside the destructor that fired.
  QObject::connect(object_.data(), &QObject::destroyed,
                   [handle]() { QTimer::singleShot(0, [handle]() { handle.resume(); }); });
}

void CoverStack::cover(QWidget* page) {
  if (!page) return;
  addWidget(page);
  setCurrentWidget(page);
}

void CoverStack::uncover(QWidget* page) {
  // The base widget at index 0 cannot be uncovered.
  if (!page || indexOf(page) <= 0) return;
  removeWidget(page);
  page->hide();
  page->deleteLater();
  setCurrentIndex(count() - 1);
}

QWidget* CoverStack::covering() const { return currentIndex() > 0 ? currentWidget() : nullptr; }

namespace page_navigator {

namespace {
// Shows the button when its page is shown above the root of a navigator.
class BackVisibility : public QObject {
 public:
  // The button owns this filter, so both disappear together.
  BackVisibility(QWidget* page, QToolButton* button) : QObject(button), page_(page), button_(button) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Decided on each show, because a page is usually built before it is pushed and has no
    // navigator until then.
    if (watched == page_ && event->type() == QEvent::Show) {
      PageNavigator* navigator = PageNavigator::of(page_);
      button_->setVisible(navigator && navigator->pages().indexOf(page_) > 0);
    }
    return false;
  }

 private:
  QWidget* page_;
  QToolButton* button_;
};
}  // namespace

// The button has no parent yet; the caller must place it in a layout of the page.
QToolButton* backButton(QWidget* page) {
  auto* button = new QToolButton;
  button->setObjectName("pageBack");
  button->setToolTip("Retour");
  button->setIcon(shell_icons::icon("arrow_back", shell_palette::onSurface(page), 20));
  button->setAutoRaise(true);
  button->hide();
  page->installEventFilter(new BackVisibility(page, button));
  QPointer<QWidget> guard(page);
  QObject::connect(button, &QToolButton::clicked, button, [guard] {
    if (!guard) return;
    // The returned task is dropped; the coroutine runs on by itself.
    if (PageNavigator* navigator = PageNavigator::of(guard)) navigator->maybePop();
  });
  return button;
}

QCoro::Task<void> openAndWait(QPointer<QWidget> context, QWidget* page) {
  if (!page) co_return;
  if (PageNavigator* navigator = context ? PageNavigator::of(context) : nullptr) {
    co_await navigator->pushAndWait(page);
    co_return;
  }
  QPointer<QWidget> guard(page);
  // Outside a navigator the page becomes a window. Closing a window normally just hides it; this
  // attribute makes closing destroy it, which ends the wait below.
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->resize(1000, 700);
  page->show();
  co_await DestroyedAwaiter(guard.data());
}

}  // namespace page_navigator
