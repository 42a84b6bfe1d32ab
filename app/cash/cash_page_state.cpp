/*
 * Holds the filters of the closure page (agent, day, end day, register), turns them into request
 * parameters, and keeps the last reply, the error and the loading flag, which observers read again
 * on changed(). Changing a filter ends in load(), and so does a completed closure. close() fetches
 * a preview, shows it through the confirm hook, then sends the preview's fingerprint back to
 * confirm. The object can be destroyed while a call or a dialog is pending, so coroutines that
 * touch it afterwards hold a receiver guard and test it once they resume.
 */
#include "app/cash/cash_page_state.h"

#include <cmath>
#include <exception>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "app/cash/cash_json.h"
#include "app/sale/windows_closure_guard.h"

namespace cash_page {
namespace {

using cash_json::list;
using cash_json::member;
using cash_json::text;

SummaryEntry amounts(QString title, QString subtitle, const Json& row, const QString& currency) {
  SummaryEntry entry;
  entry.title = std::move(title);
  entry.subtitle = std::move(subtitle);
  entry.base = money(member(row, "base")) + " " + currency;
  entry.usd = money(member(row, "usd")) + " USD";
  return entry;
}

}  // namespace

QString modeName(const Json& mode) {
  // The value's text as a whole number: "3" and 3 alike; "3.0", "" or none are 0.
  bool ok = false;
  qlonglong number = 0;
  if (mode.is_number_integer()) {
    number = mode.get<qlonglong>();
    ok = true;
  } else if (mode.is_string()) {
    number = QString::fromStdString(mode.get<std::string>()).toLongLong(&ok);
  } else if (mode.is_number_float()) {
    // A real's text ("3.0") is not a whole number.
    ok = false;
  }
  if (!ok) number = 0;
  static const char* const names[] = {"Espèces", "Assurance", "Carte", "MonCash", "Chèque", "Virement", "Compte client"};
  // 0 is a valid index, so a missing or unreadable mode is named "Espèces", while -1 or 7 gives
  // "Autre".
  if (number < 0 || number > 6) return QStringLiteral("Autre");
  return QString::fromUtf8(names[number]);
}

QString money(const Json& value) { return QString::fromStdString(business_api::fixed(business_api::number(value), 2)); }

}  // namespace cash_page

using namespace cash_page;

CashPageState::CashPageState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(std::move(api)), day_(app_clock::nowLocal()) {}

// Without an end day the start day is sent twice, so a page left on 5 March 2024 asks from
// "2024-03-05" to "2024-03-05". The register key is left out, not sent as null, when none is
// chosen.
Json CashPageState::selection() const {
  Json params = Json::object();
  params["web_closure"] = true;
  params["agent"] = agent_.toStdString();
  params["date"] = day_.date().toString(Qt::ISODate).toStdString();
  params["date_end"] = (endDay_ ? *endDay_ : day_.date()).toString(Qt::ISODate).toStdString();
  if (register_) params["report_register_id"] = *register_;
  return params;
}

// Does not emit changed(): callers do so once the loading flag is settled too, so observers see
// both at once.
void CashPageState::setError(const std::exception& failure) {
  if (auto* api = dynamic_cast<const ApiFailure*>(&failure)) {
    error_ = QString::fromStdString(api->message);
  } else {
    error_ = QString::fromUtf8(failure.what());
  }
}

QCoro::Task<void> CashPageState::load() {
  auto guard = receiverGuard(this);
  loading_ = true;
  error_.reset();
  // Dropped before the request, so no report of the former filters shows under the new ones, and a
  // failed load leaves the page without a reply.
  lastReply_.reset();
  emit changed();
  BusinessApi api = api_;
  Json params = selection();
  try {
    Json reply = co_await api.call("cash_status", params);
    if (guard) guard->lastReply_ = std::make_shared<const Json>(std::move(reply));
  } catch (const std::exception& failure) {
    if (guard) guard->setError(failure);
  }
  if (!guard) co_return;
  loading_ = false;
  emit changed();
}

QCoro::Task<void> CashPageState::period() {
  if (!hooks.pickDay) co_return;
  auto guard = receiverGuard(this);
  const QDate today = app_clock::nowLocal().date();
  auto picked = co_await hooks.pickDay(day_.date(), QDate(2020, 1, 1), today);
  if (!guard || !picked) co_return;
  // The picked day becomes both ends of the range, and the register choice is dropped so the new
  // day is not narrowed to one picked earlier.
  day_ = QDateTime(*picked, QTime(0, 0));
  endDay_ = *picked;
  register_.reset();
  co_await load();
}

QCoro::Task<void> CashPageState::chooseAgent(QString agent) {
  agent_ = std::move(agent);
  co_await load();
}

QCoro::Task<void> CashPageState::chooseRegister(Json row) {
  register_ = static_cast<std::int64_t>(std::trunc(business_api::number(member(row, "id"))));
  co_await load();
}

