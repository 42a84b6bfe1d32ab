#pragma once
// The services hub: the root page of the workspace's services destination.
// It owns the rights rules and the router (ServicesPageState) and shows the
// tiles through WindowsServices; pages open on the navigator that holds it,
// the other screens in the full-window dialog.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/services/service_dialog_frame.h"
#include "app/services/services_page_state.h"

class WindowsServices;

class ServicesPage : public QWidget {
  Q_OBJECT
 public:
  ServicesPage(Json rights, std::function<void()> logout, BusinessApi api, QWidget* parent = nullptr);
  ~ServicesPage() override;

  ServicesPageState* state() const { return state_; }
  WindowsServices* view() const { return view_; }

  bool allowed(const QString& label) const { return state_->allowed(label); }
  // The router of the tiles.
  QCoro::Task<void> pending(QString label) { return state_->pending(std::move(label)); }
  // Shows a screen in the full-window dialog over the window; the dialog
  // owns it. Null when there is no screen.
  ServiceDialogFrame* openWindowsService(QWidget* screen);
  // The client pane in pick mode in the full-window dialog: the chosen
  // client's map, or nothing when it was closed without one.
  QCoro::Task<std::optional<Json>> chooseWindowsClient();
  // The full-window dialog open from this hub, if any.
  ServiceDialogFrame* openDialog() const { return dialog_.data(); }

 private:
  void open(const services_page::Route& route, std::optional<Json> client);
  QWidget* screenFor(const services_page::Route& route, std::optional<Json> client) const;

  BusinessApi api_;
  ServicesPageState* state_ = nullptr;
  WindowsServices* view_ = nullptr;
  QPointer<ServiceDialogFrame> dialog_;
};
