#pragma once
// The screen host of a view: messages in the kit's message bar at the bottom
// of the view's window, notices, questions and choices in the kit's action
// sheet over it, secrets in the secret prompt, and destinations through their openers
// (filled by the shell at start). Everything is shown while the view lives;
// once it has gone, questions answer as closed.
#include <functional>
#include <map>

#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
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

namespace workspace_pages {
// Opens a destination over `context` with the session `api` and completes
// when it has left, with what it answers.
using Opener = std::function<QCoro::Task<std::optional<Json>>(QWidget* context, BusinessApi api, Json args)>;
// The openers of the destinations that lower screens reach; the shell fills
// them at start (with its page factories), tests may replace any. A
// destination without an opener opens nothing.
std::map<Destination, Opener>& destinations();
}  // namespace workspace_pages
