#pragma once
// A stack of pages with the top one shown: the navigator of one workspace
// destination (and of any screen that pushes pages of its own).

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>

#include <QCoroTask>

// A page that may refuse to be closed (for instance while it holds unsaved
// input) implements this next to QWidget.
class PageCloseGuard {
 public:
  virtual ~PageCloseGuard() = default;
  // True when the page agrees to close now.
  virtual QCoro::Task<bool> mayClose() = 0;
};

class PageNavigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit PageNavigator(QWidget* parent = nullptr);

  // Puts a page on top; the navigator owns it.
  void push(QWidget* page);
  // Puts a page on top and completes when that page has left the stack (or
  // the navigator went away with it).
  QCoro::Task<void> pushAndWait(QWidget* page);
  // Asks the top page and removes it when it agrees; true when it left.
  QCoro::Task<bool> maybePop();
  // Removes the given page (never the root) without asking it.
  void remove(QWidget* page);

  // More than one page.
  bool canGoBack() const;
  QWidget* top() const;
  QList<QWidget*> pages() const;
  bool holds(const QWidget* page) const;

  // The nearest navigator around a widget, or null.
  static PageNavigator* of(const QWidget* widget);

 Q_SIGNALS:
  void pagesChanged();
};

namespace page_navigator {
// A back arrow for the header of `page`: shown only while the page stands
// above the root of its navigator; a click asks the navigator to close it.
QToolButton* backButton(QWidget* page);
// Pushes the page on the navigator around `context` and completes once it
// has left it; outside any navigator the page opens as a window of its own
// and the task completes when that window is closed. Takes the page over.
QCoro::Task<void> openAndWait(QPointer<QWidget> context, QWidget* page);
}  // namespace page_navigator

// A base page (the first widget added) with whole pages covering it, the
// last one shown; uncovering a page deletes it.
class CoverStack : public QStackedWidget {
 public:
  using QStackedWidget::QStackedWidget;
  // Shows the page over the others (takes it over).
  void cover(QWidget* page);
  // Removes and deletes a covering page; the base page is never removed.
  void uncover(QWidget* page);
  // The page shown over the base, or null.
  QWidget* covering() const;
};

// Completes (on a later turn of the event loop) once the object is destroyed.
class DestroyedAwaiter {
 public:
  explicit DestroyedAwaiter(QObject* object) : object_(object) {}
  bool await_ready() const noexcept { return object_.isNull(); }
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() const noexcept {}

 private:
  QPointer<QObject> object_;
};
