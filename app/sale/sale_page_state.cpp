/*
 * Holds the data and rules of one counter sale: basket, catalogue, receipts, pending sale and the
 * question before leaving. A catalogue goes from products, as received, through the offline
 * adjustment into available, is indexed there, and the search leaves positions into available in
 * filtered. Slow work runs in coroutines that take a receiver guard first and test it after
 * waiting, since the state may be destroyed meanwhile. Results are written to the fields and
 * announced by changed. Calling start once sets everything going: the pending sale, the local
 * catalogue copy and then the refresh.
 */
#include "app/sale/sale_page_state.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

#include <QTimer>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_sales.h"
#include "app/data/pending_sale.h"
#include "app/data/store_record.h"
#include "app/sale/classic/windows_classic_sale.h"
#include "app/sale/sale_rules.h"
#include "app/sale/windows_closure_guard.h"
#include "app/sale/windows_sale_preference.h"
#include "app/ui/window_close_guard.h"

namespace {
using business_api::number;
using store_record::member;

}  // namespace

namespace sale_page {

namespace {
// searchKey of a text; plain ASCII (most codes and many names) takes the
// short road to the same result: lower case, trimmed, nothing to fold.
std::string quickKey(const std::string& text) {
  // One byte of 0x80 or more, as in any accented UTF-8 letter, sends the whole text to searchKey.
  // Otherwise " Pain " becomes "pain" here, and a text of blanks only becomes empty.
  for (unsigned char c : text) {
    if (c >= 0x80) return catalog_cache::searchKey(text);
  }
  const std::size_t begin = text.find_first_not_of(" \t\n\v\f\r");
  if (begin == std::string::npos) return std::string();
  const std::size_t end = text.find_last_not_of(" \t\n\v\f\r");
  std::string out = text.substr(begin, end - begin + 1);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
}  // namespace

// Joins the keys of all products into one text so that a search can scan it in one go. Name
// "Pain", code "P1" and category "Food" give "pain p1 food" and a line end, with begin 0, nameEnd
// 4, codeEnd 7 and end 12; the next product begins at 13. Each product gets a span, even with
// empty fields, because a span's position must equal the product's position in the array.
CatalogIndex::CatalogIndex(const Json& products) {
  if (!products.is_array()) return;
  spans_.reserve(products.size());
  for (const Json& p : products) {
    Span span{};
    span.begin = text_.size();
    text_ += quickKey(catalog_cache::textOf(member(p, "name")));
    span.nameEnd = text_.size();
    text_ += ' ';
    text_ += quickKey(catalog_cache::textOf(member(p, "code")));
    span.codeEnd = text_.size();
    text_ += ' ';
    text_ += quickKey(catalog_cache::textOf(member(p, "category")));
    span.end = text_.size();
    text_ += '\n';
    spans_.push_back(span);
  }
}

// Returns product positions in catalogue order. The scanner mode looks in the code only; other
// modes want each word of the search somewhere in the product, and the advanced mode then narrows
// that result by its three fields.
std::vector<std::size_t> CatalogIndex::filter(const std::string& searchMode, bool searchCategories,
                                              const QString& search, const QString& nameFilter,
                                              const QString& codeFilter, const QString& categoryFilter) const {
  const std::string text = search.toStdString();
  const char* all = text_.data();
  // The views point into text_ without copying, which holds because the index does not change its
  // text after construction.
  auto view = [all](std::size_t from, std::size_t to) { return std::string_view(all + from, to - from); };
  std::vector<std::size_t> out;
  if (searchMode == "scanner") {
    const std::string wanted = catalog_cache::searchKey(text);
    const bool blank = search.trimmed().isEmpty();
    out.reserve(spans_.size());
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      // The 1 steps over the space between name and code. Part of a code is enough for a match,
      // and a blank search lists everything.
      if (blank || view(spans_[i].nameEnd + 1, spans_[i].codeEnd).find(wanted) != std::string_view::npos)
        out.push_back(i);
    }
  } else {
    std::vector<std::string> words = catalog_cache::searchWords(text);
    if (words.empty()) {
      out.resize(spans_.size());
      std::iota(out.begin(), out.end(), std::size_t{0});
    } else {
      out.reserve(spans_.size());
      // One scan of the whole text for the longest word; the others are
      // looked for only in the products it lands in.
      std::iter_swap(words.begin(), std::max_element(words.begin(), words.end(),
                                                     [](const auto& a, const auto& b) { return a.size() < b.size(); }));
      const std::string& lead = words.front();
      const std::size_t count = spans_.size();
      std::size_t from = 0, product = 0;
      while (product < count) {
        // Unlike a C string search, memmem takes lengths, so it can start in the middle of the
        // text and stop at its exact end.
        const void* hit = ::memmem(all + from, text_.size() - from, lead.data(), lead.size());
        if (!hit) break;
        const std::size_t at = static_cast<const char*>(hit) - all;
        // The hits come in text order, so the product holding this one is
        // found walking forward from the last: a step or two where the word
        // is common, and never more than one pass over the spans per scan.
        while (product < count && spans_[product].end <= at) ++product;
        if (product == count) break;
        const Span& span = spans_[product];
        // The first place of the word in this product: past the code, it
        // is only in the category.
        const std::size_t end = searchCategories ? span.end : span.codeEnd;
        // In "pain p1 food" the word "food" is found at 8 and ends at 12. With categories searched
        // the limit is 12 and it counts; without them the limit is 7 and the product is left out.
        bool matches = at + lead.size() <= end;
        for (std::size_t w = 1; w < words.size() && matches; ++w)
          matches = view(span.begin, end).find(words[w]) != std::string_view::npos;
        if (matches) out.push_back(product);
        // Going on after the line end skips further hits in the same product, so it is tested once
        // and cannot be listed twice.
        from = span.end + 1;
        ++product;
      }
    }
  }
  if (searchMode == "advanced") {
    const std::string n = catalog_cache::searchKey(nameFilter.toStdString());
    const std::string c = catalog_cache::searchKey(codeFilter.toStdString());
    const std::string g = catalog_cache::searchKey(categoryFilter.toStdString());
    // A product must pass all three fields. An empty key is found at the start of any text, so a
    // field left blank excludes nothing.
    std::erase_if(out, [&](std::size_t i) {
      const Span& span = spans_[i];
      return view(span.begin, span.nameEnd).find(n) == std::string_view::npos ||
             view(span.nameEnd + 1, span.codeEnd).find(c) == std::string_view::npos ||
             view(span.codeEnd + 1, span.end).find(g) == std::string_view::npos;
    });
  }
  return out;
}

}  // namespace sale_page

