/*
 * Connects the tiles of the services hub to the screens they open. A tile calls the state's
 * router, which comes back through two hooks: one opens a route, the other lets the user pick a
 * client first. Routes marked as dialogs go into a full-window frame, of which the hub keeps one
 * open at a time, and the others go to the page navigator.
 */
#include "app/services/services_page.h"

#include <memory>

#include <QVBoxLayout>

#include "app/clients/windows_clients_pane.h"
#include "app/services/service_dialog_frame.h"
#include "app/services/windows_services.h"
#include "app/ui/destinations.h"
#include "app/ui/page_navigator.h"

using services_page::Route;
using services_page::Screen;

ServicesPage::ServicesPage(Json rights, std::function<void()> logout, BusinessApi api, QWidget* parent)
    : QWidget(parent), api_(std::move(api)) {
  setObjectName("servicesPage");
  state_ = new ServicesPageState(std::move(rights), std::move(logout), this);
  state_->hooks.open = [this](Route route, std::optional<Json> client) { open(route, std::move(client)); };
  state_->hooks.pickClient = [this]() { return chooseWindowsClient(); };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ServicesPageState* state = state_;
  // The view knows the router only through these two callbacks: one decides whether a tile is
  // shown, the other runs it.
  view_ = new WindowsServices([state](const QString& label) { return state->shows(label); },
                              [state](const QString& label) { state->pending(label); }, this);
  layout->addWidget(view_);
}

ServicesPage::~ServicesPage() {
  // The dialog sits over the window, not inside the hub: it goes with it.
  if (dialog_) delete dialog_.data();
}

// Builds the screen for a route without showing it. ClientPicker has no screen here, so open does
// nothing for it.
QWidget* ServicesPage::screenFor(const Route& route, std::optional<Json> client) const {
  const Json kindAndTitle = {{"kind", route.kind.toStdString()}, {"title", route.title.toStdString()}};
  auto make = [this](Destination destination, Json args = Json::object()) {
    return screen_destinations::screen(destination, api_, std::move(args));
  };
  switch (route.screen) {
    case Screen::Sale: {
      Json args = Json::object();
      // The key is left out when no client was chosen, so the sale screen receives an empty object
      // rather than a null client.
      if (client) args["client"] = std::move(*client);
      return make(Destination::Sale, std::move(args));
    }
    case Screen::Proforma:
      return make(Destination::Proforma);
    case Screen::Cash:
      return make(Destination::Cash);
    case Screen::Finance:
      return make(Destination::Finance, kindAndTitle);
    case Screen::ServiceTools:
      return make(Destination::ServiceTools, kindAndTitle);
    case Screen::Calendar:
      return make(Destination::Calendar, kindAndTitle);
    case Screen::DailySummary:
      return make(Destination::DailySummary);
    case Screen::ClientPicker:
      return nullptr;
  }
  return nullptr;
}

void ServicesPage::open(const Route& route, std::optional<Json> client) {
  QWidget* screen = screenFor(route, std::move(client));
  if (!screen) return;
  if (route.dialog) {
    openWindowsService(screen);
    return;
  }
  // Above the hub on its navigator; outside one, a window of its own.
  page_navigator::openAndWait(QPointer<QWidget>(this), screen);
}

ServiceDialogFrame* ServicesPage::openWindowsService(QWidget* screen) {
  if (!screen) return nullptr;
  // The old dialog goes first, so that it can hand the focus back before the new frame records
  // where to return it. Anyone waiting on the old frame is released once it is deleted.
  if (dialog_) dialog_->dismiss();
  dialog_ = new ServiceDialogFrame(this, screen);
  return dialog_;
}

QCoro::Task<std::optional<Json>> ServicesPage::chooseWindowsClient() {
  auto* pane = new WindowsClientsPane(api_, true, false, "Choisir pour une vente");
  QPointer<ServiceDialogFrame> frame = openWindowsService(pane);
  // Shared between the handler and this coroutine, so the choice outlives the frame and pane that
  // produced it. It stays empty when the dialog closes without a pick.
  auto chosen = std::make_shared<std::optional<Json>>();
  if (frame) {
    // The row is stored before dismiss. With the frame as context, the connection ends when the
    // frame does.
    connect(pane, &WindowsClientsPane::picked, frame, [frame, chosen](const Json& row) {
      *chosen = row;
      if (frame) frame->dismiss();
    });
    connect(pane, &WindowsClientsPane::closeRequested, frame, &ServiceDialogFrame::dismiss);
  }
  // The hub's destructor deletes the dialog and so ends this wait too; the code after it therefore
  // reads a local and no member.
  co_await ServiceDialogFrame::closed(frame);
  co_return *chosen;
}
