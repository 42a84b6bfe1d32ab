#include "app/data/catalog_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "app/core/local_store.h"
#include "app/data/business_api.h"
#include "app/data/off_thread.h"
#include "app/data/search_fold.h"
#include "app/data/store_keys.h"
#include "app/data/store_record.h"

namespace catalog_cache {

std::string searchKey(const std::string& text) { return search_fold::searchKey(text); }

std::vector<std::string> searchWords(const std::string& text) { return search_fold::words(text); }

std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  // Ids are integers as a rule: their text without a serializer per call.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Appends the folded text of one member of a product (nothing when missing).
void appendMember(std::string& out, const Json& product, const char* name, bool first = false) {
  if (!product.is_object()) return;
  auto it = product.find(name);
  if (it == product.end() || it->is_null()) return;
  if (it->is_string()) {
    const std::string_view text = it->get_ref<const std::string&>();
    search_fold::appendFolded(out, first ? search_fold::withoutByteOrderMark(text) : text);
  } else
    search_fold::appendFolded(out, textOf(*it));
}

}  // namespace

CatalogSearch::CatalogSearch(const Json& products) {
  if (!products.is_array()) return;
  ends_.reserve(products.size());
  for (const Json& product : products) {
    // Name, blank, code, blank, category: the words never hold a blank, so
    // none is found across two fields or two products.
    appendMember(folded_, product, "name", true);
    folded_ += ' ';
    appendMember(folded_, product, "code");
    folded_ += ' ';
    appendMember(folded_, product, "category");
    ends_.push_back(folded_.size());
    folded_ += '\n';
  }
}

std::vector<std::size_t> CatalogSearch::find(const std::string& text) const {
  std::vector<std::string> words = searchWords(text);
  std::vector<std::size_t> found;
  if (words.empty()) {
    found.resize(ends_.size());
    std::iota(found.begin(), found.end(), std::size_t{0});
    return found;
  }
  // One scan of the whole text for the longest word (as a rule the rarest);
  // the other words are looked for only in the products it lands in.
  std::iter_swap(words.begin(), std::max_element(words.begin(), words.end(), [](const auto& a, const auto& b) {
                   return a.size() < b.size();
                 }));
  const std::string& lead = words.front();
  const char* all = folded_.data();
  std::size_t from = 0, product = 0;
  while (product < ends_.size()) {
    const void* hit = ::memmem(all + from, folded_.size() - from, lead.data(), lead.size());
    if (!hit) break;
    const std::size_t at = static_cast<const char*>(hit) - all;
    product = static_cast<std::size_t>(std::upper_bound(ends_.begin() + product, ends_.end(), at) - ends_.begin());
    const std::size_t begin = product == 0 ? 0 : ends_[product - 1] + 1;
    const std::string_view haystack(all + begin, ends_[product] - begin);
    bool matches = true;
    for (std::size_t w = 1; w < words.size() && matches; ++w)
      matches = haystack.find(words[w]) != std::string_view::npos;
    if (matches) found.push_back(product);
    from = ends_[product] + 1;
    ++product;
  }
  return found;
}

namespace {

Json copiesOf(const Json& products, const std::vector<std::size_t>& found) {
  Json result = Json::array();
  result.get_ref<Json::array_t&>().reserve(found.size());
  for (std::size_t i : found) result.push_back(products[i]);
  return result;
}

// The folds kept by revision. A screen searches one catalogue at a time;
// two entries let a second company's screen search without refolding the
// first one's at every switch, and bound what a fold of a hundred thousand
// products holds (a few megabytes each).
struct KeptFold {
  std::string revision;
  std::shared_ptr<const CatalogSearch> search;
};
constexpr std::size_t kKeptFolds = 2;
std::mutex keptMutex;
std::vector<KeptFold>& keptFolds() {
  static std::vector<KeptFold> kept;
  return kept;
}

std::shared_ptr<const CatalogSearch> keptFold(const Json& products, const std::string& revision) {
  {
    std::lock_guard lock(keptMutex);
    auto& kept = keptFolds();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->revision != revision || it->search->size() != products.size()) continue;
      // The most recent first: the one dropped when full is the oldest.
      std::rotate(kept.begin(), it, it + 1);
      return kept.front().search;
    }
  }
  // Folded outside the lock: a fold of a large catalogue takes a while.
  auto made = std::make_shared<const CatalogSearch>(products);
  std::lock_guard lock(keptMutex);
  auto& kept = keptFolds();
  std::erase_if(kept, [&](const KeptFold& k) { return k.revision == revision; });
  kept.insert(kept.begin(), KeptFold{revision, made});
  if (kept.size() > kKeptFolds) kept.resize(kKeptFolds);
  return made;
}

}  // namespace