SalePageState::SalePageState(SaleArgs args, QObject* parent) : QObject(parent), args_(std::move(args)) {
  // Closing the main window asks as leaving the page does.
  window_close_guard::add(this, [this]() { return requestLeave(); });
}

// Tracking begins in start, so a state that was never started has nothing to withdraw.
SalePageState::~SalePageState() {
  if (started_) WindowsClosureGuard::untrack(args_.api, this);
}

// A converted sale with a session number above 0 keeps the currency it came with. Otherwise the
// lines and settings decide, so changing the basket can change the answer.
std::string SalePageState::currency() const {
  if (args_.converted && number(member(*args_.converted, "converted_session")) > 0) {
    return catalog_cache::textOf(member(*args_.converted, "currency"));
  }
  return business_api::basketCurrency(lines, settings);
}

// A rate of 0 or below counts as 1, so callers need no check of their own before calculating with
// it.
double SalePageState::rate() const {
  const double r = number(member(settings, "rate"));
  return r > 0 ? r : 1;
}

QString SalePageState::label() const {
  if (currency() == "usd") return QStringLiteral("USD");
  const Json& c = member(settings, "currency");
  return sale_page::imageCurrency(c.is_null() ? Json("HTG") : c);
}

bool SalePageState::marketSaleEnabled() const { return sale_page::switchOn(member(settings, "market_sale_enabled")); }

// The market switch implies the image one, so testing this alone covers both layouts.
bool SalePageState::imageSaleEnabled() const {
  return marketSaleEnabled() || sale_page::switchOn(member(settings, "image_sale_enabled"));
}

void SalePageState::showMessage(const QString& text) {
  if (host) host->say(text);
}

