#pragma once
// The closure mail dialog without widgets: one request key for the life of
// the dialog, the recipient locked from the first valid attempt so that a
// retry sends the same request, unlocked again only by a refusal the user can
// mend (400, 403, 422).
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"

class WindowsClosureMailState : public QObject {
  Q_OBJECT
 public:
  WindowsClosureMailState(BusinessApi api, Json selection, QObject* parent = nullptr);

  QString recipient;  // the field's text, as typed
  const QString& requestKey() const { return requestKey_; }
  const Json& selection() const { return selection_; }
  bool busy() const { return busy_; }
  bool locked() const { return locked_; }
  bool accepted() const { return accepted_; }
  const std::optional<QString>& message() const { return message_; }

  // Whether the address is "x@y.z" with no blank and no further "@".
  static bool validAddress(const QString& address);
  QCoro::Task<void> send();

 signals:
  void changed();

 private:
  BusinessApi api_;
  Json selection_;
  QString requestKey_;
  bool busy_ = false;
  bool locked_ = false;
  bool accepted_ = false;
  std::optional<QString> message_;
};
