/*
 * Turns a named or caller-supplied drawing into a coloured icon or pixmap. A name is looked up in
 * a table of SVG fragments, the fragment is wrapped in a complete SVG document with the colour
 * written into it, and the bytes go to desktop_ui for rendering. Colour is thus settled in the SVG
 * text, while size and pixel ratio matter only at the rendering step. A caller's own fragment
 * skips the lookup but gets the same wrapping, hence the same line style.
 */
#include "app/ui/shell_icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include "app/ui/desktop_ui.h"

namespace shell_icons {
namespace {

// Bodies of 24 by 24 drawings; "C" stands for the colour.
const QHash<QString, QString>& drawings() {
  // Built on the first call and shared afterwards. Coordinates need a margin inside the 24 by 24
  // box: a stroke 1.9 wide reaches 0.95 beyond its path, so a line at x 0.5 would be cut at the
  // edge. Tiny segments such as h.01 are dots, painted by the round line caps. A body cannot
  // contain a closing parenthesis followed by a double quote, which would end the raw string.
  static const QHash<QString, QString> map = {
      {"home", R"(<path d="M3 11 12 3.5 21 11"/><path d="M5.5 9.5V20.5h5v-6h3v6h5V9.5"/>)"},
      {"point_of_sale",
       R"(<rect x="7" y="3" width="10" height="5" rx="1"/><rect x="4" y="11" width="16" height="9.5" rx="1.5"/><path d="M8 14.5h1.5M11.25 14.5h1.5M14.5 14.5H16M8 17.5h8"/>)"},
      {"people",
       R"(<circle cx="9" cy="8" r="3.2"/><path d="M3 20c0-3.6 2.7-6 6-6s6 2.4 6 6"/><circle cx="16.5" cy="8.5" r="2.6"/><path d="M16.5 14c2.8 0 4.5 2.2 4.5 5.5"/>)"},
      {"inventory",
       R"(<path d="M3.5 4h17v4.5h-17z"/><path d="M5 8.5V20h14V8.5"/><path d="M10 12h4"/>)"},
      {"calendar_month",
       R"(<rect x="3.5" y="5" width="17" height="15.5" rx="1.5"/><path d="M3.5 10h17M8 3v4M16 3v4M7.5 13.5h1M11.5 13.5h1M15.5 13.5h1M7.5 17h1M11.5 17h1"/>)"},
      {"settings",
       R"(<circle cx="12" cy="12" r="3"/><path d="M12 2.8v3M12 18.2v3M2.8 12h3M18.2 12h3M5.5 5.5l2.1 2.1M16.4 16.4l2.1 2.1M5.5 18.5l2.1-2.1M16.4 7.6l2.1-2.1"/><circle cx="12" cy="12" r="6.2"/>)"},
      {"sync",
       R"(<path d="M19 12a7 7 0 0 0-12.2-4.7"/><path d="M6.5 3.5v4h4"/><path d="M5 12a7 7 0 0 0 12.2 4.7"/><path d="M17.5 20.5v-4h-4"/>)"},
      {"offline_pin", R"(<circle cx="12" cy="12" r="8.5"/><path d="M8 17h8M8.5 11l2.5 2.5 4.5-4.5"/>)"},
      {"refresh", R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 3.5v4.5H15"/>)"},
      {"search", R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5.5 5.5"/>)"},
      {"close", R"(<path d="M6 6l12 12M18 6 6 18"/>)"},
      {"business",
       R"(<path d="M3.5 20.5V4h9v16.5M12.5 9h8v11.5M2.5 20.5h19"/><path d="M6.5 7.5h3M6.5 11h3M6.5 14.5h3M15.5 12.5h2M15.5 16h2"/>)"},
      {"history",
       R"(<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3"/><path d="M3.5 4v4.5H8"/><path d="M12 8v4.5l3 2"/>)"},
      {"key", R"(<circle cx="7.5" cy="12" r="4"/><path d="M11.5 12h9M17.5 12v3.5M20.5 12v2.5"/>)"},
      {"arrow_forward", R"(<path d="M4 12h15M13 6l6 6-6 6"/>)"},
      {"arrow_back", R"(<path d="M20 12H5M11 6l-6 6 6 6"/>)"},
      {"search_off", R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5.5 5.5M8 8l5 5M13 8l-5 5"/>)"},
      {"logout", R"(<path d="M10 4H5v16h5"/><path d="M9.5 12H20M16 8l4 4-4 4"/>)"},
      {"swap", R"(<path d="M4 8h14M14.5 4.5 18 8l-3.5 3.5M20 16H6M9.5 12.5 6 16l3.5 3.5"/>)"},
      {"cloud_off",
       R"(<path d="M7 18.5h10.5a3.5 3.5 0 0 0 .9-6.9A6 6 0 0 0 9 8.3"/><path d="M6.5 10.5A4 4 0 0 0 7 18.5"/><path d="M3.5 3.5l17 17"/>)"},
      {"printer",
       R"(<path d="M7 8V3.5h10V8"/><rect x="3.5" y="8" width="17" height="8.5" rx="1.5"/><path d="M7 14h10v6.5H7z"/>)"},
      {"chevron_right", R"(<path d="M9.5 6l6 6-6 6"/>)"},
      {"arrow_drop_down", R"(<path d="M7 10l5 5 5-5z" fill="C"/>)"},
      {"offline_bolt", R"(<circle cx="12" cy="12" r="8.5"/><path d="M13 6.5 9 13h3.5l-1 4.5 4-6.5H12z" fill="C"/>)"},
      {"lock", R"(<rect x="5" y="10.5" width="14" height="10" rx="1.5"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/>)"},
      {"help",
       R"(<circle cx="12" cy="12" r="8.5"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7v.5"/><path d="M12 17h.01"/>)"},
      {"description", R"(<path d="M6 3h8l4.5 4.5V21H6z"/><path d="M14 3v4.5h4.5M9 12h6M9 15.5h6"/>)"},
      {"warning", R"(<path d="M12 3.5 21.5 20h-19z"/><path d="M12 10v4.5M12 17.3h.01"/>)"},
      {"check_circle", R"(<circle cx="12" cy="12" r="8.5"/><path d="M8 12.3l2.7 2.7 5.3-5.5"/>)"},
      {"bar_chart", R"(<path d="M3.5 20.5h17"/><rect x="5" y="11" width="3.2" height="7.5" rx=".6"/><rect x="10.4" y="6" width="3.2" height="12.5" rx=".6"/><rect x="15.8" y="13.5" width="3.2" height="5" rx=".6"/>)"},
      {"local_hospital", R"(<rect x="3.5" y="3.5" width="17" height="17" rx="2.5"/><path d="M12 7.5v9M7.5 12h9"/>)"},
      {"storefront", R"(<path d="M4 9.5 5.5 4h13L20 9.5"/><path d="M4 9.5a2.7 2.7 0 0 0 5.3 0 2.7 2.7 0 0 0 5.4 0 2.7 2.7 0 0 0 5.3 0"/><path d="M5 12v8.5h14V12M9.5 20.5v-5h5v5"/>)"},
      {"apps", R"(<rect x="4" y="4" width="6" height="6" rx="1"/><rect x="14" y="4" width="6" height="6" rx="1"/><rect x="4" y="14" width="6" height="6" rx="1"/><rect x="14" y="14" width="6" height="6" rx="1"/>)"},
      {"event_available",
       R"(<rect x="3.5" y="5" width="17" height="15.5" rx="1.5"/><path d="M3.5 10h17M8 3v4M16 3v4M9 15l2 2 4-4"/>)"},
  };
  return map;
}

QByteArray svgOf(QString body, const QColor& color) {
  // HexRgb drops the alpha, which travels separately as the stroke and fill opacity: a
  // half-transparent colour gives its plain #rrggbb here and about 0.5 there.
  QString hex = color.name(QColor::HexRgb);
  // The quotes are part of the match, so only a whole attribute value such as fill="C" is replaced
  // and a C curve command inside path data survives.
  body.replace("\"C\"", "\"" + hex + "\"");
  // The body is substituted last, so percent signs in a drawing are not taken for placeholders.
  // The root has no fill, which leaves shapes as outlines unless they set their own, as
  // arrow_drop_down does.
  QString svg = QString(
                    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='%1' "
                    "stroke-opacity='%2' fill-opacity='%2' stroke-width='1.9' stroke-linecap='round' "
                    "stroke-linejoin='round'>%3</svg>")
                    .arg(hex)
                    .arg(color.alphaF())
                    .arg(body);
  return svg.toUtf8();
}

// An unknown name draws the help icon instead of nothing, so the help entry has to stay in the
// table.
QByteArray svgFor(const QString& name, const QColor& color) {
  return svgOf(drawings().value(name, drawings().value("help")), color);
}

}  // namespace

// There is no lookup here and so no help fallback: an empty body gives an SVG with nothing drawn
// in it.
QIcon drawnIcon(const QString& body, const QColor& color, int size) {
  return desktop_ui::svgIcon(svgOf(body, color), size);
}

// Takes the pixel ratio from the caller, unlike icon(), which has no such parameter.
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal dpr) {
  return desktop_ui::svgPixmap(svgFor(name, color), size, dpr);
}

QIcon icon(const QString& name, const QColor& color, int size) {
  // The same two pixmaps, drawn once per name, colour and size.
  return desktop_ui::svgIcon(svgFor(name, color), size, false);
}

}  // namespace shell_icons