Json searchCatalog(const Json& products, const std::string& text) {
  if (!products.is_array()) return Json::array();
  return copiesOf(products, CatalogSearch(products).find(text));
}

Json searchCatalog(const Json& products, const std::string& text, const std::string& revision) {
  if (!products.is_array()) return Json::array();
  return copiesOf(products, keptFold(products, revision)->find(text));
}

namespace {

enum class Shape { Unreadable, None, Catalogue };

Shape shapeOf(const Json& record) {
  if (record.is_discarded() || !record.is_object()) return Shape::Unreadable;
  auto version = record.find("version");
  auto products = record.find("products");
  if (version == record.end() || !version->is_number() || *version != Json(1)) return Shape::None;
  if (products == record.end() || !products->is_array()) return Shape::None;
  return Shape::Catalogue;
}

}  // namespace

std::optional<Json> checkedRecord(Json record) {
  const Shape shape = shapeOf(record);
  if (shape == Shape::Unreadable) throw FormatError("Catalogue local illisible.");
  if (shape == Shape::None) return std::nullopt;
  return record;
}

void forgetSearches(const std::string& namespaceKey) {
  const std::string prefix = namespaceKey + '\n';
  std::lock_guard lock(keptMutex);
  std::erase_if(keptFolds(), [&](const KeptFold& k) { return k.revision.compare(0, prefix.size(), prefix) == 0; });
}

}  // namespace catalog_cache

std::string CatalogCache::key(const BusinessApi& api) { return store_keys::of(store_keys::kCatalog, api); }

std::string CatalogCache::revision(const BusinessApi& api, const Json& record) {
  // Line breaks part the pieces: the namespace key holds none.
  std::string out = key(api) + '\n';
  out += std::to_string(writes()[key(api)]);
  out += '\n';
  out += catalog_cache::textOf(store_record::member(record, "saved_at"));
  out += '\n';
  out += catalog_cache::textOf(store_record::member(store_record::member(record, "settings"), "catalog_revision"));
  out += '\n';
  const Json& products = store_record::member(record, "products");
  out += std::to_string(products.is_array() ? products.size() : 0);
  return out;
}

std::map<std::string, std::uint64_t>& CatalogCache::writes() {
  static std::map<std::string, std::uint64_t> counts;
  return counts;
}

std::set<std::string>& CatalogCache::imageSyncs() {
  static std::set<std::string> running;
  return running;
}

namespace {

using catalog_cache::Shape;

// Above this size a record is decoded, hashed or copied on a worker thread,
// so that a large catalogue never holds the screen.
constexpr std::size_t kWorkerBytes = 256 * 1024;
constexpr std::size_t kWorkerProducts = 1000;

// What names a stored text: its size and a 64-bit hash of its bytes.
struct TextStamp {
  std::size_t size = 0;
  std::size_t hash = 0;
  bool operator==(const TextStamp&) const = default;
};
static_assert(sizeof(std::size_t) >= 8, "a stamp needs a 64-bit hash");

TextStamp stampOf(std::string_view text) { return TextStamp{text.size(), std::hash<std::string_view>{}(text)}; }

// The decoded record of a namespace key and the stamp of the text it came
// from. Two are kept, the most recently used first: the company in use and
// the one before it (a record of a large catalogue holds tens of megabytes).
struct KeptRecord {
  std::string key;
  TextStamp stamp;
  std::shared_ptr<const Json> record;
};
constexpr std::size_t kKeptRecords = 2;
std::mutex keptRecordsMutex;
std::vector<KeptRecord>& keptRecords() {
  static std::vector<KeptRecord> kept;
  return kept;
}

std::shared_ptr<const Json> keptRecord(const std::string& key, const TextStamp& stamp) {
  std::lock_guard lock(keptRecordsMutex);
  auto& kept = keptRecords();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->key != key) continue;
    if (it->stamp != stamp) return nullptr;
    std::rotate(kept.begin(), it, it + 1);
    return kept.front().record;
  }
  return nullptr;
}