QCoro::Task<void> CashPageState::close(Json row) {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  loading_ = true;
  emit changed();
  try {
    co_await WindowsClosureGuard::ensureNoDraft(api);
    // Taken once: it decides the second guard and the dialog's note.
    const bool local = co_await OfflineOperations::localActive(api);
    // When not local, queued sales are pushed first, and one whose status is anything but "synced"
    // stops the closure before cash_close is called. The exception lands in the catch below and
    // becomes the page's error text.
    if (!local) {
      co_await OfflineSales::sync(api);
      Json queue = co_await OfflineSales::read(api);
      for (const Json& sale : queue) {
        if (member(sale, "status") != Json("synced")) throw ApiFailure(kLocalSalesPending, 0);
      }
    }
    // This first call carries the register id and no "confirm" key; it fetches the report to show.
    // An answer already marked closed skips the dialog and just reloads.
    Json preview = Json::object();
    preview["register_id"] = member(row, "id");
    Json answer = co_await api.call("cash_close", preview);
    if (!guard) co_return;
    if (member(answer, "closed") == Json(true)) {
      co_await guard->load();
      co_return;
    }
    Confirmation confirmation;
    confirmation.title = "Fermer la caisse " + text(member(row, "caisse")) + " ?";
    confirmation.since = "Depuis " + text(member(row, "debut"));
    confirmation.summary = report(member(answer, "report"), text(member(answer, "currency")));
    confirmation.note = QString::fromUtf8(local ? kLocalNote : kServiceNote);
    std::optional<bool> confirmed;
    if (guard->hooks.confirm) confirmed = co_await guard->hooks.confirm(std::move(confirmation));
    if (!guard) co_return;
    // No hook, a dismissed dialog and a refusal count alike: no confirmation is sent and the page
    // leaves its loading state.
    if (confirmed != std::optional<bool>(true)) {
      guard->loading_ = false;
      emit guard->changed();
      co_return;
    }
    // Checked again because the dialog may have stayed open for long, and what held before the
    // preview may no longer hold.
    if (local) {
      co_await WindowsClosureGuard::ensureNoDraft(api);
    } else {
      co_await WindowsClosureGuard::ensureReady(api);
    }
    // The fingerprint comes from the very preview the user read; the token is passed on when that
    // preview supplied one.
    Json confirm = Json::object();
    confirm["register_id"] = member(row, "id");
    confirm["fingerprint"] = member(answer, "fingerprint");
    const Json& token = member(answer, "closure_token");
    if (!token.is_null()) confirm["closure_token"] = token;
    confirm["confirm"] = true;
    co_await api.call("cash_close", confirm);
    if (!guard) co_return;
    if (auto host = guard->host) host->say(QString::fromUtf8(kClosed));
    // load() clears the loading flag and emits by itself, hence the return past the common ending
    // below, which serves failures.
    co_await guard->load();
    co_return;
  } catch (const std::exception& failure) {
    if (guard) guard->setError(failure);
  }
  if (!guard) co_return;
  loading_ = false;
  emit changed();
}

// Reads its two arguments and no page state. Sheet 12 paid with mode 2 gets the title "Fiche #12 ·
// Carte".
Summary CashPageState::report(const Json& report, const QString& currency) {
  Summary summary;
  summary.scope = text(member(report, "scope"));
  for (const Json& total : list(report, "totals")) {
    const Json& equivalent = member(total, "equivalent");
    QString subtitle;
    if (!equivalent.is_null()) subtitle = "Équivalent : " + money(equivalent) + " " + currency;
    SummaryEntry entry = amounts(text(member(total, "label")), subtitle, total, currency);
    entry.strong = true;
    summary.totals.push_back(std::move(entry));
  }
  for (const Json& payment : list(report, "payments")) {
    summary.payments.push_back(amounts(modeName(member(payment, "modepaiement")),
                                       text(member(payment, "count")) + " règlement(s)", payment, currency));
  }
  for (const Json& sheet : list(report, "lines")) {
    summary.sheets.push_back(amounts("Fiche #" + text(member(sheet, "fiche")) + " · " + modeName(member(sheet, "modepaiement")),
                                     text(member(sheet, "date")), sheet, currency));
  }
  return summary;
}

Json CashPageState::printDocument(Json document, bool details) {
  // A value that is not an object is replaced by an empty one, since keys cannot be set by name on
  // a list or a text.
  if (!document.is_object()) document = Json::object();
  document["document_type"] = "cash_report";
  document["details"] = details;
  return document;
}

QCoro::Task<void> CashPageState::printReport(Json document, bool details) {
  if (!hooks.print) co_return;
  co_await hooks.print(printDocument(std::move(document), details));
}

QCoro::Task<void> CashPageState::sendMail() {
  if (!hooks.mail) co_return;
  co_await hooks.mail(selection());
}

// Does nothing after a failed load, which leaves no reply, nor while loading, even if close() is
// running and the former reply is still held.
QCoro::Task<void> CashPageState::details(QString kind, QString title) {
  // The dialog keeps the reply of the moment: a reload meanwhile replaces the page's, not this one.
  if (!hooks.details || !lastReply_ || loading_) co_return;
  co_await hooks.details(ClosureDetails(lastReply_, std::move(kind)), std::move(title));
}
