#pragma once
// The proforma mail dialog without widgets: the typed address, the sending
// flag and the error text of the last attempt. "proforma_mail" carries no
// request key: the service sends one mail per accepted request.
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "embedding/json.h"

class WindowsProformaMailState : public QObject {
  Q_OBJECT
 public:
  WindowsProformaMailState(BusinessApi api, Json record, QObject* parent = nullptr);

  QString address;  // as typed
  bool sending() const { return sending_; }
  const std::optional<QString>& error() const { return error_; }

  // True when the service took the mail; false on a refusal (the error
  // text says why) or an invalid address (nothing sent).
  QCoro::Task<bool> send();

 signals:
  void changed();

 private:
  BusinessApi api_;
  Json record_;
  bool sending_ = false;
  std::optional<QString> error_;
};
