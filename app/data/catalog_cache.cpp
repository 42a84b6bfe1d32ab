#include "app/data/catalog_cache.h"

#include <QRegularExpression>
#include <QString>

#include "app/core/local_store.h"
#include "app/data/business_api.h"

namespace catalog_cache {

std::string searchKey(const std::string& text) {
  QString s = QString::fromStdString(text).toLower().trimmed();
  // Precomposed letters first, in this order, then any combining mark left.
  static const std::pair<const char16_t*, const char16_t*> folds[] = {
      {u"à", u"a"}, {u"â", u"a"}, {u"ä", u"a"}, {u"á", u"a"}, {u"ã", u"a"}, {u"å", u"a"}, {u"ç", u"c"},
      {u"é", u"e"}, {u"è", u"e"}, {u"ê", u"e"}, {u"ë", u"e"}, {u"î", u"i"}, {u"ï", u"i"}, {u"í", u"i"},
      {u"ì", u"i"}, {u"ô", u"o"}, {u"ö", u"o"}, {u"ó", u"o"}, {u"ò", u"o"}, {u"õ", u"o"}, {u"ù", u"u"},
      {u"û", u"u"}, {u"ü", u"u"}, {u"ú", u"u"}, {u"ÿ", u"y"}, {u"œ", u"oe"}, {u"æ", u"ae"},
  };
  for (const auto& [from, to] : folds) s.replace(QString::fromUtf16(from), QString::fromUtf16(to));
  QString out;
  out.reserve(s.size());
  for (QChar c : s) {
    if (c.unicode() >= 0x0300 && c.unicode() <= 0x036F) continue;
    out.append(c);
  }
  return out.toStdString();
}

std::vector<std::string> searchWords(const std::string& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  std::vector<std::string> words;
  for (const QString& word : QString::fromStdString(searchKey(text)).split(blanks, Qt::SkipEmptyParts))
    words.push_back(word.toStdString());
  return words;
}

std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {
std::string member(const Json& record, const char* name) {
  if (!record.is_object()) return {};
  auto it = record.find(name);
  return it == record.end() ? std::string() : textOf(*it);
}
}  // namespace

Json searchCatalog(const Json& products, const std::string& text) {
  Json result = Json::array();
  if (!products.is_array()) return result;
  const std::vector<std::string> words = searchWords(text);
  for (const Json& product : products) {
    bool matches = true;
    if (!words.empty()) {
      const std::string haystack =
          searchKey(member(product, "name") + " " + member(product, "code") + " " + member(product, "category"));
      for (const std::string& word : words) {
        if (haystack.find(word) == std::string::npos) {
          matches = false;
          break;
        }
      }
    }
    if (matches) result.push_back(product);
  }
  return result;
}

}  // namespace catalog_cache

std::string CatalogCache::key(const BusinessApi& api) { return api.identity() + "|" + api.company().id; }

std::set<std::string>& CatalogCache::imageSyncs() {
  static std::set<std::string> running;
  return running;
}

QCoro::Task<std::optional<Json>> CatalogCache::read(BusinessApi api) {
  if (api.identity().empty()) co_return std::nullopt;
  std::optional<std::string> text = co_await local_store::read(key(api));
  if (!text) co_return std::nullopt;
  Json record = Json::parse(*text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) throw FormatError("Catalogue local illisible.");
  auto version = record.find("version");
  auto products = record.find("products");
  if (version == record.end() || !version->is_number() || *version != Json(1)) co_return std::nullopt;
  if (products == record.end() || !products->is_array()) co_return std::nullopt;
  co_return record;
}

QCoro::Task<void> CatalogCache::write(BusinessApi api, Json record) {
  if (api.identity().empty()) co_return;
  // Moved, not copied: a catalogue may hold a hundred thousand products.
  Json stored = record.is_object() ? std::move(record) : Json::object();
  stored["version"] = 1;
  std::string text = stored.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The warm-up only reads each product's id and revision, and may run for
  // hours: it keeps those, not a copy of the whole catalogue.
  Json products = Json::array();
  if (auto list = stored.find("products"); list != stored.end() && list->is_array()) {
    products.get_ref<Json::array_t&>().reserve(list->size());
    for (const Json& product : *list) {
      Json brief = Json::object();
      if (product.is_object()) {
        if (auto id = product.find("id"); id != product.end()) brief["id"] = *id;
        if (auto revision = product.find("revision"); revision != product.end()) brief["revision"] = *revision;
      }
      products.push_back(std::move(brief));
    }
  }
  stored = Json();
  co_await local_store::write(key(api), std::move(text));
  // Not awaited: the warm-up runs on behind the caller.
  prefetchImages(api, std::move(products));
}

QCoro::Task<void> CatalogCache::clear(BusinessApi api) {
  if (api.identity().empty()) co_return;
  co_await local_store::clear(key(api));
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
