#include "app/proforma/windows_proforma_workspace_state.h"

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <exception>

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/json_fields.h"
#include "app/data/offline_proformas.h"
#include "app/ui/screen_host.h"

using json_fields::isTrue;
using json_fields::member;

namespace proforma {

QString text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_number()) return QString::fromStdString(business_api::quantity(value));
  return QString::fromStdString(value.dump());
}

QString number(const Json& session) {
  const double n = business_api::number(session);
  if (n >= 500000000000.0) {
    return QStringLiteral("I-") + QString::number(static_cast<long long>(std::trunc(n)) - 500000000000LL);
  }
  QString shown = text(session);
  while (shown.size() < 2) shown.prepend('0');
  return shown;
}

QString money(double value) {
  std::string digits = business_api::fixed(value, 2);
  std::string sign;
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::size_t point = digits.find('.');
  if (point == std::string::npos) point = digits.size();
  // A comma after every digit followed by a multiple of three digits.
  for (std::size_t at = point; at > 3; at -= 3) digits.insert(at - 3, ",");
  return QString::fromStdString(sign + digits);
}

bool validAddress(const QString& address) {
  static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
  return pattern.match(address).hasMatch();
}

}  // namespace proforma

using namespace proforma;

namespace {

const Json& listOf(const Json& object, const char* name) {
  static const Json empty = Json::array();
  const Json& value = member(object, name);
  return value.is_array() ? value : empty;
}

bool sameId(const Json& a, const Json& b) { return text(a) == text(b); }

bool hasRecordId(const Json& record) { return !member(record, "record_id").is_null(); }

QString failureText(const std::exception& failure) {
  if (auto* api = dynamic_cast<const ApiFailure*>(&failure)) return QString::fromStdString(api->message);
  return QString::fromUtf8(failure.what());
}

// The line's own number closes its cells' keys.
std::string lineKey(const char* prefix, const Line& line) {
  return std::string(prefix) + text(member(line.data, "product_id")).toStdString() + ":" +
         text(member(line.data, "unit_id")).toStdString() + ":" + std::to_string(line.serial);
}

}  // namespace

// The result of the save in progress, awaited by the flushes that come while
// it runs. Kept alive by them, so it outlives a screen that goes meanwhile.
class WindowsProformaWorkspaceState::Outcome {
 public:
  bool done = false;
  bool result = false;

  void finish(bool value) {
    done = true;
    result = value;
    std::vector<std::coroutine_handle<>> waiting = std::move(waiters_);
    // Resumed from the event loop, never from inside the save that ends.
    for (std::coroutine_handle<> handle : waiting) QTimer::singleShot(0, [handle]() { handle.resume(); });
  }

  struct Awaiter {
    Outcome* outcome;
    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> handle) { outcome->waiters_.push_back(handle); }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }

 private:
  std::vector<std::coroutine_handle<>> waiters_;
};

bool ProformaNumberField::edit(WindowsProformaWorkspaceState& state, const QString& typed) const {
  QString t = typed;
  t.replace(',', '.');
  bool ok = false;
  const double v = t.trimmed().isEmpty() ? 0.0 : t.toDouble(&ok);
  const bool quantity = key.rfind("qty", 0) == 0;
  const bool valid = ok && std::isfinite(v) && v >= 0 && !(percent && v > 100) && !(quantity && v == 0);
  if (!valid) {
    state.markInvalid(key);
    return false;
  }
  state.markValid(key);
  if (apply) apply(v);
  state.changed();
  return true;
}

WindowsProformaWorkspaceState::WindowsProformaWorkspaceState(BusinessApi api, std::shared_ptr<ScreenHost> host,
                                                             bool start, QObject* parent)
    : QObject(parent), api_(std::move(api)), host_(std::move(host)) {
  if (start) load();
}

WindowsProformaWorkspaceState::~WindowsProformaWorkspaceState() { timer_.cancel(); }

// ---- totals and rules --------------------------------------------------------

double WindowsProformaWorkspaceState::subtotal() const {
  double sum = 0;
  for (const LinePtr& line : lines_) {
    sum += business_api::number(member(line->data, "price")) * business_api::number(member(line->data, "quantity"));
  }
  return sum;
}

