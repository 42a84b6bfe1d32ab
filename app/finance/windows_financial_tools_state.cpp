/*
 * Drives a finance screen without drawing it: it loads lists from the business service, holds the
 * typed fields and sends changes, calling notify() so that the view can redraw. Control enters at
 * open(), which reads the stored record and then loads the list; a later load() goes back through
 * that step if it has not succeeded yet. Changes end in post(), which stores a request before
 * sending it, so that an interrupted one can be resumed with the same key. The work runs in
 * coroutines that share busy_, error_ and reply_, and a guard taken before an await tells whether
 * the screen still exists afterwards.
 */
#include "app/finance/windows_financial_tools_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/json_fields.h"
#include "app/data/offline_operations.h"

using json_fields::isTrue;
using json_fields::member;

namespace financial_tools {

// Null becomes an empty string and a JSON string comes out without quotes. Other types are dumped,
// so the number 12 reads "12" and a boolean "true".
QString text(const Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

QString money(const Json& value) { return QString::fromStdString(business_api::amount(value)); }

// An empty field counts as 0. A comma is taken as the decimal mark, so "12,5" gives 12.5, while
// "1,234.5" turns into "1.234.5" and is refused. Negative, infinite and NaN values also throw
// kBadAmount, so callers must be ready to catch.
double readAmount(const QString& typed) {
  QString written = typed.trimmed();
  if (written.isEmpty()) return 0;
  written.replace(',', '.');
  bool ok = false;
  const double value = written.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0) throw std::runtime_error(kBadAmount);
  return value;
}

// ApiFailure is caught first so that the service's own message is shown; what() serves the other
// standard exceptions, and a fixed sentence covers the rest.
QString failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& refused) {
    return QString::fromStdString(refused.message);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("Erreur inattendue.");
  }
}

namespace {

const Json& values(const Json& row) { return member(row, "values"); }

// One section of the expiry view. The key is matched against both a row's "group" and a count's
// "kind", and fourthKey names the row member that fills the fourth column, so it has to agree with
// the heading in fourth.
struct SectionKind {
  const char* key;
  const char* heading;
  const char* fourth;
  const char* fourthKey;
  const char* fifth;
};

const SectionKind kSections[] = {
    {"product", "Produit(s) bientôt expiré(s)", "Date d’expiration", "expires", "Expiration dans"},
    {"material", "Matériel(s) bientôt expiré(s)", "Date d’expiration", "expires", "Expiration dans"},
    {"lifespan", "Matériel(s) bientôt en fin de vie", "Durée de vie (jours)", "lifespan", "Fin de vie dans"},
};

// A null count is shown as "0", so a section without an entry in the reply still gets a full
// summary line.
QString count(const Json& entry, const char* key) {
  const Json& value = member(entry, key);
  return value.is_null() ? QStringLiteral("0") : text(value);
}

}  // namespace

// Sections come out in the order of kSections, including those without lines. Rows are filtered
// once per section, and a row whose group matches no key appears nowhere.
std::vector<ExpirySection> expirySections(const Json& reply, int offset) {
  std::vector<ExpirySection> out;
  const bool logisticsOnly = isTrue(reply, "logistics_only");
  const Json& rows = member(reply, "rows");
  const Json& counts = member(reply, "counts");
  for (const SectionKind& kind : kSections) {
    if (logisticsOnly && std::string(kind.key) == "product") continue;
    ExpirySection section;
    section.key = kind.key;
    section.heading = QString::fromUtf8(kind.heading);
    section.fourth = QString::fromUtf8(kind.fourth);
    section.fifth = QString::fromUtf8(kind.fifth);
    if (rows.is_array()) {
      for (const Json& row : rows) {
        if (text(member(row, "group")).toStdString() != kind.key) continue;
        ExpirySection::Line line;
        // Numbering continues from the page offset but runs separately in each section: with
        // offset 20, the third line of a section is 23, whatever the other sections hold.
        line.position = QString::number(offset + static_cast<int>(section.lines.size()) + 1);
        line.name = text(member(row, "name").is_null() ? member(row, "title") : member(row, "name"));
        line.acquired = text(member(row, "acquired"));
        line.fourth = text(member(row, kind.fourthKey));
        const Json& remaining = member(row, "remaining_days");
        line.badge = text(remaining) + QStringLiteral(" Jour(s)");
        // Zero days left is not good: the badge reads "0 Jour(s)" and the flag is false, as for a
        // negative number.
        line.good = business_api::number(remaining) > 0;
        section.lines.push_back(std::move(line));
      }
    }
    // The empty object stands in when no count matches this kind; both figures then print as 0.
    Json entry = Json::object();
    if (counts.is_array()) {
      for (const Json& c : counts) {
        if (text(member(c, "kind")).toStdString() == kind.key) {
          entry = c;
          break;
        }
      }
    }
    section.counts = count(entry, "expired") + QStringLiteral(" expiré(s) · ") + count(entry, "warning") +
                     QStringLiteral(" en alerte");
    out.push_back(std::move(section));
  }
  return out;
}

