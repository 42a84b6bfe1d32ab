/*
 * Holds the editable copy of one product or service and turns it into a save request. The
 * constructor fills text fields from the record or from defaults, the unit methods edit the units
 * array by position, and request() gathers both into one body. Edits to units stop while pending
 * is set, since the frozen body would no longer match them. Most changes end in changed(), which
 * tells the view to read the state again. save() sets busy, awaits the call, then either closes or
 * leaves an error.
 */
#include "app/stock/product_editor_state.h"

#include <cmath>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/store_record.h"

namespace {

using store_record::member;

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// A null takes the fallback, nothing else does: a stored 0 stays 0.
QString textOr(const Json& value, const QString& fallback) { return value.is_null() ? fallback : text(value); }

// Works on its own copy, so the typed text keeps its comma: "12,5" gives "12.5" while the field
// still reads "12,5".
QString decimalText(QString typed) { return typed.replace(',', '.'); }

}  // namespace

ProductEditorState::ProductEditorState(BusinessApi api, std::optional<Json> product, QString currency, bool service,
                                       std::shared_ptr<const Json> catalogue, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      product_(product && product->is_object() ? std::move(product) : std::nullopt),
      currency_(std::move(currency)),
      catalogue_(catalogue ? std::move(catalogue) : std::make_shared<const Json>(Json::array())),
      requestKey_(business_api::requestKey("product")) {
  // For a new entry this is an empty object, so the lookups below come out null and pick the
  // defaults.
  const Json record = product_ ? *product_ : Json::object();
  auto field = [&](const char* key) { return member(record, key); };
  name = text(field("name"));
  code = text(field("code"));
  category = text(field("category"));
  price = field("price").is_null() ? QStringLiteral("0.00") : QString::fromStdString(business_api::amount(field("price")));
  usd = field("usd").is_null() ? QStringLiteral("0.00") : QString::fromStdString(business_api::amount(field("usd")));
  limit = field("limit").is_null() ? QStringLiteral("0") : QString::fromStdString(business_api::quantity(field("limit")));
  location = text(field("location"));
  expiration = text(field("expiration"));
  alertDays = textOr(field("alert_days"), QStringLiteral("30"));
  details = text(field("details"));
  addedDate = textOr(field("added_date"), app_clock::nowLocal().date().toString(Qt::ISODate));
  metadata = text(field("metadata"));
  // field returns by value; binding the result to a const reference keeps that temporary alive to
  // the end of the constructor.
  const Json& more = field("codes");
  // Stops at the shorter list: a record with two codes fills two slots and leaves three empty, and
  // request() still sends five.
  if (more.is_array())
    for (std::size_t i = 0; i < codes.size() && i < more.size(); ++i) codes[i] = text(more[i]);
  // The parameter hides the member, hence this->. It counts for a new entry; an existing record
  // decides by its own "service" value.
  this->service = product_ ? store_record::isTrue(record, "service") : service;
  const Json& list = field("units");
  if (list.is_array())
    for (const Json& unit : list)
      if (unit.is_object()) units.push_back(unit);
}

QString ProductEditorState::title() const {
  if (isNew()) return service ? QStringLiteral("Ajouter un service") : QStringLiteral("Ajouter un produit");
  return service ? QStringLiteral("Modifier un service") : QStringLiteral("Modifier un produit");
}

QString ProductEditorState::nameLabel() const {
  return service ? QStringLiteral("Nom du service *") : QStringLiteral("Nom du produit *");
}

QString ProductEditorState::detailsLabel() const {
  return service ? QStringLiteral("Détails du service") : QStringLiteral("Détails du produit");
}

QString ProductEditorState::priceLabel() const { return QStringLiteral("Prix ") + currency_; }

QString ProductEditorState::imagesLabel() const {
  return service ? QStringLiteral("Images du service") : QStringLiteral("Images du produit");
}

QString ProductEditorState::baseLine() const {
  if (service) return QStringLiteral("Service sans suivi de stock");
  const Json quantity = product_ ? member(*product_, "quantity") : Json(0);
  return QStringLiteral("Quantité de base : ") +
         QString::fromStdString(business_api::quantity(quantity.is_null() ? Json(0) : quantity));
}

QString ProductEditorState::purchaseLine() const {
  const Json purchase = product_ ? member(*product_, "purchase_price") : Json();
  return QStringLiteral("Dernier achat : ") +
         QString::fromStdString(business_api::amount(purchase.is_null() ? Json(0) : purchase)) + " " + currency_;
}

// busy is tested first because both are set during a save; the other order would show the retry
// label while the call runs.
QString ProductEditorState::mainButton() const {
  if (busy) return QStringLiteral("Enregistrement…");
  if (pending) return QStringLiteral("Réessayer");
  return QStringLiteral("Enregistrer");
}

// Returns positions rather than copies, so a result can be handed to removeUnit or setUnitValue.
// With ids 0, 5, -1 it gives 1 and 2. A unit whose id is missing or not a number is kept.
// Positions go stale after a removal, as later units move down by one.
std::vector<std::size_t> ProductEditorState::shownUnits() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Json& id = member(units[i], "id");
    if (!(id.is_number() && id.get<double>() == 0)) out.push_back(i);
  }
  return out;
}

QString ProductEditorState::unitText(const Json& unit, const char* key) {
  const Json& value = member(unit, key);
  if (value.is_null()) return std::string(key) == "name" ? QString() : QStringLiteral("0");
  return text(value);
}

