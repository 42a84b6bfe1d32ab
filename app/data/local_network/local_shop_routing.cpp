/*
 * Sends a business action to the shop server when a route record is stored for the account and
 * company, and answers nothing when there is none. LocalShopRouting::call reads and checks the
 * record, then takes the matching client from a process-wide table that is rebuilt when the
 * record's text changes. It wraps that client in a LocalShopBridge, which turns a sale quote into
 * draft requests, a checkout into a request on that draft, and passes other actions through. The
 * quote must come before the checkout, because it supplies the draft id and version that the
 * checkout needs. Failures on the way are turned into ApiFailures.
 */
#include "app/data/local_network/local_shop_routing.h"

#include <stdexcept>

#include <QUrl>

#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/local_network/shop_json.h"
#include "app/data/business_api.h"
#include "app/data/store_keys.h"

namespace {

const char kInvalid[] = "Configuration du magasin partage invalide.";
const char kInaccessible[] = "Le magasin partage est inaccessible. Verifiez le serveur local.";
const char kReplay[] = "Synchronisez les operations individuelles avant de rejoindre un magasin partage.";
const char kRefresh[] = "Actualisez la fiche partagee avant de payer.";
const char kNoLines[] = "Ajoutez des articles avant de payer.";
const char kReconnect[] = "Serveur local inaccessible. Reconnectez ce poste au magasin.";

using shop_json::isTrue;
using shop_json::member;

// An answer's member that must be an object.
Json objectMember(const Json& answer, const char* key) {
  Json value = member(answer, key);
  // A missing member is a plain runtime_error, which LocalShopBridge::call reports as a 503 with
  // the reconnect text.
  if (!value.is_object()) throw std::runtime_error(std::string("shop answer without ") + key);
  return value;
}

std::string textMember(const Json& record, const char* key) {
  Json value = member(record, key);
  if (!value.is_string()) throw std::runtime_error(std::string("route field not text: ") + key);
  return value.get<std::string>();
}

// Replays of offline work are refused before anything is sent. Of the rest, only "sale_quote" and
// "sale_checkout" are translated.
QCoro::Task<Json> bridged(LocalShopBridge::Send send, std::string action, Json params) {
  if (isTrue(params, "_journal_sale_sync") || isTrue(params, "_sync_operations") || isTrue(params, "_sync_proforma")) {
    // Nothing recorded offline on this PC reaches a shop server.
    throw LocalShopFailure(409, kReplay);
  }
  if (action == "sale_quote") {
    // The current draft is reused when there is one, so repeated quotes keep saving into the same
    // draft. Reading it carries no request id, while creating and saving each get a fresh one.
    Json current = co_await send("sale_draft_current", Json::object(), std::nullopt);
    Json draft = member(current, "draft");
    if (!draft.is_object()) {
      Json created = co_await send("sale_draft_create", Json::object(), LocalShopBridge::key("draft"));
      draft = objectMember(created, "draft");
    }
    Json data = Json::object();
    data["draft_id"] = member(draft, "id");
    // The save names the version just read, so the server can tell which state of the draft this
    // payload replaces.
    data["draft_version"] = member(draft, "version");
    data["payload"] = params;
    Json saved = co_await send("sale_draft_save", std::move(data), LocalShopBridge::key("save"));
    Json quote = member(saved, "quote");
    if (!quote.is_object()) throw LocalShopFailure(422, kNoLines);
    Json savedDraft = objectMember(saved, "draft");
    // The id and version come from the saved draft, not the one read earlier: if version 3 was
    // sent and the answer says 4, the quote carries 4. The checkout must hand both members back
    // unchanged.
    quote["_local_draft_id"] = member(savedDraft, "id");
    quote["_local_draft_version"] = member(savedDraft, "version");
    co_return quote;
  }
  if (action == "sale_checkout") {
    // All three members are checked before anything is sent, which also makes the direct reads
    // below valid. A quote that did not come through the bridge has no draft members and gets the
    // 409 text.
    if (!member(params, "_local_draft_id").is_string() || !member(params, "_local_draft_version").is_number_integer() ||
        !member(params, "request_key").is_string()) {
      throw LocalShopFailure(409, kRefresh);
    }
    Json data = Json::object();
    data["draft_id"] = params["_local_draft_id"];
    data["draft_version"] = params["_local_draft_version"];
    data["cash"] = member(params, "cash");
    data["payment_mode"] = member(params, "payment_mode");
    // The caller's own request key is the request id here, never a fresh one, so a repeated
    // payment with the same key is sent under the same id.
    Json answer = co_await send("sale_checkout", std::move(data), params["request_key"].get<std::string>());
    co_return objectMember(answer, "receipt");
  }
  Json requestKey = member(params, "request_key");
  // The id is taken before params is moved into the send. Without a text "request_key" a new id is
  // made from the action's name, so two such calls never share one on purpose.
  std::string requestId = requestKey.is_string() ? requestKey.get<std::string>() : LocalShopBridge::key(action);
  co_return co_await send(action, std::move(params), std::move(requestId));
}

}  // namespace