double WindowsProformaWorkspaceState::lineDiscount() const {
  double sum = 0;
  for (const LinePtr& line : lines_) sum += business_api::number(member(line->data, "discount"));
  return sum;
}

double WindowsProformaWorkspaceState::total() const {
  const double value = subtotal() - lineDiscount() - globalDiscount_;
  return value < 0 ? 0 : value;
}

QString WindowsProformaWorkspaceState::currencyLabel() const {
  if (currency_ == "usd") return QStringLiteral("USD");
  const QString label = text(member(settings_, "currency"));
  return label.isEmpty() ? QStringLiteral("HTG") : label;
}

double WindowsProformaWorkspaceState::price(const Json& unit) const {
  const double base = business_api::number(member(unit, "price"));
  const double usd = business_api::number(member(unit, "usd"));
  const double rate = business_api::number(member(settings_, "rate"));
  if (currency_ == "usd") {
    if (usd > 0) return usd;
    return base / std::max(rate, 1.0);
  }
  if (base > 0) return base;
  return usd * rate;
}

double WindowsProformaWorkspaceState::inDocument(const Json& productId) const {
  double sum = 0;
  for (const LinePtr& line : lines_) {
    if (sameId(member(line->data, "product_id"), productId)) sum += business_api::number(member(line->data, "quantity"));
  }
  return sum;
}

QString WindowsProformaWorkspaceState::syncLabel() const {
  if (!isTrue(record_, "offline")) return {};
  if (member(record_, "sync_status") == Json("conflict")) return QString::fromUtf8(kConflictLabel);
  return QString::fromUtf8(kLocalLabel);
}

bool WindowsProformaWorkspaceState::lineDiscountAllowed() const { return isTrue(settings_, "line_discount_allowed"); }
bool WindowsProformaWorkspaceState::discountAllowed() const { return isTrue(settings_, "discount_allowed"); }
bool WindowsProformaWorkspaceState::usdEnabled() const { return isTrue(settings_, "usd_enabled"); }

// ---- cells ---------------------------------------------------------------------

ProformaNumberField WindowsProformaWorkspaceState::input(std::string key, std::function<void(double)> setter,
                                                         double value, bool percent, bool enabled) const {
  ProformaNumberField field;
  const QString id = hasRecordId(record_) ? text(member(record_, "record_id")) : QStringLiteral("new");
  field.identity = id + ":" + QString::fromStdString(key);
  field.invalid = invalid_.count(key) > 0;
  field.key = std::move(key);
  field.percent = percent;
  field.valueText = QString::fromStdString(percent ? business_api::fixed(value, 2) : business_api::quantity(Json(value)));
  field.enabled = enabled && !loading_ && !busy_;
  field.apply = std::move(setter);
  return field;
}

ProformaNumberField WindowsProformaWorkspaceState::quantityCell(const LinePtr& line) const {
  std::weak_ptr<Line> weak = line;
  return input(lineKey("qty:", *line), [weak](double v) {
    if (LinePtr l = weak.lock()) l->data["quantity"] = v;
  }, business_api::number(member(line->data, "quantity")));
}

ProformaNumberField WindowsProformaWorkspaceState::percentCell(const LinePtr& line) const {
  std::weak_ptr<Line> weak = line;
  const double gross =
      business_api::number(member(line->data, "price")) * business_api::number(member(line->data, "quantity"));
  const double shown = gross > 0 ? business_api::number(member(line->data, "discount")) / gross * 100 : 0;
  return input(lineKey("percent:", *line), [weak](double v) {
    LinePtr l = weak.lock();
    if (!l) return;
    const double base = business_api::number(member(l->data, "price")) * business_api::number(member(l->data, "quantity"));
    l->data["discount"] = v * base / 100;
  }, shown, true, lineDiscountAllowed());
}

ProformaNumberField WindowsProformaWorkspaceState::discountCell(const LinePtr& line) const {
  std::weak_ptr<Line> weak = line;
  return input(lineKey("discount:", *line), [weak](double v) {
    if (LinePtr l = weak.lock()) l->data["discount"] = v;
  }, business_api::number(member(line->data, "discount")), false, lineDiscountAllowed());
}

