#pragma once
// The settings workspace of the open company: one tab per settings area,
// each body made on its first visit and kept, inside the workspace frame.
// Leaving while a form tab holds unsaved changes asks first, whether the
// page is popped from a navigator or the window is closed.
#include <map>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/settings/company_settings_page_state.h"
#include "app/ui/page_navigator.h"

class QStackedWidget;
class WidgetScreenHost;
class WindowsSettingsWorkspace;

namespace company_settings_page {

// True for the boolean true, the integer 1 and the text "1".
bool settingOn(const Json& value);
// "Confirmer" with the question, "Annuler" and "Continuer"; true only on
// "Continuer".
QCoro::Task<bool> settingsConfirm(QWidget* context, QString question);
// Shows `page` in a modal dialog of exactly width x height with rounded
// corners, not closed by a click outside; completes with the value the page
// closed it with (closeRoute), none otherwise. Takes the page over.
QCoro::Task<std::optional<Json>> settingsRoute(QWidget* context, QWidget* page, int width = 900, int height = 720);
// From inside a routed page: closes its dialog with a result.
void closeRoute(QWidget* page, std::optional<Json> result);
// From inside a routed page: its back control; the page's close guard, if
// any, is asked first.
void leaveRoute(QWidget* page);
// Draws `view` (its `render`) on the next turn of the event loop after each
// `changed` of its state, once per burst of changes: an answer that arrives
// while the window is being torn down draws nothing.
template <class View, class State>
void renderOnNextTurn(View* view, State* state, void (State::*changed)(), void (View::*render)()) {
  auto queued = std::make_shared<bool>(false);
  QObject::connect(state, changed, view, [view, queued, render]() {
    if (*queued) return;
    *queued = true;
    QTimer::singleShot(0, view, [view, queued, render]() {
      *queued = false;
      (view->*render)();
    });
  });
}

}  // namespace company_settings_page

class CompanySettingsPage : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  explicit CompanySettingsPage(BusinessApi api, QWidget* parent = nullptr);
  ~CompanySettingsPage() override;

  CompanySettingsPageState& state() { return *state_; }
  QCoro::Task<bool> mayClose() override;
  // The body of a tab once visited, else null.
  QWidget* body(int index) const;
  WindowsSettingsWorkspace* workspace() const { return workspace_; }

 private:
  void render();

  std::shared_ptr<WidgetScreenHost> host_;
  CompanySettingsPageState* state_ = nullptr;
  WindowsSettingsWorkspace* workspace_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  std::map<int, QWidget*> bodies_;
};