void ProductEditorState::addUnit() {
  if (locked()) return;
  // The id -1 keeps the new unit apart from id 0, so shownUnits() lists it and request() sends it.
  units.push_back(Json{{"id", -1}, {"name", ""}, {"factor", 1}, {"price", 0}, {"usd", 0}, {"limit", 0},
                       {"default", false}});
  emit changed();
}

void ProductEditorState::removeUnit(std::size_t position) {
  if (locked() || position >= units.size()) return;
  units.erase(units.begin() + static_cast<std::ptrdiff_t>(position));
  emit changed();
}

void ProductEditorState::setDefault(std::size_t position, bool on) {
  if (locked() || position >= units.size()) return;
  // Clearing the flag on all units first, hidden ones included, leaves one default at most.
  // Switching a unit off touches no other, so there may be none.
  if (on)
    for (Json& unit : units) unit["default"] = false;
  units[position]["default"] = on;
  emit changed();
}

// Stores the cell as text, even where the record had a number: "2,5" becomes the string "2.5". It
// does not emit changed(), so typing here does not by itself trigger a redraw.
void ProductEditorState::setUnitValue(std::size_t position, const char* key, const QString& typed) {
  if (locked() || position >= units.size()) return;
  const bool isName = std::string(key) == "name";
  units[position][key] = (isName ? typed : decimalText(typed)).toStdString();
}

void ProductEditorState::setSimilarText(QString typed) {
  similarText = std::move(typed);
  emit changed();
}

Json ProductEditorState::similar() const {
  Json out = Json::array();
  const QString trimmed = similarText.trimmed();
  if (trimmed.size() < 2) return out;
  // Built at the first search that is long enough and then kept; this const method can do so
  // because search_ is mutable.
  if (!search_) search_ = std::make_unique<catalog_cache::CatalogSearch>(*catalogue_);
  for (std::size_t position : search_->find(trimmed.toStdString())) {
    if (out.size() >= static_cast<std::size_t>(kSimilarShown)) break;
    out.push_back((*catalogue_)[position]);
  }
  return out;
}

void ProductEditorState::copyUnits(const Json& product) {
  if (locked()) return;
  const Json& list = member(product, "units");
  if (list.is_array()) {
    for (const Json& unit : list) {
      if (!unit.is_object()) continue;
      const Json& id = member(unit, "id");
      // The id 0 unit of the other product stays out, as it would be neither shown nor sent here.
      if (id.is_number() && id.get<double>() == 0) continue;
      Json copy = unit;
      copy["id"] = -1;
      // Dropping the flag keeps this product's own default unit as the one chosen.
      copy["default"] = false;
      units.push_back(std::move(copy));
    }
  }
  similarText.clear();
  emit changed();
}

void ProductEditorState::setMargin(QString typed) {
  marginText = typed;
  bool ok = false;
  const double m = decimalText(typed).toDouble(&ok);
  if (ok && std::isfinite(m)) {
    const double purchase = product_ ? business_api::number(member(*product_, "purchase_price")) : 0.0;
    price = QString::fromStdString(business_api::amount(Json(purchase * (m / 100 + 1))));
  }
  emit changed();
}

Json ProductEditorState::request() const {
  auto s = [](const QString& value) { return Json(value.toStdString()); };
  Json body = Json::object();
  // A product_id of 0 with an empty revision stands for a new entry.
  body["product_id"] = product_ && !member(*product_, "id").is_null() ? member(*product_, "id") : Json(0);
  const Json revision = product_ ? member(*product_, "revision") : Json();
  body["revision"] = revision.is_null() ? Json("") : revision;
  body["name"] = s(name);
  body["code"] = s(code);
  body["category"] = s(category);
  body["price"] = s(decimalText(price));
  body["usd"] = s(decimalText(usd));
  body["limit"] = s(limit);
  body["service"] = service;
  body["location"] = s(location);
  body["expiration"] = s(expiration);
  body["alert_days"] = s(alertDays);
  body["details"] = s(details);
  body["added_date"] = s(addedDate);
  body["metadata"] = s(metadata);
  Json list = Json::array();
  for (const QString& c : codes) list.push_back(s(c));
  body["codes"] = list;
  Json sent = Json::array();
  for (std::size_t i : shownUnits()) sent.push_back(units[i]);
  body["units"] = sent;
  body["request_key"] = requestKey_;
  return body;
}

QCoro::Task<void> ProductEditorState::save() {
  if (busy) co_return;
  if (name.trimmed().isEmpty()) {
    error = QStringLiteral("Le nom est obligatoire.");
    emit changed();
    co_return;
  }
  busy = true;
  error.reset();
  // A retry sends the frozen request, whatever the fields say now.
  if (!pending) pending = request();
  // A copy in the coroutine's frame: the call keeps a valid body even if the state goes away
  // during the wait.
  const Json body = *pending;
  emit changed();
  // The state can be destroyed while the call is awaited, so the guard is taken before it, and
  // api_ is copied for the same reason.
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  std::exception_ptr failure;
  try {
    co_await api.call("stock_save", body);
  } catch (...) {
    // Kept for later instead of handled here, so that success and failure both pass the guard
    // check before a member is touched.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  busy = false;
  if (!failure) {
    emit changed();
    // Comes last because closing the window may destroy this object.
    if (close) close(Json(true));
    co_return;
  }
  // After a 422 the fields unlock and the next save builds a new body. After another failure
  // pending stays, the fields stay locked and the button offers a retry.
  if (store_record::apiStatus(failure) == 422) pending.reset();
  error = QString::fromStdString(store_record::failureText(failure));
  emit changed();
}