ProformaNumberField WindowsProformaWorkspaceState::globalPercentCell() const {
  const double base = subtotal() - lineDiscount();
  auto* self = const_cast<WindowsProformaWorkspaceState*>(this);
  return input("globalPercent", [self](double v) {
    const double net = self->subtotal() - self->lineDiscount();
    self->globalDiscount_ = std::max(0.0, net * v / 100);
  }, base > 0 ? globalDiscount_ / base * 100 : 0, true);
}

ProformaNumberField WindowsProformaWorkspaceState::globalAmountCell() const {
  auto* self = const_cast<WindowsProformaWorkspaceState*>(this);
  return input("globalAmount", [self](double v) { self->globalDiscount_ = v; }, globalDiscount_);
}

void WindowsProformaWorkspaceState::markInvalid(const std::string& key) {
  if (invalid_.insert(key).second) rebuild();
}

void WindowsProformaWorkspaceState::markValid(const std::string& key) { invalid_.erase(key); }

// ---- the number buttons ----------------------------------------------------------

std::optional<std::size_t> WindowsProformaWorkspaceState::currentIndex() const {
  if (!hasRecordId(record_)) return std::nullopt;
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (isCurrent(list_[i])) return i;
  }
  return std::nullopt;
}

bool WindowsProformaWorkspaceState::isCurrent(const Json& row) const {
  return hasRecordId(record_) && sameId(member(row, "id"), member(record_, "record_id"));
}

std::vector<Json> WindowsProformaWorkspaceState::numberRows() const {
  const std::optional<std::size_t> current = currentIndex();
  const std::size_t first = current && *current >= 3 ? *current - 2 : 0;
  std::vector<Json> rows;
  for (std::size_t i = first; i < list_.size() && rows.size() < 6; ++i) rows.push_back(list_[i]);
  return rows;
}

// ---- the document --------------------------------------------------------------

LinePtr WindowsProformaWorkspaceState::makeLine(Json data) {
  auto line = std::make_shared<Line>();
  line->data = std::move(data);
  line->serial = ++serial_;
  return line;
}

Json WindowsProformaWorkspaceState::payload() const {
  Json out = Json::object();
  const Json& id = member(record_, "record_id");
  out["record_id"] = id.is_null() ? Json(0) : id;
  const Json& revision = member(record_, "revision");
  out["revision"] = revision.is_null() ? Json("") : revision;
  Json lines = Json::array();
  for (const LinePtr& line : lines_) {
    Json l = Json::object();
    l["product_id"] = member(line->data, "product_id");
    const Json& lineId = member(line->data, "line_id");
    l["line_id"] = lineId.is_null() ? Json(0) : lineId;
    l["unit_id"] = member(line->data, "unit_id");
    l["quantity"] = member(line->data, "quantity");
    l["discount"] = member(line->data, "discount");
    l["discount_type"] = "amount";
    lines.push_back(std::move(l));
  }
  out["lines"] = std::move(lines);
  const Json clientId = client_ ? member(*client_, "id") : Json();
  out["client_id"] = clientId.is_null() ? Json(0) : clientId;
  out["currency"] = currency_;
  out["discount"] = globalDiscount_;
  out["discount_type"] = "amount";
  return out;
}

Json WindowsProformaWorkspaceState::localReceipt(const std::vector<LinePtr>& snapshot) const {
  Json doc = settings_.is_object() ? settings_ : Json::object();
  if (record_.is_object()) {
    for (auto it = record_.begin(); it != record_.end(); ++it) doc[it.key()] = it.value();
  }
  doc["document_type"] = "proforma";
  Json lines = Json::array();
  for (const LinePtr& line : snapshot) {
    Json l = line->data;
    l["total"] = business_api::number(member(l, "price")) * business_api::number(member(l, "quantity"));
    lines.push_back(std::move(l));
  }
  doc["lines"] = std::move(lines);
  doc["subtotal"] = subtotal();
  doc["discount"] = documentDiscount();
  doc["total"] = total();
  doc["currency"] = currency_;
  doc["currency_label"] = currencyLabel().toStdString();
  const Json clientId = client_ ? member(*client_, "id") : Json();
  doc["client_id"] = clientId.is_null() ? Json(0) : clientId;
  if (client_) {
    doc["client_name"] = (text(member(*client_, "prenom")) + " " + text(member(*client_, "nom"))).toStdString();
  } else {
    doc["client_name"] = "Client comptoir";
  }
  doc["created_at"] = app_clock::nowLocal().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  return doc;
}

