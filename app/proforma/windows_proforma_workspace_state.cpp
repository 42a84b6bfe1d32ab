/*
 * Keeps one proforma document in memory, edits it and stores it. An edit goes from a cell's text
 * through edit() into a line or the global discount; changed() then marks the document dirty, arms
 * the autosave and rebuilds the screen. flush() lets one save run at a time, and save() sends the
 * payload, takes the reply as the new record and hands the line ids back to the lines. Invalid
 * cells hold a dirty document back from being stored. Totals are computed from the lines on
 * demand, and discounts are kept as amounts from which the percentages are derived.
 */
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
#include "app/proforma/proforma_record_fields.h"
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

// For example 500000000012 gives "I-12", and a session of 7 gives "07".
QString number(const Json& session) {
  const double n = business_api::number(session);
  if (n >= 500000000000.0) {
    return QStringLiteral("I-") + QString::number(static_cast<long long>(std::trunc(n)) - 500000000000LL);
  }
  QString shown = text(session);
  while (shown.size() < 2) shown.prepend('0');
  return shown;
}

// The sign is taken off first, or it would count as a digit: -123456 would come out as
// "-,123,456.00". Commas go in from right to left so the positions still to be visited do not
// shift: 1234567.5 becomes "1234567.50", then "1234,567.50", then "1,234,567.50".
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

// The pattern is static, so it is built once. Its character classes exclude the at sign, which is
// what rejects a second one, and a dot with text on both sides is required after it.
bool validAddress(const QString& address) {
  static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
  return pattern.match(address).hasMatch();
}

}  // namespace proforma

using namespace proforma;

namespace {

// An ApiFailure carries its own message for the user; other exceptions show their what() text.
QString failureText(const std::exception& failure) {
  if (auto* api = dynamic_cast<const ApiFailure*>(&failure)) return QString::fromStdString(api->message);
  return QString::fromUtf8(failure.what());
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
    // The list is moved out first, so each waiter is scheduled once. done is already set by then,
    // so a later wait() goes straight on without suspending.
    std::vector<std::coroutine_handle<>> waiting = std::move(waiters_);
    // Resumed from the event loop, never from inside the save that ends.
    for (std::coroutine_handle<> handle : waiting) QTimer::singleShot(0, [handle]() { handle.resume(); });
  }

  // Holds a plain pointer: the awaiting coroutine must keep its own shared_ptr to the Outcome
  // across the wait, as flush() does with its local variable.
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

// A rejected text leaves the document at its last valid value and arms no autosave; only the mark
// is set.
bool ProformaNumberField::edit(WindowsProformaWorkspaceState& state, const QString& typed) const {
  QString t = typed;
  // A decimal comma is accepted: "1,5" is read as 1.5. A text with both signs, such as "1,234.5",
  // turns into "1.234.5" and is rejected.
  t.replace(',', '.');
  bool ok = false;
  // For a blank text ok stays false, so an emptied cell is invalid rather than zero.
  const double v = t.trimmed().isEmpty() ? 0.0 : t.toDouble(&ok);
  const bool quantity = key.rfind("qty", 0) == 0;
  // Zero is allowed for discounts but not for a key starting with "qty". The upper bound of 100
  // applies to percent cells only, and the finite check rejects texts such as "nan".
  const bool valid = ok && std::isfinite(v) && v >= 0 && !(percent && v > 100) && !(quantity && v == 0);
  if (!valid) {
    state.markInvalid(key);
    return false;
  }
  // The mark goes before changed(), so that the rebuild it triggers already shows the cell as
  // valid.
  state.markValid(key);
  if (apply) apply(v);
  state.changed();
  return true;
}

WindowsProformaWorkspaceState::WindowsProformaWorkspaceState(BusinessApi api, std::shared_ptr<ScreenHost> host,
                                                             bool start, QObject* parent)
    : QObject(parent), api_(std::move(api)), host_(std::move(host)) {
  // The task runs up to its first suspension inside the constructor. loading_ starts as true, so
  // without this call the cells stay disabled until load() has been run.
  if (start) load();
}

// The timer's callback captures this, so it must not fire after destruction.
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

// Never below zero: a subtotal of 100 with 20 of line discounts and a global discount of 100 gives
// -20, shown as 0.
double WindowsProformaWorkspaceState::total() const {
  const double value = subtotal() - lineDiscount() - globalDiscount_;
  return value < 0 ? 0 : value;
}

QString WindowsProformaWorkspaceState::currencyLabel() const {
  if (currency_ == "usd") return QStringLiteral("USD");
  const QString label = text(member(settings_, "currency"));
  return label.isEmpty() ? QStringLiteral("HTG") : label;
}

// A unit may carry a base price, a dollar price or both, and the document's own currency wins.
// With a rate of 130, a base price of 260 alone gives 2 in dollars, and a dollar price of 3 alone
// gives 390 in base currency. The rate is raised to at least 1 for the division, so a rate of zero
// cannot divide.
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
  // Looked up before the next line moves key away.
  field.invalid = invalid_.count(key) > 0;
  field.key = std::move(key);
  field.percent = percent;
  field.valueText = QString::fromStdString(percent ? business_api::fixed(value, 2) : business_api::quantity(Json(value)));
  // Every cell is disabled during a load or a change of document, whatever the caller passes.
  field.enabled = enabled && !loading_ && !busy_;
  field.apply = std::move(setter);
  return field;
}

