// The journal's local answers of "finance_list" and "finance_save": new cash
// records and debt payments journaled as soon as their list is downloaded,
// changes of downloaded rows in local mode, and the lists answered from the
// downloaded pages with the journal's unsent work laid over them.
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include "app/core/app_clock.h"
#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/business_api.h"
#include "app/data/offline_answers.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"

using namespace offline_answers;

namespace {

const char* const kDownloadRow = "Téléchargez cette écriture et ses droits avant de la modifier hors ligne.";
const char* const kChangeWaiting = "Une modification de cette écriture attend déjà sa synchronisation.";
const char* const kChangeAmounts = "Indiquez un motif et des montants valides.";
const char* const kChangeRate = "Le taux du dollar est requis.";
const char* const kNeedsInternet =
    "Cette modification nécessite Internet. Les nouvelles dépenses et les versements reçus peuvent être enregistrés "
    "localement.";
const char* const kDownloadList = "Téléchargez cette liste avant une première opération hors ligne.";
const char* const kDeclared = "Une déclaration existe déjà pour cette journée. Sa modification nécessite Internet.";
const char* const kPositive = "Indiquez un montant positif.";
const char* const kReason = "Indiquez le motif de la dépense.";
const char* const kRate = "Le taux du dollar est nécessaire.";
const char* const kDownloadDebt = "Téléchargez cette dette avant de recevoir un versement hors ligne.";
const char* const kOverpaid = "Le versement dépasse la dette restante.";
const char* const kMissingKey = "Identifiant du versement manquant.";
const char* const kOpenOnce = "Ouvrez cette liste une fois avec Internet pour la télécharger.";
const char* const kOpenFirst = "Ouvrez votre caisse avant d’enregistrer cette opération.";
const char* const kClientAccount =
    "Hors ligne : saisissez un règlement intégral déjà reçu. Le compte client nécessite Internet.";

// A kept page whose content is in its page set, not in the record.
bool isStub(const Json& entry) {
  if (!entry.is_object() || !entry.contains(offline_operations::kPagesMember)) return false;
  for (auto it = entry.begin(); it != entry.end(); ++it)
    if (!startsWith(it.key(), "_journal_")) return false;
  return true;
}

// The ids of the sets whose pages the record's cache keeps.
std::set<std::string> namedSets(const Json& record) {
  std::set<std::string> named;
  const Json& cache = member(record, "cache");
  if (!cache.is_object()) return named;
  for (const auto& entry : cache) {
    const Json& id = member(entry, offline_operations::kPagesMember);
    if (id.is_string()) named.insert(id.get<std::string>());
  }
  return named;
}

// While registers are in use, a register closed here or by the service takes
// nothing more: its confirmed report stays as it was counted.
void requireOpenRegister(const Json& record) {
  const Json current = OfflineOperations::current(record);
  if (isTrue(member(record, "access"), "enabled") && isTrue(current, "closed")) throw ApiFailure(kOpenFirst, 0);
}

// A change or deletion of a downloaded row, journaled in local mode.
QCoro::Task<Json> saveChange(BusinessApi api, std::shared_ptr<OfflineRoad> road, std::string kind) {
  Json& record = road->record;
  const Json& request = road->params;
  const bool deletion = isDeletion(request);
  co_await offline_operations::withPages(api, &record, kind);
  Json prior;
  for (const auto& list : cachedLists(member(record, "cache"), kind)) {
    for (const auto& row : listOf(list, "rows")) {
      if (sameText(member(row, "id"), member(request, "record_id")) &&
          member(row, "revision") == member(request, "revision"))
        prior = row;
    }
  }
  if (prior.is_null() || !isTrue(prior, deletion ? "can_delete" : "can_edit")) throw ApiFailure(kDownloadRow, 422);

  for (const auto& event : listOf(record, "events")) {
    if (member(event, "status") == Json("synced") || member(event, "action") != Json("finance_save")) continue;
    const Json body = member(event, "body");
    if (member(body, "kind") == Json(kind) && sameText(member(body, "record_id"), member(request, "record_id")))
      throw ApiFailure(kChangeWaiting, 422);
  }

  const double base = numberOf(request, "base");
  const double usd = numberOf(request, "usd");
  if (!deletion) {
    bool valid = std::isfinite(base) && std::isfinite(usd) && base >= 0 && usd >= 0;
    if (kind == "expense") valid = valid && base + usd > 0 && !blank(textOf(request, "name"));
    if (!valid) throw ApiFailure(kChangeAmounts, 422);
  }
  const double rate = rateOr(request, numberOf(prior, "taux"));
  if (!deletion && usd > 0 && !(rate > 0)) throw ApiFailure(kChangeRate, 422);

  // Only today's own rows belong to the register in use.
  const std::string today = OfflineOperations::now().substr(0, 10);
  const std::string identity = api.identity();
  const std::string email = identity.substr(identity.rfind('|') == std::string::npos ? 0 : identity.rfind('|') + 1);
  const std::string author = textOf(prior, kind == "expense" ? "email" : "agent");
  const bool own = startsWith(textOf(prior, dateField(kind)), today) &&
                   QString::fromStdString(author).toLower() == QString::fromStdString(email).toLower();
  if (own) requireOpenRegister(record);

  Json result = {{"saved", true}, {"record_id", member(request, "record_id")}, {"offline", true}};
  Json event = Json::object();
  event["key"] = member(request, "request_key");
  event["action"] = "finance_save";
  event["body"] = request;
  event["original"] = prior;
  event["rate"] = rate;
  event["result"] = result;
  event["register"] = own ? member(record, "current") : Json(nullptr);
  event["created_at"] = OfflineOperations::now();
  event["status"] = "pending";
  record["events"].push_back(std::move(event));
  co_await OfflineOperations::write(api, record);
  co_return result;
}

QCoro::Task<Json> save(BusinessApi api, std::shared_ptr<OfflineRoad> road) {
  Json& record = road->record;
  Json request = road->params;
  // A request without a key names no earlier request. The synced history
  // counts too: it holds earlier requests and declarations.
  Json past = co_await OfflineOperations::history(api, record);
  const Json key = member(request, "request_key");
  for (const Json* events : {static_cast<const Json*>(&past), &listOf(record, "events")}) {
    for (const auto& event : *events) {
      if (!key.is_null() && member(event, "key") == key) co_return member(event, "result");
    }
  }

  const std::string kind = textOf(request, "kind");
  const std::string operation = member(request, "operation").is_null() ? "save" : textOf(request, "operation");
  const double recordId = numberOf(request, "record_id");
  if (cashKind(kind) && (operation == "save" || operation == "delete") && recordId > 0 && road->local) {
    co_return co_await saveChange(api, road, kind);
  }

  const bool payment = kind == "debt" && operation == "pay";
  if (!payment && !(cashKind(kind) && operation == "save" && recordId == 0)) {
    if (road->local) throw ApiFailure(kNeedsInternet, 0);
    co_return co_await road->remote(request);
  }

  // A payment on the client's account moves the account at the service: it
  // is never journaled, and is refused for good while the journal answers.
  if (payment && numberOf(request, "payment_mode") == 6) {
    if (road->local) throw ApiFailure::refusal(kClientAccount);
    co_return co_await road->remote(request);
  }

  co_await offline_operations::withPages(api, &record, kind);
  std::vector<Json> lists = cachedLists(member(record, "cache"), kind);
  if (lists.empty()) {
    if (road->local) throw ApiFailure(kDownloadList, 0);
    co_return co_await road->remote(request);
  }
  requireOpenRegister(record);
  // The most recently refreshed list gives the fallback rate and the payment modes.
  const Json& list = lists.back();

  if (kind == "fund" || kind == "ending") {
    // Without a date every declaration would match the one-a-day rule: such a
    // declaration is refused as incomplete.
    const std::string day = textOf(request, "date");
    if (blank(day)) throw ApiFailure::refusal(kChangeAmounts);
    // The list downloaded for that day says whether the service has its
    // declaration; without one, every downloaded list of the kind is asked.
    std::vector<Json> ofDay = cachedListsOfDay(member(record, "cache"), kind, day);
    for (const auto& downloaded : ofDay.empty() ? lists : ofDay) {
      Json declared = member(downloaded, "own_declaration");
      if (declared.is_object() && startsWith(textOf(declared, dateField(kind)), day)) throw ApiFailure::refusal(kDeclared);
    }
    for (const Json* events : {static_cast<const Json*>(&past), &listOf(record, "events")}) {
      for (const auto& event : *events) {
        const Json body = member(event, "body");
        if (member(event, "action") == Json("finance_save") && member(body, "kind") == Json(kind) &&
            member(body, "date") == member(request, "date"))
          throw ApiFailure::refusal(kDeclared);
      }
    }
  }

  const double base = numberOf(request, "base");
  const double usd = numberOf(request, "usd");
  if (!(std::isfinite(base) && std::isfinite(usd) && base >= 0 && usd >= 0 && base + usd > 0))
    throw ApiFailure::refusal(kPositive);
  if (kind == "expense" && blank(textOf(request, "name"))) throw ApiFailure::refusal(kReason);
  const double rate = rateOr(request, numberOf(list, "rate"));
  if (usd > 0 && !(rate > 0)) throw ApiFailure::refusal(kRate);

  Json debt;
  if (payment) {
    const Json debts = Json{{"kind", "debt"}, {"status", "all"}};
    for (const auto& downloaded : lists) {
      Json view = OfflineOperations::financeView(record, debts, downloaded);
      for (const auto& row : listOf(view, "rows")) {
        if (sameText(member(row, "id"), member(request, "record_id")) &&
            member(row, "source") == member(request, "source"))
          debt = row;
      }
    }
    if (debt.is_null()) throw ApiFailure::refusal(kDownloadDebt);
    const double paid = inSheetCurrency(debt, list, base, usd);
    if (!(std::isfinite(paid) && paid > 0 && paid <= -cents(numberOf(debt, "balance")) + 0.001))
      throw ApiFailure::refusal(kOverpaid);
    Json received = request;
    received["cash"] = paid;
    Json quote = {{"total", paid}, {"payment_modes_enabled", member(list, "payment_modes_enabled")}};
    try {
      offline_sales::validateLocalReceivedPayment(received, quote, true);
    } catch (const ApiFailure& refused) {
      // The sale's checks of a received payment, refused here for good.
      throw ApiFailure::refusal(refused.message);
    }
    request["offline_debt_expected"] = {{"balance", member(debt, "balance")}, {"session", member(debt, "session")}};
  }

  if (!startsWith(textOf(request, "request_key"), "finance:")) throw ApiFailure::refusal(kMissingKey);

  const auto micros = app_clock::nowMicros();
  Json result = {{"saved", true}, {"record_id", -micros}, {"offline", true}};
  Json event = Json::object();
  event["key"] = member(request, "request_key");
  event["action"] = "finance_save";
  event["body"] = request;
  event["result"] = result;
  event["register"] = member(record, "current");
  event["created_at"] = OfflineOperations::now();
  event["status"] = "pending";
  event["debt"] = debt;
  event["rate"] = rate;
  record["events"].push_back(std::move(event));
  co_await OfflineOperations::write(api, record);
  co_return result;
}

QCoro::Task<Json> list(BusinessApi api, std::shared_ptr<OfflineRoad> road) {
  Json& record = road->record;
  ConnectionState* state = api.connection();
  bool answered = false;
  if (!state || state->value() != -1) {
    try {
      Json reply = co_await road->remote(road->params);
      Json copy = reply.is_object() ? reply : Json::object();
      copy["_journal_seen"] = syncedKeys(record);
      copy["_journal_at"] = OfflineOperations::now();
      // Kept in the order of refresh, as the journal's road keeps its copies.
      record["cache"].erase(road->queryKey);
      record["cache"][road->queryKey] = std::move(copy);
      co_await OfflineOperations::write(api, record);
      answered = true;
    } catch (const ApiFailure& failure) {
      if (failure.status != 0) throw;
    }
  }
  // The page just downloaded answers; otherwise the kept pages of its kind.
  const Json& entry = member(member(record, "cache"), road->queryKey.c_str());
  if (!answered && (entry.is_null() || isStub(entry)))
    co_await offline_operations::withPages(api, &record, textOf(road->params, "kind"));
  Json cache = member(record, "cache");
  Json downloaded = cache.is_object() && cache.contains(road->queryKey)
                        ? cache[road->queryKey]
                        : OfflineOperations::cachedFinance(cache, road->params);
  if (downloaded.is_null()) throw ApiFailure(kOpenOnce, 0);
  co_return OfflineOperations::financeView(record, road->params, downloaded);
}

}  // namespace

