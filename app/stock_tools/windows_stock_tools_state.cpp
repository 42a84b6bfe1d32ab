/*
 * Loads one page of rows at a time and sends changes to the service, telling the view through
 * changed() when something moved. restore() has to succeed first, because locked() holds until the
 * local record has been read; it then runs load(), which fills answer_ and rows_. Product and cash
 * changes become a payload in lossPayload or cashPayload and go out through save(), which records
 * the request, sends it, clears the record and reloads. busy_, restored_ and pending_ together
 * hold back user actions. After a wait the coroutines test a receiver guard and closed_, since the
 * page may be gone when they resume.
 */
#include "app/stock_tools/windows_stock_tools_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/json_fields.h"

using json_fields::isTrue;
using json_fields::member;

namespace windows_stock_tools {

namespace {
constexpr const char* kInvalidReply = "Réponse invalide du service.";
// Range offered to the date picker; pickDate hands over both ends with the starting date.
const QDate kFirstDate(2000, 1, 1);
const QDate kLastDate(2100, 1, 1);

// Copies of the objects of a reply's "rows" (absent or null: none); a reply
// of another shape is refused.
Json rowList(const Json& reply) {
  const Json& list = member(reply, "rows");
  Json rows = Json::array();
  if (list.is_null()) return rows;
  if (!list.is_array()) throw std::runtime_error(kInvalidReply);
  for (const Json& row : list) {
    // One malformed row refuses the whole reply, so load() keeps the page it had instead of
    // showing part of a new one.
    if (!row.is_object()) throw std::runtime_error(kInvalidReply);
    rows.push_back(row);
  }
  return rows;
}

// Tells a refusal from an unknown outcome. After one of these statuses save() drops the pending
// request; after anything else, such as a 500 or a lost connection, the change may have been
// applied, so the request stays pending with its key.
bool definitive(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& refused) {
    switch (refused.status) {
      case 400:
      case 401:
      case 403:
      case 409:
      case 422:
        return true;
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}

// The stored fields of a row, nested apart from the id and revision, which sit on the row itself.
const Json& values(const Json& row) { return member(row, "values"); }

// The units a loss of the product may be counted in.
QCoro::Task<Json> lossUnits(BusinessApi api, Json productId) {
  // Both arguments are taken by value, so they live in the coroutine while the call is awaited,
  // whatever becomes of the caller's copies.
  Json params = Json::object();
  params["kind"] = "loss";
  params["entity"] = "unit";
  params["product_id"] = std::move(productId);
  Json reply = co_await api.call("tools_lookup", params);
  co_return rowList(reply);
}

}  // namespace

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

double parse(const QString& field) {
  QString written = field.trimmed();
  // Empty counts as 0 so that a cash entry may fill just one of its two amounts; cashSave refuses
  // the case where both are 0.
  if (written.isEmpty()) return 0;
  written.replace(',', '.');
  bool ok = false;
  const double value = written.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0) throw std::runtime_error(kBadAmount);
  return value;
}

// Unlike parse, this throws nothing and keeps the sign: "2,5" gives 2.5, "-2" gives -2 and "abc"
// gives 0.
double quantity(const QString& field) {
  QString written = field;
  written.replace(',', '.');
  bool ok = false;
  const double value = written.toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0.0;
}

QString realText(double value) {
  const QString written = QString::fromStdString(business_api::shortestText(value));
  // A text with a point or an exponent already reads as a real, and ".0" after an exponent would
  // spoil it. Infinities and NaN are left alone too.
  if (!std::isfinite(value) || written.contains('.') || written.contains('e')) return written;
  return written + QStringLiteral(".0");
}

// Rethrowing is the way to get the type back from an exception_ptr. ApiFailure is tried before
// std::exception so that its own message is used. what() is read as UTF-8, which keeps the accents
// of the texts thrown in this code.
QString failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& api) {
    return QString::fromStdString(api.message);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("Erreur inattendue.");
  }
}

