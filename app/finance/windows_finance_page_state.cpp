/*
 * Keeps the working state of one finance journal and moves it between the screen, the service and
 * the local store. Opening restores the stored draft first, and only then loads the list. Edits go
 * into the fields and are written back as a draft, while a save freezes its request in that draft
 * before sending it, so that an unanswered save can be sent again with the same key. Coroutines
 * hold a receiver guard and test it after awaiting, since the screen may close meanwhile. Loads
 * are numbered, and a superseded answer is dropped.
 */
#include "app/finance/windows_finance_page_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/json_fields.h"
#include "app/data/offline_settings.h"

using json_fields::isTrue;
using json_fields::member;

namespace windows_finance_page {

namespace {
const QDate kFirstDay(2020, 1, 1);
constexpr int kPrintPage = 100;
constexpr int kPrintCeiling = 100000;
}  // namespace

// For an expense the local-currency part is what remains of montant once the dollars are converted
// at the row's own taux: montant 1500 with 10 dollars at 130 gives 200. Other kinds carry the
// figure directly in gourdes.
double financeBase(const Json& row, const std::string& kind) {
  using business_api::number;
  if (kind == "expense") return number(member(row, "montant")) - number(member(row, "dollar")) * number(member(row, "taux"));
  return number(member(row, "gourdes"));
}

// Takes the first non-null key in this order, so the specific dates win over the plain date. The
// text comes back at full length, and buildRequest() cuts it to the day. A row with none of the
// keys gives an empty string.
std::string rowDate(const Json& row) {
  for (const char* key : {"datefond", "datefin", "datedepense", "date"}) {
    const Json& value = member(row, key);
    if (value.is_null()) continue;
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
  return {};
}

// Blank text counts as 0, and a comma is read as the decimal point: "12,5" gives 12.5. "1,234.5"
// becomes "1.234.5" and is refused, as are negative and non-finite values, by throwing kBadAmount.
double parse(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return 0;
  QString written = trimmed;
  written.replace(',', '.');
  bool ok = false;
  const double value = written.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0) throw std::runtime_error(kBadAmount);
  return value;
}

}  // namespace windows_finance_page

using namespace windows_finance_page;

