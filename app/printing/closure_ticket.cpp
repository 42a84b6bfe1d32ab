/*
 * Turns a cash report into ticket rows, then into cells placed on the line. closureTicketRows
 * checks the report, indexes its totals by label and adds rows from the heading down to the
 * cashier; closureTicketLayout calls it and gives each text of a row a column. No sums are made
 * here: amounts are formatted as the report holds them. Most blocks vanish when their total is
 * absent, because lookups go through document_map, which answers null for a missing member.
 * isDailyClosure looks at the same totals but builds nothing.
 */
#include "app/printing/closure_ticket.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data/business_api.h"
#include "app/printing/document_map.h"

namespace closure_ticket {
namespace {

using document_map::member;
using document_map::text;

std::string money(const Json& value) { return business_api::amount(value); }

// The mode number: a real (or number text) truncated; a text that is no
// number reads 0.
long long modeNumber(const Json& value) {
  double n = business_api::number(value);
  // NaN and infinity have no integer value to cast to, so they read as mode 0.
  if (!std::isfinite(n)) return 0;
  // Casting a double outside the range of long long is undefined, so huge values are pinned first.
  // Neither pinned value is a known mode, and both end up as "Autre".
  if (n >= 1e18) return 1'000'000;
  if (n <= -1e18) return -1'000'000;
  // Truncation goes toward zero: 2.9 gives 2 and -0.5 gives 0.
  return static_cast<long long>(std::trunc(n));
}

// Narrow names for the middle column of the receipt lines, where mode 0 does occur.
std::string shortMode(long long mode) {
  switch (mode) {
    case 0: return "Cash";
    case 1: return "Ass";
    case 2: return "Cr card";
    case 3: return "Moncash";
    case 4: return "Chèque";
    case 5: return "Virement";
    case 6: return "Dépôt";
    default: return "Autre";
  }
}

// Has no case for 0, which would read "Autre": the payments loop skips that mode before calling.
std::string longMode(long long mode) {
  switch (mode) {
    case 1: return "Assurance";
    case 2: return "Carte de crédit";
    case 3: return "MonCash";
    case 4: return "Chèque";
    case 5: return "Virement";
    case 6: return "Dépôt";
    default: return "Autre";
  }
}

// Filled by position, as in {true, true} for bold and centred, so reordering the fields would
// silently restyle the rows.
struct Flags {
  bool bold = false;
  bool center = false;
  bool small = false;
};

class Rows {
 public:
  // Writes the three flags on every row, which lets the layout read them without a check;
  // "article" is present only when true.
  void add(std::vector<std::string> texts, Flags flags, bool article = false) {
    Json row = Json::object();
    row["texts"] = texts;
    row["bold"] = flags.bold;
    row["center"] = flags.center;
    row["small"] = flags.small;
    if (article) row["article"] = true;
    rows_.push_back(std::move(row));
  }
  // Moves the rows out, so it must be the last call on this object.
  Json take() { return std::move(rows_); }