namespace offline_operations {

namespace {

// A page as the service gave it during a gathering.
struct Downloaded {
  Json asked;
  Json reply;
};

// What a gathering brought back from the service, before the journal lock.
struct Gathered {
  Json params;                 // without kGatherRows
  long long ceiling = 0;
  long long offset = 0;        // of the first page not downloaded
  long long gathered = 0;      // rows downloaded
  bool finished = false;       // the last page downloaded ends the gathering
  bool unanswered = false;     // the service gave no answer (status 0)
  long long replays = 0;       // offline_operations::replays() before the first page was asked
  std::string at;
  std::vector<Downloaded> pages;
};

long long rowCount(const Json& page) {
  const Json& rows = member(page, "rows");
  return rows.is_array() ? static_cast<long long>(rows.size()) : 0;
}

// Above this many rows a page set is encoded or decoded on a worker thread.
constexpr long long kWorkerRows = 2000;

Json parsePages(std::string text) { return Json::parse(text, nullptr, false); }

// One member of a page set's text: the page's cache key and the page as the
// service gave it.
void appendPage(std::string& text, const std::string& key, const Json& page) {
  text += text.empty() ? '{' : ',';
  text += Json(key).dump();
  text += ':';
  text += page.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The set's text of the downloaded pages (without the journal's members).
std::string pagesText(std::shared_ptr<Gathered> got) {
  std::string text;
  for (const Downloaded& page : got->pages)
    appendPage(text, OfflineOperations::queryKey("finance_list", page.asked), page.reply);
  return text;
}

// Pages of the kind that a record stored before the page sets keeps in its
// cache join the new set, unless this gathering replaces them.
void moveOldPages(Json& record, const std::string& kind, const std::string& id, const std::set<std::string>& replaced,
                  std::string& text) {
  static const std::string prefix = "finance_list|";
  Json& cache = record["cache"];
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    Json& entry = it.value();
    if (!entry.is_object() || entry.contains(kPagesMember) || !startsWith(it.key(), prefix) || replaced.count(it.key()))
      continue;
    const Json query = Json::parse(it.key().substr(prefix.size()), nullptr, false);
    if (!query.is_object() || member(query, "kind") != Json(kind) || !query.contains("page_size")) continue;
    Json meta = Json::object();
    for (const char* name : {"_journal_seen", "_journal_at"}) {
      if (entry.contains(name)) {
        meta[name] = std::move(entry[name]);
        entry.erase(name);
      }
    }
    appendPage(text, it.key(), entry);
    // Left filled: the record's write turns it into its stub.
    for (auto& [name, value] : meta.items()) entry[name] = std::move(value);
    entry[kPagesMember] = id;
  }
}

// Under the journal lock: the record as it is now (a sale or a payment
// journaled during the download stays in it), the downloaded pages kept in a
// page set of their own, the answer laid over with the journal's work when it
// answers locally, and the pages not downloaded answered from the kept copies.
QCoro::Task<Json> keepGathered(BusinessApi api, std::shared_ptr<Gathered> got) {
  Json record = co_await readHeld(api);
  ConnectionState* state = api.connection();
  const bool local =
      got->unanswered || OfflineOperations::pending(record) || (state && state->value() == -1);
  // Without a replay since the first page was asked, the events synced now
  // are those the pages count. Pages that may or may not count work sent
  // meanwhile are answered but not kept: a local answer would count that
  // work twice or never.
  const bool keep = replays() == got->replays && !got->pages.empty();
  // The pages not downloaded come from the kept ones.
  if (!got->finished) co_await withPages(api, &record, textOf(got->params, "kind"));
  const Json seen = syncedKeys(record);

  // The set's text, made before the pages are taken apart for the answer.
  const std::string base = OfflineOperations::key(api);
  const std::string id = keep ? pagesId(base, record) : std::string();
  std::string text;
  if (keep) {
    long long rows = 0;
    for (const Downloaded& page : got->pages) rows += rowCount(page.reply);
    if (rows < kWorkerRows) {
      text = pagesText(got);
    } else {
      text = co_await QtConcurrent::run(pagesText, got);
    }
    if (!record["cache"].is_object()) record["cache"] = Json::object();
    std::set<std::string> replaced;
    for (const Downloaded& page : got->pages) replaced.insert(OfflineOperations::queryKey("finance_list", page.asked));
    moveOldPages(record, textOf(got->params, "kind"), id, replaced, text);
    text += '}';
  }

  Json rows = Json::array();
  Json last = Json::object();
  auto take = [&](Json page) {
    if (!page.is_object()) page = Json::object();
    Json& pageRows = page["rows"];
    if (pageRows.is_array())
      for (Json& row : pageRows) rows.push_back(std::move(row));
    last = std::move(page);
  };
  for (Downloaded& page : got->pages) {
    Json copy = std::move(page.reply);
    if (!keep) {
      copy["_journal_seen"] = seen;
      copy["_journal_at"] = got->at;
      take(local ? OfflineOperations::financeView(record, page.asked, copy) : std::move(copy));
      continue;
    }
    const std::string key = OfflineOperations::queryKey("finance_list", page.asked);
    // Kept in the order of refresh, as the journal's road keeps its copies.
    record["cache"].erase(key);
    if (local) {
      // Filled, for the answer and the pages that follow; stored as its stub.
      copy["_journal_seen"] = seen;
      copy["_journal_at"] = got->at;
      Json& stored = record["cache"][key] = std::move(copy);
      take(OfflineOperations::financeView(record, page.asked, stored));
      stored[kPagesMember] = id;
    } else {
      record["cache"][key] = {{kPagesMember, id}, {"_journal_seen", seen}, {"_journal_at", got->at}};
      take(std::move(copy));
    }
  }

  // The rest from the kept pages, as the journal answers a page offline.
  long long offset = got->offset;
  long long gathered = got->gathered;
  while (!got->finished) {
    Json asked = got->params;
    asked["offset"] = offset;
    const std::string key = OfflineOperations::queryKey("finance_list", asked);
    const Json& cache = member(record, "cache");
    const Json downloaded = cache.contains(key) ? cache[key] : OfflineOperations::cachedFinance(cache, asked);
    if (downloaded.is_null()) throw ApiFailure(kOpenOnce, 0);
    Json page = OfflineOperations::financeView(record, asked, downloaded);
    const long long count = rowCount(page);
    const bool more = isTrue(page, "more");
    take(std::move(page));
    gathered += count;
    if (!more || count == 0 || gathered > got->ceiling) break;
    offset += count;
  }
  if (keep) {
    // The set first: the record names it only once it is stored.
    if (!record["page_sets"].is_array()) record["page_sets"] = Json::array();
    record["page_sets"].push_back(id);
    bool stored = false, refused = false;
    try {
      co_await local_store::write(pagesKey(base, id), std::move(text));
      stored = true;
      co_await OfflineOperations::write(api, std::move(record));
    } catch (const ChannelError&) {
      // A set or a record the store cannot keep (past its value limit): the
      // list the service gave stands, its pages are not kept.
      refused = true;
    }
    if (refused && stored) {
      try {
        co_await local_store::clear(pagesKey(base, id));
      } catch (const std::exception&) {
      }
    }
  }
  last["rows"] = std::move(rows);
  co_return last;
}

}  // namespace

