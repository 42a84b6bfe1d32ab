/*
 * Keeps a company's client list in the local store and refreshes it by difference. A sync asks the
 * service for an index of client ids, compares it with the previous record, downloads only the
 * clients that are new or changed, and stores the merged, name-sorted list together with that
 * index. syncRecord repeats attempt until one whole download belongs to a single list revision. A
 * record from read can then serve as the base of the next sync. The search works on a client array
 * in memory and touches neither the store nor the service.
 */
#include "app/data/clients_cache.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QRegularExpression>
#include <QString>

#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/history_cache.h"
#include "app/data/store_keys.h"

namespace clients_cache {
namespace {

// A record that is not an object, or lacks the member, gives empty text, so the name and the
// search accept incomplete clients.
std::string member(const Json& record, const char* name) {
  if (!record.is_object()) return {};
  auto it = record.find(name);
  return it == record.end() ? std::string() : catalog_cache::textOf(*it);
}

std::string digitsOf(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

}  // namespace

// The trim also removes the joining space when one part is missing: with only "nom" set, the join
// starts with a space.
std::string clientName(const Json& client) {
  return QString::fromStdString(member(client, "prenom") + " " + member(client, "nom")).trimmed().toStdString();
}

Json searchClients(const Json& clients, const std::string& text) {
  static const QRegularExpression phoneLike(QStringLiteral("^\\+?[0-9()-]+$"));
  Json result = Json::array();
  if (!clients.is_array()) return result;
  struct Word {
    std::string text;
    bool phone;
    std::string digits;
  };
  std::vector<Word> words;
  for (std::string& word : catalog_cache::searchWords(text)) {
    const bool phone = phoneLike.match(QString::fromStdString(word)).hasMatch();
    // The digits are taken before the next line moves the word away.
    std::string digits = digitsOf(word);
    words.push_back({std::move(word), phone, std::move(digits)});
  }
  for (const Json& client : clients) {
    bool matches = true;
    // With no typed words the client stays a match, so an empty search returns the whole list.
    if (!words.empty()) {
      const std::string telephone = member(client, "telephone");
      const std::string haystack = catalog_cache::searchKey(clientName(client) + " " + telephone);
      const std::string digits = digitsOf(telephone);
      for (const Word& word : words) {
        if (haystack.find(word.text) != std::string::npos) continue;
        // A phone-like word gets a second chance without its punctuation: "34-56" finds the stored
        // "12 34 56", because "3456" lies inside "123456".
        if (word.phone && digits.find(word.digits) != std::string::npos) continue;
        matches = false;
        break;
      }
    }
    if (matches) result.push_back(client);
  }
  return result;
}

}  // namespace clients_cache

namespace {

// An id or a name part as text; a missing one reads "null", as the sort of
// the list has always compared them.
std::string idText(const Json& value) {
  // The number 7 and the text "7" both give "7", which lets ids be compared with the index, whose
  // keys are always text. The replace handler keeps dump from throwing on invalid UTF-8.
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string part(const Json& client, const char* name) {
  if (!client.is_object()) return "null";
  auto it = client.find(name);
  return it == client.end() ? std::string("null") : idText(*it);
}

std::string storageKey(const BusinessApi& api) { return store_keys::of(store_keys::kClients, api); }

QCoro::Task<std::optional<Json>> readRecord(BusinessApi api) {
  if (api.identity().empty()) co_return std::nullopt;
  std::optional<std::string> text = co_await local_store::read(storageKey(api));
  if (!text) co_return std::nullopt;
  // With exceptions switched off, text that does not parse comes back as a discarded value and
  // counts as nothing stored.
  Json record = Json::parse(*text, nullptr, false);
  if (record.is_discarded()) co_return std::nullopt;
  if (!record.is_object()) throw FormatError("Liste locale des clients illisible.");
  auto version = record.find("version");
  if (version == record.end() || !version->is_number() || *version != Json(1)) co_return std::nullopt;
  if (!record.contains("clients") || !record["clients"].is_array()) co_return std::nullopt;
  if (!record.contains("index") || !record["index"].is_object()) co_return std::nullopt;
  co_return record;
}

// One attempt: the new record, or nothing when the list changed under it.
QCoro::Task<std::optional<Json>> attempt(BusinessApi api, std::optional<Json> previous) {
  Json indexParams = {{"index_only", true}};
  Json reply = co_await api.call("sale_clients", std::move(indexParams));
  if (!reply.is_object() || !reply.contains("index") || !reply["index"].is_object() || !reply.contains("revision") ||
      !reply["revision"].is_string())
    throw FormatError("Mettez à jour l’API des clients sur le serveur.");
  const Json index = reply["index"];
  // This revision ties the attempt together: each batch below must carry the same one.
  const Json revision = reply["revision"];

  Json oldIndex = Json::object();
  std::map<std::string, Json> kept;
  if (previous && previous->is_object()) {
    if (previous->contains("index") && (*previous)["index"].is_object()) oldIndex = (*previous)["index"];
    // Clients are filed by id text, so a repeated id keeps its last entry.
    if (previous->contains("clients") && (*previous)["clients"].is_array())
      for (const Json& client : (*previous)["clients"])
        if (client.is_object()) kept[idText(client.value("id", Json()))] = client;
  }
  // The JSON objects keep their members in order and look them up one by one:
  // with tens of thousands of clients, hashed copies of the ids keep the
  // comparison linear.
  std::unordered_set<std::string> ids;
  ids.reserve(index.size());
  for (auto it = index.begin(); it != index.end(); ++it) ids.insert(it.key());
  // The values point into oldIndex, which must stay unchanged while this map is in use.
  std::unordered_map<std::string, const Json*> oldRevisions;
  oldRevisions.reserve(oldIndex.size());
  for (auto it = oldIndex.begin(); it != oldIndex.end(); ++it) oldRevisions.emplace(it.key(), &it.value());

  // Clients that left the service's index are dropped here; erase returns the next valid iterator.
  for (auto it = kept.begin(); it != kept.end();) it = ids.count(it->first) ? std::next(it) : kept.erase(it);

  std::vector<std::string> wanted;
  for (auto it = index.begin(); it != index.end(); ++it) {
    auto old = oldRevisions.find(it.key());
    // With an old index of {1: a, 2: b} and a new one of {1: a, 2: c, 3: d}, clients 2 and 3 are
    // asked for. Client 1 is asked for only if its data is absent from the previous record.
    if (old == oldRevisions.end() || *old->second != it.value() || !kept.count(it.key())) wanted.push_back(it.key());
  }

  // 600 wanted clients go out as batches of 250, 250 and 100; with nothing wanted, the index
  // request was the only one.
  for (std::size_t start = 0; start < wanted.size(); start += ClientsCache::batchSize) {
    const std::size_t end = std::min(wanted.size(), start + ClientsCache::batchSize);
    Json batch = Json::array();
    std::set<std::string> asked;
    for (std::size_t i = start; i < end; ++i) {
      batch.push_back(wanted[i]);
      asked.insert(wanted[i]);
    }
    Json batchParams = Json::object();
    batchParams["client_ids"] = std::move(batch);
    Json answer = co_await api.call("sale_clients", std::move(batchParams));
    // The list moved on between two requests, and mixing batches of two revisions would give a
    // list that never existed, so the attempt is given up.
    if (!answer.is_object() || !answer.contains("revision") || answer["revision"] != revision) co_return std::nullopt;
    std::set<std::string> came;
    if (answer.contains("clients") && answer["clients"].is_array()) {
      for (const Json& client : answer["clients"]) {
        if (!client.is_object()) continue;
        std::string id = idText(client.value("id", Json()));
        if (!asked.count(id)) continue;
        kept[id] = client;
        // A set of ids, so a client sent twice cannot stand in for one that is absent.
        came.insert(std::move(id));
      }
    }
    // Past this check, kept holds exactly one client for each id of the index.
    if (came.size() < asked.size()) co_return std::nullopt;
  }

  // Sorted by name as the lists show them, comparing UTF-16 code units.
  std::vector<std::pair<std::u16string, Json>> order;
  order.reserve(kept.size());
  for (auto& [id, client] : kept) {
    const QString sortKey = QString::fromStdString(catalog_cache::searchKey(part(client, "nom") + " " + part(client, "prenom")));
    // The sort key is built before the client is moved out of the map.
    order.emplace_back(sortKey.toStdU16String(), std::move(client));
  }
  // Equal names keep the map's order, which is that of the id text: "10" comes before "9".
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json clients = Json::array();
  for (auto& entry : order) clients.push_back(std::move(entry.second));

  Json record = Json::object();
  record["version"] = 1;
  record["clients"] = std::move(clients);
  record["index"] = index;
  record["saved_at"] = history_cache::localIsoNow();
  co_return record;
}

QCoro::Task<Json> syncRecord(BusinessApi api, std::optional<Json> previous) {
  for (int round = 0; round < 3; ++round) {
    // Each round starts from the same previous record, so nothing of an abandoned attempt carries
    // over. An exception ends the sync at once, without another round.
    std::optional<Json> record = co_await attempt(api, previous);
    if (!record) continue;
    if (!api.identity().empty())
      co_await local_store::write(storageKey(api), record->dump(-1, ' ', false, Json::error_handler_t::replace));
    co_return std::move(*record);
  }
  throw FormatError("La liste change actuellement. Réessayez la synchronisation.");
}

QCoro::Task<void> clearRecord(BusinessApi api) {
  if (api.identity().empty()) co_return;
  co_await local_store::clear(storageKey(api));
}

}  // namespace

std::string ClientsCache::key() const { return storageKey(api_); }
// The coroutines behind these methods take the api by value, so a running task does not depend on
// this object.
QCoro::Task<std::optional<Json>> ClientsCache::read() const { return readRecord(api_); }
QCoro::Task<Json> ClientsCache::sync(std::optional<Json> previous) const { return syncRecord(api_, std::move(previous)); }
QCoro::Task<void> ClientsCache::clear() const { return clearRecord(api_); }