void SalePageState::start() {
  if (started_) return;
  started_ = true;
  if (args_.initialLines) {
    for (const auto& line : *args_.initialLines) lines.push_back(line);
  }
  // The closure guard gets a function rather than a value, so it sees the basket as it is when
  // asked.
  WindowsClosureGuard::track(args_.api, this, [this]() { return !lines.empty(); });
  settings = args_.initialSettings.value_or(Json::object());
  WindowsSalePreference::install();
  // These calls are not awaited: each runs up to its first wait, and the rest goes on from the
  // event loop while start continues.
  restore();
  startCatalog();
  connect(WindowsSalePreference::listenable(args_.api), &SwitchNotifier::changed, this,
          &SalePageState::imagePreferenceChanged);
  connect(WindowsSalePreference::marketListenable(args_.api), &SwitchNotifier::changed, this,
          &SalePageState::marketPreferenceChanged);
  const QString queueKey = QString::fromStdString(OfflineSales::key(args_.api));
  // The sent signal is shared by the whole program, so only the queue of this page's api is passed
  // on.
  connect(&OfflineSalesEvents::instance(), &OfflineSalesEvents::sent, this, [this, queueKey](const QString& key) {
    if (key == queueKey) emit receiptsSent();
  });
  emit changed();
}

QCoro::Task<void> SalePageState::loadReceipts() {
  auto guard = receiverGuard(this);
  // Each load takes a number, and only the latest may write its result. If a second load starts
  // while the first waits, the first returns with 1 against a counter of 2 and is dropped.
  const std::uint64_t ticket = ++receiptsLoads_;
  const BusinessApi api = args_.api;
  std::optional<Json> loaded;
  std::optional<QString> failure;
  try {
    loaded = co_await windows_classic_sale::loadDesktopSales(api);
  } catch (...) {
    failure = QString::fromStdString(store_record::failureText(std::current_exception()));
  }
  if (!guard || ticket != receiptsLoads_) co_return;
  if (loaded)
    showReceipts(std::move(*loaded));
  else
    receiptsError = failure;
  emit changed();
}

void SalePageState::showReceipts(Json list) {
  receipts = std::move(list);
  receiptsError.reset();
  // A receipt made offline is swapped for the listed one with the same request_key once that entry
  // is no longer marked offline, so the screen shows the recorded sale. Any other receipt on
  // screen is left alone.
  if (!receipt || member(*receipt, "offline") != Json(true)) return;
  const Json key = member(*receipt, "request_key");
  if (!key.is_string() || !receipts.is_array()) return;
  for (const Json& listed : receipts) {
    if (member(listed, "request_key") == key && member(listed, "offline") != Json(true)) {
      receipt = listed;
      return;
    }
  }
}

// Puts one unit of a product in the basket. It refuses during payment, while a finished receipt is
// shown, and while a pending sale is unsettled or still being read.
QCoro::Task<void> SalePageState::add(Json product, bool chooseUnit) {
  if (paying) co_return;
  if (receipt) {
    showMessage(QStringLiteral("Cliquez sur Nouvelle fiche pour ajouter des produits."));
    co_return;
  }
  if (restoring || pendingSale) {
    showMessage(QStringLiteral("Vérifiez d’abord la vente en attente."));
    co_return;
  }
  const Json units = member(product, "units").is_array() ? product["units"] : Json::array();
  std::optional<Json> unit;
  auto guard = receiverGuard(this);
  // Exactly one unit needs no question unless the caller asks for it; none or several open the
  // sheet. Closing the sheet, or having no sheet installed, adds nothing.
  if (units.size() != 1 || chooseUnit) {
    if (dialogs.unitSheet) unit = co_await dialogs.unitSheet(product, currency(), rate(), label());
  } else {
    unit = units[0];
  }
  if (!unit || !guard) co_return;
  // Taken before the basket changes, because the new line may change what currency() answers. The
  // rebates are then converted from this currency to the new one.
  const std::string previous = currency();
  bool merged = false;
  for (auto& line : lines) {
    // Product and unit must both match: the same product in another unit gets a line of its own.
    if (member(line.product, "id") == member(product, "id") && member(line.unit, "id") == member(*unit, "id")) {
      line.quantity += 1;
      merged = true;
      break;
    }
  }
  if (!merged) {
    BasketLine line;
    line.product = product;
    line.unit = *unit;
    line.quantity = 1;
    lines.push_back(std::move(line));
  }
  business_api::convertBasketRebates(lines, previous, currency(), number(member(settings, "rate")));
  emit changed();
}

// The list and its index are replaced together. Positions in filtered still refer to the old list
// afterwards, so callers either run load or clear filtered.
void SalePageState::setAvailable(Json products) {
  available = std::move(products);
  ++availableRevision;
  index_ = std::make_unique<sale_page::CatalogIndex>(available);
}

