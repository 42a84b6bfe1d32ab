/*
 * Carries each request of a screen's state to a widget on top of the view: it checks that the view
 * still exists, then hands the content or arguments to the message bar, sheet, prompt or opener.
 * Answers come back through coroutines: a button closes its sheet with a value, and a sheet left
 * without one gives an empty optional. The view is held by a QPointer, so a request made after its
 * destruction shows nothing and answers false or none.
 */
#include "app/ui/widget_screen_host.h"

#include <coroutine>
#include <functional>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/secret_prompt.h"

namespace widget_screen_host {
QLabel* sheetTitle(const QString& text, int px) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setStyleSheet(QString("font-weight: 600; font-size: %1px;").arg(px));
  return l;
}
}  // namespace widget_screen_host

namespace {
using widget_screen_host::sheetTitle;

// The sheets take plain values: g++ 12 mishandles a lambda that captures a
// coroutine's own struct parameter.
QCoro::Task<bool> confirmSheet(QPointer<QWidget> context, QString title, QString text, QString cancel,
                               QString accept) {
  if (!context) co_return false;
  // The builder copies the texts, but the sheet comes by reference and the click handlers keep
  // that reference. The content widget is their context, so they are disconnected when it is
  // destroyed.
  std::function<QWidget*(desktop_ui::ActionSheet<bool>&)> builder = [=](desktop_ui::ActionSheet<bool>& sheet) {
    auto* content = new QWidget;
    content->setObjectName("confirmDialog");
    auto* col = new QVBoxLayout(content);
    col->addWidget(sheetTitle(title, 16));
    auto* body = new QLabel(text);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    col->addWidget(body);
    auto* actions = new QHBoxLayout;
    auto* no = new QPushButton(cancel);
    no->setObjectName("confirmCancel");
    auto* yes = new QPushButton(accept);
    yes->setObjectName("confirmAccept");
    actions->addStretch();
    actions->addWidget(no);
    actions->addWidget(yes);
    col->addLayout(actions);
    QObject::connect(no, &QPushButton::clicked, content, [&sheet]() { sheet.close(false); });
    QObject::connect(yes, &QPushButton::clicked, content, [&sheet]() { sheet.close(true); });
    return content;
  };
  // The question's own two answers are its only buttons.
  std::optional<bool> answer =
      co_await desktop_ui::desktopActionSheet<bool>(context, builder, desktop_ui::SheetClose::ContentOnly);
  // A sheet that ends without an answer counts as a no.
  co_return answer.value_or(false);
}

QCoro::Task<std::optional<int>> choiceSheet(QPointer<QWidget> context, QString title, QStringList labels) {
  if (!context) co_return std::nullopt;
  std::function<QWidget*(desktop_ui::ActionSheet<int>&)> builder = [=](desktop_ui::ActionSheet<int>& sheet) {
    auto* content = new QWidget;
    content->setObjectName("choiceDialog");
    auto* col = new QVBoxLayout(content);
    col->addWidget(sheetTitle(title, 16));
    for (int i = 0; i < labels.size(); ++i) {
      auto* option = new QPushButton(labels[i]);
      option->setObjectName(QString("choice%1").arg(i));
      // Each handler keeps its own copy of i, so the second button answers 1, an index into the
      // options as the caller ordered them.
      QObject::connect(option, &QPushButton::clicked, content, [&sheet, i]() { sheet.close(i); });
      col->addWidget(option);
    }
    return content;
  };
  co_return co_await desktop_ui::desktopActionSheet<int>(context, builder);
}

}  // namespace

WidgetScreenHost::WidgetScreenHost(QWidget* view, std::optional<BusinessApi> api)
    : view_(view), api_(std::move(api)) {}

void WidgetScreenHost::say(QString text) {
  if (view_) business_widgets::businessMessage(view_, text);
}

void WidgetScreenHost::alert(ScreenAlert notice) {
  if (!view_) return;
  const QString title = notice.title, text = notice.text;
  // Nothing waits for this sheet and its result is dropped. The builder holds copies of the
  // strings, as the notice ends with this call.
  desktop_ui::desktopActionSheet<bool>(view_, [title, text](desktop_ui::ActionSheet<bool>&) {
    auto* content = new QWidget;
    content->setObjectName("alertDialog");
    auto* col = new QVBoxLayout(content);
    col->addWidget(sheetTitle(title, 16));
    auto* body = new QLabel(text);
    body->setTextFormat(Qt::PlainText);
    body->setObjectName("alertText");
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(body);
    return content;
  });
}

QCoro::Task<bool> WidgetScreenHost::confirm(ScreenQuestion question) {
  // Not a coroutine itself: it unpacks the struct into plain values and passes on the sheet's
  // task.
  return confirmSheet(view_, question.title, question.text, question.cancel, question.accept);
}

QCoro::Task<std::optional<int>> WidgetScreenHost::choose(ScreenChoice choice) {
  return choiceSheet(view_, choice.title, choice.options);
}

QCoro::Task<std::optional<std::string>> WidgetScreenHost::secret(ScreenSecret prompt) {
  QPointer<QWidget> context = view_;
  if (!context) co_return std::nullopt;
  co_return co_await secret_prompt::askSecret(context, prompt.title, prompt.label, prompt.code);
}

QCoro::Task<std::optional<Json>> WidgetScreenHost::open(Destination destination, Json args) {
  QPointer<QWidget> context = view_;
  const auto& openers = screen_destinations::openers();
  const auto found = openers.find(destination);
  // Answers none at once when the view is gone, no session was given, or the destination has no
  // opener or an empty one.
  if (!context || !api_ || found == openers.end() || !found->second) co_return std::nullopt;
  // A copy: the opener may be replaced while its page is open.
  screen_destinations::Opener opener = found->second;
  // The opener gets a session object of its own, so a setApi while the page is open replaces only
  // the host's.
  BusinessApi api = *api_;
  co_return co_await opener(context, std::move(api), std::move(args));
}
