/*
 * Takes the rows that receiptLayout built and refits them to a line whose cells lie between 2 and
 * 574, leaving cash reports untouched. Rows are told apart by their cell count alone: three cells
 * mean the product table, none means a rule, and anything else is stretched. Product text is read
 * again from the document's "lines" rather than from the built cells, so a running index has to
 * stay in step with the rows. Text width is estimated as 0.61 of the font size per code point,
 * which decides both cutting and shrinking.
 */
#include "app/printing/windows_thermal_layout.h"

#include <algorithm>
#include <cmath>

#include "app/data/business_api.h"
#include "app/printing/document_map.h"
#include "app/printing/receipt_printer.h"

namespace windows_thermal_layout {
namespace {

using document_map::geometry;
using document_map::member;

// Length of the UTF-8 sequence that starts with this byte (1 for a stray one).
std::size_t sequenceLength(const std::string& text, std::size_t at) {
  // The lead byte gives the expected length, 0xC3 of "é" giving 2. A sequence cut off by the end
  // or lacking continuation bytes counts as 1, so callers stepping by the result always advance.
  unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// The first count code points.
std::string firstCodePoints(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) at += sequenceLength(text, at);
  return text.substr(0, at);
}

bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Runs of white space made one blank, then trimmed.
std::string collapsed(const std::string& text) {
  std::string out;
  bool blank = false;
  for (unsigned char c : text) {
    if (isSpace(c)) {
      blank = true;
      continue;
    }
    // A blank is written only once a later character arrives, which drops leading and trailing
    // runs: "  a \n b " becomes "a b".
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += static_cast<char>(c);
  }
  return out;
}

struct Column {
  const char* header;
  double x;
  double width;
};
// The columns run from 2 to 574, the same span the stretched rows get, so both kinds line up at
// the edges.
constexpr Column kName{"Article", 2, 236};
constexpr Column kQuantity{"Qté", 240, 50};
constexpr Column kPrice{"Prix", 298, 130};
constexpr Column kTotal{"Total", 436, 138};

Json productCell(const std::string& value, const Column& column, bool name, bool bold, double c) {
  std::string content = collapsed(value);
  double size = c;
  if (name) {
    // At paper 58 the size is about 29.57, so 234 / 18.03 gives a limit of 12: a 13-character name
    // keeps 9 code points plus "...". The test for more than 3 keeps the subtraction from reaching
    // zero or wrapping around.
    double limit = std::floor((column.width - 2) / (0.61 * c));
    if (static_cast<double>(codePoints(content)) > limit && limit > 3) {
      content = firstCodePoints(content, static_cast<std::size_t>(limit) - 3) + "...";
    }
  } else if (!content.empty()) {
    // Figures are never cut, since a shortened amount would mislead; a long one gets a smaller
    // font instead.
    size = std::min(c, (column.width - 2) / (0.61 * static_cast<double>(codePoints(content))));
  }
  Json cell = Json::object();
  cell["text"] = content;
  cell["x"] = column.x;
  cell["width"] = column.width;
  cell["size"] = size;
  cell["align"] = name ? "left" : "right";
  cell["bold"] = bold;
  cell["singleLine"] = true;
  return cell;
}

Json productRow(const std::string& name, const std::string& quantity, const std::string& price,
                const std::string& total, bool header, double c) {
  Json row = Json::object();
  row["padding"] = 2.0;
  row["article"] = !header;
  row["cells"] = Json::array({productCell(name, kName, true, header, c), productCell(quantity, kQuantity, false, header, c),
                              productCell(price, kPrice, false, header, c), productCell(total, kTotal, false, header, c)});
  return row;
}

}  // namespace

std::size_t codePoints(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += sequenceLength(text, at)) ++count;
  return count;
}

std::string windowsReceiptAmount(const Json& value) {
  // The ticket's short form keeps one decimal only where it is exact (3.0,
  // 302.5): a printed figure is never rounded away from what was paid.
  const double amount = business_api::number(value);
  // 302.25 gives 3022.5 tenths, not a whole number, so it keeps two decimals. The tolerance
  // absorbs binary rounding in the product.
  const double tenths = amount * 10;
  if (std::fabs(tenths - std::round(tenths)) < 1e-6) return business_api::fixed(amount, 1);
  return business_api::fixed(amount, 2);
}

Json windowsThermalLayout(const Json& document, int paper) {
  Json built = receipt_printer::receiptLayout(document, paper, windowsReceiptAmount);
  if (document_map::text(document, "document_type") == "cash_report") return built;

  // The divisor is the paper width less 1 mm, in points. b is about 3.57 at 58 and 2.57 at 80,
  // which makes c about 29.57 and 24.57.
  const double b = 576.0 / ((paper - 1) * 72.0 / 25.4);
  const double c = b + (paper == 58 ? 26.0 : 22.0);
  const Json& lines = member(document, "lines");
  const std::size_t lineCount = lines.is_array() ? lines.size() : 0;
  long long j = -1;
  Json result = Json::array();

  for (std::size_t i = 0; i < built.size(); ++i) {
    const Json& row = built[i];
    const Json& cells = member(row, "cells");
    if (cells.is_array() && cells.size() == 3) {
      if (j == -1) {
        result.push_back(productRow("Article", "Qté", "Prix", "Total", true, c));
      } else {
        // Should there be more product rows than lines, a null value stands in, so the index never
        // runs past the array.
        const Json& line = static_cast<std::size_t>(j) < lineCount ? lines[j] : Json();
        result.push_back(productRow(document_map::text(line, "name"), business_api::quantity(member(line, "quantity")),
                                    windowsReceiptAmount(member(line, "price")),
                                    windowsReceiptAmount(member(line, "total")), false, c));
        if (i + 1 < built.size()) ++i;  // the quantity-by-price row under it
      }
      ++j;
      continue;
    }
    if (!cells.is_array() || cells.empty()) {
      Json rule = row;
      rule["margin"] = 2.0;
      result.push_back(std::move(rule));
      continue;
    }
    const double x0 = geometry(cells.front(), "x");
    const double e = geometry(cells.back(), "x") + geometry(cells.back(), "width");
    Json spread = row;
    spread["padding"] = 2.0;
    // A row with no extent cannot be spread: it keeps its geometry.
    const bool flat = e == x0;
    // A row spanning 0 to 200 gets k = 2.86, so a cell at 100 with width 100 moves to 288 with
    // width 286 and ends at 574.
    const double k = flat ? 1.0 : 572.0 / (e - x0);
    for (Json& cell : spread["cells"]) {
      const double x = geometry(cell, "x"), width = geometry(cell, "width"), size = geometry(cell, "size");
      const double n = static_cast<double>(codePoints(document_map::text(cell, "text")));
      cell["singleLine"] = true;
      if (flat) continue;
      cell["x"] = (x - x0) * k + 2;
      cell["width"] = width * k;
      // Text grows by b and to at least c, but the fit to the cell width wins. The floor of 1.0
      // avoids dividing by zero for empty text.
      cell["size"] = std::min(std::max(size + b, c), (width * k - 2) / std::max(0.61 * n, 1.0));
    }
    result.push_back(std::move(spread));
  }
  return result;
}

}  // namespace windows_thermal_layout
