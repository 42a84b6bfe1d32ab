/*
 * Checks the typed address, sends the proforma's id and revision with it, and reports progress
 * through changed(). A call made while another is under way returns false at once. A failure
 * stores its message and clears the sending flag, so the user can try again; a success leaves the
 * flag set.
 */
#include "app/proforma/windows_proforma_mail_state.h"

#include <exception>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/json_fields.h"
#include "app/proforma/windows_proforma_workspace_state.h"

WindowsProformaMailState::WindowsProformaMailState(BusinessApi api, Json record, QObject* parent)
    : QObject(parent), api_(std::move(api)), record_(std::move(record)) {}

QCoro::Task<bool> WindowsProformaMailState::send() {
  if (sending_) co_return false;
  const QString recipient = address.trimmed();
  if (!proforma::validAddress(recipient)) {
    error_ = QStringLiteral("Adresse email invalide.");
    emit changed();
    co_return false;
  }
  // The object may be destroyed during the await. The guard tells whether it still exists, and the
  // local copy of the api lives in the coroutine with the call.
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  sending_ = true;
  error_.reset();
  emit changed();
  Json params = Json::object();
  params["record_id"] = json_fields::member(record_, "record_id");
  params["revision"] = json_fields::member(record_, "revision");
  params["recipient"] = recipient.toStdString();
  try {
    co_await api.call("proforma_mail", std::move(params));
    co_return true;
  } catch (const ApiFailure& failure) {
    if (guard) guard->error_ = QString::fromStdString(failure.message);
  } catch (const std::exception& failure) {
    if (guard) guard->error_ = QString::fromUtf8(failure.what());
  }
  if (!guard) co_return false;
  sending_ = false;
  emit changed();
  co_return false;
}
