/*
 * Turns a document map into plain rows of cells, and hosts the page that shows it. receiptLayout
 * first looks at document_type: a daily closure is passed on to closure_ticket, another cash
 * report becomes one cell per text line from cashPrintLines, and the rest is built as a sale
 * receipt or proforma. Receipt positions and sizes are written for the wide paper and stretched at
 * the very end for 58 mm. ReceiptPrinterPage keeps its own document and asks one process-wide
 * factory for its content, so the factory has to be installed before a page is constructed.
 */
#include "app/printing/receipt_printer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <QVBoxLayout>

#include "app/data/business_api.h"
#include "app/printing/closure_ticket.h"
#include "app/printing/document_map.h"

namespace receipt_printer {
namespace {

using document_map::member;
using document_map::text;

struct Face {
  bool bold = false;
  bool italic = false;
};

Json cell(std::string content, double x, double width, const char* align, double size, Face face = {}) {
  Json c = Json::object();
  c["text"] = std::move(content);
  c["x"] = x;
  c["width"] = width;
  c["align"] = align;
  c["size"] = size;
  c["bold"] = face.bold;
  c["italic"] = face.italic;
  return c;
}

Json row(Json cells, double padding) {
  Json r = Json::object();
  r["cells"] = std::move(cells);
  r["padding"] = padding;
  return r;
}

Json rule() {
  Json r = Json::object();
  r["rule"] = true;
  return r;
}

// Blank or whitespace-only content adds no row, so callers pass optional fields unchecked. The
// cell spans 12 to 564, leaving 12 units free on both sides.
void centred(Json& rows, const std::string& content, double size = 22, Face face = {}) {
  if (document_map::trimmed(content).empty()) return;
  rows.push_back(row(Json::array({cell(content, 12, 552, "center", size, face)}), 5));
}

// A mode number read as an integer: a text that is no integer reads 0.
long long cashMode(const Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double n = value.get<double>();
    // The bound keeps the cast inside long long, as an out-of-range value would be undefined
    // behaviour. 2.9 is cut to 2; NaN, infinity and huge values give -1, which cashModeName turns
    // into "Autre".
    return std::isfinite(n) && std::fabs(n) < 1e18 ? static_cast<long long>(std::trunc(n)) : -1;
  }
  if (value.is_string()) {
    std::string t = document_map::trimmed(value.get<std::string>());
    long long n = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole trimmed text has to be consumed: " 3 " gives 3, while "3x" and "2.0" fall through
    // to 0, as null does.
    if (error == std::errc() && end == t.data() + t.size() && !t.empty()) return n;
  }
  return 0;
}

// Mode 0 is also what a null or unreadable mode gives, so such a payment is named "Espèces"; a
// number outside 0 to 6 is "Autre".
std::string cashModeName(const Json& value) {
  static const char* kNames[] = {"Espèces", "Assurance", "Carte", "MonCash", "Chèque", "Virement", "Compte client"};
  long long mode = cashMode(value);
  return mode >= 0 && mode <= 6 ? kNames[mode] : "Autre";
}

// Maps the span 12 to 564 onto 3 to 573 and enlarges the text by 12 %. A cell at x 446 with width
// 118 moves to about x 451 with width 122, so its right edge goes from 564 to 573. The rows are
// changed in place: a second run would stretch them again.
void rescaleFor58(Json& rows) {
  for (Json& r : rows) {
    if (document_map::isTrue(r, "rule")) r["margin"] = 3.0;
    auto cells = r.find("cells");
    if (cells == r.end() || !cells->is_array()) continue;
    for (Json& c : *cells) {
      c["x"] = (document_map::geometry(c, "x") - 12) * 570 / 552 + 3;
      c["width"] = document_map::geometry(c, "width") * 570 / 552;
      c["size"] = document_map::geometry(c, "size") * 1.12;
    }
  }
}

}  // namespace

