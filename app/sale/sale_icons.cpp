#include "app/sale/sale_icons.h"

#include <QHash>

#include "app/shell/shell_icons.h"

namespace sale_icons {
namespace {

// Bodies of 24 by 24 drawings; "C" stands for the colour.
const QHash<QString, QString>& drawings() {
  static const QHash<QString, QString> map = {
      {"lock_open", R"(<rect x="5" y="10.5" width="14" height="10" rx="1.5"/><path d="M8 10.5V7.5a4 4 0 0 1 7.7-1.5"/>)"},
      {"list", R"(<path d="M9 6.5h11M9 12h11M9 17.5h11"/><path d="M4.5 6.5h.01M4.5 12h.01M4.5 17.5h.01"/>)"},
      {"info", R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 11v6M12 7.5h.01"/>)"},
      {"edit", R"(<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>)"},
      {"pencil", R"(<path d="M4 20h4L19 9l-4-4L4 16z"/>)"},
      {"message",
       R"(<path d="M4 19.5l1.3-3.8A8 8 0 1 1 8.3 18.7z"/><path d="M9 9.5c0 3 2.5 5.5 5.5 5.5"/>)"},
      {"fast_rewind", R"(<path d="M11.5 6v12L3.5 12z" fill="C"/><path d="M20.5 6v12l-8-6z" fill="C"/>)"},
      {"fast_forward", R"(<path d="M12.5 6v12l8-6z" fill="C"/><path d="M3.5 6v12l8-6z" fill="C"/>)"},
      {"tune", R"(<path d="M4 7h9M17 7h3M4 17h3M11 17h9"/><circle cx="15" cy="7" r="2"/><circle cx="9" cy="17" r="2"/>)"},
      {"scanner",
       R"(<path d="M4 8V4.5h3.5M16.5 4.5H20V8M20 16v3.5h-3.5M7.5 19.5H4V16"/><path d="M8 8v8M11 8v8M13.5 8v8M16 8v8"/>)"},
      {"label", R"(<path d="M3.5 12.5V4h8.5l8.5 8.5-8 8z"/><circle cx="8" cy="8.5" r="1.3"/>)"},
      {"bolt", R"(<path d="M13.5 3 6 13.5h5L10 21l7.5-10.5h-5z" fill="C"/>)"},
      {"bar_chart", R"(<path d="M4 20.5h16"/><path d="M6.5 17V11M11 17V6M15.5 17v-4M20 17V8.5"/>)"},
      {"cart",
       R"(<path d="M3 4h2.5l2.2 10.5h10l2-7.5H6.6"/><circle cx="9" cy="19" r="1.4"/><circle cx="16.5" cy="19" r="1.4"/>)"},
  };
  return map;
}

}  // namespace

QIcon icon(const QString& name, const QColor& color, int size) {
  auto found = drawings().constFind(name);
  if (found == drawings().constEnd()) return shell_icons::icon(name, color, size);
  return shell_icons::drawnIcon(*found, color, size);
}

}  // namespace sale_icons