QString pettyCategory(const Json& row) {
  const Json& category = member(values(row), "depense");
  return category.is_null() ? text(member(row, "title")) : text(category);
}

// The sign of "depot" decides the kind of movement: above zero is a deposit, while zero or less
// makes the row a withdrawal, whose figure pettyLocal() takes from "montant".
bool pettyDeposit(const Json& row) { return business_api::number(member(values(row), "depot")) > 0; }

double pettyLocal(const Json& row) {
  const Json& v = values(row);
  return pettyDeposit(row) ? business_api::number(member(v, "depot")) : business_api::number(member(v, "montant"));
}

}  // namespace financial_tools

using namespace financial_tools;

namespace {

// A refusal that the same request would meet again: the service's
// definitive statuses, and the local journal's own checks (status 0, but
// nothing recorded), which would otherwise lock the screen for good.
bool settles(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& refused) {
    if (refused.definitive) return true;
    switch (refused.status) {
      case 400:
      case 401:
      case 403:
      case 409:
      case 422:
        return true;
      // With another status, such as 500, the outcome is not settled, so post() keeps the request
      // pending and it can go out again under the same key.
      default:
        return false;
    }
  } catch (...) {
    // A failure that is not an ApiFailure tells nothing about the request's fate, so it counts as
    // unsettled too.
    return false;
  }
}

// Entries that are not objects are dropped, so the result can be shorter than the reply's list.
// The rows are copies and outlive the reply.
std::vector<Json> rowsOf(const Json& reply) {
  std::vector<Json> out;
  const Json& list = member(reply, "rows");
  if (list.is_array()) {
    out.reserve(list.size());
    for (const Json& row : list)
      if (row.is_object()) out.push_back(row);
  }
  return out;
}

}  // namespace

