#pragma once
// The receipt layout refitted for narrow thermal paper: products in four
// columns with long names cut short, every other text row spread over the
// whole line with sizes fitted to each cell.
#include <string>

#include "embedding/json.h"

namespace windows_thermal_layout {

// Throws what receipt_printer::receiptLayout throws.
Json windowsThermalLayout(const Json& document, int paper);
// business_api::number of the value with exactly one decimal ("7.0").
std::string windowsReceiptAmount(const Json& value);
// Unicode code points of UTF-8 text (a lone or broken byte counts once).
std::size_t codePoints(const std::string& text);

}  // namespace windows_thermal_layout