long long& replays() {
  static long long count = 0;
  return count;
}

std::string pagesKey(const std::string& base, const std::string& id) { return base + "|pages|" + id; }

std::string pagesId(const std::string& base, const Json& record) {
  // A listed id never has this value: it would be a digest of a text holding itself.
  const std::string listed = member(record, "page_sets").dump(-1, ' ', false, Json::error_handler_t::replace);
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(base + '\n' + listed),
                                                     QCryptographicHash::Sha256);
  return digest.toHex().left(24).toStdString();
}

std::set<std::string>& clearedPages(const std::string& base) {
  static std::map<std::string, std::set<std::string>> cleared;
  return cleared[base];
}

QCoro::Task<Json> readHeld(BusinessApi api) {
  Json record = co_await OfflineOperations::read(api);
  if (api.identity().empty()) co_return record;
  const std::string base = OfflineOperations::key(api);
  static std::set<std::string> swept;
  if (!swept.insert(base).second) co_return record;
  const std::set<std::string> named = namedSets(record);
  std::set<std::string>& cleared = clearedPages(base);
  // Sets the record stopped naming whose clear never came; the record lists
  // them until a write after they are cleared.
  for (const Json& id : member(record, "page_sets")) {
    if (!id.is_string() || named.count(id.get<std::string>()) || cleared.count(id.get<std::string>())) continue;
    try {
      co_await local_store::clear(pagesKey(base, id.get<std::string>()));
      cleared.insert(id.get<std::string>());
    } catch (const std::exception&) {
    }
  }
  // The set of a gathering stopped before its record was stored.
  const std::string next = pagesId(base, record);
  if (!named.count(next)) {
    try {
      if (co_await local_store::read(pagesKey(base, next))) co_await local_store::clear(pagesKey(base, next));
    } catch (const std::exception&) {
    }
  }
  co_return record;
}