std::vector<UnitChoice> unitChoices(const Json& units) {
  std::vector<UnitChoice> out;
  if (!units.is_array()) return out;
  for (const Json& unit : units) {
    const Json& id = member(unit, "id");
    // Ids written as text are accepted along with numbers; a unit with another kind of id is left
    // out.
    if (!id.is_number() && !id.is_string()) continue;
    const double number = business_api::number(id);
    // The test is made on the truncated id, so 0.4 is skipped like 0. The value 0 is kept for "no
    // unit chosen" in unitId_.
    if (!std::isfinite(number) || static_cast<std::int64_t>(number) == 0) continue;
    UnitChoice choice;
    choice.id = static_cast<std::int64_t>(number);
    // The first key that is not null gives the label, even if its text is empty. With "name" null
    // and "label" set to "Sac" the label is "Sac"; with none of the four it stays empty.
    for (const char* key : {"name", "label", "unit", "unite"}) {
      if (!member(unit, key).is_null()) {
        choice.label = text(member(unit, key));
        break;
      }
    }
    out.push_back(std::move(choice));
  }
  return out;
}

std::vector<LowGroup> lowGroups(const Json& answer, const Json& rows) {
  std::vector<LowGroup> groups;
  for (const char* name : {"product", "material"}) {
    const bool product = std::string(name) == "product";
    if (product && isTrue(answer, "logistics_only")) continue;
    LowGroup group;
    group.name = QString::fromLatin1(name);
    group.title = product ? QStringLiteral("Produit(s) en rupture de stock") : QStringLiteral("Materiel(s) en rupture de stock");
    group.empty = product ? QStringLiteral("Aucun produit en rupture de stock !") : QStringLiteral("Aucun materiel en rupture de stock !");
    // order[i] is the category as written for group.bands[i]; the two vectors grow together, so a
    // position found in one serves in the other. Categories A, B, A give two bands, the first with
    // rows one and three.
    std::vector<QString> order;
    if (rows.is_array()) {
      for (const Json& row : rows) {
        // A row belongs to the group when either its "group" or its "kind" carries the name.
        if (member(row, "group") != name && member(row, "kind") != name) continue;
        const QString category = text(member(row, "category"));
        auto at = std::find(order.begin(), order.end(), category);
        if (at == order.end()) {
          order.push_back(category);
          LowBand band;
          band.title = category.isEmpty() ? QStringLiteral("SANS CATÉGORIE") : category.toUpper();
          group.bands.push_back(std::move(band));
          // push_back may have moved the vector's storage, so the iterator is taken again, on the
          // entry just added.
          at = order.end() - 1;
        }
        group.bands[static_cast<std::size_t>(at - order.begin())].rows.push_back(row);
      }
    }
    // The group is kept even without bands, so that its title and its text for an empty list
    // remain available.
    groups.push_back(std::move(group));
  }
  return groups;
}

// The ready-made quantity label is preferred to the bare quantity. A limit of 5 without a unit
// name gives "5 Unite" in the last cell.
std::vector<QString> lowCells(const Json& row) {
  const Json& label = member(row, "quantity_label");
  const Json& unit = member(row, "unit_name");
  return {text(member(row, "name")), text(label.is_null() ? member(row, "quantity") : label),
          text(member(row, "limit")) + " " + (unit.is_null() ? QStringLiteral("Unite") : text(unit))};
}

}  // namespace windows_stock_tools

using namespace windows_stock_tools;

