/*
 * Builds the settings page of a company and runs the modal dialogs that its sub-pages open in.
 * Choosing a tab calls the state's select, whose changed signal brings control back to render,
 * which makes the missing tab body and shows the current one. A dialog opened by settingsRoute
 * ends through closeRoute with a value or through leaveRoute without one, and both find their
 * frame by walking up the page's parents. Leaving the page or closing the window goes through
 * mayClose, which hands the question about unsaved changes to the state.
 */
#include "app/settings/company_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/printing/printer_settings.h"
#include "app/settings/settings_form.h"
#include "app/settings/settings_practitioners.h"
#include "app/settings/settings_texts.h"
#include "app/settings/settings_users.h"
#include "app/settings/windows_settings_workspace.h"
#include "app/sync/local_shop_setup_page.h"
#include "app/ui/modal_frame.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/window_close_guard.h"

namespace {

// The dialog of a routed page: fixed size, rounded, closed by the page.
class SettingsRouteFrame : public ModalFrame {
 public:
  SettingsRouteFrame(QWidget* context, int width, int height) : ModalFrame(context, QString(), width) {
    setObjectName("settingsRoute");
    titleLabel()->hide();
    if (layout()) {
      layout()->setContentsMargins(0, 0, 0, 0);
      layout()->setSpacing(0);
    }
    body()->setContentsMargins(0, 0, 0, 0);
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setFixedSize(width, height);
    setClosesOnOutsideClick(false);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width, height), 16, 16);
    // The mask is computed once from the width and height given here, which holds because
    // setFixedSize rules out a later resize.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
  }

  std::shared_ptr<std::optional<Json>> result = std::make_shared<std::optional<Json>>();
  QPointer<QWidget> page;
  bool allowed = false;

  void finish(std::optional<Json> value) {
    *result = std::move(value);
    // Set before the delayed done, so that a dismissal arriving in between is let through and the
    // page's close guard is not asked about a page that has already answered.
    allowed = true;
    // After the current frame, as the pages close themselves.
    QPointer<SettingsRouteFrame> self(this);
    QTimer::singleShot(0, this, [self]() {
      if (self) self->done(QDialog::Accepted);
    });
  }

  void reject() override {
    // A page that is no PageCloseGuard, or one that has already agreed, closes at once. Otherwise
    // the dialog stays open and ask closes it later if the guard agrees.
    if (allowed || !dynamic_cast<PageCloseGuard*>(page.data())) {
      allowed = true;
      ModalFrame::reject();
      return;
    }
    ask();
  }

 protected:
  bool mayDismiss() const override { return allowed || !dynamic_cast<PageCloseGuard*>(page.data()); }

 private:
  QCoro::Task<void> ask() {
    // A second Escape or back click while the guard's question is still open is dropped, so only
    // one question shows at a time.
    if (asking_) co_return;
    asking_ = true;
    QPointer<SettingsRouteFrame> self(this);
    auto* guard = dynamic_cast<PageCloseGuard*>(page.data());
    const bool agreed = guard ? co_await guard->mayClose() : true;
    // The dialog can be destroyed while the guard waits for its answer, so no member may be
    // touched before this check.
    if (!self) co_return;
    asking_ = false;
    if (agreed) finishWithout();
  }
  void finishWithout() {
    allowed = true;
    QPointer<SettingsRouteFrame> self(this);
    QTimer::singleShot(0, this, [self]() {
      // Calls the base version directly, which leaves the result empty, so settingsRoute completes
      // with none.
      if (self) self->ModalFrame::reject();
    });
  }
  bool asking_ = false;
};

SettingsRouteFrame* frameOf(QWidget* page) {
  for (QWidget* w = page; w; w = w->parentWidget()) {
    if (auto* frame = dynamic_cast<SettingsRouteFrame*>(w)) return frame;
  }
  // Null for a page that was not opened by settingsRoute; closeRoute and leaveRoute then do
  // nothing.
  return nullptr;
}

QCoro::Task<bool> askBeforeClose(QPointer<CompanySettingsPage> page) {
  if (!page) co_return true;
  co_return co_await page->mayClose();
}

}  // namespace