QCoro::Task<void> withPages(BusinessApi api, Json* record, std::string kind) {
  static const std::string prefix = "finance_list|";
  if (!record->is_object() || !member(*record, "cache").is_object()) co_return;
  Json& cache = (*record)["cache"];
  // The stubs to fill, by set.
  std::map<std::string, std::vector<std::string>> wanted;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (!isStub(it.value())) continue;
    if (!kind.empty()) {
      const Json query = startsWith(it.key(), prefix) ? Json::parse(it.key().substr(prefix.size()), nullptr, false)
                                                      : Json(nullptr);
      if (member(query, "kind") != Json(kind)) continue;
    }
    const Json& id = it.value()[kPagesMember];
    wanted[id.is_string() ? id.get<std::string>() : std::string()].push_back(it.key());
  }
  const std::string base = OfflineOperations::key(api);
  for (auto& [id, keys] : wanted) {
    Json pages;
    if (!id.empty()) {
      std::optional<std::string> text = co_await local_store::read(pagesKey(base, id));
      if (text && text->size() < 256 * 1024) {
        pages = parsePages(std::move(*text));
      } else if (text) {
        pages = co_await QtConcurrent::run(parsePages, std::move(*text));
      }
    }
    for (const std::string& key : keys) {
      auto page = pages.is_object() ? pages.find(key) : pages.end();
      if (!pages.is_object() || page == pages.end() || !page->is_object()) {
        cache.erase(key);
        continue;
      }
      Json& entry = cache[key];
      Json meta = std::move(entry);
      entry = std::move(*page);
      for (auto& [name, value] : meta.items()) entry[name] = std::move(value);
    }
  }
}

