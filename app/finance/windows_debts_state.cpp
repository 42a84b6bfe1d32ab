/*
 * Holds the debts page's search, chosen client, months and typed payments, and turns the service's
 * replies into the texts the view shows. Loading, posting, resuming and the busy and error flags
 * belong to frame_, which asks filters() for its request and loadMonths() for its answer, and
 * whose changed signal is passed on. A load first fetches the list of months, then gathers page by
 * page the sheets of the months on screen. Methods that change the selection set the fields first
 * and load afterwards, because the request is built from them. The paid sheets have a separate
 * state that calls the service directly, one page at a time.
 */
#include "app/finance/windows_debts_state.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/json_fields.h"
#include "app/data/offline_operations.h"
#include "app/finance/windows_finance_page_state.h"
#include "app/sale/sale_rules.h"

using json_fields::isTrue;
using json_fields::member;

namespace windows_debts {

namespace {

QString qtext(const Json& value) { return QString::fromStdString(text(value)); }

// An item that is not an object becomes an empty object instead of being dropped, so positions and
// counts stay those of the list. Anything but an array gives no items.
std::vector<Json> mapsOf(const Json& list) {
  std::vector<Json> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const Json& item : list) out.push_back(item.is_object() ? item : Json::object());
  return out;
}

// Moved into the answer's list: a copy of a month's sheets costs what its decoding does.
void appendMaps(Json& out, Json& list) {
  if (!list.is_array()) return;
  for (Json& item : list) out.push_back(item.is_object() ? std::move(item) : Json::object());
}

bool startsWith(const std::string& value, const std::string& prefix) {
  return value.size() >= prefix.size() && value.compare(0, prefix.size(), prefix) == 0;
}

QString twoDecimals(double value) { return QString::fromStdString(business_api::amount(Json(value))); }

}  // namespace

// Values other than strings are written as JSON, so an id gives the same text 12 whether it came
// as a number or as a string.
std::string text(const Json& value) {
  if (value.is_null()) return {};
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// An empty field counts as 0 and a comma as a decimal point: "12,50" gives 12.5. "1.234,5" becomes
// "1.234.5", which is no number, and throws.
double read(const QString& field) {
  QString written = field.trimmed();
  if (written.isEmpty()) return 0;
  written.replace(',', '.');
  bool ok = false;
  const double value = written.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0) throw std::runtime_error(kBadAmount);
  return value;
}

// The date comes from the last payment, or from datemodi when there is no such record. If that is
// empty or a zero date starting with 0000, datefin stands in.
QString lastPayment(const Json& row) {
  const Json& last = member(row, "last_payment");
  std::string date = last.is_object() ? text(member(last, "datepaiement")) : text(member(row, "datemodi"));
  if (date.empty() || startsWith(date, "0000")) date = text(member(row, "datefin"));
  return QString::fromStdString(date);
}

// A devicefiche of 1 marks a dollar sheet, and the column of the other currency stays blank. What
// is owed is stored as a negative balance, so -25.5 is shown as 25.50.
QString balance(const Json& row, bool dollarColumn) {
  const bool dollarSheet = business_api::number(member(row, "devicefiche")) == 1;
  if (dollarSheet != dollarColumn) return {};
  // 0 owed shows 0.00, never -0.00.
  return twoDecimals(0.0 - business_api::number(member(row, "balance")) + 0.0);
}

// The source is part of the key, so two sheets with the same id from different sources keep
// separate amounts.
std::string fieldKey(const Json& row, const std::string& which) {
  return text(member(row, "source")) + "|" + text(member(row, "id")) + "|" + which;
}

// The month is compared as the beginning of datefin: 2030-04 matches 2030-04-15. An empty month
// would match each row.
std::vector<Json> ofMonth(const std::vector<Json>& rows, const std::string& month) {
  std::vector<Json> out;
  for (const Json& row : rows)
    if (startsWith(text(member(row, "datefin")), month)) out.push_back(row);
  return out;
}