namespace company_settings_page {

bool settingOn(const Json& value) { return settings_texts::settingOn(value); }

QCoro::Task<bool> settingsConfirm(QWidget* context, QString question) {
  WidgetScreenHost host(context);
  co_return co_await host.confirm(settings_texts::question(question));
}

QCoro::Task<std::optional<Json>> settingsRoute(QWidget* context, QWidget* page, int width, int height) {
  auto* frame = new SettingsRouteFrame(context, width, height);
  frame->page = page;
  frame->body()->addWidget(page);
  // Shares ownership of the result before the dialog runs, so reading it afterwards does not
  // depend on the frame still existing.
  std::shared_ptr<std::optional<Json>> result = frame->result;
  co_await ModalFrame::run(frame);
  co_return *result;
}

void closeRoute(QWidget* page, std::optional<Json> result) {
  if (SettingsRouteFrame* frame = frameOf(page)) frame->finish(std::move(result));
}

void leaveRoute(QWidget* page) {
  if (SettingsRouteFrame* frame = frameOf(page)) frame->reject();
}

}  // namespace company_settings_page

CompanySettingsPage::CompanySettingsPage(BusinessApi api, QWidget* parent)
    : QWidget(parent), host_(std::make_shared<WidgetScreenHost>(this, api)) {
  setObjectName("companySettingsPage");
  state_ = new CompanySettingsPageState(api, host_, this);
  stack_ = new QStackedWidget;
  stack_->setObjectName("settingsTabs");
  QPointer<CompanySettingsPage> self(this);
  WindowsSettingsWorkspace::Callbacks callbacks;
  callbacks.select = [self](int index) {
    if (self) self->state_->select(index);
  };
  callbacks.printer = [self]() {
    if (self) company_settings_page::settingsRoute(self, new PrinterSettingsPage);
  };
  callbacks.network = [self]() {
    if (!self) return;
    // The setup page cannot close its own dialog, so its closeRequested signal is turned into a
    // closeRoute without a value.
    auto* setup = new LocalShopSetupPage(self->state_->api());
    QPointer<LocalShopSetupPage> held(setup);
    QObject::connect(setup, &LocalShopSetupPage::closeRequested, setup,
                     [held]() { company_settings_page::closeRoute(held, std::nullopt); });
    company_settings_page::settingsRoute(self, setup, 920, 680);
  };
  workspace_ = new WindowsSettingsWorkspace(state_->companyName(), state_->clinic(), callbacks, stack_, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(workspace_);
  connect(state_, &CompanySettingsPageState::changed, this, &CompanySettingsPage::render);
  // The window asks the same question as mayClose. A page that is already gone answers true and
  // does not hold the window open.
  window_close_guard::add(this, [self]() { return askBeforeClose(self); });
  render();
}

CompanySettingsPage::~CompanySettingsPage() { window_close_guard::remove(this); }

QWidget* CompanySettingsPage::body(int index) const {
  auto found = bodies_.find(index);
  return found == bodies_.end() ? nullptr : found->second;
}

void CompanySettingsPage::render() {
  using company_settings_page::TabBody;
  for (int index = 0; index < state_->tabCount(); ++index) {
    // Skips tabs never opened and tabs already built, so unsaved input in a body survives
    // switching between tabs.
    if (bodies_.count(index) || !state_->visited().count(index)) continue;
    QWidget* made = nullptr;
    switch (company_settings_page::body(index)) {
      case TabBody::Users: made = new SettingsUsers(state_->api()); break;
      case TabBody::Practitioners: made = new SettingsPractitioners(state_->api()); break;
      case TabBody::Form: {
        QPointer<CompanySettingsPage> self(this);
        // The form reports its unsaved changes under its own tab index, which is how the state
        // knows whether leaving needs a question.
        made = new SettingsForm(state_->api(), company_settings_page::section(index), false, [self, index](bool dirty) {
          if (self) self->state_->setDirty(index, dirty);
        });
        break;
      }
    }
    made->setObjectName(QStringLiteral("settingsTab%1").arg(index));
    bodies_[index] = made;
    stack_->addWidget(made);
  }
  if (QWidget* shown = body(state_->current())) stack_->setCurrentWidget(shown);
  workspace_->setCurrent(state_->current());
}

QCoro::Task<bool> CompanySettingsPage::mayClose() {
  QPointer<CompanySettingsPage> self(this);
  CompanySettingsPageState* state = state_;
  const bool agreed = co_await state->confirmLeave();
  // Also false when the page was destroyed during the question, as there is nothing left to close.
  co_return agreed && self;
}
