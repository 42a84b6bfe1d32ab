/*
 * Turns one reply and a kind of list into what the dialog and the prints show: column headings,
 * cell texts, product groups, total lines and the ticket document. The constructor finds the list
 * once and keeps a pointer into the shared reply, from which the methods read; they change nothing
 * in the object. eachCell() is the single place that orders and formats columns, and cells(),
 * sections() and ticketDocument() get their texts through it.
 */
#include "app/cash/closure_details.h"

#include <cmath>
#include <unordered_map>

#include "app/cash/cash_json.h"
#include "app/data/business_api.h"

namespace {

using cash_json::list;
using cash_json::member;
using cash_json::text;

QString amount(double value) { return QString::fromStdString(business_api::amount(Json(value))); }
double number(const Json& row, const char* name) { return business_api::number(member(row, name)); }

// The order and number of headings must match what eachCell() emits for the same kind: ten for
// transactions, five otherwise.
QStringList headingsOf(const QString& kind, const QString& currency) {
  if (kind == QLatin1String("transactions")) {
    return {"Fiche",           "Transaction",   "Type de transaction", "Client",
            "Téléphone",       "Montant en " + currency, "Montant en US", "Agent",
            "Date de la transaction", "Notes"};
  }
  if (kind == QLatin1String("deposits")) {
    return {"Client", "Dépôt " + currency, "Dépôt US", "Type transfert", "Commentaire"};
  }
  return {"Dépense", "Montant " + currency, "Montant US", "Taux", "Notes"};
}

}  // namespace

ClosureDetails::ClosureDetails(Json reply, QString kind)
    : ClosureDetails(std::make_shared<const Json>(std::move(reply)), std::move(kind)) {}

// A null pointer becomes an empty object, so reply_ can be dereferenced everywhere and the list is
// simply empty.
ClosureDetails::ClosureDetails(std::shared_ptr<const Json> reply, QString kind)
    : reply_(reply ? std::move(reply) : std::make_shared<const Json>(Json::object())), kind_(std::move(kind)) {
  static const Json noRows = Json::array();
  const Json& listed = member(member(member(*reply_, "report"), "details"), kind_.toStdString().c_str());
  // Points into the shared reply, or at the static empty array, so it stays valid as long as
  // reply_ is held, in copies of this object too.
  rows_ = listed.is_array() ? &listed : &noRows;
  currency_ = text(member(*reply_, "currency"));
  headings_ = headingsOf(kind_, currency_);
  if (kind_ != QLatin1String("transactions")) return;
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t r = 0; r < rows_->size(); ++r) {
    const Json& row = (*rows_)[r];
    // Ids 5 and "5" give the same key, and rows with a null id share the empty one. For ids 7, 9,
    // 7 the groups hold rows 0 and 2, then row 1; a group's title comes from its first row.
    const Json& id = member(row, "idproduit");
    // The key as the cells write it (text as it is, other values as JSON), without a QString between.
    auto [found, fresh] = index.emplace(id.is_string() ? id.get_ref<const std::string&>() : id.is_null() ? std::string() : id.dump(),
                                        groups_.size());
    if (fresh) groups_.push_back({text(member(row, "product")), {}});
    groups_[found->second].rows.push_back(r);
  }
}

Json ClosureDetails::rowsOf(const Group& group) const {
  Json out = Json::array();
  for (std::size_t r : group.rows) out.push_back((*rows_)[r]);
  return out;
}

namespace {

const char* transferText(const Json& mode) {
  const double value = business_api::number(mode);
  static const char* const names[] = {"Cash", "Assurance", "Carte de crédit", "MonCash", "Chèque", "Virement", "Dépôt"};
  // Tested before the cast, as turning infinity or NaN into an int is undefined.
  if (!std::isfinite(value)) return "Autre";
  // The fraction is dropped, so 2.9 is "Carte de crédit" just as 2 is. Entry 6 is "Dépôt" here,
  // unlike in modeName().
  const double whole = std::trunc(value);
  if (whole < 0 || whole > 6) return "Autre";
  return names[static_cast<int>(whole)];
}

}  // namespace

QString ClosureDetails::transferName(const Json& mode) { return QString::fromUtf8(transferText(mode)); }

// The view given to take may point into a buffer that the next cell overwrites, so a callback must
// copy what it wants to keep. Columns arrive in order from 0.
void ClosureDetails::eachCell(const Json& row, const std::function<void(int, std::string_view)>& take) const {
  int column = 0;
  std::string made;  // a value that is not text, written as JSON
  auto field = [&](const char* name) {
    const Json& value = member(row, name);
    if (value.is_string()) {
      take(column++, value.get_ref<const std::string&>());
    } else if (value.is_null()) {
      take(column++, {});
    } else {
      made = value.dump();
      take(column++, made);
    }
  };
  auto money = [&](double value) {
    made = business_api::amount(Json(value));
    take(column++, made);
  };
  if (kind_ == QLatin1String("transactions")) {
    field("session"), field("product"), field("unit"), field("client"), field("phone");
    money(number(row, "base"));
    money(number(row, "usd"));
    field("agent"), field("date"), field("note");
    return;
  }
  if (kind_ == QLatin1String("deposits")) {
    field("label");
    money(number(row, "base"));
    money(number(row, "usd"));
    take(column++, transferText(member(row, "payment_mode")));
    field("note");
    return;
  }
  const double usd = number(row, "usd");
  field("label");
  money(windows_closure_details_print::closureDetailsBase(kind_, row));
  // Kinds other than the two above end here. With a US amount of 0, both that amount and its rate
  // are shown as a dash.
  if (usd == 0) {
    take(column++, "—"), take(column++, "—");
  } else {
    money(usd);
    money(number(row, "rate"));
  }
  field("note");
}

