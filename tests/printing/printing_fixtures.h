/*
 * Supplies fixed input documents and turns printing output into forms that a test can compare.
 * Laid-out rows go through describe(), which formats numbers with num(), and become text. Printer
 * bytes go through readStream() and then streamPicture(), which draws the bands it found. Nothing
 * is shared between calls: each document is parsed anew, so a test may change its own copy. A test
 * should look at framed before it relies on the bands, since a broken stream keeps those read up
 * to the fault.
 */
#pragma once
// Documents and readers shared by the printing tests: a sale, a proforma and
// a daily closure; rows written as one line of text each, so golden lists
// read as tables; the raster stream read back into bands and a picture.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <QImage>

#include "embedding/json.h"

namespace printing_test {

// The amounts agree: 37.5 + 6 = 43.5, and 50 paid leaves 6.5 change. Some numbers are given as
// text ("1.50", "4"), and the city and the note hold only spaces, so readers have to cope with
// both.
inline Json sale() {
  return Json::parse(R"({
    "company_name": "Boutique Azur", "company_address": "12 rue Capois", "company_city": "  ",
    "company_phone": "509 3700 0000", "created_at": "2024-05-02 10:11:12", "session": 1042,
    "client_name": "Marie Joseph",
    "lines": [
      {"name": "Riz parfumé 5 kg", "quantity": 3.0, "unit": "sac", "price": 12.5, "total": 37.5, "product_id": 7},
      {"name": "Huile", "quantity": "1.50", "unit": "litre", "price": "4", "total": 6}
    ],
    "subtotal": 43.5, "discount": 0, "total": 43.5, "paid": 50, "debt": 0, "change": 6.5,
    "payment_label": "Espèces", "receipt_note": "   ", "cashier": "Ana", "currency_label": "HTG"
  })");
}

// The discount of 0.001 makes the total 2.499, finer than two decimals. The date has a "T" and
// milliseconds, unlike the one in the sale.
inline Json proforma() {
  return Json::parse(R"({
    "document_type": "proforma", "company_name": "Boutique Azur",
    "created_at": "2024-05-02T10:11:12.000", "session": "PF-12", "client_name": "Client comptoir",
    "lines": [{"name": "Savon", "quantity": 2, "unit": "pièce", "price": 1.25, "total": 2.5}],
    "subtotal": 2.5, "discount": 0.001, "total": 2.499, "currency_label": "USD"
  })");
}

// Payment modes come both as numbers and as text, and only the first line has a date and articles.
// The line bases add up to the 350 of "Recette" (250 + 100), and "En caisse" is 1000 + 350 - 50 +
// 25 = 1325.
inline Json closure() {
  return Json::parse(R"({
    "document_type": "cash_report", "company_name": "Boutique Azur", "currency": "HTG", "cashier": "Ana",
    "report": {
      "start": "2024-05-01", "end": "2024-05-02", "agent": "ana", "scope": "Agent : Ana", "register_number": 0,
      "lines": [
        {"fiche": 101, "date": "2024-05-02", "modepaiement": "0", "base": 250, "usd": 0,
         "articles": [{"name": "Riz", "quantity": 2.0, "unit": "sac"}]},
        {"fiche": 102, "modepaiement": 2, "base": 0, "usd": 12},
        {"fiche": 103, "modepaiement": 9, "base": 0, "usd": 0},
        {"fiche": 104, "modepaiement": "3", "base": 100, "usd": 5}
      ],
      "payments": [
        {"modepaiement": 0, "count": 1, "base": 250, "usd": 0},
        {"modepaiement": 2, "count": 1, "base": 0, "usd": 12},
        {"modepaiement": "3", "count": 1, "base": 0, "usd": 0},
        {"modepaiement": 9, "count": 1, "base": 7.5, "usd": 0}
      ],
      "totals": [
        {"label": "Fond de caisse", "base": 1000, "usd": 20},
        {"label": "Recette", "base": 350, "usd": 17},
        {"label": "Dépenses", "base": 50, "usd": 0},
        {"label": "Dépôts clients", "base": 25, "usd": 1},
        {"label": "Transactions", "base": 0, "usd": 3},
        {"label": "En caisse", "base": 1325, "usd": 38},
        {"label": "Cash net", "base": 1, "usd": 1},
        {"label": "Cash avec fond", "base": 1325, "usd": 38}
      ]
    }
  })");
}

