/*
 * Keeps the state of a goods receipt editor: the product catalogue and its search index, the paged
 * list of receipts, and one open document with its header texts and lines. Edits change these
 * fields and emit changed(); save() checks the lines, body() turns them into a request, and
 * mutate() writes that request with its key to a file before sending it. A request left without a
 * final answer stays in journal, sets pending, locks the document and is resent as it was by the
 * next save(). The coroutines hold a QPointer to the object and test it after a wait, because the
 * object can be destroyed while they are suspended.
 */
#include "app/stock/windows_stock_receipts_state.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QPointer>

#include "app/core/app_clock.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/search_fold.h"
#include "app/stock/windows_stock_receipts_journal.h"

namespace {

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// A value that is no object and a key that is absent both give null, so callers can look up
// without testing first. The result is a copy: a caller that needs a pointer into it must keep
// that copy in a local variable.
Json member(const Json& map, const char* key) {
  if (!map.is_object()) return Json();
  auto found = map.find(key);
  return found == map.end() ? Json() : *found;
}

QString failureText(const std::exception& e) {
  const QString text = QString::fromUtf8(e.what());
  return text.isEmpty() ? QStringLiteral("Erreur inconnue.") : text;
}

// Tells a refusal that repeating would not change from one that may pass later. 404 gives true;
// 408 (timeout), 429 (too many requests), 503 and any status outside 400 to 499 give false.
// mutate() drops its journal entry on true and keeps it on false.
bool definitive(const ApiFailure& failure) {
  const auto status = failure.status;
  return status >= 400 && status <= 499 && status != 408 && status != 429;
}

}  // namespace

// Joins the products into one string, where ends_[i] is the offset of the line break that closes
// product i. If the first product folds to "ab", code "1" and no category, its text is "ab 1 ", so
// ends_[0] is 5 and the next product begins at 6. An item that is no object still gets an empty
// entry, which keeps positions equal to those in the catalogue.
ReceiptProductIndex::ReceiptProductIndex(const Json& products) {
  if (!products.is_array()) return;
  ends_.reserve(products.size());
  auto append = [this](const Json& product, const char* key) {
    auto it = product.find(key);
    if (it == product.end() || it->is_null()) return;
    if (it->is_string()) search_fold::appendFolded(folded_, it->get_ref<const std::string&>());
    else search_fold::appendFolded(folded_, catalog_cache::textOf(*it));
  };
  for (const Json& product : products) {
    // Name, code and category apart: a word never holds a blank, so none is
    // found across two fields or two products.
    if (product.is_object()) {
      append(product, "name");
      folded_ += ' ';
      append(product, "code");
      folded_ += ' ';
      append(product, "category");
    }
    ends_.push_back(folded_.size());
    folded_ += '\n';
  }
}

void ReceiptProductIndex::scan(const std::string& text, const std::function<bool(std::size_t)>& accept) const {
  const std::vector<std::string> words = search_fold::words(text);
  if (words.empty() || ends_.empty()) return;
  // The words leapfrog one another: each is looked for from the product the
  // last one was found in, and a product matches once every word in turn
  // lands on it. A rare word carries the scan over the products that lack
  // it, whichever word it is ("produit 9999" does not try each product
  // holding "produit").
  const std::string_view all(folded_);
  // target is the product under test, agreed the number of words in a row found in it, and w the
  // word to look for next. Say A is in products 0, 1 and 5, and B only in 5: A lands on 0, B jumps
  // to 5 and resets the count to one, then A searched from 5 lands there too, so agreed reaches 2
  // and product 5 is offered.
  std::size_t target = 0, agreed = 0, w = 0;
  while (target < ends_.size()) {
    const std::size_t begin = target == 0 ? 0 : ends_[target - 1] + 1;
    const std::size_t at = all.find(words[w], begin);
    // A word absent from here to the end rules out all the remaining products, since a match needs
    // every word.
    if (at == std::string_view::npos) return;
    // The product holding an offset is the first whose end lies beyond it. With ends 5 and 11,
    // offset 7 gives product 1. The search starts at target because the text before it was
    // skipped.
    const auto product = static_cast<std::size_t>(
        std::upper_bound(ends_.begin() + static_cast<std::ptrdiff_t>(target), ends_.end(), at) - ends_.begin());
    if (product >= ends_.size()) return;
    if (product != target) {
      target = product;
      agreed = 0;
    }
    // The words are tried in rotation, so as many hits in a row on one product as there are words
    // means that each word was found in it once. A single word matches at its first hit.
    if (++agreed == words.size()) {
      if (!accept(target)) return;
      ++target;
      agreed = 0;
    }
    w = (w + 1) % words.size();
  }
}