void forgetRecord(const std::string& key) {
  std::lock_guard lock(keptRecordsMutex);
  std::erase_if(keptRecords(), [&](const KeptRecord& k) { return k.key == key; });
}

void keepRecord(const std::string& key, TextStamp stamp, std::shared_ptr<const Json> record) {
  forgetRecord(key);
  if (!record) return;
  std::lock_guard lock(keptRecordsMutex);
  auto& kept = keptRecords();
  kept.insert(kept.begin(), KeptRecord{key, stamp, std::move(record)});
  if (kept.size() > kKeptRecords) kept.resize(kKeptRecords);
}

struct Decoded {
  std::shared_ptr<const Json> record;  // set for a catalogue
  Shape shape = Shape::Unreadable;
};

Decoded decode(const std::string& text) {
  auto record = std::make_shared<Json>(Json::parse(text, nullptr, false));
  const Shape shape = catalog_cache::shapeOf(*record);
  if (shape != Shape::Catalogue) record.reset();
  return Decoded{std::move(record), shape};
}

// True for text that is UTF-8 as the JSON text of a dump keeps it.
bool isUtf8(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  while (at < end) {
    const unsigned char lead = *at++;
    if (lead < 0x80) continue;
    int follow = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the first follower
    if (lead >= 0xC2 && lead <= 0xDF) follow = 1;
    else if (lead == 0xE0) follow = 2, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) follow = 2;
    else if (lead == 0xED) follow = 2, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) follow = 2;
    else if (lead == 0xF0) follow = 3, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) follow = 3;
    else if (lead == 0xF4) follow = 3, high = 0x8F;
    else return false;
    if (end - at < follow) return false;
    if (*at < low || *at > high) return false;
    for (int i = 1; i < follow; ++i)
      if (at[i] < 0x80 || at[i] > 0xBF) return false;
    at += follow;
  }
  return true;
}

// Turns the value into what a decode of its dump gives (a non-negative
// integer comes back unsigned); false when the dump would not give it back.
bool asDecoded(Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!isUtf8(it.key()) || !asDecoded(it.value())) return false;
      }
      return true;
    case Json::value_t::array:
      for (Json& item : value)
        if (!asDecoded(item)) return false;
      return true;
    case Json::value_t::string:
      return isUtf8(value.get_ref<const std::string&>());
    case Json::value_t::number_integer: {
      const std::int64_t number = value.get<std::int64_t>();
      if (number >= 0) value = static_cast<std::uint64_t>(number);
      return true;
    }
    case Json::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_unsigned:
      return true;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return false;
  }
  return false;
}

}  // namespace