// kind_ is copied from openingKind_ because the argument has already been moved from; this relies
// on openingKind_ being declared before kind_. The two then part ways: showView changes kind_
// alone.
WindowsStockToolsState::WindowsStockToolsState(BusinessApi api, QString kind, QString title,
                                               std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      openingKind_(std::move(kind)),
      title_(std::move(title)),
      host_(std::move(host)),
      kind_(openingKind_) {}

// The returned task is dropped, which does not stop it: a QCoro task starts at once and runs on
// after its task object is gone.
void WindowsStockToolsState::open() { restore(); }

// Nothing sets closed_ back, so a closed page stays closed. The typed fields are emptied without a
// changed() signal, while stored_ and pending_ are left for a save() still in flight.
void WindowsStockToolsState::close() {
  closed_ = true;
  quantity_.clear();
  search_.clear();
  base_.clear();
  usd_.clear();
  note_.clear();
}

// Built on the opening kind, not the current view. A page opened on "loss" keeps the record
// "stock-tools-loss" while it shows cash losses, so a pending request is found again whichever
// view sent it.
std::string WindowsStockToolsState::recordName() const { return "stock-tools-" + openingKind_.toStdString(); }

// The right to write comes with the list answer, so it follows the last answer load() accepted.
bool WindowsStockToolsState::canWrite() const { return isTrue(answer_, "can_write"); }

QString WindowsStockToolsState::currency() const {
  const Json& label = member(answer_, "currency");
  return label.is_null() ? QStringLiteral("GDES") : text(label);
}

QString WindowsStockToolsState::pageLabel() const {
  // The offset counts rows skipped: 20 with a step of 10 is "Page 3".
  return QStringLiteral("Page ") + QString::number(offset_ / step() + 1);
}

// The revision is compared as well as the id, so a row that comes back from a reload with a newer
// revision no longer counts as the one being edited.
bool WindowsStockToolsState::isEdited(const Json& row) const {
  return edited_ && member(*edited_, "id") == member(row, "id") && member(*edited_, "revision") == member(row, "revision");
}

void WindowsStockToolsState::setUnitId(std::int64_t id) { unitId_ = id; }

void WindowsStockToolsState::setDirection(std::optional<QString> direction) {
  direction_ = std::move(direction);
}

Json WindowsStockToolsState::listRequest() const {
  Json params = Json::object();
  params["kind"] = kind_.toStdString();
  params["search"] = search_.toStdString();
  params["date"] = date_.value_or(QString()).toStdString();
  params["offset"] = offset_;
  params["page_size"] = step();
  if (kind_ == QLatin1String("low")) params["web_low"] = true;
  if (kind_ == QLatin1String("cashloss")) params["web_cashloss"] = true;
  // Product losses are listed by status, drafts or confirmed ones, as history_ says. The other
  // views send no status.
  if (kind_ == QLatin1String("loss")) params["status"] = history_ ? "confirmed" : "draft";
  return params;
}

Json WindowsStockToolsState::lossPayload(const QString& operation, const std::optional<Json>& row) const {
  Json payload = Json::object();
  payload["kind"] = "loss";
  payload["operation"] = operation.toStdString();
  // With a row the payload names an existing record and the revision it was read at; without one
  // it has neither field and describes a new record.
  if (row) {
    payload["record_id"] = member(*row, "id");
    payload["revision"] = member(*row, "revision");
  }
  if (product_) payload["product_id"] = member(*product_, "id");
  payload["unit_id"] = unitId_;
  payload["quantity"] = quantity(quantity_);
  payload["direction"] = direction_.value_or(QStringLiteral("loss")).toStdString();
  // A confirmation records the draft's own note (none: empty), not what the
  // entry line holds for another product.
  if (operation == QLatin1String("confirm") && row) {
    payload["note"] = text(member(values(*row), "raison")).toStdString();
  } else {
    payload["note"] = note_.toStdString();
  }
  return payload;
}

Json WindowsStockToolsState::cashPayload(const QString& operation, const std::optional<Json>& row) const {
  // A deletion sends zero amounts instead of reading the fields, so an unreadable amount left in
  // the form cannot make it fail. For other operations parse may throw, and cashSave catches that.
  const bool removing = operation == QLatin1String("delete");
  Json payload = Json::object();
  payload["kind"] = "cashloss";
  payload["operation"] = operation.toStdString();
  if (row) {
    payload["record_id"] = member(*row, "id");
    payload["revision"] = member(*row, "revision");
  }
  if (removing) {
    payload["base"] = 0;
    payload["usd"] = 0;
  } else {
    payload["base"] = parse(base_);
    payload["usd"] = parse(usd_);
  }
  payload["direction"] = direction_.value_or(QStringLiteral("loss")).toStdString();
  payload["note"] = note_.toStdString();
  if (row) {
    const QString date = text(member(values(*row), "dateperte"));
    // Keeps what stands before the first space: "2024-05-03 00:00:00" becomes "2024-05-03". An
    // existing record thus keeps its own date, whatever the date filter says.
    payload["date"] = date.section(' ', 0, 0).toStdString();
  } else {
    // A new entry is dated by the date filter when one is set, else by today's local date.
    payload["date"] = date_.value_or(app_clock::nowLocal().date().toString(Qt::ISODate)).toStdString();
  }
  return payload;
}

QCoro::Task<void> WindowsStockToolsState::restore() {
  if (closed_) co_return;
  auto guard = receiverGuard(this);
  // The wait works on local copies, so it needs nothing from the page if that is destroyed
  // meanwhile.
  BusinessApi api = api_;
  const std::string name = recordName();
  std::exception_ptr failure;
  Json stored;
  try {
    stored = co_await WindowsFinanceStore::read(api, name);
  } catch (...) {
    failure = std::current_exception();
  }
  // The guard comes first: closed_ is a member and may be read only while the object still exists.
  if (!guard || closed_) co_return;
  if (failure) {
    // restored_ stays false here, so the page remains locked and no change can overwrite a pending
    // request that could not be read.
    error_ = failureText(failure);
    notify();
    co_return;
  }
  stored_ = stored.is_object() ? stored : Json::object();
  const Json& pending = member(stored_, "pending");
  // A request left from an earlier session locks the page until resume() settles it.
  if (pending.is_object()) pending_ = pending;
  // Set before the list is loaded, so a failing list does not keep the page locked.
  restored_ = true;
  notify();
  co_await load();
}

QCoro::Task<void> WindowsStockToolsState::load() {
  if (closed_) co_return;
  auto guard = receiverGuard(this);
  // Each load takes its own number. If load 5 starts while load 4 is waiting, answer 4 is dropped
  // below without touching busy_, which load 5 clears when it ends.
  const std::int64_t number = ++generation_;
  busy_ = true;
  error_.reset();
  notify();
  BusinessApi api = api_;
  const Json params = listRequest();
  std::exception_ptr failure;
  Json reply;
  Json rows;
  try {
    reply = co_await api.call("tools_list", params);
    // The rows are checked inside the try, so a malformed reply is handled as a failure and
    // answer_ and rows_ keep the previous page.
    rows = rowList(reply);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || closed_ || generation_ != number) co_return;
  if (failure) {
    error_ = failureText(failure);
  } else {
    answer_ = std::move(reply);
    rows_ = std::move(rows);
    // Read from answer_ because reply has just been moved from.
    more_ = isTrue(answer_, "more");
  }
  busy_ = false;
  notify();
}

QCoro::Task<bool> WindowsStockToolsState::save(Json payload) {
  // Tests busy_ and restored_ but not pending_, as locked() would: resume() comes through here
  // precisely when a request is pending.
  if (closed_ || busy_ || !restored_) co_return false;
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  const std::string name = recordName();
  busy_ = true;
  // A pending request wins and the payload is ignored, which is why resume() can pass an empty
  // object. The request key is made once, here, so a second sending carries the same key as the
  // first.
  if (!pending_) {
    Json body = payload.is_object() ? payload : Json::object();
    body["request_key"] = business_api::requestKey("tool");
    Json request = Json::object();
    request["action"] = "tools_save";
    request["payload"] = std::move(body);
    pending_ = std::move(request);
  }
  notify();
  // The request and both forms of the record, with and without "pending", are made as locals
  // before the first wait, so the steps below can finish without the page. Other entries of the
  // stored record are kept.
  const Json request = *pending_;
  Json record = stored_;
  record["pending"] = request;
  Json cleared = record;
  cleared.erase("pending");

  // The request is in the store before it leaves, so that a change that
  // reached the service is never forgotten on this PC.
  std::exception_ptr failure;
  try {
    co_await WindowsFinanceStore::write(api, name, record);
  } catch (...) {
    failure = std::current_exception();
  }
  // Nothing is sent when the record could not be written. pending_ stays set, so resume() begins
  // again with this write.
  if (failure) {
    if (!guard || closed_) co_return false;
    error_ = failureText(failure);
    busy_ = false;
    notify();
    co_return false;
  }
  if (guard) guard->stored_ = record;

  // No test of guard or closed_ stands before the sending: once recorded, the request goes out
  // even if the page has closed, and the service call and record writes use locals only.
  const Json body = member(request, "payload");
  try {
    co_await api.call("tools_save", body);
  } catch (...) {
    failure = std::current_exception();
  }

  if (!failure) {
    try {
      // The record is cleared before pending_ is dropped, so that memory does not call a request
      // settled while the store still holds it.
      co_await WindowsFinanceStore::write(api, name, cleared);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Still pending here and in the store: "Reprendre" sends it again with its key.
      if (!guard || closed_) co_return false;
      error_ = failureText(failure);
      busy_ = false;
      notify();
      co_return false;
    }
    // The page is gone but the service took the change, so the answer is still true.
    if (!guard || closed_) co_return true;
    stored_ = cleared;
    pending_.reset();
    edited_.reset();
    base_.clear();
    usd_.clear();
    note_.clear();
    direction_.reset();
    notify();
    // pending_ is already reset, so the page is unlocked once the reload ends. A failed reload
    // shows its error, but the result stays true because the change itself was accepted.
    co_await load();
    if (guard && !closed_) {
      busy_ = false;
      notify();
    }
    co_return true;
  }

  std::exception_ptr shown = failure;
  // A refused request is forgotten while the typed fields stay, so the entry can be corrected and
  // sent under a new key. After other failures pending_ remains and the page stays locked until
  // resume().
  if (definitive(failure)) {
    std::exception_ptr writing;
    try {
      co_await WindowsFinanceStore::write(api, name, cleared);
    } catch (...) {
      writing = std::current_exception();
    }
    if (writing) {
      // The record still holds the request, so pending_ is kept to match it and the store's error
      // is shown in place of the refusal.
      shown = writing;
    } else if (guard) {
      guard->stored_ = cleared;
      guard->pending_.reset();
    }
  }
  if (!guard || closed_) co_return false;
  error_ = failureText(shown);
  busy_ = false;
  notify();
  co_return false;
}

QCoro::Task<void> WindowsStockToolsState::showView(QString kind) {
  if (locked() || edited_) co_return;
  kind_ = std::move(kind);
  // The step depends on kind_, so an offset from one view means nothing in another; paging starts
  // over.
  offset_ = 0;
  co_await load();
}

QCoro::Task<void> WindowsStockToolsState::previousPage() {
  if (!canPageBack()) co_return;
  // The lower bound stops at the first page when less than a step remains: 5 minus 10 gives 0.
  offset_ = std::clamp<std::int64_t>(offset_ - step(), 0, kMaxOffset);
  co_await load();
}

QCoro::Task<void> WindowsStockToolsState::nextPage() {
  if (!canPageOn()) co_return;
  offset_ += step();
  co_await load();
}

QCoro::Task<void> WindowsStockToolsState::toggleHistory() {
  if (locked()) co_return;
  history_ = !history_;
  // Drafts and confirmed losses are separate lists, so the offset starts over.
  offset_ = 0;
  co_await load();
}

QCoro::Task<std::optional<Json>> WindowsStockToolsState::lookup() {
  // The hook is copied into the coroutine so that it stays valid while its picker is open. Without
  // a hook the result is the same as closing the picker without a choice.
  auto pick = hooks.lookup;
  if (!pick) co_return std::nullopt;
  co_return co_await pick(api_, kind_, QStringLiteral("product"));
}

QCoro::Task<void> WindowsStockToolsState::selectProduct() {
  if (locked() || !canWrite()) co_return;
  auto guard = receiverGuard(this);
  const std::optional<Json> picked = co_await lookup();
  if (!picked || !guard || closed_) co_return;
  // Set only once a product is picked: the page is not marked busy while the picker is open.
  busy_ = true;
  notify();
  std::exception_ptr failure;
  Json units;
  try {
    units = co_await lossUnits(api_, member(*picked, "id"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || closed_) co_return;
  if (failure) {
    error_ = failureText(failure);
  } else {
    // The product and its units change together and only on success, so a failed lookup leaves the
    // former pair in place. Unit 0 means that none has been chosen yet.
    product_ = *picked;
    units_ = std::move(units);
    unitId_ = 0;
    quantity_ = QStringLiteral("1");
    direction_ = QStringLiteral("loss");
    note_.clear();
  }
  busy_ = false;
  notify();
}

QCoro::Task<void> WindowsStockToolsState::editLoss(Json row) {
  if (locked()) co_return;
  auto guard = receiverGuard(this);
  const Json vals = values(row);
  busy_ = true;
  notify();
  std::exception_ptr failure;
  Json units;
  try {
    units = co_await lossUnits(api_, member(vals, "codeproduit"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || closed_) co_return;
  if (failure) {
    error_ = failureText(failure);
  } else {
    edited_ = row;
    // The row is reshaped like a picked product, with the id that lossPayload reads and a name.
    Json chosen = Json::object();
    chosen["id"] = member(vals, "codeproduit");
    chosen["name"] = member(row, "title");
    product_ = std::move(chosen);
    units_ = std::move(units);
    const double unit = business_api::number(member(vals, "mesure"));
    // The test comes before the cast because converting a NaN or an infinity to an integer is
    // undefined.
    unitId_ = std::isfinite(unit) ? static_cast<std::int64_t>(std::trunc(unit)) : 0;
    const Json& inUnit = member(vals, "qtmesure");
    // The form shows a size without sign, and the sign of "quantite" becomes the direction. With
    // "quantite" at -3 and no "qtmesure" the fields read "3.0" and "surplus".
    quantity_ = realText(std::fabs(business_api::number(inUnit.is_null() ? member(vals, "quantite") : inUnit)));
    direction_ = business_api::number(member(vals, "quantite")) < 0 ? QStringLiteral("surplus") : QStringLiteral("loss");
    note_ = text(member(vals, "raison"));
  }
  busy_ = false;
  notify();
}

// Quantity, direction and note may stay as they are, since selectProduct and editLoss both set
// them again.
void WindowsStockToolsState::cancelLossEdit() {
  edited_.reset();
  product_.reset();
  notify();
}

QCoro::Task<bool> WindowsStockToolsState::lossSave(QString operation, std::optional<Json> row) {
  if (locked()) co_return false;
  auto guard = receiverGuard(this);
  // A row given by the caller goes before the one being edited; with neither, a new record is
  // sent.
  const std::optional<Json> concerned = row ? row : edited_;
  Json payload;
  try {
    payload = lossPayload(operation, concerned);
  } catch (...) {
    error_ = failureText(std::current_exception());
    notify();
    co_return false;
  }
  const bool saved = co_await save(std::move(payload));
  // Only a saved draft drops the chosen product; the other operations leave product_ as it was.
  if (saved && guard && !closed_ && operation == QLatin1String("draft")) {
    product_.reset();
    notify();
  }
  co_return saved;
}

QCoro::Task<bool> WindowsStockToolsState::lossAction(QString operation, Json row) {
  if (locked()) co_return false;
  QString question;
  if (operation == QLatin1String("reopen")) {
    question = QStringLiteral("Rétablir le stock et reprendre ce mouvement ?");
  } else if (operation == QLatin1String("confirm")) {
    question = QStringLiteral("Enregistrer ce mouvement de stock ?");
  } else {
    // Any operation other than "reopen" and "confirm" is asked about as a deletion.
    question = QStringLiteral("Supprimer ce brouillon ?");
  }
  auto guard = receiverGuard(this);
  const bool accepted = co_await confirm(question);
  if (!accepted || !guard || closed_) co_return false;
  // lossSave tests locked() again, which matters because the state may have changed while the
  // question was open.
  co_return co_await lossSave(operation, row);
}

void WindowsStockToolsState::editCash(Json row) {
  if (locked()) return;
  const Json vals = values(row);
  edited_ = row;
  // Here the direction is a field of its own, 1 for a surplus and anything else for a loss, not
  // the sign of an amount as for products.
  direction_ = business_api::number(member(vals, "pertesurplus")) == 1 ? QStringLiteral("surplus") : QStringLiteral("loss");
  base_ = QString::fromStdString(business_api::amount(member(vals, "gourdes")));
  usd_ = QString::fromStdString(business_api::amount(member(vals, "dollar")));
  note_ = text(member(vals, "note"));
  notify();
}

void WindowsStockToolsState::cancelCashEdit() {
  edited_.reset();
  base_.clear();
  usd_.clear();
  note_.clear();
  direction_.reset();
  notify();
}

QCoro::Task<bool> WindowsStockToolsState::cashSave(QString operation, std::optional<Json> row) {
  if (locked()) co_return false;
  Json payload;
  try {
    if (operation != QLatin1String("delete")) {
      // Tested here because cashPayload would quietly take a missing direction as "loss".
      if (!direction_) throw std::runtime_error(kNoAdjustment);
      const double base = parse(base_);
      const double usd = parse(usd_);
      // parse has already refused negatives, so the sum is above 0 exactly when at least one
      // amount is: 0 and 5 pass, 0 and 0 do not.
      if (!(base + usd > 0)) throw std::runtime_error(kNoAdjustment);
    }
    const std::optional<Json> concerned = row ? row : edited_;
    // The default operation "save" serves both forms; with a record at hand it is sent as "edit".
    if (concerned && operation == QLatin1String("save")) operation = QStringLiteral("edit");
    payload = cashPayload(operation, concerned);
  } catch (...) {
    error_ = failureText(std::current_exception());
    notify();
    co_return false;
  }
  co_return co_await save(std::move(payload));
}

QCoro::Task<bool> WindowsStockToolsState::cashDelete(Json row) {
  if (locked()) co_return false;
  auto guard = receiverGuard(this);
  const bool accepted = co_await confirm(QStringLiteral("Supprimer cette opération ?"));
  if (!accepted || !guard || closed_) co_return false;
  // The row is passed on explicitly, so it is the one deleted even when another is being edited.
  co_return co_await cashSave(QStringLiteral("delete"), row);
}

QCoro::Task<void> WindowsStockToolsState::pickDate() {
  auto pick = hooks.pickDate;
  if (!pick || locked() || edited_) co_return;
  auto guard = receiverGuard(this);
  QDate current = date_ ? QDate::fromString(*date_, Qt::ISODate) : QDate();
  // No filter, or one that does not read as a date, starts the picker on today.
  if (!current.isValid()) current = app_clock::nowLocal().date();
  const std::optional<QDate> chosen = co_await pick(current, kFirstDate, kLastDate);
  if (!chosen || !chosen->isValid() || !guard || closed_) co_return;
  date_ = chosen->toString(Qt::ISODate);
  offset_ = 0;
  co_await load();
}

QCoro::Task<void> WindowsStockToolsState::clearDate() {
  if (locked() || edited_) co_return;
  date_.reset();
  offset_ = 0;
  co_await load();
}

QCoro::Task<bool> WindowsStockToolsState::confirm(QString question) {
  // The shared pointer is copied to keep the host alive while the question is open. Without a host
  // the answer is no, so nothing that needs consent goes ahead.
  std::shared_ptr<ScreenHost> host = host_;
  if (!host) co_return false;
  ScreenQuestion asked;
  asked.title = std::move(question);
  asked.cancel = QStringLiteral("Annuler");
  asked.accept = QStringLiteral("Confirmer");
  co_return co_await host->confirm(asked);
}