void SalePageState::load() {
  // A search may come before any catalogue has been set; the index is then built from whatever
  // available holds.
  if (!index_) index_ = std::make_unique<sale_page::CatalogIndex>(available);
  filtered = index_->filter(searchMode, searchCategories, search, nameFilter, codeFilter, categoryFilter);
  ++filteredRevision;
  emit changed();
}

QCoro::Task<void> SalePageState::refreshAvailable() {
  auto guard = receiverGuard(this);
  // Starts from products, not from available, so that an adjustment is not applied on top of an
  // earlier one.
  Json adjusted = co_await OfflineSales::adjusted(args_.api, products);
  if (!guard) co_return;
  setAvailable(std::move(adjusted));
  load();
}

QCoro::Task<void> SalePageState::restore() {
  auto guard = receiverGuard(this);
  try {
    std::optional<Json> record = co_await PendingSale::read(PendingSale::key(args_.api));
    if (!guard) co_return;
    // An empty object counts as no pending sale; kept, it would make add refuse every product.
    if (record && record->is_object() && record->empty()) record.reset();
    pendingSale = record;
    emit changed();
    // Cleared only after a successful read. After a failure the flag stays as it was, since it is
    // not known whether a sale is pending.
    restoring = false;
    emit changed();
  } catch (...) {
    const QString text = QStringLiteral("Impossible de lire la vente en attente : ") +
                         QString::fromStdString(store_record::failureText(std::current_exception()));
    if (!guard) co_return;
    // With this as the timer's context, the message is dropped if the state is destroyed before
    // the event loop gets to it.
    QTimer::singleShot(0, this, [this, text]() { showMessage(text); });
  }
}

// Reopens the checkout with the quote and payload stored in the pending record. The record is read
// again and the catalogue refreshed whether the sale was settled or the page was just closed.
QCoro::Task<void> SalePageState::resume() {
  if (!pendingSale || !dialogs.checkoutPage) co_return;
  CheckoutArgs a;
  a.api = args_.api;
  a.quote = store_record::objectOf(*pendingSale, "quote");
  a.payload = store_record::objectOf(*pendingSale, "payload");
  a.creditAllowed = store_record::isTrue(settings, "credit_allowed");
  a.pending = *pendingSale;
  auto guard = receiverGuard(this);
  std::optional<Json> settled = co_await dialogs.checkoutPage(a);
  if (!guard) co_return;
  if (settled) {
    lines.clear();
    emit changed();
    if (dialogs.receiptPage) co_await dialogs.receiptPage(*settled);
    if (!guard) co_return;
  }
  co_await restore();
  if (!guard) co_return;
  syncCatalog();
}

// Shows the local copy first so that selling can begin, then refreshes it. A local copy that
// cannot be read is passed over, and the refresh still runs.
QCoro::Task<void> SalePageState::startCatalog() {
  auto guard = receiverGuard(this);
  try {
    std::optional<Json> record = co_await CatalogCache::read(args_.api);
    if (record && guard) {
      products = member(*record, "products").is_array() ? std::move((*record)["products"]) : Json::array();
      settings = store_record::objectOf(*record, "settings");
      const Json& at = member(*record, "saved_at");
      savedAt = at.is_string() ? std::optional<std::string>(at.get<std::string>()) : std::nullopt;
      localCopy = true;
      loading = false;
      emit changed();
      co_await refreshAvailable();
    }
  } catch (...) {
  }
  if (!guard) co_return;
  co_await syncCatalog();
}