// Up to four decimals, trailing zeros dropped.
inline std::string num(const Json& value) {
  // Null becomes "-" and other values keep their JSON form, so a text shows with its quotes and
  // cannot pass for a number.
  if (!value.is_number()) return value.is_null() ? "-" : value.dump();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", value.get<double>());
  std::string text = buffer;
  // The four decimals guarantee a point, which stops the trimming before the whole part:
  // "100.0000" becomes "100." and then "100", not "1".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// "pad | text @x+width align size [B] [I] [1]; ..." or "rule m=margin";
// rows of the thermal refit start with "A " (a product) or "H " (the header).
inline std::string describe(const Json& row) {
  std::string out;
  if (row.contains("article")) out += row["article"].get<bool>() ? "A " : "H ";
  // Returns before padding and cells are read, so a rule needs neither. A missing margin shows as
  // "-".
  if (row.value("rule", false)) return out + "rule m=" + num(row.contains("margin") ? row["margin"] : Json());
  out += num(row["padding"]) + " |";
  bool first = true;
  for (const Json& cell : row["cells"]) {
    out += first ? " " : "; ";
    first = false;
    out += cell["text"].get<std::string>() + " @" + num(cell["x"]) + "+" + num(cell["width"]) + " " +
           cell["align"].get<std::string>() + " " + num(cell["size"]);
    // The flags are optional and count as false when missing, while the fields read above must be
    // present.
    if (cell.value("bold", false)) out += " B";
    if (cell.value("italic", false)) out += " I";
    if (cell.value("singleLine", false)) out += " 1";
  }
  return out;
}

inline std::vector<std::string> describeAll(const Json& rows) {
  std::vector<std::string> out;
  for (const Json& row : rows) out.push_back(describe(row));
  return out;
}

// One GS v 0 band of a stream.
struct Band {
  int rowBytes = 0;
  int rows = 0;
  std::vector<std::uint8_t> data;
};

// framed turns true only when the whole stream has been read; an early return leaves it false.
struct Stream {
  bool framed = false;  // prologue, bands only, feed at the end
  std::vector<Band> bands;
};

inline Stream readStream(const std::vector<std::uint8_t>& bytes) {
  Stream out;
  const std::vector<std::uint8_t> prologue = {0x1B, 0x40, 0x1B, 0x61, 0x00}, end = {0x1B, 0x64, 0x04};
  // The length check comes first, so the comparison stays within the bytes and the subtraction
  // below cannot wrap around.
  if (bytes.size() < prologue.size() + end.size() || !std::equal(prologue.begin(), prologue.end(), bytes.begin()))
    return out;
  std::size_t at = prologue.size(), stop = bytes.size() - end.size();
  if (!std::equal(end.begin(), end.end(), bytes.begin() + static_cast<long>(stop))) return out;
  while (at < stop) {
    // The eight header bytes must fit before the closing bytes; testing this first keeps the reads
    // that follow in range.
    if (stop - at < 8 || bytes[at] != 0x1D || bytes[at + 1] != 0x76 || bytes[at + 2] != 0x30 || bytes[at + 3] != 0)
      return out;
    Band band;
    // Both sizes are stored low byte first: 0x30 0x00 means 48 bytes, a row of 384 dots.
    band.rowBytes = bytes[at + 4] | (bytes[at + 5] << 8);
    band.rows = bytes[at + 6] | (bytes[at + 7] << 8);
    std::size_t size = static_cast<std::size_t>(band.rowBytes) * band.rows;
    at += 8;
    // A band that claims more data than is left ends the reading. One that fills the rest exactly
    // is accepted.
    if (stop - at < size) return out;
    band.data.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
    at += size;
    out.bands.push_back(std::move(band));
  }
  out.framed = true;
  return out;
}

// The bands one under the other, black where a dot prints.
inline QImage streamPicture(const Stream& stream) {
  // The first band sets the width, so no later band may be wider. Without bands the picture is 8
  // by 1 and white, because a QImage of height 0 would be null.
  int width = stream.bands.empty() ? 8 : stream.bands.front().rowBytes * 8, height = 0;
  for (const Band& band : stream.bands) height += band.rows;
  QImage picture(width, std::max(height, 1), QImage::Format_Grayscale8);
  picture.fill(255);
  int top = 0;
  for (const Band& band : stream.bands) {
    for (int y = 0; y < band.rows; ++y) {
      for (int x = 0; x < band.rowBytes * 8; ++x) {
        // The highest bit of a byte is its leftmost dot: x = 10 is tested in byte 1 with 0x80 >> 2
        // = 0x20. The format has one byte per pixel, so x indexes the scan line directly.
        if (band.data[y * band.rowBytes + x / 8] & (0x80 >> (x % 8))) picture.scanLine(top + y)[x] = 0;
      }
    }
    top += band.rows;
  }
  return picture;
}

}  // namespace printing_test