QCoro::Task<std::shared_ptr<const Json>> CatalogCache::readShared(BusinessApi api) {
  if (api.identity().empty()) co_return std::shared_ptr<const Json>();
  const std::string name = key(api);
  const std::uint64_t writesAtRead = writes()[name];
  std::optional<std::string> text = co_await local_store::read(name);
  if (!text) {
    forgetRecord(name);
    co_return std::shared_ptr<const Json>();
  }
  const bool large = text->size() >= kWorkerBytes;
  // Shared with the worker, which then owns what it reads.
  auto stored = std::make_shared<const std::string>(std::move(*text));
  auto stamping = off_thread::run(large, [stored] { return stampOf(*stored); });
  const TextStamp stamp = co_await stamping;
  if (std::shared_ptr<const Json> kept = keptRecord(name, stamp)) co_return kept;
  auto decoding = off_thread::run(large, [stored] { return decode(*stored); });
  const Decoded decoded = co_await decoding;
  // A write or clear of the key by this process meanwhile stored another
  // text, and may have kept its own record: this one is not kept then.
  if (writes()[name] == writesAtRead) keepRecord(name, stamp, decoded.record);
  if (decoded.shape == Shape::Unreadable) throw FormatError("Catalogue local illisible.");
  co_return decoded.record;
}

QCoro::Task<std::optional<Json>> CatalogCache::read(BusinessApi api) {
  std::shared_ptr<const Json> shared = co_await readShared(std::move(api));
  if (!shared) co_return std::nullopt;
  const bool large = store_record::member(*shared, "products").size() >= kWorkerProducts;
  auto copying = off_thread::run(large, [shared] { return std::make_shared<Json>(*shared); });
  std::shared_ptr<Json> copy = co_await copying;
  co_return std::move(*copy);
}

