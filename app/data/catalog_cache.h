#pragma once
// The catalogue record of one account and company, the namespace key that
// names them in every local key, the image warm-up and the catalogue search.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoroTask>

#include "embedding/json.h"

class BusinessApi;

// A document of the wrong shape (stored or received). Its message is French
// and callers show it as it is.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CatalogCache {
 public:
  // The account identity, "|" and the company id.
  static std::string key(const BusinessApi& api);

  // The stored record, or nothing (signed out, nothing stored, wrong version,
  // no product list). Text that is not a JSON object throws FormatError.
  // The caller's own copy of readShared's record (made on a worker thread
  // when the catalogue is large).
  static QCoro::Task<std::optional<Json>> read(BusinessApi api);
  // The same record shared, for readers that only read it. The decoded
  // record of each namespace key is kept in memory while the stored text is
  // the one it came from: each call reads the stored text and compares its
  // size and hash (another program may have written it); a decode, when one
  // is needed, runs on a worker thread and the task resumes on the caller's.
  // A null pointer where read() gives nothing.
  static QCoro::Task<std::shared_ptr<const Json>> readShared(BusinessApi api);
  // Stores the record with "version" 1 and starts the image warm-up without
  // waiting for it. Nothing happens while signed out. The record becomes the
  // kept decoded copy of its text (nothing is decoded again).
  static QCoro::Task<void> write(BusinessApi api, Json record);
  // A record in its stored form, read in place, so that a caller who keeps
  // the record (a catalogue may hold a hundred thousand products) need not
  // copy it: the text that write() stores and the warm-up's list.
  struct Prepared {
    std::string text;
    Json products;  // the "id" and "revision" of each product
    // The record as its text decodes, when the writer has it: kept by write()
    // as the decoded copy. Without it the next read decodes the text.
    std::shared_ptr<const Json> decoded;
  };
  static Prepared prepare(const Json& record);
  // The same text, made with the texts of the products unchanged since the
  // last record prepared for the namespace key (a synchronisation changes a
  // few products of many): only the others are serialised again.
  static Prepared prepare(const Json& record, const std::string& key);
  static QCoro::Task<void> write(BusinessApi api, Prepared prepared);
  static QCoro::Task<void> clear(BusinessApi api);

  // Names one stored record for catalog_cache::searchCatalog's kept fold:
  // the namespace key, the count of this process's writes of it, "saved_at"
  // (whose minutes two downloads can share), the service's
  // "catalog_revision" and the number of products. Taken when the record is
  // read; a write or clear of the key drops the folds kept for it.
  static std::string revision(const BusinessApi& api, const Json& record);

  // Asks the gateway for the images of every product, three at a time; one
  // run per namespace key. The task ends when the run ends (or at once when
  // one is already running for the key).
  static QCoro::Task<void> prefetchImages(BusinessApi api, Json products);
  // Namespace keys whose warm-up is running.
  static std::set<std::string>& imageSyncs();

 private:
  // Writes and clears of each namespace key in this process.
  static std::map<std::string, std::uint64_t>& writes();
};

namespace catalog_cache {

// Lower case, trimmed, accents folded: the form in which texts are compared.
std::string searchKey(const std::string& text);
// The products whose name, code and category hold every typed word, in order
// (copies: a screen that searches one catalogue often keeps a CatalogSearch).
Json searchCatalog(const Json& products, const std::string& text);
// The same search over the products of the record named by revision
// (CatalogCache::revision): the folded texts are made at the first call for
// that record and kept, so a later call costs the scan and the copies of the
// matches. A list of another length than the kept one is folded again.
Json searchCatalog(const Json& products, const std::string& text, const std::string& revision);
// Forgets the folds kept for the records of one namespace key.
void forgetSearches(const std::string& namespaceKey);

// The folded name, code and category of every product of one catalogue, made
// once, so that filtering it at every keystroke costs a scan of those texts
// and no copy of a product.
class CatalogSearch {
 public:
  CatalogSearch() = default;
  explicit CatalogSearch(const Json& products);

  // The positions in the catalogue of the products that hold every word of
  // the text, in order; every position when the text has no word.
  std::vector<std::size_t> find(const std::string& text) const;
  std::size_t size() const { return ends_.size(); }

 private:
  std::string folded_;             // each product's text, then a line break
  std::vector<std::size_t> ends_;  // where each product's text ends
};

// The search words of a typed text (its search form split at white space).
std::vector<std::string> searchWords(const std::string& text);
// Text form of a value inside a record: a text as it is, a missing or null
// value as empty, anything else as its JSON text.
std::string textOf(const Json& value);
// A decoded catalogue record as its readers take it: a text that did not
// decode is an error ("Catalogue local illisible."), another version or no
// product list is no catalogue.
std::optional<Json> checkedRecord(Json record);

}  // namespace catalog_cache
