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

ClosureDetails::ClosureDetails(Json reply, QString kind) : document_(std::move(reply)), kind_(std::move(kind)) {
  if (!document_.is_object()) document_ = Json::object();
  // The list is moved out of the copy rather than copied again: a day may
  // hold thousands of rows, and nothing else of this opening reads it there.
  Json* report = document_.contains("report") && document_["report"].is_object() ? &document_["report"] : nullptr;
  Json* lists = report && report->contains("details") && (*report)["details"].is_object() ? &(*report)["details"] : nullptr;
  const std::string name = kind_.toStdString();
  if (lists && lists->contains(name) && (*lists)[name].is_array()) {
    Json& listed = (*lists)[name];
    rows_.reserve(listed.size());
    for (Json& row : listed) rows_.push_back(row.is_object() ? std::move(row) : Json::object());
    listed = Json::array();
  }
  currency_ = text(member(document_, "currency"));
  headings_ = headingsOf(kind_, currency_);
  if (kind_ != QLatin1String("transactions")) return;
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const std::string key = text(member(rows_[r], "idproduit")).toStdString();
    auto [found, fresh] = index.emplace(key, groups_.size());
    if (fresh) groups_.push_back({text(member(rows_[r], "product")), {}});
    groups_[found->second].rows.push_back(r);
  }
}

std::vector<Json> ClosureDetails::rowsOf(const Group& group) const {
  std::vector<Json> out;
  out.reserve(group.rows.size());
  for (std::size_t r : group.rows) out.push_back(rows_[r]);
  return out;
}

QString ClosureDetails::transferName(const Json& mode) {
  const double value = business_api::number(mode);
  static const char* const names[] = {"Cash", "Assurance", "Carte de crédit", "MonCash", "Chèque", "Virement", "Dépôt"};
  if (!std::isfinite(value)) return QStringLiteral("Autre");
  const double whole = std::trunc(value);
  if (whole < 0 || whole > 6) return QStringLiteral("Autre");
  return QString::fromUtf8(names[static_cast<int>(whole)]);
}

QStringList ClosureDetails::cells(const Json& row) const {
  auto field = [&](const char* name) { return text(member(row, name)); };
  if (kind_ == QLatin1String("transactions")) {
    return {field("session"), field("product"), field("unit"), field("client"), field("phone"),
            amount(number(row, "base")), amount(number(row, "usd")), field("agent"), field("date"), field("note")};
  }
  if (kind_ == QLatin1String("deposits")) {
    return {field("label"), amount(number(row, "base")), amount(number(row, "usd")),
            transferName(member(row, "payment_mode")), field("note")};
  }
  const double usd = number(row, "usd");
  const QString dash = QStringLiteral("—");
  return {field("label"), amount(windows_closure_details_print::closureDetailsBase(kind_, row)),
          usd == 0 ? dash : amount(usd), usd == 0 ? dash : amount(number(row, "rate")), field("note")};
}

QString ClosureDetails::totalLine(const std::vector<Json>& rows, const QString& label) const {
  double base = 0;
  double usd = 0;
  for (const Json& row : rows) {
    base += windows_closure_details_print::closureDetailsBase(kind_, row);
    usd += number(row, "usd");
  }
  return label + " : " + amount(base) + " " + currency_ + " / US " + amount(usd);
}

QString ClosureDetails::subtotal(const std::vector<Json>& rows) const {
  double base = 0;
  double usd = 0;
  for (const Json& row : rows) {
    base += number(row, "base");
    usd += number(row, "usd");
  }
  return "S.Total : " + QString::fromStdString(business_api::fixed(base, 2)) + " " + currency_ + " / US " +
         QString::fromStdString(business_api::fixed(usd, 2));
}

std::vector<ClosurePrintSection> ClosureDetails::sections(const std::vector<Json>& rows) const {
  std::vector<ClosurePrintSection> out;
  if (kind_ != QLatin1String("transactions")) {
    ClosurePrintSection section;
    for (const Json& row : rows) section.rows.push_back(cells(row));
    out.push_back(std::move(section));
    return out;
  }
  // Grouped as in the dialog, over the rows given.
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::vector<Json>> grouped;
  for (const Json& row : rows) {
    auto [found, fresh] = index.emplace(text(member(row, "idproduit")).toStdString(), grouped.size());
    if (fresh) {
      grouped.emplace_back();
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

QString ClosureDetails::company() const { return text(member(document_, "company_name")); }

QString ClosureDetails::period() const {
  const Json& report = member(document_, "report");
  return text(member(report, "start")) + QStringLiteral(" — ") + text(member(report, "end"));
}

Json ClosureDetails::ticketDocument(const std::vector<Json>& rows, const QString& title) const {
  Json document = document_;
  document["document_title"] = title.toStdString();
  Json report = member(document_, "report").is_object() ? member(document_, "report") : Json::object();
  report["payments"] = Json::array();
  report["lines"] = Json::array();
  Json totals = Json::array();
  double base = 0;
  double usd = 0;
  for (const Json& row : rows) {
    const QStringList texts = cells(row);
    QStringList lines;
    for (int h = 0; h < headings_.size(); ++h) lines << headings_[h] + " : " + texts.value(h);
    Json entry = row;
    entry["label"] = lines.join('\n').toStdString();
    totals.push_back(std::move(entry));
    base += windows_closure_details_print::closureDetailsBase(kind_, row);
    usd += number(row, "usd");
  }
  Json total = Json::object();
  total["label"] = "Total";
  total["base"] = base;
  total["usd"] = usd;
  totals.push_back(std::move(total));
  report["totals"] = std::move(totals);
  document["report"] = std::move(report);
  return document;
}