namespace {

std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A 64-bit hash of a product's content, member order, types and numbers'
// bits included: two products of the same id with the same hash have, short
// of a collision of such a hash, the same text. Made quicker than the text
// itself (no escaping, no number formatting, nothing allocated).
struct Fingerprint {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  void mix(std::uint64_t x) {
    h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
  }
  void bytes(std::string_view text) {
    mix(text.size());
    mix(std::hash<std::string_view>{}(text));
  }
  void add(const Json& value) {
    mix(static_cast<std::uint64_t>(value.type()));
    switch (value.type()) {
      case Json::value_t::object:
        mix(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
          bytes(it.key());
          add(it.value());
        }
        break;
      case Json::value_t::array:
        mix(value.size());
        for (const Json& item : value) add(item);
        break;
      case Json::value_t::string:
        bytes(value.get_ref<const std::string&>());
        break;
      case Json::value_t::boolean:
        mix(value.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
        mix(static_cast<std::uint64_t>(value.get<std::int64_t>()));
        break;
      case Json::value_t::number_unsigned:
        mix(value.get<std::uint64_t>());
        break;
      case Json::value_t::number_float: {
        const double real = value.get<double>();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &real, sizeof bits);
        mix(bits);
        break;
      }
      case Json::value_t::binary: {
        const auto& data = value.get_binary();
        bytes(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        mix(data.has_subtype() ? data.subtype() + 1 : 0);
        break;
      }
      case Json::value_t::null:
      case Json::value_t::discarded:
        break;
    }
  }
};

// The text of each product of the last record prepared for a namespace key,
// in that record's order and checked against the product's fingerprint, so
// that the next record made for the key (the next synchronisation, where
// most products are as they were and where they were) dumps only the
// products that changed. Kept for one key: the company in use.
struct ProductTexts {
  struct Entry {
    std::string id;
    std::uint64_t fingerprint = 0;
    std::size_t begin = 0, end = 0;  // within texts
  };
  std::string key;
  std::string texts;  // the product list's text
  std::vector<Entry> entries;
};
std::mutex productTextsMutex;
ProductTexts& productTexts() {
  static ProductTexts kept;
  return kept;
}

// Appends the text of a product list, each product's text taken from the
// kept ones when its fingerprint matches; the kept texts become this list's.
void appendListText(std::string& out, const Json& list, const std::string& key) {
  std::lock_guard lock(productTextsMutex);
  ProductTexts& kept = productTexts();
  if (kept.key != key) kept = ProductTexts{key, {}, {}};
  ProductTexts next{key, {}, {}};
  next.entries.reserve(list.size());
  next.texts.reserve(kept.texts.size() + kept.texts.size() / 16 + 2);
  next.texts += '[';
  // Products are looked for where the last list had them, shifted by what
  // was added or removed before them; by id only when that misses.
  std::unordered_map<std::string_view, std::size_t> byId;
  std::ptrdiff_t shift = 0;
  const auto find = [&](std::size_t at, const std::string& id) -> const ProductTexts::Entry* {
    const std::ptrdiff_t guess = static_cast<std::ptrdiff_t>(at) + shift;
    if (guess >= 0 && guess < static_cast<std::ptrdiff_t>(kept.entries.size()) && kept.entries[guess].id == id)
      return &kept.entries[guess];
    if (byId.empty() && !kept.entries.empty()) {
      byId.reserve(kept.entries.size());
      for (std::size_t i = 0; i < kept.entries.size(); ++i) byId.try_emplace(kept.entries[i].id, i);
    }
    auto found = byId.find(id);
    if (found == byId.end()) return nullptr;
    shift = static_cast<std::ptrdiff_t>(found->second) - static_cast<std::ptrdiff_t>(at);
    return &kept.entries[found->second];
  };
  std::size_t at = 0;
  for (const Json& product : list) {
    if (next.texts.size() > 1) next.texts += ',';
    const std::size_t begin = next.texts.size();
    if (!product.is_object()) {
      next.texts += dumped(product);
      ++at;
      continue;
    }
    Fingerprint fingerprint;
    fingerprint.add(product);
    std::string id = catalog_cache::textOf(store_record::member(product, "id"));
    const ProductTexts::Entry* before = find(at, id);
    if (before && before->fingerprint == fingerprint.h) {
      next.texts.append(kept.texts, before->begin, before->end - before->begin);
    } else {
      next.texts += dumped(product);
    }
    next.entries.push_back(ProductTexts::Entry{std::move(id), fingerprint.h, begin, next.texts.size()});
    ++at;
  }
  next.texts += ']';
  byId.clear();
  kept = std::move(next);
  out += kept.texts;
}

void forgetProductTexts(const std::string& key) {
  std::lock_guard lock(productTextsMutex);
  if (productTexts().key == key) productTexts() = ProductTexts{};
}

CatalogCache::Prepared makePrepared(const Json& record, const std::string* key) {
  // The text of the record with "version" 1 set (in its place when the
  // record has one, else last), as dumping such a copy would give it.
  CatalogCache::Prepared prepared;
  std::string& text = prepared.text;
  text = "{";
  bool versioned = false;
  if (record.is_object()) {
    for (auto it = record.begin(); it != record.end(); ++it) {
      if (text.size() > 1) text += ',';
      text += dumped(Json(it.key()));
      text += ':';
      if (it.key() == "version") {
        text += dumped(Json(1));
        versioned = true;
      } else if (key && it.key() == "products" && it.value().is_array()) {
        appendListText(text, it.value(), *key);
      } else {
        text += dumped(it.value());
      }
    }
  }
  if (!versioned) {
    if (text.size() > 1) text += ',';
    text += "\"version\":" + dumped(Json(1));
  }
  text += '}';
  // The warm-up only reads each product's id and revision, and may run for
  // hours: it keeps those, not a copy of the whole catalogue.
  prepared.products = Json::array();
  const Json* list = nullptr;
  if (record.is_object()) {
    if (auto found = record.find("products"); found != record.end() && found->is_array()) list = &*found;
  }
  if (list) {
    prepared.products.get_ref<Json::array_t&>().reserve(list->size());
    for (const Json& product : *list) {
      Json brief = Json::object();
      if (product.is_object()) {
        if (auto id = product.find("id"); id != product.end()) brief["id"] = *id;
        if (auto revision = product.find("revision"); revision != product.end()) brief["revision"] = *revision;
      }
      prepared.products.push_back(std::move(brief));
    }
  }
  return prepared;
}

}  // namespace

CatalogCache::Prepared CatalogCache::prepare(const Json& record) { return makePrepared(record, nullptr); }

CatalogCache::Prepared CatalogCache::prepare(const Json& record, const std::string& key) {
  return makePrepared(record, &key);
}

QCoro::Task<void> CatalogCache::write(BusinessApi api, Json record) {
  if (api.identity().empty()) co_return;
  Prepared prepared = prepare(record, key(api));
  // The record itself, with the version its text has, is what the text
  // decodes to: it becomes the kept copy unless its text would not give it
  // back exactly.
  const bool large = prepared.text.size() >= kWorkerBytes;
  auto given = std::make_shared<Json>(std::move(record));
  auto keeping = off_thread::run(large, [given]() -> std::shared_ptr<const Json> {
    if (!given->is_object()) return nullptr;
    (*given)["version"] = 1;
    if (!asDecoded(*given) || catalog_cache::shapeOf(*given) != Shape::Catalogue) return nullptr;
    return given;
  });
  prepared.decoded = co_await keeping;
  given.reset();
  co_await write(std::move(api), std::move(prepared));
}

QCoro::Task<void> CatalogCache::write(BusinessApi api, Prepared prepared) {
  if (api.identity().empty()) co_return;
  const std::string name = key(api);
  TextStamp stamp;
  if (prepared.decoded) {
    const std::string* text = &prepared.text;
    auto stamping = off_thread::run(text->size() >= kWorkerBytes, [text] { return stampOf(*text); });
    stamp = co_await stamping;
  }
  // Dropped first: while the write is under way the store may hold either text.
  forgetRecord(name);
  co_await local_store::write(name, std::move(prepared.text));
  ++writes()[name];
  keepRecord(name, stamp, std::move(prepared.decoded));
  catalog_cache::forgetSearches(name);
  // Not awaited: the warm-up runs on behind the caller.
  prefetchImages(api, std::move(prepared.products));
}

QCoro::Task<void> CatalogCache::clear(BusinessApi api) {
  if (api.identity().empty()) co_return;
  forgetRecord(key(api));
  co_await local_store::clear(key(api));
  ++writes()[key(api)];
  catalog_cache::forgetSearches(key(api));
  forgetProductTexts(key(api));
}

namespace {

struct WarmUp {
  Json products;
  std::size_t next = 0;
};

QCoro::Task<void> warmUpWorker(BusinessApi api, std::shared_ptr<WarmUp> run, std::string runKey) {
  // The counter is read and advanced without an await in between, so each
  // product is taken by exactly one worker.
  while (run->next < run->products.size()) {
    // Signed out or signed in elsewhere: the images are no longer this run's.
    // Going on would send a refused request per product on a closed session,
    // each one an incident in the log that the sign-out just emptied.
    if (CatalogCache::key(api) != runKey) break;
    const Json product = run->products[run->next++];
    Json params = Json::object();
    params["product_id"] = product.is_object() ? product.value("id", Json()) : Json();
    params["revision"] = product.is_object() ? product.value("revision", Json()) : Json();
    bool failed = false;
    try {
      co_await api.call("sale_product_images", std::move(params));
    } catch (...) {
      failed = true;
    }
    // A lost network ends the warm-up quickly instead of failing product by product.
    if (failed && api.connection() && api.connection()->value() == -1) break;
  }
}

struct SyncEntry {
  std::string key;
  ~SyncEntry() { CatalogCache::imageSyncs().erase(key); }
};

}  // namespace

QCoro::Task<void> CatalogCache::prefetchImages(BusinessApi api, Json products) {
  const std::string syncKey = key(api);
  if (imageSyncs().count(syncKey)) co_return;
  imageSyncs().insert(syncKey);
  SyncEntry entry{syncKey};  // leaves the set however the run ends
  auto run = std::make_shared<WarmUp>();
  run->products = products.is_array() ? std::move(products) : Json::array();
  QCoro::Task<void> workers[] = {warmUpWorker(api, run, syncKey), warmUpWorker(api, run, syncKey),
                                 warmUpWorker(api, run, syncKey)};
  for (auto& worker : workers) co_await std::move(worker);
}