// The setter holds the line weakly: a field still kept by the view does not keep a removed line
// alive, and its setter does nothing once the line is gone.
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
  // A line worth 200 with a discount of 30 shows 15. A line worth nothing shows 0 instead of
  // dividing by zero.
  const double shown = gross > 0 ? business_api::number(member(line->data, "discount")) / gross * 100 : 0;
  return input(lineKey("percent:", *line), [weak](double v) {
    LinePtr l = weak.lock();
    if (!l) return;
    // The base is computed again when the text is applied, because price or quantity may have
    // changed since the cell was built. Typing 10 on a line worth 200 stores a discount of 20.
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

// The percentage applies to what remains after the line discounts: 200 less 20 leaves 180, so 10
// percent stores 18. If line discounts exceed the subtotal, the amount stored is 0, not a negative
// one.
ProformaNumberField WindowsProformaWorkspaceState::globalPercentCell() const {
  const double base = subtotal() - lineDiscount();
  // The setter changes the document although building the cell does not, hence the cast. It holds
  // a plain pointer, so the field must not be applied after this object is gone.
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
  // Rebuilds only when the key is newly marked; further bad keystrokes in the same cell cause no
  // rebuild.
  if (invalid_.insert(key).second) rebuild();
}

// Leaves the rebuild to the caller: edit() calls changed() right after.
void WindowsProformaWorkspaceState::markValid(const std::string& key) { invalid_.erase(key); }

// ---- the number buttons ----------------------------------------------------------

std::optional<std::size_t> WindowsProformaWorkspaceState::currentIndex() const {
  if (!hasRecordId(record_)) return std::nullopt;
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (isCurrent(list_[i])) return i;
  }
  return std::nullopt;
}

// A document without a record id matches no row, so no button is marked for a new proforma.
bool WindowsProformaWorkspaceState::isCurrent(const Json& row) const {
  return hasRecordId(record_) && sameId(member(row, "id"), member(record_, "record_id"));
}

std::vector<Json> WindowsProformaWorkspaceState::numberRows() const {
  const std::optional<std::size_t> current = currentIndex();
  // From the fourth row on, the window starts two rows before the current one: index 5 shows rows
  // 3 to 8, while index 2 still shows rows 0 to 5. Near the end of the list fewer than six rows
  // remain.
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

// What gets stored, and also what save() compares to detect edits, so a value that differs from
// call to call must not go in. Missing ids are sent as 0 and a missing revision as an empty text.
// "discount" is the global part alone, since each line carries its own.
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

// Builds a full document for the local copy in layers: settings first, then the record's fields
// over them, then the values on screen, which must come last to win over an older record.
Json WindowsProformaWorkspaceState::localReceipt(const std::vector<LinePtr>& snapshot) const {
  Json doc = settings_.is_object() ? settings_ : Json::object();
  if (record_.is_object()) {
    for (auto it = record_.begin(); it != record_.end(); ++it) doc[it.key()] = it.value();
  }
  doc["document_type"] = "proforma";
  Json lines = Json::array();
  for (const LinePtr& line : snapshot) {
    Json l = line->data;
    // The line total is taken before its discount, in keeping with subtotal(); the discounts
    // appear in the document's "discount".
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

// Each line gets a new serial, so cells of the previous document cannot be confused with the new
// ones.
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
  // An id of zero or none means no client is chosen. The record has the name as one text, so it
  // goes whole into "prenom" and "nom" stays empty.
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
  // A record's "discount" covers the whole document, so the line discounts are taken off to find
  // the global part: 50 with lines of 20 and 10 leaves 20. It does not go below zero.
  globalDiscount_ = std::max(0.0, business_api::number(member(record_, "discount")) - discounts);
  dirty_ = false;
  status_.reset();
  invalid_.clear();
  lastPayload_.reset();
  requestKey_.reset();
  rebuild();
  return true;
}

// The callback starts flush() without waiting for its result; a failure reaches the user through
// status_.
void WindowsProformaWorkspaceState::arm() {
  timer_.start(std::chrono::milliseconds(kAutosaveMs), [this]() { flush(); });
}

void WindowsProformaWorkspaceState::changed() {
  dirty_ = true;
  arm();
  rebuild();
}

// Only sets the text: the callers rebuild afterwards to show it.
void WindowsProformaWorkspaceState::setFailure(const std::exception& failure) { status_ = failureText(failure); }

// Gives true when nothing is left to store or the save succeeded, and false when the document
// could not be stored or the screen has gone.
QCoro::Task<bool> WindowsProformaWorkspaceState::flush() {
  auto guard = receiverGuard(this);
  timer_.cancel();
  // Saves never overlap: wait for the one out, and for any that follows it.
  while (std::shared_ptr<Outcome> running = running_) {
    co_await running->wait();
    if (!guard) co_return false;
    // A failed save is not repeated here: those who waited for it get its failure, and the
    // document stays dirty for a later flush.
    if (!running->result) co_return false;
    // The flush that ran the save may have cleared running_ already, or another waiter may have
    // begun a new save; a newer one must be left in place, and the loop then waits for it.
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
  // Set before save() starts, because save() rebuilds the screen before its first suspension and a
  // flush called from there must find it.
  running_ = outcome;
  const bool result = co_await save();
  if (guard && running_ == outcome) running_.reset();
  // Finished even when the screen has gone, or the waiting flushes would stay suspended; they then
  // see their own guard and return false.
  outcome->finish(result);
  co_return result;
}

QCoro::Task<bool> WindowsProformaWorkspaceState::save() {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  // Copies the pointers, not the data, so copyBack() can tell which lines were part of this save.
  const std::vector<LinePtr> snapshot = lines_;
  const Json body = payload();
  const std::string sent = body.dump();
  // A retry of the same content keeps the request key of the failed attempt; any change in the
  // payload takes a new one.
  if (!lastPayload_ || *lastPayload_ != sent) {
    lastPayload_ = sent;
    requestKey_ = business_api::requestKey("proforma");
  }
  // The key, the expected totals and the receipt are added after sent was taken. The receipt holds
  // the current time, so including it in the comparison would make each retry look like new
  // content.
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
    // Must be compared before the reply is taken over: a new revision and new line ids would
    // change the payload and look like an edit.
    const bool unchanged = payload().dump() == sent;
    record_ = reply;
    copyBack(snapshot, reply);
    status_.reset();
    // Edits made while the save was out leave the document dirty, and the autosave is armed again
    // below to send them.
    if (unchanged) dirty_ = false;
    lastPayload_.reset();
    requestKey_.reset();
    const Json& id = member(reply, "record_id");
    const bool listed = std::any_of(list_.begin(), list_.end(), [&](const Json& row) { return sameId(member(row, "id"), id); });
    // A first save puts the new proforma at the head of the list, so the number bar finds it
    // without another list request.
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
    // A line that already has an id accepts only that id; a new line takes the first remaining
    // candidate of its product and unit.
    const bool numbered = business_api::number(own) != 0;
    auto found = std::find_if(candidates.begin(), candidates.end(), [&](const Json& c) {
      return sameId(member(c, "product_id"), member(line->data, "product_id")) &&
             sameId(member(c, "unit_id"), member(line->data, "unit_id")) &&
             (!numbered || sameId(member(c, "line_id"), own));
    });
    if (found == candidates.end()) continue;
    // Copied before the erase, which invalidates found. Using up each candidate gives equal lines
    // different ids: two new lines answered with 31 and 32 get one each.
    const Json lineId = member(*found, "line_id");
    candidates.erase(found);
    // A line removed while the save ran is passed over, though its candidate is still used up.
    if (std::find(lines_.begin(), lines_.end(), line) != lines_.end()) line->data["line_id"] = lineId;
  }
}

QCoro::Task<bool> WindowsProformaWorkspaceState::leave() {
  if (mayCloseNow()) co_return true;
  auto guard = receiverGuard(this);
  // A flush can succeed and still leave edits made while it ran, so it is repeated until the
  // document is clean. A failure keeps the screen open.
  do {
    const bool ok = co_await flush();
    if (!ok || !guard) co_return false;
  } while (dirty_);
  co_return true;
}

// ---- the lines --------------------------------------------------------------------

QCoro::Task<std::optional<Json>> WindowsProformaWorkspaceState::unit(Json product) {
  if (!dialogs.unit) co_return std::nullopt;
  // The callable is copied so that it stays alive while the dialog is open, even if this object
  // goes. Without a dialog the answer is the same as a cancelled choice.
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
  // Must come before price() below, which depends on the currency. Only the first line can switch
  // the document to dollars, as existing lines already have prices in its currency.
  if (lines_.empty() && business_api::number(member(chosen, "usd")) > 0 && usdEnabled()) currency_ = "usd";
  for (const LinePtr& line : lines_) {
    if (sameId(member(line->data, "product_id"), member(product, "id")) &&
        sameId(member(line->data, "unit_id"), member(chosen, "id"))) {
      // The same product in the same unit adds one to the existing line, whose price and discount
      // stay as they are.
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

// The pointer leads into products_ and is valid until another catalogue is set, so it must not be
// kept across an await.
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
  // unit() takes its product by value, so the dialog works on a copy and found is not needed
  // afterwards.
  std::optional<Json> chosen = co_await unit(*found);
  if (!guard || !chosen) co_return;
  // The line may have been removed while the dialog was open; the pointer held here keeps it alive
  // but does not put it back in the document.
  if (std::find(lines_.begin(), lines_.end(), line) == lines_.end()) co_return;
  // The line's cells are made anew under the new unit: marks of the old ones go.
  invalid_.erase(lineKey("qty:", *line));
  // These keys must be erased before unit_id changes: the new keys would differ, and an old mark
  // left behind would block every later save of the edits.
  invalid_.erase(lineKey("percent:", *line));
  invalid_.erase(lineKey("discount:", *line));
  line->data["unit_id"] = member(*chosen, "id");
  line->data["unit"] = member(*chosen, "name");
  line->data["price"] = price(*chosen);
  // The old discount was an amount against the old price, so it starts again from zero.
  line->data["discount"] = 0.0;
  changed();
}

void WindowsProformaWorkspaceState::remove(const LinePtr& line) {
  if (loading_ || busy_) return;
  auto it = std::find(lines_.begin(), lines_.end(), line);
  if (it == lines_.end()) return;
  lines_.erase(it);
  // A global discount has nothing to apply to without lines, and would otherwise reappear with the
  // next article.
  if (lines_.empty()) globalDiscount_ = 0;
  // Marks of the removed line would keep blocking flush() with no cell left to correct; the marks
  // of the other cells go too.
  invalid_.clear();
  changed();
}

QCoro::Task<void> WindowsProformaWorkspaceState::chooseClient() {
  if (loading_ || busy_ || !dialogs.client) co_return;
  auto guard = receiverGuard(this);
  auto pick = dialogs.client;
  std::optional<Json> chosen = co_await pick();
  // A cancelled choice or an answer that is not an object keeps the present client.
  if (!guard || !chosen || !chosen->is_object()) co_return;
  client_ = std::move(*chosen);
  changed();
}

// Needs no guard, since no member is touched after the dialog closes.
QCoro::Task<void> WindowsProformaWorkspaceState::productDialog(Json product, bool images) {
  if (!dialogs.product) co_return;
  auto show = dialogs.product;
  co_await show(std::move(product), images);
}
