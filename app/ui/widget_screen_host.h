#pragma once
// The screen host of a view: messages in the kit's message bar at the bottom
// of the view's window, notices, questions and choices in the kit's action
// sheet over it, secrets in the secret prompt, and destinations through their openers
// (app/ui/destinations.h). Everything is shown while the view lives;
// once it has gone, questions answer as closed.
#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/ui/destinations.h"
#include "app/ui/screen_host.h"

class WidgetScreenHost : public ScreenHost {
 public:
  // `view`: the widget the state belongs to; `api`: the session that
  // destinations are opened with.
  explicit WidgetScreenHost(QWidget* view, std::optional<BusinessApi> api = std::nullopt);

  void say(QString text) override;
  void alert(ScreenAlert notice) override;
  QCoro::Task<bool> confirm(ScreenQuestion question) override;
  QCoro::Task<std::optional<int>> choose(ScreenChoice choice) override;
  QCoro::Task<std::optional<std::string>> secret(ScreenSecret prompt) override;
  QCoro::Task<std::optional<Json>> open(Destination destination, Json args) override;

  void setApi(BusinessApi api) { api_ = std::move(api); }

 private:
  QPointer<QWidget> view_;
  std::optional<BusinessApi> api_;
};

class QLabel;

namespace widget_screen_host {
// The title of a sheet: plain text, wrapped, semi-bold at `px` pixels.
QLabel* sheetTitle(const QString& text, int px);
}  // namespace widget_screen_host