 private:
  Json rows_ = Json::array();
};

}  // namespace

Json closureTicketRows(const Json& document) {
  const Json& report = member(document, "report");
  if (!report.is_object()) throw std::invalid_argument("Bilan de caisse invalide : rapport absent.");
  const Json& totalsList = member(report, "totals");
  if (!totalsList.is_array()) throw std::invalid_argument("Bilan de caisse invalide : totaux absents.");

  // A later entry replaces an earlier one with the same label.
  std::map<std::string, Json> totals;
  for (const Json& entry : totalsList) totals[text(entry, "label")] = entry;
  // The pointer refers into the map, which is not changed once filled; null means that the report
  // has no such total.
  auto total = [&](const char* label) -> const Json* {
    auto it = totals.find(label);
    return it == totals.end() ? nullptr : &it->second;
  };

  const std::string currency = document_map::textOr(document, "currency", "HTG");
  const Flags plain, bold{true}, small{false, false, true};
  Rows rows;

  rows.add({document_map::textOr(document, "company_name", "TavrinoShop")}, {true, true});
  rows.add({document_map::isTrue(document, "offline") ? "BILAN LOCAL · À SYNCHRONISER" : "FERMETURE DU JOUR"},
           {false, true});
  // A period that starts and ends on the same text prints it once, without the arrow.
  const std::string start = text(report, "start"), end = text(report, "end");
  rows.add({start == end ? start : start + " → " + end}, {true, true, true});
  // The agent only decides whether the row appears; the text printed is the scope.
  if (!text(report, "agent").empty()) rows.add({text(report, "scope")}, {false, true, true});
  if (document_map::has(report, "register_number")) {
    rows.add({"Caisse #" + text(report, "register_number")}, {false, true, true});
  }

  if (const Json* fund = total("Fond de caisse")) {
    rows.add({"Fond de caisse"}, {true, true});
    rows.add({"Cash US", money(member(*fund, "usd"))}, plain);
    rows.add({"Cash " + currency, money(member(*fund, "base"))}, plain);
  }

  const Json& details = member(document, "details");
  // Only the boolean false hides the receipt list; an absent, null or other value keeps it.
  if (!(details.is_boolean() && !details.get<bool>())) {
    rows.add({"Fiche"}, bold);
    const Json& lines = member(report, "lines");
    if (lines.is_array()) {
      for (const Json& line : lines) {
        double base = document_map::number(line, "base"), usd = document_map::number(line, "usd");
        std::vector<std::string> parts;
        // A receipt with both amounts at zero still shows its base amount, so the column is not
        // blank. With base 0 and usd 5 only the US part is added, and with both non-zero the two
        // are stacked by a line break in one cell.
        if (base != 0 || (base == 0 && usd == 0)) parts.push_back(money(member(line, "base")) + " " + currency);
        if (usd != 0) parts.push_back("US " + money(member(line, "usd")));
        std::string amounts;
        for (const auto& part : parts) amounts += (amounts.empty() ? "" : "\n") + part;
        rows.add({"N° " + text(line, "fiche"), shortMode(modeNumber(member(line, "modepaiement"))), amounts}, small);
        const Json& articles = member(line, "articles");
        if (!articles.is_array()) continue;
        for (const Json& article : articles) {
          rows.add({text(article, "name") + " " + business_api::quantity(member(article, "quantity")) + " " +
                    text(article, "unit")},
                   small, true);
        }
      }
    }
  }

  // The title is what is printed and the label is the key looked up; they differ for "Sortie de
  // caisse", which shows the total "Dépenses". Without that total the title is left out too.
  auto pair = [&](const char* title, const char* label) {
    const Json* entry = total(label);
    if (!entry) return;
    rows.add({title}, bold);
    rows.add({"US", money(member(*entry, "usd"))}, small);
    rows.add({currency, money(member(*entry, "base"))}, small);
  };
  pair("Recette", "Recette");
  pair("Sortie de caisse", "Dépenses");
  if (const Json* deposits = total("Dépôts clients")) {
    rows.add({"Dépôt client",
              money(member(*deposits, "base")) + " " + currency + "\nUS " + money(member(*deposits, "usd"))},
             bold);
  }
  // This heading is printed even when the total is absent or zero in both currencies; only the
  // amounts below depend on it.
  rows.add({"Transaction"}, bold);
  if (const Json* transactions = total("Transactions")) {
    if (document_map::number(*transactions, "base") != 0 || document_map::number(*transactions, "usd") != 0) {
      rows.add({currency, money(member(*transactions, "base"))}, small);
      rows.add({"US", money(member(*transactions, "usd"))}, small);
    }
  }
  pair("En caisse", "En caisse");
  // The cash total that includes the fund takes precedence, and the net one is used only when it
  // is absent.
  const Json* cash = total("Cash avec fond");
  if (!cash) cash = total("Cash net");
  if (cash) {
    rows.add({"Cash", "US " + money(member(*cash, "usd")), money(member(*cash, "base")) + " " + currency}, bold);
  }
  const Json& payments = member(report, "payments");
  if (payments.is_array()) {
    for (const Json& payment : payments) {
      long long mode = modeNumber(member(payment, "modepaiement"));
      // Cash is left out here because the row above already shows it.
      if (mode == 0) continue;
      if (document_map::number(payment, "base") == 0 && document_map::number(payment, "usd") == 0) continue;
      rows.add({longMode(mode), "US " + money(member(payment, "usd")),
                money(member(payment, "base")) + " " + currency},
               bold);
    }
  }
  const std::string cashier = text(document, "cashier");
  if (!cashier.empty()) rows.add({cashier}, {true, true});
  return rows.take();
}

// Each row becomes one to three columns on the same grid for both papers; the paper changes only
// the text size.
Json closureTicketLayout(const Json& document, int paper) {
  // Indexed by the number of texts less one. The columns touch and all end at 573: with three
  // texts, 3 + 210 = 213, 213 + 150 = 363 and 363 + 210 = 573, which leaves 3 units free on each
  // side of the 576.
  static const double kWidths[3][3] = {{570}, {260, 310}, {210, 150, 210}};
  static const double kLefts[3][3] = {{3}, {3, 263}, {3, 213, 363}};
  Json layout = Json::array();
  for (const Json& row : closureTicketRows(document)) {
    const Json& texts = row["texts"];
    // Texts beyond the third are dropped, since the tables have no column for them.
    const std::size_t n = std::min<std::size_t>(texts.size(), 3);
    const bool small = row["small"].get<bool>(), center = row["center"].get<bool>();
    Json cells = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
      Json cell = Json::object();
      cell["text"] = texts[i];
      cell["x"] = kLefts[n - 1][i];
      cell["width"] = kWidths[n - 1][i];
      // Centring wins over the column rule. Otherwise the last of several columns goes right, to
      // line up the amounts, and a lone text stays left.
      cell["align"] = center ? "center" : (n > 1 && i == n - 1 ? "right" : "left");
      // Any paper other than 58 gets the smaller sizes of 80.
      cell["size"] = paper == 58 ? (small ? 23.0 : 26.0) : (small ? 21.0 : 24.0);
      cell["bold"] = row["bold"];
      cell["italic"] = false;
      cells.push_back(std::move(cell));
    }
    Json out = Json::object();
    out["cells"] = std::move(cells);
    out["padding"] = 3.0;
    layout.push_back(std::move(out));
  }
  return layout;
}

bool isDailyClosure(const Json& document) {
  // Even an empty title rules the document out, because has() rejects only null and absent.
  if (document_map::has(document, "document_title")) return false;
  // A missing report needs no check of its own: member of null is null again, which is no array.
  const Json& totals = member(member(document, "report"), "totals");
  if (!totals.is_array()) return false;
  for (const Json& entry : totals) {
    if (text(entry, "label") == "Recette") return true;
  }
  return false;
}

}  // namespace closure_ticket
