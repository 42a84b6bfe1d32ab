/*
 * Puts the client pane in a page and runs that page as a modal picker. A pick in the pane is
 * re-emitted by the page; in picker mode it is stored and accepts the dialog. A close request is
 * announced first, then the topmost screen is closed without storing a row, so the waiting caller
 * gets an empty result.
 */
#include "app/clients/clients_page.h"

#include <memory>

#include <QCoroSignal>
#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

#include "app/clients/clients_widgets.h"
#include "app/clients/windows_clients_pane.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/page_navigator.h"

ClientsPage::ClientsPage(BusinessApi api, bool select, bool closable, QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
  setObjectName("clients-page");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pane_ = new WindowsClientsPane(std::move(api), select, closable, "Choisir", this);
  layout->addWidget(pane_);
  connect(pane_, &WindowsClientsPane::picked, this, &ClientsPage::picked);
  connect(pane_, &WindowsClientsPane::closeRequested, this, [this]() {
    emit closeRequested();
    // Pushed on a navigator, or shown in a dialog: closing leaves with no result.
    desktop_ui::closeTopmost(this);
  });
}

namespace clients_page {

QCoro::Task<std::optional<Json>> pickClient(QWidget* context, BusinessApi api) {
  auto* page = new ClientsPage(std::move(api), true, true, "Clients");
  QPointer<QDialog> dialog = clients_widgets::hostDialog(context, page, "clients-picker", 1280, 680);
  dialog->setWindowTitle("Clients");
  auto result = std::make_shared<std::optional<Json>>();
  QObject::connect(page, &ClientsPage::picked, dialog, [dialog, result](const Json& row) {
    *result = row;
    if (dialog) dialog->accept();
  });
  dialog->open();
  // The lambda and this coroutine share the result, so the row is still there once the dialog is
  // gone.
  co_await DestroyedAwaiter(dialog);
  co_return *result;
}

}  // namespace clients_page