DetachedPages detachPages(Json& record, const std::set<std::string>& cleared) {
  DetachedPages out;
  if (!record.is_object()) return out;
  std::set<std::string> named;
  auto cache = record.find("cache");
  if (cache != record.end() && cache->is_object()) {
    for (auto& entry : *cache) {
      if (!entry.is_object() || !entry.contains(kPagesMember)) continue;
      if (entry[kPagesMember].is_string()) named.insert(entry[kPagesMember].get<std::string>());
      if (isStub(entry)) continue;
      Json stub = Json::object();
      for (auto it = entry.begin(); it != entry.end(); ++it)
        if (startsWith(it.key(), "_journal_")) stub[it.key()] = std::move(it.value());
      entry = std::move(stub);
    }
  }
  auto sets = record.find("page_sets");
  if (sets == record.end()) {
    if (named.empty()) return out;
    sets = record.emplace("page_sets", Json::array()).first;
  }
  Json kept = Json::array();
  std::set<std::string> listed;
  if (sets->is_array()) {
    for (const Json& id : *sets) {
      if (!id.is_string() || !listed.insert(id.get<std::string>()).second) continue;
      const std::string& text = id.get<std::string>();
      if (named.count(text)) {
        kept.push_back(id);
        continue;
      }
      out.clear.push_back(text);
      if (cleared.count(text)) {
        out.left.push_back(text);
      } else {
        // Still listed when the record is stored, so that a program stopped
        // before the clear finds the set again.
        kept.push_back(id);
      }
    }
  }
  for (const std::string& id : named)
    if (!listed.count(id)) kept.push_back(id);
  *sets = std::move(kept);
  return out;
}

