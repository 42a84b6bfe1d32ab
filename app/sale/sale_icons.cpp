/*
 * Turns an icon name into a QIcon in a given colour and size. The lookup goes through two local
 * tables in turn and ends at the shell's own set, so the first table that knows a name decides how
 * it is drawn. The tables differ in what an entry carries: the first holds bare shapes without any
 * stroke settings, the second holds bodies that set their own stroke width and joins. Each table
 * therefore goes with its own drawing function, and an entry has to follow the conventions of the
 * table it sits in.
 */
#include "app/sale/sale_icons.h"

#include <QHash>

#include <map>

#include "app/ui/desktop_ui.h"
#include "app/ui/shell_icons.h"

namespace sale_icons {
namespace {

// Bodies of 24 by 24 drawings; "C" stands for the colour.
const QHash<QString, QString>& drawings() {
  // Built once, on the first call, and shared by later calls through the returned reference. Most
  // entries are shapes without fill or stroke; the parts marked fill="C", as in bolt and the two
  // arrows of fast_rewind, are solid areas in the icon's colour.
  static const QHash<QString, QString> map = {
      {"lock_open", R"(<rect x="5" y="10.5" width="14" height="10" rx="1.5"/><path d="M8 10.5V7.5a4 4 0 0 1 7.7-1.5"/>)"},
      {"add", R"(<path d="M12 5v14M5 12h14"/>)"},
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

// Whole drawings that carry their own strokes; "CUR" stands for the colour.
const std::map<QString, QString>& bodies() {
  // SVG fills shapes in black and draws no stroke unless told otherwise, so a new entry needs both
  // fill="none" and a stroke. The entry "remove" can leave the fill out because a straight line
  // encloses no area.
  static const std::map<QString, QString> table = {
      {"image", R"(<g fill="none" stroke="CUR" stroke-width="1.8" stroke-linejoin="round"><rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="10" r="1.8"/><path d="M4 18l5-5 3.5 3.5L16 13l4.5 4.5"/></g>)"},
      {"broken_image", R"(<g fill="none" stroke="CUR" stroke-width="1.8" stroke-linejoin="round"><path d="M3.5 12.5v-8h17v7l-3-2-3 3-3-3-4 4z"/><path d="M3.5 16v3.5h17v-4l-3-2-3 3-3-3z"/></g>)"},
      {"object_3d", R"(<g fill="none" stroke="CUR" stroke-width="1.7" stroke-linejoin="round"><path d="M12 3l8 4.5v9L12 21l-8-4.5v-9z"/><path d="M4 7.5l8 4.5 8-4.5M12 12v9"/></g>)"},
      {"person", R"(<g fill="none" stroke="CUR" stroke-width="1.8"><circle cx="12" cy="8" r="3.8"/><path d="M4.5 20.5c.8-4 3.8-6 7.5-6s6.7 2 7.5 6"/></g>)"},
      {"person_add", R"(<g fill="none" stroke="CUR" stroke-width="1.8" stroke-linecap="round"><circle cx="10" cy="8" r="3.6"/><path d="M3 20.5c.8-4 3.5-6 7-6s6.2 2 7 6M19 6v6M16 9h6"/></g>)"},
      {"storefront", R"(<g fill="none" stroke="CUR" stroke-width="1.8" stroke-linejoin="round"><path d="M4 9.5 5.5 4h13L20 9.5a2.7 2.7 0 0 1-5.3 0 2.7 2.7 0 0 1-5.4 0A2.7 2.7 0 0 1 4 9.5z"/><path d="M5.5 12v8h13v-8M10 20v-5h4v5"/></g>)"},
      {"check", R"(<path d="M5 12.5l4.5 4.5L19 7.5" fill="none" stroke="CUR" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"check_circle", R"(<g fill="none" stroke="CUR" stroke-width="1.8" stroke-linecap="round"><circle cx="12" cy="12" r="8.5"/><path d="M8 12.5l2.8 2.8L16.5 9.5"/></g>)"},
      {"remove", R"(<path d="M6 12h12" stroke="CUR" stroke-width="2.4" stroke-linecap="round"/>)"},
      {"sort", R"(<g fill="none" stroke="CUR" stroke-width="1.9" stroke-linecap="round"><path d="M4 7h16M7 12h10M10 17h4"/></g>)"},
      {"qr", R"(<g fill="none" stroke="CUR" stroke-width="1.7"><rect x="4" y="4" width="6" height="6"/><rect x="14" y="4" width="6" height="6"/><rect x="4" y="14" width="6" height="6"/><path d="M14 14h2v2h-2zM18 18h2v2h-2zM14 19h2M19 14v2"/></g>)"},
      {"product", R"(<g fill="none" stroke="CUR" stroke-width="1.7" stroke-linejoin="round"><path d="M4 8l8-4 8 4-8 4z"/><path d="M4 8v8l8 4 8-4V8M12 12v8"/></g>)"},
  };
  return table;
}
}  // namespace

// "cart" is found in the first table, "qr" only in the second, and "search" in neither, so the
// shell draws it. A name added to both tables would take its drawing from the first.
QIcon icon(const QString& name, const QColor& color, int size) {
  auto found = drawings().constFind(name);
  if (found != drawings().constEnd()) return shell_icons::drawnIcon(*found, color, size);
  auto whole = bodies().find(name);
  if (whole != bodies().end()) return desktop_ui::svgBodyIcon(whole->second, color, size);
  // A misspelt name also ends up here, so what it shows is decided by the shell's set.
  return shell_icons::icon(name, color, size);
}

}  // namespace sale_icons
