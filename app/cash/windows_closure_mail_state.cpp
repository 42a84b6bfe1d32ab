/*
 * Checks the typed address, sends the closure mail request and records its outcome, emitting
 * changed() when an attempt is refused, starts or ends. send() sets the busy and locked flags
 * before it suspends, and once the call is over it writes to the object only if that object still
 * exists.
 */
#include "app/cash/windows_closure_mail_state.h"

#include <exception>

#include <QRegularExpression>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"

WindowsClosureMailState::WindowsClosureMailState(BusinessApi api, Json selection, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      selection_(selection.is_object() ? std::move(selection) : Json::object()),
      requestKey_(QString::fromStdString(business_api::requestKey("closuremail")).replace(':', '_')) {}

bool WindowsClosureMailState::validAddress(const QString& address) {
  static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
  return pattern.match(address).hasMatch();
}

QCoro::Task<void> WindowsClosureMailState::send() {
  const QString address = recipient.trimmed();
  if (!validAddress(address)) {
    message_ = QStringLiteral("Indiquez une adresse e-mail valide.");
    emit changed();
    co_return;
  }
  busy_ = true;
  locked_ = true;
  message_.reset();
  emit changed();
  // The object can be destroyed while the call is awaited, so the API and the parameters are
  // copied into the coroutine, and members are reached again only while the guard holds.
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  Json params = selection_;
  params["recipient"] = address.toStdString();
  params["request_key"] = requestKey_.toStdString();
  try {
    Json reply = co_await api.call("cash_mail", params);
    if (guard) {
      // Only a literal true counts as accepted; a missing field or a reply that is not an object
      // does not.
      guard->accepted_ = reply.is_object() && reply.value("accepted", Json()) == Json(true);
      const Json text = reply.is_object() ? reply.value("message", Json()) : Json();
      // A reply without a message shows none.
      if (text.is_null()) {
        guard->message_.reset();
      } else {
        guard->message_ = QString::fromStdString(text.is_string() ? text.get<std::string>() : text.dump());
      }
    }
  } catch (const ApiFailure& failure) {
    if (guard) {
      if (failure.status == 400 || failure.status == 403 || failure.status == 422) guard->locked_ = false;
      guard->message_ = QString::fromStdString(failure.message);
    }
  } catch (const std::exception& failure) {
    if (guard) guard->message_ = QString::fromUtf8(failure.what());
  }
  if (!guard) co_return;
  busy_ = false;
  emit changed();
}