std::vector<std::string> cashPrintLines(const Json& document) {
  std::vector<std::string> lines;
  if (closure_ticket::isDailyClosure(document)) {
    for (const Json& r : closure_ticket::closureTicketRows(document)) {
      std::string joined;
      // The separator is added once something has been joined, so leading empty texts leave no
      // stray dot.
      for (const Json& t : r["texts"]) joined += (joined.empty() ? "" : " · ") + t.get<std::string>();
      lines.push_back(std::move(joined));
    }
    return lines;
  }
  const Json& report = member(document, "report");
  if (!report.is_object()) throw std::invalid_argument("Bilan de caisse invalide : rapport absent.");
  const std::string currency = document_map::textOr(document, "currency", "HTG");
  auto amounts = [&](const Json& entry) {
    return business_api::amount(member(entry, "base")) + " " + currency + " / " +
           business_api::amount(member(entry, "usd")) + " USD";
  };
  const std::string hyphens(32, '-');

  lines.push_back(document_map::textOr(document, "company_name", "TavrinoShop"));
  if (std::string address = text(document, "company_address"); !address.empty()) lines.push_back(address);
  lines.push_back(document_map::textOr(document, "document_title", "BILAN DE FERMETURE"));
  lines.push_back(text(report, "start") + " → " + text(report, "end"));
  lines.push_back(text(report, "scope"));
  if (document_map::isTrue(document, "reconstructed")) lines.push_back("Bilan reconstitué à partir des règlements");
  lines.push_back(hyphens);
  if (const Json& payments = member(report, "payments"); payments.is_array()) {
    for (const Json& payment : payments) {
      lines.push_back(cashModeName(member(payment, "modepaiement")) + " · " + text(payment, "count") +
                      " règlement(s)");
      lines.push_back(amounts(payment));
    }
  }
  lines.push_back(hyphens);
  if (const Json& totals = member(report, "totals"); totals.is_array()) {
    for (const Json& total : totals) {
      lines.push_back(text(total, "label"));
      lines.push_back(amounts(total));
      if (document_map::has(total, "equivalent")) {
        lines.push_back("Équivalent : " + business_api::amount(member(total, "equivalent")) + " " + currency);
      }
    }
  }
  if (document_map::isTrue(document, "details")) {
    lines.push_back("DÉTAIL DES FICHES");
    if (const Json& sheets = member(report, "lines"); sheets.is_array()) {
      for (const Json& sheet : sheets) {
        lines.push_back("#" + text(sheet, "fiche") + " · " + text(sheet, "date") + " · " +
                        cashModeName(member(sheet, "modepaiement")));
        lines.push_back(amounts(sheet));
      }
    }
  }
  if (std::string cashier = text(document, "cashier"); !cashier.empty()) lines.push_back("Édité par : " + cashier);
  return lines;
}

