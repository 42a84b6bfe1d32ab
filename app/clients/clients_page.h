#pragma once
// The clients (or patients) destination and the client picker: always the
// client pane with the pick label "Choisir". As a picker it hands back the
// chosen row's map; "Fermer" or dismissing it gives no result.
#include <optional>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "embedding/json.h"
#include "app/data/business_api.h"

class WindowsClientsPane;

class ClientsPage : public QWidget {
  Q_OBJECT
 public:
  // `title` is what the opener calls the screen; the pane's bar always reads "Clients".
  ClientsPage(BusinessApi api, bool select, bool closable, QString title = QString(), QWidget* parent = nullptr);

  WindowsClientsPane* pane() const { return pane_; }
  const QString& title() const { return title_; }

 Q_SIGNALS:
  void picked(const Json& row);
  void closeRequested();

 private:
  WindowsClientsPane* pane_ = nullptr;
  QString title_;
};

namespace clients_page {
// Opens the picker in a dialog over the window of `context`; completes with
// the picked row's map, or nothing when it was closed without a pick.
QCoro::Task<std::optional<Json>> pickClient(QWidget* context, BusinessApi api);
}  // namespace clients_page