// Refreshes the catalogue, one run at a time. Success replaces products and settings; a refusal
// wipes the local catalogue as well; any other failure keeps the saved copy in use and says so in
// the notice.
QCoro::Task<void> SalePageState::syncCatalog() {
  if (syncing) co_return;
  syncing = true;
  catalogueError.reset();
  catalogueNotice = QStringLiteral("Actualisation du catalogue…");
  emit changed();

  auto guard = receiverGuard(this);
  catalog_sync::Hooks hooks;
  hooks.action = "sale_catalog";
  hooks.before = [](BusinessApi api) -> QCoro::Task<void> { return OfflineSales::sync(std::move(api)); };
  hooks.settings = [](BusinessApi api, Json result) -> QCoro::Task<Json> {
    // A pending switch value replaces the one in the fetched settings; without this the refresh
    // would undo that choice.
    std::optional<bool> image = co_await WindowsSalePreference::pending(api);
    if (image) result["image_sale_enabled"] = *image;
    std::optional<bool> market = co_await WindowsSalePreference::pendingMarket(api);
    if (market) result["market_sale_enabled"] = *market;
    co_return result;
  };
  hooks.alive = [guard]() { return guard.alive(); };
  std::exception_ptr failure;
  try {
    catalog_sync::Result result = co_await catalog_sync::run(args_.api, products, settings, hooks);
    if (!guard) co_return;
    products = std::move(result.products);
    settings = std::move(result.settings);
    savedAt = result.savedAt;
    localCopy = false;
    catalogueNotice.reset();
    emit changed();
    co_await refreshAvailable();
  } catch (const catalog_sync::Gone&) {
    co_return;
  } catch (...) {
    // The failure is only stored here because C++ does not allow co_await inside a catch block,
    // and clearing the cache below has to wait.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    const bool refusal = catalog_sync::isRefusal(failure);
    if (refusal) {
      try {
        co_await CatalogCache::clear(args_.api);
      } catch (...) {
      }
      if (!guard) co_return;
      products = Json::array();
      setAvailable(Json::array());
      // The list is now empty, so any position left in filtered would point outside it.
      filtered.clear();
      settings = Json::object();
      savedAt.reset();
    }
    // An error is shown when there is no dated copy to fall back on or when the refusal has just
    // removed it. With a date from an earlier load and, say, a lost connection, the else branch
    // shows that date instead.
    if (!savedAt || refusal) {
      catalogueError = QString::fromStdString(store_record::failureText(failure));
      catalogueNotice.reset();
    } else {
      localCopy = true;
      catalogueNotice = QStringLiteral("Catalogue local · ") + QString::fromStdString(*savedAt) +
                        QStringLiteral(" · Prix et stocks à actualiser");
    }
  }
  syncing = false;
  loading = false;
  emit changed();
}

void SalePageState::desktopRegisterOpened() {
  // The basket being made stays: only the shown receipt goes.
  receipt.reset();
  // The page compares this number with that of its cart and builds a fresh cart when they differ.
  generation += 1;
  emit changed();
}

void SalePageState::imagePreferenceChanged() {
  std::optional<bool> value = WindowsSalePreference::listenable(args_.api)->value();
  // No value means no choice was made, so the setting from the catalogue stands.
  if (!value) return;
  settings["image_sale_enabled"] = *value;
  emit changed();
}

void SalePageState::marketPreferenceChanged() {
  std::optional<bool> value = WindowsSalePreference::marketListenable(args_.api)->value();
  if (!value) return;
  settings["market_sale_enabled"] = *value;
  emit changed();
}

// Ends a paid sale. The lines are emptied before changed goes out, because the page builds its
// next cart on them during that signal. The receipt stays, and add refuses products until
// newReceipt or desktopRegisterOpened removes it.
void SalePageState::desktopCompleted(Json completed) {
  receipt = std::move(completed);
  lines.clear();
  paying = false;
  generation += 1;
  emit changed();
  restore();
}

void SalePageState::newReceipt() {
  receipt.reset();
  generation += 1;
  emit changed();
}

// While this is set, add refuses products and the page disables its list, so the basket is not
// changed from there during payment.
void SalePageState::setPaying(bool value) {
  paying = value;
  emit changed();
}

// Decides for both the page and the main window whether the sale may be left. An empty basket
// needs no question; with lines but no host to ask, the answer is no, so a basket is not lost
// unasked.
QCoro::Task<bool> SalePageState::requestLeave() {
  // A checkout whose answer is awaited keeps the page: the answer settles
  // this basket.
  if (paying && CheckoutPageState::outstanding() > 0) co_return false;
  if (lines.empty()) co_return true;
  if (!host) co_return false;
  // A copy: the host may be replaced while the question is open.
  std::shared_ptr<ScreenHost> asking = host;
  auto guard = receiverGuard(this);
  ScreenQuestion question{QStringLiteral("Quitter cette vente ?"), QStringLiteral("Le panier en cours sera perdu."),
                          QStringLiteral("Rester"), QStringLiteral("Quitter")};
  const bool leave = co_await asking->confirm(std::move(question));
  if (!leave || !guard) co_return false;
  // Emptying the basket also means that a second request, such as the window closing after the
  // page, goes through without asking again.
  lines.clear();
  emit changed();
  co_return true;
}