bool WindowsProformaWorkspaceState::adopt(Json record) {
  if (!member(record, "lines").is_array()) return false;
  record_ = std::move(record);
  lines_.clear();
  double discounts = 0;
  for (const Json& line : member(record_, "lines")) {
    lines_.push_back(makeLine(line.is_object() ? line : Json::object()));
    discounts += business_api::number(member(line, "discount"));
  }
  const QString currency = text(member(record_, "currency"));
  currency_ = currency.isEmpty() ? std::string("base") : currency.toStdString();
  const Json& clientId = member(record_, "client_id");
  if (business_api::number(clientId) > 0) {
    Json client = Json::object();
    client["id"] = clientId;
    client["prenom"] = text(member(record_, "client_name")).toStdString();
    client["nom"] = "";
    client["telephone"] = text(member(record_, "client_phone")).toStdString();
    client_ = std::move(client);
  } else {
    client_.reset();
  }
  globalDiscount_ = std::max(0.0, business_api::number(member(record_, "discount")) - discounts);
  dirty_ = false;
  status_.reset();
  invalid_.clear();
  lastPayload_.reset();
  requestKey_.reset();
  rebuild();
  return true;
}

void WindowsProformaWorkspaceState::arm() {
  timer_.start(std::chrono::milliseconds(kAutosaveMs), [this]() { flush(); });
}

void WindowsProformaWorkspaceState::changed() {
  dirty_ = true;
  arm();
  rebuild();
}

void WindowsProformaWorkspaceState::setFailure(const std::exception& failure) { status_ = failureText(failure); }

QCoro::Task<bool> WindowsProformaWorkspaceState::flush() {
  auto guard = receiverGuard(this);
  timer_.cancel();
  // Saves never overlap: wait for the one out, and for any that follows it.
  while (std::shared_ptr<Outcome> running = running_) {
    co_await running->wait();
    if (!guard) co_return false;
    if (!running->result) co_return false;
    if (running_ == running) running_.reset();
  }
  if (!dirty_) co_return true;
  if (!invalid_.empty()) {
    status_ = QString::fromUtf8(kFixCells);
    rebuild();
    co_return false;
  }
  if (lines_.empty() && !hasRecordId(record_)) {
    // A new proforma that was never saved: nothing to store.
    dirty_ = false;
    rebuild();
    co_return true;
  }
  auto outcome = std::make_shared<Outcome>();
  running_ = outcome;
  const bool result = co_await save();
  if (guard && running_ == outcome) running_.reset();
  outcome->finish(result);
  co_return result;
}

QCoro::Task<bool> WindowsProformaWorkspaceState::save() {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  const std::vector<LinePtr> snapshot = lines_;
  const Json body = payload();
  const std::string sent = body.dump();
  if (!lastPayload_ || *lastPayload_ != sent) {
    lastPayload_ = sent;
    requestKey_ = business_api::requestKey("proforma");
  }
  Json request = body;
  request["request_key"] = *requestKey_;
  Json expected = Json::object();
  expected["total"] = total();
  expected["subtotal"] = subtotal();
  expected["discount"] = documentDiscount();
  expected["currency"] = currency_;
  request["offline_expected"] = std::move(expected);
  request["_local_receipt"] = localReceipt(snapshot);
  saving_ = true;
  rebuild();
  try {
    Json reply = co_await api.call("proforma_save", std::move(request));
    if (!guard) co_return false;
    const bool unchanged = payload().dump() == sent;
    record_ = reply;
    copyBack(snapshot, reply);
    status_.reset();
    if (unchanged) dirty_ = false;
    lastPayload_.reset();
    requestKey_.reset();
    const Json& id = member(reply, "record_id");
    const bool listed = std::any_of(list_.begin(), list_.end(), [&](const Json& row) { return sameId(member(row, "id"), id); });
    if (!listed) {
      Json row = Json::object();
      row["id"] = id;
      row["session"] = member(reply, "session");
      list_.insert(list_.begin(), std::move(row));
    }
    if (!unchanged) arm();
    saving_ = false;
    rebuild();
    co_return true;
  } catch (const std::exception& failure) {
    if (!guard) co_return false;
    setFailure(failure);
  }
  saving_ = false;
  rebuild();
  co_return false;
}

