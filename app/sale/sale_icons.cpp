#include "app/sale/sale_icons.h"

#include <map>

#include "app/shell/desktop_ui.h"

namespace sale_icons {

namespace {
const std::map<QString, QString>& bodies() {
  static const std::map<QString, QString> table = {
      {"image", R"(<g fill="none" stroke="CUR" stroke-width="1.8" stroke-linejoin="round"><rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="10" r="1.8"/><path d="M4 18l5-5 3.5 3.5L16 13l4.5 4.5"/></g>)"},
      {"bar_chart", R"(<g fill="none" stroke="CUR" stroke-width="2" stroke-linecap="round"><path d="M6 20V11M12 20V5M18 20v-6"/></g>)"},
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

QIcon icon(const QString& name, const QColor& colour, int size) {
  auto it = bodies().find(name);
  return desktop_ui::svgBodyIcon(it == bodies().end() ? QString() : it->second, colour, size);
}

}  // namespace sale_icons
