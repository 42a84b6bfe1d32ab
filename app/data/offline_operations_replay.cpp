// The cash journal's replay: its waiting events sent in order under the
// journal lock, sales by runs through the sales queue, and the retry of
// conflicts.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/json_fields.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"

namespace {

using catalog_cache::textOf;
using json_fields::isTrue;
using json_fields::member;

const char* const kSaleNotQueued = "Une vente locale attend la fin de son enregistrement.";
const char* const kSaleWaiting = "Vente en attente";
const char* const kCloseNotConfirmed = "Fermeture non confirmee : aucune cloture ne sera transmise.";

bool definitive(std::int64_t status) { return status == 400 || status == 403 || status == 409 || status == 422; }

// A failure as the journal keeps it: its text and, for an ApiFailure, its status.
struct Failure {
  std::string text;
  std::optional<std::int64_t> status;
};

// The register id that the service knows a register by: the id it gave a
// register opened here, else the register's own id.
Json serviceRegisterId(const Json& reg) {
  if (!reg.is_object()) return nullptr;
  Json serverId = member(reg, "server_id");
  return serverId.is_null() ? member(reg, "id") : serverId;
}

Json withFlag(Json params, const char* flag) {
  if (!params.is_object()) params = Json::object();
  params[flag] = true;
  return params;
}

// The parameters of a replay: the event's "sent", fixed (and written) at its
// first replay from its body and its recording time, plus the replay flag.
QCoro::Task<Json> fixedSent(BusinessApi api, Json* record, std::size_t index, Json body, const char* stampName) {
  Json& event = (*record)["events"][index];
  if (!event.contains("sent")) {
    Json sent = body.is_object() ? std::move(body) : Json::object();
    sent[stampName] = member(event, "created_at");
    event["sent"] = std::move(sent);
    co_await OfflineOperations::write(api, *record);
  }
  co_return withFlag(member((*record)["events"][index], "sent"), "_sync_operations");
}

// Sends one event other than a sale; changes the record (the event's "sent",
// the register's service id and number) but leaves its status alone.
QCoro::Task<void> replayEvent(BusinessApi api, Json* record, std::size_t index) {
  Json& event = (*record)["events"][index];
  const std::string action = textOf(member(event, "action"));
  Json token = member(event, "register");
  Json* reg = nullptr;
  if (token.is_string() && (*record)["registers"].is_object() && (*record)["registers"].contains(token.get<std::string>())) {
    reg = &(*record)["registers"][token.get<std::string>()];
  }
  Json body = member(event, "body");
  if (body.is_object()) body.erase("local_journal");

  if (action == "cash_open") {
    Json params = co_await fixedSent(api, record, index, body, "offline_opened_at");
    Json reply = co_await api.call("cash_open", std::move(params));
    if (reg) {
      (*reg)["server_id"] = member(member(reply, "register"), "id");
      (*reg)["server_number"] = member(reply, "number");
    }
  } else if (action == "cash_close") {
    if (!isTrue(body, "confirm")) throw ApiFailure(kCloseNotConfirmed, 409);
    Json registerId = reg ? serviceRegisterId(*reg) : Json(nullptr);
    Json closedAt = member(event, "created_at");
    Json preview = Json::object();
    preview["register_id"] = registerId;
    preview["offline_closed_at"] = closedAt;
    preview["_sync_operations"] = true;
    Json reply = co_await api.call("cash_close", std::move(preview));
    if (!isTrue(reply, "closed")) {
      Json confirm = Json::object();
      confirm["register_id"] = registerId;
      confirm["fingerprint"] = member(reply, "fingerprint");
      Json closureToken = member(reply, "closure_token");
      if (!closureToken.is_null()) confirm["closure_token"] = closureToken;
      confirm["confirm"] = true;
      confirm["_sync_operations"] = true;
      confirm["offline_closed_at"] = closedAt;
      co_await api.call("cash_close", std::move(confirm));
    }
  } else {
    Json params = co_await fixedSent(api, record, index, body, "offline_recorded_at");
    co_await api.call(action, std::move(params));
  }
}

// The waiting sales from index on, up to kReplayBatch of them, that follow
// each other without another waiting event between them.
std::vector<std::size_t> saleRun(const Json& events, std::size_t index) {
  std::vector<std::size_t> run;
  for (std::size_t i = index; i < events.size() && run.size() < offline_operations::kReplayBatch; ++i) {
    const Json& status = member(events[i], "status");
    if (status == "synced") continue;
    if (status == "conflict" || member(events[i], "action") != "sale_checkout") break;
    run.push_back(i);
  }
  return run;
}

// Sends a run of sales through the queue; marks those that went "synced".
// Gives the index of the first one that did not go, with its failure.
QCoro::Task<std::optional<std::pair<std::size_t, Failure>>> replaySales(
    BusinessApi api, Json* record, const std::vector<std::size_t>& run,
    std::shared_ptr<OfflineSales::SnapshotCatalogue> catalogue) {
  Json& events = (*record)["events"];
  std::vector<OfflineSales::JournalSale> sales;
  for (std::size_t index : run) {
    const Json& event = events[index];
    OfflineSales::JournalSale sale;
    sale.key = textOf(member(event, "key"));
    sale.request = member(event, "body");
    sale.receipt = member(event, "receipt");
    Json token = member(event, "register");
    if (token.is_string() && (*record)["registers"].is_object() &&
        (*record)["registers"].contains(token.get<std::string>())) {
      sale.registerId = static_cast<std::int64_t>(
          business_api::number(serviceRegisterId((*record)["registers"][token.get<std::string>()])));
    }
    sales.push_back(std::move(sale));
  }
  std::vector<Json> outcomes;
  try {
    outcomes = co_await OfflineSales::syncJournaled(api, std::move(sales), std::move(catalogue));
  } catch (const ApiFailure& failure) {
    co_return std::make_pair(run.front(), Failure{failure.message, failure.status});
  } catch (const std::exception& error) {
    co_return std::make_pair(run.front(), Failure{error.what(), std::nullopt});
  }
  for (std::size_t k = 0; k < run.size(); ++k) {
    Json& event = events[run[k]];
    const Json entry = k < outcomes.size() ? outcomes[k] : Json(nullptr);
    if (member(entry, "status") != "synced") {
      if (entry.is_null() && (!member(event, "body").is_object() || !member(event, "receipt").is_object())) {
        co_return std::make_pair(run[k], Failure{kSaleNotQueued, 0});
      }
      Json error = member(entry, "error");
      co_return std::make_pair(
          run[k], Failure{error.is_null() ? kSaleWaiting : textOf(error),
                          static_cast<std::int64_t>(business_api::number(member(entry, "error_code")))});
    }
    event["server_session"] = member(member(entry, "receipt"), "session");
    event["status"] = "synced";
    event.erase("error");
  }
  co_return std::nullopt;
}

QCoro::Task<void> replay(BusinessApi api) {
  Json record = co_await offline_operations::readHeld(api);
  if (!record["events"].is_array()) co_return;
  // Each step of the pass writes the record: the synced history goes first.
  const bool archived = co_await offline_operations::archive(api, &record);
  if (archived) co_await OfflineOperations::write(api, record);
  // The sales of one pass take their stock snapshots from one reading of the catalogue.
  auto catalogue = OfflineSales::snapshotCatalogue();
  for (std::size_t index = 0; index < record["events"].size(); ++index) {
    Json status = member(record["events"][index], "status");
    if (status == "synced") continue;
    if (status == "conflict") break;
    if (member(record["events"][index], "action") == "sale_checkout") {
      // Sales go by runs, the record written once per run: a crash before
      // its write resends the run's sales under their request keys, which
      // the service answers once.
      const std::vector<std::size_t> run = saleRun(record["events"], index);
      std::optional<std::pair<std::size_t, Failure>> stopped = co_await replaySales(api, &record, run, catalogue);
      if (stopped) {
        Json& event = record["events"][stopped->first];
        event["error"] = stopped->second.text;
        event["status"] =
            stopped->second.status && definitive(*stopped->second.status) ? "conflict" : "pending";
        co_await OfflineOperations::write(api, std::move(record));
        co_return;
      }
      co_await OfflineOperations::write(api, record);
      index = run.back();
      continue;
    }
    std::optional<Failure> failed;
    try {
      co_await replayEvent(api, &record, index);
    } catch (const ApiFailure& failure) {
      failed = Failure{failure.message, failure.status};
    } catch (const std::exception& error) {
      failed = Failure{error.what(), std::nullopt};
    }
    Json& event = record["events"][index];
    if (!failed) {
      event["status"] = "synced";
      event.erase("error");
      co_await OfflineOperations::write(api, record);
      continue;
    }
    event["error"] = failed->text;
    event["status"] = failed->status && definitive(*failed->status) ? "conflict" : "pending";
    co_await OfflineOperations::write(api, std::move(record));
    co_return;
  }
}

QCoro::Task<void> putBack(BusinessApi api) {
  Json record = co_await offline_operations::readHeld(api);
  if (!record["events"].is_array()) co_return;
  for (auto& event : record["events"]) {
    if (member(event, "status") == "conflict") event["status"] = "pending";
  }
  co_await OfflineOperations::write(api, std::move(record));
}

// A replay counted as it starts and as it ends (inside the lock), so that a
// gathering can tell whether events were sent while its pages downloaded.
QCoro::Task<void> countedReplay(BusinessApi api) {
  ++offline_operations::replays();
  try {
    co_await replay(api);
  } catch (...) {
    ++offline_operations::replays();
    throw;
  }
  ++offline_operations::replays();
}

}  // namespace

QCoro::Task<void> OfflineOperations::sync(BusinessApi api) {
  auto body = [api]() { return countedReplay(api); };
  auto task = locked(api, std::move(body));
  co_await std::move(task);
}

QCoro::Task<void> OfflineOperations::retry(BusinessApi api) {
  auto body = [api]() { return putBack(api); };
  auto task = locked(api, std::move(body));
  co_await std::move(task);
}
