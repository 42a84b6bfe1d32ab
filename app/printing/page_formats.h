#pragma once
// The three page formats of receipts and reports, in the order they are
// offered: sizes in millimetres, the same margin on all four sides.
#include <array>
#include <optional>
#include <string>

namespace page_formats {

struct PageFormat {
  const char* name;
  double widthMm;
  double heightMm;
  double marginMm;
  // Points (72 to the inch).
  double widthPt() const { return widthMm * 72.0 / 25.4; }
  double heightPt() const { return heightMm * 72.0 / 25.4; }
  double contentWidthPt() const { return (widthMm - 2 * marginMm) * 72.0 / 25.4; }
  // The ticket layout's paper: 80 from 65 mm of page width, else 58.
  int layoutPaper() const { return widthMm >= 65.0 ? 80 : 58; }
  // Thermal printing takes pages up to 81 mm wide.
  bool thermal() const { return widthMm <= 81.0; }
};

inline constexpr PageFormat kTicket58{"Ticket 58 mm", 58, 297, 0.5};
inline constexpr PageFormat kTicket80{"Ticket 80 mm", 80, 297, 0.5};
inline constexpr PageFormat kA4{"A4", 210, 297, 2};
inline constexpr std::array<PageFormat, 3> kAll{kTicket58, kTicket80, kA4};

// The format of that name, if any.
inline std::optional<PageFormat> byName(const std::string& name) {
  for (const PageFormat& format : kAll)
    if (name == format.name) return format;
  return std::nullopt;
}

}  // namespace page_formats
