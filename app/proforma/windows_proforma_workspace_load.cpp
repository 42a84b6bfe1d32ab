/*
 * Fills the proforma screen and moves it from one document to another. Loading shows the stored
 * catalogue first, then asks the service for the catalogue, the list and the first record in turn;
 * choosing or finding a proforma flushes the open document before another takes its place. Each
 * coroutine holds a guard on the screen and its own copy of the API object, and checks the guard
 * after awaiting before it touches members again. select() and find() do nothing while loading_ or
 * busy_ is set.
 */
#include "app/proforma/windows_proforma_workspace_state.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/json_fields.h"
#include "app/proforma/proforma_record_fields.h"

using json_fields::isTrue;
using json_fields::member;
using namespace proforma;

// ---- the screen ------------------------------------------------------------------

void WindowsProformaWorkspaceState::setCatalogue(Json products, Json settings) {
  // An answer of the wrong shape becomes an empty list or object, so later lookups can rely on the
  // type.
  products_ = products.is_array() ? std::move(products) : Json::array();
  settings_ = settings.is_object() ? std::move(settings) : Json::object();
  // The settings are the catalogue's answer without its products: they go
  // into every local copy and to the sale screen.
  settings_.erase("products");
  // The search is built from products_, so it must follow the assignment above.
  search_ = catalog_cache::CatalogSearch(products_);
  ++catalogueVersion_;
}

void WindowsProformaWorkspaceState::showCatalogue(Json products, Json settings) {
  setCatalogue(std::move(products), std::move(settings));
  rebuild();
}

QCoro::Task<void> WindowsProformaWorkspaceState::load() {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  loading_ = true;
  std::optional<Json> stored;
  try {
    stored = co_await CatalogCache::read(api);
  } catch (const std::exception&) {
    // An unreadable stored catalogue counts as none.
  }
  if (!guard) co_return;
  // The stored copy is shown while the service is asked; loading_ is still true, so the cells stay
  // disabled.
  if (stored) setCatalogue(member(*stored, "products"), member(*stored, "settings"));
  rebuild();
  try {
    Json products = Json::array();
    Json settings = Json::object();
    try {
      for (;;) {
        Json params = Json::object();
        // The count received so far is the next offset: after a first page of 250 products the
        // second request asks from 250.
        params["offset"] = products.size();
        params["limit"] = 250;
        Json page = co_await api.call("sale_catalog", std::move(params));
        const Json& got = listOf(page, "products");
        for (const Json& p : got) products.push_back(p);
        const bool more = isTrue(page, "more");
        // got may refer into page, so its emptiness is read before page is moved away. The
        // settings end up being those of the last page.
        const bool empty = got.empty();
        settings = std::move(page);
        // An empty page that promises more would repeat the same offset without end. Status 0 lets
        // the handler below fall back to the stored catalogue.
        if (more && empty) throw ApiFailure(kIncomplete, 0);
        if (!more) break;
      }
    } catch (const ApiFailure& failure) {
      // A failure is absorbed only with status 0 and a stored copy at hand. Products already
      // collected are then replaced whole, so two catalogues are not mixed.
      if (failure.status != 0 || !stored) throw;
      products = member(*stored, "products");
      settings = member(*stored, "settings");
    }
    std::vector<Json> rows;
    std::int64_t offset = 0;
    for (;;) {
      Json params = Json::object();
      params["offset"] = offset;
      Json reply = co_await api.call("proforma_list", std::move(params));
      const Json& page = listOf(reply, "rows");
      for (const Json& row : page) rows.push_back(row);
      // The stored copies answer in one page: no further page is asked.
      if (page.empty() || !isTrue(reply, "more") || isTrue(reply, "local_copy")) break;
      const Json& next = member(reply, "next_offset");
      // Without next_offset the number of rows received serves instead: 40 rows give offset 40. A
      // value that is not finite becomes the current offset, which ends the loop below.
      const double n = next.is_null() ? static_cast<double>(rows.size()) : business_api::number(next);
      const std::int64_t following = std::isfinite(n) ? static_cast<std::int64_t>(std::trunc(n)) : offset;
      // A next offset that does not move on would ask the same page for ever.
      if (following <= offset) break;
      offset = following;
    }
    if (!guard) co_return;
    setCatalogue(std::move(products), std::move(settings));
    list_ = std::move(rows);
    rebuild();
    if (!list_.empty()) {
      Json params = Json::object();
      params["record_id"] = member(list_.front(), "id");
      Json reply = co_await api.call("proforma_detail", std::move(params));
      if (!guard) co_return;
      if (!adopt(std::move(reply))) throw ApiFailure("Proforma illisible.", 0);
    }
  } catch (const std::exception& failure) {
    if (guard) setFailure(failure);
  }
  if (!guard) co_return;
  // Also reached after a failure. The rebuild inside adopt() ran with loading_ still set, so
  // another one is needed to enable the cells.
  loading_ = false;
  rebuild();
}

// Resets members without a rebuild, which select() does afterwards. The next save takes a new
// request key because the last payload is dropped.
void WindowsProformaWorkspaceState::startNew() {
  record_ = Json::object();
  lines_.clear();
  client_.reset();
  globalDiscount_ = 0;
  currency_ = "base";
  dirty_ = false;
  invalid_.clear();
  status_.reset();
  lastPayload_.reset();
  requestKey_.reset();
}

QCoro::Task<void> WindowsProformaWorkspaceState::select(std::optional<Json> row) {
  if (loading_ || busy_) co_return;
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  busy_ = true;
  rebuild();
  // busy_ disables the cells while the old document is stored. If the flush fails, that document
  // stays open with its edits.
  const bool stored = co_await flush();
  if (!guard) co_return;
  if (stored) {
    if (!row) {
      startNew();
    } else {
      try {
        Json params = Json::object();
        params["record_id"] = member(*row, "id");
        Json reply = co_await api.call("proforma_detail", std::move(params));
        if (!guard) co_return;
        if (!adopt(std::move(reply))) throw ApiFailure("Proforma illisible.", 0);
      } catch (const std::exception& failure) {
        if (!guard) co_return;
        setFailure(failure);
      }
    }
  }
  busy_ = false;
  rebuild();
}

QCoro::Task<void> WindowsProformaWorkspaceState::find() {
  if (loading_ || busy_) co_return;
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  // busy_ is left unset here, since select() below returns at once when it finds it set.
  const bool stored = co_await flush();
  if (!stored || !guard) co_return;
  const QString typed = numberText;
  const QString trimmed = typed.trimmed();
  try {
    Json params = Json::object();
    params["search"] = typed.toStdString();
    params["exact_session"] = trimmed.toStdString();
    Json reply = co_await api.call("proforma_list", std::move(params));
    if (!guard) co_return;
    std::optional<Json> found;
    for (const Json& row : listOf(reply, "rows")) {
      if (text(member(row, "session")) == trimmed) {
        found = row;
        break;
      }
    }
    if (!found) throw ApiFailure(kNotFound, 0);
    co_await select(std::move(found));
  } catch (const std::exception& failure) {
    if (guard) {
      setFailure(failure);
      rebuild();
    }
  }
}
