/*
 * Holds what the sync screen shows: the last list of items, a busy flag, an error text and the
 * chosen filter. Both refresh() and retry() return at once while busy_ is set, so their reads and
 * sends do not overlap. Each works on its own copy of the SyncOverview and checks after its waits
 * that this object still exists before it touches a member. Views redraw on changed(), which
 * setBusy() and setFilter() emit.
 */
#include "app/sync/sync_page_state.h"

#include <cmath>

#include <QDateTime>
#include <QTimer>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Cuts the fraction off toward zero: a number read as 12.9 gives 12.
std::int64_t idOf(const std::string& key) {
  return static_cast<std::int64_t>(std::trunc(business_api::number(Json(key))));
}

}  // namespace

namespace sync_page {

const std::vector<std::pair<QString, QString>>& filters() {
  static const std::vector<std::pair<QString, QString>> list = {{"all", "Tout"},
                                                                {"pending", "En attente"},
                                                                {"error", "Erreur"},
                                                                {"conflict", "Conflit"},
                                                                {"synced", "Synchronisé"}};
  return list;
}

}  // namespace sync_page

// ---- state -------------------------------------------------------------------

SyncPageState::SyncPageState(BusinessApi api, QObject* parent) : QObject(parent), api_(std::move(api)) {}

// Built on first use from api_ and then kept; callers copy it before they wait.
SyncOverview& SyncPageState::overview() {
  if (!overview_) overview_.emplace(api_);
  return *overview_;
}

void SyncPageState::setFilter(const QString& filter) {
  if (filter == filter_) return;
  filter_ = filter;
  Q_EMIT changed();
}

// Works on the argument, not on filter_, so the items behind another chip can be asked for without
// changing the choice.
std::vector<SyncItem> SyncPageState::selected(const QString& filter) const {
  std::vector<SyncItem> out;
  for (const SyncItem& item : items_) {
    if (filter == "all" || qs(item.status) == filter) out.push_back(item);
  }
  return out;
}

// A second call keeps the one timer, reads now and restarts the period.
void SyncPageState::start() {
  if (!timer_) {
    timer_ = new QTimer(this);
    timer_->setInterval(sync_page::kRefreshMs);
    // A tick while busy is skipped, never queued.
    connect(timer_, &QTimer::timeout, this, [this] {
      if (!busy_) refresh();
    });
  }
  refresh();
  timer_->start();
}

// Callers set items_ and error_ before setBusy(false), so this one signal announces the whole
// result.
void SyncPageState::setBusy(bool busy) {
  busy_ = busy;
  Q_EMIT changed();
}

// Emits nothing itself; the caller's setBusy(false) does.
void SyncPageState::fail(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& api) {
    error_ = qs(api.message);
  } catch (const std::exception& other) {
    error_ = QString::fromUtf8(other.what());
  } catch (...) {
    error_ = QStringLiteral("Erreur inconnue.");
  }
}

QCoro::Task<void> SyncPageState::refresh() {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  setBusy(true);
  const SyncOverview reader = overview();
  std::exception_ptr failure;
  std::vector<SyncItem> items;
  try {
    items = co_await reader.all();
  } catch (...) {
    failure = std::current_exception();
  }
  // The state may have been destroyed during the wait, so members are used again only past this
  // check.
  if (!guard) co_return;
  if (failure) {
    fail(failure);
  } else {
    // A failed read skips this, so the last good list stays beside the error.
    items_ = std::move(items);
    error_.clear();
  }
  setBusy(false);
}

QCoro::Task<void> SyncPageState::retry(std::optional<SyncItem> item) {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  error_.clear();
  setBusy(true);
  const SyncOverview sender = overview();
  std::exception_ptr failure;
  try {
    std::vector<SyncItem> toSend;
    if (item) {
      toSend.push_back(*item);
    } else {
      // With pending, synced, error and conflict, the first and third are sent.
      for (const SyncItem& candidate : co_await sender.all()) {
        if (candidate.status == "pending" || candidate.status == "error") toSend.push_back(candidate);
      }
    }
    // One after the other; a throw also skips the new read below, so items_ keeps its earlier
    // list.
    for (const SyncItem& one : toSend) co_await sender.retry(one);
    std::vector<SyncItem> items = co_await sender.all();
    if (guard) items_ = std::move(items);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) fail(failure);
  setBusy(false);
}

QCoro::Task<void> SyncPageState::open(SyncItem item) {
  auto guard = receiverGuard(this);
  if (item.kind == "operation" || item.kind == "proforma") {
    // A copy: the hook may be replaced while the details are shown.
    auto show = details;
    if (show) co_await show(item);
    co_return;
  }
  // The screens behind "Consulter" live above this one: they are
  // destinations, opened through the screen host.
  std::optional<Destination> destination;
  Json args = Json::object();
  if (item.kind == "calendar") {
    destination = Destination::Calendar;
    args["kind"] = "tasks";
    args["title"] = "Planning";
  } else if (item.kind == "clinic") {
    destination = Destination::Patient;
    args["patient"] = idOf(item.key);
  } else if (item.kind == "settings") {
    destination = Destination::CompanySettings;
  }
  // The copy keeps the host alive until the screen returns, even if `host` is replaced.
  std::shared_ptr<ScreenHost> opener = host;
  if (destination && opener) co_await opener->open(*destination, std::move(args));
  // Does nothing when busy. The details branch has already returned, so it causes no read.
  if (guard) guard->refresh();
}

QString SyncPageState::date(const std::string& text) {
  const QDateTime at = sync_overview::instant(text);
  if (!at.isValid()) return {};
  return at.toLocalTime().toString(QStringLiteral("d/M/yyyy HH:mm"));
}