const std::vector<const char*>& StockReceiptsState::headerKeys() {
  static const std::vector<const char*> keys = {"fournisseur", "lot", "order", "location", "date", "comment"};
  return keys;
}

// The catalogue handed in is kept as opener_, the fallback for when the service returns no
// products or loading fails. Anything but an array becomes an empty array, so later loops can rely
// on the type.
StockReceiptsState::StockReceiptsState(BusinessApi api, std::optional<Json> product, QString currency,
                                       Json catalogue, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      product_(std::move(product)),
      currency_(std::move(currency)),
      opener_(catalogue.is_array() ? std::move(catalogue) : Json::array()) {
  headers[4] = today();
}

QString StockReceiptsState::today() { return app_clock::nowLocal().date().toString(Qt::ISODate); }

// Status 0 keeps the document editable, as validated() looks for 1.
Json StockReceiptsState::newDocument() {
  Json document = Json::object();
  document["date"] = today().toStdString();
  document["status"] = 0;
  document["lines"] = Json::array();
  return document;
}

bool StockReceiptsState::validated() const { return business_api::number(member(document, "status")) == 1; }

double StockReceiptsState::recordId() const { return business_api::number(member(document, "record_id")); }

QString StockReceiptsState::pendingFile() const {
  return windows_stock_receipts::pendingPath(CatalogCache::key(api_));
}

std::optional<Json> StockReceiptsState::readPending() const {
  return windows_stock_receipts::readPendingFile(pendingFile());
}

void StockReceiptsState::writePending(const Json& entry) const {
  windows_stock_receipts::writePendingFile(pendingFile(), entry);
}

// Runs the start-up in a fixed order: the kept request, the catalogue, the list of receipts, then
// the product the window was opened for. The kept request is read before any call, so it is shown
// and locks the document even when the service can't be reached.
QCoro::Task<void> StockReceiptsState::initialize() {
  QPointer<StockReceiptsState> self(this);
  const BusinessApi api = api_;
  headers[4] = today();
  loading = true;
  emit changed();
  std::optional<QString> failure;
  try {
    if (std::optional<Json> entry = readPending()) {
      journal = std::move(*entry);
      pending = true;
      message = QString::fromUtf8(kPendingNotice);
      emit changed();
    }
    Json gathered = Json::array();
    while (true) {
      Json params = Json::object();
      // The offset is the number of products gathered so far: 0, then 250 after a full first page.
      // An empty page ends the loop even if the reply claims there are more, which would otherwise
      // repeat the same request forever.
      params["offset"] = gathered.size();
      params["limit"] = 250;
      Json reply = co_await api.call("stock_list", std::move(params));
      if (!self) co_return;
      Json products = member(reply, "products");
      if (!products.is_array() || products.empty()) break;
      for (Json& p : products) gathered.push_back(std::move(p));
      if (member(reply, "more") != Json(true)) break;
    }
    catalogue = gathered.empty() ? opener_ : std::move(gathered);
    // The index answers with positions in catalogue, so it has to be rebuilt whenever catalogue is
    // replaced.
    search_ = ReceiptProductIndex(catalogue);
    co_await loadList(false);
    if (!self) co_return;
    if (product_ && !pending && !closed_) add(*product_);
  } catch (const std::exception& e) {
    failure = failureText(e);
  }
  if (!self) co_return;
  // Reached when either the product pages or the list of receipts fail. Catalogue and index go
  // back to the opener together, so product search keeps working on it.
  if (failure) {
    message = *failure;
    catalogue = opener_;
    search_ = ReceiptProductIndex(catalogue);
  }
  loading = false;
  emit changed();
}

// Adds a page or starts the list again: with 40 rows held, next asks from offset 40, otherwise the
// reply replaces the rows. A failed call throws to the caller, and busy is left alone, because
// mutate() and refreshList() call this while they hold it.
QCoro::Task<void> StockReceiptsState::loadList(bool next) {
  QPointer<StockReceiptsState> self(this);
  // The copy lives in the coroutine frame, so the call under way does not depend on a member of an
  // object that may be destroyed meanwhile.
  const BusinessApi api = api_;
  Json params = Json::object();
  params["offset"] = next ? rows.size() : 0;
  params["search"] = listSearch.toStdString();
  Json reply = co_await api.call("stock_receipts", std::move(params));
  if (!self || closed_) co_return;
  Json received = member(reply, "receipts");
  if (!received.is_array()) received = Json::array();
  if (next) {
    for (Json& row : received) rows.push_back(std::move(row));
  } else {
    rows = std::move(received);
  }
  more = member(reply, "more") == Json(true);
  emit changed();
}

QCoro::Task<void> StockReceiptsState::refreshList(bool next) {
  if (busy) co_return;
  QPointer<StockReceiptsState> self(this);
  busy = true;
  emit changed();
  std::optional<QString> failure;
  try {
    co_await loadList(next);
  } catch (const std::exception& e) {
    failure = failureText(e);
  }
  if (!self) co_return;
  if (failure) message = *failure;
  busy = false;
  emit changed();
}

// Without a row it starts an empty document, with one it fetches that receipt's details. It is
// refused while a request is pending, so the document on screen is not replaced before that
// request is settled.
QCoro::Task<void> StockReceiptsState::open(std::optional<Json> row) {
  if (busy || pending) co_return;
  QPointer<StockReceiptsState> self(this);
  const bool leave = co_await leaveDraft();
  // The conditions are tested again because the question may stay open for a while, during which
  // the window can close or another operation can start.
  if (!self || !leave || closed_ || busy || pending) co_return;
  busy = true;
  emit changed();
  std::optional<QString> failure;
  try {
    if (!row) {
      adopt(newDocument());
    } else {
      Json params = Json::object();
      params["record_id"] = member(*row, "id");
      const BusinessApi api = api_;
      Json reply = co_await api.call("stock_receipt_detail", std::move(params));
      if (!self) co_return;
      if (!closed_) adopt(std::move(reply));
    }
  } catch (const std::exception& e) {
    failure = failureText(e);
  }
  if (!self) co_return;
  if (failure) message = *failure;
  busy = false;
  emit changed();
}

// Replaces document, header texts and lines together, so nothing of the previous receipt remains.
// Missing header values become whatever textOf gives for null, and missing lines an empty array.
// The edit methods leave generation alone, so a new value marks another document rather than a
// change to the same one.
void StockReceiptsState::adopt(Json receipt) {
  document = receipt.is_object() ? std::move(receipt) : Json::object();
  for (std::size_t i = 0; i < headerKeys().size(); ++i) headers[i] = textOf(member(document, headerKeys()[i]));
  const Json found = member(document, "lines");
  lines = found.is_array() ? found : Json::array();
  unsaved = false;
  ++generation;
  emit changed();
}

// Adds one line per product: a product already present, or one without units, changes nothing. The
// names of product and unit are copied into the line, so it can be shown without looking them up
// in the catalogue.
void StockReceiptsState::add(const Json& product) {
  if (locked() || !product.is_object()) return;
  const Json id = member(product, "id");
  for (const Json& line : lines)
    if (member(line, "product_id") == id) return;
  const Json units = member(product, "units");
  if (!units.is_array() || units.empty()) return;
  // Points into the local copy units, which must therefore outlive it. The first unit is the
  // choice unless a later one is marked default: with units A, B (default) and C, the line takes
  // B.
  const Json* unit = &units.front();
  for (const Json& u : units)
    if (member(u, "default") == Json(true)) {
      unit = &u;
      break;
    }
  Json line = Json::object();
  line["product_id"] = id;
  line["revision"] = member(product, "revision");
  line["name"] = member(product, "name");
  line["unit_id"] = member(*unit, "id");
  line["unit"] = member(*unit, "name");
  line["unit_factor"] = member(*unit, "factor");
  // The amounts start as text, the form setLineField() stores too; save() turns them into numbers.
  line["quantity"] = "1";
  line["buy_price"] = "0";
  line["buy_usd"] = "0";
  lines.push_back(std::move(line));
  unsaved = true;
  emit changed();
}

namespace {

// The pointer leads into the catalogue itself and is valid only until that array is changed or
// replaced.
const Json* catalogueProduct(const Json& catalogue, const Json& productId) {
  for (const Json& p : catalogue)
    if (member(p, "id") == productId) return &p;
  return nullptr;
}

// NaN and infinity become 0 because converting them to an integer is undefined in C++. Fractions
// are cut off: 2.7 gives 2.
long long integerOf(const Json& value) {
  const double n = business_api::number(value);
  return std::isfinite(n) ? static_cast<long long>(n) : 0;
}

}  // namespace

std::vector<ReceiptUnitChoice> StockReceiptsState::unitOptions(std::size_t index) const {
  std::vector<ReceiptUnitChoice> choices;
  if (index >= lines.size()) return choices;
  const Json& line = lines[index];
  const Json* product = catalogueProduct(catalogue, member(line, "product_id"));
  const double own = business_api::number(member(line, "unit_id"));
  bool found = false;
  if (product) {
    const Json units = member(*product, "units");
    if (units.is_array())
      for (const Json& u : units) {
        choices.push_back({integerOf(member(u, "id")), textOf(member(u, "name"))});
        if (business_api::number(member(u, "id")) == own) found = true;
      }
  }
  // The line's own unit is appended when the catalogue lacks the product or no longer lists that
  // unit, so the current choice is still among the options.
  if (!found) {
    const QString name = textOf(member(line, "unit"));
    choices.push_back({integerOf(member(line, "unit_id")), name.isEmpty() ? QStringLiteral("Unité") : name});
  }
  return choices;
}

long long StockReceiptsState::shownUnit(std::size_t index) const {
  return index < lines.size() ? integerOf(member(lines[index], "unit_id")) : 0;
}

// Identifier, factor and name change together, because body() sends the identifier and factor side
// by side. A value that is not among the product's units leaves the line as it was.
void StockReceiptsState::chooseUnit(std::size_t index, long long value) {
  if (locked() || index >= lines.size()) return;
  Json& line = lines[index];
  const Json* product = catalogueProduct(catalogue, member(line, "product_id"));
  if (!product) return;
  const Json units = member(*product, "units");
  if (!units.is_array()) return;
  for (const Json& u : units) {
    if (business_api::number(member(u, "id")) != static_cast<double>(value)) continue;
    line["unit_id"] = value;
    line["unit_factor"] = member(u, "factor");
    line["unit"] = member(u, "name");
    unsaved = true;
    emit changed();
    return;
  }
}

// Keeps the text as typed apart from the decimal comma, so "2,5" is stored as "2.5" and a
// half-typed number is not rejected. The check for a valid number waits until save().
void StockReceiptsState::setLineField(std::size_t index, const char* key, const QString& text) {
  if (index >= lines.size()) return;
  QString value = text;
  value.replace(',', '.');
  lines[index][key] = value.toStdString();
  unsaved = true;
  emit changed();
}

// Later lines move down by one, so an index held from before the removal then points to another
// line.
void StockReceiptsState::removeLine(std::size_t index) {
  if (locked() || index >= lines.size()) return;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
  unsaved = true;
  emit changed();
}

void StockReceiptsState::setHeader(std::size_t index, const QString& text) {
  if (index >= headers.size()) return;
  headers[index] = text;
  unsaved = true;
  emit changed();
}

void StockReceiptsState::setProductSearch(const QString& text) {
  productSearch = text;
  emit changed();
}

Json StockReceiptsState::matches() const {
  Json out = Json::array();
  const std::string text = productSearch.trimmed().toStdString();
  if (text.empty() || validated()) return out;
  // True means go on, not accepted: services and products marked untracked are passed over without
  // counting towards the limit. A product with no "tracked" entry is offered. The 30th product is
  // still added, then the search stops.
  auto offer = [&out](const Json& p) {
    if (member(p, "service") == Json(true) || member(p, "tracked") == Json(false)) return true;
    out.push_back(p);
    return out.size() < 30;
  };
  // The folded texts made at the load answer every keystroke by a scan.
  if (search_.size() == catalogue.size()) {
    search_.scan(text, [&](std::size_t at) { return offer(catalogue[at]); });
    return out;
  }
  // Used when catalogue and index differ in length, since the index's positions would then not fit
  // the catalogue.
  for (const Json& p : catalog_cache::searchCatalog(catalogue, text))
    if (!offer(p)) break;
  return out;
}

void StockReceiptsState::pickProduct(const Json& product) {
  if (locked()) return;
  add(product);
  productSearch.clear();
  emit changed();
}

QCoro::Task<void> StockReceiptsState::chooseDate() {
  if (locked() || !pickDate) co_return;
  QPointer<StockReceiptsState> self(this);
  QDate shown = QDate::fromString(headers[4].trimmed(), Qt::ISODate);
  // A text that can't be read as a date is tried as a date with time, and failing that the picker
  // opens on today.
  if (!shown.isValid()) shown = QDateTime::fromString(headers[4].trimmed(), Qt::ISODate).date();
  const QDate latest = app_clock::nowLocal().date();
  if (!shown.isValid()) shown = latest;
  // The function is copied so that what it captured stays alive while the picker is open, even if
  // the member is replaced or destroyed.
  auto picker = pickDate;
  const std::optional<QDate> picked = co_await picker(shown, QDate(1900, 1, 1), latest);
  if (!self || !picked || closed_) co_return;
  headers[4] = picked->toString(Qt::ISODate);
  unsaved = true;
  emit changed();
}

// With a request pending, resends the journal entry and does not look at the lines. A validated
// document counts as saved without a call. Otherwise each amount must be a number, and is written
// back into its line as one before the request is built.
QCoro::Task<bool> StockReceiptsState::save() {
  if (pending && journal) {
    const Json entry = *journal;
    co_return co_await mutate(QString::fromStdString(entry.value("action", "")), member(entry, "body"));
  }
  if (validated()) co_return true;
  if (lines.empty()) {
    message = QStringLiteral("Ajoutez au moins un article.");
    emit changed();
    co_return false;
  }
  for (Json& line : lines) {
    for (const char* key : {"quantity", "buy_price", "buy_usd"}) {
      const Json value = member(line, key);
      double number = 0;
      bool ok = false;
      if (value.is_number()) {
        number = value.get<double>();
        ok = true;
      } else if (value.is_string()) {
        QString text = QString::fromStdString(value.get<std::string>());
        text.replace(',', '.');
        number = text.trimmed().toDouble(&ok);
      }
      const bool quantity = std::string_view(key) == "quantity";
      if (!ok || !std::isfinite(number) || number < 0 || (quantity && number <= 0)) {
        message = QStringLiteral("Vérifiez les quantités et les prix d’achat.");
        emit changed();
        co_return false;
      }
      line[key] = number;
    }
  }
  co_return co_await mutate(QStringLiteral("stock_receipt_save"), body());
}

Json StockReceiptsState::body() const {
  Json params = Json::object();
  for (std::size_t i = 0; i < headerKeys().size(); ++i) params[headerKeys()[i]] = headers[i].trimmed().toStdString();
  // Only a stored receipt sends its record_id and revision; without them the request describes a
  // new one. Product and unit names are left out of the lines sent.
  if (recordId() > 0) {
    params["record_id"] = member(document, "record_id");
    params["revision"] = member(document, "revision");
  }
  Json out = Json::array();
  for (const Json& line : lines) {
    Json l = Json::object();
    for (const char* key : {"product_id", "revision", "unit_id", "unit_factor", "quantity", "buy_price", "buy_usd"})
      l[key] = member(line, key);
    out.push_back(std::move(l));
  }
  params["lines"] = std::move(out);
  return params;
}

QCoro::Task<void> StockReceiptsState::validateReceipt() {
  if (locked()) co_return;
  QPointer<StockReceiptsState> self(this);
  // The validation request carries just record_id and revision, so unsaved edits must be saved
  // first. A successful save has replaced document through adopt(), and the values read further
  // down come from that reply.
  if (unsaved || recordId() <= 0) {
    const bool saved = co_await save();
    if (!self || !saved || closed_) co_return;
  }
  // The shared pointer keeps the host alive during the question. Without a host the answer stays
  // no and nothing is sent.
  std::shared_ptr<ScreenHost> screen = host;
  bool yes = false;
  if (screen) {
    ScreenQuestion question;
    question.title = QStringLiteral("Valider la réception");
    question.text = QStringLiteral(
        "Valider ce document et ajouter les quantités reçues au stock ? Le document validé ne sera plus modifiable.");
    question.cancel = QStringLiteral("Annuler");
    question.accept = QStringLiteral("Valider la réception");
    yes = co_await screen->confirm(question);
  }
  if (!self || !yes || closed_) co_return;
  Json params = Json::object();
  params["record_id"] = member(document, "record_id");
  params["revision"] = member(document, "revision");
  co_await mutate(QStringLiteral("stock_receipt_validate"), std::move(params));
}

// Sends one request and returns true once the service has answered it. Its arguments count only
// when journal is empty; otherwise the stored entry is sent again.
QCoro::Task<bool> StockReceiptsState::mutate(QString action, Json params) {
  if (busy) co_return false;
  QPointer<StockReceiptsState> self(this);
  busy = true;
  message.reset();
  if (!journal) {
    Json entry = Json::object();
    entry["action"] = action.toStdString();
    entry["body"] = std::move(params);
    // The key is made once per entry and reused by each retry, which is how the service can
    // recognise a repeated request.
    entry["key"] = business_api::requestKey("stock");
    journal = std::move(entry);
  }
  emit changed();
  const Json entry = *journal;
  // Path, entry and service are held locally so that the file can still be removed after the
  // object is gone.
  const QString path = pendingFile();
  const BusinessApi api = api_;
  std::optional<QString> failure;
  bool settled = false;  // the entry is done with: answered or refused for good
  try {
    // Written before the call: if the program stops while waiting for the reply, initialize()
    // finds the entry at the next start.
    windows_stock_receipts::writePendingFile(path, entry);
    Json sent = member(entry, "body");
    if (!sent.is_object()) sent = Json::object();
    sent["request_key"] = member(entry, "key");
    Json reply = co_await api.call(entry.value("action", ""), std::move(sent));
    // Set as soon as the reply arrives, so that a later failure, such as reloading the list, does
    // not make the request look unanswered.
    settled = true;
    // The file goes even when the window has: the request is settled.
    windows_stock_receipts::removePendingFile(path);
    if (!self) co_return true;
    journal.reset();
    pending = false;
    changedFlag = true;
    if (closed_) co_return true;
    adopt(std::move(reply));
    co_await loadList(false);
    if (!self) co_return true;
    busy = false;
    emit changed();
    co_return true;
  } catch (const ApiFailure& f) {
    failure = failureText(f);
    // A status of 409 drops the entry and unlocks the document for correction. A 503 or a lost
    // connection keeps the entry, since the service may already have acted on it.
    if (!settled && definitive(f)) {
      settled = true;
      try {
        windows_stock_receipts::removePendingFile(path);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception& e) {
    failure = failureText(e);
  }
  if (!self) co_return false;
  if (settled) {
    journal.reset();
    pending = false;
  } else {
    pending = journal.has_value();
  }
  busy = false;
  if (!closed_) {
    // failure holds a value here, because this point is reached only through one of the catch
    // blocks.
    message = *failure;
    if (pending) *message += QStringLiteral("\n") + QString::fromUtf8(kKept);
  }
  emit changed();
  co_return false;
}

// Answers whether the document may be abandoned. With unsaved edits and no host to ask through,
// the answer is no and the draft stays.
QCoro::Task<bool> StockReceiptsState::leaveDraft() {
  if (!unsaved) co_return true;
  std::shared_ptr<ScreenHost> screen = host;
  if (!screen) co_return false;
  ScreenQuestion question;
  question.title = QStringLiteral("Modifications non enregistrées");
  question.text = QStringLiteral("Quitter ce document sans enregistrer les modifications ?");
  question.cancel = QStringLiteral("Continuer la saisie");
  question.accept = QStringLiteral("Quitter sans enregistrer");
  co_return co_await screen->confirm(question);
}

QCoro::Task<void> StockReceiptsState::close() {
  if (busy || closed_) co_return;
  QPointer<StockReceiptsState> self(this);
  // No question is asked while a request is pending, as its entry stays in the journal. Otherwise
  // the state is tested again after the question, because it may have changed meanwhile.
  if (!pending) {
    const bool leave = co_await leaveDraft();
    if (!self || !leave || busy || closed_) co_return;
  }
  unsaved = false;
  closed_ = true;
  emit changed();
  if (finish) finish(Json(changedFlag));
}

// Closes at once when nothing is running or unsaved. Otherwise it starts close(), which may have
// to ask first, and returns false without waiting for the outcome.
bool StockReceiptsState::backRequest() {
  if (closed_) return true;
  if (!busy && !unsaved) {
    closed_ = true;
    if (finish) finish(std::nullopt);
    return true;
  }
  close();
  return false;
}