QCoro::Task<Json> gatherFinance(BusinessApi api, Json request, business_api::Remote remote) {
  auto got = std::make_shared<Gathered>();
  got->params = request.is_object() ? std::move(request) : Json::object();
  const double most = numberOf(got->params, kGatherRows);
  got->params.erase(kGatherRows);
  got->ceiling = std::isfinite(most) && most > 0 ? static_cast<long long>(most) : 0;
  const double start = numberOf(got->params, "offset");
  got->offset = std::isfinite(start) && start > 0 ? static_cast<long long>(start) : 0;
  got->replays = replays();
  got->at = OfflineOperations::now();

  // The pages are downloaded without the journal lock, so that a sale or a
  // payment journaled meanwhile is answered at once.
  ConnectionState* state = api.connection();
  if (!state || state->value() != -1) {
    for (;;) {
      Json asked = got->params;
      asked["offset"] = got->offset;
      Json fresh;
      try {
        fresh = co_await remote(asked);
      } catch (const ApiFailure& failure) {
        if (failure.status != 0) throw;
        got->unanswered = true;
        break;
      }
      if (!fresh.is_object()) fresh = Json::object();
      const long long count = rowCount(fresh);
      const bool more = isTrue(fresh, "more");
      got->pages.push_back({std::move(asked), std::move(fresh)});
      got->gathered += count;
      // The next page is asked at the service's own offset.
      if (!more || count == 0 || got->gathered > got->ceiling) {
        got->finished = true;
        break;
      }
      got->offset += count;
    }
  }
  auto body = [api, got]() { return keepGathered(api, got); };
  auto task = OfflineOperations::locked(api, std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<Json> answerFinance(BusinessApi api, std::string action, std::shared_ptr<OfflineRoad> road) {
  if (action == "finance_save") co_return co_await save(std::move(api), std::move(road));
  co_return co_await list(std::move(api), std::move(road));
}

}  // namespace offline_operations