// Gathers the sheets of the months on screen into one reply. The parameters are taken by value
// because the coroutine suspends at each call and references could outlive what they refer to.
QCoro::Task<Json> gatherMonths(BusinessApi api, Json filters, Json first, std::string chosenMonth, int monthOffset) {
  const std::vector<Json> entries = mapsOf(member(first, "months"));
  std::vector<std::string> wanted;
  if (!chosenMonth.empty()) {
    wanted.push_back(chosenMonth);
  } else {
    // Takes up to two months: an offset of 2 among 5 months takes entries 2 and 3, an offset of 4
    // just the last. A negative offset takes none.
    for (int i = monthOffset; i >= 0 && i < monthOffset + 2 && i < static_cast<int>(entries.size()); ++i)
      wanted.push_back(text(member(entries[i], "month")));
  }
  Json gathered = Json::array();
  for (const std::string& month : wanted) {
    int offset = 0;
    for (;;) {
      Json params = filters;
      params["month"] = month;
      params["offset"] = offset;
      params["page_size"] = kPage;
      // The journal answers the month's pages at once when it can.
      params[offline_operations::kGatherRows] = kCeiling - offset;
      Json page = co_await api.call("finance_list", params);
      Json& rows = page["rows"];
      // Counted before appendMaps() moves the items out. Rows that are missing or not a list count
      // as none.
      const std::size_t count = rows.is_array() ? rows.size() : 0;
      appendMaps(gathered, rows);
      if (!isTrue(page, "more")) break;
      // A page that promises more but brings no rows would leave the offset where it is and the
      // loop without end.
      if (count == 0) throw ApiFailure(kTooLarge, 0);
      // Advances by the rows received, not by the page size, so a short page does not cause rows
      // to be skipped.
      offset += static_cast<int>(count);
      // The ceiling holds for each month separately, since the offset starts again at 0 with the
      // next one.
      if (offset > kCeiling) throw ApiFailure(kTooLarge, 0);
    }
  }
  // The first answer's other fields, such as the currency, are kept; its rows are replaced by
  // those gathered. With all pages read, nothing more is announced.
  Json reply = std::move(first);
  if (!reply.is_object()) reply = Json::object();
  reply["months"] = Json(entries);
  reply["rows"] = std::move(gathered);
  reply["more"] = false;
  co_return reply;
}

const QStringList& modeNames() { return sale_page::paymentModeLabels(); }

// The first call serves for its list of months, which tells gatherMonths() what to fetch. The
// filters are moved away after that call, not before.
QCoro::Task<Json> loadMonths(BusinessApi api, Json filters, std::string chosenMonth, int monthOffset) {
  Json first = co_await api.call("finance_list", filters);
  co_return co_await gatherMonths(api, std::move(filters), std::move(first), std::move(chosenMonth), monthOffset);
}

}  // namespace windows_debts

using namespace windows_debts;