namespace {

std::string text(const Json& value) {
  if (value.is_null()) return {};
  return value.is_string() ? value.get<std::string>() : value.dump();
}

QString qtext(const Json& value) { return QString::fromStdString(text(value)); }

// A stored null and a value of another type both read as none, so record_ and pending_ only ever
// come back from the draft as objects.
std::optional<Json> mapOrNone(const Json& value) {
  if (value.is_object()) return value;
  return std::nullopt;
}

// Tells save() whether the request is finished with. True drops the frozen request; false means
// the outcome is unknown, as after a lost connection or a status such as 500, and the request is
// kept for another try. The pointer must hold an exception.
bool settledByRefusal(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& refused) {
    // The local journal's own checks recorded nothing: the request would
    // be refused again, so it is dropped like a refusal of the service.
    if (refused.definitive) return true;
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

}  // namespace

// The handler for ApiFailure stands first so that its own message is the one shown. The pointer
// must not be null, because rethrow_exception needs a stored exception.
QString financeFailureText(const std::exception_ptr& failure) {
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

WindowsFinancePageState::WindowsFinancePageState(BusinessApi api, QString kind, QString title,
                                                 std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      kind_(kind.toStdString()),
      title_(std::move(title)),
      host_(std::move(host)),
      day_(app_clock::nowLocal().date().toString(Qt::ISODate)) {}

void WindowsFinancePageState::open() {
  // Set before restore() runs, since a stored draft replaces this default with its own choice.
  allDates_ = kind_ != "expense";
  restore();
}

QString WindowsFinancePageState::field(Field which) const {
  switch (which) {
    case Field::Base:
      return base_;
    case Field::Usd:
      return usd_;
    case Field::Name:
      return name_;
    case Field::Note:
      return note_;
    case Field::Rate:
      return rate_;
  }
  return {};
}

std::vector<Json> WindowsFinancePageState::rows() const {
  std::vector<Json> out;
  if (!shown_) return out;
  const Json& list = member(*shown_, "rows");
  if (list.is_array()) out.assign(list.begin(), list.end());
  return out;
}

// A row is the one under correction only when both id and source match. Returns -1 when no record
// is open or its row is not on the shown page.
int WindowsFinancePageState::openRow() const {
  if (!record_) return -1;
  const Json& list = shown_ ? member(*shown_, "rows") : Json();
  if (!list.is_array()) return -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (member(list[i], "id") == member(*record_, "id") && member(list[i], "source") == member(*record_, "source"))
      return static_cast<int>(i);
  }
  return -1;
}

QString WindowsFinancePageState::currency() const {
  const QString label = shown_ ? qtext(member(*shown_, "currency")) : QString();
  return label.isEmpty() ? QStringLiteral("GDES") : label;
}

int WindowsFinancePageState::size() const { return kind_ == "expense" ? 20 : 3; }

// These values are also stored beside the snapshot, and load() compares the two as text before
// showing a local copy. A key added here therefore makes older snapshots stop matching.
Json WindowsFinancePageState::query() const {
  Json q = Json::object();
  q["kind"] = kind_;
  q["date"] = day_.toStdString();
  q["all_dates"] = allDates_;
  q["offset"] = offset_;
  q["page_size"] = size();
  return q;
}

// The keys must stay in step with those restore() reads. Amounts are kept as typed text, so a
// half-written number survives a restart, and "frozen" carries the request whose outcome is not
// yet known.
Json WindowsFinancePageState::draft() const {
  Json d = Json::object();
  d["date"] = day_.toStdString();
  d["all_dates"] = allDates_;
  d["offset"] = offset_;
  d["base"] = base_.toStdString();
  d["usd"] = usd_.toStdString();
  d["name"] = name_.toStdString();
  d["note"] = note_.toStdString();
  d["rate"] = rate_.toStdString();
  d["record"] = record_ ? *record_ : Json(nullptr);
  d["frozen"] = pending_ ? *pending_ : Json(nullptr);
  return d;
}

void WindowsFinancePageState::fail(const std::exception_ptr& failure) { message_ = financeFailureText(failure); }

QCoro::Task<void> WindowsFinancePageState::restore() {
  auto guard = receiverGuard(this);
  busy_ = true;
  notify();
  BusinessApi api = api_;
  const std::string kind = kind_;
  std::exception_ptr failure;
  try {
    Json stored = co_await WindowsFinanceStore::read(api, kind);
    if (!guard) co_return;
    if (!stored.is_object()) stored = Json::object();
    const Json& d = member(stored, "draft");
    // A draft of the wrong type stops the restore here, before restored_ is set. changed() then
    // writes nothing over it, and the next load() tries the restore again.
    if (!d.is_null() && !d.is_object()) throw std::runtime_error("le brouillon enregistré n’est pas lisible.");
    if (d.is_object()) {
      if (!member(d, "date").is_null()) day_ = qtext(member(d, "date"));
      allDates_ = isTrue(d, "all_dates");
      const double offset = business_api::number(member(d, "offset"));
      // The stored offset is forced into a usable range before the cast to int: 40.7 gives 40, -5
      // gives 0, 250000 gives 100000, and a non-finite value gives 0.
      offset_ = std::isfinite(offset) ? static_cast<int>(std::clamp(std::trunc(offset), 0.0, 100000.0)) : 0;
      base_ = qtext(member(d, "base"));
      usd_ = qtext(member(d, "usd"));
      name_ = qtext(member(d, "name"));
      note_ = qtext(member(d, "note"));
      rate_ = qtext(member(d, "rate"));
      record_ = mapOrNone(member(d, "record"));
      pending_ = mapOrNone(member(d, "frozen"));
    }
    saved_ = std::move(stored);
    restored_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    message_ = QString::fromUtf8(kDraftUnavailable) + financeFailureText(failure);
    busy_ = false;
    notify();
    co_return;
  }
  // busy_ stays true here on purpose: load() goes on with it and clears it when the list is
  // settled.
  notify();
  co_await load();
}

QCoro::Task<void> WindowsFinancePageState::load() {
  if (!restored_) {
    co_await restore();
    co_return;
  }
  auto guard = receiverGuard(this);
  // Each load takes the next number. An older one that finds a higher number on waking returns
  // without touching the list or busy_, which the newer load still needs.
  const int number = ++loads_;
  const Json params = query();
  busy_ = true;
  message_.reset();
  notify();
  BusinessApi api = api_;
  std::exception_ptr failure;
  try {
    Json reply = co_await api.call("finance_list", params);
    if (!guard || loads_ != number) co_return;
    saved_["snapshot"] = reply;
    // The query is kept with its answer so that a later offline load can tell whether the snapshot
    // belongs to what is being asked.
    saved_["query"] = params;
    saved_["cached_at"] = app_clock::nowLocal().toString(Qt::ISODateWithMs).toStdString();
    shown_ = reply;
    QStringList errors;
    const Json& syncErrors = member(reply, "sync_errors");
    if (syncErrors.is_array())
      for (const Json& e : syncErrors) errors << qtext(e);
    if (!errors.isEmpty()) message_ = errors.join('\n');
    offline_ = isTrue(reply, "offline");
    // The service's rate fills only an empty field, so a rate typed by the user or restored from
    // the draft is not overwritten by a reload.
    if (rate_.isEmpty()) rate_ = QString::fromStdString(business_api::amount(member(reply, "rate")));
    notify();
    co_await persist();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || loads_ != number) co_return;
  if (failure) {
    offline_ = OfflineSettings::offline(failure);
    const Json& snapshot = member(saved_, "snapshot");
    // The local copy is shown only when offline and only for the identical query. A snapshot taken
    // at offset 0 is not passed off as the page at offset 20; in that case the list is emptied.
    if (offline_ && snapshot.is_object() && member(saved_, "query").dump() == params.dump())
      shown_ = snapshot;
    else
      shown_.reset();
    fail(failure);
  }
  busy_ = false;
  notify();
}

// Throws on unusable input, before anything is frozen or sent. The amounts are parsed for a
// deletion too, which is why remove() blanks the fields first.
Json WindowsFinancePageState::buildRequest(const std::string& operation) const {
  const double base = parse(base_);
  const double usd = parse(usd_);
  const double rate = parse(rate_);
  const QString name = name_.trimmed();
  if (operation != "delete" && kind_ == "expense") {
    if (name.isEmpty()) throw std::runtime_error(kNoReason);
    // Only a new expense is held to one currency. A correction may carry both, since an existing
    // row can hold a local part and dollars together.
    if (!record_ && base > 0 && usd > 0) throw std::runtime_error(kOneCurrency);
    if (usd > 0 && !(rate > 0)) throw std::runtime_error(kRateAboveZero);
  }
  Json r = Json::object();
  r["kind"] = kind_;
  r["operation"] = operation;
  // A correction or deletion keeps the record's own date, whatever day is being viewed:
  // "2024-03-05T08:00" is sent as "2024-03-05". A new entry takes the chosen day.
  r["date"] = (record_ ? rowDate(*record_) : day_.toStdString()).substr(0, 10);
  r["record_id"] = record_ ? member(*record_, "id") : Json(0);
  r["source"] = record_ ? member(*record_, "source") : Json(nullptr);
  r["revision"] = record_ ? member(*record_, "revision") : Json(nullptr);
  r["base"] = base;
  r["usd"] = usd;
  r["rate"] = rate;
  r["name"] = name.toStdString();
  r["note"] = note_.toStdString();
  // The key is made once per built request and then lives in pending_, so a repeated send carries
  // the same key rather than a new one.
  r["request_key"] = business_api::requestKey("finance");
  return r;
}

// Works in three steps: freeze and store the request, send it, then settle the draft by the
// outcome. Nothing is sent if the first write fails. When the outcome is unknown, pending_ stays
// set in memory and in the store.
QCoro::Task<void> WindowsFinancePageState::save(std::string operation) {
  auto guard = receiverGuard(this);
  busy_ = true;
  message_.reset();
  notify();
  BusinessApi api = api_;
  const std::string kind = kind_;
  // C++ does not allow co_await inside a catch handler, so the failure is held here and the
  // awaited follow-up runs after the handler ends.
  std::exception_ptr failure;
  Json request;
  Json kept;
  bool frozen = false;
  try {
    // With a request already frozen, that one is sent again unchanged, and neither the operation
    // argument nor the current fields have any effect.
    if (!pending_) pending_ = buildRequest(operation);
    request = *pending_;
    // persist() puts the draft with the frozen request into the saved state
    // before its first suspension: this copy settles the save if the screen
    // closes while it is under way.
    QCoro::Task<void> writing = persist();
    kept = saved_;
    frozen = true;
    co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }

  if (!failure) {
    try {
      co_await api.call("finance_save", request);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      if (guard) {
        guard->pending_.reset();
        guard->saved_["draft"] = nullptr;
      }
      // While the screen lives, its current saved state is the one to clear, as it may have moved
      // on during the call. Once it is closed, the copy taken before sending stands in.
      Json clearing = guard ? guard->saved_ : kept;
      clearing["draft"] = nullptr;
      try {
        co_await WindowsFinanceStore::write(api, kind, clearing);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure && guard) {
        // Not forgotten after all: "Reprendre" sends it again with its key.
        guard->pending_ = request;
        guard->saved_["draft"] = member(kept, "draft");
      }
      if (!failure) {
        if (!guard) co_return;
        // Runs only after the store has accepted the cleared draft. The load that follows fetches
        // the list with the new entry and stores the emptied form.
        reset();
        co_await load();
        if (guard) {
          busy_ = false;
          notify();
        }
        co_return;
      }
    } else if (settledByRefusal(failure)) {
      if (guard) {
        guard->pending_.reset();
        try {
          co_await guard->persist();
        } catch (...) {
        }
      } else if (frozen) {
        kept["draft"]["frozen"] = nullptr;
        try {
          co_await WindowsFinanceStore::write(api, kind, kept);
        } catch (...) {
        }
      }
    }
  }
  if (!guard) co_return;
  fail(failure);
  busy_ = false;
  notify();
}

// The writes of the saved state reach the store one after another, in the
// order in which they were started, whatever the outcome of the previous one:
// WindowsFinanceStore writes through the store writer's queue, off the UI thread.
QCoro::Task<void> WindowsFinancePageState::persist() {
  saved_["draft"] = draft();
  // The write gets its own copy because saved_ may change while it is under way.
  Json copy = saved_;
  co_await WindowsFinanceStore::write(api_, kind_, std::move(copy));
}

// Empties the form but stores nothing itself; the callers follow it with a save, a load or
// changed(). The rate returns to that of the shown list instead of going blank.
void WindowsFinancePageState::reset() {
  record_.reset();
  pending_.reset();
  base_.clear();
  usd_.clear();
  name_.clear();
  note_.clear();
  rate_ = QString::fromStdString(business_api::amount(shown_ ? member(*shown_, "rate") : Json()));
  notify();
}

// A frozen request blocks the replacement without asking, since dropping it would lose the key of
// a save that may have gone through.
QCoro::Task<bool> WindowsFinancePageState::mayReplaceDraft() {
  if (pending_) co_return false;
  // The rate is left out of the test because load() fills it in by itself, so it does not show
  // that the user typed anything.
  if (base_.isEmpty() && usd_.isEmpty() && note_.isEmpty() && name_.isEmpty()) co_return true;
  // The local pointer keeps the host alive while the question is open, even if this object is
  // destroyed meanwhile.
  std::shared_ptr<ScreenHost> host = host_;
  ScreenQuestion question;
  question.title = QStringLiteral("Remplacer la saisie ?");
  question.text = QStringLiteral("Le brouillon actuel sera remplacé par cette écriture.");
  question.cancel = QStringLiteral("Annuler");
  question.accept = QStringLiteral("Continuer");
  co_return co_await host->confirm(question);
}

QCoro::Task<void> WindowsFinancePageState::edit(Json row) {
  if (!isTrue(row, "can_edit")) co_return;
  auto guard = receiverGuard(this);
  const bool replace = co_await mayReplaceDraft();
  if (!replace || !guard) co_return;
  record_ = row;
  // The fields are set directly rather than through type(), and record_ is already set, so the
  // base and dollar amounts of one row can stand side by side.
  base_ = QString::fromStdString(business_api::amount(financeBase(row, kind_)));
  usd_ = QString::fromStdString(business_api::amount(member(row, "dollar")));
  rate_ = QString::fromStdString(business_api::amount(member(row, "taux")));
  note_ = qtext(member(row, "note"));
  name_ = qtext(member(row, "depense"));
  notify();
  co_await changed();
}

QCoro::Task<void> WindowsFinancePageState::remove(Json row) {
  if (!isTrue(row, "can_delete")) co_return;
  auto guard = receiverGuard(this);
  const bool replace = co_await mayReplaceDraft();
  if (!replace || !guard) co_return;
  std::shared_ptr<ScreenHost> host = host_;
  ScreenQuestion question;
  question.title = QStringLiteral("Supprimer cette écriture ?");
  question.text = QString::fromStdString(rowDate(row)) + "\n" +
                  QString::fromStdString(business_api::amount(financeBase(row, kind_))) + " " + currency() + " · " +
                  QString::fromStdString(business_api::amount(member(row, "dollar"))) + " USD";
  question.cancel = QStringLiteral("Annuler");
  question.accept = QStringLiteral("Supprimer");
  const bool accepted = co_await host->confirm(question);
  if (!accepted || !guard) co_return;
  // reset() must come before record_ is set, because it clears the record. It also blanks the
  // amounts, which then parse as 0, so leftover text cannot stop the deletion.
  reset();
  record_ = row;
  co_await save("delete");
}

// Collects the whole selection for printing, page by page, or just the shown rows when offline. It
// throws rather than return a partial list when the pages stop short or the ceiling is reached.
QCoro::Task<std::vector<Json>> WindowsFinancePageState::allRows() {
  if (offline_) co_return rows();
  BusinessApi api = api_;
  // Taken once before the first await, so a change of day or scope during the fetch cannot mix two
  // selections in one printout.
  const Json base = query();
  std::vector<Json> out;
  int count = 0;
  while (count < kPrintCeiling) {
    Json params = base;
    params["offset"] = count;
    params["page_size"] = kPrintPage;
    Json reply = co_await api.call("finance_list", params);
    const Json& page = member(reply, "rows");
    const std::size_t brought = page.is_array() ? page.size() : 0;
    if (brought) {
      out.reserve(out.size() + brought);
      for (auto& row : reply["rows"]) out.push_back(std::move(row));
    }
    if (!isTrue(reply, "more")) co_return out;
    // An empty page that still announces more would repeat the same offset forever, so the loop
    // stops here with an error.
    if (brought == 0) throw std::runtime_error(kIncomplete);
    // Advances by the rows received, not by the size asked for: pages of 100, 100 and 37 are
    // fetched at offsets 0, 100 and 200 and give 237 rows.
    count += static_cast<int>(brought);
  }
  throw std::runtime_error(kTooLong);
}

Report WindowsFinancePageState::report(std::vector<Json> rows) const {
  Report r;
  r.company = shown_ ? qtext(member(*shown_, "company_name")) : QString();
  r.title = title_;
  r.local = offline_;
  r.scope = allDates_ ? QStringLiteral("Historique complet") : day_;
  r.currency = currency();
  r.rows = std::move(rows);
  r.kind = kind_;
  return r;
}

// Builds the small printout as a cash report in which each journal row becomes a line of "totals"
// and "payments" stays empty. Rows of 200 and 300 with 10 and 5 dollars end in a TOTAL line of 500
// and 15.
Json WindowsFinancePageState::reportDocument(const std::vector<Json>& rows) const {
  Json totals = Json::array();
  double base = 0;
  double usd = 0;
  for (const Json& row : rows) {
    const double rowBase = financeBase(row, kind_);
    const double rowUsd = business_api::number(member(row, "dollar"));
    Json entry = Json::object();
    entry["label"] = rowDate(row) + "\n" + text(member(row, "depense")) + " " + text(member(row, "note"));
    entry["base"] = rowBase;
    entry["usd"] = std::isfinite(rowUsd) ? rowUsd : 0.0;
    totals.push_back(std::move(entry));
    base += rowBase;
    usd += rowUsd;
  }
  Json total = Json::object();
  total["label"] = "TOTAL";
  total["base"] = base;
  total["usd"] = usd;
  totals.push_back(std::move(total));

  Json document = Json::object();
  document["document_type"] = "cash_report";
  document["document_title"] = (title_.toUpper() + (offline_ ? QStringLiteral(" - COPIE LOCALE") : QString())).toStdString();
  const Json& company = shown_ ? member(*shown_, "company_name") : Json();
  document["company_name"] = company.is_null() ? Json(nullptr) : company;
  document["currency"] = currency().toStdString();
  Json report = Json::object();
  report["start"] = allDates_ ? "Historique" : day_.toStdString();
  report["end"] = allDates_ ? "complet" : day_.toStdString();
  report["payments"] = Json::array();
  report["totals"] = std::move(totals);
  document["report"] = std::move(report);
  return document;
}

QCoro::Task<void> WindowsFinancePageState::printReport(bool standard) {
  auto guard = receiverGuard(this);
  busy_ = true;
  notify();
  std::exception_ptr failure;
  try {
    std::vector<Json> fetched = co_await allRows();
    if (!guard) co_return;
    if (standard) {
      const QString job = title_ + " " + day_;
      QByteArray pdf = co_await reportPdfAsync(report(std::move(fetched)));
      if (!guard) co_return;
      // The hook is copied so that the callable outlives the await even if the screen closes. An
      // unset hook skips the printing without an error.
      auto print = hooks.printPdf;
      if (print) co_await print(std::move(pdf), job);
    } else {
      Json document = reportDocument(fetched);
      auto show = hooks.showReport;
      if (show) co_await show(std::move(document));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) fail(failure);
  busy_ = false;
  notify();
}

void WindowsFinancePageState::type(Field which, QString value) {
  // Typing one amount of a new expense empties the other, in line with the check in
  // buildRequest(). Emptying a field leaves the other alone, and a correction keeps both.
  const bool oneCurrency = kind_ == "expense" && !record_ && !value.isEmpty();
  switch (which) {
    case Field::Base:
      base_ = value;
      if (oneCurrency) usd_.clear();
      break;
    case Field::Usd:
      usd_ = value;
      if (oneCurrency) base_.clear();
      break;
    case Field::Name:
      name_ = value;
      break;
    case Field::Note:
      note_ = value;
      break;
    case Field::Rate:
      rate_ = value;
      break;
  }
  notify();
  // Not awaited: changed() catches its own write failure and turns it into a message, so nothing
  // is lost by dropping the task.
  changed();
}

QCoro::Task<void> WindowsFinancePageState::changed() {
  // Until the stored draft has been read, writing would replace it with the still empty fields.
  if (!restored_) co_return;
  auto guard = receiverGuard(this);
  try {
    co_await persist();
  } catch (...) {
    if (guard) {
      message_ = QString::fromUtf8(kDraftNotSaved) + financeFailureText(std::current_exception());
      notify();
    }
  }
}

QCoro::Task<void> WindowsFinancePageState::chooseDay() {
  auto pick = hooks.pickDay;
  if (!pick) co_return;
  auto guard = receiverGuard(this);
  const QDate today = app_clock::nowLocal().date();
  QDate current = QDate::fromString(day_.left(10), Qt::ISODate);
  // A day that does not parse, which a restored draft can bring, opens the picker on today
  // instead.
  if (!current.isValid()) current = today;
  const std::optional<QDate> chosen = co_await pick(current, kFirstDay, today);
  if (!chosen || !guard) co_return;
  day_ = chosen->toString(Qt::ISODate).left(10);
  // The offset counts rows within the previous selection, so a new day starts again from its first
  // page.
  offset_ = 0;
  notify();
  try {
    co_await persist();
  } catch (...) {
    // The load below writes the draft again and shows its failure.
  }
  if (!guard) co_return;
  co_await load();
}

void WindowsFinancePageState::cancelCorrection() {
  reset();
  changed();
}

QCoro::Task<void> WindowsFinancePageState::setAllDates(bool on) {
  allDates_ = on;
  offset_ = 0;
  co_await load();
}

QCoro::Task<void> WindowsFinancePageState::previous() {
  // Held at 0 because a restored offset need not be a multiple of the page size: from 10, a step
  // back of 20 gives 0.
  offset_ = std::max(0, offset_ - size());
  co_await load();
}

QCoro::Task<void> WindowsFinancePageState::next() {
  offset_ += size();
  co_await load();
}

// Sets the expense name from a picked reason and stores the draft as typing would, leaving both
// amounts as they are.
void WindowsFinancePageState::takeReason(QString reason) {
  name_ = std::move(reason);
  notify();
  changed();
}