// The working day starts as the local date in ISO form. Nothing is read or sent until open() is
// called.
WindowsFinancialToolsState::WindowsFinancialToolsState(BusinessApi api, QString kind, QString title,
                                                       std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      kind_(kind.toStdString()),
      title_(std::move(title)),
      host_(std::move(host)),
      day_(app_clock::nowLocal().date().toString(Qt::ISODate).left(10)) {}

// The task is not awaited. A QCoro task starts at once, so busy_ is already true when this
// returns, and failures are reported through error_ inside the coroutine.
void WindowsFinancialToolsState::open() { restore(); }

QString WindowsFinancialToolsState::field(Field which) const {
  switch (which) {
    case Field::Search:
      return search_;
    case Field::Category:
      return category_;
    case Field::Base:
      return base_;
    case Field::Usd:
      return usd_;
    case Field::Rate:
      return rate_;
    case Field::Note:
      return note_;
  }
  return {};
}

QString WindowsFinancialToolsState::currency() const {
  const Json& label = member(reply_, "currency");
  return label.is_null() ? QStringLiteral("GDES") : text(label);
}

void WindowsFinancialToolsState::setBusy(bool busy) {
  busy_ = busy;
  notify();
}

void WindowsFinancialToolsState::setError(std::optional<QString> error) {
  error_ = std::move(error);
  notify();
}

// A filters hook replaces the whole set, kind and offset included. Otherwise the petty cash asks
// for one day in pages of 10, and the expiry kind adds its own flag.
Json WindowsFinancialToolsState::filters() const {
  if (hooks.filters) return hooks.filters();
  Json f = Json::object();
  f["kind"] = kind_;
  f["search"] = search_.trimmed().toStdString();
  f["offset"] = offset_;
  if (kind_ == "petty") {
    f["date"] = day_.toStdString();
    f["page_size"] = 10;
  } else if (kind_ == "expiry") {
    f["web_expiry"] = true;
  }
  return f;
}

QString WindowsFinancialToolsState::offlineLine() const {
  if (!isTrue(reply_, "offline")) return {};
  const Json& waiting = member(reply_, "local_pending");
  return QStringLiteral("Données locales · ") + (waiting.is_null() ? QStringLiteral("0") : text(waiting)) +
         QStringLiteral(" opération(s) à synchroniser.");
}

// Reads the stored record before the first list, so that a request left waiting by an earlier
// session is known before new entries are made. On failure restored_ stays false, and the next
// load() comes back here instead of fetching the list.
QCoro::Task<void> WindowsFinancialToolsState::restore() {
  auto guard = receiverGuard(this);
  busy_ = true;
  notify();
  BusinessApi api = api_;
  const std::string screen = storeKind();
  std::exception_ptr failure;
  try {
    Json stored = co_await WindowsFinanceStore::read(api, screen);
    if (!guard) co_return;
    if (!stored.is_object()) stored = Json::object();
    const Json& waiting = member(stored, "pending");
    if (waiting.is_object())
      pending_ = waiting;
    else
      pending_.reset();
    // waiting refers into stored, so pending_ has to be copied before this move.
    local_ = std::move(stored);
    // Must be set before load() is awaited below; load() would otherwise call restore() again and
    // the two would go round without end.
    restored_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure path also resumes after an await, when the screen may be gone, so the guard is
  // tested again before a member is touched.
  if (!guard) co_return;
  if (failure) {
    error_ = QString::fromUtf8(kRestoreFailed) + failureText(failure);
    busy_ = false;
    notify();
    co_return;
  }
  notify();
  co_await load();
}

QCoro::Task<void> WindowsFinancialToolsState::load() {
  if (!restored_) {
    co_await restore();
    co_return;
  }
  auto guard = receiverGuard(this);
  // Numbers the loads so that the latest one wins. If load 1 is still waiting when load 2 starts,
  // loads_ is 2 and the first reply is dropped on arrival; load 1 then also leaves busy_ to load
  // 2.
  const int number = ++loads_;
  busy_ = true;
  error_.reset();
  notify();
  BusinessApi api = api_;
  const Json params = filters();
  const std::string action = tools() ? "tools_list" : "finance_list";
  std::exception_ptr failure;
  // A local copy keeps the callable alive during the await, even if the hook is replaced or the
  // screen is destroyed meanwhile.
  auto list = hooks.list;
  try {
    Json reply;
    // Two awaits in one conditional expression are miscompiled: one each.
    if (list)
      reply = co_await list(api, params);
    else
      reply = co_await api.call(action, params);
    if (!guard || loads_ != number) co_return;
    if (!reply.is_object()) reply = Json::object();
    reply_ = std::move(reply);
    ++applied_;
    const Json& errors = member(reply_, "sync_errors");
    // A list can arrive together with synchronisation errors: the rows are still applied, and the
    // errors are shown one per line in error_.
    if (errors.is_array() && !errors.empty()) {
      QStringList lines;
      for (const Json& e : errors) lines << text(e);
      error_ = lines.join('\n');
    }
    rows_ = rowsOf(reply_);
    more_ = isTrue(reply_, "more");
    // The reply's rate fills an empty field and nothing more, so a refresh does not overwrite a
    // rate the user has typed.
    if (rate_.isEmpty()) rate_ = money(member(reply_, "rate"));
    notify();
    // The open safe's history is refreshed along with the list. Passing true leaves busy_ in this
    // method's hands until both are done.
    if (kind_ == "vault" && selected_) {
      co_await history(*selected_, true);
      if (!guard || loads_ != number) co_return;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || loads_ != number) co_return;
  if (failure) {
    // Old rows are not left on screen under an error. Emptying reply_ also makes canWrite() and
    // canManage() false until a later load succeeds.
    error_ = failureText(failure);
    reply_ = Json::object();
    rows_.clear();
    more_ = false;
    ++applied_;
  }
  busy_ = false;
  notify();
}

// Sends one change in three steps: store it as pending, call the service, then store the record
// without it. If a request is already pending, the arguments are ignored and the pending one is
// sent again. Returns true once the call and the clearing write have both succeeded; otherwise the
// reason is in error_ if the screen still exists.
QCoro::Task<bool> WindowsFinancialToolsState::post(std::string action, Json payload) {
  auto guard = receiverGuard(this);
  busy_ = true;
  error_.reset();
  notify();
  if (!pending_) {
    Json frozen = std::move(payload);
    // The key is made once and frozen into the payload, so a retry carries the same key as the
    // first attempt.
    frozen["request_key"] = business_api::requestKey(action == "tools_save" ? "tool" : "finance");
    Json request = Json::object();
    request["action"] = action;
    request["payload"] = std::move(frozen);
    pending_ = std::move(request);
  }
  const Json request = *pending_;
  Json record = local_;
  record["pending"] = request;
  local_ = record;
  BusinessApi api = api_;
  const std::string screen = storeKind();
  std::exception_ptr failure;
  try {
    // This write comes before the call so that restore() can find the request if the program stops
    // in between. If it fails, nothing is sent, but pending_ stays set in memory for a retry.
    co_await WindowsFinanceStore::write(api, screen, record);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    try {
      // Action and payload are read from the frozen request, not from the arguments, which may
      // differ when an earlier request is being resumed.
      const std::string sentAction = member(request, "action").get<std::string>();
      co_await api.call(sentAction, member(request, "payload"));
    } catch (...) {
      failure = std::current_exception();
    }
    Json cleared = record;
    cleared.erase("pending");
    if (!failure) {
      try {
        co_await WindowsFinanceStore::write(api, screen, cleared);
      } catch (...) {
        // Still stored as waiting: "Reprendre" sends it again with its key.
        failure = std::current_exception();
      }
      if (!failure) {
        // The change is already accepted and cleared in the store, so the result is true even
        // though there is no screen left to update.
        if (!guard) co_return true;
        local_ = std::move(cleared);
        pending_.reset();
        record_.reset();
        clearEntry();
        notify();
        co_await load();
        if (guard) {
          busy_ = false;
          notify();
        }
        co_return true;
      }
    } else if (settles(failure)) {
      // A settled refusal would come back on each retry, so the request is dropped. The typed
      // fields are kept: the user can correct them, and the next attempt gets a new key.
      if (guard) {
        pending_.reset();
        local_ = cleared;
      }
      try {
        co_await WindowsFinanceStore::write(api, screen, cleared);
      } catch (...) {
        // Dropped for this screen; the store keeps it until a later write.
      }
    }
  }
  // Reached after every failure. Unless the refusal was settled above, pending_ is still set here,
  // which is what resume() needs.
  if (!guard) co_return false;
  error_ = failureText(failure);
  busy_ = false;
  notify();
  co_return false;
}

// Returns false when nothing is waiting. Since pending_ is set, post() resends the stored request
// unchanged; the arguments here serve its signature.
QCoro::Task<bool> WindowsFinancialToolsState::resume() {
  if (!pending_) co_return false;
  const Json request = *pending_;
  co_return co_await post(member(request, "action").get<std::string>(), member(request, "payload"));
}

double WindowsFinancialToolsState::read(Field which) const { return readAmount(field(which)); }

QCoro::Task<bool> WindowsFinancialToolsState::confirm(QString title, QString message) {
  // The local shared pointer keeps the host alive while the question is open, even if this object
  // is destroyed first.
  std::shared_ptr<ScreenHost> host = host_;
  ScreenQuestion question;
  question.title = std::move(title);
  question.text = std::move(message);
  question.cancel = QStringLiteral("Annuler");
  question.accept = QStringLiteral("Confirmer");
  co_return co_await host->confirm(question);
}

// Collects the full list for printing, from offset 0 whatever page is on screen. The filters are
// taken once, so a search typed meanwhile does not mix two lists.
QCoro::Task<std::vector<Json>> WindowsFinancialToolsState::fetchAll() {
  BusinessApi api = api_;
  const Json base = filters();
  const std::string action = tools() ? "tools_list" : "finance_list";
  std::vector<Json> out;
  int at = 0;
  for (;;) {
    Json params = base;
    params["offset"] = at;
    params["page_size"] = 100;
    // The journal answers the pages of a debt list at once when it can.
    if (kind_ == "debt") params[offline_operations::kGatherRows] = kPageCeiling - at;
    Json reply = co_await api.call(action, params);
    const Json& page = member(reply, "rows");
    // Counts the page before its rows are moved out, including entries that are not objects,
    // because the next offset must follow the service's own count.
    const int brought = page.is_array() ? static_cast<int>(page.size()) : 0;
    if (brought > 0) {
      out.reserve(out.size() + brought);
      for (Json& row : reply["rows"])
        if (row.is_object()) out.push_back(std::move(row));
    }
    if (!isTrue(reply, "more")) co_return out;
    // A page that brings nothing yet announces more would repeat forever, and the ceiling bounds
    // the offset. Throwing avoids passing off a partial list as complete.
    if (brought == 0 || at >= kPageCeiling) throw std::runtime_error(kIncomplete);
    // Advances by what came, not by 100: if the service returns 40 rows and says there are more,
    // the next page starts at 40.
    at += brought;
  }
}

QString WindowsFinancialToolsState::companyName() const {
  const QString named = text(member(reply_, "company_name"));
  return named.isEmpty() ? QString::fromStdString(api_.company().name) : named;
}

QCoro::Task<void> WindowsFinancialToolsState::printTable(QString title, QStringList headers,
                                                         std::vector<QStringList> rows) {
  auto guard = receiverGuard(this);
  Table table;
  table.company = companyName();
  // Copied rather than moved, because the title is needed again for the preview.
  table.title = title;
  table.headers = std::move(headers);
  table.rows = std::move(rows);
  QByteArray pdf = co_await tablePdfAsync(std::move(table));
  if (!guard) co_return;
  auto show = hooks.preview;
  if (show) co_await show(std::move(pdf), std::move(title));
}

void WindowsFinancialToolsState::type(Field which, QString value) {
  // A new petty-cash entry is in one currency: typing 500 in the base field clears the USD field,
  // and the reverse. An edited row may hold both parts, so nothing is cleared then, nor when a
  // field is merely emptied.
  const bool oneCurrency = kind_ == "petty" && !record_ && !value.isEmpty();
  switch (which) {
    case Field::Search:
      search_ = value;
      break;
    case Field::Category:
      category_ = value;
      break;
    case Field::Base:
      base_ = value;
      if (oneCurrency) usd_.clear();
      break;
    case Field::Usd:
      usd_ = value;
      if (oneCurrency) base_.clear();
      break;
    case Field::Rate:
      rate_ = value;
      break;
    case Field::Note:
      note_ = value;
      break;
  }
  notify();
}

QCoro::Task<void> WindowsFinancialToolsState::nextPage() {
  offset_ += pageStep();
  co_await load();
}

QCoro::Task<void> WindowsFinancialToolsState::previousPage() {
  // Keeps the offset from going below zero: a step of 20 back from offset 10 lands on 0.
  offset_ = std::clamp(offset_ - pageStep(), 0, kPageCeiling);
  co_await load();
}

// Positions count from 1: offset 20 with 7 rows reads "21–27", and an empty first page reads
// "0–0".
QString WindowsFinancialToolsState::pagerLabel() const {
  const int first = rows_.empty() ? 0 : offset_ + 1;
  return QString::number(first) + QStringLiteral("–") + QString::number(offset_ + static_cast<int>(rows_.size()));
}

// The rate is left alone, so the next entry starts with the one last used.
void WindowsFinancialToolsState::clearEntry() {
  category_.clear();
  base_.clear();
  usd_.clear();
  note_.clear();
}

// ----- Petty cash ---------------------------------------------------------

Json WindowsFinancialToolsState::pettyPayload(const std::string& operation, const std::optional<Json>& row) const {
  // The amounts are read first because read() throws on bad input; savePetty() catches that, and
  // no request is built.
  const double base = read(Field::Base);
  const double usd = read(Field::Usd);
  const double rate = read(Field::Rate);
  Json p = Json::object();
  p["kind"] = "petty";
  p["operation"] = operation;
  // Without a row the record id is 0 and the revision null. With one, its own revision goes along.
  const Json& id = row ? member(*row, "id") : Json();
  p["record_id"] = id.is_null() ? Json(0) : id;
  p["revision"] = row ? member(*row, "revision") : Json(nullptr);
  p["name"] = category_.toStdString();
  p["base"] = base;
  p["usd"] = usd;
  p["rate"] = rate;
  p["note"] = note_.toStdString();
  // An existing row keeps its own day, cut to the first ten characters to drop a time part. The
  // day on screen is used for new entries and for rows without a date.
  const QString when = row ? text(member(values(*row), "datedepense")).left(10) : QString();
  p["date"] = (when.isEmpty() ? day_ : when).toStdString();
  return p;
}

QCoro::Task<bool> WindowsFinancialToolsState::savePetty(std::string operation, std::optional<Json> row) {
  // A row passed in, as for a deletion, takes precedence over the one being edited.
  const std::optional<Json> target = row ? row : record_;
  Json payload;
  try {
    payload = pettyPayload(operation, target);
  } catch (...) {
    error_ = failureText(std::current_exception());
    notify();
    co_return false;
  }
  co_return co_await post("tools_save", std::move(payload));
}

void WindowsFinancialToolsState::edit(Json row) {
  const Json& v = values(row);
  using business_api::number;
  category_ = text(member(v, "depense"));
  // The row's "montant" includes the dollar part at its rate, so that part is taken out again:
  // 1500 with 10 dollars at 130 leaves 200 in the base field.
  base_ = QString::fromStdString(
      business_api::amount(number(member(v, "montant")) - number(member(v, "dollar")) * number(member(v, "taux"))));
  usd_ = money(member(v, "dollar"));
  rate_ = money(member(v, "taux"));
  note_ = text(member(v, "note"));
  // Comes last because v refers into row, which is emptied by this move.
  record_ = std::move(row);
  notify();
}

void WindowsFinancialToolsState::cancelEdit() {
  record_.reset();
  clearEntry();
  // edit() replaced the rate with the row's own, so the reply's current rate is put back for the
  // next entry.
  rate_ = money(member(reply_, "rate"));
  notify();
}

QCoro::Task<bool> WindowsFinancialToolsState::removeRow(Json row) {
  auto guard = receiverGuard(this);
  const bool accepted = co_await confirm(QStringLiteral("Supprimer cette dépense ?"),
                                         QStringLiteral("Le solde de la petite caisse sera recalculé."));
  // The question can outlast the screen, so both the answer and the guard are needed before
  // savePetty() is called on this object.
  if (!accepted || !guard) co_return false;
  co_return co_await savePetty("delete", std::move(row));
}

bool WindowsFinancialToolsState::canWrite() const { return isTrue(reply_, "can_write"); }
bool WindowsFinancialToolsState::canManage() const { return isTrue(reply_, "can_manage"); }

bool WindowsFinancialToolsState::topUpEnabled() const {
  if (locked() || record_ || !canWrite()) return false;
  // Strictly below: with a target of 5000, a balance of 5000 disables the top-up, and a balance of
  // 3200 enables it for 1800.
  return business_api::number(member(reply_, "balance")) < business_api::number(member(reply_, "target"));
}

QString WindowsFinancialToolsState::topUpAmount() const {
  return QString::fromStdString(business_api::amount(business_api::number(member(reply_, "target")) -
                                                     business_api::number(member(reply_, "balance"))));
}

QCoro::Task<bool> WindowsFinancialToolsState::topUp() {
  auto guard = receiverGuard(this);
  const bool accepted =
      co_await confirm(QStringLiteral("Remplir la petite caisse ?"),
                       QStringLiteral("Approvisionner de ") + topUpAmount() + " " + currency() + ".");
  if (!accepted || !guard) co_return false;
  co_return co_await savePetty("replenish", std::nullopt);
}

void WindowsFinancialToolsState::takeCategory(QString label) {
  category_ = std::move(label);
  notify();
}

// Matches by id because the rows are replaced at each load. Returns -1 when nothing is being
// edited or the record is not on the current page.
int WindowsFinancialToolsState::editedRow() const {
  if (!record_) return -1;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (member(rows_[i], "id") == member(*record_, "id")) return static_cast<int>(i);
  return -1;
}

QCoro::Task<void> WindowsFinancialToolsState::printPetty() {
  auto guard = receiverGuard(this);
  busy_ = true;
  notify();
  std::exception_ptr failure;
  try {
    std::vector<Json> all = co_await fetchAll();
    if (!guard) co_return;
    std::vector<QStringList> lines;
    lines.reserve(all.size());
    for (const Json& row : all) {
      const Json& v = values(row);
      // The order of these cells must follow the headers below.
      lines.push_back({text(member(v, "depense")),
                       pettyDeposit(row) ? QStringLiteral("Dépôt") : QStringLiteral("Retrait"),
                       QString::fromStdString(business_api::amount(pettyLocal(row))), money(member(v, "dollar")),
                       money(member(v, "taux")), text(member(v, "note"))});
    }
    // The lines hold their own strings, so the fetched rows are released before the PDF is built.
    all.clear();
    const QStringList headers = {QStringLiteral("Catégorie"), QStringLiteral("Mouvement"), currency(),
                                 QStringLiteral("USD"),       QStringLiteral("Taux"),      QStringLiteral("Notes")};
    co_await printTable(QStringLiteral("Les retraits et dépôts de la journée · ") + day_, headers, std::move(lines));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) error_ = failureText(failure);
  busy_ = false;
  notify();
}

QCoro::Task<void> WindowsFinancialToolsState::chooseDay() {
  auto pick = hooks.pickDay;
  if (!pick) co_return;
  auto guard = receiverGuard(this);
  const QDate today = app_clock::nowLocal().date();
  QDate current = QDate::fromString(day_, Qt::ISODate);
  // A day that does not parse falls back to today, so the picker opens on a valid date.
  if (!current.isValid()) current = today;
  const std::optional<QDate> chosen = co_await pick(current, QDate(2000, 1, 1), today);
  if (!chosen || !guard) co_return;
  day_ = chosen->toString(Qt::ISODate).left(10);
  // The old offset belongs to the previous day's list and could lie past the end of the new one.
  offset_ = 0;
  co_await load();
}

// ----- Safes --------------------------------------------------------------

std::vector<Json> WindowsFinancialToolsState::historyRows() const { return rowsOf(history_); }

// With offset 5, five rows and a total of 12, this reads "6–10 sur 12". Without rows the first
// figure is 0.
QString WindowsFinancialToolsState::historyLabel() const {
  const int n = static_cast<int>(historyRows().size());
  const Json& total = member(history_, "total_count");
  return QString::number(n == 0 ? 0 : historyOffset_ + 1) + QStringLiteral("–") +
         QString::number(historyOffset_ + n) + QStringLiteral(" sur ") +
         (total.is_null() ? QStringLiteral("0") : text(total));
}

// With parent true the caller owns busy_ and has already reset the error, so neither is touched at
// the start. The row is taken by value because callers pass *selected_, which is reassigned here.
// After a failed call the previous selection and history remain.
QCoro::Task<void> WindowsFinancialToolsState::history(Json row, bool parent) {
  auto guard = receiverGuard(this);
  if (!parent) {
    busy_ = true;
    error_.reset();
    notify();
  }
  BusinessApi api = api_;
  Json params = Json::object();
  params["kind"] = "vault";
  params["record_id"] = member(row, "id");
  params["offset"] = historyOffset_;
  params["page_size"] = 5;
  std::exception_ptr failure;
  try {
    Json reply = co_await api.call("finance_vault_history", params);
    if (!guard) co_return;
    const Json& vault = member(reply, "vault");
    // The reply's version of the safe is preferred, so the selection follows its latest state. It
    // is copied before reply is moved on the next line, as vault refers into it.
    selected_ = vault.is_object() ? vault : row;
    history_ = reply.is_object() ? std::move(reply) : Json::object();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) error_ = failureText(failure);
  if (!parent) busy_ = false;
  notify();
}

QCoro::Task<void> WindowsFinancialToolsState::tapSafe(Json row) {
  if (locked()) co_return;
  // Must precede history(), which reads this offset; a newly tapped safe would otherwise open on
  // the page of the last one.
  historyOffset_ = 0;
  co_await history(std::move(row));
}

QCoro::Task<bool> WindowsFinancialToolsState::newSafe() {
  auto guard = receiverGuard(this);
  const bool accepted = co_await confirm(QStringLiteral("Créer un coffre ?"),
                                         QStringLiteral("Un nouveau coffre sera ajouté à cette entreprise."));
  if (!accepted || !guard) co_return false;
  Json payload = Json::object();
  payload["kind"] = "vault";
  payload["operation"] = "save";
  payload["date"] = day_.toStdString();
  payload["name"] = "Coffre";
  payload["base"] = 0.0;
  payload["usd"] = 0.0;
  co_return co_await post("finance_save", std::move(payload));
}

QCoro::Task<bool> WindowsFinancialToolsState::transaction() {
  auto open = hooks.transaction;
  if (!selected_ || !open) co_return false;
  auto guard = receiverGuard(this);
  // Copied because selected_ can change while the dialog is open; the transaction must go to the
  // safe named in its title.
  const Json safe = *selected_;
  Json registers = Json::array();
  const Json& listed = member(history_, "cash_registers");
  if (listed.is_array())
    for (const Json& r : listed)
      if (r.is_object()) registers.push_back(r);
  const std::optional<Json> result =
      co_await open(currency(), QStringLiteral("Nouvelle transaction · Coffre #") + text(member(safe, "id")),
                    std::move(registers));
  if (!result || !guard) co_return false;
  Json payload = Json::object();
  payload["kind"] = "vault";
  payload["record_id"] = member(safe, "id");
  payload["date"] = day_.toStdString();
  // The dialog's values are written last and win over the defaults, so a "date" in the result
  // replaces the day set above.
  for (auto it = result->begin(); it != result->end(); ++it) payload[it.key()] = it.value();
  co_return co_await post("finance_save", std::move(payload));
}

QCoro::Task<void> WindowsFinancialToolsState::historyNext() {
  if (!selected_) co_return;
  // The step of 5 must equal the page size sent by history(), or rows would be skipped or
  // repeated.
  historyOffset_ += 5;
  co_await history(*selected_);
}

QCoro::Task<void> WindowsFinancialToolsState::historyPrevious() {
  if (!selected_) co_return;
  // Stops at the first page, so going back from it fetches that page again.
  historyOffset_ = std::clamp(historyOffset_ - 5, 0, kPageCeiling);
  co_await history(*selected_);
}