Json receiptLayout(const Json& document, int paper, AmountFormat formatAmount) {
  // An empty std::function throws when called, so the default is put in before any row is built.
  if (!formatAmount) formatAmount = [](const Json& value) { return business_api::amount(value); };
  const std::string kind = text(document, "document_type");

  if (kind == "cash_report") {
    if (closure_ticket::isDailyClosure(document)) return closure_ticket::closureTicketLayout(document, paper);
    Json rows = Json::array();
    for (const std::string& line : cashPrintLines(document)) {
      // Bold is decided from the text alone: a line that starts with "Cash final" or is exactly
      // the default title. A custom document_title therefore stays in normal weight.
      bool bold = line.rfind("Cash final", 0) == 0 || line == "BILAN DE FERMETURE";
      rows.push_back(row(Json::array({cell(line, 3, 570, "left", paper == 58 ? 26 : 23, {bold})}), 4));
    }
    return rows;
  }

  const Json& lines = member(document, "lines");
  if (!lines.is_array()) throw std::invalid_argument("Reçu invalide : liste des lignes absente.");
  const bool proforma = kind == "proforma";
  const std::string currency = text(document, "currency_label");
  const Face bold{true}, italic{false, true};
  Json rows = Json::array();
  // Label on the left, amount right-aligned to 564 so that it lines up with the product totals,
  // which end at 446 + 118 = 564 too.
  auto totals = [&](const char* label, const char* key) {
    rows.push_back(row(Json::array({cell(label, 22, 270, "left", 22, bold),
                                    cell(formatAmount(member(document, key)) + " " + currency, 300, 264, "right", 22,
                                         bold)}),
                       4));
  };

  if (document_map::isTrue(document, "offline")) centred(rows, "VENTE LOCALE - À SYNCHRONISER", 20, bold);
  centred(rows, document_map::textOr(document, "company_name", "TavrinoShop"), 29, bold);
  for (const char* key : {"company_address", "company_city", "company_postal", "company_phone", "company_email"}) {
    centred(rows, text(document, key));
  }
  const std::string createdAt = text(document, "created_at");
  // Keeps what precedes the first space. Without a space find gives npos and substr returns the
  // whole text.
  rows.push_back(row(Json::array({cell(createdAt.substr(0, createdAt.find(' ')), 12, 330, "left", 19),
                                  cell(text(document, "session"), 350, 214, "right", 22, bold)}),
                     10));
  rows.push_back(row(Json::array({cell("Client : " + text(document, "client_name"), 12, 552, "left", 22, bold)}), 10));
  rows.push_back(row(Json::array({cell("Produits", 12, 310, "left", 22, bold), cell("Prix", 330, 108, "right", 22, bold),
                                  cell("Coût T.", 446, 118, "right", 22, bold)}),
                     6));
  // A product takes two rows: name, unit price and total, then the quantity detail in italics. The
  // three columns run 12 to 322, 330 to 438 and 446 to 564, so 8 units separate neighbours.
  for (const Json& line : lines) {
    const std::string price = formatAmount(member(line, "price"));
    rows.push_back(row(Json::array({cell(text(line, "name"), 12, 310, "left", 22), cell(price, 330, 108, "right", 20),
                                    cell(formatAmount(member(line, "total")), 446, 118, "right", 20)}),
                       3));
    rows.push_back(row(Json::array({cell("(" + business_api::quantity(member(line, "quantity")) + " × " + price + " " +
                                             text(line, "unit") + ")",
                                         12, 552, "left", 18, italic)}),
                       6));
  }
  rows.push_back(rule());
  totals("Total", "subtotal");
  if (document_map::number(document, "discount") != 0) totals("Rabais", "discount");
  rows.push_back(rule());
  totals("S. Total", "total");
  // A quotation shows no payment, so the paid and debt rows give way to a notice.
  if (proforma) {
    centred(rows, "PROFORMA — DEVIS", 22, bold);
  } else {
    totals("Versement", "paid");
    totals("Balance", "debt");
  }
  if (document_map::number(document, "change") != 0) totals("Monnaie", "change");
  if (document_map::has(document, "payment_label")) {
    centred(rows, "Règlement : " + text(document, "payment_label"), 19);
  }
  centred(rows, text(document, "receipt_note"), 20);
  centred(rows, "Merci de nous avoir choisi !", 22, italic);
  if (const Json& cashier = member(document, "cashier"); !text(cashier).empty()) {
    rows.push_back(row(Json::array({cell("Caissier(e) : " + text(cashier), 12, 552, "left", 19)}), 6));
  }

  // Has to come last, once all rows exist, as it rewrites their cells. Cash reports have returned
  // earlier and handle the paper width themselves.
  if (paper == 58) rescaleFor58(rows);
  return rows;
}

}  // namespace receipt_printer

namespace {
// A static inside the function is built on first use, so a factory can be installed from another
// file's static initialiser whatever the initialisation order. It starts empty.
ReceiptPrinterPage::ContentFactory& contentFactory() {
  static ReceiptPrinterPage::ContentFactory factory;
  return factory;
}
}  // namespace

ReceiptPrinterPage::ReceiptPrinterPage(Json document, QWidget* parent) : QWidget(parent), document_(std::move(document)) {
  setObjectName("receiptPrinterPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Without a factory, or when it returns null, the page stays blank and content_ null, which
  // mayClose accepts. The factory gets document_ because the parameter has been moved from.
  if (contentFactory()) {
    if (QWidget* content = contentFactory()(document_, this)) {
      content_ = content;
      layout->addWidget(content);
    }
  }
}

void ReceiptPrinterPage::setContentFactory(ContentFactory factory) { contentFactory() = std::move(factory); }

QCoro::Task<bool> ReceiptPrinterPage::mayClose() {
  // A cross-cast from QWidget to the guard interface: null content, or content that is no guard,
  // gives null and the page may close at once.
  auto* guard = dynamic_cast<PageCloseGuard*>(content_);
  if (!guard) co_return true;
  co_return co_await guard->mayClose();
}