QStringList ClosureDetails::cells(const Json& row) const {
  QStringList out;
  out.reserve(headings_.size());
  eachCell(row, [&](int, std::string_view t) { out << QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); });
  return out;
}

QString ClosureDetails::totalLine(const Json& rows, const QString& label) const {
  double base = 0;
  double usd = 0;
  for (const Json& row : rows) {
    base += windows_closure_details_print::closureDetailsBase(kind_, row);
    usd += number(row, "usd");
  }
  return label + " : " + amount(base) + " " + currency_ + " / US " + amount(usd);
}

// Reads "base" straight from the rows, as groups exist for transactions alone, and writes two
// decimals where totalLine() uses the amount() format.
QString ClosureDetails::subtotal(const Group& group) const {
  double base = 0;
  double usd = 0;
  for (std::size_t r : group.rows) {
    base += number((*rows_)[r], "base");
    usd += number((*rows_)[r], "usd");
  }
  return "S.Total : " + QString::fromStdString(business_api::fixed(base, 2)) + " " + currency_ + " / US " +
         QString::fromStdString(business_api::fixed(usd, 2));
}

// Transactions give one titled section per product, and none for an empty list; other kinds give
// one untitled section even without rows.
std::vector<ClosurePrintSection> ClosureDetails::sections(const Json& rows) const {
  std::vector<ClosurePrintSection> out;
  if (kind_ != QLatin1String("transactions")) {
    ClosurePrintSection section;
    for (const Json& row : rows) section.rows.push_back(cells(row));
    out.push_back(std::move(section));
    return out;
  }
  // Grouped as in the dialog, over the rows given.
  std::unordered_map<std::string, std::size_t> index;
  // Runs parallel to out: the same index holds the raw rows whose cells are in that section,
  // because the subtotal needs numbers, not texts.
  std::vector<Json> grouped;
  for (const Json& row : rows) {
    auto [found, fresh] = index.emplace(text(member(row, "idproduit")).toStdString(), grouped.size());
    if (fresh) {
      grouped.push_back(Json::array());
      ClosurePrintSection section;
      section.productTitle = text(member(row, "product"));
      out.push_back(std::move(section));
    }
    grouped[found->second].push_back(row);
    out[found->second].rows.push_back(cells(row));
  }
  for (std::size_t g = 0; g < out.size(); ++g) out[g].subtotalLine = totalLine(grouped[g], "S.Total");
  return out;
}

QString ClosureDetails::company() const { return text(member(*reply_, "company_name")); }

QString ClosureDetails::period() const {
  const Json& report = member(*reply_, "report");
  return text(member(report, "start")) + QStringLiteral(" — ") + text(member(report, "end"));
}

Json ClosureDetails::ticketDocument(const Json& rows, const QString& title) const {
  // The reply without its report, then the report without its lists: the
  // ticket prints only the rows given, and the lists can be long.
  Json document = Json::object();
  if (reply_->is_object()) {
    for (auto it = reply_->begin(); it != reply_->end(); ++it) {
      if (it.key() != "report") document[it.key()] = it.value();
    }
  }
  document["document_title"] = title.toStdString();
  Json report = Json::object();
  const Json& given = member(*reply_, "report");
  if (given.is_object()) {
    for (auto it = given.begin(); it != given.end(); ++it) {
      if (it.key() != "details") report[it.key()] = it.value();
    }
  }
  // Emptied rather than dropped: the rows given travel as entries of "totals" instead.
  report["payments"] = Json::array();
  report["lines"] = Json::array();
  Json totals = Json::array();
  double base = 0;
  double usd = 0;
  for (const Json& row : rows) {
    // A row becomes one entry whose label has a line per column, starting for instance with
    // "Dépense : Taxi" and followed by the amount. The row's other fields are kept.
    const QStringList texts = cells(row);
    QStringList lines;
    for (int h = 0; h < headings_.size(); ++h) lines << headings_[h] + " : " + texts.value(h);
    Json entry = row;
    entry["label"] = lines.join('\n').toStdString();
    totals.push_back(std::move(entry));
    base += windows_closure_details_print::closureDetailsBase(kind_, row);
    usd += number(row, "usd");
  }
  // Added last, and also for an empty list, where both sums are 0.
  Json total = Json::object();
  total["label"] = "Total";
  total["base"] = base;
  total["usd"] = usd;
  totals.push_back(std::move(total));
  report["totals"] = std::move(totals);
  document["report"] = std::move(report);
  return document;
}