// The frame is built from api_, title_ and host_, so those members must be declared before it. The
// business date is read here, and payDebt() sends this stored value.
WindowsDebtsState::WindowsDebtsState(BusinessApi api, QString title, std::shared_ptr<ScreenHost> host,
                                     QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      title_(std::move(title)),
      host_(std::move(host)),
      frame_(new WindowsFinancialToolsState(api_, QStringLiteral("debt"), title_, host_, this)),
      businessDate_(app_clock::nowLocal().date().toString(Qt::ISODate)) {
  frame_->hooks.filters = [this] { return filters(); };
  // The selection as it is when the load starts.
  frame_->hooks.list = [this](BusinessApi api, Json params) {
    return loadMonths(std::move(api), std::move(params), month_, monthOffset_);
  };
  connect(frame_, &WindowsFinancialToolsState::changed, this, &WindowsDebtsState::changed);
}

// A search still waiting would otherwise run its callback on a destroyed state.
WindowsDebtsState::~WindowsDebtsState() { searchDelay_.cancel(); }

void WindowsDebtsState::open() { restore(); }

bool WindowsDebtsState::offline() const { return isTrue(reply(), "offline"); }

int WindowsDebtsState::localPending() const {
  const double n = business_api::number(member(reply(), "local_pending"));
  // Converting an infinite value or NaN to int is undefined, so such a count is taken as 0.
  return std::isfinite(n) ? static_cast<int>(n) : 0;
}

QString WindowsDebtsState::currency() const {
  const Json& label = member(reply(), "currency");
  return label.is_null() ? QStringLiteral("GDES") : qtext(label);
}

std::vector<Json> WindowsDebtsState::months() const { return mapsOf(member(reply(), "months")); }

// Must choose the same months as gatherMonths(), or a panel would be drawn for a month whose rows
// were not fetched.
std::vector<std::string> WindowsDebtsState::shownMonths() const {
  if (!month_.empty()) return {month_};
  std::vector<std::string> out;
  const std::vector<Json> entries = months();
  for (int i = monthOffset_; i < monthOffset_ + 2 && i < static_cast<int>(entries.size()); ++i)
    out.push_back(text(member(entries[i], "month")));
  return out;
}

// A month absent from the reply leaves the entry empty instead of failing.
QString WindowsDebtsState::monthBalance(const std::string& month) const {
  Json entry = Json::object();
  for (const Json& m : months())
    if (text(member(m, "month")) == month) {
      entry = m;
      break;
    }
  return QStringLiteral("Solde du mois : ") + QString::fromStdString(business_api::amount(member(entry, "base"))) +
         ' ' + currency() + QStringLiteral(" · ") +
         QString::fromStdString(business_api::amount(member(entry, "usd"))) + QStringLiteral(" USD");
}

// Covers all months of the reply, not just those on screen.
QString WindowsDebtsState::total() const {
  // Summed in cents so that many months add up to the cent.
  long long base = 0, usd = 0;
  for (const Json& m : months()) {
    // Amounts of 0.10 and 0.20 are added as 10 and 20 and give exactly 30 cents, where adding the
    // doubles would leave a small remainder.
    base += std::llround(business_api::number(member(m, "base")) * 100);
    usd += std::llround(business_api::number(member(m, "usd")) * 100);
  }
  return QString::fromStdString(business_api::amount(Json(base / 100.0))) + ' ' + currency() + QStringLiteral(" · ") +
         QString::fromStdString(business_api::amount(Json(usd / 100.0))) + QStringLiteral(" USD");
}

bool WindowsDebtsState::canPreviousMonths() const { return !locked() && month_.empty() && monthOffset_ != 0; }

bool WindowsDebtsState::canNextMonths() const {
  // With 5 months, offset 2 allows another step (4 < 5) and offset 4 does not (6 < 5). A chosen
  // month turns paging off.
  return !locked() && month_.empty() && monthOffset_ + 2 < static_cast<int>(months().size());
}

bool WindowsDebtsState::modesEnabled() const { return isTrue(reply(), "payment_modes_enabled"); }

Json WindowsDebtsState::filters() const {
  Json f = Json::object();
  f["kind"] = "debt";
  // Trimmed for the request alone, so the field keeps the spaces the user is typing.
  f["search"] = search_.trimmed().toStdString();
  f["offset"] = listOffset_;
  f["month"] = month_;
  f["client_id"] = clientId_;
  f["status"] = "unpaid";
  return f;
}

QString WindowsDebtsState::payField(const Json& row, const std::string& which) const {
  auto it = payFields_.find(fieldKey(row, which));
  return it == payFields_.end() ? QString() : it->second;
}

// Keeps the raw text, which payDebt() checks later. No change is signalled, so typing an amount
// does not cause a redraw.
void WindowsDebtsState::typePay(const Json& row, const std::string& which, QString text) {
  payFields_[fieldKey(row, which)] = std::move(text);
}

QCoro::Task<void> WindowsDebtsState::restore() { co_await frame_->restore(); }

QCoro::Task<void> WindowsDebtsState::load() { co_await frame_->load(); }

QCoro::Task<bool> WindowsDebtsState::post(std::string action, Json payload) {
  co_return co_await frame_->post(std::move(action), std::move(payload));
}

QCoro::Task<void> WindowsDebtsState::resume() { co_await frame_->resume(); }

QCoro::Task<std::vector<Json>> WindowsDebtsState::fetchAll() { co_return co_await frame_->fetchAll(); }

void WindowsDebtsState::typeSearch(QString text) {
  search_ = std::move(text);
  // The client and months are reset when the delay ends, together with the load, so the page keeps
  // its present selection until then.
  searchDelay_.start(std::chrono::milliseconds(300), [this] {
    clientId_ = 0;
    month_.clear();
    monthOffset_ = 0;
    listOffset_ = 0;
    load();
  });
  notify();
}

QCoro::Task<void> WindowsDebtsState::clearSearch() {
  // A search still waiting would load a second time after this one.
  searchDelay_.cancel();
  search_.clear();
  clientId_ = 0;
  clientName_.clear();
  month_.clear();
  monthOffset_ = 0;
  listOffset_ = 0;
  co_await load();
}

QCoro::Task<void> WindowsDebtsState::previousMonths() {
  if (!canPreviousMonths()) co_return;
  // The clamp keeps the first page at 0 even from an odd offset: 1 - 2 gives 0.
  monthOffset_ = std::clamp(monthOffset_ - 2, 0, static_cast<int>(months().size()));
  co_await load();
}

QCoro::Task<void> WindowsDebtsState::nextMonths() {
  if (!canNextMonths()) co_return;
  monthOffset_ += 2;
  co_await load();
}

QCoro::Task<void> WindowsDebtsState::selectClient(Json row, std::string month) {
  if (locked()) co_return;
  const double id = business_api::number(member(row, "idclient"));
  // A client id that is not finite becomes 0, which means no client. The name is kept apart, as
  // the reply to come is not searched for it.
  clientId_ = std::isfinite(id) ? static_cast<std::int64_t>(std::trunc(id)) : 0;
  clientName_ = qtext(member(row, "prenom")) + ' ' + qtext(member(row, "nom"));
  month_ = std::move(month);
  listOffset_ = 0;
  co_await load();
}

// Reads the typed amounts, asks for the mode's details unless the mode is 0, then posts. The row
// is a copy, so its keys still serve after the waits, when the view may have been rebuilt.
QCoro::Task<void> WindowsDebtsState::payDebt(Json row, int mode) {
  if (locked()) co_return;
  auto guard = receiverGuard(this);
  Json payment = Json::object();
  try {
    payment["base"] = read(payField(row, "base"));
    payment["usd"] = read(payField(row, "usd"));
  } catch (const std::exception& bad) {
    // A bad amount stops here with its message, before anything is sent.
    frame_->setError(QString::fromUtf8(bad.what()));
    co_return;
  }
  payment["payment_mode"] = mode;
  if (mode != 0) {
    auto form = hooks.paymentForm;
    if (!form) co_return;
    PaymentForm asked;
    asked.currency = currency();
    asked.title = QStringLiteral("Règlement de la fiche #") + qtext(member(row, "session"));
    asked.initial = payment;
    asked.mode = mode;
    std::optional<Json> filled = co_await form(asked);
    // Cancelling the form ends the payment with nothing posted, and the typed amounts stay. The
    // guard comes first because the page may have been closed while the form was open.
    if (!guard || !filled || !filled->is_object()) co_return;
    // What the form returns replaces the amounts typed in the row, and is then copied over the
    // request's own fields below.
    for (auto it = filled->begin(); it != filled->end(); ++it) payment[it.key()] = it.value();
  }
  Json body = Json::object();
  body["kind"] = "debt";
  body["operation"] = "pay";
  body["record_id"] = member(row, "id");
  body["source"] = member(row, "source");
  body["revision"] = member(row, "revision");
  body["date"] = businessDate_.toStdString();
  for (auto it = payment.begin(); it != payment.end(); ++it) body[it.key()] = it.value();
  const bool accepted = co_await post("finance_save", body);
  // A payment that was not accepted leaves the fields as typed.
  if (!guard || !accepted) co_return;
  payFields_.erase(fieldKey(row, "base"));
  payFields_.erase(fieldKey(row, "usd"));
  ++emptied_;  // the lines are drawn again with their fields emptied
  notify();
}

QCoro::Task<void> WindowsDebtsState::printDebts(std::string month) {
  if (locked()) co_return;
  auto guard = receiverGuard(this);
  frame_->setError(std::nullopt);
  // Set before the rows are fetched, so the view shows progress while the statement is prepared.
  frame_->setBusy(true);
  std::exception_ptr failure;
  try {
    // Fetches all rows first and keeps those of the month asked for afterwards.
    const std::vector<Json> sheets = ofMonth(co_await fetchAll(), month);
    if (!guard) co_return;
    std::vector<QStringList> rows;
    rows.reserve(sheets.size());
    for (const Json& row : sheets)
      rows.push_back({qtext(member(row, "session")), qtext(member(row, "prenom")) + ' ' + qtext(member(row, "nom")),
                      balance(row, false), balance(row, true), lastPayment(row)});
    const Json& company = member(reply(), "company_name");
    const QString name = company.is_null() ? QString::fromStdString(api_.company().name) : qtext(company);
    auto print = hooks.printTable;
    QStringList headers;
    headers << QStringLiteral("Fiche") << QStringLiteral("Client") << currency() << QStringLiteral("USD")
            << QStringLiteral("Dernier paiement");
    const QString title = QStringLiteral("Relevé des dettes · ") + QString::fromStdString(month);
    // Awaited inside the try block, so a failure while printing is reported in the same way as one
    // while fetching.
    if (print) co_await print(name, title, headers, std::move(rows));
  } catch (...) {
    failure = std::current_exception();
  }
  // The frame is a child of this object, so it must not be touched either once the guard fails.
  // Success and failure then meet at the end, where the busy flag is cleared.
  if (!guard) co_return;
  if (failure) frame_->setError(financeFailureText(failure));
  frame_->setBusy(false);
}

QCoro::Task<void> WindowsDebtsState::paidDialog() {
  if (locked()) co_return;
  auto show = hooks.paidSheets;
  if (show) co_await show();
}

WindowsPaidDebtsState::WindowsPaidDebtsState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(std::move(api)) {}

// Signals twice, when the load starts and when it ends. A failure sets the message and leaves the
// former rows in place.
QCoro::Task<void> WindowsPaidDebtsState::load() {
  auto guard = receiverGuard(this);
  loading_ = true;
  emit changed();
  BusinessApi api = api_;
  Json params = {{"kind", "debt"}, {"status", "paid"}, {"offset", offset_}};
  std::exception_ptr failure;
  Json reply;
  try {
    reply = co_await api.call("finance_list", params);
    // A reply without a list of rows is treated as a failure, so it does not pass for an empty
    // page.
    if (!member(reply, "rows").is_array()) throw ApiFailure("Réponse invalide du service.", 0);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    error_ = financeFailureText(failure);
  } else {
    rows_ = mapsOf(member(reply, "rows"));
    more_ = isTrue(reply, "more");
    error_.reset();
  }
  loading_ = false;
  emit changed();
}

QCoro::Task<void> WindowsPaidDebtsState::next() {
  if (!canNext()) co_return;
  // This pager moves by whole pages, so the way back in previous() lands on the same offsets.
  offset_ += kPage;
  co_await load();
}

QCoro::Task<void> WindowsPaidDebtsState::previous() {
  if (!canPrevious()) co_return;
  offset_ = std::clamp(offset_ - kPage, 0, kCeiling);
  co_await load();
}