std::string LocalShopBridge::key(const std::string& prefix) { return business_api::requestKey(prefix); }

QCoro::Task<Json> LocalShopBridge::call(std::string action, Json params) {
  Send send = send_;  // the bridge may go before the answer comes
  if (!params.is_object()) params = Json::object();
  try {
    co_return co_await bridged(std::move(send), std::move(action), std::move(params));
  } catch (const LocalShopFailure& failure) {
    // Status 0 becomes 503; other statuses pass unchanged, so the 409 and 422 raised above reach
    // the caller with their own texts.
    throw ApiFailure(failure.error, failure.status == 0 ? 503 : failure.status);
  } catch (const ApiFailure&) {
    // Rethrown as it is, since the catch-all below would replace its message and status with the
    // reconnect text.
    throw;
  } catch (...) {
    throw ApiFailure(kReconnect, 503);
  }
}

std::string LocalShopRouting::key(const std::string& identity, const std::string& companyId) {
  return store_keys::of(store_keys::kLocalRoute, identity, companyId);
}

std::map<std::string, LocalShopRouting::Entry>& LocalShopRouting::clients() {
  static std::map<std::string, Entry> table;
  return table;
}

void LocalShopRouting::forget() {
  // The table is emptied before the first client is closed, so the loop runs over a private copy
  // and code reached from close() finds no old entry. The clear() is needed because a moved-from
  // map has no guaranteed content.
  std::map<std::string, Entry> table = std::move(clients());
  clients().clear();
  for (auto& [key, entry] : table)
    if (entry.client) entry.client->close();
}

void LocalShopRouting::install() { business_api::handoffs().shopRoute = &LocalShopRouting::call; }

namespace {

// Removes the key's entry and closes its client, if there is one.
void drop(const std::string& storeKey) {
  auto& table = LocalShopRouting::clients();
  auto found = table.find(storeKey);
  if (found == table.end()) return;
  // The client is taken out and its entry erased before close(), so the table never offers a
  // client that is being closed.
  std::shared_ptr<LocalShopClient> old = std::move(found->second.client);
  table.erase(found);
  if (old) old->close();
}

// The client of a valid route record: the one in the table when the record's
// text is unchanged, else a new one that replaces it. No wait in here, so two
// racing actions share one client.
std::shared_ptr<LocalShopClient> clientFor(const std::string& storeKey, const std::string& text, const Json& record,
                                           const std::string& companyId) {
  auto& table = LocalShopRouting::clients();
  auto found = table.find(storeKey);
  // The raw text is compared, not the parsed record: a new token or endpoint, or even different
  // spacing, gives a new client.
  if (found != table.end() && found->second.text == text) return found->second.client;
  // The old client goes first, so if the new record's fields are unusable the key is left without
  // an entry instead of with a client of the former record.
  drop(storeKey);
  const QUrl endpoint(QString::fromStdString(textMember(record, "endpoint")), QUrl::StrictMode);
  if (!endpoint.isValid()) throw std::runtime_error("route endpoint does not parse");
  auto client = std::make_shared<LocalShopClient>(textMember(record, "certificate_sha256"), companyId, endpoint,
                                                  textMember(record, "token"));
  table[storeKey] = LocalShopRouting::Entry{text, client};
  return client;
}

}  // namespace

QCoro::Task<std::optional<Json>> LocalShopRouting::call(std::string identity, std::string companyId,
                                                        std::string action, Json params) {
  // Without an account there can be no route, so the store is not even read.
  if (identity.empty()) co_return std::nullopt;
  const std::string storeKey = key(identity, companyId);
  std::shared_ptr<LocalShopClient> client;
  try {
    std::optional<std::string> text = co_await local_store::read(storeKey);
    if (!text) {
      // A route record that has gone also ends the client it had opened.
      drop(storeKey);
      co_return std::nullopt;
    }
    Json record = Json::parse(*text);  // text that is not JSON: the route is inaccessible
    // The account and company are compared again inside the record although the key is built from
    // them, so a record copied under another key is refused with a 503 and not treated as absent.
    const bool valid = record.is_object() && member(record, "version") == Json(1) &&
                       member(record, "account") == Json(identity) && member(record, "company") == Json(companyId) &&
                       (member(record, "mode") == Json("host") || member(record, "mode") == Json("join"));
    if (!valid) throw ApiFailure(kInvalid, 503);
    client = clientFor(storeKey, *text, record, companyId);
  } catch (const ApiFailure&) {
    throw;
  } catch (...) {
    throw ApiFailure(kInaccessible, 503);
  }
  // The lambda holds its own share of the client, so the object outlives its table entry if
  // forget() or drop() removes it while an answer is awaited.
  LocalShopBridge bridge([client](std::string name, Json data, std::optional<std::string> requestId) {
    return client->call(std::move(name), std::move(data), std::move(requestId));
  });
  co_return co_await bridge.call(std::move(action), std::move(params));
}