void WindowsProformaWorkspaceState::copyBack(const std::vector<LinePtr>& snapshot, const Json& reply) {
  std::vector<Json> candidates;
  for (const Json& line : listOf(reply, "lines")) candidates.push_back(line);
  for (const LinePtr& line : snapshot) {
    const Json& own = member(line->data, "line_id");
    const bool numbered = business_api::number(own) != 0;
    auto found = std::find_if(candidates.begin(), candidates.end(), [&](const Json& c) {
      return sameId(member(c, "product_id"), member(line->data, "product_id")) &&
             sameId(member(c, "unit_id"), member(line->data, "unit_id")) &&
             (!numbered || sameId(member(c, "line_id"), own));
    });
    if (found == candidates.end()) continue;
    const Json lineId = member(*found, "line_id");
    candidates.erase(found);
    if (std::find(lines_.begin(), lines_.end(), line) != lines_.end()) line->data["line_id"] = lineId;
  }
}

QCoro::Task<bool> WindowsProformaWorkspaceState::leave() {
  if (mayCloseNow()) co_return true;
  auto guard = receiverGuard(this);
  do {
    const bool ok = co_await flush();
    if (!ok || !guard) co_return false;
  } while (dirty_);
  co_return true;
}

// ---- the screen ------------------------------------------------------------------

void WindowsProformaWorkspaceState::setCatalogue(Json products, Json settings) {
  products_ = products.is_array() ? std::move(products) : Json::array();
  settings_ = settings.is_object() ? std::move(settings) : Json::object();
  // The settings are the catalogue's answer without its products: they go
  // into every local copy and to the sale screen.
  settings_.erase("products");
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
  if (stored) setCatalogue(member(*stored, "products"), member(*stored, "settings"));
  rebuild();
  try {
    Json products = Json::array();
    Json settings = Json::object();
    try {
      for (;;) {
        Json params = Json::object();
        params["offset"] = products.size();
        params["limit"] = 250;
        Json page = co_await api.call("sale_catalog", std::move(params));
        const Json& got = listOf(page, "products");
        for (const Json& p : got) products.push_back(p);
        const bool more = isTrue(page, "more");
        const bool empty = got.empty();
        settings = std::move(page);
        if (more && empty) throw ApiFailure(kIncomplete, 0);
        if (!more) break;
      }
    } catch (const ApiFailure& failure) {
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
  loading_ = false;
  rebuild();
}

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

QCoro::Task<std::optional<Json>> WindowsProformaWorkspaceState::unit(Json product) {
  if (!dialogs.unit) co_return std::nullopt;
  auto ask = dialogs.unit;
  std::optional<Json> chosen = co_await ask(std::move(product));
  co_return chosen;
}

QCoro::Task<void> WindowsProformaWorkspaceState::add(Json product, bool chooseUnit) {
  if (loading_ || busy_) co_return;
  const Json units = member(product, "units");
  if (!units.is_array() || units.empty()) co_return;
  auto guard = receiverGuard(this);
  Json chosen;
  if (units.size() == 1 && !chooseUnit) {
    chosen = units.front();
  } else {
    std::optional<Json> picked = co_await unit(product);
    if (!guard || !picked) co_return;
    chosen = std::move(*picked);
  }
  if (lines_.empty() && business_api::number(member(chosen, "usd")) > 0 && usdEnabled()) currency_ = "usd";
  for (const LinePtr& line : lines_) {
    if (sameId(member(line->data, "product_id"), member(product, "id")) &&
        sameId(member(line->data, "unit_id"), member(chosen, "id"))) {
      line->data["quantity"] = business_api::number(member(line->data, "quantity")) + 1;
      changed();
      co_return;
    }
  }
  Json data = Json::object();
  data["product_id"] = member(product, "id");
  data["unit_id"] = member(chosen, "id");
  data["name"] = member(product, "name");
  data["unit"] = member(chosen, "name");
  data["quantity"] = 1.0;
  data["price"] = price(chosen);
  data["discount"] = 0.0;
  lines_.push_back(makeLine(std::move(data)));
  changed();
}

const Json* WindowsProformaWorkspaceState::product(const Json& id) const {
  for (const Json& p : products_) {
    if (sameId(member(p, "id"), id)) return &p;
  }
  return nullptr;
}

QCoro::Task<void> WindowsProformaWorkspaceState::changeUnit(LinePtr line) {
  if (loading_ || busy_ || !line) co_return;
  const Json* found = product(member(line->data, "product_id"));
  if (!found) co_return;
  auto guard = receiverGuard(this);
  std::optional<Json> chosen = co_await unit(*found);
  if (!guard || !chosen) co_return;
  if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) co_return;
  // The line's cells are made anew under the new unit: marks of the old ones go.
  invalid_.erase(lineKey("qty:", *line));
  invalid_.erase(lineKey("percent:", *line));
  invalid_.erase(lineKey("discount:", *line));
  line->data["unit_id"] = member(*chosen, "id");
  line->data["unit"] = member(*chosen, "name");
  line->data["price"] = price(*chosen);
  line->data["discount"] = 0.0;
  changed();
}

void WindowsProformaWorkspaceState::remove(const LinePtr& line) {
  if (loading_ || busy_) return;
  auto it = std::find(lines_.begin(), lines_.end(), line);
  if (it == lines_.end()) return;
  lines_.erase(it);
  if (lines_.empty()) globalDiscount_ = 0;
  invalid_.clear();
  changed();
}

QCoro::Task<void> WindowsProformaWorkspaceState::chooseClient() {
  if (loading_ || busy_ || !dialogs.client) co_return;
  auto guard = receiverGuard(this);
  auto pick = dialogs.client;
  std::optional<Json> chosen = co_await pick();
  if (!guard || !chosen || !chosen->is_object()) co_return;
  client_ = std::move(*chosen);
  changed();
}

QCoro::Task<void> WindowsProformaWorkspaceState::productDialog(Json product, bool images) {
  if (!dialogs.product) co_return;
  auto show = dialogs.product;
  co_await show(std::move(product), images);
}

QCoro::Task<void> WindowsProformaWorkspaceState::sale() {
  if (loading_ || busy_) co_return;
  auto guard = receiverGuard(this);
  const bool stored = co_await flush();
  if (!stored || !guard || !dialogs.sale) co_return;
  auto open = dialogs.sale;
  std::vector<BasketLine> none;
  Json noSettings = Json::object();
  std::optional<Json> notConverted;
  co_await open(std::move(none), std::move(noSettings), std::move(notConverted));
}

std::vector<BasketLine> WindowsProformaWorkspaceState::basketLines(const Json& reply) const {
  std::vector<BasketLine> out;
  const bool usd = member(reply, "currency") == Json("usd");
  for (const Json& line : listOf(reply, "lines")) {
    BasketLine basket;
    const Json* found = product(member(line, "product_id"));
    if (found) {
      basket.product = *found;
    } else {
      basket.product = Json::object();
      basket.product["id"] = member(line, "product_id");
      basket.product["name"] = member(line, "name");
      basket.product["units"] = Json::array();
      basket.product["tracked"] = false;
    }
    std::optional<Json> unit;
    for (const Json& u : listOf(basket.product, "units")) {
      if (sameId(member(u, "id"), member(line, "unit_id"))) {
        unit = u;
        break;
      }
    }
    if (!unit) {
      unit = Json::object();
      (*unit)["id"] = member(line, "unit_id");
      (*unit)["name"] = member(line, "unit");
      (*unit)["factor"] = 1;
    }
    const double linePrice = business_api::number(member(line, "price"));
    (*unit)["price"] = usd ? 0.0 : linePrice;
    (*unit)["usd"] = usd ? linePrice : 0.0;
    basket.unit = std::move(*unit);
    basket.quantity = business_api::number(member(line, "quantity"));
    basket.discount = business_api::number(member(line, "discount"));
    basket.discountType = "amount";
    out.push_back(std::move(basket));
  }
  return out;
}

QCoro::Task<void> WindowsProformaWorkspaceState::actions(QString code) {
  // One action at a time: a second click while the first one flushes or
  // synchronises would open its dialog twice (and mail twice).
  if (loading_ || busy_ || acting_) co_return;
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  std::shared_ptr<ScreenHost> host = host_;
  acting_ = true;
  struct Acting {
    QPointer<WindowsProformaWorkspaceState> state;
    ~Acting() {
      if (state) state->acting_ = false;
    }
  } acting{QPointer<WindowsProformaWorkspaceState>(this)};
  do {
    const bool stored = co_await flush();
    if (!stored || !guard) co_return;
  } while (dirty_);
  if (!hasRecordId(record_)) {
    status_ = QString::fromUtf8(kAddFirst);
    rebuild();
    co_return;
  }
  if (code == "print") {
    if (!dialogs.print) co_return;
    auto print = dialogs.print;
    // A record read back from the service carries its lines without their
    // totals: the quote prints each line at price times quantity, as shown.
    Json document = record_;
    if (document.contains("lines") && document["lines"].is_array()) {
      for (Json& l : document["lines"]) {
        if (l.is_object() && !l.contains("total")) {
          l["total"] = business_api::number(member(l, "price")) * business_api::number(member(l, "quantity"));
        }
      }
    }
    co_await print(std::move(document));
    co_return;
  }
  if (isTrue(record_, "offline")) {
    // Busy while the copy is sent and read back: the reading replaces the
    // document, so a change typed meanwhile would be lost.
    busy_ = true;
    rebuild();
    try {
      co_await OfflineProformas::sync(api);
      if (!guard) co_return;
      const Json localId = member(record_, "record_id");
      Json params = Json::object();
      params["record_id"] = localId;
      Json reply = co_await api.call("proforma_detail", std::move(params));
      if (!guard) co_return;
      if (!adopt(std::move(reply))) throw ApiFailure("Proforma illisible.", 0);
      // The local copy's row now stands for the service's record.
      for (Json& row : list_) {
        if (sameId(member(row, "id"), localId) && !sameId(localId, member(record_, "record_id"))) {
          row["id"] = member(record_, "record_id");
          row["session"] = member(record_, "session");
          rebuild();
        }
      }
      busy_ = false;
      if (isTrue(record_, "offline")) {
        const QString error = text(member(record_, "sync_error"));
        status_ = error.isEmpty() ? QString::fromUtf8(kNeedsSync) : error;
        rebuild();
        co_return;
      }
      rebuild();
    } catch (const std::exception& failure) {
      if (!guard) co_return;
      busy_ = false;
      setFailure(failure);
      rebuild();
      co_return;
    }
  }
  if (code == "mail") {
    if (!dialogs.mail) co_return;
    auto mail = dialogs.mail;
    const bool sent = co_await mail(record_);
    if (guard && sent && host) host->say(QString::fromUtf8(kMailed));
    co_return;
  }
  if (code != "convert" || !host) co_return;
  ScreenQuestion question;
  question.title = QStringLiteral("Convertir en fiche");
  question.text = QStringLiteral("Convertir le proforma n° ") + text(member(record_, "session")) +
                  QStringLiteral(" en nouvelle fiche de vente ?");
  question.cancel = QStringLiteral("Annuler");
  question.accept = QStringLiteral("Convertir");
  const bool yes = co_await host->confirm(std::move(question));
  if (!yes || !guard) co_return;
  busy_ = true;
  rebuild();
  try {
    Json params = Json::object();
    params["record_id"] = member(record_, "record_id");
    params["revision"] = member(record_, "revision");
    Json reply = co_await api.call("proforma_convert", std::move(params));
    if (!guard) co_return;
    if (!member(reply, "lines").is_array()) throw ApiFailure("Conversion incomplète : aucune ligne reçue.", 0);
    std::vector<BasketLine> basket = basketLines(reply);
    if (dialogs.sale) {
      auto open = dialogs.sale;
      Json settings = settings_;
      co_await open(std::move(basket), std::move(settings), std::move(reply));
    }
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    setFailure(failure);
  }
  if (!guard) co_return;
  busy_ = false;
  rebuild();
}
